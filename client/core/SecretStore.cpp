/*
 * Seals and opens account secrets with libsodium's secretbox under one random key per user, kept
 * in a file. protect loads the key, or creates it, then puts a fresh random nonce in front of the
 * box and writes the marker plus Base64. unprotect strips the marker, splits the nonce from the
 * box and opens it. It only loads an existing key and never creates one. readKey accepts the key
 * file only when it is a regular file of the effective user, with no group or other permission
 * bits, and exactly the key's size.
 */
#include "core/SecretStore.h"

#include "win32/Paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// sizeof counts the terminating zero, which unprotect subtracts when it skips the marker.
constexpr char kMarker[] = "sv1:";
using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Retries reads that EINTR interrupted; an end of file before `size` bytes, or a read error, gives
// false.
bool readExact(int fd, unsigned char* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    unsigned char extra;
    return ::read(fd, &extra, 1) == 0; // a longer file is not our key
}

// Reads the key; a key file that others may read, or that is not a plain file of this user,
// is not trusted.
std::optional<Key> readKey(const QByteArray& path) {
    // O_NOFOLLOW makes open fail on a symbolic link, and fstat checks the very file the descriptor
    // will read.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    Key key{};
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                    (st.st_mode & 077) == 0 && readExact(fd, key.data(), key.size());
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return key;
}

// The user's key, made on first use. Two clients starting together agree on one file.
std::optional<Key> loadKey(bool create) {
    if (sodium_init() < 0)
        return std::nullopt;
    const QString path = SecretStore::keyPath();
    const QByteArray native = QFile::encodeName(path);
    if (auto key = readKey(native))
        return key;
    // Only protect creates a key, since unprotect could open nothing with a new one. A file that
    // exists but failed readKey's checks is left as it is, and no key is returned.
    if (!create || QFileInfo::exists(path))
        return std::nullopt;

    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    // The folder is made first and then limited to its owner.
    QDir().mkpath(QFileInfo(path).absolutePath());
    ::chmod(dir.constData(), 0700);
    // The process id keeps two clients' temporary files apart; with O_EXCL the open fails rather
    // than reuse a file left behind.
    const QByteArray temp = native + ".new" + QByteArray::number(::getpid());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    Key key{};
    randombytes_buf(key.data(), key.size());
    const bool written =
        ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // link() does not replace: whoever came first keeps the key that was used.
    const bool linked = written && ::link(temp.constData(), native.constData()) == 0;
    ::unlink(temp.constData());
    if (linked)
        return key;
    // Another client linked its key first, so that file is read and used instead.
    return readKey(native);
}

} // namespace

namespace SecretStore {

QString keyPath() {
    return QFile::decodeName(QByteArray::fromStdString(platform::configHome())) +
           QStringLiteral("/Sorvan/secret.key");
}

bool isProtected(const QString& stored) {
    return stored.startsWith(QLatin1String(kMarker));
}

QString protect(const QString& plain) {
    if (plain.isEmpty())
        return QString();
    const auto key = loadKey(true);
    if (!key)
        return QString();
    const QByteArray message = plain.toUtf8();
    // Layout: the nonce, then the MAC and the ciphertext as crypto_secretbox_easy writes them. A
    // 5-byte UTF-8 text gives 24 + 16 + 5 = 45 bytes before Base64.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.constData()), message.size(), nonce,
                          key->data());
    return QLatin1String(kMarker) + QString::fromLatin1(sealed.toBase64());
}

QString unprotect(const QString& stored) {
    if (!isProtected(stored))
        return QString();
    // sizeof kMarker is 5 with its zero, so mid(4) skips "sv1:".
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(int(sizeof kMarker) - 1).toLatin1());
    const int overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // A value shorter than the nonce plus the MAC cannot be sealed, and this check also keeps the
    // message size below from going negative.
    if (sealed.size() < overhead)
        return QString();
    const auto key = loadKey(false);
    if (!key)
        return QString();
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray message(sealed.size() - overhead, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(message.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   sealed.size() - crypto_secretbox_NONCEBYTES, nonce, key->data()) != 0)
        return QString();
    const QString plain = QString::fromUtf8(message);
    // The clear bytes are wiped once the returned string holds a copy of them.
    sodium_memzero(message.data(), message.size());
    return plain;
}

} // namespace SecretStore
