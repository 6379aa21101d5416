/*
 * Draws a small pulsing dot with a hearing sign in the page's lower left corner while voice
 * control is on and available. Changes of the setting or the recognizer lead to refresh(), which
 * starts or stops a frame timer, and each paint takes the pulse from the clock.
 */
#include "voice_feedback_overlay.h"

#include "core/icons/icon_views.h"
#include "core/icons/palvo_icon.h"
#include "features/settings/model/settings_state.h"
#include "features/voice/model/voice_recognizer.h"

#include <QImage>
#include <QPainter>

#include <cmath>

VoiceFeedbackOverlay::VoiceFeedbackOverlay(BoolState &enabledSetting, VoiceRecognizer &recognizer, Clock &clock,
                                           QWidget *page)
    : PageOverlayLayer(page), m_setting(enabledSetting), m_recognizer(recognizer), m_clock(clock)
{
    setObjectName(QStringLiteral("voiceFeedbackOverlay"));
    connect(&m_setting, &BoolState::changed, this, &VoiceFeedbackOverlay::refresh);
    connect(&m_recognizer, &VoiceRecognizer::changed, this, &VoiceFeedbackOverlay::refresh);
    // The signals report later changes, so the starting state is picked up here.
    refresh();
}

bool VoiceFeedbackOverlay::dotShown() const
{
    const VoiceState &s = m_recognizer.state();
    return m_setting.value() && s.enabled && s.available;
}

QRect VoiceFeedbackOverlay::dotRect() const
{
    return QRect(kMargin, height() - kMargin - kDotSize, kDotSize, kDotSize);
}

double VoiceFeedbackOverlay::pulse() const
{
    // Time is counted in half cycles and folded into a triangle wave: 0.5 gives 0.5 on the way up,
    // and 1.5 gives 0.5 on the way down.
    const double t = double(m_clock.nowUs() - m_startUs) / double(usFromMs(kPulseMs));
    const double phase = std::fmod(t, 2.0);
    return phase <= 1.0 ? phase : 2.0 - phase;
}

void VoiceFeedbackOverlay::refresh()
{
    // The recognizer changes with every chunk of sound; only a dot that comes
    // or goes is drawn again, and only where it stands.
    const bool shown = dotShown();
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (shown) {
        // Restarting the time lets a returning dot begin at its faintest rim.
        m_startUs = m_clock.nowUs();
        m_frames = m_clock.periodic(usFromMs(40), [this] { update(dotRect()); });
    } else {
        m_frames.reset();
    }
    update(dotRect());
}

void VoiceFeedbackOverlay::paintEvent(QPaintEvent *)
{
    if (!dotShown())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset is half the 1.2 pen width, so the rim stays inside dotRect(), the area that gets
    // repainted.
    const QRectF dot = QRectF(dotRect()).adjusted(0.6, 0.6, -0.6, -0.6);
    p.setBrush(QColor(0, 0, 0, int(255 * 0.45)));
    QColor rim(Qt::white);
    rim.setAlphaF(0.45 + 0.35 * pulse());
    p.setPen(QPen(rim, 1.2));
    p.drawEllipse(dot);
    const QRectF symbol(dot.center() - QPointF(7, 7), QSizeF(14, 14));
    // The hearing sign in white, whatever the icon's own colours.
    QImage sign(28, 28, QImage::Format_ARGB32_Premultiplied);
    sign.fill(Qt::transparent);
    {
        QPainter s(&sign);
        s.setRenderHint(QPainter::SmoothPixmapTransform);
        paintPalvoIcon(s, QRectF(0, 0, 28, 28), PalvoIcon::hearing, true, false);
        // SourceIn keeps the icon's alpha and replaces its colour; it needs an image of its own,
        // or the dot beneath would be recoloured too.
        s.setCompositionMode(QPainter::CompositionMode_SourceIn);
        s.fillRect(sign.rect(), Qt::white);
    }
    p.setOpacity(0.85);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(symbol, sign);
}
