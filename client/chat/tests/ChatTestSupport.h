#pragma once
// Shared pieces of the chat window tests: an application folder of their own (Face, Skins),
// pictures written on demand, and waiting for a page to be ready.
#include "chat/ChatMessageHtml.h"
#include "testing/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWebFrame>
#include <QWebView>

#include <chrono>
#include <thread>

namespace chat_test {

// Runs the event loop until `condition` holds or `timeout` passes.
inline bool pump(const std::function<bool()>& condition,
                 std::chrono::milliseconds timeout = testing_support::kHangDeadline) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline void writePicture(const QString& path, int width, int height = 20, QColor colour = Qt::red) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    image.save(path, "PNG");
}

// A temporary application folder with two emoticons and the placeholder.
class AppFolder {
public:
    AppFolder() : root(QString::fromStdString(dir.path())) {
        writePicture(root + "/Face/smile.png", 24, 24, Qt::yellow);
        writePicture(root + "/Face/wink face.png", 24, 24, Qt::green);
        writePicture(root + "/Skins/NotReach.gif", 32, 32, Qt::gray);
        writePicture(root + "/Skins/DefBuddyHeadPic.png", 40, 40, Qt::blue);
        setChatAppFolder(root);
    }
    ~AppFolder() { setChatAppFolder(QString()); }
    QString path(const QString& name) const { return root + "/" + name; }

    testing_support::TempDir dir;
    QString root;
};

// The page's script has run and its body is parsed (on a busy machine the parser may pause
// between the two).
inline bool pageReady(QWebView* view, const char* function) {
    return pump([&] {
        return view->page()
            ->mainFrame()
            ->evaluateJavaScript(
                QStringLiteral("typeof %1 == 'function' && document.readyState != 'loading'").arg(function))
            .toBool();
    });
}

// Puts `html` on the clipboard and pastes it into the view, as the user's Ctrl+V does.
inline void pasteHtml(QWebView* view, const QString& html) {
    auto* data = new QMimeData;
    data->setHtml(html);
    data->setText(QStringLiteral("pasted"));
    QApplication::clipboard()->setMimeData(data);
    view->setFocus();
    view->page()->triggerAction(QWebPage::Paste);
}

// Waits until every picture of the view's page has loaded or failed to.
inline bool picturesLoaded(QWebView* view) {
    return pump([&] {
        return view->page()
            ->mainFrame()
            ->evaluateJavaScript(
                "Array.prototype.every.call(document.images, function(i){return i.complete})")
            .toBool();
    });
}

// Stands in for a window as the pages' "qt_win_obj".
class PageRecorder : public QObject {
    Q_OBJECT
public:
    QStringList sent, clicked, copied;
public slots:
    void onJsSend(QString html) { sent << html; }
    void onJsClickImg(QString src) { clicked << src; }
    void onJsCopy(QString text) { copied << text; }
};

} // namespace chat_test
