/*
 * Turns icon values into file names and relative asset paths, and loads the images behind them.
 * The X-macro lists generate the switches and the "all" lists, so these stay in step with the
 * enumerations. PalvoAssets puts the root before a path to read the file, but keys its cache by
 * the relative path alone, which is why a new root has to clear the cache.
 */
#include "palvo_icon.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>

namespace {

QString g_root = QStringLiteral(":/");
QHash<QString, QImage> g_cache; // UI thread only

} // namespace

QString fileName(PalvoIcon icon)
{
    switch (icon) {
// #name is the entry's spelling, so skipNext returns "skip_next".
#define X(name) \
    case PalvoIcon::name: \
        return QString::fromStdString(iconFileName(#name));
        PALVO_ICON_LIST(X)
#undef X
    }
    return {};
}

QString fileName(PalvoLineIcon icon)
{
    switch (icon) {
#define X(name) \
    case PalvoLineIcon::name: \
        return QString::fromStdString(iconFileName(#name));
        PALVO_LINE_ICON_LIST(X)
#undef X
    }
    return {};
}

QString path(PalvoIcon icon, bool dark)
{
    return QStringLiteral("assets/icons/") + (dark ? QStringLiteral("dark") : QStringLiteral("light")) + QLatin1Char('/')
           + fileName(icon) + QStringLiteral(".png");
}

QString path(PalvoLineIcon icon)
{
    return QStringLiteral("assets/icons/line/") + fileName(icon) + QStringLiteral(".png");
}

const QList<PalvoIcon> &allPalvoIcons()
{
    static const QList<PalvoIcon> all = {
#define X(name) PalvoIcon::name,
        PALVO_ICON_LIST(X)
#undef X
    };
    return all;
}

const QList<PalvoLineIcon> &allPalvoLineIcons()
{
    static const QList<PalvoLineIcon> all = {
#define X(name) PalvoLineIcon::name,
        PALVO_LINE_ICON_LIST(X)
#undef X
    };
    return all;
}

QString PalvoAssets::root() { return g_root; }

void PalvoAssets::setRoot(const QString &root)
{
    g_root = root;
    g_cache.clear();
}

QString PalvoAssets::resolve(const QString &assetPath) { return g_root + assetPath; }

QImage PalvoAssets::image(const QString &assetPath)
{
    const auto it = g_cache.constFind(assetPath);
    if (it != g_cache.constEnd())
        return *it;
    // Named by its suffix, the format is read by its own reader: a guessing reader
    // first loads and asks every image plug-in, while the first page paints.
    const QString file = resolve(assetPath);
    QImage image;
    QFile device(file);
    if (device.open(QIODevice::ReadOnly)) {
        QImageReader reader(&device, QFileInfo(file).suffix().toLatin1());
        reader.setAutoDetectImageFormat(false);
        image = reader.read();
        // Content that does not match the file's suffix fails above; this second attempt lets
        // QImage detect the format itself.
        if (image.isNull())
            image = QImage(file);
    }
    // Premultiplied ARGB is the format QPainter composes fastest, so the conversion is paid once
    // here and not at each paint.
    if (!image.isNull())
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Null images are stored too, so a missing file is not tried again until setRoot() clears the
    // cache.
    g_cache.insert(assetPath, image);
    return image;
}
