/*
 * Hit test for an element's rectangle. It uses either QRect::contains, or a check that is
 * inclusive horizontally and exclusive vertically.
 */
#include "vantor/QBaseElement.h"

bool QBaseElement::isHit(int x, int y, bool useContains) const {
    if (useContains)
        return m_rect.contains(x, y, false);
    return x >= m_rect.left() && x <= m_rect.left() + m_rect.width() && y > m_rect.top() &&
           y < m_rect.top() + m_rect.height();
}
