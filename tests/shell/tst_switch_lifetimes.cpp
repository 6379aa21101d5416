// What an account switch leaves behind: the dialogs of the old account's view
// close with it while its services are whole, and the switch never waits on a
// picture a worker is making, which still lands whole.

#include "shell/app_view.h"
#include "shell/palvo_root.h"
#include "shell/startup_settings.h"
#include "core/db/account_db.h"
#include "core/db/app_database.h"
#include "core/i18n/language_views.h"
#include "core/i18n/locale_controller.h"
#include "core/platform/platform.h"
#include "core/widgets/dialog_card.h"
#include "core/widgets/dialog_route.h"
#include "core/widgets/message_bar.h"
#include "core/widgets/modal_barrier.h"
#include "core/widgets/sheet.h"
#include "features/camera/camera_providers.h"
#include "features/camera/model/recording_chunks.h"
#include "features/library/model/library_repository.h"
#include "features/library/model/mpv_frame_grabber.h"
#include "features/settings/settings_providers.h"
#include "features/voice/model/voice_locales.h"
#include "features/voice/model/voice_recognizer.h"
#include "features/voice/view/voice_help_dialog.h"

#include "app_fakes.h"
#include "app_test_support.h"
#include "test_clips.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QStringList g_events;

// A service of one scope that notes when it goes; its flag outlives it.
struct Witness
{
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    ~Witness()
    {
        *alive = false;
        g_events << QStringLiteral("service gone");
    }
};
const Provider<Witness> witnessProvider{[](Scope &) { return std::make_unique<Witness>(); }};

// A dialog's content that reads its scope's service whenever it is laid out,
// painted or deleted, and counts each read of a service that has gone.
struct Reader : QWidget
{
    std::shared_ptr<bool> service;
    QString name;
    int &stale;
    Reader(Witness &w, QString n, int &s) : service(w.alive), name(std::move(n)), stale(s)
    {
        setMinimumSize(200, 120);
    }
    ~Reader() override
    {
        read();
        g_events << name + QStringLiteral(" gone");
    }
    void read() const
    {
        if (!*service)
            ++stale;
    }
    void resizeEvent(QResizeEvent *) override { read(); }
    void paintEvent(QPaintEvent *) override { read(); }
};

class NoMicrophones final : public MicrophoneList
{
public:
    QFuture<QList<AudioDeviceInfo>> inputDevices() override
    {
        return QtFuture::makeReadyFuture(QList<AudioDeviceInfo>());
    }
};

// Holds a worker inside its pause after the seek until let go. A test that
// stops early lets it go as it ends, so a failure is reported, not a worker
// held for ever (the pool, and so the program's end, would wait on it).
struct Gate
{
    struct Semaphores
    {
        QSemaphore entered;
        QSemaphore open;
    };
    std::shared_ptr<Semaphores> s = std::make_shared<Semaphores>();
    QSemaphore &entered = s->entered;
    QSemaphore &open = s->open;
    ~Gate() { open.release(1000); }
    std::function<void(int)> settle()
    {
        return [s = s](int) {
            s->entered.release();
            s->open.acquire();
        };
    }
};

bool isPicture(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(2) == QByteArray("\xFF\xD8") && !QImage(path).isNull();
}

} // namespace

class TestSwitchLifetimes : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    RecordingWindow m_window;
    NoProcessRunner m_runner;
    RecordingExit m_exit;
    NoMicrophones m_microphones;
    QtClock m_clock;

    // The program's shape: a host window, the root inside it, the application
    // view of each scope inside the root.
    struct Host
    {
        QWidget window;
        PalvoRoot *root = nullptr;
    };

    std::unique_ptr<Host> host(PalvoRoot::Configure configure = {})
    {
        auto h = std::make_unique<Host>();
        auto *layout = new QVBoxLayout(&h->window);
        layout->setContentsMargins(0, 0, 0, 0);
        h->root = new PalvoRoot(
            [this](Scope &s) -> QWidget * {
                return new AppView(AppEnv{s, m_window, nullptr, m_runner, m_exit, nullptr, {}, {}, {}});
            },
            [this, configure](Scope &s) {
                // A scope's first override of a provider is the one it uses.
                if (configure)
                    configure(s);
                s.override(voiceRecognizerProvider, [this](Scope &scope) {
                    return std::make_unique<VoiceRecognizer>(scope.get(appDatabaseProvider), m_microphones,
                                                             voiceLocaleConfigFor(SpeechLocale::ja));
                });
                installAppServices(s);
            });
        layout->addWidget(h->root);
        h->window.resize(900, 700);
        h->window.show();
        QCoreApplication::processEvents();
        return h;
    }

private Q_SLOTS:
    void initTestCase() { installTestPlatform(m_dir.path()); }

    // Every kind of dialog laid over the host's window: each answers (without a
    // result) and is deleted while its scope's services are still there, and
    // nothing of it is left to lay out or paint once they have gone.
    void theOldViewsDialogsCloseWithIt()
    {
        const std::unique_ptr<Host> h = host();
        Scope &scope = *h->root->scope();
        QWidget *view = h->root->view();
        Witness &witness = scope.get(witnessProvider);
        g_events.clear();
        int stale = 0;
        QList<QPointer<ModalBarrier>> barriers;
        QList<QPointer<QWidget>> contents;
        QStringList answered;
        const auto track = [&](ModalBarrier *barrier, const QString &name) {
            QVERIFY(barrier);
            QCOMPARE(barrier->parentWidget(), &h->window);
            barriers << barrier;
            contents << barrier->content();
            connect(barrier, &ModalBarrier::finished, barrier, [&, name](const QVariant &result) {
                answered << name;
                QVERIFY(!result.isValid());
                QVERIFY(*witness.alive);
            });
        };

        track(showCentredCard(view->window(), new Reader(witness, QStringLiteral("card"), stale)),
              QStringLiteral("card"));
        track(SheetBarrier::show(view, new Reader(witness, QStringLiteral("sheet"), stale), {}),
              QStringLiteral("sheet"));
        auto *dialog = new QDialog(view->window());
        (new QVBoxLayout(dialog))->addWidget(new Reader(witness, QStringLiteral("dialog"), stale));
        openOverWindow(dialog, 400);
        track(h->window.findChildren<ModalBarrier *>().last(), QStringLiteral("dialog"));
        track(showLanguageSheet(view, scope.get(appLocaleProvider)), QStringLiteral("language"));
        track(showVoiceHelpDialog({&scope.get(voiceRecognizerProvider), &scope.get(activeVoiceLocaleConfigProvider),
                                   &scope.get(voiceFeedbackOverlayEnabledProvider),
                                   &scope.get(voiceCommandTipsEnabledProvider),
                                   &scope.get(settingsRepositoryProvider), &m_clock},
                                  view),
              QStringLiteral("voice help"));
        const QPointer<MessageBar> bar = MessageBar::ofWindow(view);
        bar->showMessage(QStringLiteral("a message of the old view"), 60000);
        QCoreApplication::processEvents();
        for (const QPointer<ModalBarrier> &b : barriers)
            QVERIFY(b && b->isVisible());

        await(PalvoAccountSwitch::request());
        QCOMPARE(answered, (QStringList{"voice help", "language", "dialog", "sheet", "card"})); // top first
        for (const QPointer<ModalBarrier> &b : barriers)
            QVERIFY(b.isNull());
        for (const QPointer<QWidget> &c : contents)
            QVERIFY(c.isNull());
        QVERIFY(h->window.findChildren<ModalBarrier *>().isEmpty());
        QVERIFY(bar.isNull());
        QCOMPARE(g_events.indexOf("service gone"), g_events.size() - 1);
        QCOMPARE(g_events.size(), 4);
        // The window goes on being laid out and painted over the new view.
        h->window.resize(1000, 760);
        h->window.repaint();
        QCoreApplication::processEvents();
        QCOMPARE(stale, 0);

        // The new view owns what it opens, and the old one's owner no longer claims the window.
        ModalBarrier *fresh = showCentredCard(h->root->view()->window(), new QWidget);
        QVERIFY(OverlayOwner::of(&h->window));
        QCOMPARE(OverlayOwner::of(&h->window)->overlays(), QList<QWidget *>{fresh});
    }

    // A switch while a video's picture and a clip's picture are being made:
    // the switch is done, the event loop turning all along, while both workers
    // are still held; let go, both pictures land whole.
    void aSwitchNeverWaitsForAPicture()
    {
        Gate video;
        Gate clip;
        QTemporaryDir clips;
        const QString take = clips.filePath(QStringLiteral("rec_1.mp4"));
        QVERIFY(QFile::copy(TestClips::videoWithAudio(), take));
        const std::unique_ptr<Host> h = host([&](Scope &s) {
            s.override(libraryRepositoryProvider, [&video](Scope &scope) {
                LibraryRepository::Services services;
                services.db = &scope.get(appDatabaseProvider);
                services.supportFolder = Platform::folders().applicationSupport();
                services.push = [] { return nullptr; };
                services.grabbers = makeMpvFrameGrabber;
                services.settle = video.settle();
                return std::make_unique<LibraryRepository>(std::move(services));
            });
            s.override(chunkThumbnailProvider, [&clip](Scope &) {
                return std::make_unique<ChunkThumbnails>(makeMpvFrameGrabber, clip.settle());
            });
        });
        Scope &scope = *h->root->scope();
        LibraryRepository &library = scope.get(libraryRepositoryProvider);
        const QString database = QFileInfo(scope.get(appDatabaseProvider).filePath()).fileName();
        const QString picture = QDir(library.thumbnailsFolder()).filePath(thumbnailFileName(database, 1));
        QFile::remove(picture);
        QSignalSpy stored(&library.thumbnails(), &ThumbnailQueue::finished);
        library.enqueueThumbnail(TestClips::videoWithAudio(), 1);
        QFuture<std::optional<QString>> clipPicture = scope.get(chunkThumbnailProvider).get(take);
        QVERIFY(video.entered.tryAcquire(1, 30000));
        QVERIFY(clip.entered.tryAcquire(1, 30000));

        int turns = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
        ticker.start(0);
        const int key = h->root->scopeKey();
        await(PalvoAccountSwitch::request()); // a switch that waited on a worker would hang here
        ticker.stop();
        QCOMPARE(h->root->scopeKey(), key + 1);
        QVERIFY(turns > 0);
        QVERIFY(!isPicture(picture));
        QVERIFY(!QFile::exists(take + ".jpg"));

        video.open.release();
        clip.open.release();
        QTRY_VERIFY_WITH_TIMEOUT(isPicture(picture) && isPicture(take + ".jpg"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(clipPicture.isFinished(), 30000);
        QCOMPARE(clipPicture.result(), std::optional<QString>(take + ".jpg"));
        QCoreApplication::processEvents();
        QVERIFY(stored.isEmpty()); // spied on a queue that has gone: its answer was dropped
        QCOMPARE(QFileInfo(take).size(), QFileInfo(TestClips::videoWithAudio()).size()); // the clip untouched
    }
};

QTEST_MAIN(TestSwitchLifetimes)
#include "tst_switch_lifetimes.moc"
