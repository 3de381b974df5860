/*
 * Builds the user's own card from labels at fixed positions and a three-row grid of icon, caption
 * and value; refresh shows it, sets the head picture from the buddy table and sends one
 * member-info request with this dialog as the receiver, and web_data_resp writes the returned
 * figures into the value labels.
 */
#include "forum/MyInfoDialog.h"

#include "core/OmbreyEx.h"
#include "core/SessionInfo.h"
#include "core/WebServices.h"

#include "drossel/InfoManage.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>

namespace {

// Makes a named child label; the name goes through QLatin1String, so it must be Latin-1 text.
QLabel* label(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

// An empty named label showing a picture file; a missing file gives an empty pixmap.
QLabel* icon(QWidget* parent, const char* name, const QString& picture) {
    QLabel* l = label(parent, name, QString());
    l->setPixmap(QPixmap(picture));
    return l;
}

} // namespace

MyInfoDialog::MyInfoDialog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80)) {
    resize(271, 162);
    m_labelHead = label(this, "labelHead", QStringLiteral("TextLabel"));
    m_labelHead->setScaledContents(true);
    m_labelHead->setGeometry(10, 18, 68, 68);
    // This placeholder signature stays until a reply brings a non-empty one.
    m_labelSightml = label(this, "labelSightml", QStringLiteral("这家伙很懒,什么都没留下."));
    m_labelSightml->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_labelSightml->setTextFormat(Qt::PlainText); // the signature is forum text
    m_labelSightml->setGeometry(10, 114, 251, 31);

    auto* gridWidget = new QWidget(this);
    gridWidget->setObjectName(QStringLiteral("gridLayoutWidget"));
    gridWidget->setGeometry(90, 10, 171, 81);
    auto* grid = new QGridLayout(gridWidget);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(0, 0, 0, 0);
    m_labelToday = label(gridWidget, "labelToday", QStringLiteral("0"));
    m_labelOnline = label(gridWidget, "labelOnline", QStringLiteral("0"));
    m_labelCredit = label(gridWidget, "labelCredit", QStringLiteral("0"));
    m_labelCredit->setTextFormat(Qt::PlainText); // the credit name is forum text
    grid->addWidget(icon(gridWidget, "lbIconToday", QStringLiteral("Skins/myinfo/16.gif")), 0, 0);
    grid->addWidget(label(gridWidget, "label", QStringLiteral("今天在线时间:")), 0, 1);
    grid->addWidget(m_labelToday, 0, 2);
    grid->addWidget(icon(gridWidget, "lbIconCount", QStringLiteral("Skins/myinfo/13.gif")), 1, 0);
    grid->addWidget(label(gridWidget, "label_2", QStringLiteral("累计在线时间:")), 1, 1);
    grid->addWidget(m_labelOnline, 1, 2);
    grid->addWidget(icon(gridWidget, "lbIconCredit", QStringLiteral("Skins/myinfo/16.gif")), 2, 0);
    grid->addWidget(label(gridWidget, "label_3", QStringLiteral("累计获取积分:")), 2, 1);
    grid->addWidget(m_labelCredit, 2, 2);
    // Columns share spare width 1:4:2, so the caption column takes most of the 171 pixels.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 4);
    grid->setColumnStretch(2, 2);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("label_7"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(10, 92, 251, 16);
}

// The dialog was handed to WebServices as the receiver of its requests; it is taken off before it
// goes.
MyInfoDialog::~MyInfoDialog() {
    WebServices::instance()->removeNotify(this);
}

void MyInfoDialog::refresh() {
    // Shown before the request, so the card appears with the last figures until the reply arrives.
    show();
    const int uid = SessionInfo::instance()->getUid();
    // A user missing from the buddy table keeps the previous head picture.
    if (const BUDDY_INFO* info = BuddyInfoManage::inst()->getInfo(uid))
        m_labelHead->setPixmap(QPixmap(QString::fromStdU16String(info->headpath)));
    WebServices::instance()->request(QStringLiteral("get_info&type=member_info_mini_dlg&uid=%1").arg(uid),
                                     this, eWebTypeMemberInfoMini, true);
}

void MyInfoDialog::web_data_resp(QString reply, EnWebType type) {
    if (type != eWebTypeMemberInfoMini)
        return;
    OmbreyEx xml;
    xml.setXml(reply);
    // today is shown in minutes and online_count in hours, e.g. 45 gives "45 分".
    m_labelToday->setText(QStringLiteral("%1 分").arg(xml.getInt("member_info", "today")));
    m_labelOnline->setText(QStringLiteral("%1 小时").arg(xml.getInt("member_info", "online_count")));
    // The credit count is followed by the forum's credit name, e.g. 120 and then the name.
    m_labelCredit->setText(QStringLiteral("%1 %2")
                               .arg(xml.getInt("member_info", "credit_count"))
                               .arg(SessionInfo::instance()->getCreditName()));
    const QString sightml = xml.getText("member_info", "sightml");
    // An empty signature leaves the current text, the placeholder by default.
    if (!sightml.isEmpty())
        m_labelSightml->setText(sightml);
}
