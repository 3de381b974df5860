#pragma once
// Label drawn from a picture or its grey copy, an optional background colour and a text; it
// reports the pointer moving over it and leaving it.
#include <QColor>
#include <QImage>
#include <QLabel>

class QSkinLabel : public QLabel {
    Q_OBJECT
public:
    explicit QSkinLabel(QWidget* parent = nullptr);
    ~QSkinLabel() override;

    void setText(const QString& text, const QColor& col);
    // Loads the picture and computes its grey copy.
    void setImg(const QString& path);
    void showGray(bool gray);
    void setBgColor(int r, int g, int b);
    bool isMouseIn() const { return m_mouseIn; }

    // Opaque grey copy: each pixel (R*30 + G*59 + B*11) / 100 in all three channels.
    static QImage grayCopy(const QImage& img);

signals:
    void sig_move();
    void sig_leave();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_textCol;
    QColor m_bgCol;
    QImage m_img;
    QImage m_gray;
    bool m_fillBg = false;
    bool m_showGray = false;
    bool m_mouseIn = false;
};
