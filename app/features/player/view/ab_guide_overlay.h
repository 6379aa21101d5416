#pragma once

#include "features/player/model/ab_pick_controller.h"

#include <QWidget>

class QVariantAnimation;

// How one character of the "looping" banner hops: lifted by the returned points at
// raw value v (0..1) of the 1400 ms wave, for the character at index of count.
double loopingHopLift(int index, int count, double v);
// Characters are 18 points up to ten, 15 beyond.
double loopingHopPointSize(int characters);

// The large guide of the A-B picking steps over the video: the A and B chips while
// B is picked and while the range settles, the hopping "looping" banner while it
// repeats, nothing when idle. Lets every click through.
class AbGuideOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit AbGuideOverlay(QWidget *parent = nullptr);

    void setStage(AbPickStage stage);
    AbPickStage stage() const { return m_stage; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintChips(QPainter &p, bool settling);
    void paintBanner(QPainter &p);

    AbPickStage m_stage = AbPickStage::idle;
    QVariantAnimation *m_wave = nullptr;  // 0..1, endless
};
