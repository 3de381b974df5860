/*
 * Shows every picture found under the Face folder as a grid of 30-pixel cells. The constructor
 * builds the grid once and keeps it in m_items, keyed by ids counted from 1 in sorted-path order.
 * Mouse moves set each item's hover flag from its cell, and paintEvent draws the grid with the
 * hovered cell outlined in red. A press emits faceClicked with that picture's path and hides the
 * dialog. Losing activation also hides it, through the event filter the dialog installs on itself.
 */
#include "chat/QFaceDialog.h"

#include "chat/ChatMessageHtml.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {
// Cell side in pixels; each 24-pixel icon sits 3 pixels in from its cell's top-left corner, as the
// icon rect below shows.
constexpr int kCell = 30;
constexpr int kIcon = 24;
constexpr int kPerRow = 16;
constexpr int kMargin = 10;
} // namespace

QFaceDialog::QFaceDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setMouseTracking(true);
    installEventFilter(this);

    const QStringList files = listFaceFiles(chatAppFolder() + "/Face");
    const int columns = gridColumns(files.size());
    // Drawn at the screen's pixels, so that the icons stay sharp at any scale.
    const qreal ratio = devicePixelRatioF();
    // At a ratio of 1.5 the image is scaled to 36 pixels, but with that ratio set on it, it still
    // paints into the 24-pixel icon rect.
    const int pixels = qRound(kIcon * ratio);
    for (int i = 0; i < files.size(); ++i) {
        FaceItem item;
        item.id = i + 1;
        item.path = files.at(i);
        item.image = QImage(item.path).scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        item.image.setDevicePixelRatio(ratio);
        // Row-major placement: with 9 columns, picture 10 (i = 9) lands in row 1, column 0, at
        // (10, 40).
        item.cell = QRect(kMargin + (i % columns) * kCell, kMargin + (i / columns) * kCell, kCell, kCell);
        item.icon = QRect(item.cell.left() + 3, item.cell.top() + 3, kIcon, kIcon);
        m_items.insert(item.id, item);
    }
    // As tall as its rows: no blank sheet over the conversation, and no row out of reach.
    const int rows = std::max(1, (files.size() + columns - 1) / columns);
    // With 17 pictures this gives 9 columns and 2 rows, so 290 by 80 pixels; with no pictures
    // gridColumns still gives 1 column and rows stays 1, so the dialog is 50 by 50.
    resize(2 * kMargin + columns * kCell, 2 * kMargin + rows * kCell);
}

int QFaceDialog::gridColumns(int count) {
    // As few rows as kPerRow allows, and the icons shared out evenly among them.
    const int rows = std::max(1, (count + kPerRow - 1) / kPerRow);
    // 40 icons need 3 rows, so 14 columns, giving rows of 14, 14 and 12; zero icons still yield
    // one column, so the constructor never divides by zero.
    return std::max(1, (count + rows - 1) / rows);
}

QStringList QFaceDialog::listFaceFiles(const QString& folder) {
    QStringList files;
    // A missing Face folder yields an empty list, and so an empty dialog rather than a failure.
    if (!QFileInfo(folder).isDir())
        return files;
    QDirIterator it(folder, {"*.gif", "*.png", "*.jpg", "*.jpeg"}, QDir::Files | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QFileInfo(it.next()).absoluteFilePath();
    files.sort();
    return files;
}

bool QFaceDialog::eventFilter(QObject* watched, QEvent* event) {
    // A click outside deactivates the tool window, and hiding it then closes the picker; returning
    // true ends the handling of that event.
    if (watched == this && event->type() == QEvent::WindowDeactivate) {
        hide();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void QFaceDialog::mouseMoveEvent(QMouseEvent* event) {
    for (auto& item : m_items)
        item.hover = item.cell.contains(event->pos());
    update();
}

void QFaceDialog::mousePressEvent(QMouseEvent* event) {
    // Hover is recomputed from the press position, so the press works even when no move event set
    // the flag for this spot.
    for (auto& item : m_items)
        item.hover = item.cell.contains(event->pos());
    for (const auto& item : m_items) {
        if (item.hover) {
            emit faceClicked(item.path);
            hide();
            return;
        }
    }
}

void QFaceDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QColor(200, 214, 229));
    painter.drawRect(rect().adjusted(0, 0, -1, -1)); // its own edge: it floats over the window
    painter.setPen(QPen(QColor("#d1eeee"), 1));
    // The hovered cell is drawn again after the loop, so its red outline lies over the grey edges
    // its neighbours drew.
    const FaceItem* hovered = nullptr;
    for (const auto& item : m_items) {
        painter.drawRect(item.cell.adjusted(0, 0, -1, -1));
        painter.drawImage(item.icon, item.image);
        if (!hovered && item.hover)
            hovered = &item;
    }
    if (hovered) {
        painter.setPen(QPen(QColor("#ff0000"), 1));
        painter.drawRect(hovered->cell.adjusted(0, 0, -1, -1));
        painter.drawImage(hovered->icon, hovered->image);
    }
}
