/*
 * Shows the plug-in list as a tree of group headers and tiles: reload clears the tree and asks the
 * forum for the list, web_data_resp parses the reply, registers each entry with the owned
 * PluginManage and queues the auto-loading ones, and icon replies and the manager's progress, end
 * and failure signals update the tiles by item id. Double-click opens an entry; the context menu
 * offers reload, cache clearing and icon size.
 */
#include "forum/PluginListDialog.h"

#include "core/ImgServices.h"
#include "core/OmbreyEx.h"
#include "core/QSkinMessageBox.h"
#include "core/SessionInfo.h"
#include "core/WebServices.h"
#include "forum/PluginListReader.h"
#include "forum/QSkinTreePlugin.h"
#include "vantor/QSkinMenu.h"

#include <QScrollArea>

namespace {

// Numbered across reloads and panels, never reset.
int g_groupCounter = 0;
// Ids only grow, so a tile of an earlier list never shares an id with one of the current list.
int g_pluginCounter = 0;

enum MenuItem { Reload = 1, ClearCache = 2, LargeIcons = 3, SmallIcons = 4 };

} // namespace

PluginListDialog::PluginListDialog(QWidget* parent) : QWidget(parent), m_tree(new QSkinTreePlugin(this)) {
    resize(300, 200);
    m_tree->setGeometry(0, 0, width(), height() - 2);
    connect(m_tree, &QSkinTree::DbClicked, this, &PluginListDialog::onPluginTreeDbClick);
    connect(m_tree, &QSkinTree::RClicked, this, &PluginListDialog::onPluginTreeRClick);
    // End and failure arrive queued, after the manager has set the entry's state; progress is
    // direct so the bar follows each chunk.
    connect(&m_manage, &PluginManage::sig_download_end, this, &PluginListDialog::onPluginDownloadEnd,
            Qt::QueuedConnection);
    connect(&m_manage, &PluginManage::sig_download_failed, this, &PluginListDialog::onPluginDownloadFailed,
            Qt::QueuedConnection);
    connect(&m_manage, &PluginManage::sig_down_load_process, this, &PluginListDialog::onPluginTreeProcess,
            Qt::DirectConnection);
    const QString site = SessionInfo::instance()->getSiteUrl();
    m_manage.setWebPath(site + QStringLiteral("/source/plugin/quol/module"));
    // The image service's plug-in folder: the start-up clear empties this one. (The names differ
    // in case only, which names one folder where file names ignore case; here it would be two.)
    m_manage.setLocalPath(ImgServices::instance()->pluginPath());
    m_resize.create(this);
    m_resize.addCtrl(m_tree->getScroll(), false, false, true, true);
    reload();
}

PluginListDialog::~PluginListDialog() {
    m_manage.stopAll(true);
    WebServices::instance()->removeNotify(this);
    ImgServices::instance()->removeNotify(this);
}

void PluginListDialog::reload() {
    m_tree->clear();
    WebServices::instance()->request(
        SessionInfo::instance()->getPluginUrl(QStringLiteral("plugin&action=list")), this, eWebTypePluginList,
        false);
}

void PluginListDialog::web_data_resp(QString text, EnWebType type) {
    if (type != eWebTypePluginList)
        return;
    OmbreyEx xml;
    xml.setXml(text);
    parsePluginList(xml);
}

void PluginListDialog::parsePluginList(const OmbreyEx& xml) {
    // The latest answer is the list: one still in flight from an earlier reload must not
    // add its groups beside it.
    m_tree->clear();
    const TiXmlElement* root = xml.getRootElement();
    if (!root)
        return;
    const QString site = SessionInfo::instance()->getSiteUrl();
    for (const TiXmlElement* group = root->FirstChildElement(); group; group = group->NextSiblingElement()) {
        const int teamId = ++g_groupCounter;
        // Each group gets a fresh header id from the counter; its title is the group's Name child.
        m_tree->addTeam(teamId, xml.getText(group, "Name"), 0, true);
        // Entries are the children of the group's third child element; a group with fewer than
        // three children adds an empty header.
        const TiXmlElement* container = group->FirstChildElement();
        for (int i = 0; container && i < 2; ++i)
            container = container->NextSiblingElement();
        for (const TiXmlElement* e = container ? container->FirstChildElement() : nullptr; e;
             e = e->NextSiblingElement()) {
            PluginInfo info;
            if (!readPluginInfo(xml, e, info))
                continue;
            // HelpFile is cleared for every entry listed here.
            info.HelpFile.clear();
            info.itemId = ++g_pluginCounter;
            if (!info.Ico.isEmpty()) {
                // Ico becomes the server address before addPlugin replaces it with the local icon
                // path, so the request below uses the address.
                info.Ico = pluginIconUrl(site + QStringLiteral("/source/plugin/quol/module"), info);
                const QString folder = m_manage.entryFolder(info);
                if (!folder.isEmpty())
                    ImgServices::instance()->request(info.itemId, info.Ico, this, eWebTypePluginLogo, folder);
            }
            m_manage.addPlugin(info);
            m_tree->addItem(info.itemId, teamId, info.Name, QString(), QStringLiteral("Skins/plugin.png"));
            if (info.AutoLoad) {
                // Marked loading before it is queued, so a double-click meanwhile gets the wait
                // notice.
                m_manage.setState(info.itemId, ePluginLoading);
                m_manage.addTask(info);
                // The tile shows a progress bar at 0 of 100 until the first progress signal.
                m_tree->setItemProcess(teamId, info.itemId, 100, 0, true);
            }
        }
    }
}

void PluginListDialog::web_img_resp(StImageData* data, EnWebType type) {
    if (type == eWebTypePluginLogo) {
        m_tree->setItemImg(data->id, data->localPath);
    }
    // The image data is owned here and freed whatever its type.
    delete data;
}

void PluginListDialog::onPluginTreeDbClick(int, int itemId) {
    m_manage.openPlugin(itemId, false);
}

void PluginListDialog::onPluginTreeRClick(int team, int itemId) {
    // The menu appears only when team or itemId is 0; a hit that names both a group and an item
    // returns.
    if (team != 0 && itemId != 0)
        return;
    QSkinMenu menu(this);
    menu.addItem(Reload, QStringLiteral("刷新列表"));
    menu.addItem(ClearCache, QStringLiteral("清空缓存"));
    menu.addItem(LargeIcons, QStringLiteral("大图标"));
    menu.addItem(SmallIcons, QStringLiteral("小图标"));
    // pop returns the chosen id; any other value does nothing.
    switch (menu.pop(0, 0)) {
    case Reload:
        reload();
        break;
    case ClearCache:
        // Asks first, since every installed entry must load again after the cache goes.
        if (QSkinMessageBox::showModal(QStringLiteral("清空缓存后,所有应用需重新加载,确定要清空吗?"),
                                       eMessageBoxQuestion))
            clearCache();
        break;
    case LargeIcons:
        m_tree->setIconMode(ePluginIconsLarge);
        break;
    case SmallIcons:
        m_tree->setIconMode(ePluginIconsSmall);
        break;
    default:
        break;
    }
}

// The transfer in progress is stopped before its folder goes.
void PluginListDialog::clearCache() {
    // clear also waits for unpacking and forgets the entries; reload then lists them afresh.
    m_manage.clear();
    PluginManage::deleteCache(m_manage.getLocalPath());
    reload();
}

void PluginListDialog::onPluginTreeProcess(int itemId, int total, int received) {
    m_tree->setItemProcess(0, itemId, total, received, true);
}

void PluginListDialog::onPluginDownloadEnd(int itemId, PluginState state) {
    // Only a ready entry hides its bar; a failed one keeps the mark the failure signal set just
    // before, and a loading one keeps its bar.
    if (state == ePluginReady)
        m_tree->setItemProcess(0, itemId, 0, 0, false);
}

void PluginListDialog::onPluginDownloadFailed(int itemId, const QString& reason) {
    m_tree->setItemFailed(itemId, reason);
}

void PluginListDialog::resizeEvent(QResizeEvent*) {
    m_resize.resing();
}

bool PluginListDialog::eventFilter(QObject*, QEvent*) {
    return false;
}
