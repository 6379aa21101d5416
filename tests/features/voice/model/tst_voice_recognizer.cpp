/*
 * Tests VoiceRecognizer with its real settings database and real KwsBackend, while libraries,
 * clock and microphone list are fakes. World::hear feeds a chunk whose keyword id travels through
 * the backend to the recognizer, which arms itself on the wake word, accepts or rejects a command,
 * and reports through its state and signals. Time moves only when a test advances the fake clock,
 * so armed periods and retries can be checked to the millisecond. Settings go into the database
 * before initialize(), which reads them and starts the backend only when voice is on.
 */
#include "fake_kws.h"

#include "app_test_support.h"
#include "fake_clock.h"
#include "core/db/account_db.h"
#include "core/db/app_database.h"
#include "core/platform/preferences.h"
#include "core/platform/standard_folders.h"
#include "features/voice/model/voice_recognizer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The future is already finished, so asking for devices never keeps a test waiting.
class NoMicrophones final : public MicrophoneList
{
public:
    QFuture<QList<AudioDeviceInfo>> inputDevices() override { return QtFuture::makeReadyFuture(QList<AudioDeviceInfo>()); }
};

// One account's real database with the given voice settings, and a recognizer
// over fake libraries on a fake clock.
struct World
{
    // Member order matters: `folders` takes its path from `root`, and `clock` and `libs` come
    // before the recognizer that uses them, so they are destroyed after it.
    QTemporaryDir root;
    FixedStandardFolders folders{root.path()};
    MemoryPreferences preferences;
    std::unique_ptr<AppDatabase> db;
    QTemporaryDir program, assets;
    FakeKwsLibraries libs;
    FakeClock clock;
    NoMicrophones microphones;
    std::unique_ptr<VoiceRecognizer> recognizer;
    QList<VoiceCommand> commands;
    QList<qint64> wakes;

    explicit World(const QMap<QString, QString> &settings = {}, SpeechLocale locale = SpeechLocale::ja)
    {
        static int n = 0;
        // The counter gives each World its own account id, so no two of them share an account in
        // one run.
        PalvoAccountDb::currentUid = QStringLiteral("voice-recognizer-%1").arg(++n);
        QDir().mkpath(folders.applicationSupport());
        for (const char *name : {"kws_ja.onnx", "templates_ja.bin"}) {
            QFile f(assets.filePath(name));
            if (f.open(QIODevice::WriteOnly))
                f.write("x");
        }
        db = std::make_unique<AppDatabase>(folders, preferences);
        // Each write is awaited, so all settings are stored before the recognizer exists to read
        // them.
        for (auto it = settings.begin(); it != settings.end(); ++it)
            await(db->setSetting(it.key(), it.value()));
        const KwsFolders kws{program.path(), folders.applicationSupport(), assets.path()};
        // The recognizer gets a factory instead of a backend, so it can build none while voice is
        // off and a new one after a language change. `kws` is captured by value because it is
        // local, and `this` ties the World to its address.
        recognizer = std::make_unique<VoiceRecognizer>(
            *db, microphones, voiceLocaleConfigFor(locale),
            [this, kws] { return std::make_unique<KwsBackend>(libs, kws); }, &clock);
        // Connected before initialize(), so the lists hold every signal from the start.
        QObject::connect(recognizer.get(), &VoiceRecognizer::commandRecognized,
                         [this](VoiceCommand c) { commands << c; });
        QObject::connect(recognizer.get(), &VoiceRecognizer::wakeDetected, [this](qint64 at) { wakes << at; });
    }
    ~World()
    {
        // The recognizer holds a reference to the database, so it has to go before the database is
        // closed.
        recognizer.reset();
        await(db->close());
    }
    const VoiceState &state() const { return recognizer->state(); }
    void initialize() { QVERIFY(await(recognizer->initialize()).ok()); }
    QString stored(const QString &key) { return await(db->getSetting(key)).value().value_or("<none>"); }
    // The engine hears keyword `id` in the next chunk.
    void hear(int id)
    {
        // Needs the engine and capture to be loaded, so initialize() with voice on comes first.
        // The fake capture calls back directly, so the outcome can be checked as soon as this
        // returns.
        libs.engine->ids = {id};
        libs.capture->feed(samplesOf(160, 300));
    }
    // A script of "w" (the wake word), "c<id>" (a command id) and "t<ms>" (time passes).
    void run(const QStringList &script)
    {
        for (const QString &step : script) {
            if (step == "w")
                hear(kWakeWordId);
            else if (step.startsWith('c'))
                hear(step.mid(1).toInt());
            else if (step.startsWith('t'))
                clock.advanceMs(step.mid(1).toInt());
        }
    }
};

// The wake setting is left out, and by default a wake word is required.
const QMap<QString, QString> kOn{{"voice_enabled", "true"}};

} // namespace

Q_DECLARE_METATYPE(QList<VoiceCommand>)

class TestVoiceRecognizer : public QObject
{
    Q_OBJECT
private slots:
    void initializeStartsListeningWhenOn()
    {
        World w(kOn);
        w.initialize();
        QVERIFY(w.state().enabled);
        QVERIFY(w.state().available);
        QVERIFY(w.state().listening);
        QCOMPARE(w.state().modelStatus, ModelStatus::ready);
        QCOMPARE(w.state().wakeWord, QStringLiteral("パルボ"));
        QVERIFY(w.recognizer->getInitLog().endsWith("SUCCESS (threshold=0.75)\n"));
        w.libs.capture->feed(samplesOf(160, 10000));
        // An rms of 10000 reaches the top of the level scale, which ends at 10.
        QCOMPARE(w.state().soundLevel, 10.0);
        QVERIFY(w.state().receivingAudio);
    }

    void initializeLeavesTheBackendAloneWhenOff()
    {
        World w;
        w.initialize();
        QVERIFY(!w.state().enabled);
        // With voice off not even the capture library is loaded, so the log still shows the text
        // for a start that never ran.
        QCOMPARE(w.libs.captureLoads, 0);
        QCOMPARE(w.recognizer->getInitLog(), QStringLiteral("(initialize 未実行)"));
        // Switching on runs the whole backend start.
        await(w.recognizer->setEnabled(true));
        QCOMPARE(w.stored("voice_enabled"), QStringLiteral("true"));
        QCOMPARE(w.libs.captureLoads, 1);
        QVERIFY(w.state().available);
        QVERIFY(w.state().listening);
        await(w.recognizer->setEnabled(false));
        QVERIFY(!w.state().listening);
        // The capture object survives switching off and only its stream ends, which is why it can
        // still be asked here.
        QVERIFY(!w.libs.capture->running());
        QCOMPARE(w.state().soundLevel, -2.0);
    }

    void aFailedBackendStartLeavesVoiceUnavailable()
    {
        World w(kOn);
        // Copied into the engine as it is loaded, so it must be set before initialize().
        w.libs.initOk = false;
        w.initialize();
        QVERIFY(w.state().enabled);
        QVERIFY(!w.state().available);
        QVERIFY(!w.state().listening);
        // A failed start is not shown as an error: lastError stays empty, and only the init log
        // tells the reason.
        QCOMPARE(w.state().modelStatus, ModelStatus::notNeeded);
        QCOMPARE(w.state().lastError, std::nullopt);
        QVERIFY(w.recognizer->getInitLog().endsWith("kws_init FAILED: null\n"));
    }

    void wakeGating_data()
    {
        QTest::addColumn<bool>("requireWake");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QList<VoiceCommand>>("accepted");
        QTest::addColumn<QString>("lastRawText");
        QTest::addColumn<int>("wakeEvents");
        using C = VoiceCommand;
        // A rejected command still shows up as raw text, with a suffix saying that it needed the
        // wake word.
        QTest::newRow("no wake: rejected") << true << QStringList{"c0"} << QList<C>{} << "play (要ウェイク)" << 0;
        QTest::newRow("wake then play") << true << QStringList{"w", "t1000", "c0"} << QList<C>{C::play} << "play" << 1;
        // One wake allows one command: the first "c0" uses it up and the second is rejected.
        QTest::newRow("a command disarms the wake")
            << true << QStringList{"w", "c0", "c0"} << QList<C>{C::play} << "play (要ウェイク)" << 1;
        QTest::newRow("just inside the armed 4 s")
            << true << QStringList{"w", "t3999", "c11"} << QList<C>{C::mirror} << "mirror" << 1;
        // The period excludes its end: a command 3999 ms after the wake is accepted, one at 4000
        // ms is not.
        QTest::newRow("the armed 4 s ran out") << true << QStringList{"w", "t4000", "c11"} << QList<C>{}
                                               << "mirror (要ウェイク)" << 1;
        // The command comes 6000 ms after the first wake but only 3000 ms after the second, so it
        // passes only if the second wake starts the period anew.
        QTest::newRow("a new wake restarts the period")
            << true << QStringList{"w", "t3000", "w", "t3000", "c22"} << QList<C>{C::cameraStop} << "cameraStop" << 2;
        QTest::newRow("wake not required: every id")
            << false << QStringList{"c0", "c12", "c22"} << QList<C>{C::play, C::speedReset, C::cameraStop}
            << "cameraStop" << 0;
        QTest::newRow("wake not required: a wake still arms and is sent")
            << false << QStringList{"w"} << QList<C>{} << "(wake)" << 1;
    }
    void wakeGating()
    {
        QFETCH(bool, requireWake);
        QFETCH(QStringList, script);
        QFETCH(QList<VoiceCommand>, accepted);
        QFETCH(QString, lastRawText);
        QFETCH(int, wakeEvents);
        World w({{"voice_enabled", "true"}, {"voice_wake_required", requireWake ? "true" : "false"}});
        w.initialize();
        // Swallows a single matching message and fails the test when none comes, so it is
        // announced only for rows sure to log one. Further "[KWS]" lines still go to the test log.
        if (!accepted.isEmpty() || script.contains("c0"))
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[KWS\\] "));
        w.run(script);
        QCOMPARE(w.commands, accepted);
        QCOMPARE(w.state().lastRawText, std::optional<QString>(lastRawText));
        QCOMPARE(w.wakes.size(), wakeEvents);
        if (!accepted.isEmpty())
            QCOMPARE(w.state().lastMatchedCommand, std::optional<VoiceCommand>(accepted.last()));
    }

    void aRejectedCommandIsLogged()
    {
        World w(kOn);
        w.initialize();
        QTest::ignoreMessage(QtDebugMsg, "[KWS] fire command_id=5");
        QTest::ignoreMessage(QtDebugMsg, "[KWS] VoiceCommand.fromHere ignored (needs wake)");
        w.hear(5);
        // The rejected command must not look like the last one carried out, although it does
        // change lastRawText.
        QCOMPARE(w.state().lastMatchedCommand, std::nullopt);
    }

    void armedSecondsFromTheSetting_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("seconds");
        QTest::newRow("missing") << QString() << 4;
        QTest::newRow("0 clamps to 1") << "0" << 1;
        QTest::newRow("99 clamps to 15") << "99" << 15;
        QTest::newRow("not a number") << "soon" << 4;
        QTest::newRow("in range") << "7" << 7;
    }
    // Both sides of the limit are tried. With "7" the command at 6999 ms is accepted and disarms;
    // after a second wake the one at 7000 ms is rejected, so the list still holds one "stop". Text
    // that is no number gives the default of 4, not the lower bound.
    void armedSecondsFromTheSetting()
    {
        QFETCH(QString, stored);
        QFETCH(int, seconds);
        QMap<QString, QString> settings = kOn;
        // A null string stands for a setting that was never stored.
        if (!stored.isNull())
            settings.insert("voice_duck_seconds", stored);
        World w(settings);
        w.initialize();
        w.run({"w", QStringLiteral("t%1").arg(seconds * 1000 - 1), "c1"});
        QCOMPARE(w.commands, QList<VoiceCommand>{VoiceCommand::stop});
        w.run({"w", QStringLiteral("t%1").arg(seconds * 1000), "c1"});
        QCOMPARE(w.commands, QList<VoiceCommand>{VoiceCommand::stop});
    }

    void malformedAndUnknownResultsChangeNothing()
    {
        World w(kOn);
        w.initialize();
        int changes = 0;
        connect(w.recognizer.get(), &VoiceRecognizer::changed, this, [&] { ++changes; });
        // Goes past the backend, which would not produce most of these. 24 is one above the wake
        // word, and the last number does not fit a 32-bit int, so a wrapped value must not pass as
        // an id.
        for (const char *text : {"#kws:24", "#kws:-1", "#kws:x", "#kws:", "#kws:99999999999"})
            w.recognizer->handleKwsResult(QString::fromLatin1(text));
        QCOMPARE(changes, 0);
        QVERIFY(w.commands.isEmpty());
        QVERIFY(w.wakes.isEmpty());
    }

    // Communications mode adds 1 and echo cancellation adds 2, so both give 3. A missing
    // communications setting counts as on, whereas "TRUE" counts as off because only the exact
    // text "true" is accepted.
    void captureFlagsFromTheSettings_data()
    {
        QTest::addColumn<QString>("communications");
        QTest::addColumn<QString>("echoCancellation");
        QTest::addColumn<int>("flags");
        QTest::newRow("defaults") << QString() << QString() << 1;
        QTest::newRow("neither") << "false" << "false" << 0;
        QTest::newRow("echo cancellation only") << "false" << "true" << 2;
        QTest::newRow("both") << "true" << "true" << 3;
        QTest::newRow("only exact true counts") << "TRUE" << "yes" << 0;
    }
    void captureFlagsFromTheSettings()
    {
        QFETCH(QString, communications);
        QFETCH(QString, echoCancellation);
        QFETCH(int, flags);
        QMap<QString, QString> settings = kOn;
        if (!communications.isNull())
            settings.insert("voice_communications_mode", communications);
        if (!echoCancellation.isNull())
            settings.insert("voice_aec3_enabled", echoCancellation);
        World w(settings);
        w.initialize();
        QCOMPARE(w.libs.capture->flags, flags);
    }

    void aRefusedStartRetriesEvery500msUntilVoiceIsOff()
    {
        World w(kOn);
        w.libs.refuseStart = true;
        w.initialize();
        QVERIFY(w.state().available);
        QVERIFY(!w.state().listening);
        QCOMPARE(w.state().lastError, std::optional<QString>("WASAPI起動失敗:\nrefused"));
        // Retries start the same capture object again instead of loading the library anew, so one
        // pointer can count them all.
        FakeCapture *capture = w.libs.capture;
        QCOMPARE(capture->starts, 1);
        w.clock.advanceMs(499);
        QCOMPARE(capture->starts, 1);
        w.clock.advanceMs(1);
        QCOMPARE(capture->starts, 2);
        // Another failing start while a retry waits adds no second one.
        await(w.recognizer->selectDevice(QStringLiteral("USB mic")));
        QCOMPARE(capture->starts, 3);
        // Two waiting retries would each set up their own successor and double the rate. With one,
        // the next 500 ms bring a single start, from 3 to 4.
        QCOMPARE(w.clock.activeCount(), 1);
        w.clock.advanceMs(500);
        QCOMPARE(capture->starts, 4);
        await(w.recognizer->setEnabled(false));
        // Ten retry periods pass without a start, so switching off cancelled the waiting retry as
        // well.
        w.clock.advanceMs(5000);
        QCOMPARE(capture->starts, 4);
        QCOMPARE(w.clock.activeCount(), 0);
    }

    void aRetryThatSucceedsClearsTheError()
    {
        World w(kOn);
        w.libs.refuseStart = true;
        w.initialize();
        // The capture took its own copy of the flag when it was loaded, so changing
        // libs.refuseStart now would have no effect on it.
        w.libs.capture->refuse = false;
        w.clock.advanceMs(500);
        QVERIFY(w.state().listening);
        QCOMPARE(w.state().lastError, std::nullopt);
        QCOMPARE(w.clock.activeCount(), 0);
    }

    void choosingTheDefaultMicrophone()
    {
        World w({{"voice_enabled", "true"}, {"voice_device_id", "USB mic"}});
        w.initialize();
        QCOMPARE(w.libs.capture->device, std::optional<QString>("USB mic"));
        QCOMPARE(w.state().selectedDeviceId, std::optional<QString>("USB mic"));
        await(w.recognizer->selectDevice(std::nullopt));
        QCOMPARE(w.stored("voice_device_id"), QString());
        QCOMPARE(w.libs.capture->device, std::nullopt);
        QCOMPARE(w.state().selectedDeviceId, std::nullopt);
        QVERIFY(w.state().listening);
        // The device is fixed when a stream starts, so changing it while listening takes a second
        // start.
        QCOMPARE(w.libs.capture->starts, 2);
    }

    void aLanguageChangeLeavesVoiceIdle()
    {
        World w(kOn);
        w.initialize();
        QVERIFY(w.state().listening);
        // Takes effect at once, with nothing to await: the old backend is gone and the new
        // language is in place on return.
        w.recognizer->switchLocale(voiceLocaleConfigFor(SpeechLocale::enUs));
        QCOMPARE(w.libs.engineShutdowns, 1);
        QCOMPARE(w.libs.capture, nullptr); // released with the old backend
        QVERIFY(!w.state().enabled);
        QVERIFY(!w.state().available);
        QVERIFY(!w.state().listening);
        QCOMPARE(w.state().wakeWord, QStringLiteral("Palvo"));
        QCOMPARE(w.recognizer->config().locale, SpeechLocale::enUs);
        // Only the state in memory goes to off. The stored choice stays, and that is what lets the
        // next initialize() listen again without the user switching voice on.
        QCOMPARE(w.stored("voice_enabled"), QStringLiteral("true"));
        // The same recognizer starts again on the next initialize, with a fresh backend.
        w.initialize();
        QVERIFY(w.state().listening);
        QCOMPARE(w.libs.captureLoads, 2);
    }
};

QTEST_GUILESS_MAIN(TestVoiceRecognizer)
#include "tst_voice_recognizer.moc"
