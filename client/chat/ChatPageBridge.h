#pragma once
// The contract between a chat window and its two pages (send.html, recv.html): the script
// calls a window makes in a page. Values go into their places in one pass; text placed inside
// a script string is escaped, and names and times are escaped as text before that.
#include <QString>
#include <QStringList>

#include <cstdint>

class ChatWebView;
class QObject;
class QPoint;
class QWebView;

// The newest messages a receive page holds (recv.html: keptMessages); older ones are read in
// the chat records.
constexpr int kChatPageMessages = 300;

// Fills the numbered places of `script` ("%1", "%2"...) in one pass; a place inside single
// quotes takes its value as the contents of a JavaScript string literal.
QString scriptCall(const QString& script, const QStringList& values);
// Backslash, quotes, line breaks, U+2028 and U+2029 escaped for a JavaScript string literal.
QString jsStringContents(const QString& value);

// "hh:mm:ss" for a time of today (local time), "yyyy-MM-dd hh:mm:ss" otherwise.
QString chatTimeText(uint32_t time);
// 220 when the picture at `path` is wider than 220 pixels, else 0 (also when it cannot be read).
int chatPictureWidth(const QString& path);

void jsClear(QWebView* view);
void jsSetFocus(QWebView* view);
void sendLeftClick(QObject* target);
void jsInsertImg(QWebView* view, const QString& path);
// Shows the picture at `path` in the messages of `senderUid` whose picture has that id.
void jsUpdateImg(QWebView* view, int senderUid, const QString& imgId, const QString& path);
void jsAddMsgLeft(QWebView* view, int uid, const QString& name, const QString& headPath, const QString& html,
                  uint32_t time);
// The own message of `uid`: its pictures change with jsUpdateImg for that uid, as a sender's
// do; `id` names it for jsMarkUnsent.
void jsAddMsgRight(QWebView* view, int uid, const QString& html, const QString& headPath,
                   const QString& id = QString());
// Marks the own message `id` as not sent.
void jsMarkUnsent(ChatWebView* view, const QString& id);
// Puts the HTML of a message not sent back into the send pane, on lines of its own after what
// the pane holds, with the caret on an empty line after it.
void jsPutBack(QWebView* sendView, const QString& html);
// Says where `count` messages were left out of the page, and that the chat records have them;
// kGapUnknown says that messages may be missing there, how many unknown.
constexpr int kGapUnknown = 0;
void jsAddGap(ChatWebView* view, int count);
void jsCopySelect(QWebView* view);
// Puts the screen's selection (its markup, else its text) into the send pane at `at`, as a paste.
void jsPasteSelection(QWebView* view, const QPoint& at, const QString& html, const QString& text);
// Runs a script text in the view's main frame and drops its result.
void jsRun(QWebView* view, const QString& script);

// The sender's name as shown: the own name for the own uid, the buddy table's for a buddy,
// else the name the message brought.
QString chatSenderName(int uid, const QString& delivered);
// The default head picture of a message, <app>/Skins/DefBuddyHeadPic.png.
QString chatDefaultHeadPath();
// A member's face wherever a chat draws it (messages, member lists, records): the buddy table's
// picture (the one the friend tree shows) made whole, the default where there is none on disk.
QString chatHeadPath(int uid);
