// Settings paths against bare statements on the same database worker. Each
// measured benchmark reports "ratio": its time per iteration over its baseline's.
// Goals: the 15 start-up reads through SettingsRepository <= 3x of 15 bare
// selects; one write plus the all-settings re-emission over 200 rows <= 3x of one
// bare upsert plus one bare select of the table.
#include "support/baseline_ratio.h"
#include "features/settings/model/settings_repository.h"
#include "features/settings/model/settings_state.h"

#include "core/db/account_db.h"
#include "core/db/app_database.h"
#include "core/platform/preferences.h"
#include "core/platform/standard_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// Measures the settings layer against plain SQL on one temporary database. await() turns the
// asynchronous database calls into blocking ones while keeping this thread's event loop going, and
// world() builds the database and repository on first use for the four benchmarks to share. They
// form two pairs, start-up reads and write with re-emission, each pair with its own slot in
// s_baseline that the bare benchmark and the measured one both pass on.
template<typename T>
T await(QFuture<T> f)
{
    // Events are processed while waiting, so work posted to this thread still runs; merely
    // blocking could leave a future that depends on it unfinished.
    while (!f.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    // A QFuture<void> has no result to return, so that case must compile without the return.
    if constexpr (!std::is_void_v<T>)
        return f.result();
}

// One key for each of the 15 getters in BM_StartupReadsThroughRepository. A read added there needs
// a key here, or the ratio compares different amounts of work.
const QStringList kStartupKeys = {
    "app_locale",          "ruby_mode",       "display_mode",          "kiosk_mode",
    "animations_enabled",  "metronome_visual_mode", "metronome_sound", "recording_pip_layout",
    "voice_locale",        "voice_feedback_overlay_enabled", "voice_command_tips_enabled",
    "pip_playback_mirror_enabled", "active_profile_id", "profile_auto_select", "age_band"};

// The order of the members matters: folders needs the path of dir, and settings refers to db.
// Destruction runs the other way, so the repository and the database are gone before dir removes
// their files.
struct World
{
    QTemporaryDir dir;
    FixedStandardFolders folders{dir.path()};
    MemoryPreferences preferences;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<SettingsRepository> settings;

    World()
    {
        QDir().mkpath(folders.applicationSupport());
        db = std::make_unique<AppDatabase>(folders, preferences);
        // Stops SQLite from waiting for the disk after writes, so that the write pair compares the
        // work of the calls and not the speed of the disk.
        await(db->customStatement(QStringLiteral("PRAGMA synchronous = OFF")));
        // Filler rows under keys that the benchmarks do not ask for by name; they give the
        // whole-table select and the all-settings emission something to carry. One transaction
        // saves 185 separate commits.
        await(db->transaction([](SqlSession &s) {
            for (int i = 0; i < 185; ++i)
                s.execute(QStringLiteral("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)"),
                          {QStringLiteral("bench_key_%1").arg(i), QString::number(i)});
        }));
        settings = std::make_unique<SettingsRepository>(*db, preferences);
        await(settings->setAppLocale(QStringLiteral("ja")));
        await(settings->setAgeBand(AgeBand::child));
    }
};

World &world()
{
    // Built on the first call, which comes from a running benchmark and so after main() has made
    // the application object.
    static World w;
    return w;
}

// Slot 0 belongs to the start-up reads, slot 1 to the write with its table read.
double s_baseline[2] = {0, 0};

template<typename F>
void measure(benchmark::State &state, int slot, bool isBaseline, F &&iteration)
{
    measureAgainstBaseline(state, s_baseline[slot], isBaseline, std::forward<F>(iteration));
}

void BM_Bare15Selects(benchmark::State &state)
{
    World &w = world();
    measure(state, 0, true, [&w] {
        for (const QString &key : kStartupKeys)
            benchmark::DoNotOptimize(
                await(w.db->customSelect(QStringLiteral("SELECT value FROM app_settings WHERE key = ?"), {key})));
    });
}
// Benchmarks run in the order they are registered, so a baseline comes before the benchmark
// measured against it.
BENCHMARK(BM_Bare15Selects)->Unit(benchmark::kMicrosecond);

void BM_StartupReadsThroughRepository(benchmark::State &state)
{
    World &w = world();
    SettingsRepository &r = *w.settings;
    // Each read is awaited before the next starts, as in the bare version, so neither side gains
    // from overlapping requests.
    measure(state, 0, false, [&r] {
        benchmark::DoNotOptimize(await(r.getAppLocale()));
        benchmark::DoNotOptimize(await(r.getRubyMode()));
        benchmark::DoNotOptimize(await(r.getAdultMode()));
        benchmark::DoNotOptimize(await(r.getKioskMode()));
        benchmark::DoNotOptimize(await(r.getAnimationsEnabled()));
        benchmark::DoNotOptimize(await(r.getMetronomeVisualMode()));
        benchmark::DoNotOptimize(await(r.getMetronomeSound()));
        benchmark::DoNotOptimize(await(r.getPipLayoutMode()));
        benchmark::DoNotOptimize(await(r.getVoiceLocale()));
        benchmark::DoNotOptimize(await(r.getVoiceFeedbackOverlayEnabled()));
        benchmark::DoNotOptimize(await(r.getVoiceCommandTipsEnabled()));
        benchmark::DoNotOptimize(await(r.getPipPlaybackMirrorEnabled()));
        benchmark::DoNotOptimize(await(r.getActiveProfileId()));
        benchmark::DoNotOptimize(await(r.getProfileAutoSelect()));
        benchmark::DoNotOptimize(await(r.getAgeBand()));
    });
}
BENCHMARK(BM_StartupReadsThroughRepository)->Unit(benchmark::kMicrosecond);

void BM_BareUpsertAndTableSelect(benchmark::State &state)
{
    World &w = world();
    // Static, so the count goes on when the library calls the benchmark again and each upsert
    // stores a different value. The key stays the same, so the table does not grow.
    static int n = 0;
    measure(state, 1, true, [&w] {
        await(w.db->customStatement(QStringLiteral("INSERT INTO app_settings (key, value) VALUES (?, ?) "
                                                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
                                    {QStringLiteral("rest_seconds"), QString::number(++n)}));
        benchmark::DoNotOptimize(await(w.db->customSelect(QStringLiteral("SELECT key, value FROM app_settings"))));
    });
}
BENCHMARK(BM_BareUpsertAndTableSelect)->Unit(benchmark::kMicrosecond);

void BM_WriteAndAllSettingsEmission(benchmark::State &state)
{
    World &w = world();
    AllSettings all(*w.db);
    bool emitted = false;
    QObject::connect(&all, &AllSettings::changed, [&emitted] { emitted = true; });
    // The first value is loaded before the timing starts and so is not part of the first measured
    // write.
    while (!all.hasValue())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);

    static int n = 100000; // a new value every time, also across runs
    measure(state, 1, false, [&] {
        // Cleared before the write, because the emission may already arrive while the write is
        // awaited. Clearing it afterwards could drop that signal and leave the loop below waiting
        // for one that never comes.
        emitted = false;
        await(w.settings->setRestSeconds(++n));
        while (!emitted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    });
}
BENCHMARK(BM_WriteAndAllSettingsEmission)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Done before world() first opens the database, so that it opens with no account selected.
    PalvoAccountDb::currentUid.reset();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
