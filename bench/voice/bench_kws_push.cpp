// The keyword library's kws_push over 20 s of espeak-ng speech in 4096-sample
// chunks, against the bare decoder on the same audio with the same model and
// grammar, in its usual live loop: an utterance decoded each time the voice
// activity detection closes one (target: within 1.3x).
#include "../service/ratio_reporter.h"
#include "../../native/hearkit/keyword_matcher.h"
#include "../../tests/native/hearkit/speech.h"

#include <QProcess>

#include <pocketsphinx.h>

#include <optional>

namespace {

// Feeds one synthesized recording to a plain pocketsphinx decoder and to the keyword library, and
// reports how their times compare. Both benchmarks get the recording and the templates from
// fixture(), which builds them on first use, outside the timed loops. The decoder is set up by
// hand from the model file and the templates, while the library gets the same paths through init
// and loadTemplates. Any set-up failure becomes a skipped benchmark with a message.
constexpr int kChunk = 4096;
constexpr int kSeconds = 20;

// The constructor reports failure through error, which both benchmarks must check before they use
// speech or templates. The temporary folder lasts as long as the fixture.
struct Fixture
{
    QTemporaryDir dir;
    std::vector<std::int16_t> speech;
    QString templates;
    QString error;

    Fixture()
    {
        // The test phrases with pauses long enough to end each utterance.
        QString ssml = QStringLiteral("<speak>");
        // Four rounds of seven phrases give 28 pauses of 0.8 s, or 22.4 s of silence alone, so
        // there is always more than the 20 s that sox keeps.
        for (int i = 0; i < 4; ++i)
            for (const char *phrase : {"palvo", "stop", "mirror", "start recording", "normal speed", "play", "next"})
                ssml += QString::fromLatin1(phrase) + QStringLiteral(" <break time=\"800ms\"/> ");
        ssml += QStringLiteral("</speak>");
        const QString raw = dir.filePath("raw.wav"), wav = dir.filePath("speech.wav");
        // The -m flag makes espeak-ng read the text as markup, which the breaks need. sox then
        // converts to 16 kHz mono 16-bit and cuts the length. A program that can't be started also
        // returns a nonzero value.
        if (QProcess::execute("espeak-ng", {"-m", "-v", "en-us", "-s", "140", "-w", raw, ssml}) != 0 ||
            QProcess::execute("sox", {raw, "-r", "16000", "-c", "1", "-b", "16", wav, "trim", "0", QString::number(kSeconds)}) != 0) {
            error = "espeak-ng or sox failed";
            return;
        }
        speech = wavSamples(wav);
        // 16000 samples a second for 20 s is 320000.
        if (speech.size() != std::size_t(16000 * kSeconds))
            error = "the speech is not 20 s long";
        templates = englishTemplates(dir.path());
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// The model file's folder and dictionary, as the library reads them.
std::optional<std::pair<std::string, std::string>> modelFolders()
{
    QFile f(QStringLiteral(MODEL_PATH));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A key that is absent leaves its string empty and a repeated key takes the last value; only
    // an unreadable file gives nullopt.
    std::string hmm, dict;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("hmm="))
            hmm = line.mid(4).toStdString();
        else if (line.startsWith("dict="))
            dict = line.mid(5).toStdString();
    }
    return std::make_pair(hmm, dict);
}

} // namespace

static void BM_BareDecoder(benchmark::State &state)
{
    Fixture &f = fixture();
    const auto folders = modelFolders();
    if (!f.error.isEmpty() || !folders) {
        state.SkipWithError(f.error.isEmpty() ? "no model file" : qPrintable(f.error));
        return;
    }
    cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", folders->first.c_str(), "-dict",
                                   folders->second.c_str(), "-vad_threshold", "3.5", "-logfn", "/dev/null", nullptr);
    ps_decoder_t *decoder = ps_init(config);
    QFile t(f.templates);
    t.open(QIODevice::ReadOnly);
    std::vector<hearkit::Template> templates;
    std::string error;
    hearkit::parseTemplates(t.readAll().toStdString(), templates, error);
    // Words enter the dictionary before the grammar that uses them is set. FALSE puts off updating
    // the search, which is built once with the grammar below.
    for (const hearkit::Template &w : templates)
        if (!w.phones.empty())
            ps_add_word(decoder, w.token.c_str(), w.phones.c_str(), FALSE);
    ps_set_jsgf_string(decoder, "kws", hearkit::grammarOf(templates).c_str());
    ps_set_search(decoder, "kws");
    int heard = 0;
    for (auto _ : state) {
        ps_start_utt(decoder);
        bool inSpeech = false;
        // 320000 samples make 79 chunks, the last with only 512 samples, hence the min.
        for (std::size_t at = 0; at < f.speech.size(); at += kChunk) {
            ps_process_raw(decoder, f.speech.data() + at, std::min<std::size_t>(kChunk, f.speech.size() - at), FALSE,
                           FALSE);
            const bool speech = ps_get_in_speech(decoder) != 0;
            // Keeps going until speech has been heard and then stops. With voice flags 0, 1, 1, 0
            // over four chunks, the first three continue and the fourth closes the utterance.
            // Silence before any speech never closes one.
            if (speech || !inSpeech) {
                inSpeech = inSpeech || speech;
                continue;
            }
            ps_end_utt(decoder);
            const char *hyp = ps_get_hyp(decoder, nullptr);
            // Counts only non-empty results; the pointer may be null when nothing was recognised.
            heard += hyp && *hyp;
            ps_start_utt(decoder);
            inSpeech = false;
        }
        // Closes the utterance still open at the end of the audio, so that the next pass can start
        // a new one.
        ps_end_utt(decoder);
    }
    benchmark::DoNotOptimize(heard);
    ps_free(decoder);
    cmd_ln_free_r(config);
}
BENCHMARK(BM_BareDecoder)->Unit(benchmark::kMillisecond);

static void BM_KwsPush(benchmark::State &state)
{
    Fixture &f = fixture();
    KwsLibrary kws(HEARKIT_PATH);
    // The order matters: the library must be loaded before init, and init must succeed before
    // templates are loaded. Zero means success in both calls.
    if (!f.error.isEmpty() || !kws.handle || kws.init(MODEL_PATH) != 0 ||
        kws.loadTemplates(f.templates.toUtf8().constData()) != 0) {
        state.SkipWithError("the keyword library did not start");
        return;
    }
    int heard = 0;
    for (auto _ : state) {
        // Each pass starts from a reset state, as the baseline starts each pass with a new
        // utterance.
        kws.reset();
        for (std::size_t at = 0; at < f.speech.size(); at += kChunk)
            heard += kws.push(f.speech.data() + at, int(std::min<std::size_t>(kChunk, f.speech.size() - at))) >= 0;
    }
    benchmark::DoNotOptimize(heard);
    kws.shutdown();
}
BENCHMARK(BM_KwsPush)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // The names must match the benchmark functions above, and 1.3 is the allowed ratio.
    RatioReporter push("BM_BareDecoder", "BM_KwsPush", 1.3);
    benchmark::RunSpecifiedBenchmarks(&push);
    benchmark::Shutdown();
    return 0;
}
