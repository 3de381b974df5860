/*
 * A one-button message: a sink set through setGroupMessageSink takes the text; with no sink, a
 * modal notice box shows it.
 */
#include "chat/GroupMessage.h"

#include "core/QSkinMessageBox.h"

namespace {
std::function<void(const QString&)>& sink() {
    static std::function<void(const QString&)> current;
    return current;
}
} // namespace

void groupMessage(const QString& text) {
    if (sink())
        sink()(text);
    else
        QSkinMessageBox::showModal(text, eMessageBoxNotice);
}

void setGroupMessageSink(std::function<void(const QString&)> s) {
    sink() = std::move(s);
}
