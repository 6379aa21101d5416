// How well spoken commands are heard: espeak-ng speech of one phrase per
// command (Japanese for the ja language, English for enUs) through the real
// recognizer, keyword library and the capture library's WAV source, and the
// commands heard in 60 s of music without speech. Reported as figures to
// follow, with no goal set: "share" is the part of the phrases taken for their
// own command, "false_fires" the commands and wake words heard in the music.
#include "support/smoke.h"
#include "features/voice/sound_clips.h"
#include "shell/app_test_support.h"

#include "core/db/account_db.h"
#include "core/db/app_database.h"
#include "core/platform/preferences.h"
#include "core/platform/standard_folders.h"
#include "core/time/clock.h"
#include "features/voice/model/voice_recognizer.h"

#include "../../tests/support/fake_clock.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

class NoMicrophones final : public MicrophoneList
{
public:
    QFuture<QList<AudioDeviceInfo>> inputDevices() override { return QtFuture::makeReadyFuture(QList<AudioDeviceInfo>()); }
};

QTemporaryDir &clips()
{
    static QTemporaryDir dir;
    return dir;
}

bool kanaOnly(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x3040 || c.unicode() > 0x30FF)
            return false;
    return true;
}

// The recognizer listening to WAV files handed out as fast as they are read,
// one 8192-byte read per 10 ms of its own clock; no wake word needed.
struct Ear
{
    QTemporaryDir root;
    FixedStandardFolders folders{root.path()};
    MemoryPreferences preferences;
    std::unique_ptr<AppDatabase> db;
    FakeClock clock;
    NativeKwsLibraries libraries{clock};
    NoMicrophones microphones;
    std::unique_ptr<VoiceRecognizer> recognizer;
    QList<VoiceCommand> heard;
    int wakes = 0;

    explicit Ear(SpeechLocale locale)
    {
        static int n = 0;
        qputenv("MICGATE_PACE", "fast");
        PalvoAccountDb::currentUid = QStringLiteral("bench-recognition-%1").arg(++n);
        QDir().mkpath(folders.applicationSupport());
        db = std::make_unique<AppDatabase>(folders, preferences);
        await(db->setSetting(QStringLiteral("voice_enabled"), QStringLiteral("false")));
        await(db->setSetting(QStringLiteral("voice_wake_required"), QStringLiteral("false")));
        const KwsFolders kws{QStringLiteral(MICGATE_DIR), folders.applicationSupport()};
        recognizer = std::make_unique<VoiceRecognizer>(
            *db, microphones, voiceLocaleConfigFor(locale),
            [this, kws] { return std::make_unique<KwsBackend>(libraries, kws); }, &clock);
        QObject::connect(recognizer.get(), &VoiceRecognizer::commandRecognized, [this](VoiceCommand c) { heard << c; });
        QObject::connect(recognizer.get(), &VoiceRecognizer::wakeDetected, [this] { ++wakes; });
        await(recognizer->initialize());
    }
    ~Ear()
    {
        recognizer.reset();
        await(db->close());
    }
    // What was heard in the file and a second and a half of silence after it.
    QList<VoiceCommand> listen(const QString &wav, double seconds)
    {
        qputenv("MICGATE_WAV", QFile::encodeName(wav));
        await(recognizer->setEnabled(false));
        heard.clear();
        wakes = 0;
        await(recognizer->setEnabled(true));
        const int reads = int(std::ceil((seconds + 1.5) * 16000 * 2 / 8192.0));
        for (int i = 0; i < reads; ++i)
            clock.advanceMs(10);
        return heard;
    }
};

void recognitionShare(benchmark::State &state, SpeechLocale locale, const QString &voice)
{
    const VoiceLocaleConfig config = voiceLocaleConfigFor(locale);
    QList<std::pair<VoiceCommand, QString>> spoken;
    for (const auto &[command, phrases] : config.phrases) {
        QString phrase = phrases.value(0);
        if (locale == SpeechLocale::ja)
            for (const QString &p : phrases)
                if (kanaOnly(p)) {
                    phrase = p;
                    break;
                }
        spoken.append({command, phrase});
    }
    if (benchSmokeRun())
        spoken = spoken.mid(0, 2);
    QList<QString> files;
    for (const auto &[command, phrase] : spoken)
        files << SoundClips::speech(QDir(clips().path()), voice + QStringLiteral("_") + nameOf(command), voice, phrase,
                                    1, 0.5, 0.8);
    Ear ear(locale);
    int right = 0, fired = 0;
    for (auto _ : state) {
        right = 0;
        fired = 0;
        for (int i = 0; i < spoken.size(); ++i) {
            if (files[i].isEmpty()) {
                state.SkipWithError("espeak-ng made no speech");
                return;
            }
            const QList<VoiceCommand> heard = ear.listen(files[i], 3.0);
            if (!ear.recognizer->state().available) {
                state.SkipWithError(qPrintable(ear.recognizer->getInitLog()));
                return;
            }
            fired += int(heard.size());
            if (heard.size() == 1 && heard.first() == spoken[i].first)
                ++right;
        }
    }
    state.counters["phrases"] = double(spoken.size());
    state.counters["share"] = double(right) / double(spoken.size());
    state.counters["commands_heard"] = double(fired);
}

void BM_RecognisedJapanese(benchmark::State &state) { recognitionShare(state, SpeechLocale::ja, QStringLiteral("ja")); }
void BM_RecognisedEnglish(benchmark::State &state) { recognitionShare(state, SpeechLocale::enUs, QStringLiteral("en-us")); }

void BM_FalseFiresInMusic(benchmark::State &state)
{
    const int seconds = benchAmount(60, 5);
    const QString music = SoundClips::music(QDir(clips().path()), seconds);
    if (music.isEmpty()) {
        state.SkipWithError("ffmpeg made no music");
        return;
    }
    Ear ear(SpeechLocale::ja);
    int fires = 0;
    for (auto _ : state) {
        fires = int(ear.listen(music, seconds).size());
        fires += ear.wakes;
    }
    state.counters["false_fires_per_60s"] = double(fires) * 60.0 / seconds;
}

} // namespace

BENCHMARK(BM_RecognisedJapanese)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RecognisedEnglish)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FalseFiresInMusic)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
