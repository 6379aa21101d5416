// The UI thread's busy time while voice control listens to music, with the
// player page (its voice layers on top) and the voice help open, against the
// same while it listens to silence (goal: within 1.3x). The microphone is the
// capture library's WAV source at real pace; the level changes with nearly
// every 10 ms chunk of music and never with silence.
#include "support/smoke.h"
#include "features/player/player_fakes.h"
#include "shell/routes/player_route.h"
#include "features/player/view/player_page.h"
#include "features/voice/sound_clips.h"
#include "shell/app_test_support.h"

#include "core/db/account_db.h"
#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/scope/scope.h"
#include "core/widgets/modal_barrier.h"
#include "features/settings/settings_providers.h"
#include "features/voice/model/voice_recognizer.h"
#include "features/voice/view/voice_feedback_overlay.h"
#include "features/voice/view/voice_help_dialog.h"
#include "features/voice/view/wake_attention_overlay.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <memory>

namespace {

// Measures how much CPU time the UI thread uses per second while the voice recognizer listens to a
// sound file. Listening assembles the whole scene: test platform, account database, recognizer,
// player page and help dialog. listenTo builds one, lets it settle, then runs the event loop in
// slices and adds up the thread's CPU time. The silence run stores its figure in g_silence and the
// music run divides by it, so silence must come first. Microphone listing is replaced by an empty
// list, since the sound comes from a file named in the environment.
class NoMicrophones final : public MicrophoneList
{
public:
    QFuture<QList<AudioDeviceInfo>> inputDevices() override { return QtFuture::makeReadyFuture(QList<AudioDeviceInfo>()); }
};

// Counts CPU time of the calling thread only: waiting in the event loop adds nothing and other
// threads' work is left out. It must therefore be called on the UI thread. 2 s and 500000000 ns
// give 2.5.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// One folder for both clips, created on first use and removed at exit.
QTemporaryDir &clips()
{
    static QTemporaryDir dir;
    return dir;
}

// The player page over the fake engine, Japanese, voice on and listening to
// `wav`, with its voice layers and the help open over it.
struct Listening
{
    QTemporaryDir root;
    Scope scope;
    NoMicrophones microphones;
    NativeKwsLibraries libraries{QtClock::process()};
    // Uses microphones and libraries by reference, so it is declared after them and goes before
    // them.
    std::unique_ptr<VoiceRecognizer> recognizer;
    PlayerFixture player;
    std::unique_ptr<PlayerPage> page;
    // Counts every changed signal from the recognizer, whatever changed.
    int levels = 0;
    // Empty when the scene is ready. After an early return from the constructor, page may still be
    // null, so check this first.
    QString error;

    explicit Listening(const QString &wav)
    {
        static int n = 0;
        // Set before the recognizer starts, so that the capture library finds the file. An
        // inherited MICGATE_PACE is removed to keep the source at real pace.
        qputenv("MICGATE_WAV", QFile::encodeName(wav));
        qunsetenv("MICGATE_PACE");
        installTestPlatform(root.path());
        // A new account id for each instance, bench-listening-1 for the first, keeps their stored
        // settings apart.
        PalvoAccountDb::currentUid = QStringLiteral("bench-listening-%1").arg(++n);
        scope.override(appLocaleStoreProvider, [](Scope &) { return std::make_unique<MemoryAppLocaleStore>("ja"); });
        await(scope.get(appLocaleProvider).restore());
        AppDatabase &db = scope.get(appDatabaseProvider);
        // Stored before initialize, because nothing later switches voice on: the check below
        // expects the recognizer to be listening already.
        await(db.setSetting(QStringLiteral("voice_enabled"), QStringLiteral("true")));
        const KwsFolders folders{QStringLiteral(MICGATE_DIR), root.filePath(QStringLiteral("support"))};
        recognizer = std::make_unique<VoiceRecognizer>(
            db, microphones, voiceLocaleConfigFor(SpeechLocale::ja),
            [this, folders] { return std::make_unique<KwsBackend>(libraries, folders); });
        QObject::connect(recognizer.get(), &VoiceRecognizer::changed, [this](const VoiceState &) { ++levels; });
        await(recognizer->initialize());
        if (!recognizer->state().listening) {
            error = recognizer->getInitLog();
            return;
        }

        player.addLocal(1, QStringLiteral("/bench/clip.mp4"));
        player.make();
        PlayerPageDeps d;
        d.views = playerPageViews(scope);
        d.controller = std::move(player.controller);
        d.timers = &player.timers;
        // The lambdas below keep references to the recognizer, not copies, which is why the
        // destructor drops the page first.
        VoiceRecognizer &r = *recognizer;
        Clock &clock = QtClock::process();
        BoolState &feedback = scope.get(voiceFeedbackOverlayEnabledProvider);
        d.voice.listening = [&r] { return r.state().listening; };
        d.voice.watch = [&r](QObject *context, std::function<void()> changed) {
            // With context as the receiver, the connection ends when that object is destroyed.
            QObject::connect(&r, &VoiceRecognizer::changed, context, [changed] { changed(); });
        };
        d.voice.addOverlays = [&r, &clock, &feedback](QWidget *on) {
            new VoiceFeedbackOverlay(feedback, r, clock, on);
            new WakeAttentionOverlay(r, clock, on);
        };
        page = std::make_unique<PlayerPage>(1, std::nullopt, std::move(d));
        installLocalizations(page.get(), &scope.get(appLocaleProvider));
        page->resize(1280, 800);
        page->show();
        // A window that is not exposed does not paint, and its painting cost would be missing from
        // the figures.
        if (!QTest::qWaitForWindowExposed(page.get())) {
            error = QStringLiteral("no window");
            return;
        }
        VoiceHelpDeps help{&r,
                           &scope.get(activeVoiceLocaleConfigProvider),
                           &feedback,
                           &scope.get(voiceCommandTipsEnabledProvider),
                           &scope.get(settingsRepositoryProvider),
                           &clock};
        showVoiceHelpDialog(help, page.get());
        QCoreApplication::processEvents();
    }
    ~Listening()
    {
        // Users go before what they use: the page refers to the recognizer, and the recognizer to
        // the database, which is closed last.
        page.reset();
        recognizer.reset();
        await(scope.get(appDatabaseProvider).close());
    }
};

// CPU seconds per second of listening to silence. It stays 0 if that benchmark was filtered out or
// skipped, and then no ratio is reported.
double g_silence = 0;

void listenTo(benchmark::State &state, const QString &wav, bool baseline)
{
    if (wav.isEmpty()) {
        state.SkipWithError("the sound was not made");
        return;
    }
    Listening l(wav);
    if (!l.error.isEmpty()) {
        state.SkipWithError(qPrintable(l.error));
        return;
    }
    QTest::qWait(300); // the page settled, the stream running
    const int sliceMs = benchAmount(1000, 200);
    double busy = 0;
    // Changes during start-up and settling are subtracted later.
    const int levelsBefore = l.levels;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        // Runs the event loop for the slice, so timers, signals and painting happen as they would
        // in the application.
        QTest::qWait(sliceMs);
        const double used = threadCpuSeconds() - start;
        busy += used;
        // Reports CPU time in place of elapsed time, which is why the benchmarks are registered
        // with UseManualTime.
        state.SetIterationTime(used);
    }
    // Scales to one second of listening: 0.4 s busy over 8 slices of 1000 ms gives 0.05, shown as
    // 50 ms per second.
    const double perSecond = busy / double(state.iterations()) * 1000.0 / sliceMs;
    state.counters["busy_ms_per_s"] = perSecond * 1000;
    state.counters["changes_per_s"] = double(l.levels - levelsBefore) / (double(state.iterations()) * sliceMs / 1000.0);
    if (baseline)
        g_silence = perSecond;
    else if (g_silence > 0)
        state.counters["ratio"] = perSecond / g_silence;
}

void BM_ListeningToSilence(benchmark::State &state)
{
    // Made once and kept for later calls. The eight slices last 8 s at most, well within the 40 s
    // of sound.
    static const QString wav = SoundClips::silence(QDir(clips().path()), 40);
    listenTo(state, wav, true);
}

void BM_ListeningToMusic(benchmark::State &state)
{
    static const QString wav = SoundClips::music(QDir(clips().path()), 40);
    listenTo(state, wav, false);
}

} // namespace

// The fixed count matters: manual time is only the small CPU share, so the library would otherwise
// add many slices to reach its minimum time.
BENCHMARK(BM_ListeningToSilence)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_ListeningToMusic)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

int main(int argc, char **argv)
{
    // A platform chosen by the caller is kept, so the benchmark can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
