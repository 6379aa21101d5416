/*
 * Puts the whole player page into a window for widget tests and lets a test play the parts of
 * engine, clock, voice input and window system. The constructor opens the database and
 * repositories through one scope. A test then adds entries, stores settings and sets hooks, and
 * open() wires all of it into a controller and a page. After that the test drives the page through
 * the engine, the timers and the stored callbacks, and reads the outcome from the state or from
 * the logs the fakes keep. Those logs and counters belong to the rig, so they can still be read
 * once the page is deleted.
 */
#pragma once

#include "../player_fakes.h"
#include "../../../core/db/db_test_support.h"
#include "test_clips.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/motion/entrance.h"
#include "core/motion/pulse.h"
#include "core/motion/reduced_motion.h"
#include "core/platform/wake_lock.h"
#include "core/platform/window_service.h"
#include "core/widgets/kit_services.h"
#include "core/widgets/modal_barrier.h"
#include "features/library/model/library_repository.h"
#include "features/library/view/drop_target_area.h"
#include "features/player/view/auto_hide.h"
#include "features/player/view/controls_bar.h"
#include "features/player/view/overlays.h"
#include "features/player/view/seek_bar.h"
#include "core/widgets/sheet.h"
#include "features/camera/view/record_mode_button.h"
#include "features/player/view/picture_area.h"
#include "features/player/view/metronome_dialog.h"
#include "features/player/view/metronome_fab.h"
#include "features/player/view/metronome_visualizer.h"
#include "features/player/view/notes_panel.h"
#include "features/player/view/player_page.h"
#include "features/player/view/queue_panel.h"
#include "features/player/view/top_bar.h"
#include "features/voice/view/voice_command_tip.h"
#include "features/settings/settings_providers.h"
#include "features/settings/model/settings_repository.h"
#include "features/sync/view/multi_device_tip.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QPainter>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QPromise>
#include <QSignalSpy>
#include "fake_camera.h"
#include "look_checks.h"
#include "core/theme/child_friendly_theme.h"
#include <QScopeGuard>
#include "shell/look_description.h"
#include "core/widgets/modal_barrier.h"
#include "core/icons/icon_views.h"
#include "features/player/view/seek_bar.h"
#include "core/widgets/sheet.h"
#include "features/camera/view/record_mode_button.h"
#include <QRegularExpression>
#include <QToolButton>
#include "features/camera/camera_providers.h"
#include "features/player/model/pip_layout_mode.h"
#include "features/camera/view/camera_pip.h"
#include "features/settings/model/settings_state.h"
#include "shell/routes/player_route.h"

#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <stdexcept>

namespace {

// Models the maximized state alone. Setters such as setFullScreen() do nothing, so isFullScreen()
// stays false after setFullScreen(true), and size() returns an invalid QSize.
class FakeWindow : public WindowService
{
public:
    bool max = false;
    void setPreventClose(bool) override {}
    bool isPreventClose() const override { return false; }
    void setSize(QSize) override {}
    QSize size() const override { return {}; }
    void setMinimumSize(QSize) override {}
    void setTitle(const QString &) override {}
    QString title() const override { return {}; }
    void setTitleBarStyle(TitleBarStyle) override {}
    void move(QPoint) override {}
    void setFullScreen(bool) override {}
    bool isFullScreen() const override { return false; }
    void maximize() override
    {
        // The flag changes before the signal goes out, so a slot that asks isMaximized() gets the
        // new answer. The signal is sent even if the window was maximized already.
        max = true;
        Q_EMIT maximized();
    }
    bool isMaximized() const override { return max; }
    void unmaximize() override
    {
        max = false;
        Q_EMIT unmaximized();
    }
    bool isVisible() const override { return true; }
    void show() override {}
    void hide() override {}
    void focus() override {}
};

struct FakeWakeLock : WakeLock
{
    QList<bool> calls;
    void setEnabled(bool on) override { calls << on; }
    // The state is read from the log: the last request counts, and with no request yet the lock is
    // off. After calls of true and then false it reports false.
    bool isEnabled() const override { return !calls.isEmpty() && calls.last(); }
};

struct FakePractice : PracticeTimerLink
{
    QStringList calls;
    bool failDetach = false;
    void attachPlayer(PlayerController &) override { calls << QStringLiteral("attach"); }
    void detachPlayer() override
    {
        // Logged before the throw, so a test with failDetach set can still see that the page tried
        // to detach.
        calls << QStringLiteral("detach");
        if (failDetach)
            throw std::runtime_error("timer gone");
    }
};

// The fake engine, failing to stop when asked to; its stops outlive it.
struct StubbornMedia : FakeMediaPlayer
{
    bool failStop = false;
    // Must point to a counter before the first stop(), which writes through it without a check;
    // open() sets it to the rig's mediaStops.
    int *stops = nullptr;
    void stop() override
    {
        // The base class stops and the counter rises before the throw, so a refused stop is still
        // counted and leaves the fake in its stopped state.
        FakeMediaPlayer::stop();
        ++*stops;
        if (failStop)
            throw std::runtime_error("engine gone");
    }
};

// Never locked. toggle() drops its callback, so code that waits for the callback to run would wait
// forever here.
struct NoLock : EditLock
{
    bool isLocked() const override { return false; }
    void toggle(StoreDone = {}) override {}
};

// Answers that every help text was seen already, and does so inside the call, before getHelpSeen()
// returns. The keys asked for are kept in order.
struct HelpSeen : HelpSeenStore
{
    QStringList asked;
    void getHelpSeen(const QString &key, std::function<void(bool)> done) override
    {
        asked << key;
        done(true);
    }
    void setHelpSeen(const QString &, StoreDone done) override { done(std::monostate()); }
};

// Logs what the page asks of it; a command's restore waits for the test when
// `holdRestore` is set.
struct FakeWake : WakeAttentionHandle
{
    // Points to a counter owned by the rig, because the page owns this handle and may destroy it
    // before the test reads the count.
    int *disposed;
    QStringList *calls = nullptr;
    // A null pointer means commands resolve at once. Otherwise it names the slot where
    // onCommandResolved() leaves its unfinished promise for the test to finish.
    std::optional<QPromise<void>> *restore = nullptr;
    explicit FakeWake(int *d) : disposed(d) {}
    void dispose() override { ++*disposed; }
    QFuture<void> onWakeDetected() override
    {
        if (calls)
            *calls << "wake";
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> onCommandResolved() override
    {
        if (calls)
            *calls << "resolve";
        if (!restore)
            return QtFuture::makeReadyFuture();
        // Replaces a promise left from an earlier command. Destroying an unfinished QPromise
        // cancels its future, so a test that needs both results must finish the first before the
        // second command resolves.
        restore->emplace();
        (*restore)->start();
        return (*restore)->future();
    }
};

} // namespace

// The page over a real controller with the fake engine, real settings in a temp
// database, fake window, wake lock and practice timer, hand-driven time.
struct PageRig
{
    // Declared first and so destroyed last, after the scope and the repositories that work on its
    // database and folders.
    DbFixture dbf;
    Scope scope;
    SettingsRepository *settings = nullptr;
    LibraryRepository *library = nullptr;
    PlayerFixture f;
    // Not owned: the controller inside the page owns the engine. Null before open(), and not to be
    // used after the page is deleted.
    StubbornMedia *media = nullptr;
    int mediaStops = 0;
    FakeWindow window;
    FakeWakeLock wake;
    FakePractice practice;
    QStringList gos;
    bool voiceAvailable = false;
    bool listening = false;
    std::function<void()> voiceChanged;
    QList<WakeSettings> wakesMade;
    int wakesDisposed = 0;
    QStringList wakeCalls;
    // Filled when a command resolves; finishing this promise lets the page's wait for the restore
    // end.
    std::optional<QPromise<void>> restore;
    // Set once the page registers for commands. A test calls it with a command as if it had been
    // spoken, and woke in the same way for a wake event.
    std::function<void(VoiceCommand)> heard;
    std::function<void()> woke;
    MemoryAppLocaleStore locale{QStringLiteral("en")};
    LocaleController localeController{locale};
    NoLock lock;
    HelpSeen helpSeen;
    QWidget root;
    // Clears itself when the page is deleted, be it by a test or by its parent root, so the
    // destructor cannot delete the page twice.
    QPointer<PlayerPage> page;
    std::function<CameraPip *(PlayerController &, QWidget *)> cameraPanel;
    std::function<void(QWidget *)> firstUploadTip;

    PageRig()
    {
        // A static override that reaches beyond this rig, hence the clearOverride() in the
        // destructor.
        ReducedMotion::overrideForTesting(true);
        QCursor::setPos(5000, 5000); // no pointer over the new window
        // Moves the database out of the fixture, so from then on it must be reached through the
        // scope and not through dbf.db.
        scope.override(appDatabaseProvider, [this](Scope &) { return std::move(dbf.db); });
        scope.override(settingsRepositoryProvider, [this](Scope &s) {
            return std::make_unique<SettingsRepository>(s.get(appDatabaseProvider), dbf.preferences);
        });
        settings = &scope.get(settingsRepositoryProvider);
        scope.override(libraryRepositoryProvider, [this](Scope &s) {
            LibraryRepository::Services services;
            services.db = &s.get(appDatabaseProvider);
            services.supportFolder = dbf.folders.applicationSupport();
            return std::make_unique<LibraryRepository>(std::move(services));
        });
        library = &scope.get(libraryRepositoryProvider);
        // Waits for the stored language, so the texts are in English from the first widget on.
        localeController.restore().waitForFinished();
        installLocalizations(&root, &localeController);
        auto *layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    ~PageRig()
    {
        // The page goes before any member does, while the window, wake lock, timers and scope it
        // points to still exist.
        delete page;
        ReducedMotion::clearOverride();
    }

    // Adds local entries 1 to count, and with a playlist also their memberships: entries(2) gives
    // {12, 1, 1} and {12, 2, 2}. Call it before open(), which asks for entry 1; the default
    // playlist is the same in both.
    void entries(int count, std::optional<qint64> playlist = 12)
    {
        for (int i = 1; i <= count; ++i) {
            f.addLocal(i, TestClips::videoWithAudio());
            if (playlist)
                f.store.memberships << FakeStore::Membership{*playlist, i, i};
        }
    }
    // Writes the row by SQL, past the SettingsRepository. Call it before open() for a value the
    // page should find when it starts.
    void store(const QString &key, const QString &value)
    {
        DB_OK(await(scope.get(appDatabaseProvider)
                        .customStatement(QStringLiteral("INSERT OR REPLACE INTO app_settings(key, value) VALUES(?, ?)"),
                                         {key, value})));
    }

    // Builds the page in a window of w x h; with `settle` its queue opens and the
    // stored settings are applied.
    PlayerPage *open(int w, int h, std::optional<qint64> playlist = 12, bool withSettings = true, bool settle = true)
    {
        // The controller as PlayerFixture makes it, over an engine that can refuse to stop.
        ClickLog::calls().clear();
        auto m = std::make_unique<StubbornMedia>();
        media = m.get();
        media->stops = &mediaStops;
        // The fixture's own pointer is set too, so its helpers act on this engine and not on one
        // it would have made itself.
        f.media = m.get();
        PlayerControllerDeps cd;
        cd.store = &f.store;
        cd.timers = &f.timers;
        cd.mediaPlayer = std::move(m);
        cd.metronomeAudio = [this] { return &f.audio; };
        cd.metronomeSound = [] { return MetronomeSound::woodBlock; };
        f.links.activeProfile = [this] { return f.profile; };
        f.links.push = [this] { return &f.push; };
        f.links.syncEngine = [this]() -> PlayerSyncEngine * { return &f.sync; };
        f.links.streaming = [this] { return &f.streaming; };
        f.links.cacheServer = [this] { return &f.cache; };
        // Read at each call, as are the other links, so a test can change f.quality, f.cost or
        // f.profile while the page is open.
        f.links.downloadQuality = [this] { return f.quality; };
        f.links.networkCost = [this] { return f.cost; };
        cd.links = &f.links;

        PlayerPageDeps d;
        d.views = playerPageViews(scope);
        d.kit = KitServices{.editLock = &lock, .helpSeen = &helpSeen};
        d.controller = std::make_unique<PlayerController>(std::move(cd));
        d.timers = &f.timers;
        d.settings = withSettings ? settings : nullptr;
        if (withSettings)
            d.allSettings = [this] { return &scope.get(allSettingsProvider); };
        d.window = &window;
        d.wakeLock = &wake;
        d.practiceTimer = &practice;
        if (cameraPanel)
            d.cameraPanel = playerCamera(scope, cameraPanel);
        d.library = library;
        d.firstUploadTip = firstUploadTip;
        d.voiceAvailable = [this] { return voiceAvailable; };
        d.voice.listening = [this] { return listening; };
        // Keeps the callback for the test: after changing voiceAvailable or listening, call
        // voiceChanged() to tell the page. A second watcher would replace the first.
        d.voice.watch = [this](QObject *, std::function<void()> changed) { voiceChanged = std::move(changed); };
        // Each handle made is logged with its settings and shares the rig's counters. Since
        // restore is always passed on, every resolved command here stays pending until the test
        // finishes the promise. The WakeCallbacks are ignored; wake events come through woke
        // instead.
        d.voice.makeWakeAttention = [this](const WakeSettings &s, WakeCallbacks) -> std::unique_ptr<WakeAttentionHandle> {
            wakesMade << s;
            auto made = std::make_unique<FakeWake>(&wakesDisposed);
            made->calls = &wakeCalls;
            made->restore = &restore;
            return made;
        };
        d.voice.commands = [this](QObject *, std::function<void(VoiceCommand)> h) { heard = std::move(h); };
        d.voice.wakeEvents = [this](QObject *, std::function<void()> w) { woke = std::move(w); };
        d.go = [this](const QString &to) { gos << to; };
        // A loopback address, so a request built on it stays on this machine.
        d.serviceBase = QUrl(QStringLiteral("http://127.0.0.1:9"));
        page = new PlayerPage(1, playlist, std::move(d), &root);
        root.layout()->addWidget(page);
        root.resize(w, h);
        root.show();
        if (!QTest::qWaitForWindowExposed(&root)) {
            qWarning("window not exposed");
            return nullptr;
        }
        if (settle) {
            // The spy must exist before the steps that can emit the signal. The later isEmpty()
            // check matters as well, because wait() returns only on a new emission and would time
            // out if the signal had already come.
            QSignalSpy applied(page.data(), &PlayerPage::settingsApplied);
            // The posted work has to run first, as it makes the controller open the media; only
            // then is there an opening for finishOpen() to complete.
            f.timers.runPosted();
            media->finishOpen();
            if (withSettings && applied.isEmpty() && !applied.wait(10000)) {
                qWarning("settings never applied");
                return nullptr;
            }
        }
        return page;
    }

    const PlayerState &state() const { return page->controller().state(); }
    void play()
    {
        // QVERIFY returns from this helper only, so after a failure the calling test normally runs
        // on with the failure recorded.
        media->reportPlaying(true);
        QVERIFY(state().isPlaying);
    }
    void moveMouse()
    {
        // Alternates between 140 and 100, so two calls in a row never give the same point and each
        // one is a real movement. Being static, it carries on across rigs.
        static int x = 100;
        x = x == 100 ? 140 : 100;
        // Delivered now: a move of the real pointer reaches the page only when the X
        // server passes it back, which on a busy machine can be after the next step.
        const QPointF at(x, 200);
        QMouseEvent move(QEvent::MouseMove, at, page->pictureArea()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(page->pictureArea(), &move);
    }
    QWidget *titleWidget() const { return page->topBar()->title(); }
    // isHidden() tells whether the bar itself was hidden, whereas isVisible() would also be false
    // when a parent is not shown.
    bool chromeShown() const { return !page->topBar()->isHidden(); }
};

// The page's camera panel over a fake camera with one lens, its recorder made
// when the page opens the panel.
struct PanelRig
{
    FakeRecorderRig cam;
    std::unique_ptr<CameraRecorderNotifier> recorder;
    RecordingChunksFamily chunks;
    BoolState mirror{true};

    explicit PanelRig(PageRig &rig) : chunks(rig.scope.get(appDatabaseProvider))
    {
        // Set before the factory below can run, so the recorder finds the lens when it is made.
        cam.camera.cameras = {{"Integrated Webcam", CameraLensDirection::front}};
        // open() looks at cameraPanel once, so this rig must be made before that call. The factory
        // captures this rig and the page rig by reference, and neither may be gone when it runs.
        rig.cameraPanel = [this, &rig](PlayerController &player, QWidget *parent) {
            CameraRecorderDeps deps;
            deps.camera = &cam.camera;
            deps.audio = &cam.audio;
            deps.db = &rig.scope.get(appDatabaseProvider);
            deps.clock = &cam.clock;
            deps.recordMode = &rig.scope.get(recordModeProvider);
            deps.recordingsFolder = cam.recordings();
            deps.player = [&player] { return &player; };
            // Opening the panel again makes a new recorder and destroys the previous one, so a
            // pointer to the recorder must not be kept across openings.
            recorder = std::make_unique<CameraRecorderNotifier>(std::move(deps));
            return new CameraPip({*recorder, rig.scope.get(recordModeProvider), chunks, mirror, player, {}}, parent);
        };
    }
};
