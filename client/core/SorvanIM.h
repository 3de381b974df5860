#pragma once
// The client's main controller: a window that is never shown, alive for the whole run. It
// fills the session from config.ocx, opens data.ocx, starts the forum request and image
// services, keeps the tray icon and its 250 ms blink, and carries out the exit.
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>

class LoginDialog;
class QTimer;
struct TrayActions;

class SorvanIM : public QMainWindow {
    Q_OBJECT
public:
    explicit SorvanIM(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~SorvanIM() override;

    // Stops everything of the logged-in state.
    void resetApp();

    LoginDialog* loginDialog() const;

public slots:
    void onTrayActivate(QSystemTrayIcon::ActivationReason reason);
    // Shows the login dialog, creating it when there is none.
    void createLoginDlg(bool autoLogin);
    void onShowLogin();
    void onCloseLogin();
    void onWebLoginSuccess();
    // Stops the services, removes the tray icon and ends the run with exit code 2.
    void onExitApp();
    void onTimerTray();
    void onTimerSubmitOnline();

private:
    TrayActions trayActions();

    QPointer<LoginDialog> m_loginDialog;
    QTimer* m_onlineTimer = nullptr;
    QTimer* m_trayTimer = nullptr;
};
