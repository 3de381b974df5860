/*
 * Runs the update on a worker thread behind a small window. The constructor lays out two progress
 * bars and a status label, then OnInitDialog starts a std::thread that runs
 * UpdateWorker::RunUpdate. Each IUpdateView report from the worker is carried to the dialog's
 * thread by a blocking queued call, so the worker waits until the change has been applied. When
 * the run ends, a queued onWorkerEnded joins the thread and then either closes the window or
 * completes a close that the user asked for earlier. m_running, m_pendingResult and m_destroying
 * coordinate closing and destruction with a worker that may still be running.
 */
#include "ZephrunDlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

#include <limits>

namespace {

const char* const ProgramName = "Zephrun";

QIcon programIcon() {
    return QApplication::style()->standardIcon(QStyle::SP_BrowserReload);
}

} // namespace

CZephrunDlg::CZephrunDlg(zephrun::UpdateOptions options, companion::MessageSink sink, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_sink(std::move(sink)), m_worker(std::move(options), *this) {
    setWindowTitle(QStringLiteral("客户端更新程序"));
    setFont(companion::dialogFont());
    setFixedSize(companion::dialogUnits(this, 0, 0, 178, 75).size());

    m_totalBar = new QProgressBar(this);
    m_totalBar->setObjectName(QStringLiteral("totalProgress"));
    m_totalBar->setGeometry(companion::dialogUnits(this, 7, 6, 161, 14));
    m_totalBar->setTextVisible(false);
    m_totalBar->setValue(0);
    m_fileBar = new QProgressBar(this);
    m_fileBar->setObjectName(QStringLiteral("fileProgress"));
    m_fileBar->setGeometry(companion::dialogUnits(this, 7, 26, 161, 14));
    m_fileBar->setTextVisible(false);
    m_fileBar->setValue(0);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setGeometry(companion::dialogUnits(this, 7, 48, 162, 26));
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* speed = new QLabel(QStringLiteral("速度:"), this); // never shown
    speed->setGeometry(companion::dialogUnits(this, 163, 19, 15, 12));
    speed->hide();
    // Like the speed label, the OK button stays hidden; keyPressEvent gives Enter the accept the
    // button would have given.
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setGeometry(companion::dialogUnits(this, 149, 33, 29, 10));
    ok->setDefault(true);
    ok->hide();
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // The worker starts only after every widget exists, because its reports write to m_status and
    // both bars.
    OnInitDialog();
}

CZephrunDlg::~CZephrunDlg() {
    // There is nothing to stop when no thread was started or onWorkerEnded has already joined it.
    if (!m_thread.joinable())
        return;
    // m_destroying turns any onWorkerEnded that is still queued into a no-op, and the stop makes
    // sendToDialog drop later reports.
    m_destroying = true;
    m_worker.requestStop();
    // A report sent just before the stop may be waiting for this thread: deliver it.
    while (m_running) {
        // Without this delivery, a worker blocked in a BlockingQueuedConnection call would never
        // return and the join below would hang. The loop also delivers the queued end notice,
        // because m_running drops only after it has been posted.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_thread.join();
}

void CZephrunDlg::OnInitDialog() {
    const QIcon icon = programIcon();
    setWindowIcon(icon);
    companion::addAboutEntry(this, QString::fromLatin1(ProgramName), icon);
    m_status->setText(QStringLiteral("开始更新,请稍候..."));
    // m_running is set before the thread exists, so done() and the destructor already treat the
    // update as running.
    m_running = true;
    m_thread = std::thread([this] { UpdateThreadProc(); });
}

void CZephrunDlg::UpdateThreadProc() {
    const zephrun::UpdateEnd end = m_worker.RunUpdate();
    // The end is posted rather than handled here because joining and closing must happen on the
    // dialog's thread; m_running is cleared only after the post.
    QMetaObject::invokeMethod(
        this, [this, end] { onWorkerEnded(end); }, Qt::QueuedConnection);
    m_running = false;
}

void CZephrunDlg::onWorkerEnded(zephrun::UpdateEnd end) {
    if (m_destroying)
        return; // the destructor joins the worker itself
    // The worker has already queued this call and is returning, so the join is short; after it,
    // done() sees no thread and really closes.
    if (m_thread.joinable())
        m_thread.join();
    // A restart closes the window. Any other end closes it only when a close was asked for during
    // the run; otherwise the window stays open with the worker's last status.
    if (end == zephrun::UpdateEnd::Restarted)
        OnUpdateDone();
    else if (m_pendingResult)
        QDialog::done(*m_pendingResult);
    // The signal is emitted after the reaction above, so a listener sees the final state, for
    // example a dialog already closed after Restarted.
    emit workerEnded(end);
}

void CZephrunDlg::OnUpdateDone() {
    QDialog::done(QDialog::Rejected);
}

void CZephrunDlg::done(int result) {
    // While the worker runs or is not yet joined, a close only records its result and asks for a
    // stop; a second close replaces the result but leaves the status text unchanged.
    if (m_running || m_thread.joinable()) {
        if (!m_pendingResult)
            m_status->setText(QStringLiteral("正在停止更新,请稍候..."));
        m_pendingResult = result;
        m_worker.requestStop();
        return;
    }
    QDialog::done(result);
}

QString CZephrunDlg::statusText() const {
    return m_status->text();
}

void CZephrunDlg::keyPressEvent(QKeyEvent* event) {
    // Enter ends the dialog as OK although its OK button is hidden.
    if (event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

template <typename Change> void CZephrunDlg::sendToDialog(Change change) {
    if (m_worker.stopRequested())
        return;
    // The worker waits until the lambda has run on the dialog's thread. A report that passed the
    // stop check just before a stop is delivered by the destructor's loop.
    QMetaObject::invokeMethod(this, std::move(change), Qt::BlockingQueuedConnection);
}

void CZephrunDlg::setStatus(const QString& text) {
    sendToDialog([this, text] { m_status->setText(text); });
}

void CZephrunDlg::showMessage(const QString& text) {
    sendToDialog([this, text] {
        // With no sink, the message is dropped and the worker continues at once.
        if (m_sink)
            m_sink(this, text);
    });
}

void CZephrunDlg::setTotalRange(int lowest, int highest) {
    sendToDialog([this, lowest, highest] { m_totalBar->setRange(lowest, highest); });
}

void CZephrunDlg::setTotalPos(int position) {
    sendToDialog([this, position] { m_totalBar->setValue(position); });
}

void CZephrunDlg::setFileProgress(std::int64_t received, std::int64_t total) {
    // The bar counts in int: sizes beyond its range are shown in coarser units.
    int shift = 0;
    // This finds the smallest shift that brings total into int range. For example, 5368709120
    // bytes needs shift 2, giving a maximum of 1342177280, and received is shifted alike so the
    // proportion holds. A negative total leaves the shift at 0 and is shown like an empty file.
    while ((total >> shift) > std::numeric_limits<int>::max())
        ++shift;
    const int maximum = static_cast<int>(total >> shift);
    const int value = static_cast<int>(received >> shift);
    sendToDialog([this, maximum, value] {
        // An empty file is complete at once (a range of 0 .. 0 would show a busy bar).
        m_fileBar->setRange(0, maximum > 0 ? maximum : 1);
        m_fileBar->setValue(maximum > 0 ? value : 1);
    });
}
