#include "panel/QQDialog.h"

#include "core/SessionInfo.h"
#include "panel/QQChildDialog.h"
#include "vantor/QQHideHelper.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

namespace {
constexpr int kWidth = 280;
constexpr int kHeight = 600;
constexpr int kTop = BaseWindow::kCaptionHeight + 30;
} // namespace

QQDialog::QQDialog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80)) {
    // The panel lives until the controller lets it go.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(kWidth, kHeight);
    setWindowTitle(SessionInfo::instance()->getUsername());

    m_btnStatus = new QPushButton(this);
    m_btnStatus->setFlat(true);
    m_btnStatus->setGeometry(8, kCaptionHeight + 4, 22, 22);
    m_labelPm = new QLabel(this);
    m_labelPm->setTextFormat(Qt::PlainText);
    m_labelPm->setGeometry(36, kCaptionHeight + 4, 150, 22);
    m_btnSwitch = new QPushButton(QStringLiteral("切换帐号"), this);
    m_btnSwitch->setObjectName(QStringLiteral("btnNormal"));
    m_btnSwitch->setGeometry(kWidth - 88, kCaptionHeight + 4, 80, 22);
    connect(m_btnSwitch, &QPushButton::clicked, this, &QQDialog::sig_loginOut);

    m_child = new QQChildDialog(this);
    m_child->setGeometry(1, kTop, kWidth - 2, kHeight - kTop - 1);

    m_hide = new QQHideHelper(this);
    m_hide->init(this);
    setOnline(false);
    onSetPm(0, 0);
}

QQDialog::~QQDialog() = default;

void QQDialog::show() {
    m_hide->show();
}

void QQDialog::setOnline(bool online) {
    m_online = online;
    m_btnStatus->setIcon(QIcon(online ? QStringLiteral("Skins/Status/imonline.png")
                                      : QStringLiteral("Skins/Status/imoffline.png")));
}

void QQDialog::onSetPm(int pm, int prompt) {
    m_pm = pm;
    m_prompt = prompt;
    m_labelPm->setText(QStringLiteral("短消息 %1  提醒 %2").arg(pm).arg(prompt));
}

void QQDialog::onCloseWin() {
    emit sig_close();
}

void QQDialog::resizeEvent(QResizeEvent* event) {
    BaseWindow::resizeEvent(event);
    if (m_child)
        m_child->setGeometry(1, kTop, width() - 2, height() - kTop - 1);
    if (m_btnSwitch)
        m_btnSwitch->move(width() - 88, m_btnSwitch->y());
}
