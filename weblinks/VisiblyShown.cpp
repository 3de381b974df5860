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

QString computed(const QWebElement& element, const char* property) {
    return element.styleProperty(QLatin1String(property), QWebElement::ComputedStyle).trimmed();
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
    static const QRegularExpression edge(QStringLiteral("auto|-?[0-9.]+"));
    QList<QString> edges;
    for (auto it = edge.globalMatch(clip); it.hasNext();)
        edges << it.next().captured();
    if (edges.size() != 4)
        return QRect(); // a clip we cannot read keeps nothing we could vouch for
    const auto at = [&](int i, int automatic) {
        return edges[i] == QLatin1String("auto") ? automatic : qRound(edges[i].toDouble());
    };
    const int top = at(0, 0), right = at(1, box.width()), bottom = at(2, box.height()), left = at(3, 0);
    if (right <= left || bottom <= top)
        return QRect();
    return QRect(box.left() + left, box.top() + top, right - left, bottom - top);
}

// `element` against its own frame: its box within the frame's view, cut by the ancestors that
// clip their content, and the look its style and theirs give it.
bool shownInFrame(const QWebElement& element, QWebFrame* frame) {
    if (computed(element, "visibility") != QLatin1String("visible"))
        return false;
    QRect box = element.geometry() & QRect(frame->scrollPosition(), frame->geometry().size());
    double opacity = 1.0;
    for (QWebElement e = element; !e.isNull() && !box.isEmpty(); e = e.parent()) {
        if (computed(e, "display") == QLatin1String("none"))
            return false;
        bool ok = false;
        const double own = computed(e, "opacity").toDouble(&ok);
        if (ok)
            opacity *= own;
        if (const std::optional<QRect> clip = clipOf(e))
            box &= *clip;
        // The document's and the body's overflow belong to the view, whose edges cut already.
        const QString tag = e.tagName().toLower();
        if (e != element && tag != QLatin1String("html") && tag != QLatin1String("body") &&
            computed(e, "overflow") != QLatin1String("visible"))
            box &= e.geometry();
    }
    return !box.isEmpty() && opacity >= kLeastOpacity;
}

} // namespace

bool visiblyShown(const QWebElement& element) {
    QWebElement at = element;
    for (QWebFrame* frame = element.webFrame(); frame; frame = frame->parentFrame()) {
        if (at.isNull() || !shownInFrame(at, frame))
            return false;
        at = frame->ownerElement(); // the frame's own element, in the frame around it
    }
    return !element.isNull() && element.webFrame();
}
