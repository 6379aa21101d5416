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
    bool isEnabled() const override { return !calls.isEmpty() && calls.last(); }
};

struct FakePractice : PracticeTimerLink
{
    QStringList calls;
    bool failDetach = false;
    void attachPlayer(PlayerController &) override { calls << QStringLiteral("attach"); }
    void detachPlayer() override
    {
        calls << QStringLiteral("detach");
        if (failDetach)
            throw std::runtime_error("timer gone");
    }
};

// The fake engine, failing to stop when asked to; its stops outlive it.
struct StubbornMedia : FakeMediaPlayer
{
    bool failStop = false;
    int *stops = nullptr;
    void stop() override
    {
        FakeMediaPlayer::stop();
        ++*stops;
        if (failStop)
            throw std::runtime_error("engine gone");
    }
};

struct NoLock : EditLock
{
    bool isLocked() const override { return false; }
    void toggle() override {}
};

struct HelpSeen : HelpSeenStore
{
    QStringList asked;
    void getHelpSeen(const QString &key, std::function<void(bool)> done) override
    {
        asked << key;
        done(true);
    }
    void setHelpSeen(const QString &, StoreDone done) override { done({}); }
};

// Logs what the page asks of it; a command's restore waits for the test when
// `holdRestore` is set.
struct FakeWake : WakeAttentionHandle
{
    int *disposed;
    QStringList *calls = nullptr;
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
    DbFixture dbf;
    Scope scope;
    SettingsRepository *settings = nullptr;
    LibraryRepository *library = nullptr;
    PlayerFixture f;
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
    std::optional<QPromise<void>> restore;
    std::function<void(VoiceCommand)> heard;
    std::function<void()> woke;
    MemoryAppLocaleStore locale{QStringLiteral("en")};
    LocaleController localeController{locale};
    NoLock lock;
    HelpSeen helpSeen;
    QWidget root;
    QPointer<PlayerPage> page;
    std::function<CameraPip *(PlayerController &, QWidget *)> cameraPanel;
    std::function<void(QWidget *)> firstUploadTip;

    PageRig()
    {
        ReducedMotion::overrideForTesting(true);
        QCursor::setPos(5000, 5000); // no pointer over the new window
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
        localeController.restore().waitForFinished();
        installLocalizations(&root, &localeController);
        installKitServices(&root, KitServices{nullptr, &lock, nullptr, nullptr, &helpSeen});
        auto *layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    ~PageRig()
    {
        delete page;
        ReducedMotion::clearOverride();
    }

    void entries(int count, std::optional<qint64> playlist = 12)
    {
        for (int i = 1; i <= count; ++i) {
            f.addLocal(i, TestClips::videoWithAudio());
            if (playlist)
                f.store.memberships << FakeStore::Membership{*playlist, i, i};
        }
    }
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
        f.links.downloadQuality = [this] { return f.quality; };
        f.links.networkCost = [this] { return f.cost; };
        cd.links = &f.links;

        PlayerPageDeps d;
        d.views = playerPageViews(scope);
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
        d.voice.watch = [this](QObject *, std::function<void()> changed) { voiceChanged = std::move(changed); };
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
            QSignalSpy applied(page.data(), &PlayerPage::settingsApplied);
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
        media->reportPlaying(true);
        QVERIFY(state().isPlaying);
    }
    void moveMouse()
    {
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
        cam.camera.cameras = {{"Integrated Webcam", CameraLensDirection::front}};
        rig.cameraPanel = [this, &rig](PlayerController &player, QWidget *parent) {
            CameraRecorderDeps deps;
            deps.camera = &cam.camera;
            deps.audio = &cam.audio;
            deps.db = &rig.scope.get(appDatabaseProvider);
            deps.clock = &cam.clock;
            deps.recordMode = &rig.scope.get(recordModeProvider);
            deps.recordingsFolder = cam.recordings();
            deps.player = [&player] { return &player; };
            recorder = std::make_unique<CameraRecorderNotifier>(std::move(deps));
            return new CameraPip({*recorder, rig.scope.get(recordModeProvider), chunks, mirror, player, {}}, parent);
        };
    }
};

class TstPlayerPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layout_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("entries");
        QTest::addColumn<QStringList>("bar");
        QTest::addColumn<QString>("panel"); // "", "over", "docked"
        QTest::addColumn<int>("panelWidth");
        QTest::addColumn<QString>("controls"); // the full bar's flags: dense, fit, collapsible
        const QStringList compact{"back", "title", "favorite", "more", "editLock", "kiosk"};
        const QStringList wide{"back", "list", "title", "voice", "notes", "camera", "favorite", "help", "editLock", "kiosk"};
        QStringList wideOne = wide;
        wideOne.removeAll(QStringLiteral("list"));
        QTest::newRow("599x800: compact, no panel though stored open")
            << 599 << 800 << 2 << compact << "" << 0 << "fit collapsible";
        QTest::newRow("600x800: wide, panel over the picture") << 600 << 800 << 2 << wide << "over" << 364 << "";
        QTest::newRow("899x600: still over the picture") << 899 << 600 << 2 << wide << "over" << 364 << "";
        QTest::newRow("900x600: docked") << 900 << 600 << 2 << wide << "docked" << 364 << "";
        QTest::newRow("590x400: narrow landscape docks it compact")
            << 590 << 400 << 2 << wide << "docked" << 208 << "dense collapsible";
        QTest::newRow("one entry: no List, no panel") << 900 << 600 << 1 << wideOne << "" << 0 << "";
    }
    void layout()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, entries);
        QFETCH(QStringList, bar);
        QFETCH(QString, panel);
        QFETCH(int, panelWidth);
        QFETCH(QString, controls);
        PageRig rig;
        rig.entries(entries);
        rig.store(QStringLiteral("player_side_panel_open"), QStringLiteral("true"));
        PlayerPage *page = rig.open(w, h);
        QVERIFY(page);
        QCOMPARE(rig.state().queue.size(), entries);
        QCOMPARE(page->topBar()->controlNames(), bar);
        auto *full = page->findChild<PlayerControlsBar *>();
        QVERIFY(full && full->isVisibleTo(page));
        QStringList flags;
        if (full->flags().dense)
            flags << QStringLiteral("dense");
        if (full->flags().fitPlaybackRow)
            flags << QStringLiteral("fit");
        if (full->flags().practiceCollapsible)
            flags << QStringLiteral("collapsible");
        QCOMPARE(flags.join(QLatin1Char(' ')), controls);
        PlaylistSidePanel *queue = page->queuePanel();
        QCOMPARE(queue && queue->isVisibleTo(page), !panel.isEmpty());
        if (panel.isEmpty())
            return;
        QCOMPARE(queue->isTranslucent(), panel == QLatin1String("over"));
        QCOMPARE(queue->isCompact(), panelWidth == 208);
        QCOMPARE(queue->width(), panelWidth);
        QCOMPARE(queue->height() == h, panel == QLatin1String("docked"));
        const QRect picture = page->pictureRect();
        const QRect placed(queue->mapTo(page, QPoint(0, 0)), queue->size());
        if (panel == QLatin1String("docked")) {
            QCOMPARE(placed.x(), 0);
            QCOMPARE(picture.x(), panelWidth);
        } else {
            QCOMPARE(picture.x(), 0);
            QCOMPARE(placed.top(), picture.top());
            QCOMPARE(placed.bottom(), picture.bottom());
        }
    }

    // Files dropped on the picture join the page's playlist; without one there is no target.
    void dropTarget_data()
    {
        QTest::addColumn<qint64>("playlistId"); // 0: none
        QTest::newRow("playlist") << qint64(12);
        QTest::newRow("single video") << qint64(0);
    }
    void dropTarget()
    {
        QFETCH(qint64, playlistId);
        PageRig rig;
        const std::optional<qint64> playlist = playlistId ? std::optional<qint64>(playlistId) : std::nullopt;
        rig.entries(1, playlist);
        PlayerPage *page = rig.open(1000, 700, playlist);
        QVERIFY(page);
        auto *drop = qobject_cast<DropTargetArea *>(page->pictureArea()->parentWidget());
        QCOMPARE(drop != nullptr, playlist.has_value());
        if (drop)
            QCOMPARE(drop->size(), page->pictureArea()->size());
    }

    // Files dropped on the picture and added bring the one-time multi-device
    // tip, only while it has not been seen.
    void aDropAsksForTheMultiDeviceTip_data()
    {
        QTest::addColumn<QString>("seen"); // the stored flag; empty: none stored
        QTest::addColumn<bool>("shown");
        QTest::newRow("never seen") << QString() << true;
        QTest::newRow("seen") << QStringLiteral("true") << false;
    }
    void aDropAsksForTheMultiDeviceTip()
    {
        QFETCH(QString, seen);
        QFETCH(bool, shown);
        PageRig rig;
        rig.entries(1, 12);
        DB_OK(await(rig.scope.get(appDatabaseProvider).customStatement(QStringLiteral(
            "INSERT INTO playlists (id, profile_id, name, color, sort_order, is_uncategorized) VALUES (12, 1, 'Moves', 1, 5, 0);"))));
        if (!seen.isEmpty())
            rig.store(QStringLiteral("multi_device_tip_seen"), seen);
        int asked = 0;
        rig.firstUploadTip = [&rig, &asked](QWidget *context) {
            ++asked;
            MultiDeviceTip::showIfFirstUpload(context, *rig.settings);
        };
        PlayerPage *page = rig.open(1000, 700, 12);
        QVERIFY(page);
        auto *drop = qobject_cast<DropTargetArea *>(page->pictureArea()->parentWidget());
        QVERIFY(drop);
        QSignalSpy added(drop, &DropTargetArea::added);
        QSignalSpy failed(drop, &DropTargetArea::failed);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(TestClips::short1500ms())});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(drop, &enter);
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(drop, &dropped);
        QTRY_VERIFY_WITH_TIMEOUT(added.size() + failed.size() > 0, 30000);
        QCOMPARE(added.size(), 1);
        QTRY_COMPARE(asked, 1);
        const auto tipShown = [&rig] {
            const auto tips = rig.root.findChildren<MultiDeviceTip *>();
            return std::any_of(tips.begin(), tips.end(), [](MultiDeviceTip *t) { return t->isVisible(); });
        };
        // The seen flag is read on the database's thread: once that answered, the tip shows or never will.
        DB_OK(await(rig.scope.get(appDatabaseProvider).customStatement(QStringLiteral("SELECT 1"))));
        QTRY_COMPARE(tipShown(), shown);
        QCoreApplication::processEvents();
        QCOMPARE(tipShown(), shown);
    }

    // At most one panel is open; only the queue panel's wish is stored.
    void panels()
    {
        PageRig rig;
        rig.entries(3);
        PlayerPage *page = rig.open(1000, 700);
        QVERIFY(page);
        const auto stored = [&rig] { return await(rig.settings->getPlayerSidePanelOpen()).valueOr(false); };
        QVERIFY(page->sidePanelOpen());
        QVERIFY(page->queuePanel()->isVisibleTo(page));

        auto *full = page->findChild<PlayerControlsBar *>();
        QVERIFY(full);
        Q_EMIT full->practiceExpandToggled();
        QVERIFY(page->practiceExpanded() && full->flags().practiceExpanded);
        page->toggleCameraPanel();
        QVERIFY(page->cameraOpen());
        QVERIFY(!page->pictureArea()->cameraSlot()->isHidden());
        QVERIFY(full->flags().showRecordingStrip); // the camera panel brings the clip strip
        page->toggleNotesPanel();
        QVERIFY(page->notesOpen() && !page->cameraOpen() && !page->sidePanelOpen());
        QVERIFY(!page->queuePanel()->isVisibleTo(page));
        QVERIFY(!page->notesSlot()->isHidden());
        QVERIFY(page->pictureArea()->cameraSlot()->isHidden());

        page->toggleSidePanel();
        QVERIFY(page->sidePanelOpen() && !page->notesOpen() && !page->cameraOpen());
        QVERIFY(page->notesSlot()->isHidden());
        QVERIFY(page->queuePanel()->isVisibleTo(page));
        QTRY_VERIFY(stored());
        page->toggleSidePanel();
        QTRY_VERIFY(!stored());
        QVERIFY(!page->queuePanel()->isVisibleTo(page));

        // A spoken command opens the camera and leaves the others alone.
        page->toggleNotesPanel();
        page->openCameraPanel();
        QVERIFY(page->notesOpen() && page->cameraOpen());
    }

    // The camera slot holds the panel while it is open; the layout toggle switches
    // the panel's place, stores it and sets the scope's layout mode.
    void theCameraPanelAndItsLayoutToggle()
    {
        PageRig rig;
        rig.entries(1);
        PanelRig panelRig(rig);
        std::unique_ptr<CameraRecorderNotifier> &recorder = panelRig.recorder;
        PlayerPage *page = rig.open(1200, 800);
        QVERIFY(page);
        QVERIFY(!page->cameraPanel());
        page->toggleCameraPanel();
        QVERIFY(page->cameraPanel());
        QCOMPARE(page->cameraPanel()->parentWidget(), page->pictureArea()->cameraSlot());
        QTRY_COMPARE(recorder->state().status, CameraStatus::ready); // opened after its first frame
        QTRY_COMPARE(page->cameraPanel()->size(), page->pictureArea()->cameraSlot()->size());

        PipLayoutModeState &layout = rig.scope.get(pipLayoutModeProvider);
        QCOMPARE(layout.value(), PipLayoutMode::sideBySide);
        const QRect beside = page->pictureArea()->cameraSlot()->geometry();
        Q_EMIT page->pictureArea()->layoutModeToggleRequested();
        QCOMPARE(layout.value(), PipLayoutMode::overlay);
        QTRY_COMPARE(await(rig.settings->getPipLayoutMode()).valueOr(PipLayoutMode::sideBySide), PipLayoutMode::overlay);
        QVERIFY(page->pictureArea()->layout().cameraOverPicture);
        QVERIFY(page->pictureArea()->cameraSlot()->geometry() != beside);
        Q_EMIT page->pictureArea()->layoutModeToggleRequested();
        QTRY_COMPARE(await(rig.settings->getPipLayoutMode()).valueOr(PipLayoutMode::overlay), PipLayoutMode::sideBySide);

        // The strip over the seek bar shows the video's clips.
        auto *strip = page->findChild<PlayerControlsBar *>()->recordingStrip();
        QVERIFY(strip->isHidden());
        AppDatabase &db = rig.scope.get(appDatabaseProvider);
        DB_OK(await(db.customStatement("INSERT OR IGNORE INTO videos (id, title, kind) VALUES (?, 'v', 'local')",
                                       {page->controller().state().video->id})));
        QFuture<void> added = rig.scope.get(recordingChunksProvider)
                                  .of(page->controller().state().video->id)
                                  .addChunk(1000, 2000, "/r/none.mp4", "video");
        QTRY_VERIFY(added.isFinished());
        QVERIFY(strip->isHidden()); // the video's length is not known yet
        rig.media->reportDuration(60000);
        QTRY_VERIFY(!strip->isHidden());

        // The panel's close button closes the panel; the recorder keeps its camera.
        qobject_cast<CameraPip *>(page->cameraPanel())->closeButton()->click();
        QTRY_VERIFY(!page->cameraOpen());
        QVERIFY(!page->cameraPanel());
        QVERIFY(panelRig.cam.camera.last && !static_cast<FakeCameraController *>(panelRig.cam.camera.last)->disposed());
    }

    void leaving_data()
    {
        QTest::addColumn<bool>("byBack");
        QTest::addColumn<qint64>("playlistId"); // 0: none
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("gos");
        const qint64 none = 0, twelve = 12;
        QTest::newRow("back with playlist 12") << true << twelve << "" << QStringList{"/library/12"};
        QTest::newRow("back without a playlist") << true << none << "" << QStringList{"/library"};
        QTest::newRow("back, the engine fails to stop") << true << twelve << "media" << QStringList{"/library/12"};
        QTest::newRow("back, the practice timer fails") << true << twelve << "practice" << QStringList{"/library/12"};
        QTest::newRow("disposal") << false << twelve << "" << QStringList{};
        QTest::newRow("disposal, the engine fails to stop") << false << twelve << "media" << QStringList{};
    }
    void leaving()
    {
        QFETCH(bool, byBack);
        QFETCH(qint64, playlistId);
        const std::optional<qint64> playlist = playlistId ? std::optional<qint64>(playlistId) : std::nullopt;
        QFETCH(QString, failing);
        QFETCH(QStringList, gos);
        PageRig rig;
        rig.entries(2, playlist);
        QVERIFY(rig.open(1000, 700, playlist));
        QCOMPARE(rig.practice.calls, QStringList{"attach"});
        rig.media->failStop = failing == QLatin1String("media");
        rig.practice.failDetach = failing == QLatin1String("practice");
        rig.play();
        rig.page->controller().setMetronomeEnabled(true);
        QVERIFY(ClickLog::calls().filter(QStringLiteral("start")).size() == 1);
        ClickLog::calls().clear();
        if (byBack)
            rig.page->goBack();
        else
            delete rig.page;
        QCOMPARE(rig.mediaStops, 1); // at once, before the route changes
        QTRY_COMPARE(rig.gos, gos);
        QCOMPARE(rig.mediaStops, 1);
        QVERIFY2(ClickLog::calls().contains(QStringLiteral("stop")), qPrintable(ClickLog::calls().join(',')));
        QCOMPARE(rig.practice.calls.mid(1, 1), QStringList{"detach"});
    }

    // Taps on the bar's own buttons, which rebuild or leave the page under them.
    void barButtons()
    {
        PageRig rig;
        rig.entries(2);
        PlayerPage *page = rig.open(1000, 700);
        QVERIFY(page);
        const auto tap = [page](const char *name) {
            auto *w = page->topBar()->findChild<QWidget *>(QString::fromLatin1(name));
            QVERIFY2(w, name);
            QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        };
        tap("notes");
        QVERIFY(page->notesOpen());
        tap("notes");
        QVERIFY(!page->notesOpen());
        tap("favorite");
        QVERIFY(rig.state().video->isFavorite);
        QVERIFY(!page->sidePanelOpen()); // the notes closed it
        tap("list");
        QVERIFY(page->sidePanelOpen());
        tap("back");
        QTRY_COMPARE(rig.gos, QStringList{"/library/12"});
        QCOMPARE(rig.mediaStops, 1);
    }

    void autoHide_data()
    {
        QTest::addColumn<QString>("mode");     // stored "auto_hide_mode"; empty: no settings read yet
        QTest::addColumn<QString>("script");   // steps, see below
        QTest::addColumn<QString>("expected"); // "full", "minimal", "none" at each "?"
        // m: mouse move; p/r: press/release; e/l: enter/leave the controls;
        // a<ms>: time passes; P: pause; R: a rest break starts; ?: check
        QTest::newRow("2 s after the last move") << "minimize" << "m a1900 m a1900 ? a100 ?" << "full minimal";
        QTest::newRow("press and release: 5 s") << "minimize" << "p r a4900 ? a100 ?" << "full minimal";
        QTest::newRow("held pointer never hides") << "minimize" << "p a60000 ? r a4900 ? a100 ?"
                                                  << "full full minimal";
        QTest::newRow("over the controls never hides; leaving restarts")
            << "minimize" << "m e a60000 ? l a1900 ? a100 ?" << "full full minimal";
        QTest::newRow("hide leaves nothing") << "hide" << "m a2000 ?" << "none";
        QTest::newRow("off never hides") << "off" << "m a60000 ?" << "full";
        QTest::newRow("a move shows them again") << "minimize" << "m a2000 ? m ?" << "minimal full";
        QTest::newRow("pause shows everything at once") << "hide" << "m a2000 ? P ?" << "none full";
        QTest::newRow("rest break keeps the top bar") << "minimize" << "m a2000 ? R ?" << "minimal minimal+bar";
        QTest::newRow("before the settings: minimize, 3 s") << "" << "m a2900 ? a100 ?" << "full minimal";
        QTest::newRow("nothing hides before the first activity") << "minimize" << "a60000 ?" << "full";
    }
    void autoHide()
    {
        QFETCH(QString, mode);
        QFETCH(QString, script);
        QFETCH(QString, expected);
        PageRig rig;
        rig.entries(2);
        rig.f.store.settings[QStringLiteral("rest_seconds")] = QStringLiteral("10");
        if (!mode.isEmpty()) {
            rig.store(QStringLiteral("auto_hide_mode"), mode);
            rig.store(QStringLiteral("auto_hide_seconds"), QStringLiteral("2"));
        }
        PlayerPage *page = rig.open(1000, 700, 12, !mode.isEmpty());
        QVERIFY(page);
        rig.play();
        QStringList seen;
        for (const QString &step : script.split(QLatin1Char(' '))) {
            switch (step.at(0).toLatin1()) {
            case 'm': rig.moveMouse(); break;
            case 'p': QTest::mousePress(rig.titleWidget(), Qt::LeftButton, {}, QPoint(5, 5)); break;
            case 'r': QTest::mouseRelease(rig.titleWidget(), Qt::LeftButton, {}, QPoint(5, 5)); break;
            case 'e': {
                QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
                QApplication::sendEvent(page->controlsArea(), &enter);
                break;
            }
            case 'l': {
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(page->controlsArea(), &leave);
                break;
            }
            case 'a': rig.f.timers.advanceMs(step.mid(1).toInt()); break;
            case 'P': rig.media->reportPlaying(false); break;
            case 'R': rig.media->reportCompleted(); QVERIFY(rig.state().isResting); break;
            case '?': {
                const PlayerPage::Controls c = page->controlsShown();
                QString s = c == PlayerPage::Controls::full ? "full" : c == PlayerPage::Controls::minimal ? "minimal" : "none";
                // The top bar goes with the controls, except during a rest break.
                if (rig.chromeShown() != (c == PlayerPage::Controls::full))
                    s += rig.chromeShown() ? "+bar" : "-bar";
                if (c == PlayerPage::Controls::none)
                    QCOMPARE(page->controlsArea()->height(), 0);
                // The tap hint stands in for controls that are gone altogether.
                QCOMPARE(page->pictureArea()->tapHint()->isVisibleTo(page->pictureArea()),
                         c == PlayerPage::Controls::none);
                seen << s;
                break;
            }
            }
        }
        QCOMPARE(seen.join(QLatin1Char(' ')), expected);
    }

    // The controls take the room their rows need, also when a row opens inside them.
    void controlsTakeTheirHeight()
    {
        PageRig rig;
        rig.entries(1);
        PlayerPage *page = rig.open(599, 800);
        QVERIFY(page);
        auto *full = page->findChild<PlayerControlsBar *>();
        QVERIFY(full && full->flags().practiceCollapsible);
        const int collapsed = page->controlsArea()->height();
        QCOMPARE(collapsed, full->heightForWidth(page->width()));
        Q_EMIT full->practiceExpandToggled();
        QTRY_VERIFY(page->controlsArea()->height() > collapsed);
        QCOMPARE(page->controlsArea()->height(), full->heightForWidth(page->width()));
        QCOMPARE(page->pictureRect().bottom() + 1, page->controlsArea()->y());
    }

    // A change of the controls' size eases in 180 ms, ease-out cubic, from the height they had.
    void controlsSizeAnimates()
    {
        PageRig rig;
        rig.entries(1);
        rig.store(QStringLiteral("auto_hide_mode"), QStringLiteral("hide"));
        rig.store(QStringLiteral("auto_hide_seconds"), QStringLiteral("2"));
        PlayerPage *page = rig.open(1000, 700);
        QVERIFY(page);
        ReducedMotion::overrideForTesting(false);
        const int full = page->controlsArea()->height();
        QVERIFY(full > 0);
        rig.play();
        rig.moveMouse();
        rig.f.timers.advanceMs(2000);
        QCOMPARE(page->controlsShown(), PlayerPage::Controls::none);
        QVariantAnimation *a = page->controlsAnimation();
        QCOMPARE(a->state(), QAbstractAnimation::Running);
        QCOMPARE(a->duration(), 180);
        QCOMPARE(a->easingCurve().type(), QEasingCurve::OutCubic);
        QCOMPARE(a->startValue().toInt(), full);
        a->setCurrentTime(90);
        QVERIFY(page->controlsArea()->height() > 0 && page->controlsArea()->height() < full / 2);
        a->setCurrentTime(180);
        QCOMPARE(page->controlsArea()->height(), 0);
        QCOMPARE(page->pictureRect().bottom(), page->height() - 1); // the picture takes the room
    }

    // The queue panel slides in from its right edge over 280 ms each time it is
    // opened, its entries popping in meanwhile, and the page draws without a
    // painter clash while both move.
    void queuePanelSlidesIn()
    {
        PageRig rig;
        rig.entries(3);
        PlayerPage *page = rig.open(1000, 700);
        QVERIFY(page);
        ReducedMotion::overrideForTesting(false);
        page->toggleSidePanel();
        QVERIFY(!page->queuePanelBox()->isVisible());
        page->toggleSidePanel();
        SlideInPanel *box = page->queuePanelBox();
        QVERIFY(box->isVisible());
        QCOMPARE(box->reveal(), 0.0001);
        QCOMPARE(box->child(), page->queuePanel());
        QTRY_COMPARE(box->animation()->state(), QAbstractAnimation::Running);
        QCOMPARE(box->animation()->duration(), 280);

        static QStringList *sink = nullptr;
        QStringList warnings;
        sink = &warnings;
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            if (sink)
                *sink << m;
        });
        box->animation()->pause();
        box->animation()->setCurrentTime(140);
        const int shown = page->queuePanel()->parentWidget()->width();
        QCOMPARE(shown, int(std::lround(box->width() * 0.875)));
        QCOMPARE(page->queuePanel()->mapTo(page, QPoint(0, 0)), box->mapTo(page, QPoint(0, 0))); // in its place
        const QImage frame = page->grab().toImage();
        box->animation()->setCurrentTime(280);
        page->grab();
        qInstallMessageHandler(previous);
        sink = nullptr;
        QVERIFY2(warnings.filter(QStringLiteral("paint"), Qt::CaseInsensitive).isEmpty(), qPrintable(warnings.join('\n')));
        QVERIFY(!frame.isNull());
        QCOMPARE(page->queuePanel()->parentWidget()->width(), box->width());
    }

    void window_data()
    {
        QTest::addColumn<bool>("maximizedAtOpening");
        QTest::addColumn<QString>("events"); // M maximize, U unmaximize
        QTest::addColumn<bool>("over");
        QTest::newRow("normal window") << false << "" << false;
        QTest::newRow("maximized at opening") << true << "" << true;
        QTest::newRow("maximize event") << false << "M" << true;
        QTest::newRow("maximize, then restore") << false << "MU" << false;
    }
    void window()
    {
        QFETCH(bool, maximizedAtOpening);
        QFETCH(QString, events);
        QFETCH(bool, over);
        PageRig rig;
        rig.entries(1);
        rig.window.max = maximizedAtOpening;
        PlayerPage *page = rig.open(1000, 700);
        QVERIFY(page);
        for (QChar e : events)
            e == QLatin1Char('M') ? rig.window.maximize() : rig.window.unmaximize();
        QCOMPARE(page->isMaximized(), over);
        QCOMPARE(page->topBarOverPicture(), over);
        QCOMPARE(page->pictureRect().y(), over ? 0 : page->topBar()->height());
        QCOMPARE(page->pictureArea()->badgeSlot()->y(), over ? 64 : 12);
    }

    void wakeLock()
    {
        PageRig rig;
        rig.entries(1);
        QVERIFY(rig.open(1000, 700));
        QCOMPARE(rig.wake.calls, QList<bool>{}); // nothing at the first build
        rig.media->reportPlaying(true);
        rig.media->reportPosition(1500);
        rig.media->reportPlaying(false);
        rig.media->reportPlaying(true);
        QCOMPARE(rig.wake.calls, (QList<bool>{true, false, true}));
        delete rig.page;
        QCOMPARE(rig.wake.calls, (QList<bool>{true, false, true, false}));
    }

    // Opening: loadSession after the first frame, the help asked for, settings
    // applied and the wake attention made only while the page is there.
    void opening_data()
    {
        QTest::addColumn<bool>("closeEarly");
        QTest::newRow("stays open") << false;
        QTest::newRow("closed before the settings arrive") << true;
    }
    void opening()
    {
        QFETCH(bool, closeEarly);
        PageRig rig;
        rig.entries(2);
        rig.store(QStringLiteral("voice_duck_volume_percent"), QStringLiteral("45"));
        rig.store(QStringLiteral("player_side_panel_open"), QStringLiteral("false"));
        PlayerPage *page = rig.open(1000, 700, 12, true, false);
        QVERIFY(page);
        QVERIFY(rig.media->opens().isEmpty());
        QVERIFY(page->sidePanelOpen()); // wanted until the stored flag is read
        if (closeEarly) {
            // Keeps the database worker busy (first in, first out) so no read can
            // answer before the page is closed.
            rig.scope.get(appDatabaseProvider)
                .customSelect(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                             "WHERE x < 3000000) SELECT count(*) FROM c"));
        }
        rig.f.timers.runPosted();
        QCOMPARE(rig.media->opens().size(), 1);
        if (closeEarly)
            delete rig.page; // before any read has answered
        else
            QTRY_COMPARE(rig.helpSeen.asked, QStringList{"help_seen_player"});
        // Every queued read finishes (one worker, first in first out).
        await(rig.scope.get(appDatabaseProvider).customSelect(QStringLiteral("SELECT 1")));
        QCoreApplication::processEvents();
        await(rig.scope.get(appDatabaseProvider).customSelect(QStringLiteral("SELECT 1")));
        if (closeEarly) {
            QCoreApplication::processEvents();
            QCOMPARE(rig.wakesMade.size(), 0);
            return;
        }
        QTRY_COMPARE(rig.wakesMade.size(), 1);
        QCOMPARE(rig.wakesMade[0].duckPercent, 45);
        QCOMPARE(rig.wakesMade[0].restoreSeconds, 4);
        QVERIFY(rig.wakesMade[0].pauseOnWake);
        QVERIFY(!rig.page->sidePanelOpen());
        delete rig.page;
        QCOMPARE(rig.wakesDisposed, 1);
    }

    void voiceCommandsWaitForTheSoundToComeBack()
    {
        PageRig rig;
        rig.entries(2);
        PlayerPage *page = rig.open(1000, 700);
        QVERIFY(page);
        QTRY_COMPARE(rig.wakesMade.size(), 1);
        QList<VoiceCommand> performed;
        connect(page, &PlayerPage::voiceCommandReady, this, [&](VoiceCommand c) { performed << c; });
        rig.woke();
        rig.heard(VoiceCommand::seekBack10);
        QCOMPARE(rig.wakeCalls, (QStringList{"wake", "resolve"}));
        QVERIFY(performed.isEmpty()); // the video resumes first
        rig.restore->finish();
        QTRY_COMPARE(performed, QList<VoiceCommand>{VoiceCommand::seekBack10});
    }

    // The page as a family sees it, per language and window size: no text cut or
    // squeezed, none past the window, none faint on its ground, none left in
    // English (the program's own look checks over the shown widgets and a picture
    // of them), for the page, its metronome dialog and its camera panel; and the
    // sizes its look is drawn to.
    void theLookInEachLanguage_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QSize>("size");
        for (const char *tag : {"en", "fr", "ja"})
            for (const QSize size : {QSize(1600, 1000), QSize(800, 600)})
                QTest::addRow("%s %dx%d", tag, size.width(), size.height()) << QString::fromLatin1(tag) << size;
    }
    void theLookInEachLanguage()
    {
        QFETCH(QString, tag);
        QFETCH(QSize, size);
        // The program's own look (its style rules size sliders and buttons), for this test only.
        const QString sheet = qApp->styleSheet();
        const QPalette palette = QApplication::palette();
        const QFont font = QApplication::font();
        ChildFriendlyTheme::install(*qobject_cast<QApplication *>(qApp));
        const auto restore = qScopeGuard([&] {
            qApp->setStyleSheet(sheet);
            QApplication::setPalette(palette);
            QApplication::setFont(font);
        });
        PageRig rig;
        rig.localeController.apply(tag).waitForFinished();
        rig.entries(1);
        PanelRig panelRig(rig);
        std::unique_ptr<CameraRecorderNotifier> &recorder = panelRig.recorder;
        PlayerPage *page = rig.open(size.width(), size.height());
        QVERIFY(page);
        LookRules rules = lookRulesFor(tag, QStringLiteral(PALVO_SAME_AS_ENGLISH));
        rules.fixedEnglish = {QStringLiteral("BPM"), QStringLiteral("OK")};
        // Symbols of the badge and congratulation are their own; the title is cut on purpose.
        rules.ellipsisPlaces = {QRegularExpression(QStringLiteral("#title$"))};
        const auto findings = [&](const QString &screen) {
            QApplication::processEvents();
            rules.where = QStringLiteral("%1 | %2 | %3x%4").arg(screen, tag).arg(size.width()).arg(size.height());
            // The window's picture where the window stands on the screen: the
            // description's boxes are in screen coordinates.
            const QPoint origin = rig.root.mapToGlobal(QPoint(0, 0));
            QImage picture(origin.x() + rig.root.width(), origin.y() + rig.root.height(), QImage::Format_RGB32);
            picture.fill(Qt::black);
            {
                QPainter painter(&picture);
                painter.drawImage(origin, rig.root.grab().toImage().scaled(rig.root.size()));
            }
            // PALVO_LOOK_SHOTS: a folder that keeps the pictures judged, to look at.
            if (const QString shots = qEnvironmentVariable("PALVO_LOOK_SHOTS"); !shots.isEmpty())
                picture.save(QDir(shots).filePath(QStringLiteral("%1-%2-%3x%4.png").arg(screen, tag).arg(size.width()).arg(size.height())));
            return lookFindings(describeVisibleWindows(), picture, rules);
        };
        QStringList found = findings(QStringLiteral("player"));
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));

        // At the clip's end the seek thumb stops before the time.
        rig.media->reportDuration(60'000);
        rig.media->reportPosition(60'000);
        AbRepeatSeekBar *seek = page->findChild<AbRepeatSeekBar *>();
        QVERIFY(seek);
        QTRY_COMPARE(seek->timeLabel(), QStringLiteral("01:00 / 01:00"));
        QVERIFY(seek->trackRight() + AbRepeatSeekBar::kThumbRadius < seek->timeLabelRect().left());

        // The metronome dialog: its tap-sync sentence whole, with its icon.
        auto *fab = page->pictureArea()->metronomeButtonSlot()->findChild<MetronomeFab *>();
        QVERIFY(fab);
        QTest::mouseClick(fab->face(), Qt::LeftButton);
        QTRY_VERIFY(page->window()->findChild<MetronomeSettingsDialog *>());
        auto *dialog = page->window()->findChild<MetronomeSettingsDialog *>();
        QTRY_VERIFY(dialog->isVisible() && dialog->width() > 0);
        found = findings(QStringLiteral("metronome"));
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
        QVERIFY(dialog->findChild<QWidget *>(QStringLiteral("tapSync"))->findChild<PalvoIconView *>());
        QTest::keyClick(dialog->window(), Qt::Key_Escape);
        delete page->window()->findChild<ModalBarrier *>();

        // The camera panel beside the picture, its record and mode buttons inside it.
        page->toggleCameraPanel();
        QVERIFY(page->cameraPanel());
        QTRY_COMPARE(recorder->state().status, CameraStatus::ready);
        QTRY_COMPARE(page->cameraPanel()->size(), page->pictureArea()->cameraSlot()->size());
        auto *panel = qobject_cast<CameraPip *>(page->cameraPanel());
        QTRY_VERIFY(panel->recordButton()->isVisible());
        QCOMPARE(panel->recordButton()->size(), QSize(52, 52));
        QVERIFY(panel->rect().contains(panel->recordButton()->geometry()));
        QVERIFY(panel->rect().contains(panel->modeButton()->geometry()));
        found = findings(QStringLiteral("camera"));
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
        // The beat display stands over the video, clear of the panel.
        const QRect beat = page->pictureArea()->beatDisplaySlot()->geometry();
        QVERIFY(!beat.intersects(page->pictureArea()->cameraSlot()->geometry()));
    }

    // The metronome button and the beat display sit in the picture's slots; the
    // button opens the dialog over the window.
    void metronomeViewsSitInTheirSlots()
    {
        PageRig rig;
        rig.entries(1);
        PlayerPage *page = rig.open(1280, 720);
        QVERIFY(page);
        auto *fab = page->pictureArea()->metronomeButtonSlot()->findChild<MetronomeFab *>();
        QVERIFY(fab);
        QVERIFY(page->pictureArea()->beatDisplaySlot()->findChild<MetronomeVisualizer *>());
        QVERIFY(!page->pictureArea()->metronomeButtonSlot()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(page->pictureArea()->beatDisplaySlot()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QTest::mouseClick(fab->face(), Qt::LeftButton);
        QTRY_VERIFY(page->window()->findChild<MetronomeSettingsDialog *>());
    }

    // A spoken camera open opens the panel beside the queue panel, unlike the button.
    void spokenCameraOpenKeepsTheQueuePanel()
    {
        PageRig rig;
        rig.entries(2);
        PlayerPage *page = rig.open(1400, 800);
        QVERIFY(page);
        QTRY_COMPARE(rig.wakesMade.size(), 1);
        QVERIFY(page->sidePanelOpen());
        rig.heard(VoiceCommand::cameraOpen);
        rig.restore->finish();
        QTRY_VERIFY(page->cameraOpen());
        QVERIFY(page->sidePanelOpen());
        rig.heard(VoiceCommand::mirror);
        rig.restore->finish();
        QTRY_VERIFY(rig.state().mirrored);
    }

    void title_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("markup shows literally") << "<b>x</b>" << "<b>x</b>";
        QTest::newRow("blank is untitled") << "   " << "Untitled";
    }
    void title()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        PageRig rig;
        rig.entries(1);
        rig.f.store.videos[1].title = stored;
        PlayerPage *page = rig.open(1000, 700, 12, true, false);
        QVERIFY(page);
        QCOMPARE(page->topBar()->title()->fullText(), QStringLiteral("Untitled")); // until an entry opens
        rig.f.timers.runPosted();
        ElidedLabel *title = page->topBar()->title();
        QCOMPARE(title->fullText(), shown);
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QTRY_COMPARE(page->topBar()->title()->text(), shown);
    }

    // The beat display and Flip's voice tip belong to a local video: the site's page
    // draws its own picture and does not mirror by voice.
    void localVideoOnlyControls_data()
    {
        QTest::addColumn<bool>("site");
        QTest::newRow("site video") << true;
        QTest::newRow("local clip") << false;
    }
    void localVideoOnlyControls()
    {
        QFETCH(bool, site);
        PageRig rig;
        rig.scope.override(appLocaleStoreProvider, [](Scope &) { return std::make_unique<MemoryAppLocaleStore>(); });
        rig.scope.get(resolvedLocaleProvider); // voice tips need the interface language
        if (site)
            rig.f.addYoutube(1, QStringLiteral("abc"));
        else
            rig.entries(1, std::nullopt);
        PlayerPage *page = rig.open(1000, 700, std::nullopt);
        QVERIFY(page);
        rig.f.timers.runPosted();
        QTRY_VERIFY(page->controller().state().video.has_value());
        QCOMPARE(page->pictureArea()->beatDisplaySlot()->isHidden(), site);
        auto *flip = page->findChild<QWidget *>(QStringLiteral("flipButton"));
        QVERIFY(flip);
        QCOMPARE(flip->findChild<VoiceCommandTip *>() != nullptr, !site);
    }

    void videoSiteBadgeAndHelp()
    {
        PageRig rig;
        rig.f.addYoutube(1, QStringLiteral("abc"));
        PlayerPage *page = rig.open(1000, 700, std::nullopt);
        QVERIFY(page);
        const QStringList names = page->topBar()->controlNames();
        QCOMPARE(names.mid(names.indexOf(QStringLiteral("title")), 3), (QStringList{"title", "siteBadge", "siteHelp"}));
        auto *help = page->topBar()->findChild<QWidget *>(QStringLiteral("siteHelp"));
        QCOMPARE(help->toolTip().isEmpty() ? help->findChild<QWidget *>()->toolTip() : help->toolTip(),
                 QStringLiteral("About YouTube videos"));
        ModalBarrier *dialog = showVideoSiteHelp(page);
        QStringList rows;
        for (QLabel *row : dialog->content()->findChildren<QLabel *>(QStringLiteral("row")))
            rows << row->text();
        QCOMPARE(rows.size(), 7);
        QVERIFY(rows.first().startsWith(QStringLiteral("The video plays straight from YouTube.")));
        QCOMPARE(rows.last(), QStringLiteral("Private, deleted, or embedding-disabled videos can't be played."));
        QCOMPARE(dialog->content()->findChild<QLabel *>(QStringLiteral("title"))->text(),
                 QStringLiteral("About YouTube videos"));
        const auto buttons = dialog->content()->findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), QStringLiteral("Close"));
        QSignalSpy finished(dialog, &ModalBarrier::finished);
        buttons.first()->click();
        QCOMPARE(finished.size(), 1);
    }

    void moreMenu_data()
    {
        QTest::addColumn<bool>("voice");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("no voice") << false << false << QStringList{"notes", "camera", "help"};
        QTest::newRow("voice") << true << false << QStringList{"voice", "notes", "camera", "help"};
        QTest::newRow("voice listening") << true << true << QStringList{"voice", "notes", "camera", "help"};
    }
    void moreMenu()
    {
        QFETCH(bool, voice);
        QFETCH(bool, listening);
        QFETCH(QStringList, entries);
        PageRig rig;
        rig.entries(1);
        rig.voiceAvailable = voice;
        rig.listening = listening;
        PlayerPage *page = rig.open(599, 800);
        QVERIFY(page);
        auto *more = page->topBar()->findChild<PlayerMoreMenu *>();
        QVERIFY(more);
        QCOMPARE(more->values(), entries);
        QMenu *menu = more->makeMenu();
        QStringList built;
        for (QPushButton *b : menu->findChildren<QPushButton *>())
            built << b->objectName();
        QCOMPARE(built, entries);
        delete menu;
        more->select(QStringLiteral("notes"));
        QVERIFY(page->notesOpen());
        // The wide bar keeps its Voice button either way.
        rig.root.resize(1000, 800);
        QVERIFY(page->topBar()->controlNames().contains(QStringLiteral("voice")));
        auto *pulse = page->topBar()->findChild<AnimatedPulse *>();
        QCOMPARE(pulse && pulse->isActive(), listening);
        // The voice state turns: the button follows.
        rig.listening = !listening;
        rig.voiceChanged();
        pulse = page->topBar()->findChild<AnimatedPulse *>();
        QCOMPARE(pulse && pulse->isActive(), !listening);
    }

    // Position reports reach neither the top bar, the picture area nor the queue
    // panel; the notes get whole seconds.
    void positionReports()
    {
        PageRig rig;
        rig.entries(3);
        PlayerPage *page = rig.open(1280, 720);
        QVERIFY(page);
        page->toggleNotesPanel();
        page->toggleSidePanel();
        rig.play();
        const int pageBuilds = page->rebuildCount();
        const int barBuilds = page->topBar()->rebuildCount();
        const int areaBuilds = page->pictureArea()->rebuildCount();
        const int panelBuilds = page->queuePanelRebuilds();
        QVERIFY(page->queuePanel());
        const int listBuilds = page->queuePanel()->buildCount();
        const int secondChanges = page->notesPositionChanges();
        auto *controls = page->findChild<PlayerControlsBar *>();
        QVERIFY(controls);
        const int controlsBuilds = controls->rebuildCount();
        for (int i = 0; i < 100; ++i)
            rig.media->reportPosition(10'000 + i * 10);
        QCOMPARE(rig.state().position, 10'990);
        QCOMPARE(page->rebuildCount(), pageBuilds);
        QCOMPARE(page->topBar()->rebuildCount(), barBuilds);
        QCOMPARE(page->pictureArea()->rebuildCount(), areaBuilds);
        QCOMPARE(page->queuePanelRebuilds(), panelBuilds);
        QCOMPARE(page->queuePanel()->buildCount(), listBuilds);
        QCOMPARE(controls->rebuildCount(), controlsBuilds); // only its seek bar follows them
        QVERIFY(controls->seekBar()->timeLabel().contains(QStringLiteral("00:10")));
        QCOMPARE(page->notesPositionMs(), 10'000);
        QCOMPARE(page->notesPositionChanges(), secondChanges + 1);
        rig.media->reportPosition(11'200);
        QCOMPARE(page->notesPositionMs(), 11'000);
        // A shown field does rebuild.
        page->controller().toggleFavorite();
        QCOMPARE(page->topBar()->rebuildCount(), barBuilds + 1);
    }

    // The caption shows the open video's notes from the database, edits included.
    void captionFollowsTheNotes()
    {
        PageRig rig;
        rig.entries(1);
        AppDatabase &db = rig.scope.get(appDatabaseProvider);
        DB_OK(await(db.customStatement(QStringLiteral("INSERT INTO videos (id, title, kind) VALUES (1, 'a', 'local')"))));
        DB_OK(await(db.insert(db.videoNotes(), VideoNotesCompanion::insert(1, QStringLiteral("jump"), {.positionMs = 10'000}))));
        PlayerPage *page = rig.open(1280, 720);
        QVERIFY(page);
        MemoTelopOverlay *caption = page->pictureArea()->caption();
        rig.media->reportPosition(10'200);
        QTRY_COMPARE(caption->shownText(), QStringLiteral("jump"));
        DB_OK(await(db.insert(db.videoNotes(), VideoNotesCompanion::insert(1, QStringLiteral("turn"), {.positionMs = 12'000}))));
        rig.media->reportPosition(12'500);
        QTRY_COMPARE(caption->shownText(), QStringLiteral("turn"));
    }

    // The notes panel in its slot gets the open video, the whole-second position,
    // and seeks the player; its close button closes the column.
    void notesPanelFollowsThePlayer()
    {
        PageRig rig;
        rig.entries(1);
        AppDatabase &db = rig.scope.get(appDatabaseProvider);
        DB_OK(await(db.customStatement(QStringLiteral("INSERT INTO videos (id, title, kind) VALUES (1, 'a', 'local')"))));
        DB_OK(await(db.insert(db.videoNotes(), VideoNotesCompanion::insert(1, QStringLiteral("jump"), {.positionMs = 4'000}))));
        PlayerPage *page = rig.open(1280, 720);
        QVERIFY(page);
        QVERIFY(!page->notesPanel());
        page->toggleNotesPanel();
        NotesPanel *panel = page->notesPanel();
        QVERIFY(panel);
        QCOMPARE(panel->parentWidget(), page->notesSlot());
        rig.media->reportPosition(11'700);
        QCOMPARE(panel->entryButton()->text(), QStringLiteral("Add a note at\n00:11"));
        QTRY_COMPARE(panel->rows().size(), 1);
        rig.media->calls.clear();
        QTest::mouseClick(panel->rows().first(), Qt::LeftButton, {}, QPoint(60, 8));
        QVERIFY(rig.media->calls.contains(QStringLiteral("seek 4000")));
        QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("closeNotes")), Qt::LeftButton);
        QTRY_VERIFY(!page->notesOpen());
        QVERIFY(page->notesSlot()->isHidden());
    }
};

QTEST_MAIN(TstPlayerPage)
#include "tst_player_page.moc"
