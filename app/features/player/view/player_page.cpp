/*
 * Runs the player screen: controller state, panel flags, auto-hide and window size are turned into
 * one layout, and playback is stopped on leaving. Nearly every change ends in rebuild(), which
 * computes the page layout, feeds the bar, camera, picture, queue and notes, then calls
 * chooseControls() and relayout(); the latter reaches placeControls() directly or through the
 * height animation. rebuild() does nothing until the first show has called mount(), and loading
 * the session follows in a posted step. Teardown order matters, because views and callbacks hold
 * on to the controller.
 */
#include "player_page.h"

#include "core/async/while_alive.h"
#include "features/player/model/player_controller.h"
#include "features/player/model/ab_pick_controller.h"
#include "features/player/view/ab_guide_overlay.h"
#include "features/player/model/pip_layout_mode.h"
#include "features/player/view/seek_bar.h"
#include "core/errors.h"
#include "core/time/clock.h"
#include "features/player/model/notes_by_video.h"
#include "features/player/view/auto_hide.h"
#include "features/player/view/controls_bar.h"
#include "features/player/view/metronome_dialog.h"
#include "features/player/view/metronome_fab.h"
#include "features/player/view/metronome_visualizer.h"
#include "features/player/view/notes_panel.h"
#include "features/player/view/tap_sync_sheet.h"
#include "features/player/view/overlays.h"
#include "features/player/view/picture_area.h"
#include "features/player/view/queue_panel.h"
#include "features/player/view/top_bar.h"
#include "core/i18n/l10n.h"
#include "core/widgets/message_bar.h"
#include "features/library/view/drop_target_area.h"
#include "features/settings/model/settings_repository.h"
#include "features/settings/model/settings_state.h"

#include "core/help/help.h"
#include "core/i18n/display_names.h"
#include "core/log.h"
#include "core/motion/entrance.h"
#include "core/motion/motion_enabled.h"
#include "core/platform/wake_lock.h"
#include "core/platform/window_service.h"
#include "core/widgets/bar_buttons.h"

#include <QApplication>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <array>
#include <exception>

namespace {

constexpr int kControlsAnimationMs = 180;
// Used both for the notes slot's geometry and for the column width that decides whether the top
// bar goes compact, so the two stay in step.
constexpr int kNotesPanelWidth = 300;
// The least column width for the top bar's labelled buttons at their size.
constexpr int kFullTopBarWidth = 600;

// Runs one step of leaving; a failure is logged and the next step still runs.
template<typename F>
void leaveStep(const char *what, F step)
{
    // Everything is caught because these steps also run from the destructor, where an escaping
    // exception would end the process.
    try {
        step();
    } catch (...) {
        palvoLog("PlayerPage", QStringLiteral("%1 failed: %2").arg(QLatin1String(what), errorText(std::current_exception())));
    }
}

} // namespace

// The controller is moved out of the deps into m_controller, so m_deps.controller is empty from
// here on. The deps asserted below are required; the window, library, settings, wake lock,
// practice timer and camera panel may be null and are tested before the page calls them.
PlayerPage::PlayerPage(qint64 videoId, std::optional<qint64> playlistId, PlayerPageDeps deps, QWidget *parent)
    : QWidget(parent), m_videoId(videoId), m_playlistId(playlistId), m_deps(std::move(deps)),
      m_controller(std::move(m_deps.controller))
{
    const PlayerPageViews &views = m_deps.views;
    Q_ASSERT(m_controller && m_deps.timers && views.controls.picking && views.pipLayout && views.metronomeVisualMode
             && views.notes);
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(0x10, 0x10, 0x12));
    setPalette(dark);

    m_autoHide = new PlayerAutoHide(*m_deps.timers, this);
    // Auto-hide may signal before the page is shown; rebuild() ignores it until mounted.
    connect(m_autoHide, &PlayerAutoHide::visibilityChanged, this, [this] { rebuild(); });

    m_column = new QWidget(this);
    m_column->setObjectName(QStringLiteral("mainColumn"));
    m_column->setMouseTracking(true);
    m_picture = new PictureArea(*m_controller, *m_deps.timers, m_deps.serviceBase, m_deps.webDataFolder, m_column);
    m_picture->setMouseTracking(true);
    connect(m_picture, &PictureArea::touched, this, [this] { m_autoHide->activity(true); });
    connect(m_picture, &PictureArea::layoutModeToggleRequested, this, &PlayerPage::toggleLayoutMode);
    connect(views.pipLayout, &PipLayoutModeState::changed, this, [this] { rebuild(); });
    // m_pictureBox is the widget placeControls() positions: the picture itself, or the drop area
    // around it when one is made below. m_picture keeps pointing at the picture in both cases.
    m_pictureBox = m_picture;
    // The picking guide shows the A/B button's steps and those of voice marks, which
    // move the range the same way.
    {
        // The pick controller comes from outside and the player controller's signal also runs this
        // handler, so the pointer is weak and tested on each call.
        QPointer<AbPickController> picking = views.controls.picking;
        AbGuideOverlay *guide = m_picture->abGuide();
        const auto showStage = [guide, picking] {
            if (picking)
                guide->setStage(picking->stage());
        };
        connect(picking, &AbPickController::changed, guide, showStage);
        connect(m_controller.get(), &PlayerController::changed, guide, showStage);
        showStage();
    }
    m_message = new MessageBar(this);
    if (m_playlistId && m_deps.library) {
        // Dropping files needs both a playlist to add to and a library to write with; without
        // either the picture stays bare.
        auto *drop = new DropTargetArea(*m_playlistId, m_picture, *m_deps.library, m_deps.editLock, m_column);
        if (m_deps.firstUploadTip)
            drop->setFirstUploadTip([this, tip = m_deps.firstUploadTip] { tip(this); });
        connect(drop, &DropTargetArea::added, this,
                [this](const AddLocalFilesResult &, const QString &message) { m_message->showMessage(message); });
        connect(drop, &DropTargetArea::failed, this,
                [this](const QString &message) { m_message->showMessage(message, MessageBar::kFailureMs); });
        m_pictureBox = drop;
    }
    m_controlsBox = new QWidget(m_column);
    m_controlsBox->setObjectName(QStringLiteral("controls"));
    m_controlsBox->installEventFilter(this);
    m_topBar = new PlayerTopBar(m_deps.kit, m_column);
    m_topBar->installEventFilter(this);
    connect(m_topBar, &PlayerTopBar::backRequested, this, &PlayerPage::goBack);
    connect(m_topBar, &PlayerTopBar::sidePanelToggled, this, &PlayerPage::toggleSidePanel);
    connect(m_topBar, &PlayerTopBar::favoriteToggled, m_controller.get(), &PlayerController::toggleFavorite);
    connect(m_controller.get(), &PlayerController::writeFailed, this,
            [this](const DbError &error) { m_message->showWriteFailure("Player", QStringLiteral("player change"), error); });
    connect(m_topBar, &PlayerTopBar::notesToggled, this, &PlayerPage::toggleNotesPanel);
    connect(m_topBar, &PlayerTopBar::cameraToggled, this, &PlayerPage::toggleCameraPanel);
    connect(m_topBar, &PlayerTopBar::voiceHelpRequested, this, [this] {
        if (m_deps.voice.showHelp)
            m_deps.voice.showHelp(this);
    });
    if (m_deps.voice.addOverlays)
        m_deps.voice.addOverlays(this);
    VoiceCameraActions camera = m_deps.camera;
    // Whether the camera panel is open is known only to the page, so it fills in these two actions
    // on a copy before handing it to the voice handler.
    camera.panelOpen = [this] { return m_panels.cameraOpen(); };
    camera.openPanel = [this] { openCameraPanel(); };
    m_voiceHandler = new VoiceCommandHandler(*m_controller, *m_deps.timers, std::move(camera), this);
    connect(this, &PlayerPage::voiceCommandReady, m_voiceHandler, &VoiceCommandHandler::handle);
    if (m_deps.voice.wakeEvents)
        m_deps.voice.wakeEvents(this, [this] {
            if (m_wake) {
                m_voiceHandler->wakeHeard(); // before the attention pauses
                m_wake->onWakeDetected();
            }
        });
    if (m_deps.voice.commands)
        m_deps.voice.commands(this, [this](VoiceCommand command) {
            // The wake attention exists only once settings have been applied and a factory was
            // given. Until then a command goes straight on, with no resume to wait for.
            if (!m_wake) {
                Q_EMIT voiceCommandReady(command);
                return;
            }
            // A paused video resumes before, say, a seek is applied.
            thenWhileAlive(m_wake->onCommandResolved(), this, [this, command] { Q_EMIT voiceCommandReady(command); });
        });

    auto *fab = new MetronomeFab(*m_controller);
    m_picture->fillSlot(m_picture->metronomeButtonSlot(), fab, true);
    connect(fab, &MetronomeFab::dialogRequested, this, &PlayerPage::openMetronomeDialog);
    m_picture->fillSlot(m_picture->beatDisplaySlot(),
                        new MetronomeVisualizer(*m_controller, *views.metronomeVisualMode), false);

    m_notesSlot = new QWidget(this);
    m_notesSlot->setObjectName(QStringLiteral("notesSlot"));
    m_notesSlot->hide();

    m_controlsAnimation = new QVariantAnimation(this);
    m_controlsAnimation->setDuration(kControlsAnimationMs);
    m_controlsAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // Each frame moves geometry only; going through rebuild() would recompute the layout and
    // measure the bars again for every step.
    connect(m_controlsAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { placeControls(v.toInt()); });

    // The Voice button shows listening: rebuild when that flag turns.
    if (m_deps.voice.watch && m_deps.voice.listening)
        m_deps.voice.watch(this, [this] {
            // The top bar's model holds the flag last shown, so voice updates that leave listening
            // as it was cost no rebuild.
            if (m_topBar->model().listening != m_deps.voice.listening())
                rebuild();
        });

    connect(m_controller.get(), &PlayerController::changed, this, &PlayerPage::onState);
    // Run once by hand to set the baselines for playing, shown state and caption notes. Its
    // rebuild() returns early, as the page is not mounted yet.
    onState(m_controller->state());
    // Comes last, so the picture, its slots, the voice handler and the first state are in place
    // when the page is handed out.
    if (m_deps.addPracticeViews)
        m_deps.addPracticeViews(*this);
}

PlayerPage::~PlayerPage()
{
    // Covers a page that is closed without the Back button. After goBack() this is a second run,
    // so the steps in leavePlayer() have to tolerate being repeated.
    leavePlayer();
    if (m_deps.window)
        disconnect(m_deps.window, nullptr, this, nullptr);
    // From here on no application event can reach eventFilter(), which reads widgets that are
    // about to be deleted.
    qApp->removeEventFilter(this);
    // onState() touches the lock only when playing changes, so a page closed during playback has
    // to release it here.
    if (m_deps.wakeLock)
        m_deps.wakeLock->setEnabled(false);
    m_autoHide->cancel();
    if (m_wake) {
        // The wake callbacks hold a raw controller pointer, so this object has to go while the
        // controller is still alive.
        m_wake->dispose();
        m_wake.reset();
    }
    // A late frame would call placeControls() on the deleted column, hence both the stop and the
    // disconnect.
    m_controlsAnimation->stop();
    disconnect(m_controlsAnimation, nullptr, this, nullptr);
    // The views that read the controller go before it.
    disconnect(m_controller.get(), nullptr, this, nullptr);
    // Qt deletes remaining child widgets only in the base destructor, after this class's members
    // and with them the controller are gone. That is too late for these, so they are deleted by
    // hand.
    delete m_voiceHandler;
    delete m_queueBox;
    delete m_column;
    delete m_notesSlot;
}

// ---- Opening ------------------------------------------------------------------

void PlayerPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A page that is hidden and shown again gets another show event; the flag keeps mounting to
    // the first one.
    if (!m_mounted)
        mount();
}

void PlayerPage::mount()
{
    // Set before anything else, because rebuild() returns at once while it is false.
    m_mounted = true;
    qApp->installEventFilter(this);
    if (WindowService *window = m_deps.window) {
        connect(window, &WindowService::maximized, this, [this] {
            m_isMaximized = true;
            rebuild();
        });
        connect(window, &WindowService::unmaximized, this, [this] {
            m_isMaximized = false;
            rebuild();
        });
        connect(window, &WindowService::restored, this, [this] {
            // A window can come back from minimized into the maximized state, so the state is
            // asked for instead of assumed.
            m_isMaximized = m_deps.window->isMaximized();
            rebuild();
        });
        m_isMaximized = window->isMaximized();
    }
    // Texts come from the window the page now lives in.
    m_topBar->setModel({});
    rebuild();
    showHelpOnFirstOpen(this, m_deps.kit.helpSeen, HelpTopic::player);
    QPointer<PlayerPage> self(this);
    // Loading waits for a later step, so the page is laid out first. The weak pointer covers a
    // page deleted before that step runs.
    m_deps.timers->post([self] {
        if (self)
            self->startUp();
    });
}

void PlayerPage::startUp()
{
    m_controller->loadSession(m_playlistId, m_videoId);
    // A failure to attach is logged and the settings are still read.
    if (m_deps.practiceTimer)
        leaveStep("attach practice timer", [this] { m_deps.practiceTimer->attachPlayer(*m_controller); });
    readSettings();
}

void PlayerPage::readSettings()
{
    AllSettings *all = m_deps.allSettings ? m_deps.allSettings() : nullptr;
    if (!all)
        return;
    // An answer that is already there, value or error, is applied at once. Otherwise the page
    // waits for whichever of the two signals below comes first.
    if (all->hasValue() || all->error()) {
        applySettings(PlayerPageSettings::from(all->value()));
        return;
    }
    // The first answer only; a failed read keeps the defaults.
    auto once = std::make_shared<std::array<QMetaObject::Connection, 2>>();
    const auto take = [this, once, all] {
        // The handler has to cut both connections but is created before they exist, so it reads
        // them from a shared array when called. Later edits of the settings therefore do not reset
        // an open page's panels.
        for (const QMetaObject::Connection &c : *once)
            disconnect(c);
        applySettings(PlayerPageSettings::from(all->value()));
    };
    (*once)[0] = connect(all, &AllSettings::changed, this, take);
    (*once)[1] = connect(all, &AllSettings::failed, this, take);
}

void PlayerPage::applySettings(const PlayerPageSettings &settings)
{
    m_autoHide->setSettings(settings.autoHideMode, settings.autoHideSeconds);
    // Set before rebuild() so that the first layout with settings already has the stored queue
    // state.
    m_panels.setQueueOpen(settings.sidePanelOpen);
    rebuild();
    if (m_deps.voice.makeWakeAttention) {
        // A raw pointer is enough here: the destructor disposes of the wake attention before the
        // controller goes.
        PlayerController *c = m_controller.get();
        WakeCallbacks calls{[c] { return c->state().volume; }, [c](double v) { c->setVolume(v); },
                            [c] { return c->state().isPlaying; }, [c] { c->pause(); }, [c] { c->play(); }};
        m_wake = m_deps.voice.makeWakeAttention(settings.wake, std::move(calls));
    }
    // Emitted last, so a listener finds the panels laid out and the wake attention made.
    Q_EMIT settingsApplied();
}

// ---- Building -----------------------------------------------------------------

void PlayerPage::onState(const PlayerState &state)
{
    // The screen stays awake while playing; the first state only sets the baseline.
    if (m_wasPlaying && *m_wasPlaying != state.isPlaying && m_deps.wakeLock)
        m_deps.wakeLock->setEnabled(state.isPlaying);
    m_wasPlaying = state.isPlaying;
    followCaptionNotes(state.video ? std::optional<qint64>(state.video->id) : std::nullopt);

    // Integer division drops the part below a second: 12345 and 12999 both give 12000, and 13000
    // is the next change. The notes panel is thus told at most once per second of position,
    // however often the state changes.
    const qint64 wholeSeconds = state.position / 1000 * 1000;
    if (wholeSeconds != m_notesPositionMs) {
        m_notesPositionMs = wholeSeconds;
        ++m_notesPositionChanges;
        if (m_notesPanel)
            m_notesPanel->setPositionMs(m_notesPositionMs);
    }

    PageShown next = PageShown::of(state);
    // Position updates arrive often; only a difference in the parts held by PageShown is worth a
    // full rebuild.
    if (m_shown && *m_shown == next)
        return;
    m_shown = std::move(next);
    rebuild();
}

// The caption shows the open video's time notes, following their edits.
void PlayerPage::followCaptionNotes(std::optional<qint64> videoId)
{
    // This runs on every state change, so an unchanged video must not subscribe again.
    if (videoId == m_captionVideo)
        return;
    m_captionVideo = videoId;
    // The old stream is cut first, or edits to the previous video's notes would overwrite the new
    // caption.
    disconnect(m_captionNotes);
    MemoTelopOverlay *caption = m_picture->caption();
    if (!videoId) {
        caption->setNotes(std::nullopt);
        return;
    }
    VideoNotesStream &notes = m_deps.views.notes->forVideo(*videoId);
    // The stream signals only changes, so what it holds now is set by hand before following it.
    caption->setNotes(notes.notes());
    m_captionNotes = connect(&notes, &VideoNotesStream::changed, caption,
                             [caption, &notes] { caption->setNotes(notes.notes()); });
}

// The order counts. m_layout comes first because all later steps read it; the top bar gets its
// model before its height is measured; the camera panel is placed before its recording mode is
// asked for; and the controls are chosen before relayout() measures them.
void PlayerPage::rebuild()
{
    // Everything here reads the window the page is shown in; mounting builds it all.
    if (!m_mounted)
        return;
    ++m_rebuilds;
    const PlayerState &state = m_controller->state();
    PageLayoutInput in;
    in.width = width();
    in.height = height();
    in.playing = state.isPlaying;
    in.resting = state.isResting;
    in.countingDown = state.abCountdown.has_value();
    in.autoHideOff = m_autoHide->mode() == AutoHideMode::off;
    in.controlsVisible = m_autoHide->controlsVisible();
    in.queueLength = int(state.queue.size());
    in.sidePanelOpen = m_panels.queueOpen();
    m_layout = PageLayout::of(in);

    const AppLocalizations &t = l10n(this);
    const double windowWidth = window() ? window()->width() : width();
    TopBarModel bar;
    bar.voiceAvailable = m_deps.voiceAvailable && m_deps.voiceAvailable();
    bar.title = state.video ? displayName(t, state.video->title) : t.untitled();
    bar.sidePanelOpen = m_panels.queueOpen();
    bar.offerList = m_layout.offerListButton;
    bar.favorite = state.video && state.video->isFavorite;
    bar.notesOpen = m_panels.notesOpen();
    bar.cameraOpen = m_panels.cameraOpen();
    bar.listening = m_deps.voice.listening && m_deps.voice.listening();
    // Beside the notes panel the bar's column may be too narrow for its labelled
    // buttons: they go into the More menu rather than shrink.
    const bool notesBeside = m_panels.notesShown(state.video.has_value());
    // With a page 1000 wide and a docked queue of 320, 1000 - 320 - 300 leaves 380, below 600, so
    // the bar goes compact. Without the docked queue 700 remains and the labels stay.
    const int columnWidth = width() - (m_layout.panelDocked ? int(m_layout.panelWidth) : 0) - kNotesPanelWidth;
    bar.compact = m_layout.compactTopBar || (notesBeside && columnWidth < kFullTopBarWidth);
    bar.siteVideo = state.isYoutube();
    // Button widths follow the whole window's width, not the column's, so opening a panel does not
    // resize them.
    bar.backWidth = navButtonWidth(windowWidth, 76, 150);
    bar.listWidth = navButtonWidth(windowWidth, 56, 110);
    m_topBar->setModel(bar);

    placeCameraPanel();
    PictureFlags flags;
    flags.cameraOpen = m_panels.cameraOpen();
    flags.maximized = m_isMaximized;
    // A maximized window lays the top bar over the picture (placeControls).
    flags.barOver = m_isMaximized && m_layout.chromeVisible ? m_topBar->sizeHint().height() : 0;
    flags.pipOverlay = m_deps.views.pipLayout->value() == PipLayoutMode::overlay;
    // m_cameraPip is set only when a camera port exists, so the port needs no null test of its
    // own.
    if (m_cameraPip)
        flags.audioRecording = m_deps.cameraPanel->recordsSoundOnly();
    m_picture->setFlags(flags);

    // The panel reads the catalogue of the window the page is shown in.
    if (m_layout.queuePanelShown && m_mounted) {
        // Made on first need and then only hidden and shown, so closing the queue does not throw
        // the panel away.
        if (!m_queuePanel) {
            m_queuePanel = new PlaylistSidePanel(m_deps.views.queuePanel(), *m_controller, m_playlistId, this);
            m_queuePanel->setObjectName(QStringLiteral("queuePanel"));
            connect(m_queuePanel, &PlaylistSidePanel::writeFailed, this,
                    [this](const QString &message) { m_message->showMessage(message, MessageBar::kFailureMs); });
            // Queued, so the panel finishes handling its own click before the page changes around
            // it.
            connect(m_queuePanel, &PlaylistSidePanel::closeRequested, this, &PlayerPage::toggleSidePanel,
                    Qt::QueuedConnection);
            m_queueBox = new SlideInPanel(m_queuePanel, this);
            m_queueBox->setObjectName(QStringLiteral("queuePanelBox"));
        }
        const std::pair<bool, bool> presentation{m_layout.panelTranslucent, m_layout.panelCompact};
        // rebuild() also runs for unrelated changes; the panel is given its presentation only when
        // the pair differs from the last one.
        if (m_panelPresentation != presentation) {
            m_panelPresentation = presentation;
            ++m_queuePanelRebuilds;
            m_queuePanel->setPresentation(presentation.first, presentation.second);
        }
        m_queueBox->show();
    } else if (m_queueBox) {
        m_queueBox->hide();
    }
    m_notesSlot->setVisible(m_panels.notesShown(state.video.has_value()));
    // isHidden() tells only whether the slot itself was hidden, so it also works while the page or
    // window is not on screen, where isVisible() would be false.
    if (!m_notesSlot->isHidden()) {
        if (!m_notesPanel) {
            m_notesPanel = new NotesPanel(*m_deps.views.notes, m_deps.views.noteEditor(), m_notesSlot);
            auto *fill = new QVBoxLayout(m_notesSlot);
            fill->setContentsMargins(0, 0, 0, 0);
            fill->addWidget(m_notesPanel);
            connect(m_notesPanel, &NotesPanel::closeRequested, this, &PlayerPage::toggleNotesPanel, Qt::QueuedConnection);
            connect(m_notesPanel, &NotesPanel::seekRequested, m_controller.get(), &PlayerController::seekTo);
        }
        m_notesPanel->setPositionMs(m_notesPositionMs);
        // Relies on notesShown() having answered false for a state with no video; otherwise this
        // would dereference an empty optional.
        m_notesPanel->setVideo(state.video->id);
    }

    chooseControls();
    relayout();
}

void PlayerPage::chooseControls()
{
    const PlayerState &state = m_controller->state();
    // A rest between rounds and the countdown count as running, so controls that auto-hide has put
    // away do not spring back in those pauses.
    const bool running = state.isPlaying || state.isResting || state.abCountdown.has_value();
    Controls next = Controls::full;
    // While running with the controls hidden, minimize mode gives the minimal bar and any other
    // active mode gives none. A stopped player shows the full bar whatever auto-hide says.
    if (running && m_autoHide->mode() != AutoHideMode::off && !m_autoHide->controlsVisible())
        next = m_autoHide->mode() == AutoHideMode::minimize ? Controls::minimal : Controls::none;

    // The bars read the catalogue of the window the page is shown in: none before that.
    if (!m_mounted) {
        m_controlsShown = next;
        return;
    }
    if (next == Controls::full) {
        // Both bars are made on first use and kept; afterwards only their visibility switches.
        // Either pointer can therefore still be null, and users of them have to check.
        if (!m_fullBar) {
            m_fullBar = new PlayerControlsBar(m_deps.views.controls, *m_controller, m_controlsBox);
            m_fullBar->installEventFilter(this);
            connect(m_fullBar, &PlayerControlsBar::practiceExpandToggled, this, [this] {
                m_practiceExpanded = !m_practiceExpanded;
                rebuild();
            });
            connect(m_fullBar, &PlayerControlsBar::messageRequested, m_message, &MessageBar::showMessage);
        }
        ControlsBarFlags f;
        f.showRecordingStrip = m_panels.cameraOpen();
        f.dense = m_layout.narrowLandscape;
        f.fitPlaybackRow = m_layout.narrowPortrait;
        f.practiceCollapsible = m_layout.practiceCollapsible;
        f.practiceExpanded = m_practiceExpanded;
        m_fullBar->setFlags(f);
    } else if (next == Controls::minimal && !m_minimalBar) {
        m_minimalBar = new MinimalControlsBar(m_deps.views.controls, *m_controller, m_controlsBox);
        m_minimalBar->installEventFilter(this);
    }
    if (m_fullBar)
        m_fullBar->setVisible(next == Controls::full);
    if (m_minimalBar)
        m_minimalBar->setVisible(next == Controls::minimal);
    m_controlsShown = next;
    // Nothing left to tap in the hide mode: the picture says where the controls went.
    m_picture->setTapHintWanted(next == Controls::none);
}

void PlayerPage::relayout()
{
    const int w = width(), h = height();
    int x = 0;
    // Only the docked queue takes width from the column. The translucent one lies over the picture
    // and is placed in placeControls(), since its height depends on the controls.
    if (m_queueBox && m_layout.panelDocked) {
        m_queueBox->setGeometry(0, 0, int(m_layout.panelWidth), h);
        x += int(m_layout.panelWidth);
    }
    if (!m_notesSlot->isHidden()) {
        m_notesSlot->setGeometry(x, 0, kNotesPanelWidth, h);
        x += kNotesPanelWidth;
    }
    // With a docked queue of 320 and notes of 300, the column starts at 620; on a 1280 wide page
    // it gets 660. The clamp keeps a very narrow page from giving a negative width.
    m_column->setGeometry(x, 0, std::max(0, w - x), h);

    QWidget *bar = m_controlsShown == Controls::full      ? static_cast<QWidget *>(m_fullBar)
                   : m_controlsShown == Controls::minimal ? static_cast<QWidget *>(m_minimalBar)
                                                          : nullptr;
    // The bar's height can depend on its width, so the column must already have its new geometry.
    // No bar means height 0, which lets the picture take the room.
    const int target = !bar ? 0
                       : bar->hasHeightForWidth() ? bar->heightForWidth(m_column->width())
                                                  : std::max(0, bar->sizeHint().height());
    // The end value stays set after an animation finishes, so this is the last goal, reached or
    // not. Before the first animation it is -1, which equals no bar height.
    const int animatingTo = m_controlsAnimation->endValue().isValid() ? m_controlsAnimation->endValue().toInt() : -1;
    // Going from 120 to 0 starts an animation. A second call halfway, with the goal still 0, must
    // not restart it and falls through to the last branch.
    if (target != m_controlsHeight && target != animatingTo && m_mounted && motionEnabled(this)) {
        m_controlsAnimation->stop();
        // m_controlsHeight is the height of the latest frame, so turning round midway starts from
        // what is on screen and does not jump.
        m_controlsAnimation->setStartValue(m_controlsHeight);
        m_controlsAnimation->setEndValue(target);
        m_controlsAnimation->start();
    } else if (m_controlsAnimation->state() != QAbstractAnimation::Running) {
        placeControls(target);
    } else {
        // The animation keeps running, but the column may have changed size, so everything is
        // placed again at the current height.
        placeControls(m_controlsHeight);
    }
}

// The one place that splits the column's height. For a column 800 high, a bar of 48 and controls
// of 120, the picture runs from 48 for 632 and the controls start at 680. Maximized, the picture
// starts at 0 and is 680 high, with the bar on top of it.
void PlayerPage::placeControls(int controlsHeight)
{
    m_controlsHeight = controlsHeight;
    const int cw = m_column->width(), ch = m_column->height();
    const bool barShown = m_layout.chromeVisible;
    const int barHeight = m_topBar->sizeHint().height();
    const int pictureTop = barShown && !m_isMaximized ? barHeight : 0;
    m_topBar->setVisible(barShown);
    if (barShown)
        m_topBar->setGeometry(0, 0, cw, barHeight);
    const int pictureHeight = std::max(0, ch - pictureTop - controlsHeight);
    m_pictureBox->setGeometry(0, pictureTop, cw, pictureHeight);
    m_controlsBox->setGeometry(0, ch - controlsHeight, cw, controlsHeight);
    // Either bar may not exist yet. A hidden one is sized as well, so it already fits when it is
    // switched in.
    for (QWidget *bar : {static_cast<QWidget *>(m_fullBar), static_cast<QWidget *>(m_minimalBar)})
        if (bar)
            bar->setGeometry(0, 0, cw, controlsHeight);
    // A maximized window shows the bar over the picture; the overlay panel lies over
    // the picture under the bar, so Back and the bar's buttons stay in reach.
    m_topBar->raise();
    // Placed here rather than in relayout() so the panel's lower edge follows the controls on each
    // animation frame.
    if (m_queueBox && m_layout.panelTranslucent) {
        const int panelTop = barShown ? barHeight : 0;
        m_queueBox->setGeometry(m_column->x(), panelTop, int(m_layout.panelWidth), std::max(0, ch - panelTop - controlsHeight));
        m_queueBox->raise();
    }
}

bool PlayerPage::topBarOverPicture() const
{
    // Both rectangles are in the column's coordinates. Touching edges do not count: a bar covering
    // rows 0 to 47 does not intersect a picture that starts at row 48.
    return !m_topBar->isHidden() && m_topBar->geometry().intersects(m_pictureBox->geometry());
}

// Mapped through the widget tree, because the picture may sit inside the drop area rather than
// directly in the column.
QRect PlayerPage::pictureRect() const { return QRect(m_picture->mapTo(this, QPoint(0, 0)), m_picture->size()); }

void PlayerPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Size decides which layout applies, not just where things go, so a plain relayout() would not
    // be enough.
    rebuild();
}

void PlayerPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && m_mounted) {
        // As in mount(), an empty model goes first, so the model that rebuild() sends counts as a
        // change even when only the language differs.
        m_topBar->setModel({});
        rebuild();
    }
}

// ---- Panels -------------------------------------------------------------------

void PlayerPage::toggleSidePanel()
{
    m_panels.toggleQueue();
    // The page does not wait for the write: the panel toggles at once, and the result is only
    // reported if the page still exists by then.
    if (SettingsRepository *repo = m_deps.settings)
        thenWhileAlive(repo->setPlayerSidePanelOpen(m_panels.queueOpen()), this, [this](const DbStatus &status) {
            writeStored(this, "Settings", SettingKeys::playerSidePanelOpen.name(), status);
        });
    rebuild();
}

void PlayerPage::toggleNotesPanel()
{
    m_panels.toggleNotes();
    rebuild();
}

void PlayerPage::toggleCameraPanel()
{
    m_panels.toggleCamera();
    rebuild();
}

void PlayerPage::openCameraPanel()
{
    // A voice command may ask for a panel that is already open; then nothing changed and no
    // rebuild is needed.
    if (m_panels.openCamera())
        rebuild();
}

void PlayerPage::openMetronomeDialog()
{
    MetronomeDialogDeps d;
    d.controller = m_controller.get();
    d.audio = m_deps.views.metronomeAudio ? m_deps.views.metronomeAudio() : nullptr;
    d.visualMode = m_deps.views.metronomeVisualMode;
    d.settings = m_deps.settings;
    // The callback is kept by the dialog and may be called later, so it checks that the page still
    // exists.
    const QPointer<PlayerPage> self(this);
    d.openTapSync = [self] {
        if (self)
            MetronomeTapSyncSheet::show(self, *self->m_controller, *self->m_deps.timers);
    };
    MetronomeSettingsDialog::show(this, std::move(d));
}

// ---- Camera panel -------------------------------------------------------------

void PlayerPage::placeCameraPanel()
{
    // The panel reads the catalogue of the window the page is shown in.
    const bool wanted = m_panels.cameraShown(m_mounted, m_deps.cameraPanel != nullptr);
    if (!wanted) {
        // The member is cleared before the panel is deleted, so nothing that runs during the
        // deletion can reach it through the page.
        delete std::exchange(m_cameraPip, nullptr);
        followRecordingStrip();
        return;
    }
    const PlayerState &state = m_controller->state();
    if (!m_cameraPip) {
        QWidget *slot = m_picture->cameraSlot();
        slot->setAttribute(Qt::WA_TransparentForMouseEvents, false); // the panel has buttons
        m_cameraPip = m_deps.cameraPanel->makePanel(*m_controller, slot);
        m_cameraPip->setObjectName(QStringLiteral("cameraPanel"));
        // The panel can also be destroyed from elsewhere, such as with its parent; this keeps the
        // pointer from dangling.
        connect(m_cameraPip, &QObject::destroyed, this, [this] { m_cameraPip = nullptr; });
        m_cameraPip->setGeometry(slot->rect());
        // The panel is not in a layout, so eventFilter() copies the slot's size to it on each
        // resize.
        slot->installEventFilter(this);
        // Must be queued: toggling deletes the panel, which would otherwise happen inside its own
        // signal.
        connect(m_cameraPip, &PlayerCameraPanel::closeRequested, this, &PlayerPage::toggleCameraPanel,
                Qt::QueuedConnection);
        m_deps.cameraPanel->watchRecordMode(m_cameraPip, [this] { rebuild(); });
        m_cameraPip->show();
    }
    // The video's own shape; 16:9 until its size is known.
    const bool sized = state.videoWidth.value_or(0) > 0 && state.videoHeight.value_or(0) > 0;
    // Both sides must be known and positive. 1080 x 1920 gives 0.5625; the cast keeps the division
    // from being done in whole numbers, which would give 0.
    m_cameraPip->setAspectRatio(sized ? double(*state.videoWidth) / *state.videoHeight : 16.0 / 9.0);
    followRecordingStrip();
}

void PlayerPage::toggleLayoutMode()
{
    PipLayoutModeState &layout = *m_deps.views.pipLayout;
    const PipLayoutMode next =
        layout.value() == PipLayoutMode::overlay ? PipLayoutMode::sideBySide : PipLayoutMode::overlay;
    layout.set(next); // redraws the page through its change
    // The page already shows the new mode at this point; storing it happens in the background.
    if (SettingsRepository *repo = m_deps.settings)
        thenWhileAlive(repo->setPipLayoutMode(next), this, [this](const DbStatus &status) {
            writeStored(this, "Settings", SettingKeys::pipLayoutMode.name(), status);
        });
}

// The strip over the seek bar shows the open video's clips with their thumbnails.
void PlayerPage::followRecordingStrip()
{
    const PlayerState &state = m_controller->state();
    const std::optional<qint64> video =
        m_cameraPip && state.video ? std::optional<qint64>(state.video->id) : std::nullopt;
    if (video == m_stripVideo) {
        // The strip needs the video's length, which arrives after the clips.
        if (video && state.duration != m_stripTotalMs && m_stripShow)
            m_stripShow();
        return;
    }
    // A new subject starts clean: the redraw function and the old subscription go before anything
    // is set up, so clips of the previous video cannot appear on the strip.
    m_stripVideo = video;
    m_stripShow = nullptr;
    disconnect(m_stripClips);
    if (!video) {
        if (m_fullBar)
            m_fullBar->recordingStrip()->setClips({}, 0);
        return;
    }
    PlayerCameraPort &camera = *m_deps.cameraPanel;
    const qint64 id = *video;
    // Notes the length it drew with, so later state changes redraw the strip only when the length
    // differs. The full bar may not exist yet, hence the test.
    auto show = [this, &camera, id] {
        m_stripTotalMs = m_controller->state().duration;
        if (m_fullBar)
            m_fullBar->recordingStrip()->setClips(camera.clipMarks(id), m_controller->state().duration);
    };
    // Kept so that a length arriving later can redraw the strip without subscribing to the clips
    // again.
    m_stripShow = show;
    m_stripClips = camera.followClips(id, this, show);
}

// ---- Auto-hide ----------------------------------------------------------------

bool PlayerPage::inMainColumn(const QObject *object) const
{
    const auto *w = qobject_cast<const QWidget *>(object);
    // The application-wide filter also sees objects that are not widgets, such as the native
    // window, which gets the same press before the widget does.
    if (!w)
        return false;
    // isAncestorOf() is false for a widget and itself, so the column is compared separately.
    if (w == m_column || m_column->isAncestorOf(w))
        return true;
    // The overlay queue panel lies over the picture, so it counts as the picture.
    return m_queueBox && m_layout.panelTranslucent && (w == m_queueBox || m_queueBox->isAncestorOf(w));
}

// Installed on the application at mount, so it sees the events of all widgets, other windows'
// included; the pointer cases therefore check inMainColumn(). It only watches: returning false
// lets each event go on to its receiver.
bool PlayerPage::eventFilter(QObject *watched, QEvent *event)
{
    if (m_cameraPip && watched == m_picture->cameraSlot() && event->type() == QEvent::Resize)
        m_cameraPip->setGeometry(m_picture->cameraSlot()->rect());
    // A bar whose rows changed size asks for room again.
    // So does the top bar whose buttons were made again (another language).
    if (event->type() == QEvent::LayoutRequest && watched
        && (watched == m_fullBar || watched == m_minimalBar || watched == m_topBar))
        relayout();
    if (watched == m_controlsBox) {
        if (event->type() == QEvent::Enter)
            m_autoHide->controlsEntered();
        else if (event->type() == QEvent::Leave)
            m_autoHide->controlsLeft();
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press, so without this case the second
    // release would have no matching press.
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
        if (inMainColumn(watched))
            m_autoHide->pointerPressed();
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
    // A cancelled touch gets no TouchEnd, so without this case the pointer would count as held
    // down.
    case QEvent::TouchCancel:
        if (inMainColumn(watched))
            m_autoHide->pointerReleased();
        break;
    case QEvent::MouseMove:
        // The flag tells a drag with a button held from plain hovering; touch movement below
        // always passes true.
        if (inMainColumn(watched))
            m_autoHide->activity(static_cast<QMouseEvent *>(event)->buttons() != Qt::NoButton);
        break;
    case QEvent::TouchUpdate:
        if (inMainColumn(watched))
            m_autoHide->activity(true);
        break;
    case QEvent::Enter:
        // Entering the column itself; moving between its parts, or parts appearing
        // under a still pointer, is no activity.
        if (watched == m_column)
            m_autoHide->activity(false);
        break;
    default:
        break;
    }
    return false;
}

// ---- Leaving ------------------------------------------------------------------

QString PlayerPage::backDestination() const
{
    // Playlist 7 leads to /library/7; a video opened without a playlist leads to the library's
    // root.
    return m_playlistId ? QStringLiteral("/library/%1").arg(*m_playlistId) : QStringLiteral("/library");
}

void PlayerPage::goBack()
{
    const QString destination = backDestination();
    // Playback stops right at the tap, while the route change waits for the event loop.
    leavePlayer();
    // Replacing the route deletes this page: not from inside the tap that asked for it.
    QTimer::singleShot(0, this, [this, destination] {
        if (m_deps.go)
            m_deps.go(destination);
    });
}

// Each step is guarded on its own, so a media player that fails to stop does not leave the
// metronome ticking or the practice timer attached. Called from goBack() and again from the
// destructor.
void PlayerPage::leavePlayer()
{
    PlayerController *c = m_controller.get();
    leaveStep("stop media player", [c] {
        // There may be no media player, for example before one has been made, so null is skipped.
        if (MediaPlayer *media = c->mediaPlayer())
            media->stop();
    });
    leaveStep("stop metronome", [c] { c->stopMetronome(); });
    if (PracticeTimerLink *practice = m_deps.practiceTimer)
        leaveStep("detach practice timer", [practice] { practice->detachPlayer(); });
}
