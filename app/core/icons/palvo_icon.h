#pragma once

#include "icon_names.h"

#include <QImage>
#include <QList>
#include <QString>

// Full-colour icons with a light and a dark variant.
enum class PalvoIcon {
#define X(name) name,
    PALVO_ICON_LIST(X)
#undef X
};

// Single-colour line drawings, tinted when drawn.
enum class PalvoLineIcon {
#define X(name) name,
    PALVO_LINE_ICON_LIST(X)
#undef X
};

// Asset paths: "assets/icons/light|dark/<file>.png" and "assets/icons/line/<file>.png".
QString path(PalvoIcon icon, bool dark);
QString path(PalvoLineIcon icon);
QString fileName(PalvoIcon icon);
QString fileName(PalvoLineIcon icon);
const QList<PalvoIcon> &allPalvoIcons();
const QList<PalvoLineIcon> &allPalvoLineIcons();

// Where asset paths are looked up: the bundled resource (":/") unless a test
// points it elsewhere. Images are loaded once and kept; a missing or unreadable
// file gives a null image.
class PalvoAssets
{
public:
    static QString root();
    static void setRoot(const QString &root); // ends with '/'; clears the cache
    static QString resolve(const QString &assetPath);
    static QImage image(const QString &assetPath);
};
