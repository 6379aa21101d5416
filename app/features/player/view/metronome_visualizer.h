#pragma once

#include "features/settings/model/setting_enums.h"

#include <QWidget>

#include <optional>

class MetronomeVisualModeState;
class PlayerController;
class QVariantAnimation;
struct PlayerState;

// The beat display over the video while the metronome runs: a pendulum that
// swings to the other side at every beat, or a dot lit every second beat; nothing
// in the hidden mode. Lets every touch through. UI thread only.
class MetronomeVisualizer : public QWidget
{
    Q_OBJECT

public:
    static constexpr double kRodTurn = 0.06 * 360; // degrees to each side

    MetronomeVisualizer(PlayerController &controller, MetronomeVisualModeState &mode, QWidget *parent = nullptr);

    // The look shown now; none while nothing is drawn.
    std::optional<MetronomeVisualMode> shown() const;
    double rodAngleTarget() const { return m_beat ? kRodTurn : -kRodTurn; }
    bool dotLit() const { return m_beat; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onState(const PlayerState &state);
    void follow();

    MetronomeVisualModeState &m_mode;
    bool m_running = false;
    bool m_beat = false;
    double m_angle = -kRodTurn;
    double m_dot = 0; // 0 dim .. 1 lit
    QVariantAnimation *m_rod = nullptr;
    QVariantAnimation *m_pulse = nullptr;
};
