#pragma once

#include "core/labels/label.h"
#include "features/player/model/ab_pick_controller.h"
#include "features/player/model/player_state.h"

#include <QSizePolicy>
#include <QWidget>

class AbPickController;
class ControlButton;
class PillButton;
class PlayerController;
class PlayerVolumeControl;
class QComboBox;
class QLabel;
class SpeedSlider;

// The controls' rows and bars: as wide as they are given, as high as that width needs.
QSizePolicy rowSizePolicy();

// What the playback row shows; it is redrawn only when this changes.
struct PlaybackRowShown
{
    bool pauseIcon = false;
    AbPickStage stage = AbPickStage::idle;
    double speed = 1.0;
    double volume = 100.0;
    bool operator==(const PlaybackRowShown &) const = default;
    static PlaybackRowShown of(const PlayerState &state, AbPickStage stage);
};

// Restart, -10 s, play/pause, +10 s, the A/B button, the speed slider and the
// volume control; speed and volume beside the buttons when there is room, else on
// a line below. Calls the controller and the picking guide. UI thread only.
class PlaybackRowView : public QWidget
{
    Q_OBJECT

public:
    PlaybackRowView(PlayerController &controller, AbPickController &picking, QWidget *parent = nullptr);

    void setShown(const PlaybackRowShown &shown);
    void setDense(bool dense);
    void setFitted(bool fitted);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {600, heightForWidth(600)}; }

    // Whether speed and volume lie beside the buttons at the current width.
    bool sideBySide() const;
    ControlButton *restartButton() const { return m_restart; }
    ControlButton *backButton() const { return m_back; }
    ControlButton *playButton() const { return m_play; }
    ControlButton *forwardButton() const { return m_forward; }
    ControlButton *abButton() const { return m_ab; }
    SpeedSlider *speedSlider() const { return m_speed; }
    PlayerVolumeControl *volumeControl() const { return m_volume; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    double scaleFor(double width) const;
    void apply();
    void place();
    void retranslate();

    PlayerController &m_controller;
    AbPickController &m_picking;
    PlaybackRowShown m_shown;
    bool m_dense = false;
    bool m_fitted = false;
    ControlButton *m_restart = nullptr;
    ControlButton *m_back = nullptr;
    ControlButton *m_play = nullptr;
    ControlButton *m_forward = nullptr;
    QWidget *m_divider = nullptr;
    ControlButton *m_ab = nullptr;
    SpeedSlider *m_speed = nullptr;
    PlayerVolumeControl *m_volume = nullptr;
};

// What the practice row shows.
struct PracticeRowShown
{
    LoopMode loopMode = LoopMode::all;
    int restSeconds = 0;
    bool mirrored = false;
    int rotation = 0;
    bool siteVideo = false;
    bool operator==(const PracticeRowShown &) const = default;
    static PracticeRowShown of(const PlayerState &state);
};

// Loop mode, rest length, Flip and Rotate; one line from 420 points, else the
// groups wrap, centred. UI thread only.
class PracticeRowView : public QWidget
{
    Q_OBJECT

public:
    explicit PracticeRowView(PlayerController &controller, QWidget *parent = nullptr);

    void setShown(const PracticeRowShown &shown);
    void setRubyMode(RubyMode mode);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {600, heightForWidth(600)}; }

    bool oneLine() const;
    PillButton *loopButton(LoopMode mode) const;
    QComboBox *restBox() const { return m_rest; }
    PillButton *flipButton() const { return m_flip; }
    PillButton *rotateButton() const { return m_rotate; }

Q_SIGNALS:
    // A short message for the page's message bar.
    void messageRequested(const QString &text, int durationMs);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QList<QRect> unitRects(int width, int *height) const;
    void apply();
    void place();
    void retranslate();

    PlayerController &m_controller;
    PracticeRowShown m_shown;
    RubyMode m_mode = RubyMode::kanjiWithRuby;
    QWidget *m_loopUnit = nullptr;
    QWidget *m_restUnit = nullptr;
    QWidget *m_turnUnit = nullptr; // Flip and Rotate
    QWidget *m_divider = nullptr;
    QLabel *m_loopLabel = nullptr;
    QLabel *m_restLabel = nullptr;
    PillButton *m_loop[3] = {};
    QComboBox *m_rest = nullptr;
    PillButton *m_flip = nullptr;
    PillButton *m_rotate = nullptr;
};
