/*
 * Draws a horizontal strip of tabs, each with an optional page widget, and switches which page is
 * shown when a tab is clicked or selected by id. Tabs are kept in m_items in display order and
 * share the strip's width equally. Their ids come from a counter that restarts at 1 on clear.
 * Selecting a tab hides every page, then either shows the new page at once or slides the old page
 * out and the new one in with two geometry animations. While a slide runs, further selections are
 * ignored, and deleting or clearing first jumps any running slide to its end.
 */
#include "vantor/QQTab.h"

#include "ElementWalks.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QToolTip>
#include <algorithm>
#include <cstdlib>

namespace {
// Length of each half of the page slide, in milliseconds; both animations share it so they finish
// together.
constexpr int kSlideMs = 100;
// The tab whose name the tool tip shows, shared by every strip (GUI thread only).
int g_lastTipId = 0;

// A text tab has no pictures: an empty path is no picture, not a failed load.
QImage loadPicture(const QString& path) {
    return path.isEmpty() ? QImage() : QImage(path);
}

// Pages are optional: a tab added with a null page is still drawn and selectable, and every show
// or hide goes through here so a null page is skipped.
void setPageVisible(QWidget* page, bool visible) {
    if (page)
        page->setVisible(visible);
}
} // namespace

// Mouse tracking lets mouseMoveEvent see hover without a pressed button; clear() puts the slide
// and id state at their starting values.
QQTab::QQTab(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    clear();
}

QQTab::~QQTab() {
    clear();
}

// A new tab's page starts hidden until the tab is selected. Ids count up from 1 and are not reused
// until clear(), so three added tabs get ids 1, 2 and 3 even if tab 2 is later deleted. Returns
// the new id.
int QQTab::addItem(QWidget* page, const QString& hoverBg, const QString& selectedBg,
                   const QString& selectedIcon, const QString& normalIcon, const QString& name) {
    setPageVisible(page, false);
    auto tab = new QQTabItem;
    tab->setId(m_nextId++);
    tab->hoverBg = loadPicture(hoverBg);
    tab->selectedBg = loadPicture(selectedBg);
    tab->selectedIcon = loadPicture(selectedIcon);
    tab->normalIcon = loadPicture(normalIcon);
    tab->page = page;
    tab->setName(name);
    m_items.push_back(tab);
    // Every tab's width is recomputed, since each share of the strip shrinks as a tab is added.
    ajustSize();
    return tab->getId();
}

// Removes only the first tab whose page matches; a null page matches the first tab added without
// one. A tab taking part in a running slide is brought to its end first, so the animation
// callbacks never reach a deleted tab through m_preItem or m_curItem.
void QQTab::delItem(QWidget* page) {
    auto it = std::find_if(m_items.begin(), m_items.end(), [page](QQTabItem* t) { return t->page == page; });
    if (it != m_items.end()) {
        QQTabItem* tab = *it;
        if (tab == m_preItem || tab == m_curItem)
            finishSlide();
        setPageVisible(tab->page, false);
        if (m_preItem == tab)
            m_preItem = nullptr;
        if (m_curItem == tab)
            m_curItem = nullptr;
        m_items.erase(it);
        delete tab;
    }
    ajustSize();
    update();
}

// Ends any slide before the tabs are deleted, then hides and deletes every tab; pages are hidden,
// not deleted. m_nextId goes back to 1, so ids handed out after a clear repeat earlier ones.
void QQTab::clear() {
    finishSlide();
    m_sliding = false;
    m_preItem = nullptr;
    m_curItem = nullptr;
    m_nextId = 1;
    for (QQTabItem* tab : m_items) {
        setPageVisible(tab->page, false);
        delete tab;
    }
    m_items.clear();
}

// Shows only the selected tab's page along with the strip, so pages follow the strip's visibility.
void QQTab::show() {
    for (QQTabItem* tab : m_items)
        setPageVisible(tab->page, tab->getSelect());
    QWidget::show();
}

void QQTab::hide() {
    for (QQTabItem* tab : m_items)
        setPageVisible(tab->page, false);
    QWidget::hide();
}

// Changes only how tabs are painted; no repaint is requested here.
void QQTab::setStyle(QQTabStyle style) {
    m_style = style;
}

// The order value takes effect only at the next orderItem().
void QQTab::setOrder(int id, int order) {
    if (QQTabItem* tab = ElementWalks::find(m_items, id))
        tab->order = order;
}

// stable_sort keeps tabs with equal order values in their current relative order; ids are
// unchanged, so slide direction still follows ids.
void QQTab::orderItem() {
    std::stable_sort(m_items.begin(), m_items.end(),
                     [](QQTabItem* a, QQTabItem* b) { return a->order < b->order; });
    ajustSize();
}

// A selection during a slide is ignored, not queued. An id of 0 means the first tab in display
// order. Every page is hidden and every tab deselected first; oldTab is the first tab that was
// selected and newTab the first with the id. An unknown id leaves no tab selected and all pages
// hidden.
void QQTab::selectItem(int id) {
    if (m_sliding)
        return;
    if (id == 0) {
        if (m_items.empty())
            return;
        id = m_items.front()->getId();
    }
    QQTabItem* oldTab = nullptr;
    QQTabItem* newTab = nullptr;
    for (QQTabItem* tab : m_items) {
        setPageVisible(tab->page, false);
        if (tab->getSelect() && !oldTab)
            oldTab = tab;
        tab->setSelect(false);
        if (tab->getId() == id && !newTab)
            newTab = tab;
    }
    if (!newTab) {
        update();
        return;
    }
    newTab->setSelect(true);
    // A slide needs two distinct tabs that both have pages; otherwise the new page just appears.
    // Reselecting the selected tab also takes this branch.
    if (!oldTab || oldTab == newTab || !oldTab->page || !newTab->page)
        setPageVisible(newTab->page, true);
    else
        slide(oldTab, newTab);
    update();
}

// Both pages are shown and animated around the target page's geometry g, which is saved so the
// outgoing page can be put back there once hidden. Example: with g at x 0 and 200 wide, a move
// from id 1 to id 3 takes the new page from x 200 to 0 and the old one from 0 to -200; from id 3
// to id 1 the signs swap.
void QQTab::slide(QQTabItem* from, QQTabItem* to) {
    m_preItem = from;
    m_curItem = to;
    setPageVisible(from->page, true);
    setPageVisible(to->page, true);
    m_sliding = true;

    const QRect g = to->page->geometry();
    m_slideGeometry = g;
    const QRect right = g.translated(g.width(), 0);
    const QRect left = g.translated(-g.width(), 0);
    // The page of the later tab comes in from the right, whatever the visual order.
    const bool forward = from->getId() < to->getId();

    auto incoming = new QPropertyAnimation(to->page, "geometry", this);
    incoming->setDuration(kSlideMs);
    incoming->setStartValue(forward ? right : left);
    incoming->setEndValue(g);
    auto outgoing = new QPropertyAnimation(from->page, "geometry", this);
    outgoing->setDuration(kSlideMs);
    outgoing->setStartValue(g);
    outgoing->setEndValue(forward ? left : right);

    // onCurAnimateFinish does nothing; only the outgoing animation ends the slide.
    connect(incoming, &QAbstractAnimation::finished, this, &QQTab::onCurAnimateFinish);
    // Stopped also covers a page deleted during the slide, so the strip never stays stuck.
    connect(outgoing, &QAbstractAnimation::stateChanged, this, [this](QAbstractAnimation::State state) {
        if (state == QAbstractAnimation::Stopped)
            onPreAnimateFinish();
    });
    m_incoming = incoming;
    m_outgoing = outgoing;
    // Both animations delete themselves when they stop.
    incoming->start(QAbstractAnimation::DeleteWhenStopped);
    outgoing->start(QAbstractAnimation::DeleteWhenStopped);
}

void QQTab::finishSlide() {
    // A running animation that reaches its end stops, which runs the end of the slide.
    for (QPropertyAnimation* animation : {m_incoming.data(), m_outgoing.data()})
        if (animation && animation->state() == QAbstractAnimation::Running)
            animation->setCurrentTime(animation->duration());
}

// Puts the old page back at the saved geometry so it is in place when next shown, hides it, and
// allows selections again. m_preItem may already be null after delItem, and then only the flag is
// cleared.
void QQTab::onPreAnimateFinish() {
    if (m_preItem && m_preItem->page) {
        m_preItem->page->setGeometry(m_slideGeometry);
        m_preItem->page->hide();
    }
    m_sliding = false;
}

void QQTab::onCurAnimateFinish() {}

// Splits the width equally with integer division, leaving the remainder unused on the right: 100
// pixels over 3 tabs gives three 33-pixel tabs at x 0, 33 and 66. With no tabs nothing changes.
void QQTab::ajustSize() {
    if (m_items.empty())
        return;
    const int n = static_cast<int>(m_items.size());
    const int tabWidth = width() / n;
    for (int i = 0; i < n; ++i)
        m_items[i]->setRect(QRect(tabWidth * i, 0, tabWidth, height()));
}

// Shows the name of the tab under the pointer. When that tab differs from the one last shown, the
// old tip is hidden first so the new one appears afresh. Tool tip events that are not over any tab
// go on to QWidget.
bool QQTab::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto it = std::find_if(m_items.begin(), m_items.end(), [](QQTabItem* t) { return t->isMouseIn(); });
        if (it != m_items.end()) {
            if ((*it)->getId() != g_lastTipId)
                QToolTip::hideText();
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), (*it)->getName(), this);
            g_lastTipId = (*it)->getId();
            return true;
        }
    }
    return QWidget::event(event);
}

// The right button emits sig_rclicked anywhere on the strip and selects nothing.
void QQTab::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        emit sig_rclicked();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // A click that hits no tab changes nothing (tab ids start at 1).
    if (const int id = ElementWalks::hitId(m_items, event->pos()))
        selectItem(id);
}

// hoverHit sets the tabs' hover flags; the whole strip is then repainted.
void QQTab::mouseMoveEvent(QMouseEvent* event) {
    ElementWalks::hoverHit(m_items, event->pos());
    update();
}

// Clears every hover flag so no tab stays highlighted once the pointer leaves.
void QQTab::leaveEvent(QEvent*) {
    for (QQTabItem* tab : m_items)
        tab->setMouseIn(false);
    update();
}

// A selected tab draws selectedBg and selectedIcon, a hovered one hoverBg and the normal icon, any
// other only the normal icon. The icon is centred: in an 80 by 40 tab at x 80, a 32 by 32 icon is
// drawn at (104, 4). The vertical offset is taken from 0, the top every tab rect shares.
void QQTab::paintImageTab(QPainter& painter, const QQTabItem& tab) {
    const QRect r = tab.rect();
    const QImage* icon = &tab.normalIcon;
    if (tab.getSelect()) {
        painter.drawImage(r, tab.selectedBg);
        icon = &tab.selectedIcon;
    } else if (tab.isMouseIn()) {
        painter.drawImage(r, tab.hoverBg);
    }
    if (icon->isNull())
        return;
    const int x = r.left() + std::abs(r.width() - icon->width()) / 2;
    const int y = std::abs(r.height() - icon->height()) / 2;
    painter.drawImage(QPoint(x, y), *icon);
}

// The inner box is inset 4 pixels at the sides and 6 at top and bottom, so a 100 by 40 tab at x 0
// gets (4, 6, 92, 28). Selected fills it darker grey, hovered lighter grey, and any other tab gets
// a light outline. The name is centred in it.
void QQTab::paintTextTab(QPainter& painter, const QQTabItem& tab) {
    const QRect r = tab.rect();
    painter.fillRect(r, Qt::white);
    const QRect inner(r.left() + 4, r.top() + 6, r.width() - 8, r.height() - 12);
    if (tab.getSelect()) {
        painter.fillRect(inner, QColor(0xDD, 0xDD, 0xDD));
    } else if (tab.isMouseIn()) {
        painter.fillRect(inner, QColor(0xEE, 0xEE, 0xEE));
    } else {
        painter.setPen(QColor(200, 200, 200));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(inner);
    }
    painter.setPen(QColor(50, 50, 50));
    painter.drawText(inner, Qt::AlignCenter, tab.getName());
}

void QQTab::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (const QQTabItem* tab : m_items) {
        if (m_style == ImageTab)
            paintImageTab(painter, *tab);
        else
            paintTextTab(painter, *tab);
    }
    // Text style closes the strip with a faint line along the bottom.
    if (m_style == TextTab) {
        painter.setPen(QColor(245, 245, 245));
        painter.drawLine(rect().bottomLeft(), rect().bottomRight());
    }
}

// Tab rects depend on the widget size, so they are recomputed on every resize.
void QQTab::resizeEvent(QResizeEvent*) {
    ajustSize();
}
