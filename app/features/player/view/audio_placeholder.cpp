#include "audio_placeholder.h"

#include "core/icons/icon_views.h"
#include "core/i18n/l10n.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

// The bars fill w exactly: each is w / 18 wide and starts 1.7 widths after the one before, so the
// eleventh ends at 17 + 1 = 18 widths. The weights of the two sines add up to 1, which keeps f
// within 0..1, and 12% of h remains at zero amplitude. With h = 96 and amplitude 0.18 the heights
// stay between about 11.5 and 26.7.
QList<QRectF> audioWaveBars(double w, double h, double t, double amplitude)
{
    QList<QRectF> bars;
    const double b = w / 18;
    for (int i = 0; i < 11; ++i) {
        const double f = std::clamp(0.5 + 0.5 * (0.6 * std::sin(0.55 * i + 2 * M_PI * t)
                                                 + 0.4 * std::sin(0.9 * i + 1.7 * 2 * M_PI * t)),
                                    0.0, 1.0);
        const double height = 0.12 * h + f * 0.88 * h * amplitude;
        bars << QRectF(i * 1.7 * b, h / 2 - height / 2, b, height);
    }
    return bars;
}

QColor audioWaveBarColour(int index)
{
    static const QColor palette[8] = {QColor(0xFF, 0x6B, 0xB5), QColor(0xFF, 0x9C, 0x2A), QColor(0xFF, 0xD4, 0x3B),
                                      QColor(0x51, 0xCF, 0x66), QColor(0x3B, 0xC9, 0xDB), QColor(0x4D, 0xAB, 0xF7),
                                      QColor(0xB1, 0x97, 0xFC), QColor(0xF0, 0x65, 0x95)};
    // The second remainder serves negative indexes: -1 % 8 is -1 in C++, and adding 8 makes it 7.
    return palette[((index % 8) + 8) % 8];
}

AudioWaveformPlaceholder::AudioWaveformPlaceholder(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // It fills the area in the picture's place: a sound file's cover art would
    // show through it, its white word lost on a light cover.
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    m_wave = new QVariantAnimation(this);
    m_wave->setStartValue(0.0);
    m_wave->setEndValue(1.0);
    m_wave->setDuration(1400);
    m_wave->setLoopCount(-1);
    connect(m_wave, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_wave->start();

    m_amplitude = new QVariantAnimation(this);
    m_amplitude->setDuration(450);
    m_amplitude->setEasingCurve(QEasingCurve::OutCubic);
    // Equal ends let amplitude() read the paused level before the animation has ever run.
    m_amplitude->setStartValue(kPausedAmplitude);
    m_amplitude->setEndValue(kPausedAmplitude);
    connect(m_amplitude, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

double AudioWaveformPlaceholder::amplitude() const { return m_amplitude->currentValue().toDouble(); }

double AudioWaveformPlaceholder::noteScale() const
{
    return m_playing ? 1 + 0.08 * std::sin(2 * M_PI * m_wave->currentValue().toDouble()) : 1.0;
}

void AudioWaveformPlaceholder::setPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    m_playing = playing;
    // Read before the ends change, so a quick toggle continues from the height now shown: paused
    // again at 0.6, the bars sink from 0.6 to 0.18.
    const double from = amplitude();
    m_amplitude->stop();
    m_amplitude->setStartValue(from);
    m_amplitude->setEndValue(playing ? 1.0 : kPausedAmplitude);
    m_amplitude->start();
    update();
}

void AudioWaveformPlaceholder::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double total = 96 + 28 + 96 + 24 + 24;
    const double top = (height() - total) / 2;
    const double cx = width() / 2.0;

    p.save();
    // With the origin at the disc's centre, scale() swells disc and note on the spot.
    p.translate(cx, top + 48);
    p.scale(noteScale(), noteScale());
    QLinearGradient gradient(-48, -48, 48, 48);
    gradient.setColorAt(0, QColor(0xFF, 0x9C, 0x2A));
    gradient.setColorAt(1, QColor(0x51, 0xCF, 0x66));
    p.setPen(QPen(QColor(0xFF, 0x9C, 0x2A, 115), 4));
    p.setBrush(gradient);
    p.drawEllipse(QPointF(), 48, 48);
    paintPalvoIcon(p, QRectF(-26, -26, 52, 52), PalvoIcon::music, true, false);
    p.restore();

    p.save();
    p.translate(cx - 130, top + 96 + 28);
    const QList<QRectF> bars = audioWaveBars(260, 96, m_wave->currentValue().toDouble(), amplitude());
    p.setPen(Qt::NoPen);
    for (int i = 0; i < bars.size(); ++i) {
        p.setBrush(audioWaveBarColour(i));
        p.drawRoundedRect(bars.at(i), bars.at(i).width() / 2, bars.at(i).width() / 2);
    }
    p.restore();

    QFont font = p.font();
    font.setBold(true);
    font.setPointSizeF(18);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    p.setFont(font);
    p.setPen(QColor(255, 255, 255, 217));
    p.drawText(QRectF(0, top + 96 + 28 + 96 + 24, width(), 28), Qt::AlignHCenter | Qt::AlignTop, l10n(this).gx31());
}
