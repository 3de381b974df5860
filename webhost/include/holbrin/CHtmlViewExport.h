#pragma once
// A web view placed inside an owner window given by its handle (from the window registry,
// platform/win32 Windows.h), reporting its navigation events to that window. Each event is
// sent synchronously to the owner with the message number set by setNotify, the first
// parameter pointing to a WebViewEvent, the second 0; with message number 0 nothing is sent.
// GUI thread only. The owner must be a widget registered as a window.
#include "holbrin/WebViewEvent.h"
#include "win32/WinTypes.h"

#include <string>

class CHtmlViewEx;

class CHtmlViewExport {
public:
    // Units of the buffer getUrl fills, terminator included.
    static constexpr int UrlBufferUnits = 512;

    CHtmlViewExport();
    // Destroys the view and its window.
    ~CHtmlViewExport();
    // One object, one view: a copy would destroy the same view twice.
    CHtmlViewExport(const CHtmlViewExport&) = delete;
    CHtmlViewExport& operator=(const CHtmlViewExport&) = delete;

    // Creates the view as a visible child of the owner over `rectangle` (owner client
    // coordinates). Called once; does nothing when the owner is not a registered widget.
    void create(HWND owner, const RECT* rectangle);
    // Loads the address without reading from the cache; the events follow.
    void navigate(const WCHAR* address);
    void setNotify(int message);
    void move(RECT rectangle);
    // The view's current address into `buffer` (UrlBufferUnits units), cut to fit.
    void getUrl(WCHAR* buffer) const;
    void goBack();
    void goForward();
    void reload();
    // Scroll bars on or off for the documents loaded afterwards.
    void showScroll(bool show);
    // The view's window, null before create.
    HWND getHwnd() const;
    // Nothing: the destructor does the work.
    void destroy() {}

    // Called by the view; each sends its event to the owner.
    void OnBeforeNavigate(const std::u16string& url, std::int32_t* cancel);
    void OnNewWindow2(const std::u16string& url, std::int32_t* cancel);
    void OnNewWindow3(const std::u16string&, std::int32_t*) {}
    void OnNavigateComplete(const std::u16string& url);
    void OnNavigateError(const std::u16string& url);
    void OnDocumentComplete(const std::u16string& url, const std::u16string& html);
    void OnTitleChange(const std::u16string& title);
    void OnStatusTextChange(const std::u16string& text);

    // Whether an owner listens (the view skips work for events nobody reads).
    bool notifying() const { return m_message != 0; }

private:
    friend class CHtmlViewEx; // forgets itself here when its window goes first

    void send(WebViewEvent& event);

    CHtmlViewEx* m_view = nullptr;
    HWND m_owner = nullptr;
    int m_message = 0;
};
