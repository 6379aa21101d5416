#pragma once

#include "page_overlay_layer.h"

#include "core/time/clock.h"

#include <memory>

class BoolState;
class VoiceRecognizer;

// The quiet sign that voice control is on: a small pulsing hearing mark in the
// page's bottom-left corner while the setting is on and voice control is both
// on and available.
class VoiceFeedbackOverlay : public PageOverlayLayer
{
    Q_OBJECT
public:
    static constexpr int kMargin = 14;
    static constexpr int kDotSize = 26;
    static constexpr qint64 kPulseMs = 1400;

    VoiceFeedbackOverlay(BoolState &enabledSetting, VoiceRecognizer &recognizer, Clock &clock, QWidget *page);

    bool dotShown() const;
    QRect dotRect() const;
    // 0 to 1 and back, once per 1400 ms each way.
    double pulse() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    BoolState &m_setting;
    VoiceRecognizer &m_recognizer;
    Clock &m_clock;
    std::unique_ptr<ClockTimer> m_frames;
    qint64 m_startUs = 0;
    bool m_shown = false;
};
