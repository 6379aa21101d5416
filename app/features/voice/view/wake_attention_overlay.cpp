/*
 * Paints a speech bubble over the page when the wake word is heard, and the recognised command
 * with a burst of stars. The recognizer's signals and three one-shot timers drive a phase:
 * onWake() starts listening, onResolved() moves to resolved, startClose() to closing, and its
 * timer to idle. Painting keeps no animation state: each frame computes scale, dimming and burst
 * from the clock and the start time of the phase. Handlers must cancel the timers of the phase
 * they leave, or an old timer would close a newer bubble.
 */
#include "wake_attention_overlay.h"

#include "core/i18n/l10n.h"
#include "features/voice/model/voice_recognizer.h"

#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

using C = VoiceCommand;

// Plain UTF-16 literals keep the table constexpr; commandLook() turns them into QString when a
// look is needed.
struct Row
{
    const char16_t *symbol;
    const char16_t *text;
    QRgb fill;
};

// In VoiceCommand order. Fixed kana for young readers, whatever the interface language.
constexpr Row kRows[] = {
    {u"\u25B6\uFE0F", u"さいせい!", 0x8AE05E},      {u"\u23F8\uFE0F", u"ストップ", 0xFFA94D},
    {u"\U0001F501", u"もういちど", 0xB39CFF},        {u"\u23E9", u"はやく", 0xFF8FA3},
    {u"\U0001F422", u"おそく", 0xFF8FA3},            {u"\U0001F6A9", u"ここから", 0xFFD93D},
    {u"\U0001F3C1", u"ここまで", 0xFFD93D},          {u"\U0001F9F9", u"リピートかいじょ", 0xFFD93D},
    {u"\u23ED\uFE0F", u"つぎへ", 0x74C0FC},          {u"\u23EE\uFE0F", u"まえへ", 0x74C0FC},
    {u"\u23EE\uFE0F", u"さいしょから", 0xB39CFF},    {u"\U0001FA9E", u"みぎひだり", 0x8CE99A},
    {u"\U0001F504", u"ふつうのはやさ", 0xFF8FA3},    {u"\u21A9\uFE0F", u"10びょう もどす", 0x74C0FC},
    {u"\u21A9\uFE0F", u"20びょう もどす", 0x74C0FC}, {u"\u21A9\uFE0F", u"30びょう もどす", 0x74C0FC},
    {u"\u21AA\uFE0F", u"10びょう すすむ", 0x74C0FC}, {u"\u27A1\uFE0F", u"くりかえし なし", 0xB39CFF},
    {u"\U0001F502", u"くりかえし", 0xB39CFF},        {u"\U0001F501", u"ぜんぶくりかえし", 0xB39CFF},
    {u"\U0001F4F7", u"カメラオン", 0xFF8FA3},        {u"\U0001F534", u"ろくが はじめ", 0xFF8FA3},
    {u"\u23F9\uFE0F", u"ろくが おわり", 0xFF8FA3},
};
// Catches a missing or extra row but not a wrong order. A new command needs its row at the
// position of its id, since commandLook() indexes the table by idOf().
static_assert(std::size(kRows) == kVoiceCommandCount);

// Walks ten corners in steps of 36 degrees, switching between the outer and inner radius. Corner 0
// has sine 0 and cosine 1, so it lies straight above the centre; the minus is there because y
// grows downwards.
QPainterPath star(QPointF centre, double outer, double inner)
{
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const double angle = qDegreesToRadians(i * 36.0);
        const double r = i % 2 == 0 ? outer : inner;
        const QPointF p(centre.x() + r * std::sin(angle), centre.y() - r * std::cos(angle));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

} // namespace

WakeAttentionOverlay::Look WakeAttentionOverlay::commandLook(VoiceCommand command)
{
    const Row &row = kRows[idOf(command)];
    return {QString::fromUtf16(row.symbol), QString::fromUtf16(row.text), QColor::fromRgb(row.fill), 24};
}

WakeAttentionOverlay::Look WakeAttentionOverlay::listeningLook(const QString &question)
{
    return {QString::fromUtf16(u"\U0001F442"), question, QColor(0xFF, 0xD9, 0x3D), 32};
}

WakeAttentionOverlay::WakeAttentionOverlay(VoiceRecognizer &recognizer, Clock &clock, QWidget *page)
    : PageOverlayLayer(page), m_clock(clock)
{
    setObjectName(QStringLiteral("wakeAttentionOverlay"));
    connect(&recognizer, &VoiceRecognizer::wakeDetected, this, [this] { onWake(); });
    connect(&recognizer, &VoiceRecognizer::commandRecognized, this, &WakeAttentionOverlay::onResolved);
}

void WakeAttentionOverlay::changeEvent(QEvent *event)
{
    // The question is looked up during painting, so a repaint is enough to translate it.
    if (event->type() == QEvent::LanguageChange)
        update();
    PageOverlayLayer::changeEvent(event);
}

WakeAttentionOverlay::Look WakeAttentionOverlay::look() const
{
    if (m_phase == Phase::resolved && m_command)
        return commandLook(*m_command);
    // The page may not be in a catalogued view tree yet when it is built.
    return listeningLook(localizationsOf(this) ? l10n(this).vh63() : QString());
}

// Share of the duration that has passed: 90 ms into 300 ms gives 0.3. The clamp holds the final
// value when a frame comes late. The duration must be above zero.
double WakeAttentionOverlay::progress(qint64 startUs, qint64 durationMs) const
{
    return std::clamp(double(m_clock.nowUs() - startUs) / double(usFromMs(durationMs)), 0.0, 1.0);
}

// Opening overshoots to 1.12 and settles at 1; closing swells to 1.1 and shrinks to 0. The pieces
// meet where they change, at 0.6 and 0.35, so the size does not jump. Halfway through the first
// opening piece, at t 0.3, OutCubic gives 0.875 and the scale is 0.98. The resolved phase stays on
// the opening curve, so a command does not replay it.
double WakeAttentionOverlay::bubbleScale() const
{
    if (m_phase == Phase::closing) {
        const double t = progress(m_closeStartUs, kCloseMs);
        if (t < 0.35)
            return 1.0 + 0.1 * QEasingCurve(QEasingCurve::OutQuad).valueForProgress(t / 0.35);
        return 1.1 * (1.0 - QEasingCurve(QEasingCurve::InCubic).valueForProgress((t - 0.35) / 0.65));
    }
    const double t = progress(m_appearStartUs, kAppearMs);
    if (t < 0.6)
        return 1.12 * QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t / 0.6);
    return 1.12 - 0.12 * QEasingCurve(QEasingCurve::InOutQuad).valueForProgress((t - 0.6) / 0.4);
}

double WakeAttentionOverlay::backdropOpacity() const
{
    if (m_phase == Phase::idle)
        return 0;
    const double p = m_phase == Phase::closing ? 1.0 - progress(m_closeStartUs, kCloseMs)
                                               : progress(m_appearStartUs, kAppearMs);
    return 0.32 * std::clamp(p, 0.0, 1.0);
}

// One periodic timer repaints through the non-idle phases. It is kept when one such phase follows
// another and dropped at idle, so an unused overlay causes no frames.
void WakeAttentionOverlay::setPhase(Phase phase)
{
    m_phase = phase;
    if (phase == Phase::idle)
        m_frames.reset();
    else if (!m_frames)
        m_frames = m_clock.periodic(usFromMs(16), [this] { update(); });
    update();
}

// A wake restarts the cycle from any phase. The old command and both closing timers go first;
// otherwise a pending close from the previous round would end the new bubble early.
void WakeAttentionOverlay::onWake()
{
    m_command.reset();
    m_closeDone.reset(); // an interrupted close never ends in idle
    m_delayedClose.reset();
    m_appearStartUs = m_clock.nowUs();
    setPhase(Phase::listening);
    m_timeout = m_clock.singleShot(usFromMs(kTimeoutMs), [this] {
        // Moves the handle out of the member, so it is released when this callback returns and not
        // by an assignment while the callback still runs. The other two one-shot timers do the
        // same.
        auto done = std::move(m_timeout);
        if (m_phase != Phase::idle && m_phase != Phase::resolved)
            startClose();
    });
}

// Ignored while idle, so a command without a preceding wake shows no bubble. During closing it
// cancels the end of the close and brings the bubble back. A second command replaces the delayed
// close and so restarts the display time.
void WakeAttentionOverlay::onResolved(VoiceCommand command)
{
    if (m_phase == Phase::idle)
        return;
    m_timeout.reset();
    m_closeDone.reset();
    m_command = command;
    m_burstStartUs = m_clock.nowUs();
    setPhase(Phase::resolved);
    m_delayedClose = m_clock.singleShot(usFromMs(kResolvedMs), [this] {
        auto done = std::move(m_delayedClose);
        startClose();
    });
}

void WakeAttentionOverlay::startClose()
{
    m_closeStartUs = m_clock.nowUs();
    setPhase(Phase::closing);
    m_closeDone = m_clock.singleShot(usFromMs(kCloseMs), [this] {
        auto done = std::move(m_closeDone);
        m_command.reset();
        setPhase(Phase::idle);
    });
}

void WakeAttentionOverlay::paintEvent(QPaintEvent *)
{
    if (m_phase == Phase::idle)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, int(255 * backdropOpacity())));
    const Look shown = look();
    const QPointF centre = QRectF(rect()).center();

    p.save();
    // Scales about the middle of the page: move to the centre, scale, then step back by half the
    // bubble. What follows can use fixed coordinates in a 320 by 220 area.
    p.translate(centre);
    p.scale(bubbleScale(), bubbleScale());
    const double w = 320, h = 220;
    p.translate(-w / 2, -h / 2);
    QPainterPath body;
    body.addRoundedRect(QRectF(4, 4, w - 8, h - 30), 36, 36);
    QPainterPath tail;
    // The body ends at y 194 and the tail starts at 192. The overlap of 2 lets united() join them
    // into one outline with no line between them.
    tail.moveTo(w / 2 - 16, h - 28);
    tail.lineTo(w / 2 - 18, h - 2);
    tail.lineTo(w / 2 + 8, h - 28);
    tail.closeSubpath();
    const QPainterPath outline = body.united(tail);
    p.fillPath(outline.translated(0, 8), QColor(0, 0, 0, int(255 * 0.35)));
    QLinearGradient gradient(0, 0, w, h);
    QColor from = shown.fill;
    from.setAlphaF(0.95);
    // Moves each channel 35 percent of the way to white: 0.2 becomes 0.2 + 0.8 * 0.35 = 0.48.
    const QColor to = QColor::fromRgbF(shown.fill.redF() + (1 - shown.fill.redF()) * 0.35,
                                       shown.fill.greenF() + (1 - shown.fill.greenF()) * 0.35,
                                       shown.fill.blueF() + (1 - shown.fill.blueF()) * 0.35);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    p.fillPath(outline, gradient);
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 4));
    p.drawPath(outline);
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 1));
    p.setBrush(Qt::white);
    for (const QPointF &at : {QPointF(0.12 * w, 0.18 * h), QPointF(0.88 * w, 0.14 * h), QPointF(0.10 * w, 0.55 * h),
                              QPointF(0.92 * w, 0.58 * h)})
        p.drawPath(star(at, 5, 2.25));
    QFont symbolFont = font();
    symbolFont.setPixelSize(56);
    p.setFont(symbolFont);
    p.setPen(Qt::black);
    p.drawText(QRectF(0, 20, w, 80), Qt::AlignCenter, shown.symbol);
    QFont textFont = font();
    textFont.setPixelSize(shown.textSize);
    textFont.setWeight(QFont::Black);
    p.setFont(textFont);
    p.setPen(QColor(0x33, 0x33, 0x33));
    p.drawText(QRectF(12, 100, w - 24, h - 130), Qt::AlignCenter, shown.text);
    // Back to widget coordinates, so the burst below does not grow or shrink with the bubble.
    p.restore();

    if (m_phase == Phase::resolved) {
        const double t = progress(m_burstStartUs, kBurstMs);
        const double c = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
        const double outer = 14 - 6 * t;
        for (int i = 0; i < 12; ++i) {
            const double angle = qDegreesToRadians(i * 30.0);
            // Stars fly out to 0.42 * 420 = 176.4 from the centre, fast at first. At t 0.5 the
            // eased share is 0.875, which puts them at about 154, with an outer radius of 11 and
            // half the fill opacity.
            const QPointF at = centre + QPointF(std::cos(angle), std::sin(angle)) * 0.42 * 420 * c;
            QColor colour = QColor::fromHslF(i * 30.0 / 360.0, 0.85, 0.65);
            colour.setAlphaF(std::clamp(1 - t, 0.0, 1.0));
            p.setBrush(colour);
            p.setPen(QPen(QColor(0x33, 0x33, 0x33), 1.5));
            p.drawPath(star(at, outer, outer * 0.45));
        }
    }
}
