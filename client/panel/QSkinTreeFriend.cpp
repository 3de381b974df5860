/*
 * Draws the panel's friend list and turns mouse and timer input into its state. Rows get a head
 * (grey when offline), name, signature and two badges, and a team's rows are reordered by online
 * state. Changes only mark the layout dirty; ensureLayout runs before painting and hit tests, so
 * neither ever sees stale rectangles. A 250 ms timer advances each flashing row's jitter frame and
 * toggles its team's blinkOn flag, while caption() and paint() read those fields. Presses are
 * resolved to (team, uid, badge part) before any signal is emitted.
 */
#include "panel/QSkinTreeFriend.h"

#include "vantor/HeadPictureCache.h"

#include <QCache>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

namespace {
// A row is 55 pixels high, so a 40-pixel head centred in it starts (55 - 40) / 2 = 7 pixels below
// the row's top.
constexpr int kRowHeight = 55;
constexpr int kHeadSize = 40;
constexpr int kHeadLeft = 10;
constexpr int kTextLeft = 60;
constexpr int kFlashMs = 250;
const QColor kSignatureCol(120, 120, 120);
// Four jitter frames, chosen by flashFrame & 3: frame 0 moves the head 1 left and 1 down, frame 2
// moves it 1 right and 1 down, and frames 1 and 3 leave it in place. At 250 ms a step, one cycle
// takes a second.
const QPoint kFlashOffsets[4] = {QPoint(-1, 1), QPoint(0, 0), QPoint(1, 1), QPoint(0, 0)};
const QString kQqBadge = QStringLiteral("Skins/qq.gif");
const QString kPmBadge = QStringLiteral("Skins/pm.png");

// The grey copy of an offline head, at the picture's own size (the rows keep heads at the 40
// pixels they draw); kept per picture, as thousands of rows share a few pictures.
QImage greyCopy(const QPixmap& head) {
    // Keyed by the pixmap's cacheKey, so rows sharing one picture share one grey image. Each
    // insert costs 1, so at most 64 pictures are kept.
    static QCache<qint64, QImage> cache(64);
    if (head.isNull())
        return {};
    if (const QImage* known = cache.object(head.cacheKey()))
        return *known;
    // ARGB32 is converted first so that every scan line can be read and written as QRgb words.
    QImage grey = head.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const int g = qGray(line[x]);
            // Alpha is kept, so transparent corners of a head stay transparent in the grey copy.
            line[x] = qRgba(g, g, g, qAlpha(line[x]));
        }
    }
    cache.insert(head.cacheKey(), new QImage(grey));
    return grey;
}

// Casts without a check: every item passed in must be a QSkinTreeFriendItem.
QSkinTreeFriendItem* row(QSkinTreeItem* item) {
    return static_cast<QSkinTreeFriendItem*>(item);
}
} // namespace

// ---- badge ----

void QSkinImageElement::load(const QString& path) {
    image.load(path);
}

void QSkinImageElement::paint(QPainter* painter) const {
    if (!visible)
        return;
    if (m_mouseIn) {
        painter->setPen(QColor(0, 0, 255));
        painter->drawRect(m_rect);
    }
    painter->fillRect(m_rect, Qt::white);
    // A picture that failed to load leaves a plain white box.
    if (!image.isNull())
        painter->drawImage(m_rect, image);
}

void QSkinImageElement::mouseMove(const QPoint& pos) {
    setMouseIn(m_rect.contains(pos));
}

// ---- row ----

QSkinTreeFriendItem::QSkinTreeFriendItem() {
    qqBadge.load(kQqBadge);
    pmBadge.load(kPmBadge);
    // The second badge shows by default; the first stays hidden until addItem sets it from hasQq.
    pmBadge.visible = true;
}

void QSkinTreeFriendItem::mouseMove(QMouseEvent* event) {
    QSkinTreeItem::mouseMove(event);
    qqBadge.mouseMove(event->pos());
    pmBadge.mouseMove(event->pos());
}

void QSkinTreeFriendItem::loadPicture(const QString& path) {
    headPath = path;
    head = HeadPictureCache::instance().load(path, kHeadSize).head;
    // Dropping the old grey copy makes the next offline paint build it from the new head.
    headGrey = QImage();
}

void QSkinTreeFriendItem::placeBadges() {
    // With a row at x 0 and 300 pixels wide, right is 299, so the first badge covers x 254 to 268
    // and the second 279 to 293, both from 5 pixels below the row's top.
    const int right = m_rect.left() + m_rect.width() - 1;
    qqBadge.setRect(QRect(right - 45, m_rect.top() + 5, 15, 16));
    pmBadge.setRect(QRect(right - 20, m_rect.top() + 5, 15, 16));
}

void QSkinTreeFriendItem::paint(QPainter* painter) const {
    paintBackground(painter);
    QRect headRect(kHeadLeft, m_rect.top() + (m_rect.height() - kHeadSize) / 2, kHeadSize, kHeadSize);
    if (flash)
        headRect.translate(kFlashOffsets[flashFrame & 3]);
    if (!head.isNull()) {
        if (state == eOnlineStateOffline) {
            if (headGrey.isNull())
                headGrey = greyCopy(head);
            painter->drawImage(headRect, headGrey);
        } else
            painter->drawPixmap(headRect, head);
    }
    const int textWidth = m_rect.width() - kTextLeft;
    painter->setPen(Qt::black);
    painter->drawText(QRect(kTextLeft, m_rect.top() + 6, textWidth, 20), Qt::AlignVCenter | Qt::AlignLeft,
                      shownName());
    painter->setPen(kSignatureCol);
    // bottom() is top + 54 for a 55-pixel row, so the signature sits at top + 29 to top + 48,
    // under the name at top + 6 to top + 25.
    painter->drawText(QRect(kTextLeft, m_rect.bottom() - 25, textWidth, 20), Qt::AlignVCenter | Qt::AlignLeft,
                      text);
    qqBadge.paint(painter);
    pmBadge.paint(painter);
}

// ---- team ----

int QSkinTreeFriendTeam::flashCount() const {
    return static_cast<int>(
        std::count_if(items.begin(), items.end(), [](QSkinTreeItem* i) { return row(i)->flash; }));
}

int QSkinTreeFriendTeam::onlineCount() const {
    return static_cast<int>(std::count_if(
        items.begin(), items.end(), [](QSkinTreeItem* i) { return row(i)->state == eOnlineStateOnline; }));
}

// One substitution: a team name holding "%2" (the server's word) stays as it is.
QString QSkinTreeFriendTeam::caption() const {
    // blinkOn is the hidden phase, so a team with a flashing row shows its caption on every other
    // timer tick. For example, a team named Friends with 3 of 10 rows online reads "Friends
    // 3/10".
    if (blinkOn && flashCount() != 0)
        return QString();
    return QStringLiteral("%1  %2/%3")
        .arg(m_name, QString::number(onlineCount()), QString::number(items.size()));
}

// ---- tree ----

QSkinTreeFriend::QSkinTreeFriend(QWidget* parent) : QSkinTeamTree(parent) {
    m_flashTimer = new QTimer(this);
    m_flashTimer->setObjectName(QStringLiteral("flashTimer"));
    connect(m_flashTimer, &QTimer::timeout, this, &QSkinTreeFriend::timerFlash);
    // The timer runs for the tree's whole life; ticks with no flashing row make no repaint.
    m_flashTimer->start(kFlashMs);
}

QSkinTreeFriend::~QSkinTreeFriend() = default;

void QSkinTreeFriend::requestLayout() {
    // The flag lets only one queued layout exist at a time, however many changes come before it
    // runs.
    if (!m_layoutDirty) {
        m_layoutDirty = true;
        QMetaObject::invokeMethod(
            this, [this] { ensureLayout(); }, Qt::QueuedConnection);
    }
    update();
}

void QSkinTreeFriend::ensureLayout() {
    if (m_layoutDirty)
        ajustSize();
}

void QSkinTreeFriend::ajustSize() {
    // Cleared first, so an ensureLayout already queued finds nothing to do after a direct call.
    m_layoutDirty = false;
    // A new content height can take the scroll bar's width off the tree: place once more then.
    for (int pass = 0; pass < 2; ++pass) {
        const int w = width();
        int y = 0;
        for (QSkinTreeTeam* t : teams) {
            // A closed team adds only its header height; an open one adds the header height plus
            // 55 for each row, so three rows add 165.
            t->setRect(QRect(0, y, w, t->getHeight()));
            y += t->getHeight();
            if (!t->getOpen())
                continue;
            for (QSkinTreeItem* item : t->items) {
                item->setRect(QRect(0, y, w, kRowHeight));
                row(item)->placeBadges();
                y += kRowHeight;
            }
        }
        setInWidgetHeight(y);
        // If setting the content height showed or hid the scroll bar, the width changed and the
        // second pass places everything at the new width.
        if (width() == w)
            break;
    }
    update();
}

void QSkinTreeFriend::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    requestLayout();
}

void QSkinTreeFriend::clear() {
    QSkinTree::clear();
    requestLayout();
}

int QSkinTreeFriend::itemCount() const {
    int n = 0;
    for (QSkinTreeTeam* t : teams)
        n += static_cast<int>(t->items.size());
    return n;
}

void QSkinTreeFriend::addItem(int uid, int teamId, const QString& name, const QString& signature,
                              const QString& headPath, bool hasQq) {
    // When the base addItem returns null, no badge is touched.
    if (QSkinTreeFriendItem* added = QSkinTeamTree::addItem(uid, teamId, name, signature, headPath))
        added->qqBadge.visible = hasQq;
}

void QSkinTreeFriend::setItemState(int uid, EmOnlineState state) {
    for (QSkinTreeTeam* t : teams) {
        auto& items = t->items;
        // Only the first row with the uid in each team is moved, but every team holding it is
        // visited.
        const auto it =
            std::find_if(items.begin(), items.end(), [uid](QSkinTreeItem* i) { return i->getId() == uid; });
        if (it == items.end())
            continue;
        QSkinTreeItem* item = *it;
        row(item)->state = state;
        items.erase(it);
        // Offline rows go to the end and any other state to the front. For example, [A on, B on, C
        // off] with B set offline becomes [A, C, B], and then C set online gives [C, A, B].
        if (state == eOnlineStateOffline)
            items.push_back(item);
        else
            items.push_front(item);
    }
    requestLayout();
}

void QSkinTreeFriend::setFlash(int uid, bool flash) {
    for (QSkinTreeTeam* t : teams) {
        for (QSkinTreeItem* item : t->items)
            if (item->getId() == uid)
                row(item)->flash = flash;
        // A team that no longer has a flashing row leaves its hidden phase, so its caption shows
        // again at once, not on the next tick.
        if (team(t)->flashCount() == 0)
            team(t)->blinkOn = false;
    }
    update();
}

void QSkinTreeFriend::rowLeft(QSkinTreeFriendTeam& from) {
    if (from.flashCount() == 0)
        from.blinkOn = false;
}

void QSkinTreeFriend::timerFlash() {
    bool stepped = false;
    for (QSkinTreeTeam* t : teams) {
        QSkinTreeFriendTeam* ft = team(t);
        if (ft->flashCount() == 0) {
            ft->blinkOn = false;
            continue;
        }
        ft->blinkOn = !ft->blinkOn;
        for (QSkinTreeItem* item : t->items)
            if (row(item)->flash)
                row(item)->flashFrame = (row(item)->flashFrame + 1) % 4;
        stepped = true;
    }
    if (stepped)
        update();
}

void QSkinTreeFriend::mouseMoveEvent(QMouseEvent* event) {
    ensureLayout();
    const QPoint pos = event->pos();
    for (QSkinTreeTeam* t : teams) {
        // A zero-height header can never be hovered, and rows of a closed team receive no moves.
        t->setMouseIn(t->getHeight() != 0 && t->isHit(pos.x(), pos.y(), false));
        if (!t->getOpen())
            continue;
        t->mouseMove(event);
    }
    trackHeads(pos);
    update();
}

void QSkinTreeFriend::leaveEvent(QEvent*) {
    for (QSkinTreeTeam* t : teams)
        t->setMouseIn(false);
    leaveHeads();
    update();
}

void QSkinTreeFriend::mousePressEvent(QMouseEvent* event) {
    ensureLayout();
    const QPoint pos = event->pos();
    // All stay 0 when nothing is hit; a header hit gives (team, 0, 0), and part is 1 on the first
    // badge, 2 on the second and 0 elsewhere in a row.
    int teamId = 0, uid = 0, part = 0;
    for (QSkinTreeTeam* t : teams) {
        if (t->getHeight() != 0 && t->isHit(pos.x(), pos.y(), false)) {
            teamId = t->getId();
            break;
        }
        if (!t->getOpen())
            continue;
        const auto it = std::find_if(t->items.begin(), t->items.end(),
                                     [&](QSkinTreeItem* i) { return i->isHit(pos.x(), pos.y(), false); });
        if (it != t->items.end()) {
            teamId = t->getId();
            uid = (*it)->getId();
            const QSkinTreeFriendItem* r = row(*it);
            if (r->qqBadge.visible && r->qqBadge.rect().contains(pos))
                part = 1;
            else if (r->pmBadge.visible && r->pmBadge.rect().contains(pos))
                part = 2;
            break;
        }
    }
    if (event->button() == Qt::RightButton) {
        // A right press never opens or closes a team, even on a header.
        emit RClicked(teamId, uid);
    } else if (event->button() == Qt::LeftButton) {
        for (QSkinTreeTeam* t : teams) {
            if (t->getHeight() != 0 && t->isHit(pos.x(), pos.y(), false)) {
                // A header click re-lays out at once and returns, so sig_clicked is not emitted
                // for headers on the left button.
                t->setOpen(!t->getOpen());
                ajustSize();
                return;
            }
            if (t->getOpen())
                t->mousePress(event);
        }
        emit sig_clicked(teamId, uid, part);
    }
    update();
}

void QSkinTreeFriend::paintEvent(QPaintEvent* event) {
    ensureLayout();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform); // heads are scaled
    painter.fillRect(rect(), m_bgColor);
    // Only the exposed rectangle is passed on.
    paintTeams(&painter, event->rect());
}
