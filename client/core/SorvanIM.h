#pragma once
// The client's main controller: a window that is never shown, alive for the whole run. It
// fills the session from config.ocx, opens data.ocx, starts the forum request and image
// services, keeps the tray icon and its 250 ms blink, and carries out the exit.
#include <QMainWindow>
#include <QSystemTrayIcon>

class QTimer;
struct TrayActions;

class SorvanIM : public QMainWindow {
    Q_OBJECT
public:
    explicit SorvanIM(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~SorvanIM() override;

    // Stops everything of the logged-in state.
    void resetApp();

public slots:
    void onTrayActivate(QSystemTrayIcon::ActivationReason reason);
    // Stops the services, removes the tray icon and ends the run with exit code 2.
    void onExitApp();
    void onTimerTray();
    void onTimerSubmitOnline();

private:
    TrayActions trayActions();

    QTimer* m_onlineTimer = nullptr;
    QTimer* m_trayTimer = nullptr;
};
