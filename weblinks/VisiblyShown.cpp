#include "VisiblyShown.h"

#include <QColor>
#include <QGlyphRun>
#include <QHash>
#include <QPoint>
#include <QRect>
#include <QRegularExpression>
#include <QTextLayout>
#include <QVector>
#include <QWebElement>
#include <QWebFrame>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace {

// Below this, what the elements around a link leave of it does not show as a link: a page
// that wants a faint link still draws it above this. A colour's own alpha counts the same.
constexpr double kLeastOpacity = 0.25;
// Below this across or high, what is left of a box shows nothing a person could make out or
// aim at: a link scaled down, turned edge-on or written a pixel high.
constexpr int kLeastSide = 3;
// The most elements read for what a link or button draws, or between it and what the pointer is
// on: a page does not make each click read a tree without end. A link whose drawing lies past
// them shows nothing we could vouch for.
constexpr int kMostElements = 256;
// The most characters that no table of Qt's tells whether they print (private or unassigned ones)
// looked up in the fonts: a page does not make each click lay out characters without end.
constexpr int kMostCharactersAsked = 4096;

QString computed(const QWebElement& element, const QByteArray& property) {
    return element.styleProperty(QLatin1String(property), QWebElement::ComputedStyle).trimmed();
}

QString tagOf(const QWebElement& element) {
    return element.tagName().toLower();
}

// The numbers of a computed value, in order: "auto" or a length in pixels or a percentage.
QStringList valuesOf(const QString& text) {
    static const QRegularExpression value(QStringLiteral("auto|-?[0-9.]+%?"));
    QStringList values;
    for (auto it = value.globalMatch(text); it.hasNext();)
        values << it.next().captured();
    return values;
}

// A length of `value` against `whole`: pixels, which `unit` makes pixels of the screen, or a
// percentage of it.
int lengthOf(const QString& value, int whole, double unit = 1.0) {
    if (value.endsWith('%'))
        return qRound(value.chopped(1).toDouble() * whole / 100.0);
    return qRound(value.toDouble() * unit);
}

// A computed length (a border's or padding's width, a font's size) in pixels of the screen, which
// `unit` makes of one of the computed pixels; 0 when there is none.
double pixelsOf(const QWebElement& element, const QByteArray& property, double unit) {
    return valuesOf(computed(element, property)).value(0).toDouble() * unit;
}

// The comma-separated layers of a computed value (a background's or mask's images, sizes...),
// commas inside brackets and quotes kept.
QStringList layersOf(const QString& text) {
    QStringList layers;
    int depth = 0;
    QChar quote;
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = QChar();
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            layers << text.mid(start, i - start).trimmed();
            start = i + 1;
        }
    }
    layers << text.mid(start).trimmed();
    return layers;
}

// Layer `i` of a layered property: a list shorter than the images repeats to their number.
QString layerAt(const QStringList& layers, int i) {
    return layers[i % layers.size()];
}

// The alpha of a colour as computed styles write it ("rgba(0, 0, 0, 0)", "rgb(...)", a name,
// "#rgb", "currentcolor": that of `element`); none for a word that is no colour.
std::optional<double> alphaOf(const QString& colour, const QWebElement& element) {
    static const QRegularExpression function(QStringLiteral("^(?:rgb|hsl)a?\\(([^)]*)\\)$"));
    const QString text = colour.trimmed().toLower();
    if (const QRegularExpressionMatch m = function.match(text); m.hasMatch()) {
        const QStringList parts =
            m.captured(1).split(QRegularExpression(QStringLiteral("[,/\\s]+")), Qt::SkipEmptyParts);
        if (parts.size() < 4)
            return 1.0;
        const QString alpha = parts[3];
        return qBound(0.0, alpha.endsWith('%') ? alpha.chopped(1).toDouble() / 100.0 : alpha.toDouble(), 1.0);
    }
    if (text == QLatin1String("currentcolor"))
        return alphaOf(computed(element, "color"), element);
    if (!QColor::isValidColor(text))
        return std::nullopt;
    return QColor(text).alphaF();
}

// How opaque an image of a computed value draws at most: a gradient by its most opaque stop;
// none for anything else (a picture, whose pixels are not read).
std::optional<double> gradientOpacity(const QString& image, const QWebElement& element) {
    static const QRegularExpression gradient(
        QStringLiteral("^(?:-webkit-)?(?:repeating-)?(?:(?:linear|radial)-)?gradient\\("));
    static const QRegularExpression word(QStringLiteral("(?:rgb|hsl)a?\\([^)]*\\)|#[0-9a-f]+|[a-z]+"));
    const QString text = image.trimmed().toLower();
    if (!gradient.match(text).hasMatch() || text.contains(QLatin1String("url(")))
        return std::nullopt;
    std::optional<double> most;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        if (const std::optional<double> alpha = alphaOf(it.next().captured(), element))
            most = std::max(most.value_or(0.0), *alpha);
    }
    return most;
}

// Whether a layer of a mask covers the whole box: it repeats both ways, or lies in the corner at
// the box's own size, and is not of no size.
bool coversBox(const QString& size, const QString& repeat, const QString& position) {
    const QStringList sizes = valuesOf(size);
    const auto none = [](const QString& v) { return v != QLatin1String("auto") && lengthOf(v, 100) <= 0; };
    if (std::any_of(sizes.begin(), sizes.end(), none))
        return false;
    static const QRegularExpression tiled(QStringLiteral("^(?:(?:repeat|round)\\s*)+$"));
    if (tiled.match(repeat).hasMatch())
        return true;
    const QStringList at = valuesOf(position);
    const bool inCorner =
        std::all_of(at.begin(), at.end(), [](const QString& v) { return lengthOf(v, 100) == 0; });
    const bool whole = std::all_of(sizes.begin(), sizes.end(), [](const QString& v) {
        return v == QLatin1String("auto") || (v.endsWith('%') && lengthOf(v, 100) >= 100);
    });
    return inCorner && whole;
}

// How much of `element` and its content its mask lets through at most: all without a mask; by
// a mask of gradients over the whole box, its most opaque stop. A picture's pixels, a tile that
// leaves part of the box, a mask clipped, placed or combined otherwise, are not read: such a
// mask lets through nothing we could vouch for.
double maskOpacityOf(const QWebElement& element) {
    const QString image = computed(element, "-webkit-mask-image");
    const QString boxImage = computed(element, "-webkit-mask-box-image-source");
    const QString svgMask = computed(element, "mask");
    if ((!boxImage.isEmpty() && boxImage != QLatin1String("none")) ||
        (!svgMask.isEmpty() && svgMask != QLatin1String("none")))
        return 0.0;
    if (image.isEmpty() || image == QLatin1String("none"))
        return 1.0;
    const QStringList images = layersOf(image);
    const QStringList sizes = layersOf(computed(element, "-webkit-mask-size"));
    const QStringList repeats = layersOf(computed(element, "-webkit-mask-repeat"));
    const QStringList positions = layersOf(computed(element, "-webkit-mask-position"));
    const QStringList composites = layersOf(computed(element, "-webkit-mask-composite"));
    const QStringList clips = layersOf(computed(element, "-webkit-mask-clip"));
    const QStringList origins = layersOf(computed(element, "-webkit-mask-origin"));
    double most = 0.0;
    for (int i = 0; i < images.size(); ++i) {
        if (layerAt(composites, i) != QLatin1String("source-over") ||
            layerAt(clips, i) != QLatin1String("border-box") ||
            layerAt(origins, i) != QLatin1String("border-box"))
            return 0.0;
        if (images[i] != QLatin1String("none") &&
            coversBox(layerAt(sizes, i), layerAt(repeats, i), layerAt(positions, i)))
            most = std::max(most, gradientOpacity(images[i], element).value_or(0.0));
    }
    return most;
}

// The part of `element` and its content that its `clip: rect(top, right, bottom, left)` keeps,
// for the absolutely and fixed placed elements that the property applies to; none otherwise.
std::optional<QRect> clipOf(const QWebElement& element, const std::function<double()>& unit) {
    const QString position = computed(element, "position");
    if (position != QLatin1String("absolute") && position != QLatin1String("fixed"))
        return std::nullopt;
    const QString clip = computed(element, "clip");
    if (!clip.startsWith(QLatin1String("rect(")))
        return std::nullopt;
    const QRect box = element.geometry();
    const double scale = unit();
    const QStringList edges = valuesOf(clip);
    if (edges.size() != 4)
        return QRect(); // a clip we cannot read keeps nothing we could vouch for
    const auto at = [&](int i, int automatic) {
        return edges[i] == QLatin1String("auto") ? automatic : lengthOf(edges[i], 0, scale);
    };
    const int top = at(0, 0), right = at(1, box.width()), bottom = at(2, box.height()), left = at(3, 0);
    if (right <= left || bottom <= top)
        return QRect();
    return QRect(box.left() + left, box.top() + top, right - left, bottom - top);
}

// The part of `element` and its content that its clip path keeps: an inset from its box;
// any other shape is one we do not read, so it keeps nothing we could vouch for.
std::optional<QRect> clipPathOf(const QWebElement& element, const std::function<double()>& unit) {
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
    const double scale = unit();
    const int top = lengthOf(offsets[0], box.height(), scale),
              right = lengthOf(offsets[1], box.width(), scale),
              bottom = lengthOf(offsets[2], box.height(), scale),
              left = lengthOf(offsets[3], box.width(), scale);
    return box.adjusted(left, top, -right, -bottom);
}

// How opaque `element` draws itself and its content: its opacity, any opacity() of its filter
// (the unprefixed property reads the same) and what its mask lets through. A filter of a picture
// (url()) may do anything to the pixels: it lets through nothing we could vouch for.
double opacityOf(const QWebElement& element) {
    bool ok = false;
    double opacity = computed(element, "opacity").toDouble(&ok);
    if (!ok)
        opacity = 1.0;
    const QString filter = computed(element, "-webkit-filter");
    if (filter.contains(QLatin1String("url(")))
        return 0.0;
    static const QRegularExpression fade(QStringLiteral("opacity\\(\\s*([0-9.]+)(%?)\\s*\\)"));
    for (auto it = fade.globalMatch(filter); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const double amount = m.captured(1).toDouble() / (m.captured(2).isEmpty() ? 1.0 : 100.0);
        opacity *= qBound(0.0, amount, 1.0);
    }
    return opacity * maskOpacityOf(element);
}

// How much `element`'s own transform scales it and its content: along the axis it shrinks most,
// perspective aside. Computed styles give no more than a matrix.
double transformScaleOf(const QWebElement& element) {
    const QString transform = computed(element, "-webkit-transform");
    static const QRegularExpression number(QStringLiteral("-?[0-9.]+(?:e-?[0-9]+)?"));
    QVector<double> m;
    for (auto it = number.globalMatch(transform.section('(', 1)); it.hasNext();)
        m << it.next().captured().toDouble();
    // The columns of x and y: a, b and c, d of matrix(); m11, m12 and m21, m22 of matrix3d().
    const int y = transform.startsWith(QLatin1String("matrix3d(")) ? 4 : 2;
    if (m.size() < y + 2)
        return 1.0;
    return std::min(std::hypot(m[0], m[1]), std::hypot(m[y], m[y + 1]));
}

// The zoom of `element` alone (its effective zoom is that of every element around it together).
double zoomOf(const QWebElement& element) {
    bool ok = false;
    const double zoom = computed(element, "zoom").toDouble(&ok);
    return ok && zoom > 0 ? zoom : 1.0;
}

// The standard deviation of the blur of `element`'s own filter, in its computed pixels.
double blurOf(const QWebElement& element) {
    static const QRegularExpression blur(QStringLiteral("blur\\(\\s*([0-9.]+)px\\s*\\)"));
    double squares = 0.0;
    for (auto it = blur.globalMatch(computed(element, "-webkit-filter")); it.hasNext();)
        squares += std::pow(it.next().captured(1).toDouble(), 2);
    return std::sqrt(squares);
}

// How many pixels of the screen one computed pixel of `element` makes: computed lengths are those
// before the zoom of the element, of those around it and of its frame, and before the transforms
// of the element, of those around it and of the frames' elements.
double unitOf(const QWebElement& element) {
    double unit = 1.0;
    bool inner = true;
    for (QWebElement at = element; !at.isNull();) {
        for (QWebElement e = at; !e.isNull(); e = e.parent())
            unit *= transformScaleOf(e) * (inner ? zoomOf(e) : 1.0);
        if (inner && at.webFrame())
            unit *= at.webFrame()->zoomFactor();
        inner = false;
        at = at.webFrame() ? at.webFrame()->ownerElement() : QWebElement();
    }
    return unit;
}

// Where an element and its content may show (in its document's coordinates), how opaque, how
// many pixels of the screen a computed pixel of the element makes (unitOf) and how much what is
// drawn is blurred (the standard deviation, in pixels of the screen).
struct Sight {
    QRect region;
    double opacity = 1.0;
    double unit = 1.0;
    double blur = 0.0;
};

// Takes what `element`'s own style does to it and its content into `sight`: its opacity, clips
// and blur. `unit` gives that of `element` (asked only where a length needs it). False when it is
// not displayed.
bool takeOwnStyle(const QWebElement& element, const std::function<double()>& unit, Sight& sight) {
    if (computed(element, "display") == QLatin1String("none"))
        return false;
    sight.opacity *= opacityOf(element);
    if (const double blur = blurOf(element); blur > 0)
        sight.blur = std::hypot(sight.blur, blur * unit());
    if (const std::optional<QRect> clip = clipOf(element, unit))
        sight.region &= *clip;
    if (const std::optional<QRect> clip = clipPathOf(element, unit))
        sight.region &= *clip;
    return true;
}

// Takes the style of `child`, inside the element that `sight` is of, into `sight`.
bool takeChildStyle(const QWebElement& child, Sight& sight) {
    sight.unit *= zoomOf(child) * transformScaleOf(child);
    return takeOwnStyle(
        child, [&] { return sight.unit; }, sight);
}

// Whether `element` cuts its content at its box. The document's and the body's overflow belong
// to the view, whose edges cut already.
bool cutsContent(const QWebElement& element) {
    const QString tag = tagOf(element);
    return tag != QLatin1String("html") && tag != QLatin1String("body") &&
           computed(element, "overflow") != QLatin1String("visible");
}

// Cuts `sight` (in the coordinates of the document of `frame`, the frame's view to begin with) to
// what `element` and the elements around it leave visible. `frameContent`: `sight` is that of a
// frame that `element` shows, which draws nothing past the element's box (as scaled on the page)
// whatever its overflow, nor anything while the element is hidden. False when nothing is left.
bool cutInFrame(const QWebElement& element, bool frameContent, Sight& sight) {
    if (frameContent && computed(element, "visibility") != QLatin1String("visible"))
        return false;
    for (QWebElement e = element; !e.isNull() && !sight.region.isEmpty(); e = e.parent()) {
        if (!takeOwnStyle(
                e, [&] { return unitOf(e); }, sight))
            return false;
        if (e == element ? frameContent : cutsContent(e))
            sight.region &= e.geometry();
    }
    return !sight.region.isEmpty();
}

// What the frames and the elements around `element`, and its own style, leave visible of it and
// its content, in its document's coordinates; none when it is hidden.
std::optional<Sight> sightOf(const QWebElement& element) {
    if (element.isNull() || !element.webFrame())
        return std::nullopt;
    Sight sight;
    QPoint shifted;
    QWebElement at = element;
    for (QWebFrame* frame = element.webFrame(); frame; frame = frame->parentFrame()) {
        const QRect view(frame->scrollPosition(), frame->geometry().size());
        const bool inner = at == element;
        sight.region = inner ? view : sight.region & view;
        if (at.isNull() || !cutInFrame(at, !inner, sight))
            return std::nullopt;
        // A frame's place is given in the document around it.
        const QPoint shift = frame->geometry().topLeft() - frame->scrollPosition();
        sight.region.translate(shift);
        shifted += shift;
        at = frame->ownerElement(); // the frame's own element, in the frame around it
    }
    sight.region.translate(-shifted);
    sight.unit = unitOf(element);
    return sight;
}

bool showsAlpha(std::optional<double> alpha, const Sight& sight) {
    return alpha && *alpha * sight.opacity >= kLeastOpacity;
}

// A picture draws what its source holds, whose pixels are not read: it counts by its box.
bool isPicture(const QWebElement& element) {
    const QString tag = tagOf(element);
    for (const char* picture : {"img", "svg", "canvas", "video", "object", "embed"}) {
        if (tag == QLatin1String(picture))
            return true;
    }
    return tag == QLatin1String("input") &&
           element.attribute(QStringLiteral("type")).trimmed().toLower() == QLatin1String("image");
}

// A form control drawn in the desktop's look: WebKit turns that off (appearance "none") once the
// page styles the control's background or border.
bool isDrawnControl(const QWebElement& element) {
    const QString tag = tagOf(element);
    const bool control =
        tag == QLatin1String("button") || tag == QLatin1String("select") ||
        tag == QLatin1String("textarea") ||
        (tag == QLatin1String("input") &&
         element.attribute(QStringLiteral("type")).trimmed().toLower() != QLatin1String("hidden"));
    return control && computed(element, "-webkit-appearance") != QLatin1String("none");
}

// Whether an image that `element` draws (a background's or border's) shows: a picture counts by
// the box it fills, a gradient by its most opaque stop.
bool imageShows(const QString& image, const QWebElement& element, const Sight& sight) {
    if (image.isEmpty() || image == QLatin1String("none"))
        return false;
    const std::optional<double> gradient = gradientOpacity(image, element);
    return !gradient || showsAlpha(gradient, sight);
}

// `box` less the widths of `element`'s sides named `prefix` + side + `suffix` (its border's or
// padding's).
QRect insetBy(const QRect& box, const QWebElement& element, const char* prefix, const char* suffix,
              double unit) {
    const auto side = [&](const char* name) {
        return qRound(pixelsOf(element, QByteArray(prefix) + name + suffix, unit));
    };
    return box.adjusted(side("left"), side("top"), -side("right"), -side("bottom"));
}

// The part of `element`'s box that a background clipped to `clip` paints: its border box, its
// padding box or its content box. (A background clipped to the text shows only through it.)
QRect paintedArea(const QWebElement& element, const QString& clip, double unit) {
    QRect area = element.geometry();
    if (clip == QLatin1String("padding-box") || clip == QLatin1String("content-box"))
        area = insetBy(area, element, "border-", "-width", unit);
    if (clip == QLatin1String("content-box"))
        area = insetBy(area, element, "padding-", "", unit);
    return area;
}

// Where one tile of a background layer lies along one axis of `area` (`start`, `whole` long), as
// far as computed styles tell: its size (px, a percentage, auto: the area's for a gradient, not
// known for a picture) and its place (px or a percentage). None where it is not known.
std::optional<std::pair<int, int>> tileAlong(const QString& size, const QString& place, int start, int whole,
                                             bool gradient, double unit) {
    std::optional<int> length;
    if (size == QLatin1String("cover") || size == QLatin1String("contain") ||
        (size == QLatin1String("auto") && gradient))
        length = whole;
    else if (size != QLatin1String("auto"))
        length = lengthOf(valuesOf(size).value(0), whole, unit);
    if (length && *length <= 0)
        return std::make_pair(start, 0);
    static const QRegularExpression known(QStringLiteral("^-?[0-9.]+(?:px|%)$"));
    if (!length || !known.match(place).hasMatch())
        return std::nullopt;
    const int offset = lengthOf(valuesOf(place).value(0), whole - *length, unit);
    return std::make_pair(start + offset, *length);
}

// One layer of a background as computed styles write it.
struct Layer {
    QString image;
    QString size;
    QString repeat;
    QString position;
};

// A layer's size across and down: computed styles leave out a second size of auto.
QStringList sizesByAxis(const QString& size) {
    QStringList sizes = size.split(' ', Qt::SkipEmptyParts);
    if (sizes.size() == 1)
        sizes << (sizes[0] == QLatin1String("cover") || sizes[0] == QLatin1String("contain")
                      ? sizes[0]
                      : QStringLiteral("auto"));
    return sizes;
}

// A layer's repeat across and down: computed styles write one repeat for both axes alike.
QStringList repeatsByAxis(const QString& repeat) {
    QStringList repeats = repeat.split(' ', Qt::SkipEmptyParts);
    if (repeats.value(0) == QLatin1String("repeat-x"))
        return {QStringLiteral("repeat"), QStringLiteral("no-repeat")};
    if (repeats.value(0) == QLatin1String("repeat-y"))
        return {QStringLiteral("no-repeat"), QStringLiteral("repeat")};
    repeats << repeats.value(0);
    return repeats;
}

// Whether a layer of a background draws within `area` where `sight` lets it: not of no size, and
// where it does not repeat along an axis, placed inside the area (as far as that is known).
bool layerShows(const Layer& layer, const QRect& area, const QWebElement& element, const Sight& sight) {
    if (!imageShows(layer.image, element, sight))
        return false;
    const bool gradient = gradientOpacity(layer.image, element).has_value();
    const QStringList sizes = sizesByAxis(layer.size), repeats = repeatsByAxis(layer.repeat);
    const QStringList places = layer.position.split(' ', Qt::SkipEmptyParts);
    QRect tile = area;
    for (int axis = 0; axis < 2; ++axis) {
        const bool across = axis == 0;
        const int start = across ? area.left() : area.top(), whole = across ? area.width() : area.height();
        const std::optional<std::pair<int, int>> at =
            tileAlong(sizes.value(axis), places.size() == 2 ? places[axis] : QString(), start, whole,
                      gradient, sight.unit);
        if (at && at->second <= 0)
            return false;
        if (!at || repeats.value(axis) != QLatin1String("no-repeat"))
            continue; // repeated, or a picture whose size or place is not known: counted by the area
        if (across)
            tile.setLeft(at->first), tile.setWidth(at->second);
        else
            tile.setTop(at->first), tile.setHeight(at->second);
    }
    const QRect seen = tile & area & sight.region;
    return seen.width() >= kLeastSide && seen.height() >= kLeastSide;
}

// Whether `element`'s background shows: its colour or one of its images, where it paints them
// (the box its last layer's clip names). A background clipped to the text draws as the text
// does (`throughText` tells whether it has something to draw there).
bool backgroundShows(const QWebElement& element, const Sight& sight, bool& throughText) {
    const QStringList clips = layersOf(computed(element, "-webkit-background-clip"));
    const QStringList images = layersOf(computed(element, "background-image"));
    const QStringList sizes = layersOf(computed(element, "background-size"));
    const QStringList repeats = layersOf(computed(element, "background-repeat"));
    const QStringList positions = layersOf(computed(element, "background-position"));
    const bool clipsToText = clips.last() == QLatin1String("text");
    const QRect area = paintedArea(element, clips.last(), sight.unit) & sight.region;
    bool shows = area.width() >= kLeastSide && area.height() >= kLeastSide &&
                 showsAlpha(alphaOf(computed(element, "background-color"), element), sight);
    for (int i = 0; !shows && i < images.size(); ++i) {
        const QRect layerArea = paintedArea(element, layerAt(clips, i), sight.unit);
        shows = layerShows({images[i], layerAt(sizes, i), layerAt(repeats, i), layerAt(positions, i)},
                           layerArea, element, sight);
    }
    throughText = shows && clipsToText;
    return shows && !clipsToText;
}

bool borderShows(const QWebElement& element, const Sight& sight) {
    bool wide = false;
    bool coloured = false;
    for (const char* side : {"top", "right", "bottom", "left"}) {
        const QByteArray prefix = QByteArray("border-") + side;
        const double width = pixelsOf(element, prefix + "-width", 1.0);
        if (width <= 0 || width * sight.unit < sight.blur)
            continue;
        wide = true;
        const QString style = computed(element, prefix + "-style");
        coloured = coloured || (style != QLatin1String("none") && style != QLatin1String("hidden") &&
                                showsAlpha(alphaOf(computed(element, prefix + "-color"), element), sight));
    }
    // A border's image draws in place of its colours.
    const QString image = computed(element, "border-image-source");
    if (image.isEmpty() || image == QLatin1String("none"))
        return coloured;
    const QStringList widths = valuesOf(computed(element, "border-image-width"));
    const bool drawn = std::any_of(widths.begin(), widths.end(), [](const QString& v) {
        return v == QLatin1String("auto") || v.toDouble() > 0;
    });
    return wide && drawn && imageShows(image, element, sight);
}

// Whether a font of the system has a glyph for `c`. Remembered for the characters asked (the GUI
// thread's alone); past kMostCharactersAsked, a page asking for more draws nothing we could vouch
// for.
bool someFontHas(uint c) {
    static QHash<uint, bool> asked;
    if (const auto known = asked.constFind(c); known != asked.constEnd())
        return *known;
    if (asked.size() >= kMostCharactersAsked)
        return false;
    QTextLayout layout(QString::fromUcs4(&c, 1));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    bool has = false;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QVector<quint32> glyphs = run.glyphIndexes();
        has = has || std::any_of(glyphs.begin(), glyphs.end(), [](quint32 glyph) { return glyph != 0; });
    }
    asked.insert(c, has);
    return has;
}

// Whether a character of text draws something by itself: not a space, nor a control, a format
// character (such as a zero-width space), a mark that only goes on another, a letter that Unicode
// makes blank (the Hangul fillers, the blank braille pattern), or a private character or one Qt
// knows no meaning of where no font of the system draws it (a web font's icon is not counted; an
// emoji newer than Qt's tables is).
bool prints(uint c) {
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
        return false;
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return someFontHas(c);
    default:
        break;
    }
    for (const uint blank : {0x115F, 0x1160, 0x3164, 0xFFA0, 0x2800}) {
        if (c == blank)
            return false;
    }
    return !QChar::isSpace(c);
}

int printedLength(const QString& text) {
    const QVector<uint> characters = text.toUcs4(); // a character beyond 16 bits is one, not two halves
    return int(std::count_if(characters.begin(), characters.end(), prints));
}

// Whether `element` holds text of its own, outside the elements inside it: the text it shows,
// less that of each element inside it that is displayed. A push button's label is its value,
// the browser's own label where it has none.
bool hasOwnText(const QWebElement& element) {
    if (tagOf(element) == QLatin1String("input")) {
        const QString type = element.attribute(QStringLiteral("type")).trimmed().toLower();
        const QString value = element.attribute(QStringLiteral("value"));
        const bool labelled = type == QLatin1String("submit") || type == QLatin1String("reset");
        return (labelled && !element.hasAttribute(QStringLiteral("value"))) ||
               ((labelled || type == QLatin1String("button")) && printedLength(value) > 0);
    }
    int own = printedLength(element.toPlainText());
    for (QWebElement child = element.firstChild(); !child.isNull() && own > 0; child = child.nextSibling()) {
        if (computed(child, "display") != QLatin1String("none"))
            own -= printedLength(child.toPlainText());
    }
    return own > 0;
}

// Where the first line of `element`'s text lies as it is aligned (its start, middle or end), in
// its document's coordinates: the edge of its content moved by its text indent. Only a box's
// own lines have it; an inline element's box is that of its text.
std::optional<QPoint> firstLineOf(const QWebElement& element, double unit) {
    if (computed(element, "display") == QLatin1String("inline"))
        return std::nullopt;
    const QRect content = insetBy(insetBy(element.geometry(), element, "border-", "-width", unit), element,
                                  "padding-", "", unit);
    const QWebElement holder = element.parent(); // a percentage is one of the box that holds it
    const int indent = lengthOf(valuesOf(computed(element, "text-indent")).value(0),
                                holder.isNull() ? 0 : holder.geometry().width(), unit);
    const bool rightToLeft = computed(element, "direction") == QLatin1String("rtl");
    const int lineLeft = rightToLeft ? content.left() : content.left() + indent;
    const int lineRight = rightToLeft ? content.right() - indent : content.right();
    const QString align = computed(element, "text-align").remove(QLatin1String("-webkit-"));
    int x = rightToLeft ? lineRight : lineLeft; // start, justify
    if (align == QLatin1String("left"))
        x = lineLeft;
    else if (align == QLatin1String("right"))
        x = lineRight;
    else if (align == QLatin1String("center"))
        x = (lineLeft + lineRight) / 2;
    else if (align == QLatin1String("end"))
        x = rightToLeft ? lineLeft : lineRight;
    return QPoint(x, content.top());
}

// Whether `element`'s own text shows in `box`, the part of its box that shows: written in a
// colour that shows (its fill, its stroke where it has one, or a background clipped to it) at a
// size one can read through its zoom, transforms and blur, its first line starting across the
// box and not below it, and where the element cuts what overflows, down inside its box. (A first
// line scrolled out of the view above may leave the lines below it in sight.)
bool textShows(const QWebElement& element, const QRect& box, const Sight& sight, bool throughText) {
    const bool filled = showsAlpha(alphaOf(computed(element, "-webkit-text-fill-color"), element), sight);
    const bool stroked = pixelsOf(element, "-webkit-text-stroke-width", 1.0) > 0 &&
                         showsAlpha(alphaOf(computed(element, "-webkit-text-stroke-color"), element), sight);
    const double size = pixelsOf(element, "font-size", sight.unit);
    if ((!filled && !stroked && !throughText) || size < std::max<double>(kLeastSide, 4 * sight.blur))
        return false;
    if (const std::optional<QPoint> line = firstLineOf(element, sight.unit)) {
        const QRect own = element.geometry();
        if (line->x() < box.left() || line->x() > box.right() || line->y() > box.bottom() ||
            (cutsContent(element) && (line->y() < own.top() || line->y() > own.bottom())))
            return false;
    }
    return hasOwnText(element);
}

// The part of `element`'s box that shows where `sight` lets it, when the element itself, its
// content aside, draws something there: its text, a picture or a control, a background or a
// border. None when it draws nothing that shows; a box that its blur spreads too thin draws
// nothing.
std::optional<QRect> drawnBox(const QWebElement& element, const Sight& sight) {
    if (sight.opacity < kLeastOpacity || computed(element, "visibility") != QLatin1String("visible"))
        return std::nullopt;
    const QRect box = element.geometry() & sight.region;
    const double least = std::max<double>(kLeastSide, 2 * sight.blur);
    if (box.width() < least || box.height() < least)
        return std::nullopt;
    bool throughText = false;
    if (isPicture(element) || isDrawnControl(element) || backgroundShows(element, sight, throughText) ||
        borderShows(element, sight) || textShows(element, box, sight, throughText))
        return box;
    return std::nullopt;
}

// Whether `element` or an element inside it draws something that shows; `budget`, the elements
// still to be read.
bool drawsWithin(const QWebElement& element, const Sight& sight, int& budget) {
    if (--budget < 0 || sight.opacity < kLeastOpacity || sight.region.isEmpty())
        return false;
    if (drawnBox(element, sight))
        return true;
    Sight inside = sight;
    if (cutsContent(element))
        inside.region &= element.geometry();
    for (QWebElement child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        Sight seen = inside;
        if (takeChildStyle(child, seen) && drawsWithin(child, seen, budget))
            return true;
    }
    return false;
}

// Whether `element`, seen as `sight` lets it, is big and opaque enough to make out and draws
// something there.
bool shows(const QWebElement& element, const Sight& sight) {
    const QRect box = element.geometry() & sight.region;
    if (box.width() < kLeastSide || box.height() < kLeastSide || sight.opacity < kLeastOpacity)
        return false;
    int budget = kMostElements;
    return drawsWithin(element, sight, budget);
}

} // namespace

bool visiblyShown(const QWebElement& element) {
    const std::optional<Sight> sight = sightOf(element);
    return sight && shows(element, *sight);
}

bool visiblyShownAt(const QWebElement& hit, const QWebElement& target, const QPoint& pos) {
    // The elements from `target` down to the one holding `hit`, when `target` holds it.
    QVector<QWebElement> around;
    for (QWebElement e = hit.parent(); !e.isNull() && around.size() < kMostElements; e = e.parent()) {
        around.prepend(e);
        if (e == target)
            break;
    }
    if (around.isEmpty() || around.front() != target)
        around.clear();
    std::optional<Sight> sight = sightOf(around.isEmpty() ? hit : around.front());
    for (int i = 0; sight && i < around.size(); ++i) {
        const std::optional<QRect> drawn = drawnBox(around[i], *sight);
        if (drawn && drawn->contains(pos))
            return true;
        if (cutsContent(around[i]))
            sight->region &= around[i].geometry();
        if (!takeChildStyle(i + 1 < around.size() ? around[i + 1] : hit, *sight))
            return false;
    }
    return sight && shows(hit, *sight);
}
