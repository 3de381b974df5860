/*
 * Paints a label itself. It draws an optional flat background, then either its image or a grey
 * copy of it stretched over the whole label, then its text left-aligned in m_textCol. setImg
 * builds the grey copy once, when the image loads, so showGray only switches which image is drawn.
 * Mouse moves and leaving are passed on as sig_move and sig_leave.
 */
#include "vantor/QSkinLabel.h"

#include <QPainter>

QSkinLabel::QSkinLabel(QWidget* parent) : QLabel(parent) {
    setMouseTracking(true);
}

QSkinLabel::~QSkinLabel() = default;

void QSkinLabel::setText(const QString& text, const QColor& col) {
    QLabel::setText(text);
    m_textCol = col;
}

QImage QSkinLabel::grayCopy(const QImage& img) {
    if (img.isNull())
        return QImage();
    const QImage src = img.format() == QImage::Format_ARGB32 || img.format() == QImage::Format_RGB32
                           ? img
                           : img.convertToFormat(QImage::Format_ARGB32);
    // RGB888 has no alpha, so a transparent source pixel comes out as the grey of its colour
    // channels.
    QImage gray(src.size(), QImage::Format_RGB888);
    for (int y = 0; y < src.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        uchar* out = gray.scanLine(y);
        for (int x = 0; x < src.width(); ++x) {
            // The weights are 30, 59 and 11 per hundred: white gives 255, and pure red gives 255 *
            // 30 / 100 = 76.
            const int v = (qRed(in[x]) * 30 + qGreen(in[x]) * 59 + qBlue(in[x]) * 11) / 100;
            // RGB888 keeps three bytes per pixel, and all three get the same grey.
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = uchar(v);
        }
    }
    return gray;
}

void QSkinLabel::setImg(const QString& path) {
    m_img = QImage(path);
    m_gray = grayCopy(m_img);
    update();
}

void QSkinLabel::showGray(bool gray) {
    m_showGray = gray;
    update();
}

void QSkinLabel::setBgColor(int r, int g, int b) {
    m_bgCol = QColor(r, g, b);
    m_fillBg = true;
}

void QSkinLabel::mouseMoveEvent(QMouseEvent*) {
    m_mouseIn = true;
    emit sig_move();
}

void QSkinLabel::leaveEvent(QEvent*) {
    m_mouseIn = false;
    emit sig_leave();
}

void QSkinLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect r = rect();
    if (m_fillBg)
        p.fillRect(r, m_bgCol);
    if (m_showGray) {
        if (!m_gray.isNull())
            p.drawImage(r, m_gray);
    } else if (!m_img.isNull()) {
        p.drawImage(r, m_img);
    }
    p.setPen(m_textCol);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text());
}
