#pragma once

#include "page_overlay_layer.h"

#include "core/time/clock.h"
#include "features/voice/model/voice_commands.h"

#include <QColor>

#include <memory>
#include <optional>

class VoiceRecognizer;

// The speech bubble in the middle of the picture while voice control waits for a
// command: an ear and "Yes?" at the wake word, what was understood when a command
// follows, then it shrinks away; alone it closes after 5 s. Feedback only.
class WakeAttentionOverlay : public PageOverlayLayer
{
    Q_OBJECT
public:
    enum class Phase { idle, listening, resolved, closing };

    static constexpr qint64 kTimeoutMs = 5000;
    static constexpr qint64 kResolvedMs = 700;
    static constexpr qint64 kAppearMs = 240;
    static constexpr qint64 kCloseMs = 260;
    static constexpr qint64 kBurstMs = 600;

    struct Look
    {
        QString symbol;
        QString text;
        QColor fill;
        int textSize = 24;
    };
    // What the bubble shows for a command: symbol, kana text and colour.
    static Look commandLook(VoiceCommand command);
    static Look listeningLook(const QString &question);

    WakeAttentionOverlay(VoiceRecognizer &recognizer, Clock &clock, QWidget *page);

    Phase phase() const { return m_phase; }
    std::optional<VoiceCommand> command() const { return m_command; }
    // The look in use: the command's only while a command is shown.
    Look look() const;
    // The bubble's scale and the backdrop's opacity now.
    double bubbleScale() const;
    double backdropOpacity() const;

    void onWake();
    void onResolved(VoiceCommand command);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void startClose();
    void setPhase(Phase phase);
    double progress(qint64 startUs, qint64 durationMs) const;

    Clock &m_clock;
    Phase m_phase = Phase::idle;
    std::optional<VoiceCommand> m_command;
    std::unique_ptr<ClockTimer> m_timeout;
    std::unique_ptr<ClockTimer> m_delayedClose;
    std::unique_ptr<ClockTimer> m_closeDone;
    std::unique_ptr<ClockTimer> m_frames;
    qint64 m_appearStartUs = 0;
    qint64 m_closeStartUs = 0;
    qint64 m_burstStartUs = 0;
};
