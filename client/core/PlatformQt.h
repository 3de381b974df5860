#pragma once
// Qt strings at the borders of the platform layer.
#include "paths.h"

#include <QString>

// `name` joined under `root` by platform::safeJoin, or empty when it would leave it.
inline QString joinInside(const QString& root, const QString& name) {
    const auto path = platform::safeJoin(root.toStdString(), name.toStdString());
    return path ? QString::fromStdString(*path) : QString();
}
