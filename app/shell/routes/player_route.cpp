/*
 * Assembles what the player page needs and registers its route. The factory collects the
 * dependencies, adds a controller made for that page and moves both into it. Some services are
 * fetched while collecting, such as the recognizer and the practice timer; others, such as the
 * metronome audio and the camera recorder, sit behind callbacks that ask the scope when used. The
 * callbacks hold references into the scope, so the page must be gone before the scope is.
 */
#include "player_route.h"
#include "settings_route.h"

#include "core/widgets/thumbnail_images.h"

#include "features/camera/camera_providers.h"
#include "features/camera/view/camera_pip.h"
#include "features/library/library_providers.h"
#include "features/library/model/library_repository.h"
#include "features/metronome/model/metronome_audio.h"
#include "features/player/model/ab_pick_controller.h"
#include "features/player/model/notes_by_video.h"
#include "features/player/model/pip_layout_mode.h"
#include "features/player/player_controller_factory.h"
#include "features/player/player_links.h"
#include "features/player/view/picture_area.h"
#include "features/player/view/player_page.h"
#include "features/practice_timer/model/practice_timer_controller.h"
#include "features/practice_timer/view/congrats_overlay_host.h"
#include "features/practice_timer/view/practice_badge.h"
#include "features/settings/model/edit_lock.h"
#include "features/settings/settings_providers.h"
#include "features/sync/view/multi_device_tip.h"
#include "features/voice/model/voice_recognizer.h"
#include "features/voice/model/wake_attention.h"
#include "features/voice/view/voice_command_tip.h"
#include "features/voice/voice_tip_services.h"
#include "features/voice/view/voice_feedback_overlay.h"
#include "features/voice/view/voice_help_dialog.h"
#include "features/voice/view/wake_attention_overlay.h"

#include "core/labels/label_modes.h"
#include "core/network/palvo_api.h"
#include "core/platform/platform.h"
#include "core/routing/root_navigator.h"
#include "core/routing/router.h"

#include <QDir>

namespace {

// The page's wake attention over the player's five callbacks.
class PageWakeAttention final : public WakeAttentionHandle
{
public:
    PageWakeAttention(const WakeSettings &settings, WakeCallbacks calls, Clock &clock)
    {
        // The page's callbacks finish before they return, while the player interface expects
        // futures, so each wrapped call answers with one that is already finished.
        const auto done = [] { return QtFuture::makeReadyFuture(); };
        // Filled by position: volume, set volume, is playing, pause, play. Pause and play have the
        // same shape, so swapping them would still compile and would turn a pause on wake into a
        // start.
        WakeAttentionPlayer player{
            [volume = calls.volume]() -> std::optional<double> { return volume(); },
            [set = calls.setVolume, done](double v) {
                set(v);
                return done();
            },
            calls.isPlaying,
            [pause = calls.pause, done] {
                pause();
                return done();
            },
            [play = calls.play, done] {
                play();
                return done();
            },
        };
        // The mode decides between pausing and lowering the volume; the percentage and the restore
        // time are passed in both cases.
        m_attention = std::make_unique<WakeAttention>(
            std::move(player), settings.pauseOnWake ? WakeAttentionMode::pause : WakeAttentionMode::duckVolume,
            settings.duckPercent, settings.restoreSeconds, clock);
    }
    // Destroys the attention but leaves the handle usable: later wake or command reports get a
    // finished future and touch nothing. A second dispose is harmless.
    void dispose() override { m_attention.reset(); }
    QFuture<void> onWakeDetected() override
    {
        return m_attention ? m_attention->onWakeDetected() : QtFuture::makeReadyFuture();
    }
    QFuture<void> onCommandResolved() override
    {
        return m_attention ? m_attention->onCommandResolved() : QtFuture::makeReadyFuture();
    }

private:
    std::unique_ptr<WakeAttention> m_attention;
};

} // namespace

ControlsBarDeps controlsBarDeps(Scope &scope)
{
    ControlsBarDeps deps;
    deps.picking = &scope.get(abPickControllerProvider);
    deps.rubyMode = &scope.get(rubyModeProvider);
    deps.adultMode = &scope.get(isAdultModeProvider);
    // The tip services are collected each time a tip is attached, not with the bar's other
    // dependencies.
    deps.voiceTip = [&scope](QWidget *control, QList<VoiceCommand> commands) {
        return VoiceCommandTip::attach(voiceTipServices(scope), control, std::move(commands));
    };
    return deps;
}

QueuePanelDeps queuePanelDeps(Scope &scope)
{
    // Filled by position, so the order must follow the fields of QueuePanelDeps.
    return {&scope.get(libraryRepositoryProvider), &scope.get(editLockedProvider), &scope.get(videoRotationsProvider),
            &scope.get(playlistStreamsProvider), &scope.get(thumbnailImagesProvider)};
}

PlayerPageViews playerPageViews(Scope &scope)
{
    PlayerPageViews views;
    views.controls = controlsBarDeps(scope);
    views.pipLayout = &scope.get(pipLayoutModeProvider);
    views.metronomeVisualMode = &scope.get(metronomeVisualModeProvider);
    views.notes = &scope.get(notesByVideoProvider);
    // Each call makes a new editor on the scope's database. It keeps a reference to the links and
    // reads links.push when it needs it, so a link set after the editor was made is still found.
    views.noteEditor = [&scope] {
        PlayerLinks &links = scope.get(playerLinksProvider);
        return TimeNoteEditor(scope.get(appDatabaseProvider), [&links] { return linked(links.push); });
    };
    // Deferred, so building the page's views does not itself create the metronome audio.
    views.metronomeAudio = [&scope] { return &scope.get(metronomeAudioProvider); };
    views.queuePanel = [&scope] { return queuePanelDeps(scope); };
    return views;
}

std::unique_ptr<PlayerCameraPort> playerCamera(Scope &scope, PlayerCamera::MakePanel makePanel)
{
    // A caller may supply its own panel; without one the panel is a CameraPip over the scope's
    // recorder, record mode, chunks and playback mirror.
    if (!makePanel)
        makePanel = [&scope](PlayerController &player, QWidget *parent) {
            return new CameraPip({scope.get(cameraRecorderProvider), scope.get(recordModeProvider),
                                  scope.get(recordingChunksProvider), scope.get(pipPlaybackMirrorProvider), player, {}},
                                 parent);
        };
    // These are getters and not references, so making the port here asks the scope for none of the
    // three.
    return std::make_unique<PlayerCamera>(PlayerCamera::Services{
        [&scope]() -> RecordModeNotifier & { return scope.get(recordModeProvider); },
        [&scope]() -> RecordingChunksFamily & { return scope.get(recordingChunksProvider); },
        [&scope]() -> ChunkThumbnails & { return scope.get(chunkThumbnailProvider); }, std::move(makePanel)});
}

PlayerPageDeps playerPageDeps(Scope &scope)
{
    // The controller is not set here; addPlayerPage adds it, and another caller has to supply its
    // own.
    PlayerPageDeps deps;
    deps.views = playerPageViews(scope);
    deps.timers = &scope.get(clockProvider);
    deps.settings = &scope.get(settingsRepositoryProvider);
    deps.allSettings = [&scope] { return &scope.get(allSettingsProvider); };
    deps.library = &scope.get(libraryRepositoryProvider);
    deps.editLock = &scope.get(editLockedProvider);
    deps.kit = settingsKitServices(scope);
    // The lambda takes a copy of the pointer, since deps is a local that is moved on to the page.
    SettingsRepository *tipSettings = deps.settings;
    deps.firstUploadTip = [tipSettings](QWidget *context) { MultiDeviceTip::showIfFirstUpload(context, *tipSettings); };
    // Without an installed platform the window, wake lock and web data folder keep their defaults.
    // The first two are borrowed pointers that the platform services go on owning, and each may be
    // null.
    if (Platform::isInstalled()) {
        PlatformServices &s = Platform::services();
        deps.window = s.window.get();
        deps.wakeLock = s.wakeLock.get();
        // With a support folder of "/data" this gives "/data/webview2_yt".
        if (s.folders)
            deps.webDataFolder = QDir(s.folders->applicationSupport()).filePath(QStringLiteral("webview2_yt"));
    }
    VoiceFeatureAvailability &voice = scope.get(voiceFeatureAvailableProvider);
    deps.voiceAvailable = [&voice] { return voice.value(); };
    VoiceRecognizer &recognizer = scope.get(voiceRecognizerProvider);
    deps.voice.listening = [&recognizer] { return recognizer.state().listening; };
    // The caller's context object bounds the connection: when it is destroyed, the callback stops.
    // The same holds for commands and wake events below.
    deps.voice.watch = [&recognizer](QObject *context, std::function<void()> changed) {
        QObject::connect(&recognizer, &VoiceRecognizer::changed, context, [changed] { changed(); });
    };
    deps.voice.commands = [&recognizer](QObject *context, std::function<void(VoiceCommand)> heard) {
        QObject::connect(&recognizer, &VoiceRecognizer::commandRecognized, context, std::move(heard));
    };
    deps.voice.wakeEvents = [&recognizer](QObject *context, std::function<void()> woke) {
        QObject::connect(&recognizer, &VoiceRecognizer::wakeDetected, context, [woke] { woke(); });
    };
    Clock &clock = scope.get(clockProvider);
    BoolState &feedback = scope.get(voiceFeedbackOverlayEnabledProvider);
    // The layers exist only while the interface is Japanese.
    deps.voice.addOverlays = [&voice, &recognizer, &clock, &feedback](QWidget *page) {
        // Both layers are children of the page and go with it. The wake layer is made second, so
        // it stacks above the feedback layer.
        QList<QWidget *> layers{new VoiceFeedbackOverlay(feedback, recognizer, clock, page),
                                new WakeAttentionOverlay(recognizer, clock, page)};
        // The list is captured by value because this slot runs long after addOverlays has
        // returned.
        const auto follow = [layers](bool available) {
            for (QWidget *layer : layers)
                layer->setVisible(available);
        };
        // The signal reports later changes, so the present value has to be applied once by hand.
        // Without this the layers would ignore it until the first change.
        follow(voice.value());
        QObject::connect(&voice, &VoiceFeatureAvailability::changed, page, follow);
    };
    VoiceHelpDeps help{&recognizer,
                       &scope.get(activeVoiceLocaleConfigProvider),
                       &feedback,
                       &scope.get(voiceCommandTipsEnabledProvider),
                       &scope.get(settingsRepositoryProvider),
                       &clock};
    deps.voice.showHelp = [help](QWidget *context) { showVoiceHelpDialog(help, context); };
    deps.voice.makeWakeAttention = [&clock](const WakeSettings &settings, WakeCallbacks calls) {
        return std::make_unique<PageWakeAttention>(settings, std::move(calls), clock);
    };
    PracticeTimerController &practice = scope.get(practiceTimerProvider);
    deps.practiceTimer = &practice;
    // Runs with a finished page, since the badge goes into a slot of its picture area. Badge and
    // overlay share one trigger, so a manual congratulation asked for at the badge reaches the
    // overlay.
    deps.addPracticeViews = [&scope, &practice](PlayerPage &page) {
        ManualCongratsTrigger &trigger = scope.get(manualCongratsTriggerProvider);
        PictureArea *picture = page.pictureArea();
        picture->fillSlot(picture->badgeSlot(), new PracticeBadge(practice, trigger), true);
        PlayerLinks &links = scope.get(playerLinksProvider);
        // The active profile is asked for at each call, not stored. While no link is set the
        // answer is no profile.
        CongratsDeps congrats{&practice, &trigger, &scope.get(appDatabaseProvider), &scope.get(clockProvider),
                              [&links]() -> std::optional<qint64> {
                                  return links.activeProfile ? links.activeProfile() : std::nullopt;
                              },
                              {}};
        new CongratsOverlayHost(std::move(congrats), &page);
    };
    Router &router = scope.get(routerProvider);
    deps.go = [&router](const QString &location) { router.go(location); };
    deps.serviceBase = QUrl(ApiConfig::baseUrl());
    // Spoken camera commands reach the scope's recorder; the panel opening initializes it.
    deps.camera.whenReady = [&scope](QObject *context, std::function<void(bool ready)> done) {
        // Reports once whether the camera can be used, and does not start it. If the outcome is
        // already known, done runs inside this call; otherwise it waits for the state to change.
        // Going from uninitialized to initializing is skipped, and a following error gives
        // done(false). If the context is destroyed first, done is not called.
        CameraRecorderNotifier &recorder = scope.get(cameraRecorderProvider);
        const auto settled = [](CameraStatus s) { return s != CameraStatus::uninitialized && s != CameraStatus::initializing; };
        if (settled(recorder.state().status))
            return done(recorder.state().status != CameraStatus::error);
        // The slot must end its own connection, whose handle exists only once connect has
        // returned. The shared pointer lets the lambda hold a place that is filled in afterwards.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = QObject::connect(&recorder, &CameraRecorderNotifier::changed, context,
                                 [once, settled, done](const CameraRecorderState &state) {
                                     if (!settled(state.status))
                                         return;
                                     // Disconnected before done runs, so a state change that done
                                     // itself causes cannot call it a second time.
                                     QObject::disconnect(*once);
                                     done(state.status != CameraStatus::error);
                                 });
    };
    deps.camera.startRecording = [&scope] { scope.get(cameraRecorderProvider).startRecording(); };
    deps.camera.stopRecording = [&scope] { scope.get(cameraRecorderProvider).stopRecording(); };
    deps.cameraPanel = playerCamera(scope);
    return deps;
}

void addPlayerPage(PageFactories &pages, Scope &scope)
{
    pages.set(Route::player, [&scope](const RouteMatch &match) -> QWidget * {
        // The id is dereferenced below, so a match without a video ends here with null, before a
        // controller is made.
        if (!match.videoId)
            return nullptr;
        PlayerPageDeps deps = playerPageDeps(scope);
        deps.controller = makePlayerController(scope);
        return new PlayerPage(*match.videoId, match.playlistId, std::move(deps));
    });
}
