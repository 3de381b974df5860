/*
 * Runs the capture window: a frozen screen image drawn under a dark veil, a mouse drag that tracks
 * a selection clipped to the image, and save, which writes the chosen part as a timestamped PNG
 * and ends the capture through finished. The mouse and key handlers share m_start, m_dragging and
 * m_selection. Cancelling emits finished(false), and save emits true only when a file was written.
 */
#include "GlimmetWindow.h"

#include <QDateTime>
#include <QDir>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

GlimmetWindow::GlimmetWindow(const QImage& screen, const QString& folder, QWidget* parent)
    : QWidget(parent), m_screen(screen), m_folder(folder) {
    setWindowTitle("Glimmet");
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    // An empty image falls back to 800×600 so the window still has a size.
    resize(m_screen.size().isEmpty() ? QSize(800, 600) : m_screen.size());
}

QRect GlimmetWindow::selection(const QPoint& a, const QPoint& b) const {
    // The corners may come in any order, and min and abs put them right. For example, (150,90) and
    // (300,-5) span x 150 to 300 and y -5 to 90; clipped to a 200×100 screen this gives
    // (150,0,50,90).
    const QRect spanned(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                        QSize(std::abs(a.x() - b.x()), std::abs(a.y() - b.y())));
    return spanned.intersected(QRect(QPoint(0, 0), m_screen.size()));
}

QString GlimmetWindow::save(const QRect& part) {
    // An empty part means the whole screen, which is what a double click, or Enter with no
    // selection, asks for.
    const QRect area = part.isEmpty() ? QRect(QPoint(0, 0), m_screen.size()) : part;
    const QImage picture = m_screen.copy(area);
    QString path;
    if (!picture.isNull() && QDir().mkpath(m_folder)) {
        const QString name =
            "capture_" + QDateTime::currentDateTime().toString("yyyyMMdd_hhmmss_zzz") + ".png";
        const QString candidate = QDir(m_folder).absoluteFilePath(name);
        if (picture.save(candidate, "PNG"))
            path = candidate;
    }
    // The answer is stored before finished is emitted, so a receiver can read it.
    m_answer = path;
    emit finished(!path.isEmpty());
    return path;
}

void GlimmetWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, m_screen);
    // The veil darkens everything; the selection is then drawn again, undimmed, from the image.
    painter.fillRect(rect(), QColor(0, 0, 0, 110));
    if (!m_selection.isEmpty()) {
        painter.drawImage(m_selection.topLeft(), m_screen.copy(m_selection));
        painter.setPen(QPen(QColor(14, 146, 239), 2));
        // Trimming one pixel keeps the outline within the selected pixels.
        painter.drawRect(m_selection.adjusted(0, 0, -1, -1));
        painter.setPen(Qt::white);
        painter.drawText(m_selection.topLeft() + QPoint(4, -6),
                         QStringLiteral("%1 × %2").arg(m_selection.width()).arg(m_selection.height()));
    } else {
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("拖动鼠标选择区域，回车截取全屏，Esc 取消"));
    }
}

void GlimmetWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        emit finished(false);
        return;
    }
    m_dragging = true;
    m_start = event->pos();
    m_selection = QRect();
    update();
}

void GlimmetWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging)
        return;
    m_selection = selection(m_start, event->pos());
    update();
}

void GlimmetWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    m_selection = selection(m_start, event->pos());
    // A release that spans 2 pixels or fewer in either direction counts as a click: nothing is
    // saved and the capture stays open.
    if (m_selection.width() > 2 && m_selection.height() > 2)
        save(m_selection);
}

void GlimmetWindow::mouseDoubleClickEvent(QMouseEvent*) {
    save(QRect());
}

void GlimmetWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        emit finished(false);
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        save(m_selection);
}
