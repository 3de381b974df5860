#pragma once
// The HTML of one chat message as it travels, and the two rewrites between it and the pages.
//
// Outgoing: the send page's HTML keeps its text as typed; every picture (type 1) gets its own
// identifier and the sender's placeholder path in place of its local path, and yields one
// upload record. Emoticons (type 0) travel unchanged.
// Incoming: a peer's HTML passes an allow-list: text formatting and our own picture forms
// (emoticon from Face by plain file name, the placeholder, a picture identifier) and nothing
// else. Running it twice changes nothing.
// The HTML editor has a filter of its own (webhost/HtmlSanitizer.h) that removes only what can
// run or reach out and keeps any other markup, as a document being edited may carry any
// formatting. A chat message uses a few known forms and comes from a peer, so here whatever is
// not one of them goes.
#include "win32/WinTypes.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

struct ChatImgUpload {
    QString path;    // local file of the picture
    QString imgId;   // the identifier written into the tag
    QString msgUuid; // the message it belongs to; set by the sender
};

// The application folder the rewrites and the pages use (Face, Skins); by default the
// executable's folder. Tests point it at a folder of their own.
QString chatAppFolder();
void setChatAppFolder(const QString& folder);

// <app>/Skins//NotReach.gif, shown until a picture's file has arrived.
QString chatPlaceholderPath();
// "file:///" followed by the path with every character that a URL path cannot hold
// percent-encoded (blanks become %20).
QString chatFileUrl(const QString& path);
// The local path of a "file:" address (percent escapes decoded); empty for anything else.
QString chatLocalPathOf(const QString& src);

// The text after the last "/", empty when there is none.
QString getFileName(const QString& path);

// The widest a picture is shown in the panes; a wider one is scaled down to it.
constexpr int kChatPictureWidth = 220;
// A picture id as the rewrite writes it: a UUID in braces.
bool isChatPictureId(const QString& id);
// The kind of picture an "ntype" value names: its first character as a digit, 0 (emoticon)
// for anything else.
int chatPictureType(const QString& ntype);
// Whether the local picture file at a path may go with a message: the send pane's window
// answers by where the picture came from.
using ChatPictureFilter = std::function<bool(const QString& path)>;
// The send pane's HTML with only the pictures (emoticons too) whose local file `mayGo` lets go:
// a picture of another file, or of none, is taken out. Everything else stays as it is.
QString withPicturesThatMayGo(const QString& html, const ChatPictureFilter& mayGo);
// Markup pasted or dropped into the send pane, as it goes in: the allow-list of a peer's
// message (so no srcset, <source> or <picture>, and no style but text formatting), its
// pictures only where `mayGo` lets their local file go with a message, without a width.
QString pastedChatHtml(const QString& html, const ChatPictureFilter& mayGo);

QString toChatMessageHtml(const QString& html, QList<ChatImgUpload>& uploads);
QString fromChatMessageHtml(const WCHAR* text);
QString fromChatMessageHtml(const QString& text);
// The sender's own message for its own receive pane: the same allow-list, but its pictures
// show local files at once: the file `pictureFiles` names for the picture's id (the one the user
// chose, until the copy the client keeps of it is written), else a "file:" source that exists.
QString ownChatMessageHtml(const QString& html, const QHash<QString, QString>& pictureFiles = {});
