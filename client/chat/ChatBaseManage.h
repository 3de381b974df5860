#pragma once
// Registries of the open chat windows of one kind, by chat id (buddy uid, group or room id).
// They create windows on demand and route what arrives to a visible one; they never delete a
// window: a chat window deletes itself when closed and leaves its registry from its close
// handler.
// Each registry is process-wide (instance()): windows are made and shown through it by the
// controller, and leave it as they close; GUI thread only.
#include "chat/PendingMessageCache.h"
#include "drossel/DrosselTypes.h"

#include <QPointer>
#include <QWidget>

#include <map>

class ChatBaseDialog;

class ChatBaseManage {
public:
    virtual QWidget* createDlg() = 0;

    void showDlg(int id, bool show);
    void closeDlg(int id);
    // Erases the entry of id; with a window given, only when the entry is that window, so a
    // window forgotten earlier cannot take a newer window's entry with it.
    void removeDlg(int id, QWidget* window = nullptr);
    bool isDlgVisible(int id) const;
    // To the visible window of chat `id`, each after the note of messages that may be missing
    // before it where it says so; false when none is visible.
    bool appendMess(int id, const QList<ChatMessItem>& items);
    // `count` messages for the visible window of chat `id` were left out here (kGapUnknown: an
    // unknown number may be missing); false when none.
    bool appendSkipped(int id, int count);
    // The picture of `senderUid` with that id, to the visible window of chat `id`.
    bool updateImg(int id, int senderUid, const WCHAR* imgId, const WCHAR* path);
    void updateImgList(int id, const QList<ChatImgItem>& items);
    void setOffline(bool offline);
    void clearAll();
    ChatBaseDialog* dialog(int id) const;
    // The visible windows, taken before any of them is handed something.
    QList<QPointer<ChatBaseDialog>> visibleDlgs() const;

protected:
    ChatBaseManage() = default;
    ~ChatBaseManage() = default;

private:
    std::map<int, QPointer<QWidget>> m_dlgs;
};

class BuddyDlgManage : public ChatBaseManage {
public:
    static BuddyDlgManage* instance();
    QWidget* createDlg() override;
};
