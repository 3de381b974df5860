// The panel's search box: friends by name or remark, or launcher items by name while the
// launcher page is shown. It runs after a short pause in typing; the arrow keys and Return
// act on the results without leaving the line.
#include "core/LocalDataStore.h"
#include "drossel/InfoManage.h"
#include "panel/DesktopDialog.h"
#include "panel/QQChildDialog.h"
#include "panel/QQDialog.h"
#include "vantor/QQHideHelper.h"
#include "vantor/QQTree.h"
#include "vantor/QSkinButton.h"
#include "vantor/QSkinLabel.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>

// Only opens the line; nothing is searched until typing in it pauses.
void QQDialog::onBtnSearch() {
    setSearchMode(true);
}

// Closing the search clears the line and brings the body back, but the old rows stay in the tree
// until the next search empties team 1.
void QQDialog::onBtnSearchDel() {
    setSearchMode(false);
    showSearchResults(false);
}

// A pending search is stopped before the line is cleared, so the timer cannot fire later on the
// emptied line.
void QQDialog::setSearchMode(bool on) {
    m_searchBg->setVisible(on);
    m_searchLine->setVisible(on);
    m_searchDel->setVisible(on);
    m_searchHint->setVisible(!on);
    m_searchIcon->setVisible(!on);
    if (on) {
        m_searchLine->setFocus();
    } else {
        m_searchTimer->stop();
        m_searchLine->clear();
    }
}

void QQDialog::showSearchResults(bool on) {
    // The tree lives in a scroll area of its own: its show and hide place the area.
    if (on)
        m_searchTree->show();
    else
        m_searchTree->hide();
    m_body->setVisible(!on);
}

// Asks the tree's scroll area rather than the tree, since the tree's show and hide are what place
// that area.
bool QQDialog::isSearchResultsShown() const {
    return m_searchTree->getScroll()->isVisible();
}

void QQDialog::search(const QString& text) {
    // All results live in team 1; it is emptied first so that neither an empty text nor a search
    // with no hits leaves stale rows.
    m_searchTree->clearTeam(1);
    if (text.isEmpty()) {
        showSearchResults(false);
        return;
    }
    // The mode is chosen anew on every search: 1 while the body shows the launcher page, 0 for
    // friends. Double clicks use it to pick their target.
    m_searchMode = m_body->isDesktopShown() ? 1 : 0;
    if (m_searchMode == 1) {
        std::vector<StIconItemData> items;
        m_store->findIconItems(items, text);
        // Keeps the id of the first row actually added; an item whose picture fails to load gets
        // no row and cannot be selected. Id 0 means none, so an item with id 0 is not preselected.
        int first = 0;
        for (const StIconItemData& item : items) {
            const QPixmap picture = DesktopDialog::itemPicture(item.ttype, item.fileName);
            if (picture.isNull())
                continue;
            m_searchTree->addItem(item.id, 1, item.iconName, picture, false);
            if (first == 0)
                first = item.id;
        }
        if (first != 0)
            m_searchTree->selectItem(1, first);
    } else {
        std::vector<BUDDY_INFO*> buddies;
        // The QString's UTF-16 buffer is handed over as the WCHAR text of the name lookup.
        BuddyInfoManage::inst()->getBuddyByUsername(buddies, reinterpret_cast<const WCHAR*>(text.utf16()));
        for (const BUDDY_INFO* buddy : buddies) {
            QString head = QString::fromStdU16String(buddy->headpath);
            // A buddy without a head picture gets the skin's default head.
            if (head.isEmpty())
                head = QStringLiteral("Skins/DefBuddyHeadPic.png");
            m_searchTree->addItem2(buddy->uid, 1, QString::fromStdU16String(buddy->username),
                                   QString::fromStdU16String(buddy->sightml), head);
        }
        if (!buddies.empty())
            m_searchTree->selectItem(1, buddies.front()->uid);
    }
    showSearchResults(true);
}

// The text is compared with s_lastSearchText, which every panel shares, so a text equal to the
// last one searched by any panel runs no search.
void QQDialog::onSearchPause() {
    const QString text = m_searchLine->text();
    if (text != s_lastSearchText) {
        s_lastSearchText = text;
        search(text);
    }
}

// Does nothing unless a search is pending, so arrow keys on settled text never search twice.
void QQDialog::flushSearch() {
    if (m_searchTimer->isActive()) {
        m_searchTimer->stop();
        onSearchPause();
    }
}

// With no launcher page, a double click in launcher mode does nothing.
void QQDialog::onSearchTreeDbClicked(int team, int item) {
    if (m_searchMode == 0)
        m_body->onFriendTreeDbClick(team, item);
    else if (DesktopDialog* launcher = m_body->getDesktopDialog())
        launcher->openItem(team, item);
}

bool QQDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_searchLine) {
        if (event->type() == QEvent::KeyRelease) {
            // Typing restarts the pause; keys that leave the text as it was search nothing.
            if (m_searchLine->text() != s_lastSearchText)
                m_searchTimer->start();
            // Returning false lets the line handle the release as usual.
            return false;
        }
        if (event->type() == QEvent::KeyPress) {
            switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Down:
                flushSearch();
                // Returning true keeps the arrow key from moving the line's cursor while it moves
                // the selection.
                m_searchTree->selectNext();
                return true;
            case Qt::Key_Up:
                flushSearch();
                m_searchTree->selectUp();
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter: {
                flushSearch();
                int team = 0;
                int item = 0;
                m_searchTree->getSelectItem(team, item);
                // A zero team or item means no row is selected, so Return then does nothing.
                if (team != 0 && item != 0)
                    onSearchTreeDbClicked(team, item);
                return true;
            }
            default:
                return false;
            }
        }
        return false;
    }
    if ((watched == m_searchHint || watched == m_searchTree) && event->type() == QEvent::MouseMove) {
        // A docked panel sliding away comes back as for a move over the window itself.
        m_hideHelper->eventFilter(this, event);
        return false;
    }
    return BaseWindow::eventFilter(watched, event);
}
