#pragma once

#include "core/icons/palvo_icon.h"

#include <QAbstractButton>
#include <QColor>

class AnimatedPulse;
class TapBounce;

// A button of the playback row: a square navigation or A/B button (icon over its
// text on a dark slab) or the round light play/pause button. Its icon can pulse.
// UI thread only.
class ControlButton : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Kind { navigation, playPause, ab };

    ControlButton(Kind kind, PalvoIcon icon, QWidget *parent = nullptr);

    // Side length; the icon and text follow it.
    void setSide(double side);
    double side() const { return m_side; }
    // The text under the icon; the icon gives up room for it.
    void setLabel(const QString &text);
    void setPalvoIcon(PalvoIcon icon);
    PalvoIcon palvoIcon() const { return m_palvoIcon; }
    void setSlabColor(const QColor &color);
    QColor slabColor() const { return m_slab; }
    void setPulsing(bool pulsing);
    bool isPulsing() const;

    // The button inside its press bounce, which is what a row places.
    TapBounce *bounce() const { return m_bounce; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRectF iconBox() const;
    QFont labelFont() const;
    double labelHeight() const;

    Kind m_kind;
    PalvoIcon m_palvoIcon;
    double m_side = 68;
    QColor m_slab;
    QWidget *m_iconView = nullptr;
    AnimatedPulse *m_pulse = nullptr;
    TapBounce *m_bounce = nullptr;
};

// A pill of the practice row: icon and label on a rounded slab, the active colour
// while active. An unavailable pill looks dimmed, does not give under the pointer,
// tells its reason as a tooltip and asks for it to be shown when tapped.
class PillButton : public QAbstractButton
{
    Q_OBJECT

public:
    PillButton(PalvoIcon icon, QWidget *parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    void setActiveColor(const QColor &color);
    // An empty reason makes the pill available.
    void setUnavailableReason(const QString &reason);
    QString unavailableReason() const { return m_reason; }
    bool isAvailable() const { return m_reason.isEmpty(); }
    QColor slabColor() const;

    TapBounce *bounce() const { return m_bounce; }
    QSize sizeHint() const override;

Q_SIGNALS:
    // An available pill was tapped.
    void triggered();
    // An unavailable pill was tapped.
    void reasonRequested(const QString &reason);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PalvoIcon m_palvoIcon;
    bool m_active = false;
    QColor m_activeColor{0xFF, 0x9C, 0x2A};
    QString m_reason;
    TapBounce *m_bounce = nullptr;
};

// The full-width strip under the practice row that puts it away or brings it out.
class PracticeHandle : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PracticeHandle(QWidget *parent = nullptr);

    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }

    QSize sizeHint() const override { return {200, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    bool m_expanded = false;
};
