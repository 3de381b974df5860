#pragma once
// Reading a chat page back from its laid-out boxes, for the tests of what a person sees.
#include <QStringList>

class QWebFrame;

namespace testing_support {

// Every piece of a message (a line of its text, a picture) that lies outside that message's
// bubble in the page, one line each, e.g. "bubble 2: text 'two' at 80,140 22x24 outside
// 75,100 60x30"; empty when every piece is inside. The head and the sender's name are not
// pieces of the message.
QStringList piecesOutsideBubbles(QWebFrame* frame);
// The bubbles in the page.
int bubbleCount(QWebFrame* frame);

} // namespace testing_support
