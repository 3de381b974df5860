/*
 * Shows checkable icon-and-text QSkinButton widgets as 50x50 items in a static icon-mode list with
 * a transparent background and 10 px spacing. Each button's clickedex becomes clickeditem carrying
 * the id given to addBtn.
 */
#include "vantor/QButtonList.h"

#include "vantor/QSkinButton.h"

QButtonList::QButtonList(QWidget* parent) : QListWidget(parent) {
    setViewMode(QListView::IconMode);
    setStyleSheet(QStringLiteral("background-color:transparent;"));
    setMovement(QListView::Static);
    setSpacing(10);
}

void QButtonList::addBtn(int id, const QString& picture) {
    auto* btn = new QSkinButton;
    btn->setCheckable(true);
    btn->setBtnStyle(QSkinButton::IconTextStyle);
    btn->setId(id);
    btn->setText(QStringLiteral("哈哈"));
    btn->setGeometry(0, 0, 50, 50);
    btn->setImg(picture);
    auto* item = new QListWidgetItem(this);
    item->setSizeHint(btn->size());
    setItemWidget(item, btn);
    connect(btn, &QSkinButton::clickedex, this, &QButtonList::onBtnClicked);
}

void QButtonList::onBtnClicked(QSkinButton* button) {
    emit clickeditem(button->getId());
}
