/*
 * Keeps the tray icon and its notice queue in a process-wide singleton, with two sound players
 * beside it. Notices stay oldest first and unique per (id, kind). Every change of the queue ends
 * in showPicture, which shows the newest addition, the oldest waiting notice after a removal, or
 * the online/offline picture once the queue is empty. handleTrayActivation turns a click into a
 * call of one of the controller's TrayActions, taking the oldest notice first, and openNotice maps
 * each notice kind to its action or to a modal message.
 */
#include "core/TrayIconManager.h"

#include "core/QSkinMessageBox.h"
#include "core/SessionInfo.h"
#include "drossel/InfoManage.h"
#include "vantor/QSkinMenu.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QSound>
#include <QSoundEffect>
#include <QUrl>
#include <QVector>

#include <algorithm>

TrayIconManager* TrayIconManager::instance() {
    static TrayIconManager manager;
    return &manager;
}

TrayIconManager::TrayIconManager() = default;

// m_icon is a QPointer: when the owner deleted the icon first it reads null, and deleting null
// does nothing.
TrayIconManager::~TrayIconManager() {
    delete m_icon;
}

bool TrayIconManager::hasTray() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIconManager::create(QObject* owner, const Activation& onActivate) {
    m_onlinePic = QStringLiteral("Skins/icon/default.png");
    m_offlinePic = QStringLiteral("Skins/icon/default_gray.png");
    // A second create replaces the earlier icon instead of leaving two in the tray.
    delete m_icon;
    m_icon = new QSystemTrayIcon(owner);
    m_icon->setToolTip(SessionInfo::instance()->getSoftName());
    refreshIcon();
    m_icon->show();
    // The owner is the connection's context, so clicks stop reaching onActivate once the owner is
    // destroyed.
    if (owner && onActivate)
        QObject::connect(m_icon, &QSystemTrayIcon::activated, owner, onActivate);
}

void TrayIconManager::showPicture(const QString& path) {
    // Recorded even without an icon, so shownPicture reports what would be shown.
    m_shown = path;
    if (!m_icon)
        return;
    // A picture that cannot be loaded (a head not downloaded yet) shows as the client's own
    // icon, and the dark half of a blink as a clear picture of the icon's size: a null icon
    // would make some trays drop the item altogether.
    QPixmap picture;
    // An empty path (the dark half of a blink) loads nothing and ends in the clear picture; a path
    // that fails to load falls back to the online picture.
    if (!path.isEmpty() && !picture.load(path))
        picture.load(m_onlinePic);
    if (picture.isNull()) {
        QSize size = QPixmap(m_onlinePic).size();
        // Without even the online picture on disk, the clear picture is 16×16.
        if (size.isEmpty())
            size = QSize(16, 16);
        picture = QPixmap(size);
        picture.fill(Qt::transparent);
    }
    m_icon->setIcon(QIcon(picture));
}

void TrayIconManager::showOldest() {
    showPicture(m_notices.first().iconPath);
}

void TrayIconManager::refreshIcon() {
    showPicture(m_online ? m_onlinePic : m_offlinePic);
}

void TrayIconManager::setOnline(bool online) {
    if (online == m_online)
        return;
    m_online = online;
    // While notices wait, the icon shows them instead; the new state picture appears through
    // afterRemoval once the last one goes.
    if (m_notices.isEmpty())
        refreshIcon();
}

void TrayIconManager::addNotice(int id, const QString& text, const QString& iconPath, TrayNoticeKind kind) {
    for (const TrayNotice& n : m_notices) {
        if (n.id == id && n.kind == kind)
            return;
    }
    m_notices.append(TrayNotice{id, text, iconPath, kind});
    // The new notice's picture shows at once, although later blink steps go back to the oldest.
    showPicture(iconPath);
    emit sig_notice_added(m_notices.last());
    emit sig_notices_changed();
}

void TrayIconManager::removeNotices(int id, TrayNoticeKind kind) {
    const auto gone = std::remove_if(m_notices.begin(), m_notices.end(),
                                     [&](const TrayNotice& n) { return n.id == id && n.kind == kind; });
    // Nothing matched: no picture change and no signal.
    if (gone == m_notices.end())
        return;
    m_notices.erase(gone, m_notices.end());
    afterRemoval();
}

void TrayIconManager::afterRemoval() {
    if (m_notices.isEmpty())
        refreshIcon();
    else
        showOldest();
    emit sig_notices_changed();
}

void TrayIconManager::clearNotices() {
    const bool had = !m_notices.isEmpty();
    m_notices.clear();
    m_blinkDark = false;
    refreshIcon();
    if (had)
        emit sig_notices_changed();
}

void TrayIconManager::blink() {
    if (m_notices.isEmpty())
        return;
    m_blinkDark = !m_blinkDark;
    // The toggle goes on from where the last step left it; clearNotices and reset put it back to
    // the bright half.
    if (m_blinkDark)
        showPicture(QString());
    else
        showOldest();
}

int TrayIconManager::takeNotice(TrayNotice& out) {
    if (m_notices.isEmpty())
        return 0;
    out = m_notices.takeFirst();
    afterRemoval();
    return out.id;
}

bool TrayIconManager::takeNotice(int id, TrayNoticeKind kind, TrayNotice& out) {
    for (int i = 0; i < m_notices.size(); ++i) {
        if (m_notices.at(i).id == id && m_notices.at(i).kind == kind) {
            out = m_notices.takeAt(i);
            afterRemoval();
            return true;
        }
    }
    return false;
}

void TrayIconManager::destroyIcon() {
    if (!m_icon)
        return;
    m_icon->hide();
    delete m_icon;
    m_icon = nullptr;
    m_shown.clear();
}

void TrayIconManager::reset() {
    destroyIcon();
    m_notices.clear();
    m_online = true;
    m_blinkDark = false;
}

namespace {

// A name from outside on one line, bounded: it heads a menu item or a notification.
QString nameLine(const QString& name) {
    // Non-printable characters become blanks, simplified() trims and collapses runs of blanks, and
    // length counts code points so a surrogate pair is never cut: a 70-character name keeps 63
    // plus an ellipsis, 64 in all.
    constexpr int kMaxChars = 64;
    QVector<uint> points = name.toUcs4();
    for (uint& c : points)
        if (!QChar::isPrint(c))
            c = ' ';
    const QString line = QString::fromUcs4(points.constData(), points.size()).simplified();
    points = line.toUcs4();
    if (points.size() <= kMaxChars)
        return line;
    return QString::fromUcs4(points.constData(), kMaxChars - 1) + QChar(0x2026);
}

QString chatName(GroupInfoManage* table, int id) {
    const TGroupInfo* chat = table->getGroup(id);
    // An id the table does not know shows as its number.
    return chat ? nameLine(QString::fromStdU16String(chat->name)) : QString::number(id);
}

} // namespace

QString noticeLine(const TrayNotice& notice) {
    const QString from = nameLine(notice.text);
    switch (notice.kind) {
    case eTrayNoticeBuddyMess:
        return QStringLiteral("%1 发来消息").arg(from);
    case eTrayNoticeRoomMess:
        return QStringLiteral("%1 在房间 %2 发言").arg(from, chatName(RoomInfoManage::inst(), notice.id));
    case eTrayNoticeGroupMess:
        return QStringLiteral("%1 在群 %2 发言").arg(from, chatName(GroupInfoManage::inst(), notice.id));
    // A request whose sender name is empty is named by the uid instead.
    case eTrayNoticeFriendRequest:
        return QStringLiteral("%1 请求加你为好友")
            .arg(from.isEmpty() ? QStringLiteral("用户 %1").arg(notice.id) : from);
    case eTrayNoticeFriendAccepted:
        return QStringLiteral("用户 %1 通过了你的好友请求").arg(from);
    // Member joined or left, removal from a group and any other kind show the name line alone.
    default:
        return from;
    }
}

namespace {

// The items of the icon's menu.
enum TrayMenuItem { eTrayMenuShow = 1, eTrayMenuExit = 2 };

// An action the controller left empty does nothing.
template <typename Action, typename... Args> void call(const Action& action, Args... args) {
    if (action)
        action(args...);
}

} // namespace

void handleTrayActivation(QSystemTrayIcon::ActivationReason reason, QObject* menuOwner,
                          const TrayActions& actions) {
    if (reason == QSystemTrayIcon::Context) {
        QSkinMenu menu(menuOwner);
        menu.addItem(eTrayMenuShow, QStringLiteral("显示"));
        menu.addItem(eTrayMenuExit, QStringLiteral("退出"));
        // The value of the chosen item; any other result, such as a dismissed menu, does nothing.
        const int chosen = menu.pop(0, 0);
        if (chosen == eTrayMenuShow)
            call(actions.showMain, true);
        else if (chosen == eTrayMenuExit)
            call(actions.exitApp);
        return;
    }
    // Double and middle clicks are ignored; only a single left click reaches the notices.
    if (reason != QSystemTrayIcon::Trigger)
        return;
    TrayNotice notice;
    // The notice leaves the queue before it is opened, so the icon moves on to the next one even
    // when opening does nothing.
    if (TrayIconManager::instance()->takeNotice(notice) == 0) {
        call(actions.showMain, false);
        return;
    }
    openNotice(notice, actions);
}

void openNotice(const TrayNotice& notice, const TrayActions& actions) {
    // Friend requests go to validateFriend; accepted requests and member events show a modal
    // notice, and an unknown kind opens nothing.
    switch (notice.kind) {
    case eTrayNoticeBuddyMess:
        call(actions.showChat, notice.id);
        break;
    case eTrayNoticeRoomMess:
        call(actions.showRoom, notice.id);
        break;
    case eTrayNoticeGroupMess:
        call(actions.showGroup, notice.id);
        break;
    case eTrayNoticeFriendRequest:
        call(actions.validateFriend, notice.id);
        break;
    case eTrayNoticeFriendAccepted:
        QSkinMessageBox::showModal(QStringLiteral("用户 %1 通过了你的好友请求").arg(notice.text),
                                   eMessageBoxNotice);
        break;
    case eTrayNoticeMemberJoined:
    case eTrayNoticeMemberLeft:
    case eTrayNoticeRemovedFromGroup:
        QSkinMessageBox::showModal(notice.text, eMessageBoxNotice);
        break;
    default:
        break;
    }
}

WavePlayer* WavePlayer::instance() {
    static WavePlayer player;
    return &player;
}

void WavePlayer::play(const QString& path) {
    // operator[] inserts a null entry on the first play of a path; the player is created then,
    // owned by the application object, and its source is fixed from the working folder at that
    // moment.
    QSoundEffect*& player = m_players[path];
    if (!player) {
        player = new QSoundEffect(QCoreApplication::instance());
        player->setSource(QUrl::fromLocalFile(QDir::current().absoluteFilePath(path)));
    }
    player->play();
}

void WavePlayer::reset() {
    // The players are deleted here rather than by their parent, so no dangling pointer stays in
    // the map.
    qDeleteAll(m_players);
    m_players.clear();
}

NoticeSound* NoticeSound::instance() {
    static NoticeSound sound;
    return &sound;
}

void NoticeSound::play(const QString& path) {
    // A disabled sound does nothing; QSound plays the file without waiting.
    if (m_enabled)
        QSound::play(path);
}
