#pragma once
// Push button painted from its own pictures and text in one of five styles, in faded grey while
// disabled. It announces every mouse press at once through clickedex; the release still runs
// the normal click.
#include <QColor>
#include <QImage>
#include <QPushButton>

class QSkinButton : public QPushButton {
    Q_OBJECT
public:
    enum EnStyle {
        IconStyle = 0,
        IconTextStyle = 1,
        ImageTextStyle = 2,
        ThreeStateStyle = 3,
        ImageFrameStyle = 4
    };

    explicit QSkinButton(QWidget* parent = nullptr);
    ~QSkinButton() override;

    void setImg(const QString& path);
    // Normal, hover and pressed pictures; switches to ThreeStateStyle.
    void setImg(const QString& normal, const QString& hover, const QString& pressed);
    // The button's own text (the push button's text stays empty).
    void setText(const QString& text);
    void setTextCol(const QColor& col) { m_textCol = col; }
    void setBtnStyle(EnStyle style) { m_style = style; }
    void setIconTextDis(int dis) { m_iconTextDis = dis; }
    void setId(int id) { m_id = id; }
    int getId() const { return m_id; }

    // Style 1 hover background: uniform translucent light grey over the whole button.
    void painterbgRect(QPainter& painter, int unused1, int alpha, int unused2);

signals:
    void clickedex(QSkinButton* button);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPoint centred(const QImage& img) const;
    // The button as its style draws it, enabled.
    void paintFace(QPainter& painter);

    QImage m_img;
    QImage m_normal;
    QImage m_hover;
    QImage m_pressedImg;
    EnStyle m_style = IconStyle;
    bool m_pressed = false;
    bool m_hovered = false;
    int m_id = 0;
    QString m_text;
    QColor m_textCol{255, 255, 255};
    int m_iconTextDis = 30;
};
