/*
 * Builds and runs the client's main panel window. It has a header with the user's head, state
 * button, name and counters, a search strip, the QQChildDialog body, and a bottom row of buttons;
 * m_resize keeps them in shape when the window is resized. At construction it asks the forum for
 * the user's own head, member details and tools page, and the replies fill the name, the head
 * picture and the tools button. Timers delay the mini page and the card over the head, and the
 * notices counter follows the tray manager's signal. Exits, account switching and chosen notices
 * go to the controller as signals.
 */
#include "panel/QQDialog.h"

#include "core/AboutDialog.h"
#include "core/ClientSettings.h"
#include "core/ImgServices.h"
#include "core/LocalDataStore.h"
#include "core/OmbreyEx.h"
#include "core/QSkinMessageBox.h"
#include "core/SessionInfo.h"
#include "core/SkinSettingDialog.h"
#include "core/TrayIconManager.h"
#include "core/WebServices.h"
#include "drossel/InfoManage.h"
#include "forum/ForumWebDialogs.h"
#include "forum/MyInfoDialog.h"
#include "forum/ToolsDialog.h"
#include "panel/FindFriendDialog.h"
#include "panel/MiniPage.h"
#include "panel/QQChildDialog.h"
#include "panel/SysSettingDialog.h"
#include "vantor/QQHideHelper.h"
#include "vantor/QQTree.h"
#include "vantor/QSkinButton.h"
#include "vantor/QSkinLabel.h"
#include "vantor/QSkinMenu.h"
#include "vantor/SkinTheme.h"
#include "vantor/WindowPlacement.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>

// One value shared by every panel in the process.
QString QQDialog::s_lastSearchText;

namespace {
// Status images for the state button; setOnline keeps m_stateImage equal to the one shown.
const QString kStateOffline = QStringLiteral("Skins/Status/imoffline.png");
const QString kStateOnline = QStringLiteral("Skins/Status/imonline.png");
const QColor kCounterCol(50, 50, 50);
} // namespace

QQDialog::QQDialog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80)) {
    // The panel lives until the controller lets it go.
    setAttribute(Qt::WA_DeleteOnClose, false);
    BaseWindow::setWindowTitle(SessionInfo::instance()->getSoftName());
    // With no button, onSkinChange only applies the skin in use, so the background is set before
    // any widget is built.
    onSkinChange(nullptr);
    // A tool window has no task-bar entry: only the tray icon brings it back, so without a tray
    // the panel is an ordinary window.
    const Qt::WindowFlags kind = TrayIconManager::hasTray() ? Qt::Tool : Qt::Window;
    setWindowFlags(kind | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::FramelessWindowHint);

    // Near the right edge; the panels of further clients on this display stand to its left.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Each client slot moves the panel one width plus 30 pixels further left. Slot 0 puts its
    // right edge 30 pixels inside the area, and slot 1 sits a further kWidth + 30 to the left.
    // std::max stops it at the area's left edge, and the panel is centred vertically.
    const int x = area.right() + 1 - (kWidth + 30) * (WindowPlacement::clientSlot() + 1);
    setGeometry(std::max(area.left(), x), area.top() + (area.height() - kHeight) / 2, kWidth, kHeight);
    setMinimumSize(200, 400);
    resizeEnable(true);
    // show() goes through the hide helper rather than straight to the widget.
    m_hideHelper = new QQHideHelper(this);
    m_hideHelper->init(this);

    // The info card has no parent, so the destructor deletes it explicitly.
    m_infoCard = new MyInfoDialog(nullptr);
    m_infoCard->hideTop();
    m_store = LocalDataStore::instance();

    // The widgets must exist before the resize helper and the connections below refer to them.
    buildWidgets();

    m_miniTimer = new QTimer(this);
    connect(m_miniTimer, &QTimer::timeout, this, &QQDialog::timerShowMini);
    // Its first timeout stops the mini timer, so the timer opens the mini page at most once,
    // kMiniDelayMs after start-up.
    m_miniTimer->start(kMiniDelayMs);
    m_headInTimer = new QTimer(this);
    connect(m_headInTimer, &QTimer::timeout, this, &QQDialog::timerCheckInHead);
    m_headLeaveTimer = new QTimer(this);
    connect(m_headLeaveTimer, &QTimer::timeout, this, &QQDialog::timerCheckLeaveHead);
    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(kSearchPauseMs);
    connect(m_searchTimer, &QTimer::timeout, this, &QQDialog::onSearchPause);

    // create runs before any control is added.
    m_resize.create(this);
    // The flags match where each control sits. Controls placed from the right edge (skin, search
    // icon and delete, online) set the first flag, bottom-row buttons set the second, and controls
    // spanning the width set the third. The body and the search list, which span the height, also
    // set the fourth, and the header's left-anchored controls set none.
    for (QWidget* fixed : {static_cast<QWidget*>(m_head), static_cast<QWidget*>(m_btnState),
                           static_cast<QWidget*>(m_name), static_cast<QWidget*>(m_btnPrompt),
                           static_cast<QWidget*>(m_btnPm), static_cast<QWidget*>(m_btnDoing),
                           static_cast<QWidget*>(m_btnThread), static_cast<QWidget*>(m_btnMini)})
        m_resize.addCtrl(fixed, false, false, false, false);
    m_resize.addCtrl(m_btnSkin, true, false, false, false);
    m_resize.addCtrl(m_searchHint, false, false, true, false);
    m_resize.addCtrl(m_searchIcon, true, false, false, false);
    m_resize.addCtrl(m_searchBg, false, false, true, false);
    m_resize.addCtrl(m_searchLine, false, false, true, false);
    m_resize.addCtrl(m_searchDel, true, false, false, false);
    m_resize.addCtrl(m_searchTree->getScroll(), false, false, true, true);
    m_resize.addCtrl(m_body, false, false, true, true);
    for (QWidget* bottom : {m_btnMenu, m_btnSite, m_btnFindFriend, m_btnTools, m_btnNotices})
        m_resize.addCtrl(bottom, false, true, false, false);
    m_resize.addCtrl(m_btnOnline, true, true, false, false);

    connect(m_head, &QSkinLabel::sig_move, this, &QQDialog::onHeadPicMove);
    connect(m_head, &QSkinLabel::sig_leave, this, &QQDialog::onHeadPicLeave);
    connect(m_btnState, &QSkinButton::clicked, this, &QQDialog::onBtnState);
    connect(m_btnPrompt, &QSkinButton::clicked, this, &QQDialog::onBtnPrompt);
    connect(m_btnPm, &QSkinButton::clicked, this, &QQDialog::onBtnPm);
    connect(m_btnDoing, &QSkinButton::clicked, this, &QQDialog::onBtnDoing);
    connect(m_btnThread, &QSkinButton::clicked, this, &QQDialog::onBtnThread);
    connect(m_btnMini, &QSkinButton::clicked, this, &QQDialog::onBtnMini);
    connect(m_btnSkin, &QSkinButton::clicked, this, &QQDialog::onBtnSkin);
    connect(m_btnMenu, &QSkinButton::clicked, this, &QQDialog::onBtnMenu);
    connect(m_btnSite, &QSkinButton::clicked, this, &QQDialog::onBtnSite);
    connect(m_btnFindFriend, &QSkinButton::clicked, this, &QQDialog::onBtnFindFriend);
    connect(m_btnTools, &QSkinButton::clicked, this, &QQDialog::onBtnTools);
    connect(m_btnOnline, &QSkinButton::clicked, this, &QQDialog::onBtnOnline);
    connect(m_btnNotices, &QSkinButton::clicked, this, &QQDialog::onBtnNotices);
    // refreshNotices runs once here, so the count and visibility are right before the first change
    // signal.
    connect(TrayIconManager::instance(), &TrayIconManager::sig_notices_changed, this,
            &QQDialog::refreshNotices);
    refreshNotices();
    connect(m_searchHint, &QSkinButton::clicked, this, &QQDialog::onBtnSearch);
    connect(m_searchDel, &QSkinButton::clicked, this, &QQDialog::onBtnSearchDel);
    connect(m_searchTree, &QQTree::DbClicked, this, &QQDialog::onSearchTreeDbClicked);

    requestMyInfo();
}

// unregister does nothing the second time, so calling it here after closeEvent did adds no effect.
QQDialog::~QQDialog() {
    unregister();
    delete m_infoCard;
}

// Creates a visible child button with its image, tooltip and fixed place; callers hide it when
// needed.
QSkinButton* QQDialog::headerButton(const QString& image, const QString& tip, const QRect& place) {
    auto* button = new QSkinButton(this);
    button->setImg(image);
    button->setToolTip(tip);
    button->setGeometry(place);
    return button;
}

// Places every control by the window's size at this point; later sizes are handled by m_resize.
// The search row at y 100 is stacked: the hint, a white background, the line edit and the delete
// button share it, and only the hint and the icon are visible at first.
void QQDialog::buildWidgets() {
    const int w = width();
    const int h = height();
    m_head = new QSkinLabel(this);
    m_head->setGeometry(14, 36, 50, 50);
    m_headImage = QStringLiteral("Skins/icon/default.png");
    m_head->setImg(m_headImage);

    m_btnState = headerButton(kStateOffline, QString(), QRect(80, 36, 18, 18));
    m_stateImage = kStateOffline;

    m_name = new QSkinLabel(this);
    m_name->setGeometry(104, 30, 200, 30);
    // The login name stays until the member-info reply replaces it.
    m_name->setText(gLoginUserName, Qt::black);

    m_btnPrompt = headerButton(QStringLiteral("Skins/icon/prompt.png"), QStringLiteral("我的提醒"),
                               QRect(80, 60, 45, 20));
    m_btnPm = headerButton(QStringLiteral("Skins/icon/mail.png"), QStringLiteral("我的消息"),
                           QRect(130, 60, 45, 20));
    for (QSkinButton* counter : {m_btnPrompt, m_btnPm}) {
        counter->setBtnStyle(QSkinButton::IconTextStyle);
        counter->setTextCol(kCounterCol);
        counter->setIconTextDis(25);
    }
    setCounter(m_btnPrompt, m_promptText, QStringLiteral("0"));
    setCounter(m_btnPm, m_pmText, QStringLiteral("0"));
    m_btnDoing = headerButton(QStringLiteral("Skins/icon/write_doing.png"), QStringLiteral("发表心情"),
                              QRect(180, 60, 20, 20));
    m_btnThread = headerButton(QStringLiteral("Skins/icon/write_thread.png"), QStringLiteral("发表主题"),
                               QRect(210, 60, 20, 20));
    m_btnMini = headerButton(QStringLiteral("Skins/icon/mini.png"), QStringLiteral("迷你资讯"),
                             QRect(240, 60, 20, 20));
    m_btnNotices = headerButton(QStringLiteral("Skins/icon/notices.png"), QStringLiteral("等待处理的通知"),
                                QRect(141, h - 26, 48, 20));
    m_btnNotices->setBtnStyle(QSkinButton::IconTextStyle);
    m_btnNotices->setTextCol(kCounterCol);
    m_btnNotices->setIconTextDis(22);
    m_btnNotices->hide();

    // Search widgets.
    m_searchHint = new QSkinButton(this);
    m_searchHint->setImg(QStringLiteral("Skins/search_bg.png"));
    m_searchHint->setBtnStyle(QSkinButton::ImageTextStyle);
    m_searchHint->setText(QStringLiteral("请切换到相应的页面后再输入搜索"));
    m_searchHint->setGeometry(1, 100, w - 2, 30);
    m_searchIcon = new QSkinLabel(this);
    m_searchIcon->setImg(QStringLiteral("Skins/icon/search.png"));
    m_searchIcon->setGeometry(w - 25, 105, 20, 20);
    m_searchBg = new QSkinLabel(this);
    m_searchBg->setBgColor(255, 255, 255);
    m_searchBg->setGeometry(1, 100, w - 2, 30);
    m_searchBg->hide();
    m_searchLine = new QLineEdit(this);
    m_searchLine->setStyleSheet(QStringLiteral("QLineEdit{border-width:0;border-style:outset}"));
    m_searchLine->setGeometry(1, 100, w - 32, 30);
    m_searchLine->hide();
    m_searchDel = new QSkinButton(this);
    m_searchDel->setImg(QStringLiteral("Skins/icon/del.png"));
    m_searchDel->setGeometry(w - 25, 105, 20, 20);
    m_searchDel->hide();

    m_searchTree = new QQTree(this);
    // The search list and the body fill the same area, 130 pixels down and 162 shorter than the
    // window, e.g. 438 of a 600-pixel height. The list starts hidden over the body.
    m_searchTree->setGeometry(1, 130, w - 2, h - 162);
    m_searchTree->addTeam(1, QStringLiteral("搜索结果"), 0, true);
    m_searchTree->setTeamHeight(1, 0);
    m_searchTree->hide();

    m_body = new QQChildDialog(this);
    m_body->setGeometry(0, 130, w, h - 162);

    m_btnSkin = new QSkinButton(this);
    m_btnSkin->setImg(QStringLiteral("Skins/btn/skin.png"), QStringLiteral("Skins/btn/skin2.png"),
                      QStringLiteral("Skins/btn/skin3.png"));
    m_btnSkin->setToolTip(QStringLiteral("更换皮肤"));
    m_btnSkin->setGeometry(w - 78, 6, 20, 14);

    m_btnMenu = headerButton(QStringLiteral("Skins/icon/menu.png"), QStringLiteral("主菜单"),
                             QRect(5, h - 28, 24, 24));
    m_btnSite = headerButton(QStringLiteral("Skins/icon/home.png"), QStringLiteral("打开网站"),
                             QRect(39, h - 28, 24, 24));
    m_btnFindFriend = headerButton(QStringLiteral("Skins/icon/search.png"), QStringLiteral("查找好友"),
                                   QRect(73, h - 28, 24, 24));
    m_btnTools = headerButton(QStringLiteral("Skins/icon/tools.png"), QStringLiteral("万能工具箱"),
                              QRect(107, h - 28, 24, 24));
    // Stays hidden until the tools check replies with an empty page.
    m_btnTools->hide();
    m_btnOnline = headerButton(QStringLiteral("Skins/icon/SystemSet.png"), QStringLiteral("在线管理"),
                               QRect(w - 29, h - 28, 24, 24));
    m_btnOnline->setVisible(SessionInfo::instance()->getGroupId() == 1);

    for (QObject* watched : {static_cast<QObject*>(m_searchBg), static_cast<QObject*>(m_searchLine),
                             static_cast<QObject*>(m_searchHint), static_cast<QObject*>(m_searchTree)})
        watched->installEventFilter(this);
}

// Three independent requests whose replies reach web_data_resp in any order; each fills its own
// part of the header.
void QQDialog::requestMyInfo() {
    SessionInfo* session = SessionInfo::instance();
    WebServices* web = WebServices::instance();
    web->request(QStringLiteral("%1/plugin.php?id=quol_tools").arg(session->getSiteUrl()), this,
                 eWebTypeToolsCheck, false);
    web->request(QStringLiteral("get_info&type=my_head_img&uid=%1").arg(session->getUid()), this,
                 eWebTypeMyHeadImg, true);
    web->request(session->getPluginUrl(QStringLiteral("get_my_info")), this, eWebTypeMyInfo, false);
}

// Removes this window from both reply services once; m_registered turns repeated calls from
// closeEvent and the destructor into no-ops.
void QQDialog::unregister() {
    if (!m_registered)
        return;
    m_registered = false;
    WebServices::instance()->removeNotify(this);
    ImgServices::instance()->removeNotify(this);
}

// ---- controller's calls ----

void QQDialog::show() {
    m_hideHelper->show();
}

void QQDialog::setOnline(bool online) {
    m_online = online;
    m_stateImage = online ? kStateOnline : kStateOffline;
    m_btnState->setImg(m_stateImage);
    m_btnState->update();
}

// Keeps the stored text and the button's label equal; every counter change goes through here.
void QQDialog::setCounter(QSkinButton* button, QString& text, const QString& value) {
    text = value;
    button->setText(value);
    button->update();
}

// Messages come first in the arguments and reminders second.
void QQDialog::onSetPm(int pm, int prompt) {
    setCounter(m_btnPm, m_pmText, QString::number(pm));
    setCounter(m_btnPrompt, m_promptText, QString::number(prompt));
}

// ---- replies ----

void QQDialog::web_data_resp(QString text, EnWebType type) {
    switch (type) {
    case eWebTypeMyHeadImg: {
        OmbreyEx xml;
        xml.setXml(text);
        // An empty address leaves the default head, and no download starts.
        const QString address = xml.getText("My", "Img");
        if (!address.isEmpty())
            ImgServices::instance()->request(SessionInfo::instance()->getUid(), address, this,
                                             eWebTypeMyHeadFile, QString());
        break;
    }
    case eWebTypeMyInfo: {
        OmbreyEx xml;
        xml.setXml(text);
        const QString username = xml.getText("MemberInfo", "username");
        const QString groupTitle = xml.getText("MemberInfo", "grouptitle");
        // A reply without a member leaves the login name in place.
        if (!username.isEmpty())
            m_name->setText(QStringLiteral("%1  (%2)").arg(username, groupTitle), Qt::black);
        break;
    }
    case eWebTypeToolsCheck:
        // Only an empty page from the tools check reveals the tools button; any content leaves it
        // hidden.
        if (text.isEmpty())
            m_btnTools->show();
        break;
    default:
        break;
    }
}

// The whole image is decoded before use, not only probed. A decodable own-head file is also stored
// in the buddy table and saved as the user's avatar. Any decodable image updates the head label,
// and the record is deleted on every path.
void QQDialog::web_img_resp(StImageData* image, EnWebType type) {
    // A failed or broken download leaves the head picture as it was.
    const bool isPicture =
        image && !image->localPath.isEmpty() && !QImageReader(image->localPath).read().isNull();
    if (isPicture) {
        if (type == eWebTypeMyHeadFile) {
            BuddyInfoManage::inst()->setBuddyHead(image->id,
                                                  reinterpret_cast<const WCHAR*>(image->localPath.utf16()));
            ImgServices::instance()->saveUserAvatar(gLoginUid, gLoginUserName);
        }
        m_headImage = image->localPath;
        m_head->setImg(m_headImage);
        m_head->update();
    }
    delete image;
}

// ---- mini page ----

void QQDialog::timerShowMini() {
    // Stopped first so the page is offered once; in tools mode it is not opened at all.
    m_miniTimer->stop();
    if (!SessionInfo::instance()->isToolsMode())
        onBtnMini();
}

void QQDialog::onBtnMini() {
    MiniPage::show(SessionInfo::instance()->getPluginUrl(QStringLiteral("mini")));
}

// ---- head card ----

void QQDialog::onHeadPicMove() {
    // The pointer must rest 500 ms before the card is considered; moves while the card is up start
    // nothing.
    if (!m_infoCard->isVisible())
        m_headInTimer->start(500);
}

void QQDialog::timerCheckInHead() {
    m_headInTimer->stop();
    // Rechecked after the delay: if the pointer left the head in the meantime, no card is shown.
    if (m_infoCard->isVisible() || !m_head->isMouseIn())
        return;
    const QRect panel = frameGeometry();
    // Placed 8 pixels left of the panel's frame and 20 pixels below its top, then refreshed.
    m_infoCard->move(panel.left() - m_infoCard->width() - 8, panel.top() + 20);
    m_infoCard->refresh();
}

void QQDialog::onHeadPicLeave() {
    // The leave timer repeats every 500 ms and hides the card at the first tick the pointer is not
    // over the card, so the pointer can move from the head onto the card.
    if (m_infoCard->isVisible())
        m_headLeaveTimer->start(500);
}

void QQDialog::timerCheckLeaveHead() {
    if (m_infoCard->isVisible() && !m_infoCard->isMouseIn()) {
        m_headLeaveTimer->stop();
        m_infoCard->hide();
    }
}

// ---- header buttons ----

void QQDialog::onBtnState() {
    QSkinMenu menu(this);
    menu.addItem(1, QStringLiteral("退出"));
    // The state menu has a single item, id 1, which asks the controller to close the client.
    runStateMenu(menu.pop(0, 0));
}

void QQDialog::runStateMenu(int id) {
    if (id == 1)
        emit sig_close();
}

void QQDialog::onBtnPrompt() {
    // Opening a list clears its counter first. The dialog gets mode 0 from the reminder button and
    // mode 1 from the message button.
    setCounter(m_btnPrompt, m_promptText, QStringLiteral("0"));
    auto* dialog = new PromptPmDialog(nullptr);
    dialog->setMode(0);
    dialog->show();
}

void QQDialog::onBtnPm() {
    setCounter(m_btnPm, m_pmText, QStringLiteral("0"));
    auto* dialog = new PromptPmDialog(nullptr);
    dialog->setMode(1);
    dialog->show();
}

void QQDialog::onBtnDoing() {
    (new WriteDoingDialog(nullptr))->show();
}

void QQDialog::onBtnThread() {
    (new WriteThreadDialog(nullptr))->show();
}

void QQDialog::onBtnSkin() {
    auto* dialog = new SkinSettingDialog(nullptr);
    // Each skin button of the new dialog reports itself through clickedex to onSkinChange.
    for (QSkinButton* button : dialog->skinButtons())
        connect(button, &QSkinButton::clickedex, this, &QQDialog::onSkinChange);
    dialog->show();
}

void QQDialog::onSkinChange(QSkinButton* button) {
    // A choice goes to every skinned window and into the settings; no button: the skin in use.
    if (button) {
        SkinTheme::setSkin(button->getId());
        // A failed save still changes the skin for this run; only the next start falls back to the
        // old one.
        if (!ClientSettings::instance()->setSkin(SkinTheme::skin()))
            QSkinMessageBox::showModal(
                QStringLiteral(
                    "皮肤保存失败!配置文件无法写入(磁盘已满或文件只读),下次启动时仍用原来的皮肤。"),
                eMessageBoxNotice);
    }
    applySkin();
}

void QQDialog::applySkin() {
    m_skin = SkinTheme::skin();
    setBg(SkinTheme::bottomPicture(m_skin));
    setBg2(SkinTheme::topPicture(m_skin));
}

// ---- bottom row ----

void QQDialog::onBtnMenu() {
    QSkinMenu menu(this);
    menu.addItem(eMainMenuAbout, QStringLiteral("关于软件"));
    menu.addItem(eMainMenuSwitchAccount, QStringLiteral("切换帐号"));
    menu.addItem(eMainMenuSettings, QStringLiteral("系统设置"));
    menu.addItem(eMainMenuClearCache, QStringLiteral("清除缓存"));
    const QPoint corner = m_btnMenu->mapToGlobal(QPoint(0, 0));
    // Popped 100 pixels above the button's top-left corner, so it opens upward from the bottom
    // row.
    runMainMenu(menu.pop(corner.x(), corner.y() - 100));
}

void QQDialog::runMainMenu(int id) {
    switch (id) {
    case eMainMenuAbout:
        (new AboutDialog(nullptr))->show();
        break;
    case eMainMenuSwitchAccount:
        emit sig_loginOut();
        break;
    // Clearing the cache only sets a flag in the settings; nothing is removed now.
    case eMainMenuClearCache:
        if (ClientSettings::instance()->setClearCache(true))
            QSkinMessageBox::showModal(QStringLiteral("已设置,重启软件后生效!"), eMessageBoxNotice);
        else
            QSkinMessageBox::showModal(QStringLiteral("设置失败!配置文件无法写入(磁盘已满或文件只读)。"),
                                       eMessageBoxNotice);
        break;
    case eMainMenuSettings:
        (new SysSettingDialog(nullptr))->show();
        break;
    default:
        break;
    }
}

void QQDialog::onBtnSite() {
    SessionInfo::instance()->openForwardUrl(SessionInfo::instance()->getSiteUrl());
}

void QQDialog::onBtnFindFriend() {
    (new FindFriendDialog(nullptr))->show();
}

void QQDialog::onBtnTools() {
    (new ToolsDialog(nullptr))->show();
}

void QQDialog::onBtnOnline() {
    (new OnlineViewDialog(nullptr))->show();
}

// ---- notices, where no tray is ----

void QQDialog::refreshNotices() {
    const int waiting = TrayIconManager::instance()->noticeCount();
    setCounter(m_btnNotices, m_noticesText, QString::number(waiting));
    m_btnNotices->setVisible(waiting > 0 && !TrayIconManager::hasTray());
}

void QQDialog::onBtnNotices() {
    const QList<TrayNotice> listed = TrayIconManager::instance()->notices();
    QSkinMenu menu(this);
    // Item ids are positions plus one, so 0 stays free: the notice at index 2 is item 3.
    for (int i = 0; i < listed.size(); ++i)
        menu.addItem(i + 1, noticeLine(listed.at(i)));
    // Above the button, which sits in the bottom row.
    const QPoint corner = m_btnNotices->mapToGlobal(QPoint(0, 0));
    // The list is taken once and passed on, so the chosen item maps to the notice that was listed,
    // even if the tray's list changes meanwhile.
    runNoticesMenu(menu.pop(corner.x(), corner.y() - menu.menu()->sizeHint().height()), listed);
}

void QQDialog::runNoticesMenu(int item, const QList<TrayNotice>& listed) {
    // Ids outside 1 to the listed count emit nothing.
    if (item >= 1 && item <= listed.size())
        emit sig_open_notice(listed.at(item - 1).id, listed.at(item - 1).kind);
}

// ---- window ----

void QQDialog::onMinWin() {
    // Hidden, only the tray icon could bring it back.
    if (TrayIconManager::hasTray())
        hide();
    else
        showMinimized();
}

void QQDialog::keyPressEvent(QKeyEvent* event) {
    // Escape would reject the dialog, which hides it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    BaseWindow::keyPressEvent(event);
}

void QQDialog::onCloseWin() {
    // In tools mode the close button only hides the panel, and the client keeps running.
    if (SessionInfo::instance()->isToolsMode()) {
        hide();
        return;
    }
    WebServices::instance()->removeNotify(this);
    emit sig_close();
}

void QQDialog::closeEvent(QCloseEvent* event) {
    // Closed by the desktop (its window menu, Alt+F4): the same as the close button, so that
    // no panel is left hidden behind a running client.
    if (event->spontaneous()) {
        event->ignore();
        onCloseWin();
        return;
    }
    // A close made in code also closes the body and drops the reply registrations before the base
    // class handles the event.
    m_body->close();
    unregister();
    BaseWindow::closeEvent(event);
}

void QQDialog::resizeEvent(QResizeEvent* event) {
    BaseWindow::resizeEvent(event);
    // The base class resizes first; resing then lays the registered controls out for the new size.
    m_resize.resing();
}
