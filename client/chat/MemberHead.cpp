/*
 * Loads a member's head picture through a process-wide cache keyed by file path. Each cache entry
 * holds the picture scaled to list size, its grey copy, and the file's modification time and size,
 * so a file that changed on disk is read again. load checks the file, reuses or rebuilds the
 * entry, then copies both images and the path into the object; picture picks which one to draw.
 */
#include "chat/MemberHead.h"

#include "vantor/HeadPictureCache.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>

namespace {

struct Cached {
    qint64 modified = 0;
    qint64 size = 0;
    QImage head;
    QImage grey;
};

// Per path, the last good load; a file that changed on disk is read again.
QHash<QString, Cached>& cache() {
    static QHash<QString, Cached> files;
    return files;
}

constexpr int kCacheLimit = 512;

} // namespace

QImage MemberHead::greyCopy(const QImage& source) {
    const QImage rgb = source.convertToFormat(QImage::Format_RGB32);
    QImage grey(rgb.size(), QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* out = grey.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            // The weights add up to 100, so white stays 255; pure red (255, 0, 0) gives 30 * 255 /
            // 100 = 76.
            const int v = (30 * qRed(in[x]) + 59 * qGreen(in[x]) + 11 * qBlue(in[x])) / 100;
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = static_cast<uchar>(v);
        }
    }
    return grey;
}

bool MemberHead::load(const QString& path) {
    // Cleared first so that every failed return leaves picture() returning null, while m_grey and
    // m_path keep their earlier values.
    m_head = QImage();
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    auto& files = cache();
    auto it = files.find(path);
    // A missing entry, or a different modification time or size, forces a fresh read.
    if (it == files.end() || it->modified != modified || it->size != info.size()) {
        QImage loaded;
        if (!loaded.load(HeadPictureCache::sharpestFile(path, kSize)) || loaded.isNull()) {
            // Dropping the stale entry makes the next call try the file again.
            files.remove(path);
            return false;
        }
        // At 512 entries the whole cache is emptied at once instead of evicting a single entry.
        if (files.size() >= kCacheLimit)
            files.clear();
        Cached entry;
        entry.modified = modified;
        entry.size = info.size();
        // At the size the lists draw, in the screen's pixels.
        const qreal ratio = qApp->devicePixelRatio();
        // At a ratio of 2 this is 48 x 48 pixels, drawn in 24 logical pixels.
        const int size = qRound(kSize * ratio);
        entry.head = loaded.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        entry.head.setDevicePixelRatio(ratio);
        entry.grey = greyCopy(entry.head);
        entry.grey.setDevicePixelRatio(ratio);
        it = files.insert(path, entry);
    }
    m_head = it->head;
    m_grey = it->grey;
    m_path = path;
    return true;
}

const QImage* MemberHead::picture(bool offline) const {
    if (m_head.isNull())
        return nullptr;
    return offline ? &m_grey : &m_head;
}
