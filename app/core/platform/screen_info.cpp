/*
 * Answers questions about the primary screen, looked up afresh on each call. Without a GUI
 * application or a screen, sizes and origin are nullopt and the pixel ratio is 1.0.
 */
#include "screen_info.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
QScreen *primary()
{
    // The cast yields null for a plain QCoreApplication as well as for no application.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen()
                                                                        : nullptr;
}
} // namespace

std::optional<QSize> QtScreenInfo::primaryVisibleSize() const
{
    QScreen *s = primary();
    if (!s || s->availableGeometry().isEmpty())
        return std::nullopt;
    return s->availableGeometry().size();
}

std::optional<QSize> QtScreenInfo::primaryFullSize() const
{
    QScreen *s = primary();
    if (!s || s->geometry().isEmpty())
        return std::nullopt;
    return s->geometry().size();
}

std::optional<QPoint> QtScreenInfo::primaryVisibleOrigin() const
{
    QScreen *s = primary();
    if (!s)
        return std::nullopt;
    // Not necessarily (0, 0): a 30-pixel panel along the top gives (0, 30).
    return s->availableGeometry().topLeft();
}

double QtScreenInfo::devicePixelRatio() const
{
    QScreen *s = primary();
    return s ? s->devicePixelRatio() : 1.0;
}
