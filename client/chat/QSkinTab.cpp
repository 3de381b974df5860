/*
 * Shows a row of fixed 84-by-30 buttons in an icon-mode list widget, one per addTab call, each
 * paired in m_tabs with the page it controls. The first tab added starts checked with its page
 * visible, and later pages are hidden as they are added. A button's clickedex signal reaches
 * onBtnClicked, which shows that button's page and unchecks and hides all the others.
 */
#include "chat/QSkinTab.h"

#include "vantor/QSkinButton.h"

QSkinTab::QSkinTab(QWidget* parent) : QListWidget(parent) {
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet("background-color:transparent;border: 0px;");
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSpacing(0);
}

void QSkinTab::addTab(QWidget* page, const QString& text, const QString& image) {
    auto* button = new QSkinButton();
    button->setBtnStyle(QSkinButton::IconTextStyle);
    button->setText(text);
    button->setImg(image);
    button->setTextCol(Qt::black);
    button->setFixedSize(84, 30);
    // The page is kept beside the button: an int identifier cannot carry a pointer.
    m_tabs.append({button, page});
    if (m_tabs.size() == 1) {
        button->setCheckable(true);
        button->setChecked(true);
    } else if (page) {
        page->hide();
    }
    auto* entry = new QListWidgetItem(this);
    // The list cell takes the button's fixed size, so the buttons stand side by side.
    entry->setSizeHint(button->size());
    setItemWidget(entry, button);
    connect(button, &QSkinButton::clickedex, this, &QSkinTab::onBtnClicked);
}

QSkinButton* QSkinTab::button(int index) const {
    return index >= 0 && index < m_tabs.size() ? m_tabs[index].button : nullptr;
}

QWidget* QSkinTab::page(int index) const {
    // The QPointer turns null once the page is destroyed, so callers get null rather than a stale
    // pointer.
    return index >= 0 && index < m_tabs.size() ? m_tabs[index].page.data() : nullptr;
}

void QSkinTab::onBtnClicked(QSkinButton* clicked) {
    for (const Tab& tab : m_tabs) {
        if (tab.button == clicked) {
            tab.button->setCheckable(true);
            // Null pages, whether passed to addTab or left by a destroyed page, are skipped.
            if (tab.page)
                tab.page->show();
        } else {
            tab.button->setChecked(false);
            if (tab.page)
                tab.page->hide();
        }
    }
}
