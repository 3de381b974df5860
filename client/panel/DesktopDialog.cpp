/*
 * Builds a launcher panel with two tabs, desktop shortcuts and recently opened items, plus a site
 * tree without a tab, all filled from the shared local data store when it is constructed. Each
 * tree's signals go to handlers that write to the store and update the tree only when the store
 * accepts; moves are made in the tree first and undone there if the store refuses. Opening an item
 * stores its open time, launches the file or web address, and moves its row in the recent tree.
 * Dropping files on the desktop tree adds stored shortcuts. Right-click menus choose their entries
 * from the tree's kind and from whether a team or a row was hit, then send the chosen entry to one
 * action.
 */
#include "panel/DesktopDialog.h"

#include "core/BrowserOpen.h"
#include "core/LocalDataStore.h"
#include "core/QSkinMessageBox.h"
#include "panel/SiteEditDailog.h"
#include "panel/TeamEditDialog.h"
#include "vantor/QQTab.h"
#include "vantor/QQTree.h"
#include "vantor/QSkinMenu.h"
#include "win32/Paths.h"
#include "win32/Process.h"

#include <QDateTime>
#include <QDropEvent>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmapCache>
#include <QScrollArea>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

namespace {
// Loaded through QPixmapCache by itemPicture and shared by every site row.
const QString kSitePicture = QStringLiteral("Skins/icon/site.png");
// Side, in pixels, of the square file icons taken from the icon provider.
constexpr int kIconSize = 32;
} // namespace

// All three trees share one page area below the 30-pixel tab strip, and load runs last, once the
// trees and their signal connections exist.
DesktopDialog::DesktopDialog(QWidget* parent) : QWidget(parent), m_store(LocalDataStore::instance()) {
    setMouseTracking(true);
    resize(300, 300);
    m_tab = new QQTab(this);
    m_tab->setStyle(QQTab::TextTab);
    m_tab->setGeometry(0, 0, width(), 30);

    // For the first 300×300 size, this gives a 300×268 area starting at y 30.
    const QRect pageArea(0, 30, width(), height() - 32);
    m_desktopTree = new QQTree(this);
    m_recentTree = new QQTree(this);
    m_siteTree = new QQTree(this);
    for (QQTree* tree : {m_desktopTree, m_recentTree, m_siteTree})
        tree->setGeometry(pageArea);
    // Every recent row goes into this one team, id 1. Both load and openItem use that id.
    m_recentTree->addTeam(1, QStringLiteral("最近打开"), 0, true);
    m_recentTree->setTeamHeight(1, 0);
    // The site tree gets no tab and starts hidden, but it is still registered with the layout
    // below.
    m_siteTree->hide();

    const QString dir = QStringLiteral("Skins/MainTabCtrl/");
    m_tab->addItem(m_desktopTree->getScroll(), dir + "main_tab_highlight.png", dir + "main_tab_check.png",
                   dir + "doing_list.png", dir + "doing_list_gray.png", QStringLiteral("桌面图标"));
    m_tab->addItem(m_recentTree->getScroll(), dir + "main_tab_highlight.png", dir + "main_tab_check.png",
                   dir + "thread_new.png", dir + "thread_new_gray.png", QStringLiteral("最近打开"));
    m_tab->show();
    m_tab->selectItem(1);

    m_layout.create(this);
    m_layout.addCtrl(m_tab, false, false, true, false);
    for (QQTree* tree : {m_desktopTree, m_recentTree, m_siteTree})
        m_layout.addCtrl(tree->getScroll(), false, false, true, true);

    connect(m_desktopTree, &QQTree::RClicked, this, &DesktopDialog::onTreeRClicked);
    connect(m_desktopTree, &QQTree::DbClicked, this, &DesktopDialog::onTreeDbClicked);
    // The drop event lives only during the emission.
    connect(m_desktopTree, &QQTree::sig_dragEvent, this, &DesktopDialog::onTreeDropEvent,
            Qt::DirectConnection);
    connect(m_desktopTree, &QQTree::sig_test, this, [this] { onTest(0, 0); });
    connect(m_recentTree, &QQTree::DbClicked, this, &DesktopDialog::onTreeDbClicked);
    connect(m_recentTree, &QQTree::RClicked, this, &DesktopDialog::onRecentTreeRClicked);
    connect(m_siteTree, &QQTree::RClicked, this, &DesktopDialog::onSiteTreeRClicked);
    connect(m_siteTree, &QQTree::DbClicked, this, &DesktopDialog::onSiteTreeDbClicked);

    load();
}

// Teams are added before items, so each item's team is already in the tree when the item arrives.
void DesktopDialog::load() {
    std::vector<StTeamData> teams;
    m_store->getTeamsByType(teams, eTeamTypeDesktop);
    for (const StTeamData& team : teams)
        m_desktopTree->addTeam(team.id, team.name, eTeamTypeDesktop, true);
    std::vector<StIconItemData> items;
    m_store->getIconItemsByType(items, eTeamTypeDesktop);
    for (const StIconItemData& item : items)
        m_desktopTree->addItem(item.id, item.teamId, item.iconName, fileIcon(item.fileName), false);

    std::vector<StIconItemData> recent;
    m_store->getRecentIconItems(recent);
    // Only desktop and site items are listed as recent; all of them go into team 1, each with the
    // picture for its kind.
    for (const StIconItemData& item : recent) {
        if (item.ttype == eTeamTypeDesktop || item.ttype == eTeamTypeSite)
            m_recentTree->addItem(item.id, 1, item.iconName, itemPicture(item.ttype, item.fileName), false);
    }

    std::vector<StTeamData> siteTeams;
    m_store->getTeamsByType(siteTeams, eTeamTypeSite);
    for (const StTeamData& team : siteTeams)
        m_siteTree->addTeam(team.id, team.name, eTeamTypeSite, true);
}

// ---- pictures and names ----

QPixmap DesktopDialog::fileIcon(const QString& path) {
    // A function-level cache is shared by every instance. A hit skips the QFileIconProvider lookup
    // in the file system.
    static QHash<QString, QPixmap> cache;
    auto found = cache.constFind(path);
    if (found != cache.constEnd())
        return *found;
    static QFileIconProvider provider;
    const QPixmap icon = provider.icon(QFileInfo(path)).pixmap(kIconSize, kIconSize);
    // Bounded: a launcher holds a few hundred items at most.
    if (cache.size() > 2000)
        cache.clear();
    cache.insert(path, icon);
    return icon;
}

QPixmap DesktopDialog::itemPicture(int ttype, const QString& fileName) {
    if (ttype == eTeamTypeDesktop)
        return fileIcon(fileName);
    if (ttype == eTeamTypeSite) {
        QPixmap site;
        // A miss loads the file and caches it. If the load fails, nothing is cached and a null
        // pixmap is returned, so the next call tries the file again.
        if (!QPixmapCache::find(kSitePicture, &site) && site.load(kSitePicture))
            QPixmapCache::insert(kSitePicture, site);
        return site;
    }
    return {};
}

QString DesktopDialog::nameOfFile(const QString& fileName) {
    // Strips only the last extension: "report.final.pdf" gives "report.final". A name with no dot,
    // or one like ".profile" whose only dot is at index 0, is returned unchanged.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

// A set m_desktopFolder overrides the user's standard desktop location. If both are empty,
// putOnDesktop refuses.
QString DesktopDialog::desktopFolder() const {
    if (!m_desktopFolder.isEmpty())
        return m_desktopFolder;
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

void DesktopDialog::error(const QString& text) {
    QMessageBox::information(this, QStringLiteral("错误"), text, QMessageBox::Ok);
}

// The one message shown whenever a store write fails.
void DesktopDialog::notSaved() {
    error(QStringLiteral("保存失败!本地数据文件无法写入(磁盘已满或文件只读),这次的改动没有保存。"));
}

// ---- opening ----

void DesktopDialog::onTreeDbClicked(int team, int item) {
    openItem(team, item);
}

void DesktopDialog::onSiteTreeDbClicked(int team, int item) {
    openItem(team, item);
}

// An unknown id does nothing. The open time is stored before the file or address is checked. A
// desktop item whose file is missing stops after the message and leaves the recent list as it was,
// while a site item with a bad address still moves into the recent list.
void DesktopDialog::openItem(int, int item) {
    StIconItemData data;
    if (!m_store->getIconItem(data, item))
        return;
    m_store->setIconItemLastTime(item, static_cast<int>(QDateTime::currentSecsSinceEpoch()));
    QPixmap picture;
    if (data.ttype == eTeamTypeDesktop) {
        if (!QFileInfo::exists(data.fileName)) {
            error(QStringLiteral("打开失败!该文件可能已被删除,位置: %1").arg(data.fileName));
            return;
        }
        // The path goes to the opener whole, as one argument: '#', '%', '?' and blanks stay.
        platform::openDocument(QFile::encodeName(data.fileName).toStdString());
        picture = fileIcon(data.fileName);
    } else if (data.ttype == eTeamTypeSite) {
        // An address typed without its scheme ("www.example.com") is a web address.
        const QUrl url = QUrl::fromUserInput(data.fileName.trimmed());
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https"))
            error(QStringLiteral("打开失败!,网址格式可能存在错误,请检查!"));
        else
            openInBrowser(url.toString(QUrl::FullyEncoded)); // it tells when no browser opens
        picture = itemPicture(eTeamTypeSite, data.fileName);
    }
    // Deleting first keeps one row per item in the recent team. The row is added back with the
    // picture chosen above, which is empty for other kinds.
    m_recentTree->delItem(item, 1);
    m_recentTree->addItem(item, 1, data.iconName, picture, true);
}

// ---- dropped files ----

void DesktopDialog::onTreeDropEvent(QDropEvent* event, int team, int) {
    if (!event || !event->mimeData())
        return;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Only local files become shortcuts; a web link names no file.
        const QString local = url.toLocalFile();
        if (!url.isLocalFile() || local.isEmpty())
            continue;
        QFileInfo facts(local);
        QString name = facts.fileName();
        QString path = facts.absoluteFilePath();
        // A symbolic link is stored as its target's path, but the name stays the link's own. A
        // link "Editor" pointing to /usr/bin/vim is listed as "Editor" and opens vim.
        if (facts.isSymLink()) {
            path = facts.symLinkTarget();
            facts = QFileInfo(path);
        }
        name = nameOfFile(name);
        // Files dropped on no team go to the tree's last team. If the tree has no team at all,
        // each file is skipped.
        const int target = team != 0 ? team : m_desktopTree->getLastTeamId();
        if (target == 0)
            continue;
        const int id = m_store->addIconItem(name, path, target, eTeamTypeDesktop);
        // A zero id means the store did not save the item. The drop stops there, and files added
        // before this one stay.
        if (id == 0) {
            notSaved();
            return;
        }
        // After a link is resolved, facts describes the target, so the icon shown is the target's.
        m_desktopTree->addItem(id, target, name, fileIcon(facts.absoluteFilePath()), false);
    }
}

// ---- desktop links ----

void DesktopDialog::putOnDesktop(const QString& name, const QString& target) {
    // Every check comes before anything is written, and each refusal ends with a message.
    const QString folder = desktopFolder();
    // The name is the item's: a plain file name, never a path out of the desktop folder.
    const bool plain = !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
                       !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
    if (folder.isEmpty() || !plain) {
        error(QStringLiteral("图标名称不能用作文件名!"));
        return;
    }
    // An existing entry of that name, link or file, is never replaced.
    const QFileInfo existing(folder + QLatin1Char('/') + name);
    // isSymLink also catches a dangling link, which exists() reports as absent.
    if (existing.exists() || existing.isSymLink()) {
        error(QStringLiteral("桌面已存在该图标!"));
        return;
    }
    const std::optional<std::string> link =
        platform::safeJoin(QFile::encodeName(folder).toStdString(), QFile::encodeName(name).toStdString());
    // An empty result from the platform join is treated as a name that cannot be used.
    if (!link) {
        error(QStringLiteral("图标名称不能用作文件名!"));
        return;
    }
    // Creates the link inside the desktop folder, pointing at the item's file. Any failure is
    // reported with the already-exists message.
    if (!QFile::link(target, QFile::decodeName(QByteArray::fromStdString(*link))))
        error(QStringLiteral("桌面已存在该图标!"));
}

// ---- menus ----

void DesktopDialog::onTest(int, int) {}

void DesktopDialog::onTreeRClicked(int team, int item) {
    rightClickTree(m_desktopTree, eTeamTypeDesktop, team, item);
}

void DesktopDialog::onSiteTreeRClicked(int team, int item) {
    rightClickTree(m_siteTree, eTeamTypeSite, team, item);
}

// A hit on a row inside a team gets the row menu. A row outside any team gets nothing. Empty space
// gets only "add team", and a team header adds the team entries to it.
void DesktopDialog::rightClickTree(QQTree* tree, tb_en_team_type kind, int team, int item) {
    QSkinMenu menu(this);
    if (team != 0 && item != 0) {
        if (kind == eTeamTypeSite) {
            menu.addItem(eLauncherRowAddSite, QStringLiteral("添加网址"));
            menu.addItem(eLauncherRowEditSite, QStringLiteral("修改网址"));
        }
        menu.addItem(eLauncherRowDelete, QStringLiteral("删除图标"));
        menu.addItem(eLauncherRowUp, QStringLiteral("上移图标"));
        menu.addItem(eLauncherRowDown, QStringLiteral("下移图标"));
        if (kind == eTeamTypeDesktop)
            menu.addItem(eLauncherRowToDesktop, QStringLiteral("放到桌面"));
        // A zero from pop runs no entry.
        if (const int entry = menu.pop(0, 0))
            runRowMenu(tree, kind, team, item, static_cast<EnLauncherRowMenu>(entry));
        return;
    }
    if (item != 0)
        return; // a row outside any team has no menu
    menu.addItem(eLauncherTeamAdd, QStringLiteral("添加分组"));
    if (team != 0) {
        if (kind == eTeamTypeSite)
            menu.addItem(eLauncherTeamAddSite, QStringLiteral("添加网址"));
        menu.addItem(eLauncherTeamRename, QStringLiteral("修改分组"));
        menu.addItem(eLauncherTeamDelete, QStringLiteral("删除分组"));
        menu.addItem(eLauncherTeamUp, QStringLiteral("上移分组"));
        menu.addItem(eLauncherTeamDown, QStringLiteral("下移分组"));
    }
    if (const int entry = menu.pop(0, 0))
        runTeamMenu(tree, kind, team, static_cast<EnLauncherTeamMenu>(entry));
}

// Site entries check the tree's kind again, so they act only on the site tree.
void DesktopDialog::runRowMenu(QQTree* tree, tb_en_team_type kind, int team, int item,
                               EnLauncherRowMenu entry) {
    switch (entry) {
    case eLauncherRowDelete:
        // The store goes first. On failure, the row stays in both trees.
        if (!m_store->deleteIconItem(item)) {
            notSaved();
            return;
        }
        // The row may also be listed as recent, so it is removed from that tree too.
        tree->delItem(item);
        m_recentTree->delItem(item);
        break;
    case eLauncherRowUp:
    case eLauncherRowDown:
        moveRow(tree, team, item, entry);
        break;
    case eLauncherRowToDesktop: {
        StIconItemData data;
        if (kind == eTeamTypeDesktop && m_store->getIconItem(data, item))
            putOnDesktop(data.iconName, data.fileName);
        break;
    }
    case eLauncherRowAddSite:
        if (kind == eTeamTypeSite)
            addSiteItem(team);
        break;
    case eLauncherRowEditSite:
        if (kind == eTeamTypeSite)
            modifySiteItem(tree, item);
        break;
    }
}

void DesktopDialog::runTeamMenu(QQTree* tree, tb_en_team_type kind, int team, EnLauncherTeamMenu entry) {
    switch (entry) {
    case eLauncherTeamAdd:
        addTeam(tree, kind);
        break;
    case eLauncherTeamAddSite:
        if (kind == eTeamTypeSite)
            addSiteItem(team);
        break;
    case eLauncherTeamRename:
        renameTeam(tree, team);
        break;
    case eLauncherTeamDelete:
        deleteTeam(tree, team);
        break;
    case eLauncherTeamUp:
    case eLauncherTeamDown:
        moveTeam(tree, team, entry);
        break;
    }
}

// The store takes the new order, or the tree goes back to what the store holds.
void DesktopDialog::moveRow(QQTree* tree, int team, int item, EnLauncherRowMenu direction) {
    // When the tree reports 0, nothing is swapped in the store.
    const bool up = direction == eLauncherRowUp;
    const int other = up ? tree->moveItemUp(team, item) : tree->moveItemDown(team, item);
    if (other != 0 && !m_store->swapIconItemOrder(item, other)) {
        up ? tree->moveItemDown(team, item) : tree->moveItemUp(team, item);
        notSaved();
    }
}

void DesktopDialog::moveTeam(QQTree* tree, int team, EnLauncherTeamMenu direction) {
    const bool up = direction == eLauncherTeamUp;
    const int other = up ? tree->moveTeamUp(team) : tree->moveTeamDown(team);
    if (other != 0 && !m_store->swapTeamOrder(team, other)) {
        up ? tree->moveTeamDown(team) : tree->moveTeamUp(team);
        notSaved();
    }
}

void DesktopDialog::addTeam(QQTree* tree, tb_en_team_type kind) {
    // The dialog has no parent. The unique_ptr owns it and deletes it when the method returns.
    const auto dialog = std::make_unique<TeamEditDialog>(nullptr);
    if (dialog->exec() != QDialog::Accepted)
        return;
    // Id 0 means the store refused, so the tree only ever gets teams the store holds.
    const int id = m_store->addTeam(dialog->getName(), kind);
    if (id == 0)
        notSaved();
    else
        tree->addTeam(id, dialog->getName(), kind, true);
}

void DesktopDialog::renameTeam(QQTree* tree, int team) {
    StTeamData data;
    if (!m_store->getTeam(data, team))
        return;
    const auto dialog = std::make_unique<TeamEditDialog>(nullptr);
    dialog->setWindowTitle(QStringLiteral("修改分组"));
    dialog->setName(data.name);
    if (dialog->exec() != QDialog::Accepted)
        return;
    if (!m_store->renameTeam(team, dialog->getName())) {
        notSaved();
        return;
    }
    tree->updateTeam(team, dialog->getName());
}

void DesktopDialog::deleteTeam(QQTree* tree, int team) {
    // Nothing changes unless the user confirms.
    if (!QSkinMessageBox::showModal(QStringLiteral("是否删除本分组?"), eMessageBoxQuestion))
        return;
    // The items are read before the delete, while the store still holds them, so their recent rows
    // can be removed afterwards.
    std::vector<StIconItemData> items;
    m_store->getTeamItems(items, team);
    if (!m_store->deleteTeamWithItems(team)) {
        notSaved();
        return;
    }
    tree->delTeam(team);
    for (const StIconItemData& item : items)
        m_recentTree->delItem(item.id);
}

void DesktopDialog::modifySiteItem(QQTree* tree, int item) {
    StIconItemData data;
    if (!m_store->getIconItem(data, item))
        return;
    const auto dialog = std::make_unique<SiteEditDailog>(nullptr);
    dialog->setWindowTitle(QStringLiteral("修改网址"));
    dialog->setName(data.iconName);
    dialog->setUrl(data.fileName);
    if (dialog->exec() != QDialog::Accepted)
        return;
    if (!m_store->updateIconItem(item, dialog->getName(), dialog->getUrl())) {
        notSaved();
        return;
    }
    tree->updateItem(item, dialog->getName(), QString());
}

void DesktopDialog::addSiteItem(int team) {
    const auto dialog = std::make_unique<SiteEditDailog>(nullptr);
    if (dialog->exec() != QDialog::Accepted)
        return;
    // Every site row gets the shared site picture; the address does not affect it.
    const int id = m_store->addIconItem(dialog->getName(), dialog->getUrl(), team, eTeamTypeSite);
    if (id == 0)
        notSaved();
    else
        m_siteTree->addItem(id, team, dialog->getName(), itemPicture(eTeamTypeSite, QString()), false);
}

// The menu is offered only for desktop items; a site item or an unknown id shows none.
void DesktopDialog::onRecentTreeRClicked(int, int item) {
    StIconItemData data;
    if (!m_store->getIconItem(data, item) || data.ttype != eTeamTypeDesktop)
        return;
    QSkinMenu menu(this);
    menu.addItem(1, QStringLiteral("放到桌面"));
    if (menu.pop(0, 0) == 1)
        putOnDesktop(data.iconName, data.fileName);
}

// ---- layout ----

void DesktopDialog::resizeEvent(QResizeEvent*) {
    // Lays out the registered controls again for the new size.
    m_layout.resing();
}

void DesktopDialog::mouseMoveEvent(QMouseEvent*) {}
