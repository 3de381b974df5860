#pragma once
// The updater's one window: two progress bars and a status line, driven by the worker thread.
#include "UpdateWorker.h"
#include "companion/CompanionUi.h"

#include <QDialog>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;

class CZephrunDlg : public QDialog, private zephrun::IUpdateView {
    Q_OBJECT
public:
    // Starts the update at once. `sink` shows the run's message boxes.
    CZephrunDlg(zephrun::UpdateOptions options, companion::MessageSink sink, QWidget* parent = nullptr);
    // Stops a worker that still runs and waits for it; no thread outlives the window.
    ~CZephrunDlg() override;

    // While the worker runs, ending the dialog (OK, Cancel, the close box) first stops it;
    // the dialog ends once the worker has.
    void done(int result) override;

    bool workerRunning() const { return m_running.load(); }
    QString statusText() const;

signals:
    // The worker has ended (after the dialog's reaction to its end).
    void workerEnded(zephrun::UpdateEnd end);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnInitDialog();
    void UpdateThreadProc();
    void onWorkerEnded(zephrun::UpdateEnd end);
    void OnUpdateDone();

    // The worker's reports: each one runs on the dialog's thread while the worker waits for
    // it. Once a stop is asked for, nothing more is sent, since the dialog may be waiting.
    template <typename Change> void sendToDialog(Change change);
    void setStatus(const QString& text) override;
    void showMessage(const QString& text) override;
    void setTotalRange(int lowest, int highest) override;
    void setTotalPos(int position) override;
    void setFileProgress(std::int64_t received, std::int64_t total) override;

    companion::MessageSink m_sink;
    zephrun::UpdateWorker m_worker;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::optional<int> m_pendingResult;
    bool m_destroying = false;

    QProgressBar* m_totalBar = nullptr; // 1000: one step per listed file
    QProgressBar* m_fileBar = nullptr;  // 1002: bytes of the file being downloaded
    QLabel* m_status = nullptr;         // 1001
};
