#pragma once
// The pictures of chat messages on disk, under the account's picture folder:
// chat_img/<account>/<sender uid>/<picture id><ext>. Peers see each other's picture ids in
// the message HTML, so a picture is kept, found and shown by its sender and id together:
// one sender can never replace another's picture. The sender keeps its own pictures there too
// (ChatPictureWriter writes them), so that its records show them. A picture's name there is its
// id (a UUID, as the rewrite writes it) and a picture extension: nothing a peer names becomes a
// program, a desktop entry or a name that reads otherwise than it is. GUI thread, but for
// writeChatPicture.
#include <QString>
#include <QStringList>

// The file a picture is kept in, in the account's picture folder as it is now; empty when the
// uid, id or extension is not sound (not a UUID id, not a picture extension).
QString chatPictureFile(int senderUid, const QString& imgId, const QString& ext);
// Any thread. Writes a picture to its file (one chatPictureFile named), making its folder, whole
// or not at all: a picture kept earlier in the file stays when this one does not fit on the disk.
bool writeChatPicture(const QString& file, const char* bytes, qint64 size);
// Writes the picture and returns its file; empty when a name is not sound or the file could
// not be written whole.
QString saveChatPicture(int senderUid, const QString& imgId, const QString& ext, const char* bytes,
                        qint64 size);
// The file of a picture saved earlier, whatever its extension; empty when there is none.
QString savedChatPicture(int senderUid, const QString& imgId);
// Whether `ext` (".png", the dot included) is one of the picture extensions kept, in any case.
bool isChatPictureExtension(const QString& ext);
// Whether the file at `path` is one the client keeps: it lies, with links and ".." resolved,
// inside the account's picture folder.
bool isKeptChatPicture(const QString& path);
// The picture ids of message HTML as the incoming rewrite leaves it (ids are UUIDs there).
QStringList chatPictureIds(const QString& html);
