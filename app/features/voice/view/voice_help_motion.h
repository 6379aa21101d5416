#pragma once

#include "core/icons/palvo_icon.h"
#include "core/time/clock.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

// The voice help's moving parts, all on the injected clock.

// One card's alias line: one alias at a time, the next every 2.2 s; the old
// one slides out upwards while the new one slides in from below (480 ms).
class AliasMarquee : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kStepMs = 2200;
    static constexpr qint64 kSlideMs = 480;
    static constexpr int kLineHeight = 14;
    AliasMarquee(QStringList aliases, Clock &clock, QWidget *parent = nullptr);
    QString current() const { return m_aliases.value(m_index); }
    QString previous() const { return m_aliases.value(m_previous); }
    // How far the last step has slid, eased: 0 just stepped, 1 at rest.
    double slide() const;
    QSize sizeHint() const override { return {80, kLineHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawAlias(QPainter &p, const QString &text, double dy);

    Clock &m_clock;
    QStringList m_aliases;
    int m_index = 0;
    int m_previous = 0;
    qint64 m_stepUs = 0;
    bool m_stepped = false;
    std::unique_ptr<ClockTimer> m_timer;
    std::unique_ptr<ClockTimer> m_frames;
};

// A value that moves in a straight line to its target over a fixed time on
// the injected clock; `frame` runs at once and then every 16 ms until it arrives.
class LinearRamp
{
public:
    LinearRamp(Clock &clock, qint64 lengthMs, double value);
    double value() const;
    double target() const { return m_to; }
    // From where it is drawn now; nothing when it already heads there.
    void moveTo(double target, std::function<void()> frame);

private:
    void run(std::function<void()> frame);

    Clock &m_clock;
    qint64 m_lengthUs;
    double m_from;
    double m_to;
    qint64 m_startUs;
    std::unique_ptr<ClockTimer> m_frames;
};

// The test panel's meter: a rounded track and, from the left, a bar of the
// fill fraction coloured green to yellow to orange along the bar; a change of
// the fill moves the bar over 80 ms.
class VoiceLevelBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kMoveMs = 80;
    static constexpr int kHeight = 10;
    VoiceLevelBar(Clock &clock, double initialFill, QWidget *parent = nullptr);
    void setFill(double fraction);
    // The fill drawn now, part way through a move.
    double shownFill() const;
    QSize sizeHint() const override { return {160, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LinearRamp m_fill;
};

// The header's badge: a round disc behind the microphone. A change of
// listening swaps the icon at once and moves the disc's colour, straight from
// where it is drawn, over 400 ms.
class VoiceBadge : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kChangeMs = 400;
    static constexpr int kSize = 36;
    static constexpr int kIconSize = 20;
    static const QColor kOnDisc;  // faint green accent
    static const QColor kOffDisc; // faint white
    static const QColor kOnIcon;  // green accent
    static const QColor kOffIcon; // dimmed white
    VoiceBadge(Clock &clock, bool listening, QWidget *parent = nullptr);
    void setListening(bool listening);
    bool listening() const { return m_on.target() > 0.5; }
    PalvoIcon icon() const { return listening() ? PalvoIcon::mic : PalvoIcon::micOff; }
    // The disc drawn now: 0 the off look, 1 the listening look.
    double shownOn() const;
    QColor discColour() const;
    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LinearRamp m_on;
};
