/*
 * Loads head pictures once per path and size, and keeps each with a grey copy in byte-costed
 * caches owned by a process-wide singleton. load compares a cheap file stamp with the cached one,
 * so a picture changed on disk is read again. readAtMost may choose the @2x file and scales the
 * picture down to the logical size times the device pixel ratio. makeGrey shrinks to 32 logical
 * pixels and drops colour. greyOf serves pixmaps loaded elsewhere, keyed by the pixmap's cache
 * key. A post routine empties both caches.
 */
#include "vantor/HeadPictureCache.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>

#include <algorithm>

#include <sys/stat.h>

namespace {
// Costs are bytes; the pictures themselves stay shared with the rows that use them.
constexpr int kFileCacheBytes = 64 * 1024 * 1024;
constexpr int kGreyCacheBytes = 8 * 1024 * 1024;
constexpr int kGreySize = 32;

int imageBytes(const QImage& image) {
    // The cost is at least 1, so even a null image has a nonzero cost.
    return std::max(1, static_cast<int>(image.sizeInBytes()));
}
} // namespace

HeadPictureCache& HeadPictureCache::instance() {
    static HeadPictureCache cache;
    return cache;
}

HeadPictureCache::HeadPictureCache() : m_files(kFileCacheBytes), m_greys(kGreyCacheBytes) {
    // Pixmaps must go before the application object does.
    qAddPostRoutine([] { HeadPictureCache::instance().clear(); });
}

void HeadPictureCache::clear() {
    m_files.clear();
    m_greys.clear();
}

HeadPictureCache::FileStamp HeadPictureCache::stampOf(const QString& path) {
    // Compiled-in resources never change; plain stat keeps a lookup cheap for files (no
    // time-zone work as with QDateTime), since a large list asks for every row.
    if (path.startsWith(QLatin1Char(':')))
        return FileStamp{0, 0};
    struct stat st {};
    // A failed stat gives a default stamp, which matches an entry cached with that same stamp.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return FileStamp{};
    // The stamp is the nanosecond modification time plus the file size; a change in either reloads
    // the picture.
    return FileStamp{static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     static_cast<qint64>(st.st_size)};
}

HeadPictureCache::Pictures HeadPictureCache::load(const QString& path, int size) {
    const FileStamp stamp = stampOf(path);
    // The size is part of the key, so each size of a file is cached apart. For example, size 40 of
    // :/h.png gives the key 40::/h.png.
    const QString key = QString::number(size) + QLatin1Char(':') + path;
    if (const FileEntry* entry = m_files.object(key)) {
        if (entry->stamp == stamp)
            return entry->pictures;
    }
    // A failed read is cached too, with null pictures, so the file is not read again until its
    // stamp changes.
    auto entry = new FileEntry;
    entry->stamp = stamp;
    const QImage image = readAtMost(path, size);
    if (!image.isNull()) {
        entry->pictures.head = QPixmap::fromImage(image);
        entry->pictures.grey = makeGrey(image);
    }
    // The result is copied before insert, which deletes the entry when its cost exceeds the
    // cache's limit.
    const Pictures result = entry->pictures;
    m_files.insert(key, entry, imageBytes(image) + imageBytes(result.grey));
    return result;
}

QImage HeadPictureCache::readAtMost(const QString& path, int size) {
    const qreal ratio = qApp->devicePixelRatio();
    const int pixels = qRound(size * ratio);
    QImage image(sharpestFile(path, pixels));
    // Sizes of 0 or less, and pictures that already fit, are returned as read without scaling.
    if (size <= 0 || image.isNull() || (image.width() <= pixels && image.height() <= pixels))
        return image;
    // Drawn into a square, as the rows draw it.
    image = image.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(ratio);
    return image;
}

QImage HeadPictureCache::greyOf(const QPixmap& head) {
    if (head.isNull())
        return QImage();
    if (const QImage* grey = m_greys.object(head.cacheKey()))
        return *grey;
    auto grey = new QImage(makeGrey(head.toImage()));
    const QImage result = *grey;
    m_greys.insert(head.cacheKey(), grey, imageBytes(result));
    return result;
}

QString HeadPictureCache::sharpestFile(const QString& path, int wanted) {
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // A path with no extension after its last slash, or one already marked @2x, is kept as it is.
    if (dot <= path.lastIndexOf(QLatin1Char('/')) || path.contains(QLatin1String("@2x.")))
        return path;
    const QString twice = path.left(dot) + QLatin1String("@2x") + path.mid(dot);
    if (!QFile::exists(twice))
        return path;
    if (qApp->devicePixelRatio() > 1.0)
        return twice;
    const QSize size = QImageReader(path).size();
    // At ratio 1, the @2x file wins only when the wanted pixels exceed the plain file's shorter
    // side, for example 80 wanted for a 64x64 file.
    return wanted > 0 && size.isValid() && wanted > std::min(size.width(), size.height()) ? twice : path;
}

QImage HeadPictureCache::makeGrey(const QImage& source) {
    if (source.isNull())
        return QImage();
    // The grey size is 32 logical pixels, for example 64 device pixels at ratio 2.
    const int size = qRound(kGreySize * qApp->devicePixelRatio());
    const QImage scaled = source.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32);
    QImage grey(scaled.size(), QImage::Format_RGB32);
    for (int y = 0; y < scaled.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(scaled.constScanLine(y));
        QRgb* out = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < scaled.width(); ++x) {
            // Alpha is dropped; each pixel keeps only qGray of its colour.
            const int g = qGray(in[x]);
            out[x] = qRgb(g, g, g);
        }
    }
    return grey;
}
