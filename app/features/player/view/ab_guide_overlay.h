#pragma once

#include "features/player/model/ab_pick_controller.h"

#include <QWidget>

class QVariantAnimation;

// How one character of the "looping" banner hops: lifted by the returned points at
// raw value v (0..1) of the 1400 ms wave, for the character at index of count.
double loopingHopLift(int index, int count, double v);
// Characters are 18 points up to ten, 15 beyond.
double loopingHopPointSize(int characters);
// "idle", "pickingEnd", "settling", "active".
QString abPickStageName(AbPickStage stage);

// The large guide of the A-B picking steps over the video: the A and B chips while
// B is picked and while the range settles, the hopping "looping" banner while it
// repeats, nothing when idle. A change of step cross-fades over 250 ms. Lets every
// click through. Its animations run only while a step is shown.
class AbGuideOverlay : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kFadeMs = 250;
    static constexpr int kPulseMs = 900;
    static constexpr int kWaveMs = 1400;

    explicit AbGuideOverlay(QWidget *parent = nullptr);

    void setStage(AbPickStage stage);
    AbPickStage stage() const { return m_stage; }

    // Where the shown step draws, in this widget's coordinates (empty when it draws
    // nothing there): the badge, the A and B chips, the looping banner.
    QRectF badgeBox() const;
    QRectF chipBox(bool b) const;
    QRectF bannerBox() const;

Q_SIGNALS:
    void stageChanged(AbPickStage stage);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void paintStage(QPainter &p, AbPickStage stage);
    void paintGuide(QPainter &p, bool settling);
    void paintChip(QPainter &p, const QRectF &box, const QString &text, const QColor &colour, bool lit, bool pulsing,
                   int litIcon, int unlitIcon);
    void paintBanner(QPainter &p);
    void runAnimations();
    QRectF guideBox(int which) const;
    QRectF loopingBox() const;

    AbPickStage m_stage = AbPickStage::idle;
    AbPickStage m_previous = AbPickStage::idle; // fading out
    QVariantAnimation *m_fade = nullptr;   // 0..1 over 250 ms
    QVariantAnimation *m_pulse = nullptr;  // 0..1 forth and back, endless
    QVariantAnimation *m_wave = nullptr;   // 0..1, endless
};
