/*
 * Forwards each page call to the window it is parented to; once that window is gone the QPointer
 * reads null, the calls do nothing and a paste yields an empty string.
 */
#include "chat/ChatPageScript.h"

#include "chat/ChatBaseDialog.h"

ChatPageScript::ChatPageScript(ChatBaseDialog* window) : QObject(window), m_window(window) {}

void ChatPageScript::onJsSend(const QString& html) {
    if (m_window)
        m_window->onJsSend(html);
}

void ChatPageScript::onJsCopy(const QString& text) {
    if (m_window)
        m_window->onJsCopy(text);
}

void ChatPageScript::onJsClickImg(const QString& src) {
    if (m_window)
        m_window->onJsClickImg(src);
}

QString ChatPageScript::onJsPaste(const QString& html) {
    return m_window ? m_window->onJsPaste(html) : QString();
}
