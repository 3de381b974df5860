/*
 * The panel body is a tab strip over the module pages, and the module table in LocalDataStore
 * decides which pages get tabs and in what order. Tree clicks become chat signals, Talvik launches
 * or message windows. Hovering over a friend's head shows a member card after half a second. Buddy
 * state changes go to both the tree and the relation records still queued. The body registers with
 * NetNotifyManage when built and leaves the notify services through unregister(), at close or
 * destruction.
 */
#include "panel/QQChildDialog.h"

#include "config/ClientConfig.h"
#include "core/ImgServices.h"
#include "core/LocalDataStore.h"
#include "core/SessionInfo.h"
#include "core/TextEncodings.h"
#include "core/WebServices.h"
#include "drossel/InfoManage.h"
#include "drossel/NetNotifyManage.h"
#include "forum/ForumWebDialogs.h"
#include "forum/MemberInfoMiniDialog.h"
#include "forum/PluginListDialog.h"
#include "forum/ThreadListDialog.h"
#include "panel/DesktopDialog.h"
#include "panel/FindFriendDialog.h"
#include "panel/ModuleSetDialog.h"
#include "panel/QSkinTreeFriend.h"
#include "vantor/QQTab.h"
#include "vantor/QQTree.h"
#include "vantor/QSkinMenu.h"
#include "vantor/QSkinWebPlace.h"
#include "vantor/QSkinWebView.h"
#include "win32/Paths.h"
#include "win32/Process.h"

#include <QCursor>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>

namespace {
// The height of the tab strip; every page starts right below it.
constexpr int kTabHeight = 30;
// The wait before the member card shows, and also the interval of the checks that hide it once the
// pointer leaves.
constexpr int kCardDelayMs = 500;
// Used when the configured QQ chat host is not an http or https address.
const QString kDefaultQqHost = QStringLiteral("https://wpa.qq.com/");
} // namespace

QQChildDialog::QQChildDialog(QWidget* parent) : QWidget(parent) {
    // A size to lay the pages out on; the panel window gives the real one.
    resize(274, 418);
    m_tab = new QQTab(this);
    m_tab->setGeometry(0, 0, width(), kTabHeight);
    m_tab->show();

    // The card has no parent, so it can sit outside the panel to its left; the destructor deletes
    // it.
    m_memberCard = new MemberInfoMiniDialog(nullptr);
    m_memberCard->hideTop();
    m_memberCard->hide();

    const QRect pageRect(0, kTabHeight, width(), height() - kTabHeight);
    // The tabs' web pages are made and loaded when their tab is first chosen.
    m_threads = new ThreadListDialog(this);
    m_threads->setGeometry(pageRect);
    m_threads->hide();
    m_boards = new ForumListDialog(this);
    m_boards->setGeometry(pageRect);
    m_boards->hide();
    m_doingPage = new QSkinWebPlace(this);
    m_doingPage->setGeometry(pageRect);
    m_doingPage->hide();
    connect(m_doingPage, &QSkinWebPlace::sig_view_made, this, [this](QSkinWebView* view) {
        connect(view, &QSkinWebView::sig_openLink, this, &QQChildDialog::onWebDoingOpenUrl,
                Qt::DirectConnection);
    });
    m_doingPage->setUrl(SessionInfo::instance()->getPluginUrl(QStringLiteral("doing_list")));
    m_friendTree = new QSkinTreeFriend(this);
    m_friendTree->setGeometry(pageRect);
    m_friendTree->hide();
    m_groupTree = new QQTree(this);
    m_groupTree->setStyle(QQTreeStyleFriend);
    // Team 1 holds every group, and clearTrees empties it by that id.
    m_groupTree->addTeam(1, QStringLiteral("我的群组"), 0, true);
    m_groupTree->setTeamHeight(1, 0);
    // "创建群组" and "查找添加群" are on the menu of a click on no group: a full list keeps a
    // blank strip for it.
    m_groupTree->setBottomSpace(kBlankStrip);
    m_groupTree->setGeometry(pageRect);
    m_groupTree->hide();
    m_plugins = new PluginListDialog(this);
    m_plugins->setGeometry(pageRect);
    m_plugins->hide();
    m_desktop = new DesktopDialog(this);
    m_desktop->setGeometry(pageRect);
    m_desktop->hide();

    // Builds the tabs from the module table; the same call runs again each time the module dialog
    // reports a change.
    onTabReload();

    m_relationTimer = new QTimer(this);
    m_headInTimer = new QTimer(this);
    // One card per hover: the wait restarts with each new head.
    m_headInTimer->setSingleShot(true);
    m_headLeaveTimer = new QTimer(this);
    connect(m_relationTimer, &QTimer::timeout, this, &QQChildDialog::onTimerAddFriend);
    connect(m_headInTimer, &QTimer::timeout, this, &QQChildDialog::onTimerMouseInTreeHead);
    connect(m_headLeaveTimer, &QTimer::timeout, this, &QQChildDialog::onTimerMouseLeaveTreeHead);

    m_resize.create(this);
    m_resize.addCtrl(m_tab, false, false, true, false);
    // This loop relies on the module ids from eModuleDoings to eModuleBoards being consecutive and
    // each one mapped by page().
    for (int id = eModuleDoings; id <= eModuleBoards; ++id)
        m_resize.addCtrl(page(id), false, false, true, true);

    connect(m_friendTree, &QSkinTreeFriend::sig_clicked, this, &QQChildDialog::onFriendTreeClick);
    connect(m_friendTree, &QSkinTreeFriend::RClicked, this, &QQChildDialog::onFriendTreeRClick);
    connect(m_friendTree, &QSkinTreeFriend::DbClicked, this, &QQChildDialog::onFriendTreeDbClick);
    connect(m_friendTree, &QSkinTreeFriend::sig_move_head, this, &QQChildDialog::onMouseMoveUserHead);
    connect(m_friendTree, &QSkinTreeFriend::sig_leave_head, this, &QQChildDialog::onMouseLeaveUserHead);
    connect(m_groupTree, &QQTree::RClicked, this, &QQChildDialog::onGroupTreeRClick);
    connect(m_groupTree, &QQTree::DbClicked, this, &QQChildDialog::onGroupTreeDbClick);
    connect(m_tab, &QQTab::sig_rclicked, this, &QQChildDialog::onTabRClick);

    NetNotifyManage::inst()->addDialog(this);
    // Marks the registration, so unregister() removes it only once.
    m_registered = true;
}

QQChildDialog::~QQChildDialog() {
    // A body closed earlier may have asked for something since (a packet handed on after the
    // close): whatever it registered again goes with it.
    m_registered = true;
    unregister();
    delete m_memberCard;
}

void QQChildDialog::unregister() {
    if (!m_registered)
        return;
    // The flag is cleared before the removals, so a later close skips them.
    m_registered = false;
    WebServices::instance()->removeNotify(this);
    ImgServices::instance()->removeNotify(this);
    NetNotifyManage::inst()->delDialog(this);
}

void QQChildDialog::closeEvent(QCloseEvent* event) {
    unregister();
    QWidget::closeEvent(event);
}

void QQChildDialog::resizeEvent(QResizeEvent*) {
    m_resize.resing();
}

QWidget* QQChildDialog::page(int moduleId) const {
    switch (moduleId) {
    case eModuleDoings:
        return m_doingPage;
    case eModuleThreads:
        return m_threads;
    case eModulePlugins:
        return m_plugins;
    case eModuleFriends:
        // The trees are shown through their scroll areas, so those areas are the tab pages and the
        // resize targets.
        return m_friendTree->getScroll();
    case eModuleGroups:
        return m_groupTree->getScroll();
    case eModuleLauncher:
        return m_desktop;
    case eModuleBoards:
        return m_boards;
    default:
        return nullptr;
    }
}

bool QQChildDialog::isDesktopShown() const {
    // The launcher is the body's page even while search results cover the body.
    return m_desktop->isVisibleTo(this);
}

// ---- module tabs ----

void QQChildDialog::onTabReload() {
    std::vector<StModuleData> modules;
    LocalDataStore::instance()->getEnabledModules(modules);
    m_tab->clear();
    for (const StModuleData& module : modules) {
        QWidget* p = page(module.id);
        // Modules without a page here, or not marked shown, get no tab.
        if (!p || !module.show)
            continue;
        const int id =
            m_tab->addItem(p, QStringLiteral("Skins/MainTabCtrl/main_tab_highlight.png"),
                           QStringLiteral("Skins/MainTabCtrl/main_tab_check.png"),
                           QStringLiteral("Skins/MainTabCtrl/%1.png").arg(module.icon),
                           QStringLiteral("Skins/MainTabCtrl/%1_gray.png").arg(module.icon), module.name);
        // Each tab takes its stored order; orderItem then sorts them, and the first one is
        // selected.
        m_tab->setOrder(id, module.order);
    }
    m_tab->orderItem();
    m_tab->selectItem(0);
    m_tab->update();
}

void QQChildDialog::onTabRClick() {
    QSkinMenu menu(this);
    menu.addItem(1, QStringLiteral("打开界面管理器"));
    // Only entry 1 exists, so any other result, such as a dismissed menu, does nothing.
    if (menu.pop(0, 0) != 1)
        return;
    // The dialog has no parent; each change it saves reloads the tabs through onTabReload.
    auto* dialog = new ModuleSetDialog(nullptr);
    connect(dialog, &ModuleSetDialog::sig_update_module, this, &QQChildDialog::onTabReload);
    dialog->show();
}

// ---- calls of the controller ----

void QQChildDialog::clearTrees() {
    m_friendTree->clear();
    m_groupTree->clearTeam(1);
    // A new connection loads everything again: nothing of the old answer may be applied.
    m_relationQueue.clear();
    m_relationTimer->stop();
}

void QQChildDialog::setBuddyFlash(int uid, bool flash) {
    m_friendTree->setFlash(uid, flash);
}

void QQChildDialog::setBuddyState(int uid, int state) {
    // Any state but online shows offline.
    const EmOnlineState shown = state == eOnlineStateOnline ? eOnlineStateOnline : eOnlineStateOffline;
    // A record still queued was written before this change: it must not undo it once applied.
    for (Relation& queued : m_relationQueue)
        if (queued.uid == uid)
            queued.state = shown;
    m_friendTree->setItemState(uid, shown);
    m_friendTree->update();
}

void QQChildDialog::delGroup(int groupId) {
    // The group leaves both the tree and the info manager, and then the group chat signal goes out
    // with false for it.
    m_groupTree->delItem(groupId);
    GroupInfoManage::inst()->delGroup(groupId);
    emit sig_show_group_chat_dlg(groupId, false);
}

void QQChildDialog::delRoom(int roomId) {
    RoomInfoManage::inst()->delGroup(roomId);
    emit sig_show_room_chat_dlg(roomId, false);
}

void QQChildDialog::onListenUpdate(bool threads, bool doings) {
    // A page reloads only when its flag is set and it is visible; hidden pages are left as they
    // are.
    if (threads && m_threads->isVisible())
        m_threads->getWebView()->reload();
    if (doings && m_doingPage->isVisible())
        m_doingPage->view()->reload();
}

// ---- opening chats and badges ----

void QQChildDialog::onFriendTreeDbClick(int, int uid) {
    emit sig_show_buddy_chat_dlg(uid, true);
}

void QQChildDialog::onGroupTreeDbClick(int, int groupId) {
    emit sig_show_group_chat_dlg(groupId, true);
}

QString QQChildDialog::qqChatLink(const QString& qq) {
    // The number must be 5 to 12 ASCII digits. For example, "12345" passes, while "1234" or
    // "12a45" gives an empty link, which callers treat as no chat.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{5,12}$"));
    if (!digits.match(qq).hasMatch())
        return {};
    QString host = QString::fromStdString(
        clientconfig::readText(clientconfig::FileName, clientconfig::keys::QQChatHost));
    const QUrl hostUrl(host);
    // A host that is empty, unparsable or of another scheme is replaced by the default, so the
    // link is http or https.
    if (hostUrl.scheme() != QLatin1String("http") && hostUrl.scheme() != QLatin1String("https"))
        host = kDefaultQqHost;
    if (!host.endsWith(QLatin1Char('/')))
        host += QLatin1Char('/');
    return host + QStringLiteral("msgrd?v=3&uin=%1&site=qq&menu=yes").arg(qq);
}

void QQChildDialog::onFriendTreeClick(int, int uid, int part) {
    // Part 1 opens the buddy's QQ chat through Talvik's showqq mode, and part 2 opens a
    // private-message window.
    if (part == 1) {
        const BUDDY_INFO* info = BuddyInfoManage::inst()->getInfo(uid);
        if (!info)
            return;
        const QString link = qqChatLink(QString::fromStdU16String(info->qq));
        if (link.isEmpty())
            return;
        platform::startProgram("./" + platform::executableName("Talvik"), {"showqq", link.toStdString()});
    } else if (part == 2) {
        auto* pm = new PmChatDialog(nullptr);
        pm->setUid(uid);
        pm->show();
    }
}

// ---- member card ----

void QQChildDialog::onMouseMoveUserHead(int uid) {
    // A new head hides the card and cancels any pending hide before loading that member; the same
    // head only restarts the wait to show.
    if (uid != m_memberCard->getUid()) {
        m_memberCard->hide();
        m_headLeaveTimer->stop();
        m_memberCard->setUid(uid);
    }
    if (!m_memberCard->isVisible())
        m_headInTimer->start(kCardDelayMs);
}

void QQChildDialog::placeMemberCard() {
    const QPoint topLeft =
        parentWidget() ? parentWidget()->mapToGlobal(geometry().topLeft()) : mapToGlobal(QPoint(0, 0));
    m_memberCard->move(topLeft.x() - m_memberCard->width() - 10, QCursor::pos().y() - 30);
}

void QQChildDialog::onTimerMouseInTreeHead() {
    // The pointer may have left every head during the wait, and then no card shows.
    if (m_memberCard->isVisible() || m_friendTree->getUidMouseInHead() == 0)
        return;
    placeMemberCard();
    m_memberCard->show();
}

void QQChildDialog::onMouseLeaveUserHead(int) {
    // The hide waits so the pointer can cross onto the card; this timer repeats until the card is
    // hidden.
    if (m_memberCard->isVisible())
        m_headLeaveTimer->start(kCardDelayMs);
}

void QQChildDialog::onTimerMouseLeaveTreeHead() {
    // The card stays while the pointer is over it, and the check runs again every 500 ms.
    if (m_memberCard->isVisible() && !m_memberCard->isMouseIn()) {
        m_headLeaveTimer->stop();
        m_memberCard->hide();
    }
}

// ---- doings page ----

void QQChildDialog::onWebDoingOpenUrl(const QUrl& url, bool& cancel) {
    const QString text = url.toString();
    // getIntParam reads each value from the UTF-8 bytes of the whole address.
    const QByteArray query = text.toUtf8();
    // replyMain passes doid, upid and grade, while replySub passes grade 0. Other links are not
    // cancelled and go on to the view's usual handling.
    if (text.contains(QLatin1String("other=replyMain"))) {
        auto* dialog = new WriteDoingDialog(nullptr);
        dialog->setDoing(getIntParam(query.constData(), "doid"), getIntParam(query.constData(), "upid"),
                         getIntParam(query.constData(), "grade"));
        dialog->show();
        cancel = true;
    } else if (text.contains(QLatin1String("other=replySub"))) {
        auto* dialog = new WriteDoingDialog(nullptr);
        dialog->setDoing(getIntParam(query.constData(), "doid"), getIntParam(query.constData(), "upid"), 0);
        dialog->show();
        cancel = true;
    }
}
