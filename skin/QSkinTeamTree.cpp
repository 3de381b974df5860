/*
 * Paints a row's background in the select colour or the hover colour, with selection winning over
 * hover. Also paints a team's header unless its height is 0.
 */
#include "vantor/QSkinTeamTree.h"

void QSkinTeamRow::paintBackground(QPainter* painter) const {
    if (m_select)
        painter->fillRect(m_rect, selectCol);
    else if (m_mouseIn)
        painter->fillRect(m_rect, hoverCol);
}

void QSkinTeam::paintHeader(QPainter* painter, const QString& caption) const {
    if (m_rect.height() != 0)
        drawTeamHeader(painter, m_rect, m_mouseIn, open, caption);
}
