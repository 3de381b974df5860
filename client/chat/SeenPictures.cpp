#include "chat/SeenPictures.h"

#include "chat/ChatMessageHtml.h"

#include <QImage>
#include <QPainter>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>

#include <climits>

namespace {

// Pictures looked at in one pane; a paste of thousands is not drawn thousands of times.
constexpr int kMostLooked = 32;
// A pixel counts as drawn when it moves at least this far between the black and the white.
constexpr int kDrawnStep = 128;
// A picture shows when at least a quarter of its visible area is drawn (transparent parts
// of a picture are not drawn).
constexpr int kDrawnShare = 4;

// The size a picture shows at when nothing shrinks it: its own, fitted to the pane's width.
QSize ownSize(QWebElement& img) {
    const qint64 width = img.evaluateJavaScript(QStringLiteral("this.naturalWidth")).toLongLong();
    const qint64 height = img.evaluateJavaScript(QStringLiteral("this.naturalHeight")).toLongLong();
    if (width <= 0 || height <= 0)
        return {};
    if (width <= kChatPictureWidth)
        return QSize(int(width), int(qMin<qint64>(height, INT_MAX)));
    return QSize(kChatPictureWidth, int(qBound<qint64>(1, height * kChatPictureWidth / width, INT_MAX)));
}

// A computed length of the picture's style in whole pixels; 0 for anything else.
int pixels(QWebElement& img, const char* property) {
    const QString value = img.styleProperty(QLatin1String(property), QWebElement::ComputedStyle);
    return value.endsWith(QLatin1String("px")) ? qRound(value.leftRef(value.size() - 2).toDouble()) : 0;
}

// Where the picture itself is drawn: its box without padding and border, which markup can
// paint to look like a picture while the picture has no room.
QRect contentBox(QWebElement& img) {
    const int left = pixels(img, "padding-left") + pixels(img, "border-left-width");
    const int top = pixels(img, "padding-top") + pixels(img, "border-top-width");
    const int right = pixels(img, "padding-right") + pixels(img, "border-right-width");
    const int bottom = pixels(img, "padding-bottom") + pixels(img, "border-bottom-width");
    return img.geometry().adjusted(left, top, -right, -bottom);
}

// A content property draws another picture in place of the file's.
bool drawsOtherContent(QWebElement& img) {
    const QString content = img.styleProperty(QStringLiteral("content"), QWebElement::ComputedStyle);
    return !content.isEmpty() && content != QLatin1String("none") && content != QLatin1String("normal");
}

// The frame's visible area as drawn with the picture's style attribute `style`. The attribute
// is written as text: a style set through the element's style object leaves an empty
// attribute behind once removed.
QImage drawnWith(QWebFrame* frame, QWebElement& img, const QString& style) {
    img.setAttribute(QStringLiteral("style"), style);
    QImage image(frame->page()->viewportSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    frame->render(&painter, QWebFrame::ContentsLayer);
    return image;
}

bool differs(QRgb a, QRgb b) {
    return qAbs(qRed(a) - qRed(b)) >= kDrawnStep || qAbs(qGreen(a) - qGreen(b)) >= kDrawnStep ||
           qAbs(qBlue(a) - qBlue(b)) >= kDrawnStep;
}

// The pixels of `area` where the picture itself makes the difference: drawn black or white, it
// changes what the pane shows against the same pane with the picture moved out of its box.
int drawnPixels(const QImage (&with)[2], const QImage (&without)[2], const QRect& area) {
    int drawn = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (differs(with[0].pixel(x, y), without[0].pixel(x, y)) ||
                differs(with[1].pixel(x, y), without[1].pixel(x, y)))
                ++drawn;
        }
    }
    return drawn;
}

bool isSeen(QWebFrame* frame, QWebElement img) {
    const QSize own = ownSize(img);
    const QRect box = contentBox(img);
    if (own.isEmpty() || box.width() < own.width() - 1 || box.height() < own.height() - 1 ||
        drawsOtherContent(img))
        return false;
    // Scrolled to as the user would with the pane's scroll bar; boxes inside the page that
    // clip or scroll are left as they are.
    const QSize viewport = frame->page()->viewportSize();
    if (!QRect(frame->scrollPosition(), viewport).contains(box))
        frame->setScrollPosition(box.topLeft());
    const QRect area = box.translated(-frame->scrollPosition()) & QRect(QPoint(), viewport);
    if (area.isEmpty())
        return false;

    const bool styled = img.hasAttribute(QStringLiteral("style"));
    const QString style = img.attribute(QStringLiteral("style"));
    // The picture's own filters first, so that one hiding it still hides it. Its own
    // background goes, so that a picture in front of one shows; what the box paints over it
    // (an outline) stays and hides it.
    const QString filter = img.styleProperty(QStringLiteral("-webkit-filter"), QWebElement::ComputedStyle);
    const QString probe =
        style + QStringLiteral(";background:none !important;box-shadow:none !important;-webkit-filter:") +
        (filter == QLatin1String("none") ? QString() : filter + ' ');
    const QString tones[2] = {QStringLiteral("brightness(0) !important"),
                              QStringLiteral("brightness(0) invert(1) !important")};
    const QString movedOut = QStringLiteral(";object-position:-99999px -99999px !important");
    const QImage with[2] = {drawnWith(frame, img, probe + tones[0]), drawnWith(frame, img, probe + tones[1])};
    const QImage without[2] = {drawnWith(frame, img, probe + tones[0] + movedOut),
                               drawnWith(frame, img, probe + tones[1] + movedOut)};
    if (styled)
        img.setAttribute(QStringLiteral("style"), style);
    else
        img.removeAttribute(QStringLiteral("style"));
    return qint64(drawnPixels(with, without, area)) * kDrawnShare >= qint64(area.width()) * area.height();
}

} // namespace

QSet<QString> seenPictures(QWebFrame* frame, int enough) {
    QSet<QString> seen;
    if (!frame)
        return seen;
    const QPoint scroll = frame->scrollPosition();
    int looked = 0;
    for (QWebElement img : frame->findAllElements(QStringLiteral("img"))) {
        if (seen.size() >= enough || looked >= kMostLooked)
            break;
        if (chatPictureType(img.attribute(QStringLiteral("ntype"))) == 0)
            continue;
        const QString path = chatLocalPathOf(img.attribute(QStringLiteral("src")));
        if (path.isEmpty() || seen.contains(path))
            continue;
        ++looked;
        if (isSeen(frame, img))
            seen.insert(path);
    }
    frame->setScrollPosition(scroll);
    return seen;
}
