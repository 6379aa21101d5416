#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QWidget>

class QVariantAnimation;

// The eleven level-meter bars in a w x h box at phase t (0..1) and amplitude a.
QList<QRectF> audioWaveBars(double w, double h, double t, double amplitude);
QColor audioWaveBarColour(int index);

// Fills the picture area for an audio file: a pulsing note, bars that move like a
// level meter while playing and sink to a low ripple while paused, and "Music".
// Decoration only: pointer input passes through.
class AudioWaveformPlaceholder : public QWidget
{
    Q_OBJECT

public:
    static constexpr double kPausedAmplitude = 0.18;

    explicit AudioWaveformPlaceholder(QWidget *parent = nullptr);

    void setPlaying(bool playing);
    bool isPlaying() const { return m_playing; }
    double amplitude() const;
    double noteScale() const;
    // The running animations, for stepping them by hand.
    QVariantAnimation *amplitudeAnimation() const { return m_amplitude; }
    QVariantAnimation *waveAnimation() const { return m_wave; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_playing = false;
    QVariantAnimation *m_wave = nullptr;
    QVariantAnimation *m_amplitude = nullptr;
};
