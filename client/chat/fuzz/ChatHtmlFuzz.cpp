/*
 * Runs one fuzz input through the chat HTML rewrites and aborts on the first broken rule, printing
 * the input. The bytes are decoded to a string and rewritten as an incoming message. The result
 * must come back unchanged from a second pass and must match, tag by tag, the forms the rewrite
 * writes with only listed tags and attributes. The own-message rewrite is checked only for coming
 * back unchanged. The emoticon folder is created once and set before every case.
 */
#include "ChatHtmlFuzz.h"

#include "chat/ChatMessageHtml.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace chat_fuzz {
namespace {

void check(bool ok, const char* what, const QString& html) {
    if (!ok) {
        std::fprintf(stderr, "chat html fuzz: %s\n%s\n", what, html.toUtf8().constData());
        std::abort();
    }
}

// An application folder with one emoticon, for the whole run.
const QString& appFolder() {
    // Both statics live for the whole process, so the folder and its one emoticon are created once
    // and removed only at exit.
    static QTemporaryDir dir;
    static const QString folder = [] {
        QDir(dir.path()).mkpath("Face");
        QFile face(dir.path() + "/Face/smile.png");
        face.open(QIODevice::WriteOnly);
        face.write("png");
        return dir.path();
    }();
    return folder;
}

QString decode(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return QString();
    // An even first byte means the rest is UTF-8. An odd one means little-endian 16-bit units with
    // a trailing odd byte dropped: 01 41 00 7A decodes to "A".
    if ((data[0] & 1) == 0)
        return QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    QString units;
    for (std::size_t i = 1; i + 1 < size; i += 2)
        units += QChar(static_cast<ushort>(data[i] | data[i + 1] << 8));
    return units;
}

void checkAttribute(const QString& tag, const QString& name, const QString& value, const QString& html) {
    static const QStringList allowed = {"style", "color", "face", "size", "align",
                                        "src",   "ntype", "id",   "width"};
    // The only handler allowed is the picture viewer's, on img, with exactly this value.
    if (name == "ondblclick") {
        check(tag == "img" && value == "onclickImg(this)", "an event handler", html);
        return;
    }
    check(allowed.contains(name), "an attribute off the list", html);
    const QString lower = value.toLower();
    // The check is on the lowercased value, so "JavaScript:" is caught too.
    for (const char* bad : {"javascript:", "vbscript:"})
        check(!lower.contains(QLatin1String(bad)), "a script address", html);
    if (name == "style")
        for (const char* bad : {"javascript", "url(", "expression", "/*", "\\", "<", ">"})
            check(!lower.contains(QLatin1String(bad)), "a script or address in a style", html);
    if (name == "src")
        check(value.startsWith(chatFileUrl(appFolder()) + "/"), "a picture from outside", html);
}

// Every tag is an allowed one in the form the rewrite writes; no other "<" is left.
void checkAllowed(const QString& html) {
    // Matches only the written form: a lowercase name and attributes each after one space with a
    // double-quoted value free of quotes and angle brackets. Any other "<" is left outside a match
    // and is reported as stray.
    static const QRegularExpression tag("<(/?)([a-z]+)((?: [a-z]+=\"[^\"<>]*\")*)>");
    static const QRegularExpression attribute(" ([a-z]+)=\"([^\"]*)\"");
    static const QStringList allowedTags = {"b", "i",   "u",  "s",      "em",  "strong", "span", "font",
                                            "p", "div", "br", "strike", "sub", "sup",    "img"};
    int last = 0;
    for (auto tags = tag.globalMatch(html); tags.hasNext();) {
        const auto m = tags.next();
        // Checks the text between the previous tag's end and this tag's start.
        check(!html.mid(last, m.capturedStart() - last).contains('<'), "a stray <", html);
        last = m.capturedEnd();
        check(allowedTags.contains(m.captured(2)), "a tag off the list", html);
        for (auto attrs = attribute.globalMatch(m.captured(3)); attrs.hasNext();) {
            const auto a = attrs.next();
            checkAttribute(m.captured(2), a.captured(1), a.captured(2), html);
        }
    }
    // Checks the text after the last tag.
    check(!html.mid(last).contains('<'), "a stray <", html);
}

} // namespace

void rewriteOne(const std::uint8_t* data, std::size_t size) {
    setChatAppFolder(appFolder());
    const QString html = decode(data, size);
    const QString once = fromChatMessageHtml(html);
    // A second incoming pass must leave the result unchanged.
    check(fromChatMessageHtml(once) == once, "a second pass changed the result", html);
    checkAllowed(once);
    const QString own = ownChatMessageHtml(html);
    check(ownChatMessageHtml(own) == own, "a second pass changed the own result", html);
}

} // namespace chat_fuzz
