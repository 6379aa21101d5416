#pragma once

#include "features/player/model/ab_pick_controller.h"
#include "features/player/model/player_state.h"
#include "features/player/view/controls_rows.h"
#include "features/voice/model/voice_commands.h"

#include <QList>
#include <QPointer>
#include <QPolygonF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AbRepeatSeekBar;
class AdultModeState;
class RubyModeState;
class VoiceCommandTip;
class PlayerController;
class PracticeHandle;
class QSlider;
class QLabel;
class RecordingChunkBalloons;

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

// The volume track: a wedge that grows from 3 points thick at the left to the
// track's height at the right, split at the thumb; pure.
struct WedgeTrack
{
    QPolygonF active;   // left .. thumb
    QPolygonF inactive; // thumb .. right; empty when the thumb is at the right end
    static WedgeTrack compute(const QRectF &track, double thumbX);
};

// Volume slider in steps of 5 with its "Volume: n%" label over it; asks for every
// change while dragging.
class PlayerVolumeControl : public QWidget
{
    Q_OBJECT

public:
    explicit PlayerVolumeControl(QWidget *parent = nullptr);

    void setVolume(double volume);
    QString labelText() const { return m_text; }
    QSlider *slider() const { return m_slider; }

Q_SIGNALS:
    void volumeRequested(double volume);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showLabel(double volume);

    QSlider *m_slider = nullptr;
    QWidget *m_labelRow = nullptr;
    QLabel *m_label = nullptr;
    QString m_text;
    double m_labelVolume = 100;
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

// What the bars show besides the controller's state.
struct ControlsBarDeps
{
    AbPickController *picking = nullptr; // required
    // The practice row's reading aid follows these; absent: the default mode.
    RubyModeState *rubyMode = nullptr;
    AdultModeState *adultMode = nullptr;
    // Teaches a control's spoken commands; none, or no tip made: the control has none.
    std::function<VoiceCommandTip *(QWidget *control, QList<VoiceCommand> commands)> voiceTip;
};

// Runs refresh at every change of the controller's state or the picking stage, as
// long as bar lives.
void followControls(QWidget *bar, PlayerController &controller, AbPickController &picking,
                    std::function<void()> refresh);

// The full bar under the picture: seek bar, playback row, practice row. It follows
// the controller's state itself; position reports reach only the seek bar.
// UI thread only.
class PlayerControlsBar : public QWidget
{
    Q_OBJECT

public:
    PlayerControlsBar(ControlsBarDeps deps, PlayerController &controller, QWidget *parent = nullptr);
    ~PlayerControlsBar() override;

    void setFlags(const ControlsBarFlags &flags);
    ControlsBarFlags flags() const { return m_flags; }

    // How often the rows were redrawn from the state (not the seek bar).
    int rebuildCount() const { return m_rebuilds; }
    AbRepeatSeekBar *seekBar() const { return m_seek; }
    // Empty until the recorded clips are given to it (camera recordings); takes
    // room only while it has clips.
    RecordingChunkBalloons *recordingStrip() const { return m_strip; }
    PlaybackRowView *playbackRow() const { return m_playback; }
    PracticeRowView *practiceRow() const { return m_practice; }
    PracticeHandle *practiceHandle() const { return m_handle; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {600, heightForWidth(width() > 0 ? width() : 600)}; }

Q_SIGNALS:
    // The practice row's handle was tapped; the page flips its expanded flag.
    void practiceExpandToggled();
    // A short message for the page's message bar (a reason why a control is off).
    void messageRequested(const QString &text, int durationMs);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<QRect> rowRects(int width, int *height) const;
    void refresh();
    void place();
    void applyRubyMode();

    ControlsBarDeps m_deps;
    PlayerController &m_controller;
    QPointer<VoiceCommandTip> m_flipTip; // only for a video other than a site video
    AbPickController &m_picking;
    ControlsBarFlags m_flags;
    QWidget *m_stripBox = nullptr;
    RecordingChunkBalloons *m_strip = nullptr;
    AbRepeatSeekBar *m_seek = nullptr;
    PlaybackRowView *m_playback = nullptr;
    PracticeRowView *m_practice = nullptr;
    PracticeHandle *m_handle = nullptr;
    struct Shown; // what the rows show
    std::unique_ptr<Shown> m_shown;
    int m_rebuilds = 0;
};

// The reduced bar (seek bar and playback row) shown while the page hides its
// controls in the minimize mode. UI thread only.
class MinimalControlsBar : public QWidget
{
    Q_OBJECT

public:
    MinimalControlsBar(ControlsBarDeps deps, PlayerController &controller, QWidget *parent = nullptr);

    int rebuildCount() const { return m_rebuilds; }
    AbRepeatSeekBar *seekBar() const { return m_seek; }
    PlaybackRowView *playbackRow() const { return m_playback; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {600, heightForWidth(width() > 0 ? width() : 600)}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    PlayerController &m_controller;
    AbPickController &m_picking;
    AbRepeatSeekBar *m_seek = nullptr;
    PlaybackRowView *m_playback = nullptr;
    std::optional<PlaybackRowShown> m_shown;
    int m_rebuilds = 0;
};
