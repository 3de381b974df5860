#pragma once
// Opens a chat with a buddy on the QQ service: loads the QQ web chat address of the buddy's QQ
// number in a hosted web view and hides itself once the page has finished or failed. It
// deletes itself when closed.
#include "holbrin/CHtmlViewExport.h"
#include "vantor/BaseWindow.h"
#include "win32/Windows.h"

#include <memory>

class QQChatLoadDialog : public BaseWindow, public platform::MessageHandler {
    Q_OBJECT
public:
    // The message number of the view's navigation events.
    static constexpr UINT ViewNotifyMessage = 1025;

    explicit QQChatLoadDialog(QWidget* parent = nullptr);
    ~QQChatLoadDialog() override;

    // Loads the chat of that buddy; nothing when the buddy is unknown or has no valid number.
    void loadChat(int uid);

    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Reads the view's events: the end of a load, completed or failed, hides the window.
    bool winEvent(UINT message, WPARAM wParam, LRESULT* result);

    HWND handle() const { return m_handle; }
    CHtmlViewExport* view() const { return m_view.get(); }

signals:
    void sig_close_delay();

public slots:
    void onCloseDelay();

private:
    HWND m_handle = nullptr;
    std::unique_ptr<CHtmlViewExport> m_view;
};
