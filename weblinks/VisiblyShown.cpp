#include "VisiblyShown.h"

#include <QRect>
#include <QRegularExpression>
#include <QWebElement>
#include <QWebFrame>

#include <optional>

namespace {

// Below this, what the elements around a link leave of it does not show as a link: a page
// that wants a faint link still draws it above this.
constexpr double kLeastOpacity = 0.25;
// Below this across or high, what is left of a box shows nothing a person could make out or
// aim at: a link scaled down, turned edge-on or written a pixel high.
constexpr int kLeastSide = 3;

QString computed(const QWebElement& element, const char* property) {
    return element.styleProperty(QLatin1String(property), QWebElement::ComputedStyle).trimmed();
}

// The numbers of a computed value, in order: "auto" or a length in pixels or a percentage.
QStringList valuesOf(const QString& text) {
    static const QRegularExpression value(QStringLiteral("auto|-?[0-9.]+%?"));
    QStringList values;
    for (auto it = value.globalMatch(text); it.hasNext();)
        values << it.next().captured();
    return values;
}

// A length of `value` against `whole`: pixels, or a percentage of it.
int lengthOf(const QString& value, int whole) {
    if (value.endsWith('%'))
        return qRound(value.chopped(1).toDouble() * whole / 100.0);
    return qRound(value.toDouble());
}

// The part of `element` and its content that its `clip: rect(top, right, bottom, left)` keeps,
// for the absolutely and fixed placed elements that the property applies to; none otherwise.
std::optional<QRect> clipOf(const QWebElement& element) {
    const QString position = computed(element, "position");
    if (position != QLatin1String("absolute") && position != QLatin1String("fixed"))
        return std::nullopt;
    const QString clip = computed(element, "clip");
    if (!clip.startsWith(QLatin1String("rect(")))
        return std::nullopt;
    const QRect box = element.geometry();
    const QStringList edges = valuesOf(clip);
    if (edges.size() != 4)
        return QRect(); // a clip we cannot read keeps nothing we could vouch for
    const auto at = [&](int i, int automatic) {
        return edges[i] == QLatin1String("auto") ? automatic : lengthOf(edges[i], 0);
    };
    const int top = at(0, 0), right = at(1, box.width()), bottom = at(2, box.height()), left = at(3, 0);
    if (right <= left || bottom <= top)
        return QRect();
    return QRect(box.left() + left, box.top() + top, right - left, bottom - top);
}

// The part of `element` and its content that its clip path keeps: an inset from its box;
// any other shape is one we do not read, so it keeps nothing we could vouch for.
std::optional<QRect> clipPathOf(const QWebElement& element) {
    const QString path = computed(element, "-webkit-clip-path");
    if (path.isEmpty() || path == QLatin1String("none"))
        return std::nullopt;
    if (!path.startsWith(QLatin1String("inset(")))
        return QRect();
    const QRect box = element.geometry();
    // The offsets as written (one to four, like a margin's), before any rounding of corners.
    QStringList offsets = valuesOf(path.section(QLatin1String(" round "), 0, 0));
    if (offsets.isEmpty() || offsets.size() > 4 || offsets.contains(QLatin1String("auto")))
        return QRect();
    while (offsets.size() < 4)
        offsets << offsets[offsets.size() == 3 ? 1 : 0];
    const int top = lengthOf(offsets[0], box.height()), right = lengthOf(offsets[1], box.width()),
              bottom = lengthOf(offsets[2], box.height()), left = lengthOf(offsets[3], box.width());
    return box.adjusted(left, top, -right, -bottom);
}

// How opaque `element` draws itself and its content: its opacity, and any opacity() of its
// filter (the unprefixed property reads the same).
double opacityOf(const QWebElement& element) {
    bool ok = false;
    double opacity = computed(element, "opacity").toDouble(&ok);
    if (!ok)
        opacity = 1.0;
    static const QRegularExpression fade(QStringLiteral("opacity\\(\\s*([0-9.]+)(%?)\\s*\\)"));
    for (auto it = fade.globalMatch(computed(element, "-webkit-filter")); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const double amount = m.captured(1).toDouble() / (m.captured(2).isEmpty() ? 1.0 : 100.0);
        opacity *= qBound(0.0, amount, 1.0);
    }
    return opacity;
}

// Cuts `box` (in the coordinates of the document of `frame`) to what `element`, the frame's view
// and the elements around `element` leave visible, and takes their opacity into `opacity`.
// `frameContent`: `box` lies in a frame that `element` shows, which draws nothing past the
// element's box (as scaled on the page) whatever its overflow. False when the element or one
// around it is hidden.
bool cutInFrame(const QWebElement& element, QWebFrame* frame, bool frameContent, QRect& box,
                double& opacity) {
    if (computed(element, "visibility") != QLatin1String("visible"))
        return false;
    box &= QRect(frame->scrollPosition(), frame->geometry().size());
    for (QWebElement e = element; !e.isNull() && !box.isEmpty(); e = e.parent()) {
        if (computed(e, "display") == QLatin1String("none"))
            return false;
        opacity *= opacityOf(e);
        if (const std::optional<QRect> clip = clipOf(e))
            box &= *clip;
        if (const std::optional<QRect> clip = clipPathOf(e))
            box &= *clip;
        // The document's and the body's overflow belong to the view, whose edges cut already.
        const QString tag = e.tagName().toLower();
        const bool cuts = e == element ? frameContent
                                       : tag != QLatin1String("html") && tag != QLatin1String("body") &&
                                             computed(e, "overflow") != QLatin1String("visible");
        if (cuts)
            box &= e.geometry();
    }
    return !box.isEmpty();
}

} // namespace

bool visiblyShown(const QWebElement& element) {
    if (element.isNull() || !element.webFrame())
        return false;
    // The element's box, carried out through the frames that hold it and cut at each.
    QRect box = element.geometry();
    double opacity = 1.0;
    QWebElement at = element;
    for (QWebFrame* frame = element.webFrame(); frame; frame = frame->parentFrame()) {
        if (at.isNull() || !cutInFrame(at, frame, at != element, box, opacity))
            return false;
        // A frame's place is given in the document around it.
        box.translate(frame->geometry().topLeft() - frame->scrollPosition());
        at = frame->ownerElement(); // the frame's own element, in the frame around it
    }
    return box.width() >= kLeastSide && box.height() >= kLeastSide && opacity >= kLeastOpacity;
}
