#include "core/MemoryRelease.h"

#include <QTimer>
#include <QWebSettings>

#include <malloc.h>

namespace {
// Long enough for the windows' deferred deletions and their pages' teardown to have run.
constexpr int kDelayMs = 300;
} // namespace

void releaseMemorySoon() {
    static QTimer* timer = [] {
        auto* t = new QTimer;
        t->setSingleShot(true);
        t->setInterval(kDelayMs);
        QObject::connect(t, &QTimer::timeout, [] {
            QWebSettings::clearMemoryCaches();
            ::malloc_trim(0);
        });
        return t;
    }();
    timer->start();
}
