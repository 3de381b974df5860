#pragma once
// The screen capture: the whole screen frozen under a dimmed veil; a dragged rectangle (or
// the whole screen, on Enter or a double click) is saved as a PNG into the folder it was
// given, and its path is written on standard output for the program that started it alone.
// Escape or a right click cancels: nothing is written.
#include <QImage>
#include <QWidget>

class GlimmetWindow : public QWidget {
    Q_OBJECT
public:
    GlimmetWindow(const QImage& screen, const QString& folder, QWidget* parent = nullptr);

    // Saves that part of the screen (the whole screen when empty); the saved file's path,
    // empty on failure. Ends the capture with the answer.
    QString save(const QRect& part);
    QString answer() const { return m_answer; }
    // The rectangle spanned by two corners, clipped to the screen.
    QRect selection(const QPoint& a, const QPoint& b) const;

signals:
    void finished(bool saved);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QImage m_screen;
    QString m_folder;
    QString m_answer;
    QPoint m_start;
    QRect m_selection;
    bool m_dragging = false;
};
