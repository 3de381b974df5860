#pragma once
// Qt strings at the borders of the platform layer.
#include "win32/Paths.h"
#include "win32/WinTypes.h"

#include <QFileInfo>
#include <QString>

// `name` joined under `root` by platform::safeJoin, or empty when it would leave it.
inline QString joinInside(const QString& root, const QString& name) {
    const auto path = platform::safeJoin(root.toStdString(), name.toStdString());
    return path ? QString::fromStdString(*path) : QString();
}

// `name` as one folder or file directly under `root`, or empty when it is not a plain name:
// empty, ".", "..", separators, a colon, NUL and control characters are refused.
inline QString joinPlainName(const QString& root, const QString& name) {
    for (const QChar c : name) {
        if (c == '/' || c == '\\' || c == ':' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QString();
    }
    return joinInside(root, name);
}

// True when the file or folder at `path` lies inside the folder `root`, both resolved to where
// they really are (links and ".." followed), so that nothing leads out under a name inside.
inline bool liesInside(const QString& path, const QString& root) {
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonicalRoot.isEmpty() && !canonical.isEmpty() && canonical.startsWith(canonicalRoot + '/');
}

// The UTF-16 text of `text` for the WCHAR interfaces; valid while `text` lives unchanged.
inline const WCHAR* wide(const QString& text) {
    return reinterpret_cast<const WCHAR*>(text.utf16());
}
