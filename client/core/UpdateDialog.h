#pragma once
// The update check: a small window whose worker asks the forum for its update configuration,
// reads the client version file it names, fetches a new updater when the installed one is
// older or missing, and, when the listed client is newer, starts the updater and ends the
// client. The updater runs only when its Ed25519 signature ("<updater>.sig" beside it)
// checks against the publisher key of config.ocx (one that does not is fetched again); the
// client ends only once it has started. An update to the forum's version that was installed
// before and left the client's version as it was is not installed again (UpdateOffer).
#include "vantor/BaseWindow.h"

#include <QString>
#include <QThread>

#include <functional>

class QLabel;

// The client version file: "UpdateVersion=" and "SoftVersion=", each followed by exactly
// 8 characters, anywhere in the text.
struct ClientVersionFile {
    // The text holds "UpdateVersion" at all; otherwise it counts as misplaced.
    bool placed = false;
    QString updateVersion;
    QString softVersion;

    static ClientVersionFile parse(const QByteArray& text);
};

class UpdateThread : public QThread {
    Q_OBJECT
public:
    explicit UpdateThread(QObject* parent) : QThread(parent) {}

    // The updater's file name in the working folder, and its signature's.
    static QString updaterFile();
    static QString signatureFile() { return updaterFile() + QStringLiteral(".sig"); }
    // True when the file's signature checks against the key (Base64 of the raw 32 bytes).
    static bool isSigned(const QString& file, const QString& signatureFile, const QString& keyBase64);

signals:
    void sig_updateState(QString text);
    // For the GUI thread: a message box, and the end of the client.
    void sig_showMessage(QString text);
    void sig_exitApp();

protected:
    void run() override;

private:
    // Fetches the updater and its signature; the installed one is replaced only by a signed one.
    bool fetchUpdater(const QString& folderUrl, const QString& key);
    // fetchUpdater, with the state texts of the download and of its failure.
    bool downloadUpdater(const QString& folderUrl, const QString& key);
    // Runs the installed updater; the client ends once it has started.
    void startUpdater();
};

class UpdateDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit UpdateDialog(QWidget* parent = nullptr);
    ~UpdateDialog() override;

    // What ends the client once the updater runs (the controller's exit). Without one the
    // event loop is left.
    static void setExitHandler(std::function<void()> handler);

    QLabel* stateLabel() const { return m_labelState; }
    UpdateThread* thread() const { return m_thread; }

public slots:
    void start();
    void onUpdateState(QString text);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void onShowMessage(QString text);
    void onExitApp();

    QLabel* m_labelState;
    UpdateThread* m_thread;
};
