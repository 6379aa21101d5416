#pragma once

#include <QWidget>

#include <optional>

class AnimatedPulse;
class PlayerController;
class QVariantAnimation;
struct PlayerState;

// The swinging metronome drawing in a square box; swing -1..1 turns the arm by
// up to 20 degrees, clockwise for a positive swing.
void paintMetronomeIcon(QPainter &painter, const QRectF &box, const QColor &color, double swing);

// The round metronome button over the video: amber with the tempo while the
// metronome is on, the drawing swinging with the beats and the button pulsing
// while it runs (on, and no A-B countdown). A tap asks for the metronome dialog.
// Rebuilds only when one of the fields it shows changes. UI thread only.
class MetronomeFab : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSize = 64;
    static constexpr int kSwingMs = 250;

    explicit MetronomeFab(PlayerController &controller, QWidget *parent = nullptr);

    bool isLit() const { return m_enabled; }
    std::optional<int> shownBpm() const { return m_enabled ? std::optional<int>(m_bpm) : std::nullopt; }
    double swingTarget() const { return m_swingTarget; }
    double swing() const { return m_swing; }
    bool isPulsing() const;
    int rebuildCount() const { return m_rebuilds; }
    // The round face that takes the tap.
    QWidget *face() const;

Q_SIGNALS:
    void dialogRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Face;
    void onState(const PlayerState &state);

    bool m_enabled = false;
    int m_bpm = 120;
    bool m_beat = false;
    bool m_running = false;
    bool m_seen = false;
    double m_swing = 0;
    double m_swingTarget = 0;
    int m_rebuilds = 0;
    Face *m_face = nullptr;
    AnimatedPulse *m_pulse = nullptr;
    QVariantAnimation *m_swingAnimation = nullptr;
};
