#include "core/AccountWindows.h"

#include <QApplication>
#include <QPointer>
#include <QVector>
#include <QWidget>

namespace {
constexpr char kMark[] = "sv_accountWindow";
} // namespace

void AccountWindows::add(QWidget* window) {
    window->setProperty(kMark, true);
}

bool AccountWindows::contains(const QWidget* window) {
    return window->property(kMark).toBool();
}

void AccountWindows::closeAll() {
    // A window's close may close or delete others: each is looked at again when its turn comes.
    QVector<QPointer<QWidget>> marked;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (contains(window))
            marked.append(window);
    for (const QPointer<QWidget>& window : marked)
        if (window)
            window->close();
}
