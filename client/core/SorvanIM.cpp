#include "core/SorvanIM.h"

#include "core/ClientSettings.h"
#include "core/ImgServices.h"
#include "core/LocalDataStore.h"
#include "core/LoginDialog.h"
#include "core/SessionInfo.h"
#include "core/TrayIconManager.h"
#include "core/UpdateDialog.h"
#include "core/WebServices.h"

#include <QCoreApplication>
#include <QTimer>

SorvanIM::SorvanIM(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags) {
    setObjectName(QStringLiteral("SorvanIMClass"));
    setWindowTitle(QStringLiteral("SorvanIM"));
    resize(364, 251);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    ClientSettings* settings = ClientSettings::instance();
    SessionInfo* session = SessionInfo::instance();
    session->setSiteUrl(settings->getWebSite());
    if (settings->isClearCache()) {
        ImgServices::instance()->clearCache();
        settings->setClearCache(false);
    }
    ImgServices::instance()->init();

    session->setToolsMode(settings->isToolsVersion());
    session->setCreditName(settings->getCreditName());
    session->setSoftVersion(settings->getSoftVersion());
    session->setUpdateVersion(settings->getUpdateVersion());
    LocalDataStore::instance()->open();
    session->setSoftName(settings->getSoftName());

    WebServices::instance()->setBaseUrl(QStringLiteral("%1/plugin.php?id=quol:").arg(session->getSiteUrl()));
    WebServices::instance()->setVCGet(true);

    m_onlineTimer = new QTimer(this);
    connect(m_onlineTimer, &QTimer::timeout, this, &SorvanIM::onTimerSubmitOnline);

    TrayIconManager::instance()->create(this);
    m_trayTimer = new QTimer(this);
    connect(m_trayTimer, &QTimer::timeout, this, &SorvanIM::onTimerTray);
    m_trayTimer->start(250);

    WebServices::instance()->start();
    ImgServices::instance()->start();

    // The update check ends the client through the same exit once the updater runs.
    UpdateDialog::setExitHandler([this] { onExitApp(); });
    createLoginDlg(true);
}

SorvanIM::~SorvanIM() = default;

void SorvanIM::resetApp() {
    m_onlineTimer->stop();
    SessionInfo::instance()->setQQLogin(false);
}

void SorvanIM::onExitApp() {
    resetApp();
    WebServices::instance()->stop();
    ImgServices::instance()->stop();
    TrayIconManager::instance()->destroyIcon();
    QCoreApplication::exit(2);
}

LoginDialog* SorvanIM::loginDialog() const {
    return m_loginDialog;
}

void SorvanIM::createLoginDlg(bool autoLogin) {
    if (m_loginDialog) {
        m_loginDialog->show();
        m_loginDialog->activateWindow();
        return;
    }
    m_loginDialog = new LoginDialog(nullptr);
    m_loginDialog->setAutoLogin(autoLogin);
    m_loginDialog->initUserList(); // may start the last account's login at once
    m_loginDialog->show();
    connect(m_loginDialog, &LoginDialog::sig_close, this, &SorvanIM::onExitApp);
    connect(m_loginDialog, &LoginDialog::sig_close_login, this, &SorvanIM::onCloseLogin);
    connect(m_loginDialog, &LoginDialog::sig_web_login_success, this, &SorvanIM::onWebLoginSuccess);
}

void SorvanIM::onShowLogin() {
    createLoginDlg(true);
}

void SorvanIM::onCloseLogin() {
    m_loginDialog = nullptr; // it deletes itself as it closes
}

void SorvanIM::onWebLoginSuccess() {
    m_onlineTimer->start(60000);
    if (LoginDialog* dialog = m_loginDialog) {
        m_loginDialog = nullptr;
        dialog->hide();
        WebServices::instance()->removeNotify(dialog);
        dialog->deleteLater(); // after its own signal handling has returned
    }
}

void SorvanIM::onTimerTray() {
    TrayIconManager::instance()->blink();
}

void SorvanIM::onTimerSubmitOnline() {
    WebServices::instance()->request(SessionInfo::instance()->getPluginUrl(QStringLiteral("online")), nullptr,
                                     eWebTypeOnline, false);
}

TrayActions SorvanIM::trayActions() {
    TrayActions actions;
    actions.exitApp = [this] { onExitApp(); };
    return actions;
}

void SorvanIM::onTrayActivate(QSystemTrayIcon::ActivationReason reason) {
    handleTrayActivation(reason, this, trayActions());
}
