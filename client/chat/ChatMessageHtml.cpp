/*
 * Converts chat message markup between the send pane, the wire and the display, using a small
 * tokenizer and an allow-list sanitizer. nextToken splits input into text, start tags, end tags
 * and skipped markup; sanitize walks these tokens, escapes the text, keeps only listed tags with
 * filtered attributes (sanitizedTag, sanitizeStyle), drops some elements together with their
 * content and closes each element it opened. The three Rules modes decide how pictures show:
 * incoming ones as own-folder emoticons or the placeholder, own ones from their local files,
 * pasted ones only when mayGo accepts their file. toChatMessageHtml goes the other way, giving
 * each picture a fresh id and a placeholder source and listing its file for upload.
 */
#include "chat/ChatMessageHtml.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUuid>

namespace {

// Stays empty, so that chatAppFolder falls back to the application directory, until
// setChatAppFolder sets it.
QString& appFolderOverride() {
    static QString folder;
    return folder;
}

// ---- a small HTML tokenizer: quotes respected, names without regard to case -----------------

struct HtmlAttr {
    QString name;  // lower case
    QString value; // entities decoded
    bool hasValue = false;
};

struct HtmlToken {
    // Skip stands for comments, doctypes, processing instructions and bogus end tags, which
    // produce no output.
    enum Kind { Text, StartTag, EndTag, Skip } kind = Text;
    // begin and end give the half-open range [begin, end) of the token in the input.
    int begin = 0;
    int end = 0;
    QString name; // lower case, tags only
    QList<HtmlAttr> attrs;
    bool unterminated = false; // the input ended inside the tag
};

bool isSpace(QChar c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Only the listed names and numeric references are decoded, and the ";" is optional, so "&amp"
// decodes as well; "&#x3C;b" gives "<b", while an unlisted name such as "&copy;" stays as written.
QString decodeEntities(const QString& text) {
    if (!text.contains('&'))
        return text;
    static const QRegularExpression entity(
        QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|amp|lt|gt|quot|apos|nbsp);?"));
    QString out;
    int last = 0;
    auto it = entity.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const QString e = m.captured(1);
        uint code = 0;
        if (e.startsWith("#x") || e.startsWith("#X"))
            code = e.mid(2).toUInt(nullptr, 16);
        else if (e.startsWith('#'))
            code = e.mid(1).toUInt();
        else if (e == "amp")
            code = '&';
        else if (e == "lt")
            code = '<';
        else if (e == "gt")
            code = '>';
        else if (e == "quot")
            code = '"';
        else if (e == "apos")
            code = '\'';
        else
            code = 0xA0;
        // Zero, values above U+10FFFF and surrogate halves become U+FFFD, so fromUcs4 never gets
        // an invalid code point; "&#0;" and "&#9999999;" both give U+FFFD.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            code = 0xFFFD;
        out += QString::fromUcs4(&code, 1);
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

// The result always goes between double quotes (attrText), which is why '"' is escaped; NUL
// characters are dropped.
QString escapeAttr(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c.unicode() != 0)
            out += c;
    }
    return out;
}

bool isAsciiDigit(QChar c) {
    return c >= '0' && c <= '9';
}
bool isAsciiLetter(QChar c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isHexDigit(QChar c) {
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isAsciiAlnum(QChar c) {
    return isAsciiDigit(c) || isAsciiLetter(c);
}

// Whether a well-formed character reference starts at the "&" at `at`: "&#60;", "&#x3C;" or a
// name ("&lt;", "&nbsp;"), looked at unit by unit so that no window of the text is cut.
bool entityAt(const QString& text, int at) {
    const int n = text.size();
    int i = at + 1;
    // Consumes up to `most` characters that `accepts` takes and returns how many it took; 0 means
    // no character matched.
    const auto run = [&](bool (*accepts)(QChar), int most) {
        const int begin = i;
        while (i < n && i - begin < most && accepts(text[i]))
            ++i;
        return i - begin;
    };
    if (i < n && text[i] == '#') {
        ++i;
        const bool hex = i < n && (text[i] == 'x' || text[i] == 'X');
        i += hex ? 1 : 0;
        if (run(hex ? isHexDigit : isAsciiDigit, hex ? 6 : 7) == 0)
            return false;
    } else if (run(isAsciiLetter, 1) == 0 || run(isAsciiAlnum, 31) == 0) {
        return false;
    }
    // A reference without its closing ";" is not taken, so "&lt" is escaped to "&amp;lt".
    return i < n && text[i] == ';';
}

// Text between tags: a "<" or ">" becomes an entity, a well-formed entity stays, a bare "&" is
// escaped; so the result reads the same however often it passes.
QString escapeText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += entityAt(text, i) ? QStringLiteral("&") : QStringLiteral("&amp;");
        else if (c.unicode() != 0)
            out += c;
    }
    return out;
}

bool isNameStart(QChar c) {
    return isAsciiLetter(c);
}

// The token at `pos`; false at the end of the input.
bool nextToken(const QString& s, int& pos, HtmlToken& t) {
    const int n = s.size();
    if (pos >= n)
        return false;
    t = HtmlToken();
    t.begin = pos;
    // A text token also covers a "<" that is the last character of the input, and it runs to the
    // next "<" that could open a tag: in "a < b<i>" the text is "a < b".
    if (s[pos] != '<' || pos + 1 >= n) {
        int i = s.indexOf('<', pos + 1);
        // A "<" that opens nothing is text.
        while (i >= 0 && i + 1 < n && !isNameStart(s[i + 1]) && s[i + 1] != '/' && s[i + 1] != '!' &&
               s[i + 1] != '?')
            i = s.indexOf('<', i + 1);
        pos = i < 0 ? n : i;
        t.kind = HtmlToken::Text;
        t.end = pos;
        return true;
    }
    const QChar c1 = s[pos + 1];
    // "<!", "<?" and a "</" not followed by a letter all end up as skipped markup.
    if (c1 == '!' || c1 == '?' || (c1 == '/' && (pos + 2 >= n || !isNameStart(s[pos + 2])))) {
        // Comment, doctype, processing instruction or a bogus end tag: dropped.
        int close = -1;
        if (s.mid(pos, 4) == "<!--") {
            close = s.indexOf("-->", pos + 4);
            // close points at the final ">" of "-->", so pos lands just after the comment.
            close = close < 0 ? -1 : close + 2;
        } else {
            close = s.indexOf('>', pos + 2);
        }
        t.kind = HtmlToken::Skip;
        t.unterminated = close < 0;
        // Without a closing ">" or "-->" the rest of the input is taken and the token is marked
        // unterminated.
        pos = close < 0 ? n : close + 1;
        t.end = pos;
        return true;
    }
    // A lone "<" at the start of a token that opens nothing becomes a one-character text token,
    // which escapeText later turns into "&lt;".
    if (!isNameStart(c1) && c1 != '/') {
        t.kind = HtmlToken::Text;
        pos += 1;
        t.end = pos;
        return true;
    }
    const bool endTag = c1 == '/';
    int i = pos + (endTag ? 2 : 1);
    const int nameBegin = i;
    // The tag name runs up to whitespace, "/" or ">", so odd characters stay in it: "<a=b>" gives
    // the name "a=b", which no allow-list holds.
    while (i < n && !isSpace(s[i]) && s[i] != '/' && s[i] != '>')
        ++i;
    t.name = s.mid(nameBegin, i - nameBegin).toLower();
    t.kind = endTag ? HtmlToken::EndTag : HtmlToken::StartTag;
    for (;;) {
        // A "/" between attributes is passed over like whitespace, so "<br/>" ends normally as a
        // start tag.
        while (i < n && (isSpace(s[i]) || s[i] == '/'))
            ++i;
        if (i >= n) {
            t.unterminated = true;
            break;
        }
        if (s[i] == '>') {
            ++i;
            break;
        }
        HtmlAttr a;
        const int an = i;
        // The first character is always taken, so each pass of the loop moves forward even on a
        // stray character.
        ++i; // a name may begin with "="
        while (i < n && !isSpace(s[i]) && s[i] != '/' && s[i] != '>' && s[i] != '=')
            ++i;
        a.name = s.mid(an, i - an).toLower();
        int j = i;
        while (j < n && isSpace(s[j]))
            ++j;
        if (j < n && s[j] == '=') {
            ++j;
            while (j < n && isSpace(s[j]))
                ++j;
            a.hasValue = true;
            if (j < n && (s[j] == '"' || s[j] == '\'')) {
                const int close = s.indexOf(s[j], j + 1);
                // An unclosed quote makes the rest of the input part of the tag, and the tag is
                // then unterminated.
                if (close < 0) {
                    t.unterminated = true;
                    i = n;
                    break;
                }
                a.value = decodeEntities(s.mid(j + 1, close - j - 1));
                i = close + 1;
            } else {
                const int vb = j;
                // An unquoted value ends only at whitespace or ">", so "<img src=a/>" gives src
                // "a/".
                while (j < n && !isSpace(s[j]) && s[j] != '>')
                    ++j;
                a.value = decodeEntities(s.mid(vb, j - vb));
                i = j;
            }
        }
        // End tags have their attributes parsed and then dropped.
        if (!endTag)
            t.attrs.append(a);
    }
    pos = t.unterminated ? n : i;
    t.end = pos;
    return true;
}

// Returns the first attribute of that name, which matches sanitizedTag keeping only the first of
// any duplicates.
const HtmlAttr* findAttr(const HtmlToken& t, const QString& name) {
    for (const auto& a : t.attrs)
        if (a.name == name)
            return &a;
    return nullptr;
}

// The picture kind, from the tag's own ntype attribute.
int pictureType(const HtmlToken& t) {
    const HtmlAttr* a = findAttr(t, QStringLiteral("ntype"));
    return a ? chatPictureType(a->value) : 0;
}

QString attrText(const QString& name, const QString& value) {
    // Each attribute is written with a leading space, double-quoted and escaped: name "color",
    // value a"b gives ` color="a&quot;b"`.
    return QStringLiteral(" %1=\"%2\"").arg(name, escapeAttr(value));
}

// ---- the allow-list --------------------------------------------------------------------------

enum class Mode { Incoming, Own, Pasted };

// How one pass treats pictures: a peer's show the own emoticons and placeholders; the own
// message's show their local files; pasted ones stay only where their local file may go with a
// message.
struct Rules {
    Mode mode = Mode::Incoming;
    const ChatPictureFilter* mayGo = nullptr;              // Pasted
    const QHash<QString, QString>* pictureFiles = nullptr; // Own: picture id -> the file shown
};

// Elements kept with filtered attributes; a tag found in no list is dropped on its own, and its
// content stays as text.
const QSet<QString>& textTags() {
    static const QSet<QString> tags{"b",    "i", "u",   "s",  "em",     "strong", "span",
                                    "font", "p", "div", "br", "strike", "sub",    "sup"};
    return tags;
}

// Elements whose whole content goes with them.
const QSet<QString>& droppedWithContent() {
    static const QSet<QString> tags{"script",  "style",    "iframe",   "object",   "applet",   "noscript",
                                    "noembed", "noframes", "template", "textarea", "title",    "xmp",
                                    "select",  "svg",      "math",     "head",     "frameset", "plaintext"};
    return tags;
}

// Their content is raw text: the element ends only at its own end tag.
const QSet<QString>& rawText() {
    static const QSet<QString> tags{"script",   "style",    "iframe", "noscript", "noembed",
                                    "noframes", "textarea", "title",  "xmp",      "plaintext"};
    return tags;
}

QString sanitizeStyle(const QString& style) {
    static const QSet<QString> allowed{"color",       "background-color", "font",
                                       "font-family", "font-size",        "font-style",
                                       "font-weight", "text-decoration",  "text-align"};
    // Rejects values holding url(, expression, javascript, a backslash, a comment opener or any of
    // < > @ { }.
    static const QRegularExpression unsafe(
        QStringLiteral("url\\s*\\(|expression|javascript|\\\\|/\\*|[<>@{}]"),
        QRegularExpression::CaseInsensitiveOption);
    // Control characters go first: the output drops NUL ("u\0rl(" would become "url(").
    QString visible;
    for (const QChar c : style)
        if (c.category() != QChar::Other_Control)
            visible += c;
    QStringList kept;
    // Each declaration is judged separately: "COLOR : red;font-size:url(x);margin:0" keeps only
    // "color: red".
    for (const QString& decl : visible.split(';')) {
        const int colon = decl.indexOf(':');
        if (colon < 0)
            continue;
        const QString prop = decl.left(colon).trimmed().toLower();
        const QString value = decl.mid(colon + 1).trimmed();
        if (!allowed.contains(prop) || value.isEmpty() || unsafe.match(value).hasMatch())
            continue;
        kept << prop + ": " + value;
    }
    return kept.join("; ");
}

// Rejects empty or overlong names, a leading dot, "/", "\", ":" and control characters, so the
// joined path stays directly inside the Face folder.
bool plainFaceName(const QString& name) {
    if (name.isEmpty() || name.size() > 128 || name.startsWith('.'))
        return false;
    for (const QChar c : name)
        if (c == '/' || c == '\\' || c == ':' || c.unicode() < 0x20)
            return false;
    return true;
}

// The emoticon of that name in the own Face folder, or the placeholder.
QString faceSource(const QString& src) {
    // Only the last path segment of src is used, after percent-decoding; a src with no "/" yields
    // an empty name and so the placeholder.
    const QString name = QUrl::fromPercentEncoding(getFileName(src).toUtf8());
    if (plainFaceName(name)) {
        const QString path = chatAppFolder() + "/Face/" + name;
        const QFileInfo info(path);
        // Symbolic links are refused even when they are named inside the Face folder.
        if (info.isFile() && !info.isSymLink())
            return chatFileUrl(path);
    }
    return chatFileUrl(chatPlaceholderPath());
}

QString imgSource(const HtmlToken& t, const QString& src, int type, const Rules& rules) {
    // In Own mode types 0 and 1 look first for the file recorded for the picture's id, then for
    // the src's own local path, and fall back to the placeholder when neither is an existing file;
    // higher types always get the placeholder.
    if (rules.mode == Mode::Own && type <= 1) {
        const HtmlAttr* id = findAttr(t, QStringLiteral("id"));
        QString path = id && rules.pictureFiles ? rules.pictureFiles->value(id->value) : QString();
        if (path.isEmpty())
            path = chatLocalPathOf(src);
        if (!path.isEmpty() && QFileInfo(path).isFile())
            return chatFileUrl(path);
        return chatFileUrl(chatPlaceholderPath());
    }
    if (type == 0)
        return faceSource(src);
    return chatFileUrl(chatPlaceholderPath());
}

// The local file of a pasted picture that may go with a message; empty for any other picture.
QString pastedPicture(const HtmlToken& t, const ChatPictureFilter& mayGo) {
    const HtmlAttr* src = findAttr(t, QStringLiteral("src"));
    const QString path = src ? chatLocalPathOf(src->value) : QString();
    // Only a file: source whose local path mayGo accepts counts; any other source gives an empty
    // result.
    return !path.isEmpty() && mayGo(path) ? path : QString();
}

// The tag as the pass lets it through; empty when it goes.
QString sanitizedTag(const HtmlToken& t, const Rules& rules) {
    static const QRegularExpression width(QStringLiteral("^[0-9]{1,4}$"));
    static const QRegularExpression colour(QStringLiteral("^#?[0-9A-Za-z]{1,20}$"));
    static const QRegularExpression fontSize(QStringLiteral("^[+-]?[0-9]{1,2}$"));
    static const QRegularExpression face(QStringLiteral("^[\\w ,'\\-]{1,64}$"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression align(QStringLiteral("^(left|right|center|justify)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString out = "<" + t.name;
    QSet<QString> seen;
    // A picture keeps only rebuilt attributes, and in Pasted mode one whose file may not go is
    // dropped whole; the first occurrence of each attribute name decides, so a later duplicate
    // cannot override a checked value.
    if (t.name == "img") {
        const int type = pictureType(t);
        const bool pasted = rules.mode == Mode::Pasted;
        const QString pastedFile = pasted ? pastedPicture(t, *rules.mayGo) : QString();
        if (pasted && pastedFile.isEmpty())
            return QString();
        for (const auto& a : t.attrs) {
            if (seen.contains(a.name))
                continue;
            seen.insert(a.name);
            if (a.name == "src")
                out += attrText("src", pasted ? chatFileUrl(pastedFile) : imgSource(t, a.value, type, rules));
            else if (a.name == "ntype")
                out += attrText("ntype", QString::number(type));
            else if (a.name == "id" && isChatPictureId(a.value))
                out += attrText("id", a.value);
            else if (a.name == "width" && !pasted && width.match(a.value).hasMatch())
                out += attrText("width", a.value);
            else if (a.name == "ondblclick" && a.value == "onclickImg(this)")
                out += attrText("ondblclick", a.value);
        }
        return out + ">";
    }
    for (const auto& a : t.attrs) {
        if (seen.contains(a.name))
            continue;
        seen.insert(a.name);
        if (a.name == "style") {
            const QString style = sanitizeStyle(a.value);
            if (!style.isEmpty())
                out += attrText("style", style);
        } else if (t.name == "font" && a.name == "color" && colour.match(a.value).hasMatch()) {
            out += attrText("color", a.value);
        } else if (t.name == "font" && a.name == "size" && fontSize.match(a.value).hasMatch()) {
            out += attrText("size", a.value);
        } else if (t.name == "font" && a.name == "face" && face.match(a.value).hasMatch()) {
            out += attrText("face", a.value);
        } else if ((t.name == "p" || t.name == "div") && a.name == "align" &&
                   align.match(a.value).hasMatch()) {
            // align is written in lower case: "CENTER" becomes "center".
            out += attrText("align", a.value.toLower());
        }
    }
    // The editor ends the process on an empty span or font of no attributes at the end of what
    // is put in; they change nothing of the text anyway.
    if (rules.mode == Mode::Pasted && (t.name == "span" || t.name == "font") &&
        out.size() == t.name.size() + 1)
        return QString();
    return out + ">";
}

// The allowed elements not yet closed, with a count per name, so that an end tag of a name that
// is not open is passed over at once, however deep the stack.
class OpenElements {
public:
    void push(const QString& name) {
        m_names.append(name);
        ++m_counts[name];
    }
    // End tags for the open elements down to the innermost `name`; empty when it is not open.
    QString closeTo(const QString& name) {
        QString out;
        // An end tag of a name that is not open yields nothing; with b and then i open, "</b>"
        // yields "</i></b>" and pops both.
        if (m_counts.value(name) == 0)
            return out;
        QString closed;
        do {
            closed = m_names.takeLast();
            --m_counts[closed];
            out += "</" + closed + ">";
        } while (closed != name);
        return out;
    }
    // Closes innermost first, so the output nests correctly.
    QString closeAll() {
        QString out;
        while (!m_names.isEmpty())
            out += "</" + m_names.takeLast() + ">";
        m_counts.clear();
        return out;
    }

private:
    QStringList m_names;
    QHash<QString, int> m_counts;
};

QString sanitize(const QString& html, const Rules& rules) {
    QString out;
    OpenElements open;
    int pos = 0;
    HtmlToken t;
    while (nextToken(html, pos, t)) {
        // What came before is kept, and closeAll still closes whatever it opened.
        if (t.unterminated)
            break; // the input ended inside a tag: that tag and nothing after it
        switch (t.kind) {
        case HtmlToken::Text:
            out += escapeText(html.mid(t.begin, t.end - t.begin));
            break;
        case HtmlToken::Skip:
            break;
        case HtmlToken::StartTag:
            if (droppedWithContent().contains(t.name)) {
                if (rawText().contains(t.name)) {
                    // For raw-text elements the scan jumps straight to the first "</name" in any
                    // case, so markup-like content inside them is never tokenized; the depth loop
                    // then consumes that end tag.
                    const int close = html.indexOf("</" + t.name, pos, Qt::CaseInsensitive);
                    if (close < 0) {
                        // Without an end tag the rest of the input is dropped.
                        pos = html.size();
                        break;
                    }
                    pos = close;
                }
                // Skip up to the matching end tag, nested ones of the same name counted.
                int depth = 1;
                HtmlToken inner;
                while (depth > 0 && nextToken(html, pos, inner)) {
                    if (inner.name == t.name && inner.kind == HtmlToken::StartTag)
                        ++depth;
                    else if (inner.name == t.name && inner.kind == HtmlToken::EndTag)
                        --depth;
                }
            } else if (t.name == "img" || t.name == "br") {
                // img and br are never pushed, so their end tags are passed over by closeTo.
                out += sanitizedTag(t, rules);
            } else if (textTags().contains(t.name)) {
                const QString tag = sanitizedTag(t, rules);
                // An empty result here is the dropped pasted span or font: it is not pushed.
                if (tag.isEmpty())
                    break;
                out += tag;
                open.push(t.name);
            }
            break;
        case HtmlToken::EndTag:
            out += open.closeTo(t.name);
            break;
        }
    }
    // Closing every element still open keeps the output balanced even when the input ends early.
    return out + open.closeAll();
}

} // namespace

QString chatAppFolder() {
    return appFolderOverride().isEmpty() ? QCoreApplication::applicationDirPath() : appFolderOverride();
}

void setChatAppFolder(const QString& folder) {
    appFolderOverride() = folder;
}

QString chatPlaceholderPath() {
    return chatAppFolder() + "/Skins//NotReach.gif";
}

QString chatFileUrl(const QString& path) {
    return "file:///" + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

QString chatLocalPathOf(const QString& src) {
    if (!src.startsWith("file:", Qt::CaseInsensitive))
        return QString();
    QString rest = src.mid(5);
    if (rest.startsWith("///"))
        rest = rest.mid(3);
    else if (rest.startsWith("//"))
        return QString(); // a host: not a local file
    QString path = QUrl::fromPercentEncoding(rest.toUtf8());
    if (!path.startsWith('/'))
        path.prepend('/');
    return path;
}

QString getFileName(const QString& path) {
    // A path without "/" gives an empty name, even when the path is itself a bare file name.
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? QString() : path.mid(slash + 1);
}

bool isChatPictureId(const QString& id) {
    // Anchored whole: "$" alone would let a line break follow.
    static const QRegularExpression uuid(QRegularExpression::anchoredPattern(
        QStringLiteral("\\{[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\}")));
    return uuid.match(id).hasMatch();
}

int chatPictureType(const QString& ntype) {
    // Only the first character counts: "12" gives 1, and an empty or non-digit value gives 0.
    if (ntype.isEmpty() || ntype[0] < '0' || ntype[0] > '9')
        return 0;
    return ntype[0].unicode() - '0';
}

// Copies the input token by token unchanged, removing only img start tags whose file mayGo
// refuses; all other markup, including unterminated tags, passes through unsanitized.
QString withPicturesThatMayGo(const QString& html, const ChatPictureFilter& mayGo) {
    QString out;
    int pos = 0;
    HtmlToken t;
    while (nextToken(html, pos, t)) {
        if (!t.unterminated && t.kind == HtmlToken::StartTag && t.name == "img" &&
            pastedPicture(t, mayGo).isEmpty())
            continue;
        out += html.mid(t.begin, t.end - t.begin);
    }
    return out;
}

QString pastedChatHtml(const QString& html, const ChatPictureFilter& mayGo) {
    Rules rules;
    rules.mode = Mode::Pasted;
    rules.mayGo = &mayGo;
    return sanitize(html, rules);
}

QString toChatMessageHtml(const QString& html, QList<ChatImgUpload>& uploads) {
    QString out;
    int pos = 0;
    HtmlToken t;
    while (nextToken(html, pos, t)) {
        const QString raw = html.mid(t.begin, t.end - t.begin);
        // Pictures of type 0 and everything other than img start tags are copied verbatim.
        if (t.unterminated || t.kind != HtmlToken::StartTag || t.name != "img" || pictureType(t) == 0) {
            out += raw;
            continue;
        }
        // A picture: its own identifier, the placeholder in place of the local path, and the
        // file to send. Only this tag changes, so the same picture twice is sent twice.
        const QString id = QUuid::createUuid().toString();
        QString tag = "<img";
        for (const auto& a : t.attrs) {
            // The old id is dropped because a fresh one is appended, and a width equal to
            // kChatPictureWidth is dropped as well.
            if (a.name == "id" || (a.name == "width" && a.value == QString::number(kChatPictureWidth)))
                continue;
            if (a.name == "src") {
                const QString path = chatLocalPathOf(a.value);
                // A src that is not a local file adds no upload but still gets the placeholder
                // source.
                if (!path.isEmpty())
                    uploads.append(ChatImgUpload{path, id, QString()});
                tag += attrText("src", chatFileUrl(chatPlaceholderPath()));
            } else {
                // An attribute given without a value is written back bare.
                tag += a.hasValue ? attrText(a.name, a.value) : " " + a.name;
            }
        }
        out += tag + attrText("id", id) + ">";
    }
    return out;
}

QString fromChatMessageHtml(const QString& text) {
    // Default Rules means Incoming mode.
    return sanitize(text, Rules());
}

QString fromChatMessageHtml(const WCHAR* text) {
    // A null pointer gives an empty string; otherwise the text is read up to its terminator.
    return text ? fromChatMessageHtml(QString::fromUtf16(text)) : QString();
}

QString ownChatMessageHtml(const QString& html, const QHash<QString, QString>& pictureFiles) {
    Rules rules;
    rules.mode = Mode::Own;
    rules.pictureFiles = &pictureFiles;
    return sanitize(html, rules);
}
