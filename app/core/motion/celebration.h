#pragma once

#include "core/icons/palvo_icon.h"
#include "paint_transform.h"

#include <QColor>
#include <QPointer>
#include <QVariantAnimation>

#include <memory>
#include <optional>

class AnimationsSetting;
class LottieAnimation;
class LottieView;

// Probes an animation asset once; logs a broken (not a missing) file.
struct AssetProbe
{
    std::shared_ptr<LottieAnimation> animation;
    bool found() const { return bool(animation); }
    static AssetProbe run(const QString &assetPath);
};

// An active control's vector animation over it (64 x 64 at 50 %), ignoring the
// pointer; the child alone when the asset is missing or broken, when the
// animations setting is off, or while inactive.
class AnimatedActiveOverlay : public QWidget
{
    Q_OBJECT
public:
    AnimatedActiveOverlay(QWidget *child, const QString &asset, bool active = false, QWidget *parent = nullptr);
    ~AnimatedActiveOverlay() override;

    void setActive(bool active);
    bool assetFound() const { return m_probe.found(); }
    bool overlayShown() const;
    LottieView *overlayView() const { return m_view; }
    QWidget *child() const { return m_child; }

protected:
    void showEvent(QShowEvent *) override;
    void moveEvent(QMoveEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void sync();
    void place();

    QWidget *m_child;
    AssetProbe m_probe;
    bool m_active;
    QPointer<LottieView> m_view; // lives on our parent so it may overhang us
    QPointer<AnimationsSetting> m_setting;
};

// Coded badge motions; bounce is a hop with a small tilt.
enum class BadgeMotion { bounce };

// The congratulations badge: the asset's animation in a 96 box, else the trophy
// icon hopping; still when the animations setting is off.
class AnimatedBadge : public QWidget
{
    Q_OBJECT
public:
    AnimatedBadge(const QString &asset, PalvoIcon icon = PalvoIcon::trophy, double size = 96,
                  QColor color = QColor::fromRgba(0xFFFFD43B), BadgeMotion motion = BadgeMotion::bounce,
                  QWidget *parent = nullptr);
    ~AnimatedBadge() override;

    enum class Mode { still, vector, coded };
    Mode mode() const;
    bool assetFound() const { return m_probe.found(); }
    // The coded motion for a controller value c (0..1): rotation and upward travel.
    static PaintPose codedPose(BadgeMotion motion, double c);
    PaintPose currentPose() const;
    QVariantAnimation *controller() { return &m_ctl; }
    QVariantAnimation *rippleController() { return &m_rippleCtl; }
    LottieView *vectorView() const { return m_view; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    void sync();

    PalvoIcon m_icon;
    double m_size;
    QColor m_color;
    BadgeMotion m_motion;
    AssetProbe m_probe;
    QVariantAnimation m_ctl;
    QVariantAnimation m_rippleCtl;
    QPointer<LottieView> m_view;
    QPointer<AnimationsSetting> m_setting;
};
