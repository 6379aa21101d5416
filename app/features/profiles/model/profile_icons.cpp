/*
 * Turns an avatar value into an index and the index into an image path, clamping in both steps.
 */
#include "profile_icons.h"

#include <algorithm>

namespace {
const QString kPrefix = QStringLiteral("icon:");
}

bool ProfileIcons::isBuiltIn(const QString &value) { return value.startsWith(kPrefix); }

int ProfileIcons::indexOf(const QString &value)
{
    bool ok = false;
    // Clamped as 64 bits before narrowing to int: "icon:99" gives 63, "icon:-3" gives 0.
    const qint64 n = value.mid(kPrefix.size()).toLongLong(&ok);
    return ok ? int(std::clamp<qint64>(n, 0, kCount - 1)) : 0;
}

QString ProfileIcons::assetOf(int index)
{
    return QStringLiteral("assets/icons/profile/%1.png").arg(qBound(0, index, kCount - 1), 2, 10, QLatin1Char('0'));
}

QString ProfileIcons::assetFor(const QString &value) { return assetOf(indexOf(value)); }
