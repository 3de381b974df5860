#include "vantor/SkinTheme.h"

#include "vantor/BaseWindow.h"

#include <QApplication>
#include <QHash>
#include <QPair>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace SkinTheme {
namespace {

int g_skin = kFirstSkin;

} // namespace

void setSkin(int skin) {
    g_skin = skin >= kFirstSkin && skin <= kLastSkin ? skin : kFirstSkin;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* skinned = qobject_cast<BaseWindow*>(window))
            skinned->applySkin();
}

int skin() {
    return g_skin;
}

QColor captionColour(int skin) {
    switch (skin) {
    case 2:
        return QColor(56, 142, 60);
    case 3:
        return QColor(226, 104, 34);
    case 4:
        return QColor(126, 77, 186);
    default:
        return QColor(14, 146, 239);
    }
}

namespace {

double luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor captionColour() {
    return captionColour(g_skin);
}

namespace {

// How far from the first skin's blue a hue may lie and still be the skin's colour.
constexpr int kBlueSpread = 45;

QImage recoloured(const QImage& picture, int skin) {
    const int from = captionColour(kFirstSkin).hsvHue();
    const int shift = captionColour(skin).hsvHue() - from;
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QColor c = QColor::fromRgba(line[x]);
            const int hue = c.hsvHue(); // -1 for a grey
            if (hue < 0 || std::abs(hue - from) > kBlueSpread)
                continue;
            line[x] =
                QColor::fromHsv((hue + shift + 360) % 360, c.hsvSaturation(), c.value(), c.alpha()).rgba();
        }
    }
    return out;
}

} // namespace

QImage skinnedPicture(const QString& path, int skin) {
    // Decoded (and recoloured) once for each skin: every window of a skin shows the same
    // picture, which a chat window's header would otherwise hold a megabyte of each time. A
    // picture no window holds any more goes at the next look-up.
    static QHash<QPair<QString, int>, QImage> shared;
    for (auto it = shared.begin(); it != shared.end();)
        it = it->isDetached() ? shared.erase(it) : std::next(it);
    const QPair<QString, int> key(path, skin);
    const auto found = shared.constFind(key);
    if (found != shared.cend())
        return *found;
    const QImage picture(path);
    if (picture.isNull())
        return picture;
    // Premultiplied, as painting wants it: no window converts a copy of its own as it draws.
    const QImage shown = skin == kFirstSkin ? picture : recoloured(picture, skin);
    return *shared.insert(key, shown.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

QString bottomPicture(int skin) {
    return QStringLiteral("Skins/main_bg/%1/main_bg_bottom.png").arg(skin);
}

QString topPicture(int skin) {
    return QStringLiteral("Skins/main_bg/%1/main_bg_top").arg(skin);
}

} // namespace SkinTheme
