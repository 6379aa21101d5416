#pragma once

#include <QWidget>

#include <functional>

class GlyphView;
class MetronomeAudio;
class MetronomeVisualModeState;
class ModalBarrier;
class PalvoSwitch;
class PlayerController;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;
class RepeatIconButton;
class SettingsRepository;
struct PlayerState;

struct MetronomeDialogDeps
{
    PlayerController *controller = nullptr;
    MetronomeAudio *audio = nullptr;           // none: the warning shows
    MetronomeVisualModeState *visualMode = nullptr;
    SettingsRepository *settings = nullptr;    // none: the mode is not stored
    // Opens the tap-sync sheet; called after the dialog has closed.
    std::function<void()> openTapSync;
};

// The metronome dialog: on and off, the tempo (slider, held minus and plus), the
// tap-sync offset with its reset, the beat display's look, and the way to tap
// sync. Everything goes through the controller; the dialog keeps no state.
// UI thread only.
class MetronomeSettingsDialog : public QWidget
{
    Q_OBJECT

public:
    explicit MetronomeSettingsDialog(MetronomeDialogDeps deps, QWidget *parent = nullptr);

    // Opens it over the window of `context`; a tap outside closes it.
    static ModalBarrier *show(QWidget *context, MetronomeDialogDeps deps);

    QToolButton *modeButton() const { return m_mode; }
    QPushButton *closeButton() const { return m_close; }
    QLabel *warning() const { return m_warning; }
    QWidget *onOffPanel() const { return m_panel; }
    PalvoSwitch *onOffSwitch() const { return m_switch; }
    QLabel *panelTitle() const { return m_panelTitle; }
    QLabel *bpmText() const { return m_bpm; }
    QSlider *slider() const { return m_slider; }
    RepeatIconButton *minusButton() const { return m_minus; }
    RepeatIconButton *plusButton() const { return m_plus; }
    QWidget *offsetRow() const { return m_offsetRow; }
    QLabel *offsetText() const { return m_offset; }
    QPushButton *resetButton() const { return m_reset; }
    QPushButton *tapSyncButton() const { return m_tapSync; }
    QLabel *tapSyncText() const { return m_tapSyncText; }

Q_SIGNALS:
    void closeRequested();
    void tapSyncRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onState(const PlayerState &state);
    void showEngine();
    void showMode();

    MetronomeDialogDeps m_deps;
    QToolButton *m_mode = nullptr;
    QPushButton *m_close = nullptr;
    QLabel *m_warning = nullptr;
    QWidget *m_panel = nullptr;
    PalvoSwitch *m_switch = nullptr;
    GlyphView *m_panelIcon = nullptr;
    QLabel *m_panelTitle = nullptr;
    QLabel *m_panelSubtitle = nullptr;
    QLabel *m_bpm = nullptr;
    QSlider *m_slider = nullptr;
    RepeatIconButton *m_minus = nullptr;
    RepeatIconButton *m_plus = nullptr;
    QWidget *m_offsetRow = nullptr;
    QLabel *m_offset = nullptr;
    QPushButton *m_reset = nullptr;
    QPushButton *m_tapSync = nullptr;
    QLabel *m_tapSyncText = nullptr;
};
