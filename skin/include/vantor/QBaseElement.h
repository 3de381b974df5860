#pragma once
// The record at the head of every owner-drawn row, team header and tab: a rectangle in the
// owning widget's coordinates, an identifier, a name and the selected / under-the-mouse flags.
// The owner lays it out and paints it; the record draws nothing.
#include <QRect>
#include <QString>

class QBaseElement {
public:
    QBaseElement() = default;

    void setRect(const QRect& rect) { m_rect = rect; }
    const QRect& rect() const { return m_rect; }
    void setX(int x) { m_rect.setX(x); }
    void setY(int y) { m_rect.moveTop(y); }
    int getY() const { return m_rect.top(); }
    void setWidth(int w) { m_rect.setWidth(w); }
    void setHeight(int h) { m_rect.setHeight(h); }
    int getHeight() const { return m_rect.height(); }

    void setId(int id) { m_id = id; }
    int getId() const { return m_id; }
    void setName(const QString& name) { m_name = name; }
    QString getName() const { return m_name; }
    void setSelect(bool select) { m_select = select; }
    bool getSelect() const { return m_select; }
    void setMouseIn(bool in) { m_mouseIn = in; }
    bool isMouseIn() const { return m_mouseIn; }

    // With useContains false (the lists' form) both horizontal edges belong to the element but
    // neither the top row nor the row at top + height, so stacked rows never share a point.
    bool isHit(int x, int y, bool useContains) const;

protected:
    QRect m_rect;
    int m_id = 0;
    QString m_name;
    bool m_select = false;
    bool m_mouseIn = false;
};
