#pragma once
// The head picture of a member row and its grey copy for offline members, shared by the group
// and room member lists. Pictures are kept at the 24 x 24 size the lists draw, and each file is
// read once per change on disk, so a list of thousands of members with the same default head
// loads it once.
#include <QImage>
#include <QString>

class MemberHead {
public:
    static constexpr int kSize = 24;

    // Loads the file. When it loads, the picture, its grey copy and the path are replaced;
    // when it does not, the picture becomes empty and the path and grey copy stay.
    bool load(const QString& path);
    // The picture to draw: the grey copy while offline; null when nothing is to be drawn.
    const QImage* picture(bool offline) const;
    const QString& path() const { return m_path; }
    const QImage& head() const { return m_head; }
    const QImage& grey() const { return m_grey; }

    // Each pixel becomes (30 R + 59 G + 11 B) / 100 in red, green and blue, in 24-bit RGB.
    static QImage greyCopy(const QImage& source);

private:
    QImage m_head;
    QImage m_grey;
    QString m_path;
};
