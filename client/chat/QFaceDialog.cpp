#include "chat/QFaceDialog.h"

#include "chat/ChatMessageHtml.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {
constexpr int kCell = 30;
constexpr int kIcon = 24;
constexpr int kPerRow = 16;
constexpr int kMargin = 10;
} // namespace

QFaceDialog::QFaceDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setMouseTracking(true);
    installEventFilter(this);

    QRect cell(kMargin, kMargin, kCell, kCell);
    int id = 1;
    for (const QString& path : listFaceFiles(chatAppFolder() + "/Face")) {
        FaceItem item;
        item.id = id;
        item.path = path;
        item.image = QImage(path).scaled(kIcon, kIcon, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        item.cell = cell;
        item.icon = QRect(cell.left() + 3, cell.top() + 3, kIcon, kIcon);
        m_items.insert(id, item);
        if (id % kPerRow == 0)
            cell.moveTo(kMargin, cell.top() + kCell);
        else
            cell.translate(kCell, 0);
        ++id;
    }
    // As tall as its rows: no blank sheet over the conversation, and no row out of reach.
    const int rows = std::max(1, (m_items.size() + kPerRow - 1) / kPerRow);
    resize(2 * kMargin + kPerRow * kCell, 2 * kMargin + rows * kCell);
}

QStringList QFaceDialog::listFaceFiles(const QString& folder) {
    QStringList files;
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
