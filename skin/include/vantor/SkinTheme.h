#pragma once
// The skin the user chose (1 to 4: blue, green, orange, purple), shared by every skinned window
// of the process: the caption strip of each window takes its colour, and the main panel its
// background pictures. Choosing one repaints every open window; new ones start with it.
// GUI thread only.
#include <QColor>
#include <QImage>
#include <QString>

namespace SkinTheme {

constexpr int kFirstSkin = 1;
constexpr int kLastSkin = 4;

// Sets the skin (a number outside 1..4 gives 1) and has every open skinned window apply it.
void setSkin(int skin);
int skin();
// The caption strip's colour under the skin: one white title text reads well on.
QColor captionColour(int skin);
QColor captionColour();
// The contrast ratio of two colours (1 to 21, by their relative luminance); a title needs
// kTitleContrast on its caption.
double contrast(const QColor& a, const QColor& b);
constexpr double kTitleContrast = 3.0;
// The picture at `path` as the skin shows it: drawn for the first skin, its blues take the
// skin's hue (other colours and greys stay); null when it does not load. Windows showing the
// same picture under the same skin share one copy.
QImage skinnedPicture(const QString& path, int skin);
// The main panel's stretched background and its unscaled top picture.
QString bottomPicture(int skin);
QString topPicture(int skin);

} // namespace SkinTheme
