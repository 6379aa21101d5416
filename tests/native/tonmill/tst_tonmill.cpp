/*
 * Tests a metronome library by measuring the sound it renders into a WAV file. The exports are
 * resolved once into a table of function pointers that the sound tests call. Such a test names a
 * capture file and starts the engine, requests clicks, waits until the file has grown far enough,
 * shuts the engine down and then reads the samples back. Click positions and peak level are taken
 * from those samples. The engine's state is shared by the whole process, so a test that starts it
 * shuts it down before the next one runs.
 */
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Samples per second of the render. The sample counts below follow from it: at 240 BPM a beat
// lasts 48000 * 60 / 240 = 12000 samples.
constexpr int kRate = 48000;

// The signatures must match the library's C functions by hand, since a resolved symbol carries no
// type. The int32_t results are 0 on success.
struct Tonmill
{
    int32_t (*init)() = nullptr;
    int32_t (*shutdown)() = nullptr;
    int32_t (*start)(uint32_t, uint8_t, float) = nullptr;
    int32_t (*stop)() = nullptr;
    int32_t (*setBpm)(uint32_t) = nullptr;
    int32_t (*setSound)(uint8_t) = nullptr;
    int32_t (*setVolume)(float) = nullptr;
    int32_t (*oneShot)(uint8_t, float) = nullptr;
    const char *(*lastError)() = nullptr;
};

// F is deduced from the slot, so the address is cast to that pointer's own type. A name that is
// not found leaves the slot null.
template<typename F>
void bind(QLibrary &lib, const char *name, F &slot)
{
    slot = reinterpret_cast<F>(lib.resolve(name));
}

// Accepts one layout: a 44-byte header with "data" at byte 36 and the size at 40, followed by
// 32-bit float samples. A size of 192000 gives 48000 samples; another layout or an unreadable file
// gives an empty vector.
QVector<float> readWav(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    if (all.size() < 44 || std::memcmp(all.constData() + 36, "data", 4) != 0)
        return {};
    uint32_t bytes = 0;
    std::memcpy(&bytes, all.constData() + 40, 4);
    QVector<float> out(int(bytes / 4));
    std::memcpy(out.data(), all.constData() + 44, size_t(out.size()) * 4);
    return out;
}

// Sample index of each click: the first sound after at least a short silence.
QList<int> onsets(const QVector<float> &s)
{
    QList<int> out;
    // Starting above the threshold makes a click at sample 0 count as an onset.
    int quiet = 1000;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] != 0.0f) {
            // Shorter runs of zeros, such as a wave passing through zero, stay inside one click.
            // 100 samples are about 2 ms at 48000 Hz.
            if (quiet >= 100)
                out << i;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return out;
}

// The largest absolute sample. It is 0 for an empty render too, so a test for silence has to check
// the size as well.
float peak(const QVector<float> &s)
{
    float p = 0;
    for (float x : s)
        p = std::max(p, std::abs(x));
    return p;
}

} // namespace

class TestTonmill : public QObject
{
    Q_OBJECT

    QLibrary m_lib{QStringLiteral(TONMILL_PATH)};
    Tonmill t;
    QTemporaryDir m_dir;
    // The capture file of the latest initCapturing call; waitRendered watches its size.
    QString m_wav;

    // Starts a render into a fresh capture file.
    bool initCapturing(const char *name)
    {
        // The path and both variables are set before init, so the engine finds them when it
        // starts.
        m_wav = m_dir.filePath(QString::fromLatin1(name));
        qputenv("TONMILL_OUTPUT", "null");
        qputenv("TONMILL_CAPTURE_WAV", m_wav.toLocal8Bit());
        return t.init() == 0;
    }
    bool waitRendered(qint64 samples)
    {
        // A 44-byte header plus 4 bytes per sample: waiting for 24000 samples means a file of at
        // least 96044 bytes. It gives false if 20 seconds pass first.
        return QTest::qWaitFor([&] { return QFileInfo(m_wav).size() >= 44 + samples * 4; }, 20000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_lib.load(), qPrintable(m_lib.errorString()));
        bind(m_lib, "tonmill_init", t.init);
        bind(m_lib, "tonmill_shutdown", t.shutdown);
        bind(m_lib, "tonmill_start_metronome", t.start);
        bind(m_lib, "tonmill_stop_metronome", t.stop);
        bind(m_lib, "tonmill_set_metronome_bpm", t.setBpm);
        bind(m_lib, "tonmill_set_metronome_sound", t.setSound);
        bind(m_lib, "tonmill_set_metronome_volume", t.setVolume);
        bind(m_lib, "tonmill_play_oneshot", t.oneShot);
        bind(m_lib, "tonmill_last_error", t.lastError);
        // One null pointer fails the check, and Qt Test then runs none of the test functions, so
        // they can call through t without checking.
        QVERIFY(t.init && t.shutdown && t.start && t.stop && t.setBpm && t.setSound && t.setVolume && t.oneShot
                && t.lastError);
    }

    void exportsExactlyTheNineFunctions_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("expected");
        // Kept in alphabetical order, because the names found are sorted before the comparison.
        const QStringList all = {"tonmill_init", "tonmill_last_error", "tonmill_play_oneshot",
                                 "tonmill_set_metronome_bpm", "tonmill_set_metronome_sound",
                                 "tonmill_set_metronome_volume", "tonmill_shutdown", "tonmill_start_metronome",
                                 "tonmill_stop_metronome"};
        QStringList partial = all;
        partial.removeAll(QStringLiteral("tonmill_set_metronome_volume"));
        QTest::newRow("library") << QStringLiteral(TONMILL_PATH) << all;
        QTest::newRow("partial test variant") << QStringLiteral(TONMILL_PARTIAL_PATH) << partial;
    }
    void exportsExactlyTheNineFunctions()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, expected);
        QProcess nm;
        nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), path});
        QVERIFY(nm.waitForFinished(20000));
        QStringList functions;
        for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            // nm prints an address, a type letter and a name; T marks a global function. Other
            // symbols are skipped, while an extra exported function makes the lists differ.
            if (parts.size() == 3 && parts[1] == "T")
                functions << QString::fromLatin1(parts[2]);
        }
        functions.sort();
        QCOMPARE(functions, expected);
    }

    void refusesBadCallsAndChangesNothing()
    {
        // While this variable is set, init can fail with its value, so it is cleared before the
        // engine is started below.
        qunsetenv("TONMILL_INIT_FAIL");
        // Before init nothing is accepted.
        QVERIFY(t.start(120, 0, 0.5f) != 0);
        QVERIFY(t.stop() != 0);
        QVERIFY(t.setBpm(120) != 0);
        QVERIFY(t.setSound(1) != 0);
        QVERIFY(t.setVolume(0.5f) != 0);
        QVERIFY(t.oneShot(1, 0.5f) != 0);
        QVERIFY(t.shutdown() != 0);

        QVERIFY(initCapturing("refused.wav"));
        // The engine runs now, so these calls are refused for their arguments: a tempo of 0, and
        // sound codes above 4, the highest one in use.
        QVERIFY(t.start(0, 0, 0.5f) != 0);
        QVERIFY(t.start(120, 5, 0.5f) != 0);
        QVERIFY(t.setBpm(0) != 0);
        QVERIFY(t.setSound(5) != 0);
        QVERIFY(t.oneShot(200, 0.5f) != 0);
        // Half a second of rendering gives a click started by a refused call time to show up.
        QVERIFY(waitRendered(kRate / 2));
        QCOMPARE(t.shutdown(), 0);
        const QVector<float> render = readWav(m_wav);
        // An empty render would also have a peak of 0, so the length is checked first.
        QVERIFY(render.size() >= kRate / 2);
        QCOMPARE(peak(render), 0.0f); // nothing was started
    }

    void initFailureAndRestart()
    {
        qputenv("TONMILL_INIT_FAIL", "7");
        // init hands back the number from the variable, sets no error text, and leaves the engine
        // unstarted, so the start below is refused.
        QCOMPARE(t.init(), 7);
        QCOMPARE(t.lastError(), nullptr);
        QVERIFY(t.start(120, 0, 0.5f) != 0);
        qunsetenv("TONMILL_INIT_FAIL");
        for (int round = 0; round < 2; ++round) { // init after shutdown works
            QVERIFY(initCapturing("restart.wav"));
            QCOMPARE(t.init(), 0); // already running
            QCOMPARE(t.start(240, 1, 0.6f), 0);
            // A quarter of a second is one beat at 240 BPM, enough for the first click to appear
            // in the file.
            QVERIFY(waitRendered(kRate / 4));
            QCOMPARE(t.shutdown(), 0);
            QVERIFY(!onsets(readWav(m_wav)).isEmpty());
        }
    }

    void beatsAreSampleExactAndHeldToTheVolume_data()
    {
        QTest::addColumn<int>("sound");
        QTest::addColumn<int>("bpm");
        QTest::newRow("mechanical 240") << 0 << 240;
        // 48000 * 60 / 130 is about 22153.85 samples, so the beats cannot all be a whole number of
        // samples apart.
        QTest::newRow("electronic 130 (fractional spacing)") << 1 << 130;
        QTest::newRow("wood block 240") << 2 << 240;
        QTest::newRow("bell 100") << 3 << 100;
        QTest::newRow("boing 200") << 4 << 200;
    }
    void beatsAreSampleExactAndHeldToTheVolume()
    {
        QFETCH(int, sound);
        QFETCH(int, bpm);
        QVERIFY(initCapturing("beats.wav"));
        QCOMPARE(t.start(uint32_t(bpm), uint8_t(sound), 0.6f), 0);
        const double interval = double(kRate) * 60.0 / bpm;
        // Beats fall at 0, 1, 2 and 3 intervals, so 3.2 intervals hold the four onsets required
        // below.
        QVERIFY(waitRendered(qint64(interval * 3.2)));
        QCOMPARE(t.shutdown(), 0);
        const QVector<float> render = readWav(m_wav);
        const QList<int> at = onsets(render);
        QVERIFY2(at.size() >= 4, qPrintable(QString::number(at.size())));
        // Beats are measured from the first one, so rounding errors that add up are caught. At 130
        // BPM the third is due at 66462; steps cut to 22153 would reach 66459, three samples off.
        for (int i = 1; i < at.size(); ++i)
            QVERIFY2(std::abs((at[i] - at[0]) - std::round(i * interval)) <= 1.0,
                     qPrintable(QStringLiteral("beat %1 at %2").arg(i).arg(at[i] - at[0])));
        // The volume is a ceiling on the peak, with a small margin for float rounding. The lower
        // bound of half the volume rules out a click that is far too faint.
        QVERIFY(peak(render) <= 0.6f + 1e-6f);
        QVERIFY(peak(render) >= 0.3f);
    }

    void tempoChangeTakesEffectAtTheNextBeatWithoutRestart()
    {
        QVERIFY(initCapturing("tempo.wav"));
        QCOMPARE(t.start(240, 2, 0.6f), 0);
        // Two beats of 12000 samples and a little more, so three clicks are in the file before the
        // tempo changes.
        QVERIFY(waitRendered(12000 * 2 + 2000));
        QCOMPARE(t.setBpm(120), 0);
        QCOMPARE(t.setSound(1), 0);
        // At most one more old beat, then two new ones, however late this call landed.
        const qint64 changedAt = (QFileInfo(m_wav).size() - 44) / 4;
        // Up to one old beat of 12000, two new ones of 24000 and a margin: 61000 samples beyond
        // the change.
        QVERIFY(waitRendered(changedAt + 12000 + 24000 * 2 + 1000));
        QCOMPARE(t.shutdown(), 0);
        const QList<int> at = onsets(readWav(m_wav));
        QList<int> gaps;
        for (int i = 1; i < at.size(); ++i)
            gaps << at[i] - at[i - 1];
        // A run of the old spacing, then only the new one: never a shortened beat.
        int i = 0;
        // Counts the leading gaps of the old spacing. Gaps of 12000, 12000, 24000, 24000 stop it
        // at 2, and the rest must all be 24000; a gap of another length fails there.
        while (i < gaps.size() && std::abs(gaps[i] - 12000) <= 1)
            ++i;
        QVERIFY2(i >= 2, qPrintable(QString::number(i)));
        QVERIFY(gaps.size() - i >= 2);
        for (; i < gaps.size(); ++i)
            QVERIFY2(std::abs(gaps[i] - 24000) <= 1, qPrintable(QString::number(gaps[i])));
    }

    void oneShotsHaveFiveDistinctTimbres()
    {
        QVERIFY(initCapturing("timbres.wav"));
        for (int code = 0; code <= 4; ++code) {
            // The file keeps growing between clicks, so each wait is measured from its length just
            // before the click is requested.
            const qint64 before = (QFileInfo(m_wav).size() - 44) / 4;
            QCOMPARE(t.oneShot(uint8_t(code), 1.0f), 0);
            QVERIFY(waitRendered(before + kRate / 2)); // longest click rings 0.45 s
        }
        QCOMPARE(t.shutdown(), 0);
        const QVector<float> render = readWav(m_wav);
        const QList<int> at = onsets(render);
        QCOMPARE(at.size(), 5);
        QList<QVector<float>> clicks;
        // Takes the first 2400 samples, 50 ms, of each click. The wait after the last click leaves
        // enough render for a full slice.
        for (int start : at)
            clicks << render.mid(start, 2400);
        for (int a = 0; a < 5; ++a) {
            for (int b = a + 1; b < 5; ++b) {
                double dot = 0, na = 0, nb = 0;
                for (int i = 0; i < 2400; ++i) {
                    dot += clicks[a][i] * clicks[b][i];
                    na += clicks[a][i] * clicks[a][i];
                    nb += clicks[b][i] * clicks[b][i];
                }
                // Dividing by the energies takes loudness out: the same waveform at another volume
                // still gives 1. The absolute value treats an inverted copy as the same sound. All
                // ten pairs must stay below 0.5.
                QVERIFY2(std::abs(dot) / std::sqrt(na * nb) < 0.5, qPrintable(QStringLiteral("%1~%2").arg(a).arg(b)));
            }
        }
    }
};

// Runs without a display, yet still creates the QCoreApplication whose event loop qWaitFor uses.
QTEST_GUILESS_MAIN(TestTonmill)
#include "tst_tonmill.moc"
