/*
 * Runs the tools window: a toolbar, a grid of tool tiles and an advert strip at the bottom. The
 * constructor asks the tools plug-in for its teams. parseTeams keeps them and loads the first.
 * reloadPage empties the manager and the grid and requests the current team's page. parseTools
 * turns each entry into a tile and a PluginManage entry, starting icon downloads and auto-load
 * tasks. The manager's queued download signals update tile states. The chat, feedback and upload
 * buttons appear only in tools mode and ask for a login when there is none.
 */
#include "forum/ToolsDialog.h"

#include "core/AccountWindows.h"
#include "core/ImgServices.h"
#include "core/OmbreyEx.h"
#include "core/PlatformQt.h"
#include "core/QSkinMessageBox.h"
#include "core/SessionInfo.h"
#include "core/WebServices.h"
#include "forum/PluginListReader.h"
#include "forum/QSkinListTools.h"
#include "forum/QSkinWebViewDialog.h"
#include "vantor/QSkinButton.h"
#include "vantor/QSkinMenu.h"
#include "vantor/QSkinWebView.h"

#include <QLabel>
#include <QScrollArea>
#include <QUrl>

namespace {

// Numbered across windows, never reset.
int g_toolCounter = 0;

// Also the height of the advert strip. The grid fills the rest: 700 - 2 * 34 = 632 pixels at the
// starting size.
constexpr int kToolbarHeight = 34;

} // namespace

ToolsDialog::ToolsDialog(QWidget* parent) : BaseWindow(parent, true, QColor(255, 255, 255, 255)) {
    setWindowTitle(QStringLiteral("万能工具箱"));
    resizeEnable(true);
    setBgColor(QColor(238, 238, 238, 255));
    resize(900, 700);
    // Tools mode decides which toolbar buttons exist and how onCloseWin behaves.
    const bool toolsMode = SessionInfo::instance()->isToolsMode();

    // The buttons are 100 wide and placed end to end from x = 110, with 2-pixel separators in
    // 10-pixel gaps.
    m_btnTeam =
        toolbarButton(110, 100, QStringLiteral("Skins/tools/computer.png"), QStringLiteral("加载桌面..."));
    separator(210);
    m_btnReset =
        toolbarButton(220, 100, QStringLiteral("Skins/tools/setting.png"), QStringLiteral("重置所有项"));
    // These buttons are not kept in members; only their connections reach them.
    if (toolsMode) {
        auto* advise =
            toolbarButton(320, 100, QStringLiteral("Skins/tools/advise.png"), QStringLiteral("建议反馈"));
        auto* upload =
            toolbarButton(420, 100, QStringLiteral("Skins/tools/up.png"), QStringLiteral("我要上传"));
        separator(520);
        auto* chat =
            toolbarButton(530, 120, QStringLiteral("Skins/chat.png"), QStringLiteral("显示聊天面板"));
        connect(chat, &QPushButton::clicked, this, &ToolsDialog::onBtnQQDlg);
        connect(advise, &QPushButton::clicked, this, &ToolsDialog::onBtnAdvise);
        connect(upload, &QPushButton::clicked, this, &ToolsDialog::onBtnUpload);
    }

    m_list = new QSkinListTools(this);
    m_list->setGeometry(0, kToolbarHeight, width(), height() - 2 * kToolbarHeight);
    m_list->setTextColor(Qt::white);
    m_list->setBg(QStringLiteral("Skins/tools/1.jpg"));
    // The list's scroll widget, not the list itself, is what follows the window's size.
    resizeHelper.addCtrl(m_list->getScroll(), false, false, true, true);

    m_ad = new QSkinWebView(this);
    m_ad->setGeometry(5, height() - kToolbarHeight, width() - 5, kToolbarHeight);
    m_ad->showScroll(false); // one line of text: a strip, never a page to scroll
    m_ad->setUrl(address(QStringLiteral("web_ad")));
    m_ad->show();
    resizeHelper.addCtrl(m_ad, false, true, true, false);

    m_loading = new QLabel(QStringLiteral("<font color=\"#ffffff\">数据载入中,请稍候...</font>"), this);
    // Roughly centred: its left edge is half the width minus 40.
    m_loading->setGeometry(width() / 2 - 40, 200, 150, 30);
    resizeHelper.addCtrl(m_loading, true, true, false, false, false, 0.5f);

    // Queued connections deliver the manager's results through this window's event loop, after the
    // emitting call returns.
    connect(&m_manage, &PluginManage::sig_download_end, this, &ToolsDialog::onPluginDownloadEnd,
            Qt::QueuedConnection);
    connect(&m_manage, &PluginManage::sig_download_failed, this, &ToolsDialog::onPluginDownloadFailed,
            Qt::QueuedConnection);
    connect(m_list, &QSkinList::sig_dbclicked, this, &ToolsDialog::onPluginTreeDbClick);
    connect(m_list, &QSkinList::sig_rclicked, this, &ToolsDialog::onPluginTreeRClick);
    connect(m_btnReset, &QPushButton::clicked, this, &ToolsDialog::onBtnClearCache);
    connect(m_btnTeam, &QPushButton::clicked, this, &ToolsDialog::onBtnTeam);
    // onBtnMax is empty, so the maximise click has no effect here.
    connect(this, &BaseWindow::sig_clickmax, this, &ToolsDialog::onBtnMax, Qt::QueuedConnection);

    const QString site = SessionInfo::instance()->getSiteUrl();
    // The web and local paths are set before any plug-in is added or downloaded.
    m_manage.setWebPath(site + QStringLiteral("/source/plugin/quol_tools"));
    m_manage.setLocalPath(SessionInfo::getDocumentsPath() + QStringLiteral("/Sorvan/IM/Tools"));
    m_manage.setToolsMode(true);
    WebServices::instance()->request(address(QStringLiteral("list")), this, eWebTypeToolsList, false);
}

ToolsDialog::~ToolsDialog() {
    ImgServices::instance()->removeNotify(this);
    WebServices::instance()->removeNotify(this);
    m_manage.stopAll(true);
}

QSkinButton* ToolsDialog::toolbarButton(int x, int width, const QString& picture, const QString& text) {
    auto* button = new QSkinButton(this);
    button->setBtnStyle(QSkinButton::IconTextStyle);
    button->setImg(picture);
    button->setText(text);
    button->setGeometry(x, 0, width, kToolbarHeight);
    return button;
}

QLabel* ToolsDialog::separator(int x) {
    auto* line = new QLabel(this);
    line->setPixmap(QPixmap(QStringLiteral("Skins/tools/vline.png")));
    line->setGeometry(x, 0, 2, kToolbarHeight);
    return line;
}

// The tools plug-in's addresses carry no credentials.
QString ToolsDialog::address(const QString& action) const {
    return QStringLiteral("%1/plugin.php?id=quol_tools:quol_tools&action=%2")
        .arg(SessionInfo::instance()->getSiteUrl(), action);
}

// A uid of 0 means no account is logged in.
bool ToolsDialog::loggedIn() const {
    return SessionInfo::instance()->getUid() != 0;
}

void ToolsDialog::web_data_resp(QString text, EnWebType type) {
    if (type == eWebTypeToolsList)
        parseTeams(text);
    else if (type == eWebTypeToolsPage)
        parseTools(text);
}

// The teams are replaced. Their 1-based index becomes the menu id in onBtnTeam. Only the first
// team is made current and loaded at once; later ones are only listed. An empty or unreadable
// reply leaves no teams and loads nothing.
void ToolsDialog::parseTeams(const QString& text) {
    OmbreyEx xml;
    xml.setXml(text);
    m_teams.clear();
    const TiXmlElement* root = xml.getRootElement();
    if (!root)
        return;
    int index = 0;
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        m_teams.append({++index, xml.getText(e, "TeamId"), xml.getText(e, "TeamName")});
        if (index == 1) {
            m_currentTeam = m_teams.first().TeamId;
            reloadPage();
            m_btnTeam->setText(m_teams.first().TeamName);
        }
    }
}

void ToolsDialog::reloadPage() {
    m_manage.clear();
    m_list->clear();
    m_loading->show();
    // The team id is forum text, so it is percent-encoded before going into the address.
    WebServices::instance()->request(address(QStringLiteral("page&plid=")) +
                                         QUrl::toPercentEncoding(m_currentTeam),
                                     this, eWebTypeToolsPage, false);
}

void ToolsDialog::parseTools(const QString& text) {
    // The loading label is hidden even when the reply cannot be parsed.
    m_loading->hide();
    OmbreyEx xml;
    xml.setXml(text);
    const TiXmlElement* root = xml.getRootElement();
    if (!root)
        return;
    const QString iconBase =
        SessionInfo::instance()->getSiteUrl() + QStringLiteral("/source/plugin/quol_tools");
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        PluginInfo info;
        if (!readPluginInfo(xml, e, info))
            continue;
        // A reply for a team no longer current, or one already listed, is dropped from here on.
        if (info.TeamId != m_currentTeam || m_manage.exists(info.TeamId, info.Id))
            return;
        // Tile ids come from a process-wide counter, so ids are not reused across pages or
        // windows.
        info.itemId = ++g_toolCounter;
        // An icon is fetched only when the entry names one and the manager gives a folder for it.
        // Otherwise the tile keeps Skins/plugin.png.
        if (!info.Ico.isEmpty()) {
            info.Ico = pluginIconUrl(iconBase, info);
            const QString folder = m_manage.entryFolder(info);
            if (!folder.isEmpty())
                ImgServices::instance()->request(info.itemId, info.Ico, this, eWebTypeToolsLogo, folder);
        }
        m_manage.addPlugin(info);
        m_list->addItem(info.itemId, info.Name, QStringLiteral("Skins/plugin.png"));
        // Auto-load entries are marked loading in the manager and queued at once, and their tile
        // shows the loading caption.
        if (info.AutoLoad) {
            m_manage.setState(info.itemId, ePluginLoading);
            m_manage.addTask(info);
            m_list->setItemLoading(info.itemId, true);
        }
    }
}

void ToolsDialog::web_img_resp(StImageData* data, EnWebType type) {
    if (type == eWebTypeToolsLogo) {
        m_list->setItemIcon(data->id, data->localPath);
        m_manage.setIconByItemId(data->id, data->localPath);
    }
    // The image data is deleted here for every type, tools logo or not.
    delete data;
}

void ToolsDialog::onPluginDownloadEnd(int itemId, PluginState state) {
    // States other than ready and loading leave the tile unchanged.
    if (state == ePluginReady)
        m_list->setItemLoading(itemId, false);
    else if (state == ePluginLoading)
        m_list->setItemLoading(itemId, true);
}

void ToolsDialog::onPluginDownloadFailed(int itemId, const QString& reason) {
    m_list->setItemFailed(itemId, reason);
}

void ToolsDialog::onPluginTreeDbClick(int itemId) {
    if (loggedIn())
        m_manage.openPlugin(itemId, false);
    else
        emit sig_show_login();
}

void ToolsDialog::onPluginTreeRClick(int itemId) {
    QSkinMenu menu(this);
    // Id 0 gets the page menu and any other id gets the tool's menu. The page is reset only after
    // the user confirms, and only its team's folder under the local path is deleted.
    if (itemId == 0) {
        menu.addItem(1, QStringLiteral("重新加载本页"));
        if (menu.pop(0, 0) == 1 &&
            QSkinMessageBox::showModal(QStringLiteral("本页将会被重新加载,加载时间较长,确定要重置吗?"),
                                       eMessageBoxQuestion))
            resetFolder(joinPlainName(m_manage.getLocalPath(), m_currentTeam));
    } else {
        menu.addItem(1, QStringLiteral("使用说明"));
        if (menu.pop(0, 0) == 1)
            m_manage.openPlugin(itemId, true);
    }
}

void ToolsDialog::onBtnClearCache() {
    // Confirming deletes the whole local tools folder and reloads the current page.
    if (QSkinMessageBox::showModal(QStringLiteral("所有程序将会被重新加载,加载时间较长,确定要重置吗?"),
                                   eMessageBoxQuestion))
        resetFolder(m_manage.getLocalPath());
}

// A team id that is no plain folder name gives an empty folder: nothing is deleted.
void ToolsDialog::resetFolder(const QString& folder) {
    // Empties the manager before its files are deleted; reloadPage then empties it again and
    // refetches.
    m_manage.clear();
    PluginManage::deleteCache(folder);
    reloadPage();
}

void ToolsDialog::onBtnTeam() {
    QSkinMenu menu(this);
    for (const ToolsTeam& team : m_teams)
        menu.addItem(team.index, team.TeamName);
    const int chosen = menu.pop(0, 0);
    // Menu ids are the teams' 1-based indexes, so chosen - 1 is the list position. Any other
    // result, such as a dismissed menu, changes nothing.
    if (chosen >= 1 && chosen <= m_teams.size())
        selectTeam(m_teams.at(chosen - 1).TeamId);
}

void ToolsDialog::selectTeam(const QString& teamId) {
    // Choosing the current team again does not reload. An id that is not among the teams is
    // ignored.
    if (teamId == m_currentTeam)
        return;
    for (const ToolsTeam& team : m_teams) {
        if (team.TeamId == teamId) {
            m_currentTeam = teamId;
            reloadPage();
            m_btnTeam->setText(team.TeamName);
            return;
        }
    }
}

void ToolsDialog::onBtnUpload() {
    if (loggedIn())
        SessionInfo::instance()->openForwardUrl(address(QStringLiteral("upload")));
    else
        emit sig_show_login();
}

void ToolsDialog::onBtnAdvise() {
    if (!loggedIn()) {
        emit sig_show_login();
        return;
    }
    auto* dialog = new QSkinWebViewDialog;
    AccountWindows::add(dialog); // the forum's page, opened with the account's login
    dialog->resize(580, 500);
    dialog->setWindowTitle(QStringLiteral("建议反馈"));
    dialog->setUrl(
        SessionInfo::instance()->getForwardUrl(QStringLiteral("plugin.php?id=fb_opinion:main&mod=apply")));
    dialog->show();
}

void ToolsDialog::onBtnQQDlg() {
    if (loggedIn())
        emit sig_show_qq_dlg();
    else
        emit sig_show_login();
}

void ToolsDialog::onBtnMax() {}

void ToolsDialog::onCloseWin() {
    // In tools mode, closing only emits sig_close. Otherwise the base window closes as usual.
    if (SessionInfo::instance()->isToolsMode())
        emit sig_close();
    else
        BaseWindow::onCloseWin();
}
