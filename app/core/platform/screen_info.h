/*
 * Abstract queries about the main screen, with a Qt-backed implementation. Sizes and origin are
 * optional, so callers must handle having no value.
 */
#pragma once

#include <QPoint>
#include <QSize>

#include <optional>

// The primary display, in device-independent pixels.
class ScreenInfo
{
public:
    virtual ~ScreenInfo() = default;
    virtual std::optional<QSize> primaryVisibleSize() const = 0; // without task bars
    virtual std::optional<QSize> primaryFullSize() const = 0;
    virtual std::optional<QPoint> primaryVisibleOrigin() const = 0;
    // Physical pixels per device-independent pixel: a width of 1920 at a ratio of 1.5 covers 2880
    // physical pixels.
    virtual double devicePixelRatio() const = 0;
};

class QtScreenInfo : public ScreenInfo
{
public:
    std::optional<QSize> primaryVisibleSize() const override;
    std::optional<QSize> primaryFullSize() const override;
    std::optional<QPoint> primaryVisibleOrigin() const override;
    double devicePixelRatio() const override;
};
