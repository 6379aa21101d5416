// The capture library through its binding, capturing from a WAV file.
#include "../../support/fake_clock.h"
#include "features/voice/model/micgate.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Writes the lowest byte first and drops what does not fit in the given number of bytes: le(16000,
// 4) is 80 3E 00 00.
QByteArray le(quint32 v, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
    return out;
}

QByteArray wavOf(const QByteArray &pcm, quint32 rate = 16000, quint16 channels = 1)
{
    // The fields are format tag 1 (PCM), channels, sample rate, bytes per second, bytes per frame
    // and bits per sample. For 16000 Hz mono the last three are 32000, 2 and 16.
    QByteArray fmt = le(1, 2) + le(channels, 2) + le(rate, 4) + le(rate * 2 * channels, 4) + le(2 * channels, 2) + le(16, 2);
    // The RIFF size leaves out the first 8 bytes of the file. 36 is "WAVE" (4), the fmt chunk (8 +
    // 16) and the header of the data chunk (8).
    return "RIFF" + le(quint32(36 + pcm.size()), 4) + "WAVE" + "fmt " + le(16, 4) + fmt + "data" +
           le(quint32(pcm.size()), 4) + pcm;
}

// Samples that differ from one to the next, so a lost or doubled chunk shows.
QByteArray rampPcm(int samples)
{
    QByteArray out;
    // The cast to quint16 wraps the value modulo 65536. The step 7 is odd, so no value returns
    // within 65536 samples, and a file shorter than that has no two equal samples. The first one,
    // -20000, is stored as E0 B1.
    for (int i = 0; i < samples; ++i)
        out += le(quint32(quint16(i * 7 - 20000)), 2);
    return out;
}

} // namespace

// Most tests here make a FakeClock, load a library onto it and start a stream whose callbacks run
// as the test advances the clock. The capture library takes its input file from MICGATE_WAV, which
// is set again before each test, so a test may point it elsewhere without restoring it.
class TestMicgate : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_wav;
    // The exact bytes behind the header of the file at m_wav, kept to compare with what the stream
    // delivers.
    QByteArray m_pcm;

    // Ends the program when the library does not load, since a helper that returns a value cannot
    // use QVERIFY. The library is handed a pointer to the clock, so callers declare the clock
    // first and it is destroyed last.
    std::unique_ptr<Micgate> load(const char *path, FakeClock &clock)
    {
        MicgateLoad loaded = Micgate::tryLoadOrThrow(QString::fromUtf8(path));
        if (!loaded.library)
            qFatal("%s", qPrintable(loaded.error));
        loaded.library->setClock(&clock);
        // The move is needed: library is a member of a local, which a return statement does not
        // move by itself.
        return std::move(loaded.library);
    }

private slots:
    void initTestCase()
    {
        m_pcm = rampPcm(20011); // not a whole number of reads
        m_wav = m_dir.filePath("speech.wav");
        QFile f(m_wav);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(wavOf(m_pcm));
        // Closed here so that the whole file is on disk before a library opens it by name.
        f.close();
        qputenv("MICGATE_PACE", "fast");
    }
    // Qt Test calls this before each test function and each data row, which undoes a path set by
    // the test before.
    void init() { qputenv("MICGATE_WAV", m_wav.toUtf8()); }

    void chunksJoinedAreTheFilesSamples()
    {
        FakeClock clock;
        auto mic = load(MICGATE_PATH, clock);
        QByteArray joined;
        int chunks = 0;
        int largest = 0;
        QVERIFY(mic->startStream(std::nullopt, 0, [&](const QByteArray &c) {
                       joined += c;
                       ++chunks;
                       largest = qMax(largest, int(c.size()));
                   }).ok());
        // At real speed 20011 samples would take about 1.25 s, but the loop allows at most 100 ms
        // of clock time, so it relies on the fast pace set in initTestCase.
        for (int i = 0; i < 10 && joined.size() < m_pcm.size(); ++i)
            clock.advanceMs(10);
        // The file holds 40022 bytes. With at most 8192 in a chunk, four chunks carry 32768, so at
        // least five are needed.
        QVERIFY(chunks >= 5);
        QVERIFY(largest <= 8192);
        // The last chunk may run on into the silence, so just the part as long as the file is
        // compared.
        QCOMPARE(joined.left(m_pcm.size()), m_pcm);
        // Silence follows the file.
        QVERIFY(joined.mid(m_pcm.size()).count('\0') == joined.size() - m_pcm.size());
        mic->stop();
        const int before = chunks;
        // Time moves on after stop, and not one more callback may come.
        clock.advanceMs(100);
        QCOMPARE(chunks, before);
    }

    void aSecondStartClosesTheFirstStream()
    {
        FakeClock clock;
        auto mic = load(MICGATE_PATH, clock);
        int first = 0, second = 0;
        QVERIFY(mic->startStream(std::nullopt, 0, [&](const QByteArray &) { ++first; }).ok());
        clock.advanceMs(10);
        QCOMPARE(first, 1);
        // An empty device name is accepted here just as nullopt is above.
        QVERIFY(mic->startStream(QString(), 0, [&](const QByteArray &) { ++second; }).ok());
        clock.advanceMs(30);
        QCOMPARE(first, 1);
        // One chunk comes for each 10 ms step, so 30 ms give the second stream three and the first
        // none.
        QCOMPARE(second, 3);
        // One active timer shows that the second start removed the timer of the first and did not
        // merely silence it.
        QCOMPARE(clock.activeCount(), 1);
    }

    void theStartUsedAndItsFlags_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("diagStart");
        QTest::newRow("with flags") << MICGATE_PATH << 3 << "start: wasapi_start_v2 rate=16000 flags=3";
        QTest::newRow("plain start, flags dropped")
            << MICGATE_PARTIAL_PATH << 3 << "start: wasapi_start rate=16000 flags=0";
    }
    void theStartUsedAndItsFlags()
    {
        QFETCH(QString, library);
        QFETCH(int, flags);
        QFETCH(QString, diagStart);
        FakeClock clock;
        auto mic = load(library.toUtf8().constData(), clock);
        // The library without the newer start leaves xStartV2 null. The binding must then fall
        // back to the plain start, whose log line shows the requested flags 3 as 0.
        QCOMPARE(mic->xStartV2 == nullptr, library == MICGATE_PARTIAL_PATH);
        QVERIFY(mic->startStream(std::nullopt, flags, [](const QByteArray &) {}).ok());
        QVERIFY2(mic->getDiagLog().startsWith(diagStart), qPrintable(mic->getDiagLog()));
        mic->stop();
    }

    void aRefusedStartCarriesTheDiagnostics()
    {
        qputenv("MICGATE_WAV", QFile::encodeName(m_dir.filePath("missing.wav")));
        FakeClock clock;
        auto mic = load(MICGATE_PATH, clock);
        const Status<QString> started = mic->startStream(QStringLiteral("Desk mic"), 1, [](const QByteArray &) {});
        QVERIFY(!started.ok());
        QVERIFY(started.error().startsWith("WASAPI起動失敗:\nstart: wasapi_start_v2 rate=16000 flags=1 device=Desk mic"));
        QVERIFY(started.error().contains("missing.wav"));
        // A refused start leaves nothing behind: no capture state and no timer on the clock.
        QVERIFY(!mic->capturing());
        QCOMPARE(clock.activeCount(), 0);
    }

    void aWavOfTheWrongFormatIsRefused()
    {
        const QString stereo = m_dir.filePath("stereo.wav");
        QFile f(stereo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The header is well formed, but both the rate and the channel count differ from what the
        // library takes, so the refusal concerns the format.
        f.write(wavOf(rampPcm(100), 44100, 2));
        f.close();
        qputenv("MICGATE_WAV", QFile::encodeName(stereo));
        FakeClock clock;
        auto mic = load(MICGATE_PATH, clock);
        const Status<QString> started = mic->startStream(std::nullopt, 0, [](const QByteArray &) {});
        QVERIFY(!started.ok());
        QVERIFY(started.error().contains("16000 Hz mono 16-bit"));
    }

    void stopWithoutCaptureIsHarmless()
    {
        FakeClock clock;
        auto mic = load(MICGATE_PATH, clock);
        mic->stop();
        mic->stop();
        QVERIFY(!mic->capturing());
        // The two stops without a stream must not spoil a later start.
        QVERIFY(mic->startStream(std::nullopt, 0, [](const QByteArray &) {}).ok());
    }

    void probeOfTheDefaultDevice()
    {
        FakeClock clock;
        auto mic = load(MICGATE_PATH, clock);
        QVERIFY(mic->probe(std::nullopt).startsWith("probe: (default)\n"));
        QVERIFY(mic->probe(QString()).startsWith("probe: (default)\n"));
        QVERIFY(mic->probe(QStringLiteral("マイク")).startsWith("probe: マイク\n"));
    }

    // A library that writes what is not UTF-16 gets the fixed failure texts,
    // never a garbled one.
    void unreadableTextsGiveTheFailureTexts()
    {
        FakeClock clock;
        auto stub = load(MICGATE_STUB, clock);
        qputenv("PALVO_MICGATE_STUB_DIAG", "<broken>");
        QCOMPARE(stub->getDiagLog(), QStringLiteral("(取得失敗)"));
        // The stub is already loaded, so the changed result shows that it reads the variable at
        // the time of the call and not at load.
        qputenv("PALVO_MICGATE_STUB_DIAG", "started");
        QCOMPARE(stub->getDiagLog(), QStringLiteral("started"));
        // The stand-in echoes the device, here a lone surrogate.
        const QString probed = stub->probe(QString(QChar(0xD800)));
        // The reason between the parentheses is left open, so just the frame of the text is
        // compared.
        QVERIFY2(probed.startsWith("(probe失敗: ") && probed.endsWith(")"), qPrintable(probed));
        QCOMPARE(stub->probe(QStringLiteral("Desk")), QStringLiteral("probe:Desk"));
        qunsetenv("PALVO_MICGATE_STUB_DIAG");
    }

    void tryLoadNeedsTheLibraryInTheFolder()
    {
        QCOMPARE(Micgate::tryLoad(m_dir.path()), nullptr);
        // tryLoad takes a folder and adds the file name itself, so the name is cut off the path
        // here.
        QVERIFY(Micgate::tryLoad(QFileInfo(QString::fromUtf8(MICGATE_PATH)).path()) != nullptr);
    }
};

QTEST_GUILESS_MAIN(TestMicgate)
#include "tst_micgate.moc"
