/*
 * Makes an editable combo box whose pop-up is a list of custom rows, each holding a picture, a
 * text and a delete button. addSkinItem gives every row an id taken from a process-wide counter,
 * and the list stores that id both in the item data and on the row widget. A delete click travels
 * from the row to the list to the box as sig_del with the id and text, and removal waits for a
 * delItem call. A row click hides the pop-up and, when the text differs, sets the edit text and
 * emits sig_item_clicked.
 */
#include "vantor/QSkinComboBox.h"

#include "vantor/QSkinButton.h"

#include <QLabel>
#include <QPixmap>

namespace {
// Row identifiers, shared by every combo box of the process and never reused.
int g_nextRowId = 1;
} // namespace

QSkinComboListItem::QSkinComboListItem(QWidget* parent) : QWidget(parent) {
    resize(100, 40);
    m_picture = new QLabel(this);
    // The children are laid out for a 40-pixel-high row: (40 - 30) / 2 puts the 30-pixel picture
    // and text at y 5, and (40 - 22) / 2 puts the 22-pixel button at 9.
    m_picture->setGeometry(2, (40 - 30) / 2, 30, 30);
    m_text = new QLabel(this);
    m_text->setGeometry(50, (40 - 30) / 2, 80, 30);
    m_btnDel = new QSkinButton(this);
    m_btnDel->setGeometry(155, (40 - 22) / 2, 22, 22);
    connect(m_btnDel, &QSkinButton::clicked, this, &QSkinComboListItem::onBtnDel);
}

void QSkinComboListItem::setRow(const QString& text, const QString& picture, const QString& delPicture) {
    const QPixmap pix(picture);
    // A picture that fails to load is passed on as the null pixmap, which clears the label.
    m_picture->setPixmap(
        pix.isNull() ? pix : pix.scaled(m_picture->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    m_text->setText(text);
    m_btnDel->setImg(delPicture);
}

QString QSkinComboListItem::text() const {
    return m_text->text();
}

void QSkinComboListItem::onBtnDel() {
    emit sig_del(m_id, m_text->text());
}

QSkinComboList::QSkinComboList(QWidget* parent) : QListWidget(parent) {
    setViewMode(QListView::ListMode);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::currentItemChanged, this, &QSkinComboList::onItemChanged);
    connect(this, &QListWidget::itemClicked, this, &QSkinComboList::onItemClicked);
}

void QSkinComboList::addItem(int id, const QString& text, const QString& picture, const QString& delPicture) {
    auto* item = new QListWidgetItem;
    // With NoItemFlags the list item itself is neither selectable nor enabled; what is shown comes
    // from the row widget set on it.
    item->setFlags(Qt::NoItemFlags);
    item->setData(kIdRole, id);
    insertItem(count(), item);
    auto* row = new QSkinComboListItem;
    connect(row, &QSkinComboListItem::sig_del, this, &QSkinComboList::onBtnDel);
    row->setId(id);
    row->setRow(text, picture, delPicture);
    // The size hint takes the row's 100 by 40 size from its constructor, so each list entry is
    // that tall.
    item->setSizeHint(row->size());
    setItemWidget(item, row);
}

void QSkinComboList::delItem(int id) {
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* it = item(i);
        auto* row = qobject_cast<QSkinComboListItem*>(itemWidget(it));
        if (row && row->getId() == id) {
            // The view deletes the row widget (later: its button may be mid-click).
            removeItemWidget(it);
            delete takeItem(i);
            return;
        }
    }
}

QString QSkinComboList::getItemText(int row) const {
    auto* w = qobject_cast<QSkinComboListItem*>(itemWidget(item(row)));
    return w ? w->text() : QString();
}

void QSkinComboList::onBtnDel(int id, QString text) {
    emit sig_del(id, text);
}

void QSkinComboList::onItemClicked(QListWidgetItem* item) {
    auto* w = qobject_cast<QSkinComboListItem*>(itemWidget(item));
    emit sig_item_clicked(w ? w->text() : QString());
}

void QSkinComboList::onItemChanged(QListWidgetItem*, QListWidgetItem*) {}

QSkinComboBox::QSkinComboBox(QWidget* parent) : QComboBox(parent), m_list(new QSkinComboList(this)) {
    // The model first, so that the view keeps its own model when it becomes the pop-up.
    setModel(m_list->model());
    setView(m_list);
    setEditable(true);
    connect(m_list, &QSkinComboList::sig_del, this, &QSkinComboBox::onBtnDel);
    connect(m_list, &QSkinComboList::sig_item_clicked, this, &QSkinComboBox::onItemClicked);
}

void QSkinComboBox::addSkinItem(const QString& text, const QString& picture, const QString& delPicture) {
    // The new id is not returned here; callers see it only when sig_del reports a delete click.
    m_list->addItem(g_nextRowId++, text, picture, delPicture);
}

void QSkinComboBox::delItem(int id) {
    m_list->delItem(id);
}

void QSkinComboBox::onBtnDel(int id, QString text) {
    emit sig_del(id, text);
}

void QSkinComboBox::onItemClicked(QString text) {
    hidePopup();
    // Clicking the text that is already current sets nothing and emits nothing.
    if (text != currentText()) {
        setEditText(text);
        emit sig_item_clicked(text);
    }
}
