/*
 * Paints a push button itself in one of five styles chosen by m_style. The picture comes from one
 * image, or from normal, hover and pressed images after the three-path setImg. The mouse handlers
 * keep m_pressed and m_hovered current and repaint. paintEvent draws the face through paintFace;
 * for a disabled button it draws the face into an offscreen image first, turns that grey and draws
 * it faded.
 */
#include "vantor/QSkinButton.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr qreal kDisabledOpacity = 0.45;
} // namespace

QSkinButton::QSkinButton(QWidget* parent) : QPushButton(parent) {
    setMouseTracking(true);
}

QSkinButton::~QSkinButton() = default;

void QSkinButton::setImg(const QString& path) {
    m_img = QImage();
    m_img.load(path);
    update();
}

void QSkinButton::setImg(const QString& normal, const QString& hover, const QString& pressed) {
    m_normal = QImage(normal);
    m_hover = QImage(hover);
    m_pressedImg = QImage(pressed);
    // Only this overload switches to the three-state style; the single-path setImg leaves m_style
    // as it is and does not repaint.
    m_style = ThreeStateStyle;
}

void QSkinButton::setText(const QString& text) {
    m_text = text;
    update();
}

void QSkinButton::mousePressEvent(QMouseEvent* event) {
    QPushButton::mousePressEvent(event);
    m_pressed = true;
    update();
    // clickedex fires on the press and carries the button itself, whereas QPushButton's clicked
    // comes only after a release over the button.
    emit clickedex(this);
}

void QSkinButton::mouseReleaseEvent(QMouseEvent* event) {
    QPushButton::mouseReleaseEvent(event);
    m_pressed = false;
    update();
}

void QSkinButton::mouseMoveEvent(QMouseEvent*) {
    m_hovered = true;
    update();
}

void QSkinButton::leaveEvent(QEvent*) {
    m_hovered = false;
    update();
}

// Centred as absolute offsets: a picture larger than the button shifts right or down by half
// the excess. One pixel further while pressed.
QPoint QSkinButton::centred(const QImage& img) const {
    const int press = m_pressed ? 1 : 0;
    // Example: a 20-pixel picture in a 30-pixel button sits at 5, or 6 while pressed; a 40-pixel
    // picture in the same button also gets 5, because the difference is taken as an absolute
    // value.
    return QPoint(qAbs(width() - img.width()) / 2 + press, qAbs(height() - img.height()) / 2 + press);
}

// Only alpha is used and the other two ints are ignored. All three gradient stops are the same
// grey, so the fill is flat.
void QSkinButton::painterbgRect(QPainter& painter, int, int alpha, int) {
    const QRect r = rect();
    QLinearGradient grad(r.topLeft(), r.bottomLeft());
    const QColor grey(230, 230, 230, alpha);
    grad.setColorAt(0, grey);
    grad.setColorAt(0.5, grey);
    grad.setColorAt(1, grey);
    painter.setPen(Qt::NoPen);
    painter.setBrush(grad);
    painter.drawRect(r);
}

void QSkinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (isEnabled()) {
        paintFace(painter);
        return;
    }
    // A button that does nothing looks it: its face in grey, faded.
    const qreal ratio = devicePixelRatioF();
    // The image is sized in device pixels so the greyed face stays sharp on high-density screens,
    // and its pixel ratio lets paintFace keep drawing in logical coordinates.
    QImage face(size() * ratio, QImage::Format_ARGB32);
    face.setDevicePixelRatio(ratio);
    face.fill(Qt::transparent);
    {
        QPainter facePainter(&face);
        paintFace(facePainter);
    }
    for (int y = 0; y < face.height(); ++y) {
        // Format_ARGB32 holds one QRgb per pixel, so each scan line can be walked as QRgb. Each
        // pixel gets qGray's weighted grey while keeping its alpha, so transparent parts stay
        // transparent.
        auto* line = reinterpret_cast<QRgb*>(face.scanLine(y));
        for (int x = 0; x < face.width(); ++x) {
            const int grey = qGray(line[x]);
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    painter.setOpacity(kDisabledOpacity);
    painter.drawImage(QPoint(0, 0), face);
}

void QSkinButton::paintFace(QPainter& p) {
    const QRect r = rect();
    const int w = width();
    const int h = height();
    switch (m_style) {
    case IconStyle:
        if (m_hovered || isChecked()) {
            p.setPen(QColor(0x8B, 0x8B, 0x7A));
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        if (!m_img.isNull())
            p.drawImage(centred(m_img), m_img);
        break;
    case IconTextStyle: {
        if (isChecked())
            p.fillRect(r, Qt::white);
        else if (m_hovered)
            painterbgRect(p, 0, 100, 0);
        const int x = m_pressed ? 5 : 4;
        if (!m_img.isNull())
            p.drawImage(QPoint(x, centred(m_img).y()), m_img);
        p.setPen(isChecked() ? QColor(Qt::black) : m_textCol);
        p.drawText(QRect(x + m_iconTextDis, 0, w - x - m_iconTextDis, h), Qt::AlignLeft | Qt::AlignVCenter,
                   m_text);
        break;
    }
    case ImageTextStyle:
        if (!m_img.isNull())
            p.drawImage(r, m_img);
        p.setPen(QColor(100, 100, 100));
        p.drawText(QRect(5, 0, w - 5, h), Qt::AlignLeft | Qt::AlignVCenter, m_text);
        break;
    case ThreeStateStyle: {
        // Pressed wins over hovered, and hovered wins over normal. A null image draws nothing,
        // which leaves only the text for that state.
        const QImage& img = m_pressed ? m_pressedImg : (m_hovered ? m_hover : m_normal);
        if (!img.isNull())
            p.drawImage(r, img);
        if (!m_text.isEmpty()) {
            p.setPen(m_textCol);
            p.drawText(r, Qt::AlignCenter, m_text);
        }
        break;
    }
    case ImageFrameStyle:
        if (!m_img.isNull())
            p.drawImage(r, m_img);
        if (m_hovered) {
            p.setPen(QColor(200, 200, 200));
            p.drawRect(0, 0, w - 1, h - 1);
        }
        break;
    }
}
