/*
 * Lays out and paints the two tile grids declared beside it. QSkinTileList places every tile in an
 * 88-pixel square cell, left to right and wrapping at the view's width, then draws each one as a
 * frame, a centred 50-pixel icon and a bottom caption. The subclasses supply the tile objects, the
 * background and the frame. Loading and failure live on each tile and change only its caption, so
 * setItemLoading and setItemFailed just set fields and repaint.
 */
#include "forum/QSkinListTools.h"

#include <QLinearGradient>
#include <QPainter>

namespace {

// Both the width and the height of each tile's cell in ajustSize.
constexpr int kCell = 88;
constexpr int kIcon = 50;

// All three stops share one colour, so the gradient fills flat at the given alpha, inside a light
// grey outline. Selected tiles pass 150 and hovered ones 100, so a selection reads stronger than a
// hover.
void paintGradientTile(QPainter& painter, const QRect& r, int alpha) {
    QLinearGradient gradient(r.bottomLeft(), r.topLeft());
    for (qreal stop : {0.0, 0.5, 1.0})
        gradient.setColorAt(stop, QColor(230, 230, 230, alpha));
    painter.setPen(QColor(200, 200, 200));
    painter.setBrush(gradient);
    painter.drawRect(r);
}

} // namespace

// Loading wins over a failure text, and a failure text wins over the name. The failure is only
// cleared when setItemLoading starts a new load.
QString QSkinListToolsItem::caption() const {
    if (loading)
        return QStringLiteral("加载中...");
    return failure.isEmpty() ? getName() : failure;
}

QSkinTileList::QSkinTileList(QWidget* parent) : QSkinList(parent) {}

QSkinTileList::~QSkinTileList() {
    clear();
}

QSkinListToolsItem* QSkinTileList::tile(int id) const {
    return static_cast<QSkinListToolsItem*>(getItem(id));
}

// The tile comes from the subclass's newTile, so it has that view's item type and colours.
void QSkinTileList::addItem(int id, const QString& name, const QString& iconPath) {
    QSkinListToolsItem* item = newTile();
    item->setId(id);
    item->setName(name);
    item->setIcon(iconPath);
    item->setHeight(40);
    items.push_back(item);
    // Lays the grid out again so the new tile has a rect before the repaint.
    ajustSize();
    update();
}

// An unknown id changes nothing but still repaints. Starting a load drops an earlier failure, so
// the caption returns to the name once loading ends.
void QSkinTileList::setItemLoading(int id, bool loading) {
    if (QSkinListToolsItem* item = tile(id)) {
        item->loading = loading;
        if (loading)
            item->failure.clear();
    }
    update();
}

void QSkinTileList::setItemFailed(int id, const QString& text) {
    if (QSkinListToolsItem* item = tile(id)) {
        item->loading = false;
        item->failure = text;
    }
    update();
}

void QSkinTileList::ajustSize() {
    // For example, a view 300 wide holds 300 / 88 = 3 tiles per row. The result is zero when the
    // view is narrower than one cell: the inner height becomes 0 and the tiles keep their old
    // rects.
    const int perRow = width() / kCell;
    if (perRow == 0) {
        setInWidgetHeight(0);
        return;
    }
    // With no items there is no first tile to take a height from, so the inner height stays as it
    // was.
    if (items.empty())
        return;
    int k = 0;
    for (QSkinListItem* item : items) {
        // For example, tile k = 4 with 3 per row goes to left 88, top 88 (second row, second
        // column).
        const int left = (k % perRow) * kCell;
        const int top = (k / perRow) * kCell;
        // Edges inclusive: neighbours share a border line.
        item->setRect(QRect(QPoint(left, top), QPoint(left + kCell, top + kCell)));
        ++k;
    }
    // Rounds up: 7 tiles at 3 per row give 3 rows.
    const int rows = (k + perRow - 1) / perRow;
    setInWidgetHeight(rows * items.front()->getHeight());
}

void QSkinTileList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintBackground(painter);
    for (QSkinListItem* base : items) {
        const auto& item = *static_cast<QSkinListToolsItem*>(base);
        const QRect r = item.rect();
        paintTileFrame(painter, item);
        // The icon is centred across the cell, (88 - 50) / 2 = 19 pixels in, and sits 5 pixels
        // below the top.
        painter.drawPixmap(QRect(r.left() + (r.width() - kIcon) / 2, r.top() + 5, kIcon, kIcon),
                           item.pixmap());
        painter.setPen(item.textColor);
        painter.drawText(r.adjusted(0, 0, 0, -5), Qt::AlignHCenter | Qt::AlignBottom, item.caption());
    }
}

QSkinListTools::QSkinListTools(QWidget* parent) : QSkinTileList(parent) {}

// The image is made once and reloaded in place on later calls. Once it exists, paintBackground
// draws it instead of white.
void QSkinListTools::setBg(const QString& path) {
    if (!m_background)
        m_background = std::make_unique<QImage>();
    m_background->load(path);
}

// The tile copies the text colour current at creation, so a later setTextColor does not change
// tiles already added.
QSkinListToolsItem* QSkinListTools::newTile() const {
    auto* item = new QSkinListToolsItem;
    item->textColor = m_textColor;
    return item;
}

void QSkinListTools::paintBackground(QPainter& painter) {
    // Scales the picture over the whole view.
    if (m_background)
        painter.drawImage(rect(), *m_background);
    else
        painter.fillRect(rect(), Qt::white);
}

// Tiles that are neither selected nor hovered get no frame at all.
void QSkinListTools::paintTileFrame(QPainter& painter, const QSkinListToolsItem& tile) {
    if (tile.getSelect())
        paintGradientTile(painter, tile.rect(), 150);
    else if (tile.isMouseIn())
        paintGradientTile(painter, tile.rect(), 100);
}

QSkinListPlugin::QSkinListPlugin(QWidget* parent) : QSkinTileList(parent) {}

void QSkinListPlugin::paintBackground(QPainter& painter) {
    painter.fillRect(rect(), Qt::white);
}

void QSkinListPlugin::paintTileFrame(QPainter& painter, const QSkinListToolsItem& tile) {
    // The cast relies on this class's newTile making every tile a QSkinListPluginItem. Selection
    // takes precedence over hover.
    const auto& item = static_cast<const QSkinListPluginItem&>(tile);
    if (item.getSelect())
        painter.fillRect(item.rect(), item.selectColor);
    else if (item.isMouseIn())
        painter.fillRect(item.rect(), item.hoverColor);
}
