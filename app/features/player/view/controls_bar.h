#pragma once

#include "features/player/ab_pick_controller.h"
#include "features/player/player_state.h"

#include <QList>
#include <QWidget>

class PlayerController;
class QSlider;
class QLabel;
class Scope;

// Sizes and arrangement of the controls bar's rows; pure.
namespace ControlsLayout {

struct PlaybackRow
{
    bool oneRow = true;  // speed and volume beside the buttons
    double sideBox = 0;  // width of the speed and volume boxes in one row
};

// The playback row for an available width, regular or dense.
PlaybackRow playbackRow(double width, bool dense);
// The practice row fits on one line from 420 points.
bool practiceRowOneLine(double width);

} // namespace ControlsLayout

// The play/pause button shows pause while playing, resting or counting down.
bool showsPauseIcon(const PlayerState &state);

// The A/B button by the picking stage.
struct AbButton
{
    enum class Action { pickStart, pickEnd, cancel };
    Action action = Action::pickStart;
    bool pulsing = false;
    static AbButton forStage(AbPickStage stage);
};

// Rest lengths offered; a stored length not among them shows as 0 ("Off").
QList<int> restChoices();
int restChoiceShown(int storedSeconds);

// Volume slider in steps of 5 with its "Volume: n%" label over it; asks for every
// change while dragging.
class PlayerVolumeControl : public QWidget
{
    Q_OBJECT

public:
    explicit PlayerVolumeControl(QWidget *parent = nullptr);

    void setVolume(double volume);
    QString labelText() const;
    QSlider *slider() const { return m_slider; }

Q_SIGNALS:
    void volumeRequested(double volume);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QSlider *m_slider = nullptr;
    QLabel *m_label = nullptr;
};

// What the page tells the full bar about its place.
struct ControlsBarFlags
{
    bool showRecordingStrip = false; // the camera panel is open
    bool dense = false;              // narrow landscape window
    bool fitPlaybackRow = false;     // narrow portrait window
    bool practiceCollapsible = false;
    bool practiceExpanded = false;

    bool operator==(const ControlsBarFlags &) const = default;
};

// The full bar under the picture: seek bar, playback row, practice row. It follows
// the controller's state itself; position reports reach only the seek bar.
class PlayerControlsBar : public QWidget
{
    Q_OBJECT

public:
    PlayerControlsBar(Scope &scope, PlayerController &controller, QWidget *parent = nullptr);

    void setFlags(const ControlsBarFlags &flags);
    ControlsBarFlags flags() const { return m_flags; }

Q_SIGNALS:
    // The practice row's handle was tapped; the page flips its expanded flag.
    void practiceExpandToggled();

private:
    Scope &m_scope;
    PlayerController &m_controller;
    ControlsBarFlags m_flags;
};

// The reduced bar (seek bar and playback row) shown while the page hides its
// controls in the minimize mode.
class MinimalControlsBar : public QWidget
{
    Q_OBJECT

public:
    MinimalControlsBar(Scope &scope, PlayerController &controller, QWidget *parent = nullptr);

private:
    Scope &m_scope;
    PlayerController &m_controller;
};
