#pragma once

#include "core/time/clock.h"
#include "features/voice/model/voice_commands.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class ActiveVoiceLocaleConfig;
class BoolState;
class QWidget;
class VoiceFeatureAvailability;

// What the tips of a page read: the tips setting, whether voice works in the
// interface language, its wake word and phrases, and the clock.
struct VoiceTipServices
{
    BoolState &enabled;
    VoiceFeatureAvailability &available;
    ActiveVoiceLocaleConfig &config;
    Clock &clock;
};

// Teaches the spoken form of what a control does: while the pointer rests on it,
// or after a long press, a bubble above it lists the wake word with each of its
// commands' phrases; it closes when the pointer leaves or 5 s after it was last
// shown. The tips setting decides, at each event, and only where voice control
// works in the interface language: a tip for a feature that is off teaches
// nothing. Lives as long as its control.
class VoiceCommandTip : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kAutoHideMs = 5000;
    static constexpr qint64 kLongPressMs = 500;
    static constexpr qint64 kOpenMs = 280;
    static constexpr qint64 kCloseMs = 180;
    static constexpr int kWidth = 260;
    static constexpr int kEdge = 8;

    VoiceCommandTip(QWidget *control, QList<VoiceCommand> commands, BoolState &enabled,
                    VoiceFeatureAvailability &available, ActiveVoiceLocaleConfig &config, Clock &clock);
    ~VoiceCommandTip() override;

    // Adds a tip to `control`; none without services (a test's bare controls).
    static VoiceCommandTip *attach(const std::optional<VoiceTipServices> &services, QWidget *control,
                                   QList<VoiceCommand> commands);

    QWidget *bubble() const { return m_bubble.data(); }
    bool closing() const { return bool(m_closing); }
    // The lines the bubble lists: 「wake word、phrase」 per command with a phrase.
    QStringList lines() const;

    void show();
    void hide(bool immediate = false);

    // The opening run's value now (0 closed, 1 open), and the opacity and the
    // scale about the bubble's bottom centre it gives: the bubble springs up.
    double animationValue() const;
    double bubbleOpacity() const;
    double bubbleScale() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_control;
    QList<VoiceCommand> m_commands;
    BoolState &m_enabled;
    VoiceFeatureAvailability &m_available;
    ActiveVoiceLocaleConfig &m_config;
    Clock &m_clock;
    QPointer<QWidget> m_bubble;
    std::unique_ptr<ClockTimer> m_autoHide;
    std::unique_ptr<ClockTimer> m_longPress;
    std::unique_ptr<ClockTimer> m_closing;
    std::unique_ptr<ClockTimer> m_frames;
    // The run in progress: from a value to another over a time.
    double m_runFrom = 0;
    double m_runTo = 0;
    qint64 m_runStartUs = 0;
    qint64 m_runMs = 0;

    void run(double to, qint64 ms);
};
