#pragma once
// Helpers for the window, control and tree tests: mouse events with explicit global positions sent
// straight to a widget, and one-colour pictures in a temporary folder.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

namespace window_test {

inline void sendMouse(QWidget* w, QEvent::Type type, QPoint globalPos,
                      Qt::MouseButton button = Qt::LeftButton, Qt::MouseButtons buttons = Qt::LeftButton) {
    const QPoint local = w->mapFromGlobal(globalPos);
    QMouseEvent event(type, local, local, globalPos, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Press at `from`, move to `to` with the button held, release there.
inline void drag(QWidget* w, QPoint from, QPoint to) {
    sendMouse(w, QEvent::MouseButtonPress, from);
    sendMouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

inline QString writePicture(const QString& path, QColor colour, int w = 16, int h = 16) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    image.save(path, "PNG");
    return path;
}

inline QColor pixelAt(QWidget* w, QPoint p) {
    return QColor(w->grab().toImage().pixel(p));
}

} // namespace window_test
