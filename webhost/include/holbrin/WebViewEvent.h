#pragma once
// One navigation event of the hosted web view, as its owner window receives it: the first
// parameter of the view's event message points to this record, which lives on the sender's
// stack for the time of the (synchronous) message only. The owner copies what it keeps.
#include <cstdint>
#include <string>

enum WebViewEventKind : std::int32_t {
    eWebViewBeforeNavigate = 0,   // url: the target; cancel: non-zero stops the navigation
    eWebViewNewWindow2 = 1,       // url: href of the focused element; cancel: stops the window
    eWebViewNavigateComplete = 2, // url
    eWebViewNavigateError = 3,    // url: the address that failed
    eWebViewDocumentComplete = 4, // url; extra: the document's outer HTML
    eWebViewTitleChange = 5,      // url: the view's location at that moment; text: the title
    eWebViewStatusTextChange = 6, // text: the status text
};

struct WebViewEvent {
    std::int32_t kind = eWebViewBeforeNavigate;
    std::u16string url;
    std::int32_t* cancel = nullptr; // kinds 0 and 1 only
    std::u16string text;
    std::u16string extra;
};
