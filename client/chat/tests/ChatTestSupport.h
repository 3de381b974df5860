#pragma once
// Shared pieces of the chat window tests: an application folder of their own (Face, Skins),
// pictures written on demand, and waiting for a page to be ready.
#include "chat/ChatMessageHtml.h"
#include "chat/ChatPictureStore.h"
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
#include <vector>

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

// The picture file `source` kept as the client keeps a picture of `senderUid`'s that came with an
// earlier message; the kept file, empty when it could not be written.
inline QString keepAsReceived(int senderUid, const QString& imgId, const QString& source) {
    const std::string bytes = testing_support::readFile(source.toStdString());
    return saveChatPicture(senderUid, imgId, "." + QFileInfo(source).suffix(), bytes.data(),
                           static_cast<qint64>(bytes.size()));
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

// Markup a paste can carry to keep a local picture from the user's view, or to show another
// picture in its place. %1: the picture's tag attributes (its file and kind), %2: the address
// of another picture.
struct HostilePaste {
    const char* what;
    const char* markup;
};
inline const std::vector<HostilePaste>& hostilePastes() {
    static const std::vector<HostilePaste> pastes = {
        {"display none", "<img %1 style=\"display:none\">"},
        {"one pixel", "<img %1 width=\"1\" height=\"1\">"},
        {"no width", "<img %1 width=\"0\">"},
        {"half its size", "<img %1 width=\"100\" height=\"50\">"},
        {"shrunk", "<img %1 style=\"transform:scale(0.05)\">"},
        {"invisible", "<img %1 style=\"visibility:hidden\">"},
        {"all but transparent", "<span style=\"opacity:0.02\"><img %1></span>"},
        {"filtered away", "<img %1 style=\"filter:opacity(0)\">"},
        {"clipped by its box", "<div style=\"width:3px;height:3px;overflow:hidden\"><img %1></div>"},
        {"scrolled away in its box",
         "<div style=\"height:20px;overflow:hidden\"><div style=\"height:600px\"></div><img %1></div>"},
        {"outside the page", "<img %1 style=\"position:absolute;left:-9999px\">"},
        {"covered",
         "<span style=\"position:relative;display:inline-block\"><img %1><span style=\"position:absolute;"
         "left:0;top:0;width:200px;height:100px;background:#fe0000\"></span></span>"},
        {"clip path", "<img %1 style=\"-webkit-clip-path:inset(50%)\">"},
        {"picture moved out of its box", "<img %1 style=\"object-position:9999px 9999px\">"},
        {"room for the picture taken by padding over a background",
         "<img %1 style=\"width:0;height:0;padding:50px 100px;background:#00f\">"},
        {"room for the picture taken by a border", "<img %1 style=\"width:0;height:0;border:solid #00f;"
                                                   "border-width:50px 100px\">"},
        {"half its size inside padding", "<img %1 style=\"width:100px;height:50px;padding:25px 50px\">"},
        {"under its own outline", "<img %1 style=\"outline:60px solid #00f;outline-offset:-60px\">"},
        {"another picture drawn in its place", "<img %1 style=\"content:url(%2)\">"},
        {"painted white by a prefixed filter", "<img %1 style=\"-webkit-filter:brightness(0) invert(1)\">"},
        {"painted white by inverting twice",
         "<img %1 style=\"-webkit-filter:invert(1) brightness(0) invert(1)\">"},
        {"painted white by the unprefixed filter", "<img %1 style=\"filter:brightness(0) invert(1)\">"},
        {"painted white by brightness", "<img %1 style=\"-webkit-filter:brightness(100)\">"},
        {"painted white by a wrapping element's filter",
         "<span style=\"-webkit-filter:brightness(0) invert(1)\"><img %1></span>"},
        {"painted white by a wrapping element's brightness",
         "<div style=\"filter:brightness(100)\"><img %1></div>"},
        {"another picture chosen from srcset", "<img %1 srcset=\"%2 1x\">"},
        {"another picture chosen from a source", "<picture><source srcset=\"%2\"><img %1></picture>"},
    };
    return pastes;
}

// A hostile paste's markup for the picture at `path` (type 1), `other` the picture shown instead.
inline QString hostileMarkup(const HostilePaste& paste, const QString& path, const QString& other) {
    return QString::fromUtf8(paste.markup)
        .replace(QStringLiteral("%2"), chatFileUrl(other))
        .arg("src=\"" + chatFileUrl(path) + "\" ntype=\"1\"");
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
