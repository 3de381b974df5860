#pragma once
// The engine behind the plug-in list and the tools window: keeps the entries a window has
// listed, fetches their archives one after the other into the local cache, checks and
// unpacks them, marks them installed, and starts an entry when the user asks for it.
// GUI thread only.
//
// Cache: <local root>/<TeamId>/<Id>/ holds file.zip while it is handled, the unpacked files,
// and lock.tmp, the one record that the entry is installed, which lists the files that came
// out of the archive with the SHA-256 of each, sealed with the user's own key (SecretStore) so
// that nothing can be added to it. Archives are downloaded code: one is installed only when
// its signature (file.zip.sig beside it on the server) checks against the publisher's key of
// config.ocx, and only a file the marker lists is started, whatever name the forum's list
// gives, and only while every file the marker lists has the bytes it had when it was unpacked.
// Nothing else is written into an entry's folder (the icons live in the image service's tree).
// A start that this stops, and a load the user asked for that fails, tell the user and offer
// to load the entry again.
#include "forum/HttpDownload.h"
#include "forum/PluginInfo.h"

#include <QFutureWatcher>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>

class PluginManage : public QObject {
    Q_OBJECT
public:
    // The files of an entry: name relative to the entry folder, '/'-separated, to the SHA-256
    // of its bytes.
    using FileDigests = QMap<QString, QByteArray>;
    // What an unpacking of an archive made.
    struct Unpacked {
        bool ok = false;
        FileDigests files;
    };

    explicit PluginManage(QObject* parent = nullptr);

    void setLocalPath(const QString& path) { m_localPath = path; }
    QString getLocalPath() const { return m_localPath; }
    void setWebPath(const QString& path) { m_webPath = path; }
    void setToolsMode(bool tools) { m_toolsMode = tools; }

    void addPlugin(PluginInfo& info);
    bool exists(const QString& teamId, const QString& id) const;
    void setState(int itemId, PluginState state);
    void setIconByItemId(int itemId, const QString& path);
    // True when the entry's marker lists its files.
    bool isLoaded(const PluginInfo& info) const;
    // True from the start of an unpacking until its result is handled.
    bool isUnpacking() const { return m_stage == Stage::Unpack; }
    // Stops the transfer, waits for an unpacking under way, and forgets the entries; queued
    // tasks stay.
    void clear();
    void stopAll(bool);

    void openPlugin(int itemId, bool help);
    // Starts the entry's program (or help file) from its folder once its installation checks.
    void runLocal(const PluginInfo& info, bool help);
    void addTask(PluginInfo& info);

    // Deletes a folder of the cache (the local root or a team's) with the icons of its entries.
    static void deleteCache(const QString& folder);

    // The entry's folder in the cache, empty when its TeamId or Id is not one plain name.
    QString entryFolder(const PluginInfo& info) const;
    const QList<PluginInfo>& entries() const { return m_entries; }

signals:
    void sig_checkNextTask();
    void sig_down_load_process(int itemId, int total, int received);
    // The entry's new state: ready; loading once a fetch was accepted from the user; listed
    // when the fetch failed and the entry is listed again (after sig_download_failed).
    void sig_download_end(int itemId, PluginState state);
    // Why an entry was not installed, in words for its tile.
    void sig_download_failed(int itemId, QString reason);

public slots:
    void on_down_finish();
    void on_http_process(int total, int received);
    void onCheckNextTask();

private:
    enum class Stage { Archive, Signature, Unpack };

    PluginInfo* find(int itemId);
    QString serverArchive(const PluginInfo& info) const;
    void startFetch(const PluginInfo& info, Stage stage);
    bool verifyArchive(const QString& folder) const;
    void onUnpacked();
    void markInstalled(const QString& folder, const FileDigests& files);
    void finishFront(bool installed, const QString& reason = {});
    // Asks `question`; on yes the entry is loaded again.
    void offerReload(int itemId, const QString& question);
    // Queues a load of the entry at the user's request, past what is left of its installation.
    void reload(int itemId);
    void runProgram(const PluginInfo& info);
    void openWebPage(const PluginInfo& info);

    bool m_toolsMode = false;
    QString m_localPath;
    QString m_webPath;
    QList<PluginInfo> m_entries;
    QList<PluginInfo> m_queue; // the front is the one being fetched
    Stage m_stage = Stage::Archive;
    HttpDownload m_download;
    // Unpacking runs on a pool thread; the queue waits for it.
    QFutureWatcher<Unpacked> m_unpacking;
};
