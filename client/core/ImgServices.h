#pragma once
// The image and file download service: jobs are queued by the GUI thread and served one after
// another on one worker thread into a cache under <Documents>/Sorvan/IM; a file already in the
// cache is not fetched again. Finished jobs reach their requesters on the GUI thread.
// Process-wide (instance()): started and stopped by the controller; windows queue on it from
// the GUI thread; its worker thread alone writes the cache files. The paths are set before
// the worker starts and read-only while it runs.
#include "core/ServiceThread.h"
#include "core/WebTypes.h"

#include <QString>

#include <cstdint>

class WebServicesTempDialog;

class ImgServices : public ServiceThread {
    Q_OBJECT

public:
    // Created on the first call, which is made on the GUI thread; cache under the Documents folder.
    static ImgServices* instance();

    // A service of its own with its cache under `imRoot` (the Sorvan/IM folder).
    explicit ImgServices(const QString& imRoot);
    ~ImgServices() override;

    // Creates the avatar and plug-in folders and connects the worker to the relay.
    void init();
    // Deletes the avatar, plug-in and icon folders with their contents.
    void clearCache();
    // Stops the worker, drops the queued jobs and takes `imRoot` as the cache's root, as a
    // new process would find it (the process reset of the tests).
    void reset(const QString& imRoot);

    void request(int id, const QString& url, IImgNotifyDialog* requester, EnWebType type,
                 const QString& name);
    // The requester's queued jobs are still downloaded; they are not delivered.
    void removeNotify(IImgNotifyDialog* requester);

    // "<plug-in folder>/<name>.png" when it exists, otherwise the skin's default icon.
    QString getPluginIcon(const QString& name) const;

    // Where the icons of the entries under `folder` (a folder inside the cache, such as a
    // plug-in entry's) are kept: a tree of its own, as an entry's folder holds only the files
    // of its signed archive, which alone may be started. Empty for a folder outside the cache.
    QString iconFolderOf(const QString& folder) const;

    // The local file of a job by its kind; empty for kinds without a file and for names that
    // would lead outside the cache.
    QString localPathFor(const StImageData& job) const;

    // GUI thread, at delivery.
    bool shouldDeliver(IImgNotifyDialog* requester, std::uint64_t token);

    QString rootPath() const { return m_root; }
    QString avatarPath() const { return m_avatarPath; }
    QString pluginPath() const { return m_pluginPath; }
    QString toolsPath() const { return m_toolsPath; }

    static constexpr unsigned long StopWaitMs = 2000;

signals:
    void sig_img_data(IImgNotifyDialog* requester, StImageData* data, int type, quint64 token);

public slots:
    void start();
    // Ends the running fetch at once; it and the queued jobs stay and are served after the
    // next start.
    void stop();
    // Copies the avatar of `uid` to "Users/<user>/Head.temp" under the root, never over an
    // existing file.
    void saveUserAvatar(int uid, QString user);
    // "<avatar folder>/<uid>.temp" when it exists, otherwise the skin's default head picture.
    QString getAvatarFile(int uid);

private:
    struct Job {
        StImageData* data = nullptr;
        std::uint64_t token = 0;
    };

    void serveOne() override;
    void wakeWorker() override;
    // Whether the file is there, fetched now or before.
    bool fetchInto(const QString& path, const QString& url);

    QString m_root;
    QString m_avatarPath;
    QString m_pluginPath;
    QString m_toolsPath;
    QString m_iconPath;
    JobQueue<Job> m_queue;
    RequesterRegistry<IImgNotifyDialog> m_registry;
    WebServicesTempDialog* m_relay;
};
