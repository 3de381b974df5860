#pragma once
// The one object a chat window's pages reach from their script, as `qt_win_obj`: the calls the
// pages make (send, copy, a clicked picture, pasted markup), each handed to the window. Nothing
// else of the window is callable from a page.
#include <QObject>
#include <QPointer>

class ChatBaseDialog;

class ChatPageScript : public QObject {
    Q_OBJECT
public:
    explicit ChatPageScript(ChatBaseDialog* window);

public slots:
    void onJsSend(const QString& html);
    void onJsCopy(const QString& text);
    void onJsClickImg(const QString& src);
    QString onJsPaste(const QString& html);

private:
    QPointer<ChatBaseDialog> m_window;
};
