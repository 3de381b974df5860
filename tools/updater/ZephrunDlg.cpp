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
      sink_(std::move(sink)), worker_(std::move(options), *this) {
    setWindowTitle(QStringLiteral("客户端更新程序"));
    setFont(companion::dialogFont());
    setFixedSize(companion::dialogUnits(this, 0, 0, 178, 75).size());

    totalBar_ = new QProgressBar(this);
    totalBar_->setObjectName(QStringLiteral("totalProgress"));
    totalBar_->setGeometry(companion::dialogUnits(this, 7, 6, 161, 14));
    totalBar_->setTextVisible(false);
    totalBar_->setValue(0);
    fileBar_ = new QProgressBar(this);
    fileBar_->setObjectName(QStringLiteral("fileProgress"));
    fileBar_->setGeometry(companion::dialogUnits(this, 7, 26, 161, 14));
    fileBar_->setTextVisible(false);
    fileBar_->setValue(0);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setGeometry(companion::dialogUnits(this, 7, 48, 162, 26));
    status_->setWordWrap(true);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* speed = new QLabel(QStringLiteral("速度:"), this); // never shown
    speed->setGeometry(companion::dialogUnits(this, 163, 19, 15, 12));
    speed->hide();
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setGeometry(companion::dialogUnits(this, 149, 33, 29, 10));
    ok->setDefault(true);
    ok->hide();
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    OnInitDialog();
}

CZephrunDlg::~CZephrunDlg() {
    if (!thread_.joinable())
        return;
    destroying_ = true;
    worker_.requestStop();
    // A report sent just before the stop may be waiting for this thread: deliver it.
    while (running_) {
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    thread_.join();
}

void CZephrunDlg::OnInitDialog() {
    const QIcon icon = programIcon();
    setWindowIcon(icon);
    companion::addAboutEntry(this, QString::fromLatin1(ProgramName), icon);
    status_->setText(QStringLiteral("开始更新,请稍候..."));
    running_ = true;
    thread_ = std::thread([this] { UpdateThreadProc(); });
}

void CZephrunDlg::UpdateThreadProc() {
    const zephrun::UpdateEnd end = worker_.RunUpdate();
    QMetaObject::invokeMethod(
        this, [this, end] { onWorkerEnded(end); }, Qt::QueuedConnection);
    running_ = false;
}

void CZephrunDlg::onWorkerEnded(zephrun::UpdateEnd end) {
    if (destroying_)
        return; // the destructor joins the worker itself
    if (thread_.joinable())
        thread_.join();
    if (end == zephrun::UpdateEnd::Restarted)
        OnUpdateDone();
    else if (pendingResult_)
        QDialog::done(*pendingResult_);
    emit workerEnded(end);
}

void CZephrunDlg::OnUpdateDone() {
    QDialog::done(QDialog::Rejected);
}

void CZephrunDlg::done(int result) {
    if (running_ || thread_.joinable()) {
        if (!pendingResult_)
            status_->setText(QStringLiteral("正在停止更新,请稍候..."));
        pendingResult_ = result;
        worker_.requestStop();
        return;
    }
    QDialog::done(result);
}

QString CZephrunDlg::statusText() const {
    return status_->text();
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
    if (worker_.stopRequested())
        return;
    QMetaObject::invokeMethod(this, std::move(change), Qt::BlockingQueuedConnection);
}

void CZephrunDlg::setStatus(const QString& text) {
    sendToDialog([this, text] { status_->setText(text); });
}

void CZephrunDlg::showMessage(const QString& text) {
    sendToDialog([this, text] {
        if (sink_)
            sink_(this, text);
    });
}

void CZephrunDlg::setTotalRange(int lowest, int highest) {
    sendToDialog([this, lowest, highest] { totalBar_->setRange(lowest, highest); });
}

void CZephrunDlg::setTotalPos(int position) {
    sendToDialog([this, position] { totalBar_->setValue(position); });
}

void CZephrunDlg::setFileProgress(std::int64_t received, std::int64_t total) {
    // The bar counts in int: sizes beyond its range are shown in coarser units.
    int shift = 0;
    while ((total >> shift) > std::numeric_limits<int>::max())
        ++shift;
    const int maximum = static_cast<int>(total >> shift);
    const int value = static_cast<int>(received >> shift);
    sendToDialog([this, maximum, value] {
        // An empty file is complete at once (a range of 0 .. 0 would show a busy bar).
        fileBar_->setRange(0, maximum > 0 ? maximum : 1);
        fileBar_->setValue(maximum > 0 ? value : 1);
    });
}
