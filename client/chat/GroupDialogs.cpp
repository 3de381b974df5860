/*
 * Three small group windows: one showing a group's name and introduction, one for creating a group
 * that keeps its creator's name, and a group search that sends its box's text and stays registered
 * for answers for its whole life.
 */
#include "chat/GroupDialogs.h"

#include "drossel/InfoManage.h"
#include "drossel/NetNotifyManage.h"
#include "drossel/NetServiceG.h"

#include <QLabel>
#include <QLineEdit>

GroupManageDailog::GroupManageDailog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80)) {
    resize(392, 300);
    setWindowTitle(QStringLiteral("群资料"));
    m_text = new QLabel(this);
    // Plain text, so a group's name and introduction never render as markup; both are read again
    // each time the window is shown.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setGeometry(20, 44, 352, 240);
}

// Only the id is kept; the second argument is ignored.
void GroupManageDailog::setGroupId(int groupId, int) {
    m_groupId = groupId;
}

void GroupManageDailog::showEvent(QShowEvent* event) {
    if (const TGroupInfo* g = GroupInfoManage::inst()->getGroup(m_groupId))
        m_text->setText(QString::fromStdU16String(g->name) + QLatin1Char('\n') +
                        QString::fromStdU16String(g->intro));
    BaseWindow::showEvent(event);
}

GroupEditDailog::GroupEditDailog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80)) {
    resize(392, 300);
    setWindowTitle(QStringLiteral("创建群组"));
}

void GroupEditDailog::setCreator(const WCHAR* name) {
    m_creator = QString::fromUtf16(name);
}

GroupFindDialog::GroupFindDialog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80)) {
    resize(546, 485);
    setWindowTitle(QStringLiteral("查找群"));
    m_search = new QLineEdit(this);
    m_search->setGeometry(20, 50, 300, 25);
    NetNotifyManage::inst()->addDialog(this);
}

GroupFindDialog::~GroupFindDialog() {
    NetNotifyManage::inst()->delDialog(this);
}

void GroupFindDialog::net_notify_resp(NetData*) {}

void GroupFindDialog::onSearch() {
    NetServiceG::inst()->sendGetGroupFindList(reinterpret_cast<const WCHAR*>(m_search->text().utf16()), this);
}
