/*
 * Maps a sender uid and picture id to a file under the session's picture root, writes picture
 * bytes there whole, finds a saved picture by id whatever its extension, and pulls picture ids out
 * of rewritten message HTML. Every path goes through senderFolder and the id and extension checks,
 * and an empty string stands for a refused name or an unset root.
 */
#include "chat/ChatPictureStore.h"

#include "chat/ChatMessageHtml.h"
#include "core/PlatformQt.h"
#include "core/SessionInfo.h"
#include "win32/Files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The names come from a peer and become a file name.
bool soundNames(const QString& imgId, const QString& ext) {
    return isChatPictureId(imgId) && isChatPictureExtension(ext);
}

// Empty when the uid is not positive or no picture root is set; callers take empty as refusal. Uid
// 42 gives <root>/42.
QString senderFolder(int senderUid) {
    const QString root = SessionInfo::instance()->getChatImgPath();
    return senderUid > 0 && !root.isEmpty() ? joinPlainName(root, QString::number(senderUid)) : QString();
}

} // namespace

QString chatPictureFile(int senderUid, const QString& imgId, const QString& ext) {
    const QString folder = senderFolder(senderUid);
    // For example uid 42, a braced UUID id and ".png" give <root>/42/<id>.png; ".exe" or an id
    // that is not a UUID gives empty.
    return folder.isEmpty() || !soundNames(imgId, ext) ? QString() : joinPlainName(folder, imgId + ext);
}

bool writeChatPicture(const QString& file, const char* bytes, qint64 size) {
    // An empty file name or a negative size fails before the disk is touched; the folder is made
    // first so the file has somewhere to go.
    return !file.isEmpty() && size >= 0 && QDir().mkpath(QFileInfo(file).path()) &&
           platform::replaceFile(QFile::encodeName(file).toStdString(),
                                 std::string_view(bytes, static_cast<std::size_t>(size)));
}

QString saveChatPicture(int senderUid, const QString& imgId, const QString& ext, const char* bytes,
                        qint64 size) {
    const QString file = chatPictureFile(senderUid, imgId, ext);
    return writeChatPicture(file, bytes, size) ? file : QString();
}

QString savedChatPicture(int senderUid, const QString& imgId) {
    const QString folder = senderFolder(senderUid);
    if (folder.isEmpty() || !isChatPictureId(imgId))
        return {};
    const QString prefix = imgId + '.';
    QDirIterator files(folder, QDir::Files);
    while (files.hasNext()) {
        files.next();
        const QString name = files.fileName();
        // The rest of the name after the id must itself be a picture extension: "<id>.PNG"
        // matches, "<id>.png.exe" does not. The first match the iterator yields wins.
        if (name.startsWith(prefix) && soundNames(imgId, name.mid(imgId.size())))
            return files.filePath();
    }
    return {};
}

bool isChatPictureExtension(const QString& ext) {
    static const QStringList extensions{".bmp", ".gif", ".jpeg", ".jpg", ".png"};
    return extensions.contains(ext, Qt::CaseInsensitive);
}

bool isKeptChatPicture(const QString& path) {
    const QString root = SessionInfo::instance()->getChatImgPath();
    return !root.isEmpty() && liesInside(path, root);
}

QStringList chatPictureIds(const QString& html) {
    // The rewrite writes every attribute quoted and escaped, and keeps a picture's id only
    // when it is a UUID: no ">" or quote can stand inside the tag.
    static const QRegularExpression picture(QStringLiteral(
        R"re(<img\s[^>]*\bid="(\{[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\})")re"));
    QStringList ids;
    auto it = picture.globalMatch(html);
    while (it.hasNext()) {
        const QString id = it.next().captured(1);
        // One picture can appear twice in a message; each id is kept once, in first-seen order.
        if (!ids.contains(id))
            ids << id;
    }
    return ids;
}
