#include "forum/PluginManage.h"

#include "config/PublisherKey.h"
#include "core/ClientSettings.h"
#include "core/ImgServices.h"
#include "core/PlatformQt.h"
#include "core/QSkinMessageBox.h"
#include "core/SecretStore.h"
#include "core/SessionInfo.h"
#include "forum/PluginDialog.h"
#include "kestrin/Kestrin.h"
#include "tessaly/Tessaly.h"
#include "win32/Process.h"
#include "win32/Text.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QtConcurrent>

namespace {

const QString kArchive = QStringLiteral("file.zip");
const QString kSignature = QStringLiteral("file.zip.sig");
const QString kMarker = QStringLiteral("lock.tmp");

// What a tile shows for an entry that was not installed.
const QString kDownloadFailed = QStringLiteral("下载失败");
const QString kSignatureFailed = QStringLiteral("签名无效");
const QString kUnpackFailed = QStringLiteral("解压失败");
const QString kBadName = QStringLiteral("名称无效");
const QString kInstallFailed = QStringLiteral("安装失败");

// What the user is told when a program cannot be started or a load asked for failed.
const QString kFilesChanged = QStringLiteral("该程序的文件已被改动,没有启动。是否重新加载?");
const QString kNotOfArchive = QStringLiteral("该程序要启动的文件不在它的安装包中,无法启动!");
const QString kLoadFailed = QStringLiteral("该程序加载失败(%1),是否重新加载?");

// The marker is ours and short; a bigger one is not read.
constexpr qint64 kMaxMarkerBytes = 4 * 1024 * 1024;

QString inFolder(const QString& folder, const QString& name) {
    return folder + '/' + name;
}

// The SHA-256 of a file's bytes; empty when it cannot be read.
QByteArray fileDigest(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result();
}

// Runs on a pool thread: the digests are taken as the files come out of the signed archive.
PluginManage::Unpacked unpack(const QString& archive, const QString& folder) {
    Kestrin kestrin;
    std::vector<std::string> files;
    PluginManage::Unpacked out;
    out.ok = kestrin.unzip(platform::utf8ToGbk(archive.toStdString()).c_str(),
                           platform::utf8ToGbk(folder.toStdString()).c_str(), files);
    for (const std::string& file : files) {
        const QString name = QString::fromStdString(file);
        const QByteArray digest = fileDigest(inFolder(folder, name));
        out.ok = out.ok && !digest.isEmpty();
        out.files.insert(name, digest);
    }
    return out;
}

// The marker's text: one "<SHA-256 in hex> <name>" a line.
QByteArray markerList(const PluginManage::FileDigests& files) {
    QByteArray list;
    for (auto it = files.begin(); it != files.end(); ++it)
        list += it.value().toHex() + ' ' + it.key().toUtf8() + '\n';
    return list;
}

// What the marker of an entry folder lists: the files of its signed archive with their
// digests. Nothing when the marker is not one this user sealed whole.
PluginManage::FileDigests installedFiles(const QString& folder) {
    QFile marker(inFolder(folder, kMarker));
    if (marker.size() > kMaxMarkerBytes || !marker.open(QIODevice::ReadOnly))
        return {};
    const QString list = SecretStore::unprotect(QString::fromLatin1(marker.readAll()));
    PluginManage::FileDigests files;
    for (const QString& line : list.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const int blank = line.indexOf(QLatin1Char(' '));
        const QByteArray digest = QByteArray::fromHex(line.left(blank).toLatin1());
        if (blank < 0 || digest.size() != 32)
            return {};
        files.insert(line.mid(blank + 1), digest);
    }
    return files;
}

// The files of `files` whose bytes are no longer those they were installed with (missing ones
// included).
QStringList changedFiles(const QString& folder, const PluginManage::FileDigests& files) {
    QStringList changed;
    for (auto it = files.begin(); it != files.end(); ++it)
        if (fileDigest(inFolder(folder, it.key())) != it.value())
            changed << it.key();
    return changed;
}

// Removes `name` of the folder; where a folder on its way is a link, the link goes instead:
// nothing outside the folder is touched.
void removeInFolder(const QString& folder, const QString& name) {
    QString path = folder;
    for (const QString& part : name.split(QLatin1Char('/'))) {
        path = inFolder(path, part);
        const QFileInfo info(path);
        if (info.isSymLink() || !info.isDir()) {
            QFile::remove(path);
            return;
        }
    }
}

} // namespace

PluginManage::PluginManage(QObject* parent)
    : QObject(parent), m_localPath(SessionInfo::getDocumentsPath() + QStringLiteral("/Sorvan/IM/Plugin")),
      m_webPath(QStringLiteral("%1/source/plugin/quol").arg(SessionInfo::instance()->getSiteUrl())) {
    connect(&m_download, &HttpDownload::sig_finish, this, &PluginManage::on_down_finish,
            Qt::QueuedConnection);
    connect(&m_download, &HttpDownload::sig_process, this, &PluginManage::on_http_process,
            Qt::DirectConnection);
    connect(this, &PluginManage::sig_checkNextTask, this, &PluginManage::onCheckNextTask,
            Qt::QueuedConnection);
    connect(&m_unpacking, &QFutureWatcher<Unpacked>::finished, this, &PluginManage::onUnpacked);
}

void PluginManage::addPlugin(PluginInfo& info) {
    info.Ico = ImgServices::instance()->getPluginIcon(info.Id);
    m_entries.append(info);
}

void PluginManage::deleteCache(const QString& folder) {
    if (folder.isEmpty())
        return;
    const QString icons = ImgServices::instance()->iconFolderOf(folder);
    if (!icons.isEmpty())
        Tessaly::DeleteDirectory(wide(icons));
    Tessaly::DeleteDirectory(wide(folder));
}

bool PluginManage::exists(const QString& teamId, const QString& id) const {
    for (const PluginInfo& info : m_entries) {
        if (info.TeamId == teamId && info.Id == id)
            return true;
    }
    return false;
}

PluginInfo* PluginManage::find(int itemId) {
    for (PluginInfo& info : m_entries) {
        if (info.itemId == itemId)
            return &info;
    }
    return nullptr;
}

void PluginManage::setState(int itemId, PluginState state) {
    if (PluginInfo* info = find(itemId))
        info->state = state;
}

void PluginManage::setIconByItemId(int itemId, const QString& path) {
    if (PluginInfo* info = find(itemId))
        info->Ico = path;
}

QString PluginManage::entryFolder(const PluginInfo& info) const {
    const QString team = joinPlainName(m_localPath, info.TeamId);
    return team.isEmpty() ? QString() : joinPlainName(team, info.Id);
}

// A marker that lists no file (one written before the list was kept) asks for the archive
// again, so that what is started is known to have come out of it.
bool PluginManage::isLoaded(const PluginInfo& info) const {
    const QString folder = entryFolder(info);
    return !folder.isEmpty() && !installedFiles(folder).isEmpty();
}

void PluginManage::clear() {
    m_download.reset();
    // The owners delete the cache next: no unpacking may still be writing into it.
    m_unpacking.waitForFinished();
    m_entries.clear();
}

void PluginManage::stopAll(bool) {
    clear();
}

void PluginManage::addTask(PluginInfo& info) {
    m_queue.append(info);
    emit sig_checkNextTask();
}

QString PluginManage::serverArchive(const PluginInfo& info) const {
    return QStringLiteral("%1/%2/%3/%4/%5").arg(m_webPath, info.DzModulePath, info.TeamId, info.Id, kArchive);
}

void PluginManage::startFetch(const PluginInfo& info, Stage stage) {
    m_stage = stage;
    const QString folder = entryFolder(info);
    if (stage == Stage::Archive)
        m_download.download(inFolder(folder, kArchive), serverArchive(info));
    else
        m_download.download(inFolder(folder, kSignature), serverArchive(info) + QStringLiteral(".sig"));
    // A local file that cannot be written leaves the downloader idle: the task fails here
    // instead of blocking the queue.
    if (!m_download.isBusy())
        finishFront(false, kDownloadFailed);
}

void PluginManage::onCheckNextTask() {
    if (m_download.isBusy() || m_unpacking.isRunning() || m_queue.isEmpty())
        return;
    const PluginInfo front = m_queue.first();
    if (entryFolder(front).isEmpty()) {
        finishFront(false, kBadName);
        return;
    }
    if (isLoaded(front)) {
        finishFront(true);
        return;
    }
    startFetch(front, Stage::Archive);
}

void PluginManage::on_http_process(int total, int received) {
    if (!m_queue.isEmpty())
        emit sig_down_load_process(m_queue.first().itemId, total, received);
}

bool PluginManage::verifyArchive(const QString& folder) const {
    const QString signature = inFolder(folder, kSignature);
    const bool signedByPublisher = clientconfig::fileSigned(
        QFile::encodeName(inFolder(folder, kArchive)).toStdString(),
        QFile::encodeName(signature).toStdString(), ClientSettings::instance()->getUpdateKey().toStdString());
    QFile::remove(signature);
    return signedByPublisher;
}

void PluginManage::on_down_finish() {
    if (m_queue.isEmpty())
        return;
    const PluginInfo front = m_queue.first();
    const QString folder = entryFolder(front);
    if (!m_download.succeeded()) {
        finishFront(false, kDownloadFailed);
        return;
    }
    if (m_stage == Stage::Archive) {
        startFetch(front, Stage::Signature);
        return;
    }
    if (!verifyArchive(folder)) {
        QFile::remove(inFolder(folder, kArchive));
        finishFront(false, kSignatureFailed);
        return;
    }
    if (front.IsExtract) {
        m_stage = Stage::Unpack;
        m_unpacking.setFuture(QtConcurrent::run(unpack, inFolder(folder, kArchive), folder));
    } else {
        // The signed archive itself is the entry's file.
        const QByteArray digest = fileDigest(inFolder(folder, kArchive));
        if (digest.isEmpty())
            finishFront(false, kInstallFailed);
        else
            markInstalled(folder, {{kArchive, digest}});
    }
}

void PluginManage::onUnpacked() {
    m_stage = Stage::Archive;
    if (m_queue.isEmpty())
        return;
    const QString folder = entryFolder(m_queue.first());
    const Unpacked unpacked = m_unpacking.result();
    QFile::remove(inFolder(folder, kArchive));
    if (!unpacked.ok) {
        qDebug() << "解压失败";
        finishFront(false, kUnpackFailed);
        return;
    }
    // Names of our own that an archive may hold are overwritten or removed by us.
    FileDigests files = unpacked.files;
    for (const QString& own : {kArchive, kSignature, kMarker})
        files.remove(own);
    markInstalled(folder, files);
}

// The marker lists the files that came out of the signed archive with their digests: only
// those, unchanged, are ever started. Without it the entry is not installed (its folder may
// have gone with the cache, or no key could seal it).
void PluginManage::markInstalled(const QString& folder, const FileDigests& files) {
    QFile marker(inFolder(folder, kMarker));
    const QByteArray sealed = SecretStore::protect(QString::fromUtf8(markerList(files))).toLatin1();
    if (sealed.isEmpty() || !marker.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        marker.write(sealed) != sealed.size() || !marker.flush()) {
        marker.remove();
        finishFront(false, kInstallFailed);
        return;
    }
    marker.close();
    finishFront(true);
}

// Drops the queue's front. An entry that could not be installed is listed again,
// its tile says why, and the queue goes on either way.
void PluginManage::finishFront(bool installed, const QString& reason) {
    const PluginInfo front = m_queue.takeFirst();
    const PluginState state = installed ? ePluginReady : ePluginListed;
    if (!installed) {
        qDebug() << "plug-in" << front.Id << "not installed:" << reason;
        emit sig_download_failed(front.itemId, reason);
    }
    emit sig_download_end(front.itemId, state);
    setState(front.itemId, state);
    emit sig_checkNextTask();
    // A load the user asked for ends with a word to the user; from the event loop, so that the
    // queue goes on while the box is up.
    if (!installed && front.userAsked) {
        const int itemId = front.itemId;
        QMetaObject::invokeMethod(
            this, [this, itemId, reason] { offerReload(itemId, kLoadFailed.arg(reason)); },
            Qt::QueuedConnection);
    }
}

void PluginManage::offerReload(int itemId, const QString& question) {
    if (find(itemId) && QSkinMessageBox::showModal(question, eMessageBoxQuestion))
        reload(itemId);
}

// The files that changed since the install go with the marker (the unpacking writes through no
// link in a file's or folder's place), so that the archive is fetched and unpacked again; what
// the program wrote into its folder stays.
void PluginManage::reload(int itemId) {
    const PluginInfo* listed = find(itemId);
    if (!listed)
        return;
    const QString folder = entryFolder(*listed);
    if (!folder.isEmpty()) {
        for (const QString& name : changedFiles(folder, installedFiles(folder)))
            removeInFolder(folder, name);
        QFile::remove(inFolder(folder, kMarker));
    }
    PluginInfo task = *listed;
    task.userAsked = true;
    setState(itemId, ePluginLoading);
    emit sig_download_end(itemId, ePluginLoading);
    addTask(task);
}

void PluginManage::openPlugin(int itemId, bool help) {
    const PluginInfo* listed = find(itemId);
    if (!listed)
        return;
    const PluginInfo info = *listed;
    if (!info.ExeFile.isEmpty()) {
        switch (info.state) {
        case ePluginLoading:
            QSkinMessageBox::showModal(QStringLiteral("软件未加载完成,请稍后再启用!"), eMessageBoxNotice);
            break;
        case ePluginListed:
            if (isLoaded(info)) {
                runLocal(info, help);
            } else if (QSkinMessageBox::showModal(QStringLiteral("该程序需要加载后才能使用,是否马上加载?"),
                                                  eMessageBoxQuestion)) {
                reload(itemId);
            }
            break;
        case ePluginReady:
            runLocal(info, help);
            break;
        default:
            break;
        }
    } else if (info.Url.isEmpty()) {
        openWebPage(info);
    } else {
        SessionInfo::instance()->openForwardUrl(info.Url);
    }
}

// The page address of a web-page entry. Outside tools mode it is the forum's forwarding
// address, which carries the credentials: it goes to the plug-in window only, never to a log.
void PluginManage::openWebPage(const PluginInfo& info) {
    SessionInfo* session = SessionInfo::instance();
    const QString url =
        m_toolsMode
            ? QStringLiteral("%1/source/plugin/quol_tools/tools/%2/%3/index.php")
                  .arg(session->getSiteUrl(), info.TeamId, info.Id)
            : session->getForwardUrl(QStringLiteral(" source/plugin/quol/module/normal/%1/%2/index.php")
                                         .arg(info.TeamId, info.Id));
    auto* dialog = new PluginDialog;
    // One load: setPlugin navigates with the entry's scroll setting already.
    dialog->setPlugin(info.DlgWidth, info.DlgHeight, info.CaptionHeight, info.Name, QUrl(url).toString(),
                      info.Scroll);
    dialog->show();
}

void PluginManage::runLocal(const PluginInfo& info, bool help) {
    if (help && info.HelpFile.isEmpty()) {
        QSkinMessageBox::showModal(QStringLiteral("抱歉,该工具并没有附带教程!"), eMessageBoxNotice);
        return;
    }
    const QString folder = entryFolder(info);
    const QString file =
        folder.isEmpty() ? QString() : joinInside(folder, help ? info.HelpFile : info.ExeFile);
    const FileDigests files = folder.isEmpty() ? FileDigests() : installedFiles(folder);
    // The list names the file, not the forum: anything else in the folder is not started.
    if (!files.isEmpty() && (file.isEmpty() || !files.contains(file.mid(folder.size() + 1)))) {
        qWarning() << "plug-in" << info.Id << "names a file that is not of its archive";
        QSkinMessageBox::showModal(kNotOfArchive, eMessageBoxNotice);
        return;
    }
    // Every file of the archive, not only the one started: a program runs the others (a script
    // sources its library). One that changed since it was unpacked, or a marker that is no
    // longer ours, stops the start.
    const QStringList changed = changedFiles(folder, files);
    if (files.isEmpty() || !changed.isEmpty()) {
        qWarning() << "plug-in" << info.Id << "changed since it was installed:" << changed;
        offerReload(info.itemId, kFilesChanged);
        return;
    }
    // A program starts in its own folder; anything else opens with its default application.
    if (QFileInfo(file).isExecutable() && !QFileInfo(file).isDir())
        platform::startProgram(file.toStdString(), {}, folder.toStdString());
    else
        platform::openDocument(file.toStdString());
}
