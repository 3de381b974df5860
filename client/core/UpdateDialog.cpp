/*
 * Runs the update check on a worker thread and shows its progress in a small dialog.
 * UpdateThread::run reads the forum's update settings, fetches the listed version file and makes
 * sure a signed updater program sits in the working folder. When the listed client version is
 * newer, it notes the attempt, starts the updater and then asks the client to exit. Every report
 * leaves the thread as a signal that reaches the dialog through a queued connection, so the label,
 * message boxes and exit run on the GUI thread.
 */
#include "core/UpdateDialog.h"

#include "config/PublisherKey.h"
#include "core/ClientSettings.h"
#include "core/OmbreyEx.h"
#include "core/QSkinMessageBox.h"
#include "core/SessionInfo.h"
#include "core/TextEncodings.h"
#include "core/UpdateOffer.h"
#include "tessaly/Tessaly.h"
#include "win32/Paths.h"
#include "win32/Process.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>

#include <mutex>

namespace {

// Two checks never write the updater at the same time.
std::mutex g_updaterLock;

std::function<void()>& exitHandler() {
    // Shared by every dialog: setExitHandler sets it, and onExitApp falls back to
    // QCoreApplication::exit(0) while it is empty.
    static std::function<void()> handler;
    return handler;
}

const WCHAR* wide(const QString& text) {
    // Points into the QString's own buffer, valid only while that string lives and is unchanged.
    return reinterpret_cast<const WCHAR*>(text.utf16());
}

QByteArray fetch(const QString& url) {
    const MString body = Tessaly::getHttpString(wide(url));
    return QByteArray(body.c_str());
}

// The 8 characters after the key, fewer when the text ends sooner.
QString versionAfter(const QByteArray& text, const QByteArray& key) {
    const int at = text.indexOf(key);
    return at < 0 ? QString() : fromAnsi(text.mid(at + key.size(), 8));
}

int versionNumber(const QString& version) {
    return Tessaly::str_verison_to_int(toAnsi(version).constData());
}

} // namespace

ClientVersionFile ClientVersionFile::parse(const QByteArray& text) {
    ClientVersionFile file;
    // Any occurrence of the key name counts as placed, even without its '='.
    file.placed = text.contains("UpdateVersion");
    file.updateVersion = versionAfter(text, "UpdateVersion=");
    file.softVersion = versionAfter(text, "SoftVersion=");
    return file;
}

QString UpdateThread::updaterFile() {
    return QString::fromStdString(platform::executableName("Zephrun"));
}

bool UpdateThread::isSigned(const QString& file, const QString& signatureFile, const QString& keyBase64) {
    return clientconfig::fileSigned(QFile::encodeName(file).toStdString(),
                                    QFile::encodeName(signatureFile).toStdString(), keyBase64.toStdString());
}

bool UpdateThread::fetchUpdater(const QString& folderUrl, const QString& key) {
    const QString program = updaterFile();
    // Both files are downloaded beside the real ones and verified there; only a verified pair
    // replaces the installed updater and signature.
    const QString staged = program + QStringLiteral(".download");
    const QString stagedSig = staged + QStringLiteral(".sig");
    const QString url = folderUrl + QLatin1Char('/') + program;
    const bool ok = Tessaly::downLoadUrlFile(wide(url), wide(staged)) &&
                    Tessaly::downLoadUrlFile(wide(url + QStringLiteral(".sig")), wide(stagedSig)) &&
                    isSigned(staged, stagedSig, key);
    if (ok) {
        QFile::remove(program);
        QFile::remove(signatureFile());
        if (QFile::rename(staged, program) && QFile::rename(stagedSig, signatureFile())) {
            // A downloaded file may lack execute permission, so the owner's is added.
            QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner | QFile::ExeUser);
            return true;
        }
    }
    // When a download or the check fails, the installed updater is left as it was and only the
    // staged files are removed.
    QFile::remove(staged);
    QFile::remove(stagedSig);
    return false;
}

bool UpdateThread::downloadUpdater(const QString& folderUrl, const QString& key) {
    emit sig_updateState(QStringLiteral("正在下载更新程序,请勿关闭..."));
    if (fetchUpdater(folderUrl, key))
        return true;
    emit sig_updateState(
        QStringLiteral("更新失败,下载文件失败： %1").arg(folderUrl + QLatin1Char('/') + updaterFile()));
    return false;
}

void UpdateThread::run() {
    const SessionInfo* session = SessionInfo::instance();
    OmbreyEx config;
    config.setXml(
        fetch(session->getSiteUrl() + QStringLiteral("/plugin.php?id=quol:get_info&type=update_config"))
            .constData());
    // A nonzero is_update_seft value stops the check before anything else is fetched.
    if (config.getText("Update", "is_update_seft").toInt() != 0) {
        emit sig_updateState(QStringLiteral("自动更新功能已关闭!"));
        return;
    }
    // The address of the version file is cut to at most 511 characters.
    const QString clientConfig = config.getText("Update", "client_config").left(511);
    const QByteArray versionText = fetch(clientConfig);
    const ClientVersionFile listed = ClientVersionFile::parse(versionText);
    // An empty reply, or one without the UpdateVersion key, is reported as a misplaced file and
    // ends the check.
    if (versionText.isEmpty() || !listed.placed) {
        emit sig_showMessage(QStringLiteral("更新失败!请检查文件%1是否正确放置").arg(clientConfig));
        return;
    }

    // Held to the end of run, through the download, the signature check and the updater's start.
    std::lock_guard<std::mutex> lock(g_updaterLock);
    const QString key = ClientSettings::instance()->getUpdateKey();
    const QString updateUrl = config.getText("Update", "update_url");
    // The updater is refreshed when the listed updater version is newer than the session's or the
    // file is missing; a failed download ends the check with its state already shown.
    if ((versionNumber(session->getUpdateVersion()) < versionNumber(listed.updateVersion) ||
         !QFile::exists(updaterFile())) &&
        !downloadUpdater(updateUrl, key))
        return;

    const int installed = versionNumber(session->getSoftVersion());
    const int newest = versionNumber(listed.softVersion);
    // Three cases: an older installed client goes to the updater, an equal one is reported
    // current, and a newer one asks for the forum plugin to be updated first.
    if (installed < newest) {
        const QString offered = config.getText("Update", "cur_version");
        if (UpdateOffer::didNotTake(offered)) {
            emit sig_updateState(QStringLiteral("此版本的更新已经安装过,但软件版本没有改变,不再重复更新!"));
            return;
        }
        // Checked right before it runs: an updater that does not verify (one installed without
        // its signature, or changed since) counts as absent, and the signed one is fetched.
        if (!isSigned(updaterFile(), signatureFile(), key) && !downloadUpdater(updateUrl, key))
            return;
        // Without the note the client could not tell, once restarted, an update that did not
        // take: it would install it again at every login.
        if (!UpdateOffer::noteUpdaterStart(offered)) {
            emit sig_updateState(QStringLiteral("更新失败,无法写入配置文件config.ocx!"));
            return;
        }
        startUpdater();
    } else if (installed == newest) {
        emit sig_updateState(QStringLiteral("当前已是最新版本,无需更新!"));
    } else {
        emit sig_updateState(QStringLiteral("当前软件版本高于插件版本，请先更新插件!"));
    }
}

void UpdateThread::startUpdater() {
    emit sig_updateState(QStringLiteral("正在启动更新程序,请稍候..."));
    const std::string path = QDir::current().absoluteFilePath(updaterFile()).toStdString();
    // A result of zero or below counts as failure; only a started updater leads to the exit
    // request.
    if (platform::startProgram(path, {}, QDir::currentPath().toStdString()) <= 0) {
        emit sig_updateState(QStringLiteral("更新失败,无法启动更新程序!"));
        return;
    }
    emit sig_exitApp();
}

UpdateDialog::UpdateDialog(QWidget* parent)
    : BaseWindow(parent, false, QColor(80, 80, 80)), m_labelState(new QLabel(this)),
      m_thread(new UpdateThread(this)) {
    setObjectName(QStringLiteral("UpdateDialog"));
    resize(231, 94);
    m_labelState->setObjectName(QStringLiteral("labelState"));
    m_labelState->setGeometry(42, 50, 161, 21);
    m_labelState->setTextFormat(Qt::PlainText); // states name the forum's download address
    setWindowTitle(QStringLiteral("软件更新"));
    m_labelState->setText(QStringLiteral("正在启动更新,请稍候..."));
    // Queued, because the signals come from the worker thread.
    connect(m_thread, &UpdateThread::sig_updateState, this, &UpdateDialog::onUpdateState,
            Qt::QueuedConnection);
    connect(m_thread, &UpdateThread::sig_showMessage, this, &UpdateDialog::onShowMessage,
            Qt::QueuedConnection);
    connect(m_thread, &UpdateThread::sig_exitApp, this, &UpdateDialog::onExitApp, Qt::QueuedConnection);
}

UpdateDialog::~UpdateDialog() {
    // Blocks until run has returned, so the thread object is never destroyed while it runs.
    m_thread->wait(); // closing hides the window until the check has ended
}

void UpdateDialog::setExitHandler(std::function<void()> handler) {
    exitHandler() = std::move(handler);
}

void UpdateDialog::start() {
    m_thread->start(QThread::InheritPriority);
}

void UpdateDialog::onUpdateState(QString text) {
    m_labelState->setText(text);
}

void UpdateDialog::onShowMessage(QString text) {
    QSkinMessageBox::showModal(text, eMessageBoxNotice);
}

void UpdateDialog::onExitApp() {
    if (exitHandler())
        exitHandler()();
    else
        QCoreApplication::exit(0);
}

void UpdateDialog::closeEvent(QCloseEvent* event) {
    if (m_thread->isRunning()) {
        // The running check is not cut off: the window goes once it has ended.
        event->ignore();
        hide();
        // UniqueConnection keeps repeated closes from connecting twice; the dialog deletes itself
        // once the thread has finished.
        connect(m_thread, &QThread::finished, this, &QObject::deleteLater, Qt::UniqueConnection);
        return;
    }
    BaseWindow::closeEvent(event);
}
