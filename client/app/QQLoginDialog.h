#pragma once
// The window of the QQ account login: it shows the forum's QQ login page in a hosted web view
// and tells the login dialog, by sig_qqlogin_success, when the page reaches the forum's QQ
// callback (once) and at the navigation after it (once more). Only a callback address on the
// forum's own host counts. It deletes itself when closed.
#include "holbrin/CHtmlViewExport.h"
#include "vantor/BaseWindow.h"
#include "win32/Windows.h"

#include <memory>

class QQLoginDialog : public BaseWindow, public platform::MessageHandler {
    Q_OBJECT
public:
    // The message number of the view's navigation events.
    static constexpr UINT ViewNotifyMessage = 1025;
    // The text of the forum's QQ callback address.
    static constexpr const char* CallbackText = "receive=yes&mod=login&op=callback";

    explicit QQLoginDialog(QWidget* parent = nullptr);
    ~QQLoginDialog() override;

    // Loads the forum's QQ login page; each attempt starts with no callback seen.
    void loadLoginPage();

    // The owner side of the view's events (the window's native message handling): reads the
    // navigation events and lets every message go on.
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool winEvent(UINT message, WPARAM wParam, LRESULT* result);

    HWND handle() const { return m_handle; }
    CHtmlViewExport* view() const { return m_view.get(); }

signals:
    void sig_qqlogin_success();

private:
    bool isForumCallback(const QString& address) const;

    HWND m_handle = nullptr;
    std::unique_ptr<CHtmlViewExport> m_view;
};
