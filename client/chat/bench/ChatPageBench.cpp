// A buddy chat window's receive page through a long conversation, one message an event-loop
// turn as they come from the network (so each turn also lays out and paints), on an X display:
//   corvane_chat_page_bench [count]   (10,000 by default)
// Printed for received messages and for the own messages of the send path (typed, sent,
// shown; no network): what one append costs at message 10, 1,000 and `count`, and how long
// a whole turn took there, painting included, and the GUI thread's processor time in it, which
// other load on the machine does not stretch (medians of 100 messages each). Then sends with
// four pictures chosen as the picture button chooses them beside sends of text alone, in turns,
// in the window as it opens and maximised: the GUI thread's processor time of the send itself
// (checked, shown, sent, the copies queued for the picture writer's thread), with the pictures
// put in the send pane before it, and of its whole turn.
#include "chat/BuddyChatDailog.h"
#include "chat/ChatPageBridge.h"
#include "chat/ChatPictureWriter.h"
#include "chat/ChatWebView.h"
#include "core/PlatformQt.h"
#include "core/SessionInfo.h"
#include "testing/XDisplay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebFrame>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

namespace {

double medianMs(std::vector<qint64> ns, int from) {
    const auto begin = ns.begin() + std::clamp(from, 0, static_cast<int>(ns.size()));
    std::vector<qint64> part(begin, std::min(begin + 100, ns.end()));
    if (part.empty())
        return 0;
    std::nth_element(part.begin(), part.begin() + part.size() / 2, part.end());
    return part[part.size() / 2] / 1e6;
}

qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<qint64>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Figures {
    std::vector<qint64> cost;    // of each append
    std::vector<qint64> costCpu; // the GUI thread's processor time in it
    std::vector<qint64> turn;    // from one append to the next
    std::vector<qint64> cpu;     // the GUI thread's processor time in that turn
};

// Runs `append(i)` for i below count, one an event-loop turn, noting the figures of each.
void run(int count, const std::function<void(int)>& append, Figures& f) {
    QElapsedTimer clock;
    clock.start();
    qint64 previous = 0;
    qint64 previousCpu = 0;
    int i = 0;
    QEventLoop loop;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 start = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        if (i > 0) {
            f.turn.push_back(start - previous);
            f.cpu.push_back(cpu - previousCpu);
        }
        previous = start;
        previousCpu = cpu;
        if (i == count) {
            loop.quit();
            return;
        }
        append(i++);
        f.cost.push_back(clock.nsecsElapsed() - start);
        f.costCpu.push_back(threadCpuNs() - cpu);
    });
    timer.start(0);
    loop.exec();
}

void print(const char* what, int count, const Figures& f) {
    std::printf("%s: one append at message 10 / 1,000 / %d: %.3f / %.3f / %.3f ms; a whole turn with "
                "painting %.2f / %.2f / %.2f ms (GUI thread processor time %.2f / %.2f / %.2f ms)\n",
                what, count, medianMs(f.cost, 10), medianMs(f.cost, 1000), medianMs(f.cost, count - 100),
                medianMs(f.turn, 10), medianMs(f.turn, 1000), medianMs(f.turn, count - 100),
                medianMs(f.cpu, 10), medianMs(f.cpu, 1000), medianMs(f.cpu, count - 100));
    std::fflush(stdout);
}

// Every other send carries the pictures; each kind's figures are the medians of its sends.
void comparePictureSends(BuddyChatDailog& window, const QStringList& pictures, int sends, const char* how) {
    Figures f;
    std::vector<qint64> sendCpu; // of onBtnSend alone: checked, shown, sent, copies queued
    run(
        2 * sends,
        [&](int i) {
            jsRun(window.sendView(), scriptCall("document.execCommand('insertText', false, '%1')",
                                                {QStringLiteral("message %1").arg(i)}));
            if (i % 2)
                for (const QString& picture : pictures)
                    window.insertPicture(picture);
            const qint64 before = threadCpuNs();
            window.onBtnSend();
            sendCpu.push_back(threadCpuNs() - before);
        },
        f);
    auto ofKind = [](const std::vector<qint64>& all, int kind) {
        std::vector<qint64> part;
        for (std::size_t i = kind; i < all.size(); i += 2)
            part.push_back(all[i]);
        return medianMs(part, 0);
    };
    // The turn after an append is the one that paints it.
    std::printf(
        "%s: a send of text alone / with %d chosen pictures: GUI thread processor time %.2f / %.2f "
        "ms in the send itself, %.2f / %.2f ms with the typing and the pictures put in, %.2f / %.2f ms "
        "in its whole turn\n",
        how, static_cast<int>(pictures.size()), ofKind(sendCpu, 0), ofKind(sendCpu, 1), ofKind(f.costCpu, 0),
        ofKind(f.costCpu, 1), ofKind(f.cpu, 0), ofKind(f.cpu, 1));
    std::fflush(stdout);
}

bool pageReady(QWebView* view) {
    QElapsedTimer clock;
    clock.start();
    while (view->page()->mainFrame()->evaluateJavaScript("typeof addMsgLeft").toString() != "function") {
        if (clock.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1200, std::atoi(argv[1])) : 10000;
    const auto display = testing_support::benchDisplay();
    // The copies the sender keeps of its pictures go to a folder of the run's own.
    QTemporaryDir documents;
    qputenv("XDG_DOCUMENTS_DIR", documents.path().toLocal8Bit());
    QApplication app(argc, argv);
    testing_support::printBenchPlatform(QGuiApplication::platformName().toStdString());
    SessionInfo::instance()->setUid(1);
    SessionInfo::instance()->setUsername("me");
    SessionInfo::instance()->setOnline(true); // no connection: the send path stops at the network
    ChatPictureWriter::instance()->start();   // as the controller starts it

    BuddyChatDailog window;
    window.setChatId(2);
    window.show();
    if (!pageReady(window.recvView()))
        return 1;
    const QString head = chatDefaultHeadPath();
    Figures received;
    run(
        count,
        [&](int i) {
            window.appendMess(0, 2, u"bob", wide(QStringLiteral("received message %1, some words").arg(i)));
        },
        received);
    print("received", count, received);

    jsClear(window.recvView());
    jsSetFocus(window.sendView()); // sending keeps it there
    Figures own;
    run(
        count,
        [&](int i) {
            jsRun(window.sendView(), scriptCall("document.execCommand('insertText', false, '%1')",
                                                {QStringLiteral("own message %1").arg(i)}));
            window.onBtnSend();
        },
        own);
    print("own (typed, sent, shown)", count, own);

    QStringList pictures;
    const QColor colours[] = {Qt::darkGreen, Qt::darkRed, Qt::darkBlue, Qt::darkYellow};
    for (const QColor& colour : colours) {
        QImage picture(200, 150, QImage::Format_RGB32);
        picture.fill(colour);
        pictures << documents.filePath(QStringLiteral("chosen %1.png").arg(pictures.size()));
        if (!picture.save(pictures.last(), "PNG"))
            return 1;
    }
    jsClear(window.recvView());
    comparePictureSends(window, pictures, 100, "window as it opens");
    window.showMaximized();
    jsClear(window.recvView());
    comparePictureSends(window, pictures, 100, "maximised");
    // The copies of the sent pictures go into the run's folder before it is removed, not after.
    while (ChatPictureWriter::instance()->pending() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ChatPictureWriter::instance()->stop();
    return 0;
}
