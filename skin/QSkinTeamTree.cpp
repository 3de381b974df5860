#include "vantor/QSkinTeamTree.h"

namespace {
const QColor kHeaderHover(0xFD, 0xF5, 0xE6);
constexpr int kCaptionLeft = 27;
} // namespace

void QSkinTeamRow::paintBackground(QPainter* painter) const {
    if (m_select)
        painter->fillRect(m_rect, selectCol);
    else if (m_mouseIn)
        painter->fillRect(m_rect, hoverCol);
}

void QSkinTeam::paintHeader(QPainter* painter, const QString& caption) const {
    if (m_rect.height() == 0)
        return;
    if (m_mouseIn)
        painter->fillRect(m_rect, kHeaderHover);
    drawTriangle(painter, 8, m_rect.top() + 10, open, 10);
    QRect text = m_rect;
    text.setLeft(kCaptionLeft);
    painter->setPen(Qt::black);
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, caption);
}
