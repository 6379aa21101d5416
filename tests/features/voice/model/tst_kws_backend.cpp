/*
 * Runs KwsBackend against FakeKwsLibraries and throwaway folders, with no audio hardware or
 * keyword library behind it. initialize() loads the capture, then the engine, settles which model
 * files to use, and writes one line per step to initLog(), which the tests read as the record of
 * how far it got. After that a captured chunk goes from FakeCapture::feed through the backend into
 * FakeEngine::push, and the id that comes back turns into a "#kws:<id>" text. The fakes exist only
 * once initialize() has loaded them, so tests touch libs.engine and libs.capture after it, while
 * switches on libs are set before.
 */
#include "fake_kws.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// QVERIFY returns from this helper only: a file that can't be opened is recorded as a failure, but
// the calling test goes on. The QFile destructor closes and flushes, so the bytes are on disk when
// the call returns.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The marker text keeps an absent file apart from an empty one when a comparison fails.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A program folder, an application data folder and the assets, each empty
// until the test fills it.
struct Folders
{
    // The directories are deleted with this object. Tests declare it ahead of the backend, so the
    // folders outlive whatever the backend does in them.
    QTemporaryDir program, support, assets;
    KwsFolders kws() const { return {program.path(), support.path(), assets.path()}; }
    void assetsComplete()
    {
        writeFile(assets.filePath("kws_ja.onnx"), "asset model");
        writeFile(assets.filePath("templates_ja.bin"), "asset templates");
    }
    // Only builds the path under support/kws. The folder itself has to be made by the backend or
    // by the test.
    QString copy(const char *name) const { return QDir(support.filePath("kws")).filePath(name); }
};

} // namespace

class TestKwsBackend : public QObject
{
    Q_OBJECT
private slots:
    void reportOfASuccessfulStart()
    {
        Folders f;
        f.assetsComplete();
        FakeKwsLibraries libs;
        KwsBackend backend(libs, f.kws());
        // Before initialize() the log holds a placeholder rather than an empty text, and the
        // recognizer tests rely on the same wording.
        QCOMPARE(backend.initLog(), QStringLiteral("(initialize 未実行)"));
        QVERIFY(backend.initialize());
        const QString dir = QDir::toNativeSeparators(f.program.path());
        // Comparing the whole text also fixes the order of the steps. The 0.75 does not come from
        // the fake, whose setThreshold() takes no argument and returns 0.
        QCOMPARE(backend.initLog(),
                 "=== KwsBackend.initialize ===\nexeDir: " + dir + "\nlibmicgate.so: OK\nhearkit: OK\nonnx: " +
                     QDir::toNativeSeparators(f.copy("kws_ja.onnx")) + "\ntemplates: " +
                     QDir::toNativeSeparators(f.copy("templates_ja.bin")) + "\nSUCCESS (threshold=0.75)\n");
        QCOMPARE(libs.engine->modelPath, f.copy("kws_ja.onnx"));
        QCOMPARE(libs.engine->templatesPath, f.copy("templates_ja.bin"));
        QCOMPARE(libs.engine->thresholdCalls, 1);
    }

    void reportOfEachFailure_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("no capture library") << "capture" << "libmicgate.so: FAILED";
        QTest::newRow("no keyword library") << "engine" << "hearkit: FAILED";
        QTest::newRow("no model files") << "files" << "model/templates: NOT FOUND (exe dir / assets)";
        QTest::newRow("engine refuses the model, no text") << "init" << "kws_init FAILED: null";
        QTest::newRow("engine refuses the model, with text") << "init-text" << "kws_init FAILED: bad model";
        QTest::newRow("engine refuses the templates") << "templates" << "kws_load_templates FAILED: null";
    }
    // Each row breaks one step of the start. The last log line must name that step, which shows
    // that initialize() stopped there instead of carrying on with the next one.
    void reportOfEachFailure()
    {
        QFETCH(QString, failure);
        QFETCH(QString, lastLine);
        Folders f;
        // With "files" all three folders stay empty, so there is neither a pair beside the program
        // nor an asset to copy.
        if (failure != "files")
            f.assetsComplete();
        FakeKwsLibraries libs;
        libs.captureMissing = failure == "capture";
        libs.engineMissing = failure == "engine";
        // The engine's answers are set once it is loaded, before it is asked.
        struct Scripted : KwsLibraries
        {
            FakeKwsLibraries &inner;
            QString failure;
            Scripted(FakeKwsLibraries &i, QString f) : inner(i), failure(std::move(f)) {}
            std::unique_ptr<AudioCapture> loadCapture(const QString &p) override { return inner.loadCapture(p); }
            std::unique_ptr<KeywordEngine> loadEngine() override
            {
                auto e = inner.loadEngine();
                // Null in the "engine" row, where the inner load returned nothing. Otherwise it
                // points at the object owned by `e`, and stays valid when `e` is moved out to the
                // backend.
                if (inner.engine) {
                    // The prefix covers both "init" and "init-text"; they differ only in whether
                    // lastError() has a text, which the log prints as "null" when it has none.
                    inner.engine->initOk = !failure.startsWith("init");
                    inner.engine->templatesOk = failure != "templates";
                    if (failure == "init-text")
                        inner.engine->error = QStringLiteral("bad model");
                }
                return e;
            }
        } scripted(libs, failure);
        KwsBackend backend(scripted, f.kws());
        QVERIFY(!backend.initialize());
        // The log ends in a newline, so a plain split would give an empty last entry instead of
        // the failing step.
        const QStringList lines = backend.initLog().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.last(), lastLine);
        QVERIFY(backend.initLog().endsWith('\n'));
        // Nothing listens after a failed start, and asking does not fail.
        QVERIFY(backend.startListening([](const QString &) {}, [](double) {}).ok());
        QVERIFY(!backend.listening());
    }

    // The assets are left empty here, so a successful start proves that nothing had to be copied,
    // and the kws folder is not even created.
    void modelFilesBesideTheProgramAreUsedInPlace()
    {
        Folders f;
        writeFile(f.program.filePath("kws_ja.onnx"), "m");
        writeFile(f.program.filePath("templates_ja.bin"), "t");
        FakeKwsLibraries libs;
        KwsBackend backend(libs, f.kws());
        QVERIFY(backend.initialize());
        QCOMPARE(libs.engine->modelPath, f.program.filePath("kws_ja.onnx"));
        QVERIFY(!QDir(f.support.filePath("kws")).exists());
    }

    // The two files are used as a pair. A model beside the program without its templates is passed
    // over, and its content must not turn up in the copy either.
    void oneFileBesideTheProgramTakesBothFromTheCopies()
    {
        Folders f;
        f.assetsComplete();
        writeFile(f.program.filePath("kws_ja.onnx"), "program model");
        FakeKwsLibraries libs;
        KwsBackend backend(libs, f.kws());
        QVERIFY(backend.initialize());
        QCOMPARE(libs.engine->modelPath, f.copy("kws_ja.onnx"));
        QCOMPARE(readFile(f.copy("kws_ja.onnx")), QByteArray("asset model"));
        QCOMPARE(readFile(f.copy("templates_ja.bin")), QByteArray("asset templates"));
    }

    void existingCopiesAreNeverReplaced()
    {
        Folders f;
        f.assetsComplete();
        // Opening a file for writing does not create its parent folder, so the folder has to exist
        // before the old copy is planted.
        QDir().mkpath(f.support.filePath("kws"));
        writeFile(f.copy("kws_ja.onnx"), "older model");
        FakeKwsLibraries libs;
        KwsBackend backend(libs, f.kws());
        QVERIFY(backend.initialize());
        QCOMPARE(readFile(f.copy("kws_ja.onnx")), QByteArray("older model"));
        // The check is made per file: the model copy was there and stays, while the absent
        // templates copy is still filled in from the assets.
        QCOMPARE(readFile(f.copy("templates_ja.bin")), QByteArray("asset templates"));
        // No half-written file is left beside the copies.
        QCOMPARE(QDir(f.support.filePath("kws")).entryList(QDir::Files).size(), 2);
    }

    // Only the templates asset is absent. The failed copy gets its own log line, and the start
    // then ends with the same line as when no file exists at all.
    void aMissingAssetIsReportedAndLeavesNoCopy()
    {
        Folders f;
        writeFile(f.assets.filePath("kws_ja.onnx"), "asset model");
        FakeKwsLibraries libs;
        KwsBackend backend(libs, f.kws());
        QVERIFY(!backend.initialize());
        QVERIFY(backend.initLog().contains("asset copy failed: "));
        QVERIFY(backend.initLog().endsWith("model/templates: NOT FOUND (exe dir / assets)\n"));
        QVERIFY(!QFile::exists(f.copy("templates_ja.bin")));
    }

    void levels_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<double>("level");
        // -2 is the floor of the scale and 10 its ceiling. Input without one whole 16-bit sample
        // counts as silence, so no mean is taken over zero samples.
        QTest::newRow("empty") << QByteArray() << -2.0;
        QTest::newRow("one byte") << QByteArray(1, '\x7f') << -2.0;
        QTest::newRow("silent, rms 10") << samplesOf(160, 10) << -2.0;
        // Squaring drops the sign, so -50 has an rms of 50, which still sits on the floor.
        QTest::newRow("quiet, rms 50") << samplesOf(160, -50) << -2.0;
        QTest::newRow("rms 10000") << samplesOf(160, 10000) << 10.0;
        // The squares add up to 2^30 * 4096 = 2^42, more than 32 bits can hold, so this row also
        // guards the width of the sum.
        QTest::newRow("full scale, 8192 bytes") << samplesOf(4096, -32768) << 10.0;
        // Halfway on the log scale between 50 and 10000.
        QTest::newRow("rms 707") << samplesOf(160, 707) << 4.0;
    }
    void levels()
    {
        QFETCH(QByteArray, chunk);
        QFETCH(double, level);
        // The tolerance is needed for the 707 row: -2 + 12 * ln(707/50) / ln(10000/50) gives about
        // 3.9997, not exactly 4.
        QVERIFY2(qAbs(KwsBackend::computeLevel(chunk) - level) < 0.01,
                 qPrintable(QString::number(KwsBackend::computeLevel(chunk))));
    }

    void chunksReachTheEngineAndIdsComeBackAsResults()
    {
        Folders f;
        f.assetsComplete();
        FakeKwsLibraries libs;
        KwsBackend backend(libs, f.kws());
        QVERIFY(backend.initialize());
        // Device and flags are handed to the capture when the stream starts, so they are set
        // before startListening().
        backend.setDeviceId(QStringLiteral("USB mic"));
        backend.setCaptureFlags(3);
        QStringList results;
        QList<double> levels;
        QVERIFY(backend.startListening([&](const QString &t) { results << t; }, [&](double l) { levels << l; }).ok());
        QCOMPARE(libs.capture->device, std::optional<QString>("USB mic"));
        QCOMPARE(libs.capture->flags, 3);
        QCOMPARE(libs.engine->resets, 1);

        // Four answers for five chunks, because the one-byte chunk never reaches push(). Negative
        // ids mean nothing was heard, whatever their value, so -1 and -7 give no result.
        libs.engine->ids = {-1, 0, 23, -7};
        libs.capture->feed(QByteArray(1, 'x'));        // level only
        // Three bytes make one little-endian sample, 0x01 + (0x02 << 8) = 0x0201. The odd byte is
        // not carried over: the next push has exactly 4096 samples.
        libs.capture->feed(QByteArray("\x01\x02\x03", 3)); // one sample
        libs.capture->feed(samplesOf(4096, 1200));
        libs.capture->feed(samplesOf(10, -3));
        libs.capture->feed(samplesOf(10, 5));
        QCOMPARE(levels.size(), 5);
        QCOMPARE(libs.engine->pushedCounts, (QList<int>{1, 4096, 10, 10}));
        QCOMPARE(libs.engine->firstSamples.first(), std::int16_t(0x0201));
        QCOMPARE(results, (QStringList{"#kws:0", "#kws:23"}));

        // Stopping resets the engine once more, so no half-heard word survives into the next
        // session, but keeps it loaded; only dispose() shuts it down.
        backend.stopListening();
        QVERIFY(!libs.capture->running());
        QCOMPARE(libs.engine->resets, 2);
        QCOMPARE(libs.engineShutdowns, 0);
    }

    // The range includes 23, the wake word, which the backend passes on like any command. A
    // message announced with ignoreMessage that never arrives fails the test, so every id must
    // also be logged.
    void eachIdIsLoggedAndReported()
    {
        Folders f;
        f.assetsComplete();
        FakeKwsLibraries libs;
        KwsBackend backend(libs, f.kws());
        QVERIFY(backend.initialize());
        QStringList results;
        QVERIFY(backend.startListening([&](const QString &t) { results << t; }, [](double) {}).ok());
        QStringList expected;
        for (int id = 0; id <= 23; ++id) {
            QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("[KWS] fire command_id=%1").arg(id)));
            libs.engine->ids = {id};
            libs.capture->feed(samplesOf(2, 1));
            expected << QStringLiteral("#kws:%1").arg(id);
        }
        QCOMPARE(results, expected);
    }

    void aRefusedStartIsPassedOn()
    {
        Folders f;
        f.assetsComplete();
        FakeKwsLibraries libs;
        // loadCapture() copies this flag into the fake it makes, so it has to be set before
        // initialize(). The start itself still succeeds, since only startStream() refuses.
        libs.refuseStart = true;
        KwsBackend backend(libs, f.kws());
        QVERIFY(backend.initialize());
        const Status<QString> started = backend.startListening([](const QString &) {}, [](double) {});
        QVERIFY(!started.ok());
        QCOMPARE(started.error(), QStringLiteral("WASAPI起動失敗:\nrefused"));
        QVERIFY(!backend.listening());
    }

    void disposeEndsCaptureAndShutsTheEngineDown()
    {
        Folders f;
        f.assetsComplete();
        FakeKwsLibraries libs;
        KwsBackend backend(libs, f.kws());
        QVERIFY(backend.initialize());
        QVERIFY(backend.startListening([](const QString &) {}, [](double) {}).ok());
        // Taking the difference leaves out stops made while starting. The counters live in libs,
        // so they can be read even if dispose() frees the fakes.
        const int stopsBefore = libs.captureStops;
        backend.dispose();
        QCOMPARE(libs.engineShutdowns, 1);
        QCOMPARE(libs.captureStops, stopsBefore + 1);
        QVERIFY(!backend.listening());
        // Not listening any more, and nothing to start on.
        QVERIFY(backend.startListening([](const QString &) {}, [](double) {}).ok());
        QVERIFY(!backend.listening());
    }
};

QTEST_GUILESS_MAIN(TestKwsBackend)
#include "tst_kws_backend.moc"
