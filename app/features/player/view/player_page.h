#pragma once

#include "features/player/model/page_shown.h"
#include "features/player/model/player_state.h"
#include "features/player/model/side_panels.h"
#include "features/player/model/time_notes.h"
#include "features/player/view/camera_port.h"
#include "features/player/view/controls_bar.h"
#include "features/player/view/page_layout.h"
#include "features/player/model/voice_command_handler.h"
#include "features/player/view/player_page_links.h"
#include "features/player/view/queue_panel.h"
#include "core/widgets/kit_services.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AllSettings;
class EditLock;
class LibraryRepository;
class MessageBar;
class MetronomeAudio;
class MetronomeVisualModeState;
class MinimalControlsBar;
class NotesByVideo;
class NotesPanel;
class PictureArea;
class PipLayoutModeState;
class PlayerAutoHide;
class PlayerPage;
class PlayerController;
class Clock;
class PlayerTopBar;
class SlideInPanel;
class QVariantAnimation;
class SettingsRepository;
class WakeLock;
class WindowService;

// The account's model objects the page's own views show; all required.
struct PlayerPageViews
{
    ControlsBarDeps controls;
    PipLayoutModeState *pipLayout = nullptr;
    MetronomeVisualModeState *metronomeVisualMode = nullptr;
    NotesByVideo *notes = nullptr;                   // the caption and the notes panel
    std::function<TimeNoteEditor()> noteEditor;      // asked for with the notes panel
    std::function<MetronomeAudio *()> metronomeAudio; // asked for with the metronome dialog
    std::function<QueuePanelDeps()> queuePanel;      // asked for with the queue panel
};

// What the player page is made from. Only the views, the controller and the
// timers are required; every other service may be absent.
struct PlayerPageDeps
{
    PlayerPageViews views;
    std::unique_ptr<PlayerController> controller;  // owned by the page
    Clock *timers = nullptr;                // auto-hide countdown and "after the first frame"
    SettingsRepository *settings = nullptr;        // stores the page's toggles; none: nothing stored
    // Every stored setting, asked for once as the page starts; none: the defaults stay.
    std::function<AllSettings *()> allSettings;
    WindowService *window = nullptr;
    WakeLock *wakeLock = nullptr;
    PracticeTimerLink *practiceTimer = nullptr;
    // Adds the practice timer's badge and congratulation to the page being made.
    std::function<void(PlayerPage &page)> addPracticeViews;
    LibraryRepository *library = nullptr;          // files dropped on the picture join the playlist
    EditLock *editLock = nullptr;                  // none: drops are always taken
    KitServices kit;                               // the top bar's toggles and the first-open help
    std::function<void(QWidget *context)> firstUploadTip; // after a drop added files; does not wait
    PlayerVoiceLink voice;
    // The camera recorder for spoken commands; the page adds its own panel.
    VoiceCameraActions camera;
    std::function<bool()> voiceAvailable;
    std::function<void(const QString &location)> go; // replaces the route
    QUrl serviceBase;                              // the video-site page's host
    // Where the video-site page keeps its web data; the engine's default profile
    // when empty. The web engine starts only for a video-site video.
    QString webDataFolder;
    // The camera panel for the picture's camera slot, its record mode and clips;
    // none: the slot stays empty.
    std::unique_ptr<PlayerCameraPort> cameraPanel;
};

// The player screen for "/player/:videoId" (optionally with a playlist as the
// queue): top bar, picture area, controls, and the queue, notes and camera panels,
// at most one of them opened at a time. It owns the playback while shown: starts
// the queue after its first frame, hides its chrome while a video plays untouched,
// follows the window's maximize state, keeps the screen awake while playing and
// stops playback when left. Rebuilds only when a field it shows changes, never for
// a position report alone. UI thread only.
class PlayerPage : public QWidget
{
    Q_OBJECT

public:
    enum class Controls { full, minimal, none };

    PlayerPage(qint64 videoId, std::optional<qint64> playlistId, PlayerPageDeps deps, QWidget *parent = nullptr);
    ~PlayerPage() override;

    PlayerController &controller() const { return *m_controller; }
    PlayerAutoHide &autoHide() const { return *m_autoHide; }
    PlayerTopBar *topBar() const { return m_topBar; }
    PictureArea *pictureArea() const { return m_picture; }
    PlaylistSidePanel *queuePanel() const { return m_queuePanel; }
    // The queue panel's slide-in box, placed docked or over the picture; null until first shown.
    SlideInPanel *queuePanelBox() const { return m_queueBox; }
    // The picture area in page coordinates.
    QRect pictureRect() const;
    QWidget *notesSlot() const { return m_notesSlot; }
    NotesPanel *notesPanel() const { return m_notesPanel; }
    VoiceCommandHandler *voiceHandler() const { return m_voiceHandler; }
    // In the picture's camera slot while the camera panel is open.
    PlayerCameraPanel *cameraPanel() const { return m_cameraPip; }
    QWidget *controlsArea() const { return m_controlsBox; }
    Controls controlsShown() const { return m_controlsShown; }
    // Eases the controls' height when their size changes.
    QVariantAnimation *controlsAnimation() const { return m_controlsAnimation; }
    PageLayout pageLayout() const { return m_layout; }

    bool sidePanelOpen() const { return m_panels.queueOpen(); }
    bool notesOpen() const { return m_panels.notesOpen(); }
    bool cameraOpen() const { return m_panels.cameraOpen(); }
    bool practiceExpanded() const { return m_practiceExpanded; }
    bool isMaximized() const { return m_isMaximized; }
    bool topBarOverPicture() const;
    // The notes panel's position: whole seconds only, so it changes at most once a second.
    qint64 notesPositionMs() const { return m_notesPositionMs; }
    int notesPositionChanges() const { return m_notesPositionChanges; }
    int rebuildCount() const { return m_rebuilds; }
    int queuePanelRebuilds() const { return m_queuePanelRebuilds; }

    QString backDestination() const;
    void goBack();
    void toggleSidePanel();
    void toggleNotesPanel();
    void toggleCameraPanel();
    // For spoken commands: opens the camera panel and leaves the others as they are.
    void openCameraPanel();
    // The metronome button's dialog, over the window.
    void openMetronomeDialog();

Q_SIGNALS:
    // The stored settings have been read and applied.
    void settingsApplied();
    // A spoken command, after the wake attention gave back the sound: the
    // player performs it now.
    void voiceCommandReady(VoiceCommand command);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void mount();
    void startUp();
    void readSettings();
    void applySettings(const PlayerPageSettings &settings);
    void onState(const PlayerState &state);
    void rebuild();
    void followCaptionNotes(std::optional<qint64> videoId);
    void relayout();
    void chooseControls();
    void placeControls(int height);
    void leavePlayer();
    void placeCameraPanel();
    void toggleLayoutMode();
    void followRecordingStrip();
    bool inMainColumn(const QObject *object) const;

    qint64 m_videoId;
    std::optional<qint64> m_playlistId;
    PlayerPageDeps m_deps;
    std::unique_ptr<PlayerController> m_controller;
    PlayerAutoHide *m_autoHide = nullptr;
    std::optional<PageShown> m_shown;
    std::optional<bool> m_wasPlaying;
    std::unique_ptr<WakeAttentionHandle> m_wake;
    VoiceCommandHandler *m_voiceHandler = nullptr;
    bool m_mounted = false;

    SidePanels m_panels;
    bool m_practiceExpanded = false;
    bool m_isMaximized = false;

    PageLayout m_layout;
    Controls m_controlsShown = Controls::full;
    qint64 m_notesPositionMs = 0;
    int m_notesPositionChanges = 0;
    std::optional<qint64> m_captionVideo;      // whose notes the caption shows
    QMetaObject::Connection m_captionNotes;
    int m_rebuilds = 0;
    int m_queuePanelRebuilds = 0;
    std::optional<std::pair<bool, bool>> m_panelPresentation;

    QWidget *m_column = nullptr;
    PlayerTopBar *m_topBar = nullptr;
    PictureArea *m_picture = nullptr;
    QWidget *m_pictureBox = nullptr; // the picture area, or the drop target around it
    MessageBar *m_message = nullptr;
    QWidget *m_controlsBox = nullptr;
    PlayerControlsBar *m_fullBar = nullptr;
    MinimalControlsBar *m_minimalBar = nullptr;
    QVariantAnimation *m_controlsAnimation = nullptr;
    int m_controlsHeight = 0;
    PlaylistSidePanel *m_queuePanel = nullptr;
    SlideInPanel *m_queueBox = nullptr;
    QWidget *m_notesSlot = nullptr;
    NotesPanel *m_notesPanel = nullptr; // made on first open
    PlayerCameraPanel *m_cameraPip = nullptr; // null again once the panel is gone
    std::optional<qint64> m_stripVideo; // whose clips the strip shows
    QMetaObject::Connection m_stripClips;
    std::function<void()> m_stripShow;
    qint64 m_stripTotalMs = 0;
};
