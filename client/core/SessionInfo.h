#pragma once
// The one session record of the running client, and the two forum addresses built from it:
// the plug-in address of an action and the login-forwarding address. Both carry the
// account's credential forms, so neither is ever logged, shown or put on a command line.
// GUI thread, except the version and site getters, which the update check's worker reads
// after start-up has written them.
// Process-wide (instance()): written by the controller at start-up, the login window and the
// chat session (the online flag), all on the GUI thread.
#include <QSet>
#include <QString>

// Process-wide copies of the user name and uid, written by the setters; the main panel reads them.
extern QString gLoginUserName;
extern int gLoginUid;

class SessionInfo {
public:
    static SessionInfo* instance();
    // Every field back to its start value (the process reset of the tests).
    void reset() { *this = SessionInfo(); }

    QString getSoftVersion() const { return m_softVersion; }
    void setSoftVersion(const QString& v) { m_softVersion = v; }
    QString getUpdateVersion() const { return m_updateVersion; }
    void setUpdateVersion(const QString& v) { m_updateVersion = v; }

    QString getUsername() const { return m_username; }
    // Leaves the user name's URL form as setLoginInfo computed it.
    void setUsername(const QString& username);
    // Stores the account and computes the user name's and the password's URL forms.
    void setLoginInfo(const QString& username, const QString& password);

    void setQuestion(int questionId, const QString& answer);
    int getQuestionId() const { return m_questionId; }
    QString getAnswer() const { return m_answer; }

    int getUid() const { return m_uid; }
    void setUid(int uid);
    int getGroupId() const { return m_groupId; }
    // The chat login's credential that the forum's login reply carried; empty when the forum
    // gives none. A secret: never logged or shown.
    QString getChatTicket() const { return m_chatTicket; }
    void setChatTicket(const QString& ticket) { m_chatTicket = ticket; }
    void setGroupId(int id) { m_groupId = id; }

    QString getSiteUrl() const { return m_siteUrl; }
    void setSiteUrl(const QString& url) { m_siteUrl = url; }
    QString getSoftName() const { return m_softName; }
    void setSoftName(const QString& name) { m_softName = name; }
    QString getCreditName() const { return m_creditName; }
    void setCreditName(const QString& name) { m_creditName = name; }
    QString getSoftInfo() const { return m_softInfo; }
    void setSoftInfo(const QString& info) { m_softInfo = info; }
    int getDefaultJoinRoom() const { return m_defaultJoinRoom; }
    void setDefaultJoinRoom(int room) { m_defaultJoinRoom = room; }

    bool isOnline() const { return m_online; }
    void setOnline(bool online) { m_online = online; }
    bool isQQLogin() const { return m_qqLogin; }
    void setQQLogin(bool qq) { m_qqLogin = qq; }
    bool isToolsMode() const { return m_toolsMode; }
    void setToolsMode(bool tools) { m_toolsMode = tools; }
    // The forum's update versions offered in this run: each is offered once.
    bool isUpdateOffered(const QString& version) const { return m_offeredUpdates.contains(version); }
    void setUpdateOffered(const QString& version) { m_offeredUpdates.insert(version); }

    // The plug-in address of `action` (inserted as it is; it may carry further parameters).
    QString getPluginUrl(const QString& action) const;
    // The address that logs the user into the forum in the browser and forwards to `urlTo`.
    QString getForwardUrl(const QString& urlTo) const;
    // Opens the forwarding address in the user's browser without putting it on a command line.
    void openForwardUrl(const QString& urlTo) const;
    // Opens an http or https address in the user's browser.
    static void openUrl(const QString& url);

    // The user's Documents folder; the client's own folders lie under Sorvan/IM in it.
    static QString getDocumentsPath();
    // <Documents>/Sorvan/IM
    static QString getImPath();
    // <Documents>/Sorvan/IM/Users/<user>: the saved-account folder of a user name; empty when
    // the name cannot be a folder name inside Users (a forum name is outside text).
    static QString getUserPath(const QString& user);
    // <Documents>/Sorvan/IM/chat_img/<session user>: the chat pictures of this account;
    // empty as getUserPath.
    QString getChatImgPath() const;

    // The credential forms as they travel in the query.
    QString usernameUrlForm() const { return m_usernameUrlForm; }
    QString passwordUrlForm() const { return m_passwordUrlForm; }
    QString answerUrlForm() const { return m_answerUrlForm; }

    // The three steps of the password form, for the plug-in's side to undo.
    static QByteArray shiftChars(const QByteArray& bytes, int addend);
    static QByteArray reverseChars(const QByteArray& text);

private:
    SessionInfo() = default;

    QString m_softVersion;
    QString m_updateVersion;
    QString m_username;
    QString m_password;
    QString m_answer;
    int m_questionId = 0;
    QString m_siteUrl;
    QString m_passwordUrlForm;
    QString m_usernameUrlForm;
    QString m_answerUrlForm;
    int m_groupId = 0;
    QString m_chatTicket;
    int m_uid = 0;
    bool m_online = false;
    bool m_qqLogin = false;
    QString m_creditName;
    QString m_softName;
    QString m_softInfo;
    int m_defaultJoinRoom = 0;
    bool m_toolsMode = true;
    QSet<QString> m_offeredUpdates;
};
