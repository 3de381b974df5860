#pragma once
// The picture viewer: one picture, scaled to fit the window and never enlarged, on a dark
// ground; Escape or a double click closes it.
#include <QImage>
#include <QWidget>

class PictaroWindow : public QWidget {
    Q_OBJECT
public:
    explicit PictaroWindow(const QString& path, QWidget* parent = nullptr);

    bool hasPicture() const { return !m_image.isNull(); }
    // Where a picture of `picture` size is drawn inside `area`: centred, aspect kept, no larger
    // than it is.
    static QRect fitRect(const QSize& picture, const QRect& area);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QImage m_image;
    QString m_path;
};
