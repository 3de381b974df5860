#pragma once
// The client's icon in the system tray: online and offline pictures, the product name as tool
// tip, and a queue of notices (messages of closed chats, friend and group events). While
// notices wait, the icon blinks with the oldest one's picture. GUI thread only.
// Process-wide (instance()): created and blinked by the controller; notices are added by the
// controller's dispatch and the message delivery, and taken by a click on the icon or, on a
// desktop without a tray, from the panel's list and the desktop's notifications.
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>

class QObject;
class QSoundEffect;

// What a notice announces; the id it carries is given for each. Of int, so that a kind that is
// none of these (which opens nothing) is still a value of the type.
enum TrayNoticeKind : int {
    eTrayNoticeBuddyMess = 0,       // a buddy's message waits: the sender's uid
    eTrayNoticeRoomMess = 1,        // a room message waits: the room id
    eTrayNoticeGroupMess = 2,       // a group message waits: the group id
    eTrayNoticeFriendRequest = 3,   // someone asks to be a friend: their uid
    eTrayNoticeFriendAccepted = 4,  // the user's request was accepted: the accepting uid
    eTrayNoticeMemberJoined = 5,    // a member joined a group the user manages: the member's uid
    eTrayNoticeMemberLeft = 6,      // a member left a group the user manages: the member's uid
    eTrayNoticeRemovedFromGroup = 7 // the user was removed from a group: the uid the packet names
};

// One waiting notice.
struct TrayNotice {
    int id = 0;
    QString text;
    QString iconPath;
    TrayNoticeKind kind = eTrayNoticeBuddyMess;
};

// The line that names a notice where the user reads it (the panel's list, the desktop's
// notification): who it comes from and what it is. Names from outside stay plain text.
QString noticeLine(const TrayNotice& notice);

class TrayIconManager : public QObject {
    Q_OBJECT
public:
    static TrayIconManager* instance();
    TrayIconManager();
    ~TrayIconManager();
    TrayIconManager(const TrayIconManager&) = delete;
    TrayIconManager& operator=(const TrayIconManager&) = delete;

    // Creates and shows the icon, a child of `owner`; a click on it goes to `onActivate` while
    // the owner lives.
    using Activation = std::function<void(QSystemTrayIcon::ActivationReason)>;
    void create(QObject* owner, const Activation& onActivate);
    void setOnline(bool online);
    bool isOnline() const { return m_online; }
    // One notice per (id, kind): a second one of the same pair is dropped.
    void addNotice(int id, const QString& text, const QString& iconPath, TrayNoticeKind kind);
    void removeNotices(int id, TrayNoticeKind kind);
    // Drops every notice and stops the blink: what waited belongs to an account that has gone.
    void clearNotices();
    void refreshIcon();
    // One step of the blink, every 250 ms: nothing unless notices wait.
    void blink();
    // Takes the oldest notice into `out`; its id, 0 (and `out` unchanged) when none waits.
    int takeNotice(TrayNotice& out);
    // Takes the notice of that id and kind; false (and `out` unchanged) when it waits no more.
    bool takeNotice(int id, TrayNoticeKind kind, TrayNotice& out);
    void destroyIcon();
    // No icon, no notice, online: as a new process finds it (the process reset of the tests).
    void reset();

    int noticeCount() const { return m_notices.size(); }
    // The waiting notices, oldest first.
    const QList<TrayNotice>& notices() const { return m_notices; }
    // The picture the icon shows now; empty in the dark half of a blink or without an icon.
    QString shownPicture() const { return m_shown; }
    // Whether the desktop has a tray at all; without one, nothing may depend on the icon.
    static bool hasTray();

signals:
    // A notice that was not waiting yet.
    void sig_notice_added(const TrayNotice& notice);
    // Notices were added, taken or dropped.
    void sig_notices_changed();

private:
    void showPicture(const QString& path);
    void showOldest();
    // The icon shows the oldest notice, or the state picture when none waits.
    void afterRemoval();

    QString m_onlinePic;
    QString m_offlinePic;
    QPointer<QSystemTrayIcon> m_icon; // its owner may delete it first
    QList<TrayNotice> m_notices;
    bool m_online = true;
    bool m_blinkDark = false;
    QString m_shown;
};

// What a click on the tray icon does, on behalf of the controller that owns the icon. The
// controller gives the actions it has; an action left empty does nothing.
struct TrayActions {
    std::function<void(int)> showChat;       // eTrayNoticeBuddyMess
    std::function<void(int)> showRoom;       // eTrayNoticeRoomMess
    std::function<void(int)> showGroup;      // eTrayNoticeGroupMess
    std::function<void(int)> validateFriend; // eTrayNoticeFriendRequest
    // The "显示" menu item (fromMenu true) or a left click with nothing waiting.
    std::function<void(bool fromMenu)> showMain;
    std::function<void()> exitApp;
};

// Right click: the menu "显示" / "退出"; left click: the oldest notice, or the main window.
void handleTrayActivation(QSystemTrayIcon::ActivationReason reason, QObject* menuOwner,
                          const TrayActions& actions);
// Opens what a notice announces, as a click on it in the tray does.
void openNotice(const TrayNotice& notice, const TrayActions& actions);

// Wave files of the chat notices, played once without waiting. One player per file: a burst
// of messages restarts the same sound instead of piling up players. Process-wide
// (instance()): played by the message delivery and the controller's dispatch; GUI thread only.
class WavePlayer {
public:
    static WavePlayer* instance();
    // `path` is relative to the working folder.
    void play(const QString& path);
    // Drops every player (the process reset of the tests).
    void reset();

private:
    QMap<QString, QSoundEffect*> m_players;
};

// Wave files for the forum's pop-up notices; off unless switched on. Process-wide (instance()):
// nobody in this client switches it on or plays it (the pop-up notices stay silent); GUI thread
// only.
class NoticeSound {
public:
    static NoticeSound* instance();
    void play(const QString& path);
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }

private:
    bool m_enabled = false;
};
