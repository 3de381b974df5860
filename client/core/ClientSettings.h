#pragma once
// Typed access to config.ocx (GBK INI text, names matched without regard to case), read
// through the INI engine at the time of each call. The client writes only PopDialog, Skin,
// ClearCache and the note of the update it starts. Used on the GUI thread, except the update
// check's worker, which reads UpdateKey and the update note and writes the note (the INI
// engine serialises writers and replaces the file whole).
// Process-wide (instance()): PopDialog is written by the system settings dialog, ClearCache by
// the main menu and the controller's start-up, the update note by the update check; the file
// itself by the configurator.
#include <QString>

#include <string>

class ClientSettings {
public:
    // The process-wide object over "config.ocx" in the working directory.
    static ClientSettings* instance();

    // Settings over another file (for the companion code and tests).
    explicit ClientSettings(const QString& path);

    QString getWebSite() const;
    QString getSoftVersion() const;
    QString getUpdateVersion() const;
    QString getCreditName() const;
    QString getSoftName() const;
    QString getReg() const;
    // "Client/UpdateUrl": offered to callers; nothing of the client depends on it.
    QString getUpdateUrl() const;
    // "Server/UpdateKey": the publisher's Ed25519 key (Base64) that downloaded code (the
    // updater, plug-in and tool archives) must check against; empty when none is set.
    QString getUpdateKey() const;
    // The page offered when the Flash player is missing ("Client/FlashUrl"; DefaultFlashUrl
    // when empty).
    QString getFlashUrl() const;
    unsigned int getChatPort() const;
    unsigned int getFilePort() const;
    unsigned int getPopDialog() const;
    // The skin the user chose last (1 to 4); 0 when none was chosen.
    unsigned int getSkin() const;
    bool isToolsVersion() const;
    bool isQQLogin() const;
    bool isClearCache() const;

    // The chat server's address when the forum's update configuration names none
    // ("Server/ChatServer"; DefaultChatServer when missing or empty).
    QString getChatServer() const;
    // The addend of the password's URL form, shared with the forum plug-in
    // ("Server/PasswordShift", 0..255; DefaultPasswordShift when missing or out of range).
    int getPasswordShift() const;

    // The note of the last update the client started the updater for: the forum's version
    // it was to bring and the client's version at that time; empty when there is none.
    QString getUpdateTried() const;
    QString getUpdateTriedFrom() const;
    // False when the note could not be written.
    bool setUpdateTried(const QString& version, const QString& from);
    // The version whose update the user was last told had not taken; empty when none.
    QString getUpdateTriedTold() const;
    bool setUpdateTriedTold(const QString& version);

    // False, with the file as it was, when it cannot be written (a full disk, a read-only file).
    bool setPopDialog(int value);
    bool setSkin(int value);
    bool setClearCache(bool value);

    static constexpr const char* DefaultChatServer = "127.0.0.1";
    static constexpr int DefaultPasswordShift = 7;
    static constexpr const char* DefaultFlashUrl = "https://www.flash.cn/";

private:
    std::string m_path;
};
