/*
 * Downloads images and files on ServiceThread's worker and hands each finished job to the GUI
 * thread through sig_img_data and the relay. request() queues a heap StImageData with a token from
 * the requester registry. serveOne() picks the cache path by the job's kind, fetches the file
 * unless it is already there, and emits only while the token is still current; otherwise it
 * deletes the data. removeNotify() ends delivery to a requester without dropping its jobs.
 */
#include "core/ImgServices.h"

#include "core/PlatformQt.h"
#include "core/SessionInfo.h"
#include "core/WebServicesTempDialog.h"

#include "tessaly/Tessaly.h"
#include "win32/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A folder the requester names by its full path: only one inside `root`, taken relative to it.
QString relativeInside(const QString& root, const QString& folder) {
    // Example with root "/u/IM": "/u/IM/Plugin/a" gives "Plugin/a". "/u/IMX/a" gives empty, and so
    // does "/u/IM" itself, because the prefix keeps its trailing slash.
    const QString path = QString::fromStdString(platform::toSlash(folder.toStdString()));
    const QString prefix = root.endsWith('/') ? root : root + '/';
    return path.startsWith(prefix, Qt::CaseSensitive) ? path.mid(prefix.size()) : QString();
}

void makeFolder(const QString& folder) {
    if (!Tessaly::IsDirectoryExist(wide(folder)))
        Tessaly::CreateMultipleDirectory(wide(folder));
}

} // namespace

ImgServices* ImgServices::instance() {
    static ImgServices service(SessionInfo::getImPath());
    return &service;
}

ImgServices::ImgServices(const QString& imRoot)
    : m_root(imRoot), m_avatarPath(imRoot + "/Avatar"), m_pluginPath(imRoot + "/Plugin"),
      m_toolsPath(imRoot + "/Tools"), m_iconPath(imRoot + "/Icons"),
      m_relay(new WebServicesTempDialog(
          WebServicesTempDialog::ImgCheck([this](IImgNotifyDialog* requester, std::uint64_t token) {
              // The relay asks this before it hands a job over, so a requester that was removed
              // while its job waited in the event queue gets nothing.
              return shouldDeliver(requester, token);
          }))) {
    // Both pointer types travel through the queued connection made in init(), which needs them
    // registered.
    qRegisterMetaType<IImgNotifyDialog*>();
    qRegisterMetaType<StImageData*>();
}

ImgServices::~ImgServices() {
    // The worker is ended before the queue is emptied, so no job is popped while its data is being
    // deleted.
    endLoop();
    for (Job& job : m_queue.takeAll())
        delete job.data;
    delete m_relay;
}

void ImgServices::init() {
    makeFolder(m_avatarPath);
    makeFolder(m_pluginPath);
    // Disconnecting first keeps a second init() from connecting twice, which would deliver each
    // job twice.
    disconnect(this, &ImgServices::sig_img_data, m_relay, &WebServicesTempDialog::on_img_resp);
    connect(this, &ImgServices::sig_img_data, m_relay, &WebServicesTempDialog::on_img_resp,
            Qt::QueuedConnection);
}

void ImgServices::reset(const QString& imRoot) {
    // The worker stops before the paths change, because it reads them while it runs.
    stop();
    for (Job& job : m_queue.takeAll())
        delete job.data;
    m_root = imRoot;
    m_avatarPath = imRoot + "/Avatar";
    m_pluginPath = imRoot + "/Plugin";
    m_toolsPath = imRoot + "/Tools";
    m_iconPath = imRoot + "/Icons";
}

void ImgServices::clearCache() {
    Tessaly::DeleteDirectory(wide(m_avatarPath));
    Tessaly::DeleteDirectory(wide(m_pluginPath));
    Tessaly::DeleteDirectory(wide(m_iconPath));
}

void ImgServices::request(int id, const QString& url, IImgNotifyDialog* requester, EnWebType type,
                          const QString& name) {
    auto* data = new StImageData{requester, id, type, url, QString(), name};
    // A null requester gets token 0. Its job is still fetched, and serveOne() then deletes the
    // data instead of emitting it.
    m_queue.push(Job{data, requester ? m_registry.enter(requester) : 0});
}

void ImgServices::removeNotify(IImgNotifyDialog* requester) {
    m_registry.remove(requester);
}

bool ImgServices::shouldDeliver(IImgNotifyDialog* requester, std::uint64_t token) {
    return m_registry.isCurrent(requester, token);
}

void ImgServices::start() {
    startLoop();
}

void ImgServices::stop() {
    stopLoop(StopWaitMs);
}

void ImgServices::wakeWorker() {
    m_queue.wake();
}

QString ImgServices::localPathFor(const StImageData& job) const {
    switch (job.type) {
    case eWebTypeMyHeadFile:
    case eWebTypeBuddyHeadFile:
    case eWebTypeRoomMemberHead:
    case eWebTypeGroupMemberHead:
        // Example: a buddy head with id 42 goes to "<Avatar>/42.temp", the file that
        // getAvatarFile(42) looks for.
        return joinInside(m_avatarPath, QString::number(job.id) + ".temp");
    case eWebTypePluginLogo:
    case eWebTypeToolsLogo: {
        const QString icons = iconFolderOf(job.name);
        // Logos go into the entry's icon tree, never into the entry's folder; a folder outside the
        // cache gives no file.
        return icons.isEmpty() ? QString() : icons + "/logo.tmp";
    }
    case eWebTypePluginBg:
        return joinInside(m_pluginPath, job.name + "_bg.tmp");
    case eWebTypePluginExe:
        return joinInside(m_pluginPath,
                          QString::fromStdString(platform::executableName(job.name.toStdString())));
    default:
        return {};
    }
}

QString ImgServices::iconFolderOf(const QString& folder) const {
    const QString relative = relativeInside(m_root, folder);
    return relative.isEmpty() ? QString() : joinInside(m_iconPath, relative);
}

bool ImgServices::fetchInto(const QString& path, const QString& url) {
    makeFolder(QFileInfo(path).path());
    // Nothing is left at the path on failure.
    return Tessaly::IsFileExist(wide(path)) || Tessaly::downLoadUrlFile(wide(url), wide(path));
}

void ImgServices::serveOne() {
    Job job;
    if (!m_queue.waitPop(job, pollInterval(), [this] { return stopping(); }))
        return;
    StImageData* data = job.data;
    data->localPath = localPathFor(*data);
    // A job without a local path is delivered without a fetch. A fetch that fails while the
    // service is not stopping is still delivered, with localPath set.
    if (!data->localPath.isEmpty() && !fetchInto(data->localPath, data->url) && stopping()) {
        m_queue.pushFront(std::move(job)); // the stop ended its fetch: it waits for the next start
        return;
    }
    if (data->requester && shouldDeliver(data->requester, job.token))
        emit sig_img_data(data->requester, data, data->type, job.token);
    else
        delete data;
}

QString ImgServices::getAvatarFile(int uid) {
    const QString path = joinInside(m_avatarPath, QString::number(uid) + ".temp");
    return !path.isEmpty() && QFileInfo::exists(path) ? path : QStringLiteral("Skins/DefBuddyHeadPic.png");
}

void ImgServices::saveUserAvatar(int uid, QString user) {
    const QString source = getAvatarFile(uid);
    const QString target = joinInside(m_root + "/Users", user + "/Head.temp");
    // The startsWith test leaves out the skin's default picture, so only a downloaded avatar is
    // copied.
    if (target.isEmpty() || !source.startsWith(m_avatarPath) || QFileInfo::exists(target))
        return;
    QDir().mkpath(QFileInfo(target).path());
    QFile::copy(source, target);
}

QString ImgServices::getPluginIcon(const QString& name) const {
    const QString path = joinInside(m_pluginPath, name + ".png");
    return !path.isEmpty() && QFileInfo::exists(path) ? path : QStringLiteral("Skins/plugin.png");
}
