#pragma once
// The addresses handed to the user's browser while it lives, instead of a browser: for the tests
// of what a view lets through.
#include "win32/Process.h"

#include <QString>
#include <QStringList>

#include <string_view>

class OpenedUrls {
public:
    OpenedUrls() {
        platform::setOpenUrlSink([this](std::string_view url) {
            m_urls << QString::fromUtf8(url.data(), static_cast<int>(url.size()));
        });
    }
    ~OpenedUrls() { platform::setOpenUrlSink({}); }
    OpenedUrls(const OpenedUrls&) = delete;
    OpenedUrls& operator=(const OpenedUrls&) = delete;

    const QStringList& urls() const { return m_urls; }
    void clear() { m_urls.clear(); }

private:
    QStringList m_urls;
};
