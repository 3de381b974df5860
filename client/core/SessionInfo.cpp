/*
 * The setters keep the global copies and the credential forms in step with the fields. The URL
 * builders place those forms into the forum's plug-in and forwarding addresses. The path getters
 * build the client's folders under Documents and refuse names that would lead out of them.
 */
#include "core/SessionInfo.h"

#include "core/BrowserOpen.h"
#include "core/ClientSettings.h"
#include "core/PlatformQt.h"
#include "core/TextEncodings.h"

#include "win32/Paths.h"

#include <QUrl>

#include <algorithm>

QString gLoginUserName;
int gLoginUid = 0;

namespace {

// Converts to code-page bytes, percent-encodes them and returns the result as Latin-1 text.
QString urlEncodeAnsi(const QString& text) {
    return QString::fromLatin1(CURLEncode().encode(toAnsi(text).toStdString()).c_str());
}

QString base64Of(const QByteArray& bytes) {
    return QString::fromLatin1(base64Encode(bytes.constData(), bytes.size()).c_str());
}

} // namespace

SessionInfo* SessionInfo::instance() {
    static SessionInfo session;
    return &session;
}

void SessionInfo::setUsername(const QString& username) {
    m_username = username;
    // Keeps the global copy that the main panel reads in step.
    gLoginUserName = username;
}

void SessionInfo::setLoginInfo(const QString& username, const QString& password) {
    setUsername(username);
    m_password = password;
    // User name form: code-page bytes, percent-encoded, then Base64.
    m_usernameUrlForm = base64Of(urlEncodeAnsi(username).toLatin1());
    const int addend = ClientSettings::instance()->getPasswordShift();
    // Password form: each code-page byte is raised by the configured addend modulo 256, then the
    // bytes are Base64-encoded and reversed. With addend 1, "ab" becomes "bc", then "YmM=", and
    // travels as "=MmY".
    m_passwordUrlForm =
        QString::fromLatin1(reverseChars(base64Of(shiftChars(toAnsi(password), addend)).toLatin1()));
}

void SessionInfo::setQuestion(int questionId, const QString& answer) {
    m_questionId = questionId;
    m_answer = answer;
    m_answerUrlForm = urlEncodeAnsi(answer);
}

void SessionInfo::setUid(int uid) {
    m_uid = uid;
    gLoginUid = uid;
}

QByteArray SessionInfo::shiftChars(const QByteArray& bytes, int addend) {
    QByteArray out(bytes);
    // Wraps around, so byte 0xFF plus 1 becomes 0x00.
    for (char& c : out)
        c = static_cast<char>((static_cast<unsigned char>(c) + addend) & 0xFF);
    return out;
}

QByteArray SessionInfo::reverseChars(const QByteArray& text) {
    QByteArray out(text);
    std::reverse(out.begin(), out.end());
    return out;
}

QString SessionInfo::getPluginUrl(const QString& action) const {
    // One pass: a value holding "%2F" or the like is never taken for a placeholder.
    return QStringLiteral("%1/plugin.php?id=quol:%2&uid=%3&username=%4&password=%5&questionid=%6&answer=%7"
                          "&IsQQLogin=%8")
        .arg(m_siteUrl, action, QString::number(m_uid), m_usernameUrlForm, m_passwordUrlForm,
             QString::number(m_questionId), m_answerUrlForm,
             m_qqLogin ? QStringLiteral("1") : QStringLiteral("0"));
}

QString SessionInfo::getForwardUrl(const QString& urlTo) const {
    return QStringLiteral("%1/plugin.php?id=quol:url_farword&uid=%2&username=%3&password=%4&questionid=%5"
                          "&answer=%6&IsQQLogin=%7&url_to=%8")
        .arg(m_siteUrl, QString::number(m_uid), m_usernameUrlForm, m_passwordUrlForm,
             QString::number(m_questionId), m_answerUrlForm,
             m_qqLogin ? QStringLiteral("1") : QStringLiteral("0"), urlEncodeAnsi(urlTo));
}

void SessionInfo::openForwardUrl(const QString& urlTo) const {
    // Where no browser opens, the user gets the address without the forwarding's credentials.
    const QUrl target(urlTo);
    // A relative target is shown under the site address, so the user still sees a full address.
    const QString shown = target.isRelative() ? m_siteUrl + QLatin1Char('/') + urlTo : urlTo;
    openCredentialUrl(getForwardUrl(urlTo), shown);
}

void SessionInfo::openUrl(const QString& url) {
    openInBrowser(url);
}

QString SessionInfo::getDocumentsPath() {
    return QString::fromStdString(platform::documentsDir());
}

QString SessionInfo::getImPath() {
    return getDocumentsPath() + QStringLiteral("/Sorvan/IM");
}

QString SessionInfo::getUserPath(const QString& user) {
    // Empty for a name with a separator, colon or control character, or one that joinInside
    // refuses.
    return joinPlainName(getImPath() + "/Users", user);
}

QString SessionInfo::getChatImgPath() const {
    // Unlike getUserPath, the session's name skips the plain-name check; joinInside refuses only a
    // result outside chat_img.
    return joinInside(getImPath() + "/chat_img", m_username);
}
