/*
 * Implements the chat window registries: each chat id maps to a guarded pointer to a window, which
 * createDlg makes on the first show and which is reused while it lives. Routing calls (appendMess,
 * appendSkipped, updateImg, updateImgList, setOffline) reach a window only when it still exists,
 * is visible and is a ChatBaseDialog; a cleared guarded pointer counts as no window. showDlg binds
 * a window to its id through setChatId each time it shows it, and entries leave only through
 * removeDlg or clearAll. BuddyDlgManage is the buddy registry and creates BuddyChatDailog windows.
 */
#include "chat/ChatBaseManage.h"

#include "chat/BuddyChatDailog.h"
#include "chat/ChatPageBridge.h"
#include "core/PlatformQt.h"

ChatBaseDialog* ChatBaseManage::dialog(int id) const {
    const auto it = m_dlgs.find(id);
    // qobject_cast yields null both when the guarded pointer was cleared by the window's deletion
    // and when the window is not a ChatBaseDialog.
    return it == m_dlgs.end() ? nullptr : qobject_cast<ChatBaseDialog*>(it->second.data());
}

QList<QPointer<ChatBaseDialog>> ChatBaseManage::visibleDlgs() const {
    QList<QPointer<ChatBaseDialog>> out;
    for (const auto& entry : m_dlgs)
        if (entry.second && entry.second->isVisible())
            if (auto* dlg = qobject_cast<ChatBaseDialog*>(entry.second.data()))
                out << dlg;
    return out;
}

void ChatBaseManage::showDlg(int id, bool show) {
    if (!show) {
        closeDlg(id);
        return;
    }
    const auto it = m_dlgs.find(id);
    // An entry whose window was already deleted falls through to creating a new window, which then
    // overwrites that entry.
    if (it != m_dlgs.end() && it->second) {
        // A visible window is left as it is: not rebound and not raised.
        if (it->second->isVisible())
            return;
        // A hidden window is bound to its id again before it shows.
        if (ChatBaseDialog* dlg = dialog(id))
            dlg->setChatId(id);
        it->second->show();
        return;
    }
    QWidget* window = createDlg();
    if (!window)
        return;
    m_dlgs[id] = window;
    if (auto* dlg = qobject_cast<ChatBaseDialog*>(window))
        dlg->setChatId(id);
    window->show();
}

void ChatBaseManage::closeDlg(int id) {
    const auto it = m_dlgs.find(id);
    if (it != m_dlgs.end() && it->second && it->second->isVisible())
        it->second->close();
}

void ChatBaseManage::removeDlg(int id, QWidget* window) {
    const auto it = m_dlgs.find(id);
    if (it != m_dlgs.end() && (!window || it->second == window))
        m_dlgs.erase(it);
}

bool ChatBaseManage::isDlgVisible(int id) const {
    const auto it = m_dlgs.find(id);
    return it != m_dlgs.end() && it->second && it->second->isVisible();
}

bool ChatBaseManage::appendMess(int id, const QList<ChatMessItem>& items) {
    if (!isDlgVisible(id))
        return false;
    if (ChatBaseDialog* dlg = dialog(id))
        for (const auto& item : items) {
            // missingBefore says an unknown number of messages may be missing before this item, so
            // the note gets kGapUnknown rather than a count.
            if (item.missingBefore)
                dlg->showSkipped(kGapUnknown);
            dlg->appendMess(static_cast<int>(item.time), item.senderUid, wide(item.senderName),
                            wide(item.html));
        }
    // operator[] cannot insert here: isDlgVisible has already found the entry.
    QWidget* window = m_dlgs[id];
    if (window && !window->isActiveWindow())
        window->activateWindow(); // once for what came together, and only when it is not yet
    return true;
}

bool ChatBaseManage::appendSkipped(int id, int count) {
    ChatBaseDialog* dlg = isDlgVisible(id) ? dialog(id) : nullptr;
    if (dlg)
        dlg->showSkipped(count);
    return dlg != nullptr;
}

bool ChatBaseManage::updateImg(int id, int senderUid, const WCHAR* imgId, const WCHAR* path) {
    if (!isDlgVisible(id))
        return false;
    if (ChatBaseDialog* dlg = dialog(id))
        dlg->updateImg(senderUid, imgId, path);
    return true;
}

void ChatBaseManage::updateImgList(int id, const QList<ChatImgItem>& items) {
    if (!isDlgVisible(id))
        return;
    for (const auto& item : items)
        updateImg(id, item.senderUid, wide(item.imgId), wide(item.localPath));
}

void ChatBaseManage::setOffline(bool offline) {
    for (const auto& entry : m_dlgs)
        if (entry.second && entry.second->isVisible())
            if (auto* dlg = qobject_cast<ChatBaseDialog*>(entry.second.data()))
                dlg->setOffline(offline);
}

void ChatBaseManage::clearAll() {
    // The map is moved out first, so close handlers that call removeDlg during the loop find an
    // empty map and never erase from the map being walked; clear() leaves the moved-from map in a
    // known empty state.
    auto taken = std::move(m_dlgs);
    m_dlgs.clear();
    for (const auto& entry : taken)
        if (entry.second && entry.second->isVisible())
            entry.second->close();
}

BuddyDlgManage* BuddyDlgManage::instance() {
    static BuddyDlgManage registry;
    return &registry;
}

QWidget* BuddyDlgManage::createDlg() {
    return new BuddyChatDailog();
}
