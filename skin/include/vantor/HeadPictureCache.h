#pragma once
// Head pictures and their 32 x 32 grey copies, shared by every tree and list of the process
// and kept by path, so that a friend list of thousands of rows loads and greys each file once.
// GUI thread only (it holds QPixmaps).
// Process-wide (instance()): filled by the trees and lists as they load heads.
#include <QCache>
#include <QImage>
#include <QPixmap>
#include <QString>

class HeadPictureCache {
public:
    struct Pictures {
        QPixmap head;
        QImage grey;
    };

    static HeadPictureCache& instance();

    // The picture of a file and its grey copy; both null when the file does not load.
    // A file changed on disk since it was cached is loaded again. A picture larger than the
    // `size` x `size` points it is drawn at is kept at that size (scaled smoothly, in device
    // pixels), not at its own: a list of a few hundred members' pictures of 100 pixels and more
    // would hold megabytes that nobody sees. 0 keeps the picture as it is.
    Pictures load(const QString& path, int size = 0);
    // The grey copy of a picture handed over in memory.
    QImage greyOf(const QPixmap& head);
    void clear();

    // 32 x 32 (times the screen's pixel ratio), ignoring the aspect ratio, scaled smoothly;
    // every pixel becomes its opaque qGray value.
    static QImage makeGrey(const QImage& source);
    // The picture of a file, at most `size` x `size` points as load() keeps it.
    static QImage readAtMost(const QString& path, int size);
    // The file to draw a picture from: its twice-as-large art ("name@2x.png" beside
    // "name.png") where that exists and the screen has more than one pixel to a point, or
    // where `wanted` (in device pixels) exceeds the picture; else `path` itself.
    static QString sharpestFile(const QString& path, int wanted = 0);

private:
    HeadPictureCache();

    // What tells a changed file apart: its modification time (ns) and size.
    struct FileStamp {
        qint64 modifiedNs = -1;
        qint64 size = -1;
        bool operator==(const FileStamp& o) const { return modifiedNs == o.modifiedNs && size == o.size; }
    };
    struct FileEntry {
        Pictures pictures;
        FileStamp stamp;
    };
    static FileStamp stampOf(const QString& path);
    QCache<QString, FileEntry> m_files;
    QCache<qint64, QImage> m_greys;
};
