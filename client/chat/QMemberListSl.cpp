/*
 * Keeps a member list as owner-drawn rows. The rows sit in a std::map from uid to heap-owned items
 * and are displayed inside a QScrollArea that the constructor creates. Added rows take the next y
 * below the content, and delItem restacks the remaining rows in uid order. Each change calls
 * resizeToRows, so the widget's height follows m_contentHeight. m_online counts rows not marked
 * offline and changes only where a row's offline flag changes.
 */
#include "chat/QMemberListSl.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

QMemberListSl::QMemberListSl(QWidget* parent) : QWidget(parent) {
    // The area is parented to the window, not to this list; setWidget then makes the list the
    // area's content.
    m_scroll = new QScrollArea(parent);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->setWidget(this);
    m_scroll->setStyleSheet("border:0px solid #cccccc;background-color:#ffffff");
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QMemberListSl::~QMemberListSl() {
    // Rows are raw pointers held by the map, so they are freed here and in delItem and clear.
    for (auto& entry : m_rows)
        delete entry.second;
}

void QMemberListSl::setGeometry(int x, int y, int w, int h) {
    m_scroll->setGeometry(x, y, w, h);
    // The height is h for now; resizeToRows later raises it to the rows' total when that is
    // larger.
    resize(m_scroll->width(), h);
}

void QMemberListSl::addItem(int uid, const QString& name, const QString& headPath) {
    // A repeated uid is ignored here, keeping its row, position and offline flag; callers set the
    // state separately.
    if (m_rows.count(uid))
        return;
    auto* row = new QMemberListSlItem();
    row->name = name;
    row->uid = uid;
    // Appended below the last row: with three rows, the fourth starts at y = 90.
    row->y = m_contentHeight;
    row->width = width();
    row->height = kRowHeight;
    row->head.load(headPath);
    m_rows.emplace(uid, row);
    m_contentHeight += row->height;
    // Each new row starts online, so it counts at once; a later setOffline takes it off the count.
    ++m_online;
    resizeToRows();
}

void QMemberListSl::delItem(int uid) {
    const auto it = m_rows.find(uid);
    if (it != m_rows.end()) {
        // Only a row counted as online lowers the count, keeping m_online equal to the number of
        // online rows.
        if (!it->second->offline)
            --m_online;
        delete it->second;
        m_rows.erase(it);
    }
    // Rows are restacked in map order, that is by ascending uid, closing the gap; this also runs
    // for an unknown uid.
    int y = 0;
    for (auto& entry : m_rows) {
        entry.second->y = y;
        y += entry.second->height;
    }
    m_contentHeight = y;
    update();
    resizeToRows();
}

void QMemberListSl::clear() {
    for (auto& entry : m_rows)
        delete entry.second;
    m_rows.clear();
    m_online = 0;
    m_contentHeight = 0;
    resizeToRows();
}

void QMemberListSl::resizeToRows() {
    // Never shorter than the scroll area, so the white background fills the view when few rows are
    // listed; 3 rows (90) in a 239-high area give 239.
    const int total = std::max(m_contentHeight, m_scroll->height());
    resize(width(), total);
    update();
}

void QMemberListSl::setState(int uid, bool offline) {
    const auto it = m_rows.find(uid);
    if (it != m_rows.end()) {
        // Counting only real changes of state lets repeated setOnline or setOffline calls leave
        // the count unchanged.
        if (it->second->offline != offline)
            m_online += offline ? -1 : 1;
        it->second->offline = offline;
    }
    update();
}

void QMemberListSl::setOnline(int uid) {
    setState(uid, false);
}

void QMemberListSl::setOffline(int uid) {
    setState(uid, true);
}

void QMemberListSl::setHead(int uid, const QString& path) {
    const auto it = m_rows.find(uid);
    if (it == m_rows.end())
        return;
    it->second->head.load(path);
    update();
}

const QMemberListSlItem* QMemberListSl::item(int uid) const {
    const auto it = m_rows.find(uid);
    return it == m_rows.end() ? nullptr : it->second;
}

QString QMemberListSl::getHeadPath(int uid) const {
    const QMemberListSlItem* row = item(uid);
    return row ? row->head.path() : QString();
}

QString QMemberListSl::getName(int uid) const {
    const QMemberListSlItem* row = item(uid);
    return row ? row->name : QString();
}

bool QMemberListSl::isOffline(int uid) const {
    const QMemberListSlItem* row = item(uid);
    return row && row->offline;
}

void QMemberListSl::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform); // heads are scaled
    painter.fillRect(rect(), QColor(255, 255, 255));
    const QRect dirty = event->rect();
    for (const auto& entry : m_rows) {
        const QMemberListSlItem* row = entry.second;
        const QRect r = row->rect();
        // Rows outside the repainted region are skipped.
        if (!r.intersects(dirty))
            continue;
        if (row->selected)
            painter.fillRect(r, QColor(242, 235, 205));
        // When picture gives null, no head is drawn; otherwise the head is centred vertically in
        // the row.
        if (const QImage* head = row->head.picture(row->offline))
            painter.drawImage(QRect(5, row->y + (row->height - MemberHead::kSize) / 2, MemberHead::kSize,
                                    MemberHead::kSize),
                              *head);
        painter.setPen(Qt::black);
        painter.drawText(QRect(row->x + 40, row->y, row->width, row->height),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, row->name);
    }
    painter.setPen(QColor(220, 220, 220));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void QMemberListSl::mousePressEvent(QMouseEvent* event) {
    const bool right = event->button() == Qt::RightButton;
    if (right || event->button() == Qt::LeftButton) {
        int hit = 0;
        for (auto& entry : m_rows) {
            QMemberListSlItem* row = entry.second;
            // Every row's selection is reset, so one press selects only the row under the pointer,
            // or none on empty space.
            row->selected = row->rect().contains(event->pos());
            if (row->selected)
                hit = row->uid;
        }
        // Emitted once the walk is over: the slot may run a menu while packets change the rows.
        if (right && hit != 0) {
            // The slot may delete this list; the guard detects that, so nothing touches the list
            // after the emit.
            const QPointer<QMemberListSl> alive(this);
            emit rightClicked(hit);
            if (!alive)
                return;
        }
    }
    update();
}

void QMemberListSl::mouseDoubleClickEvent(QMouseEvent* event) {
    QList<int> hits;
    // Hits are gathered before any signal goes out, because a slot may add or remove rows, and the
    // map must not change while it is walked.
    for (const auto& entry : m_rows)
        if (entry.second->rect().contains(event->pos()))
            hits << entry.first;
    for (int uid : hits)
        emit dbClicked(uid);
}

void QMemberListSl::contextMenuEvent(QContextMenuEvent* event) {
    // Accepting the event keeps the context menu from reaching the parent; menus come from
    // rightClicked instead.
    event->accept();
}
