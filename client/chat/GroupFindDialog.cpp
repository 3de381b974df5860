/*
 * A search window and its result rows. onSearch clears the list and sends the typed text to
 * NetServiceG with the dialog as the receiver. Answers come back through net_notify_resp, one
 * ePackGroupFind packet per group, and addResult turns each into a GroupFindListItem row. The
 * dialog stays registered with NetNotifyManage from construction until it is closed or destroyed.
 * A row's join button checks the local group table before it sends a join request.
 */
#include "chat/GroupFindDialog.h"

#include "chat/GroupMessage.h"
#include "core/AccountWindows.h"
#include "core/PlatformQt.h"
#include "core/SessionInfo.h"
#include "drossel/InfoManage.h"
#include "drossel/NetNotifyManage.h"
#include "drossel/NetServiceG.h"
#include "drossel/protocol/Codec.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace drossel;

// A fixed 509x58 row; addResult copies this size into the list item's size hint, so changing it
// changes the row height.
GroupFindListItem::GroupFindListItem(QWidget* parent) : QWidget(parent) {
    setObjectName("GroupFindListItem");
    resize(509, 58);
    m_labelHead = new QLabel(this);
    m_labelHead->setGeometry(10, 10, 40, 40);
    m_labelHead->setPixmap(QPixmap("Skins/DefGroupHeadPic2.png"));
    m_labelHead->setScaledContents(true);
    m_labelName = new QLabel(this);
    m_labelName->setGeometry(64, 10, 151, 16);
    m_labelName->setTextFormat(Qt::PlainText); // written by the group's owner
    m_btnJoin = new QPushButton(this);
    m_btnJoin->setGeometry(60, 30, 54, 24);
    m_btnJoin->setCursor(Qt::OpenHandCursor);
    m_btnJoin->setObjectName("btnAddGroup");
    m_btnJoin->setStyleSheet("background-repeat:no-repeat;"); // the picture is a little smaller
    m_labelIntroduction = new QLabel(this);
    m_labelIntroduction->setGeometry(130, 33, 341, 16);
    m_labelIntroduction->setTextFormat(Qt::RichText);
    m_labelIntroduction->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_labelIntroduction->setWordWrap(true);
    m_labelIntroduction->setLineWidth(1);
    connect(m_btnJoin, &QPushButton::clicked, this, &GroupFindListItem::onJoin);
}

// Null texts give empty labels. Both texts are copied into QStrings, so the caller's buffers may
// go once this returns.
void GroupFindListItem::setGroupInfo(int groupId, void* name, void* introduction) {
    m_groupId = groupId;
    m_labelName->setText(name ? QString::fromUtf16(static_cast<const char16_t*>(name)) : QString());
    const QString intro =
        introduction ? QString::fromUtf16(static_cast<const char16_t*>(introduction)) : QString();
    // The grey colour is ours; the introduction is the owner's text and stays text.
    m_labelIntroduction->setText(QStringLiteral("<font color=#aaaaaa>%1</font>").arg(intro.toHtmlEscaped()));
}

// Being in the local group table counts as already joined, and then nothing is sent. Otherwise the
// message confirms only that the request left, not that it was accepted.
void GroupFindListItem::onJoin() {
    if (GroupInfoManage::inst()->getGroup(m_groupId)) {
        groupMessage(QStringLiteral("你已加入了该群!"));
        return;
    }
    const SessionInfo* session = SessionInfo::instance();
    const QString ownName = session->getUsername();
    NetServiceG::inst()->sendJoinGroup(session->getUid(), m_groupId, wide(ownName));
    groupMessage(QStringLiteral("请求已发出!"));
}

// Registration at construction means answers are accepted before the first search as well.
GroupFindDialog::GroupFindDialog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80)) {
    AccountWindows::add(this);
    setObjectName("GroupFindDialog");
    resize(546, 485);
    m_editSearch = new QLineEdit(this);
    m_editSearch->setGeometry(110, 49, 111, 20);
    m_editSearch->setMaxLength(20);
    m_btnSearch = new QPushButton(QStringLiteral("查找"), this);
    m_btnSearch->setGeometry(250, 46, 64, 25);
    m_btnSearch->setObjectName("btnNormal");
    auto* label1 = new QLabel(QStringLiteral("群号或名称："), this);
    label1->setObjectName("label1");
    label1->setGeometry(20, 43, 81, 31);
    auto* holder = new QWidget(this);
    holder->setObjectName("verticalLayoutWidget");
    holder->setGeometry(3, 91, 541, 391);
    auto* layout = new QVBoxLayout(holder);
    layout->setObjectName("verticalLayout");
    layout->setSpacing(6);
    layout->setContentsMargins(0, 0, 0, 0);
    m_listGroup = new QListWidget(holder);
    m_listGroup->setObjectName("listGroup");
    m_listGroup->setFrameShape(QFrame::NoFrame);
    m_listGroup->setViewMode(QListView::ListMode);
    m_listGroup->setMovement(QListView::Static);
    layout->addWidget(m_listGroup);
    setWindowTitle(QStringLiteral("群组查找"));
    connect(m_btnSearch, &QPushButton::clicked, this, &GroupFindDialog::onSearch);
    // Undone both in closeEvent and in the destructor.
    NetNotifyManage::inst()->addDialog(this);
}

GroupFindDialog::~GroupFindDialog() {
    // Also here: a window destroyed without a close must not be handed answers.
    NetNotifyManage::inst()->delDialog(this);
}

// The old rows are removed before the new request, so results of different searches do not mix in
// the list unless answers arrive late.
void GroupFindDialog::onSearch() {
    m_listGroup->clear();
    const QString text = m_editSearch->text();
    NetServiceG::inst()->sendGetGroupFindList(wide(text), this);
}

// Ignores null packets, other packet types and packets that do not read as PackGroupRoom. The
// texts are copied into local u16strings so that the pointers handed on stay valid for the whole
// call.
void GroupFindDialog::net_notify_resp(NetData* packet) {
    if (!packet || packet->type != ePackGroupFind)
        return;
    const auto* p = packet->as<PackGroupRoom>();
    if (!p)
        return;
    const std::u16string name(textOf(p->name));
    const std::u16string intro(textOf(p->intro));
    addResult(p->id, name.c_str(), intro.c_str());
}

// The row has no parent until setItemWidget hands it to the list. The const_cast only fits
// setGroupInfo's void* parameters, which are read and not written.
void GroupFindDialog::addResult(int groupId, const WCHAR* name, const WCHAR* introduction) {
    auto* row = new GroupFindListItem();
    row->setGroupInfo(groupId, const_cast<WCHAR*>(name), const_cast<WCHAR*>(introduction));
    auto* entry = new QListWidgetItem(m_listGroup);
    entry->setSizeHint(row->size());
    m_listGroup->setItemWidget(entry, row);
}

// Returns null for a row out of range or a row without a GroupFindListItem.
GroupFindListItem* GroupFindDialog::result(int row) const {
    QListWidgetItem* entry = m_listGroup->item(row);
    return entry ? qobject_cast<GroupFindListItem*>(m_listGroup->itemWidget(entry)) : nullptr;
}

// Unregisters before the base close handling, so no answer reaches a closing window.
void GroupFindDialog::closeEvent(QCloseEvent* event) {
    NetNotifyManage::inst()->delDialog(this);
    BaseWindow::closeEvent(event);
}
