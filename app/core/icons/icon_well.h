#pragma once

#include "palvo_icon.h"
#include "shadow.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class PressAnimator;

enum class WellTone { normal, caution, done, quiet, active };

// Tone colours and the disabled fill.
QColor wellToneFill(WellTone tone, bool dark);

// The round pressable body of both wells: a filled circle on a hard and a soft
// shadow that sinks 2 px while pressed (90 ms, ease-out). Only tappable wells
// show the hand cursor and react to the pointer.
class WellShell : public QWidget
{
    Q_OBJECT
public:
    // The widget is larger than the circle by this margin on every side (shadows).
    static constexpr int kMargin = 6;

    struct Pose
    {
        double circleOffset;
        double hardShadowOffset;
        double softShadowOffset;
    };

    WellShell(double size, QWidget *parent);
    ~WellShell() override;

    void setOnTap(std::function<void()> onTap);
    void setTone(WellTone tone);
    void setDark(std::optional<bool> dark);
    void setDisabledWell(bool disabled);
    WellTone tone() const { return m_tone; }
    bool isDisabledWell() const { return m_disabled; }
    bool effectiveDark() const;
    bool isTappable() const { return m_onTap && !m_disabled; }

    double diameter() const { return m_size; }
    QColor fill() const;
    Pose pose() const;
    QList<BoxShadow> shadows() const;
    QRectF circleRect() const;
    PressAnimator *pressAnimator() const { return m_press; }

    QSize sizeHint() const override;
    // Paints the well with its widget origin at origin (what paintEvent does).
    void paintAt(QPainter &painter, QPointF origin);

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void hideEvent(QHideEvent *) override;
    virtual void paintContent(QPainter &, const QRectF &) {}
    virtual void poseChanged() {}

private:
    void updateCursor();
    double m_size;
    WellTone m_tone = WellTone::normal;
    std::optional<bool> m_dark;
    bool m_disabled = false;
    std::function<void()> m_onTap;
    PressAnimator *m_press;
};

// A well of diameter size with a PalvoIcon of 0.58 x size in its centre.
class IconWell : public WellShell
{
    Q_OBJECT
public:
    IconWell(PalvoIcon icon, double size = 38, WellTone tone = WellTone::normal,
             std::optional<bool> dark = std::nullopt, QWidget *parent = nullptr);

    void setIcon(PalvoIcon icon);
    PalvoIcon icon() const { return m_icon; }
    // The variant drawn: dark in a dark subtree or on the active tone.
    bool iconDark() const;

    static QColor dimFill(WellTone tone, bool dark);

protected:
    void paintContent(QPainter &, const QRectF &) override;

private:
    PalvoIcon m_icon;
};

// The same well (always 38) around any child widget, centred.
class IconWellBox : public WellShell
{
    Q_OBJECT
public:
    explicit IconWellBox(QWidget *child, WellTone tone = WellTone::normal, std::optional<bool> dark = std::nullopt,
                         QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }

protected:
    void resizeEvent(QResizeEvent *) override;
    void poseChanged() override;

private:
    void placeChild();
    QPointer<QWidget> m_child;
};
