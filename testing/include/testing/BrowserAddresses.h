#pragma once
// The addresses that every door to the user's browser is tried with, and what the browser is
// given for each: the encoded address, or nothing. One table, so that no door refuses less than
// another.
#include <vector>

struct BrowserAddressCase {
    const char* address;
    const char* given; // null: refused
};

inline const std::vector<BrowserAddressCase>& browserAddressCases() {
    static const std::vector<BrowserAddressCase> cases = {
        {"http://example.com/a", "http://example.com/a"},
        {"HtTpS://Example.com/a b/\xE4\xB8\xAD?x=1&y=$(id)",
         "https://example.com/a%20b/%E4%B8%AD?x=1&y=$(id)"},
        {"http://127.0.0.1:21102/page", "http://127.0.0.1:21102/page"},
        {"https:", nullptr},
        {"http://:21102/nohost", nullptr},
        {"http:/\\host", nullptr},
        {"http:\\\\host/x", nullptr},
        {"http://user:password@example.com/", nullptr},
        {"http://user@example.com/", nullptr},
        {"http://example.com\\@evil.example/", nullptr},
        {"http://@example.com/", nullptr},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"ftp://example.com/", nullptr},
        {"mailto:someone@example.com", nullptr},
        {"sorvan:open", nullptr},
        {"-http://x", nullptr},
        {"example.com", nullptr},
        {"", nullptr},
    };
    return cases;
}
