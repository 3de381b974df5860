/*
 * Shows one picture in a window sized from the picture and the screen. The picture is drawn scaled
 * down to fit, centred on a dark ground, or a message naming the path appears when loading failed.
 * Escape or a double click closes it.
 */
#include "PictaroWindow.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

PictaroWindow::PictaroWindow(const QString& path, QWidget* parent) : QWidget(parent), m_path(path) {
    setWindowTitle("Pictaro");
    m_image.load(path);
    // 480x360 is kept when the picture does not load. Otherwise each side is capped at 80% of the
    // screen's free area, or of 1024x768 when there is no screen, and raised to at least 200x150.
    // Each side is capped separately, so the window's proportions can differ from the picture's.
    QSize size(480, 360);
    if (!m_image.isNull()) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize room = screen ? screen->availableSize() * 0.8 : QSize(1024, 768);
        size = m_image.size().boundedTo(room).expandedTo(QSize(200, 150));
        setWindowTitle(QFileInfo(path).fileName() + " - Pictaro");
    }
    resize(size);
}

QRect PictaroWindow::fitRect(const QSize& picture, const QRect& area) {
    if (picture.isEmpty() || area.isEmpty())
        return QRect();
    QSize size = picture;
    // Pictures are only ever shrunk. An 800x600 picture in a 400x400 area at 0,0 scales to 400x300
    // and lands at 0,50, while a 100x50 picture stays that size at 150,175.
    if (size.width() > area.width() || size.height() > area.height())
        size.scale(area.size(), Qt::KeepAspectRatio);
    return QRect(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                 size.width(), size.height());
}

void PictaroWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(38, 38, 40));
    if (m_image.isNull()) {
        painter.setPen(QColor(220, 220, 220));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("无法打开图片\n%1").arg(m_path));
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(fitRect(m_image.size(), rect()), m_image);
}

void PictaroWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        close();
    else
        QWidget::keyPressEvent(event);
}

void PictaroWindow::mouseDoubleClickEvent(QMouseEvent*) {
    close();
}
