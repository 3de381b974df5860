// HtmlEditorDemo [--quit-after MS]: the HTML editor control in a window of its own. Once the
// editor reports ready, it receives formatted text, a table and a picture; the content goes to
// standard output whenever the editor loses the focus, and at the end.
#include "holbrin/MRichEditCtrl.h"
#include "win32/Windows.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

// A window with a handle: the owner of the placeholder and the receiver of the editor's codes.
class Window : public QWidget, public platform::MessageHandler {
public:
    Window() { handle = platform::registerWindow(this); }
    ~Window() override { platform::unregisterWindow(handle); }
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM) override {
        if (message == CHtmlEditor::NotifyMessage && onCode)
            onCode(static_cast<int>(wParam));
        return 0;
    }
    HWND handle = nullptr;
    std::function<void(int)> onCode;
};

QString makePicture(const QString& folder) {
    QImage image(96, 64, QImage::Format_RGB32);
    image.fill(QColor(0x2e, 0x86, 0xc1));
    QPainter p(&image);
    p.setPen(Qt::white);
    p.setBrush(QColor(0xf5, 0xb0, 0x41));
    p.drawEllipse(QPoint(30, 32), 18, 18);
    p.drawText(QRect(50, 0, 46, 64), Qt::AlignCenter, QStringLiteral("图片"));
    p.end();
    const QString path = folder + QStringLiteral("/picture.png");
    image.save(path);
    return path;
}

std::u16string wide(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}

void print(const char* label, const WCHAR* text) {
    std::printf("%s:\n%s\n", label, QString::fromUtf16(text).toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int quitAfter = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == QLatin1String("--quit-after"))
            quitAfter = QString::fromLocal8Bit(argv[i + 1]).toInt();

    QTemporaryDir pictures;
    const QString picture = makePicture(pictures.path());

    Window window;
    window.setWindowTitle(QStringLiteral("HTML 编辑器演示"));
    window.resize(560, 380);
    auto* placeholder = new Window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(placeholder);
    window.show();

    MRichEditCtrl editor;
    window.onCode = [&](int code) {
        if (code == eEditorReady) {
            QTimer::singleShot(0, [&] {
                editor.initStyle();
                editor.setFont(14, 0x203040);
                editor.insertHtml(
                    u"<div><font size=5><b>Sorvan 编辑器</b></font></div>"
                    u"<div>普通文字, <b>粗体</b>, <i>斜体</i>, <u>下划线</u>, "
                    u"<font color=#c0392b>红色</font>.</div>"
                    u"<table border=1 cellpadding=3><tr><td><div>名称</div></td><td><div>数量</div></td>"
                    u"</tr><tr><td><div>苹果</div></td><td><div>3</div></td></tr></table><div>图片: </div>");
                editor.scrollToEnd();
                editor.insertImg(wide(QDir::fromNativeSeparators(picture)).c_str(), 0, 1);
                editor.move(0, 0, window.width(), window.height());
                editor.show();
            });
        } else if (code == eEditorKillFocus) {
            print("content", editor.getInput(false));
        }
    };
    // The placeholder has its place once the window is laid out.
    QTimer::singleShot(0, [&] {
        if (!editor.create(placeholder->handle, window.handle)) {
            std::fprintf(stderr, "the editor could not be created\n");
            app.exit(1);
        }
    });
    if (quitAfter > 0)
        QTimer::singleShot(quitAfter, [&] { app.quit(); });
    const int code = app.exec();
    if (editor.isInit())
        print("content", editor.getInput(false));
    editor.destroy();
    return code;
}
