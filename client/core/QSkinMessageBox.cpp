#include "core/QSkinMessageBox.h"

#include "core/AccountWindows.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {
constexpr int kBoxHeight = 151;
constexpr int kLabelWidth = 211;
constexpr int kLabelHeight = 41;
constexpr int kButtonTop = 107;
constexpr int kMaxExtraHeight = 400;
} // namespace

QSkinMessageBox::QSkinMessageBox(QWidget* parent, EnMessageBoxType type)
    : BaseWindow(parent, false), m_type(type) {
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("QSkinMessageBox"));
    resize(268, kBoxHeight);

    m_label = new QLabel(QStringLiteral("这里是提示信息哦"), this);
    m_label->setObjectName(QStringLiteral("label"));
    // Notices carry names of peers and groups and texts of the forum: shown as they are.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setGeometry(28, 45, kLabelWidth, kLabelHeight);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);

    m_btnOk = new QPushButton(QStringLiteral("是"), this);
    m_btnOk->setGeometry(53, kButtonTop, 64, 25);
    m_btnCancel = new QPushButton(QStringLiteral("否"), this);
    m_btnCancel->setGeometry(153, kButtonTop, 64, 25);

    showMinBtn(false);
    setWindowTitle(QStringLiteral("提示"));

    // The style sheet draws buttons of this name as the client's normal buttons.
    m_btnOk->setObjectName(QStringLiteral("btnNormal"));
    m_btnCancel->setObjectName(QStringLiteral("btnNormal"));
    connect(m_btnOk, &QPushButton::clicked, this, &QSkinMessageBox::onBtnOk);
    connect(m_btnCancel, &QPushButton::clicked, this, &QSkinMessageBox::onBtnCancel);

    if (m_type == eMessageBoxNotice) {
        m_btnCancel->hide();
        m_btnOk->setText(QStringLiteral("确定"));
        m_btnOk->move((width() - m_btnOk->width()) / 2, m_btnOk->y());
    }
}

bool QSkinMessageBox::showModal(const QString& text, EnMessageBoxType type) {
    return run(new QSkinMessageBox(nullptr, type), text);
}

bool QSkinMessageBox::askForAccount(const QString& text) {
    auto* box = new QSkinMessageBox(nullptr, eMessageBoxQuestion);
    AccountWindows::add(box);
    return run(box, text);
}

bool QSkinMessageBox::run(QSkinMessageBox* box, const QString& text) {
    box->setText(text);
    // The box deletes itself on close; exec() reads the result before that.
    return box->exec() == QDialog::Accepted;
}

void QSkinMessageBox::onBtnOk() {
    accept();
}

void QSkinMessageBox::onBtnCancel() {
    reject();
}

void QSkinMessageBox::setText(QString text) {
    m_label->setText(text);
    fitText();
}

void QSkinMessageBox::showEvent(QShowEvent* event) {
    fitText(); // in the font the style sheet gave it
    BaseWindow::showEvent(event);
}

void QSkinMessageBox::fitText() {
    // A text longer than the label's two lines makes the box taller, up to a bound, so that
    // the user reads all of it.
    m_label->ensurePolished();
    const int extra = std::clamp(m_label->heightForWidth(kLabelWidth) - kLabelHeight, 0, kMaxExtraHeight);
    m_label->resize(kLabelWidth, kLabelHeight + extra);
    m_btnOk->move(m_btnOk->x(), kButtonTop + extra);
    m_btnCancel->move(m_btnCancel->x(), kButtonTop + extra);
    resize(width(), kBoxHeight + extra);
}
