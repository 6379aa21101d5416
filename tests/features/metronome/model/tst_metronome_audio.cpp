/*
 * Drives MetronomeAudio through the function table its loader hands it, and checks both what
 * reaches that table and what the object says of its own state. Most tests pass a fake table whose
 * functions note each call as text in a shared recorder, so a whole exchange can be compared as a
 * list of strings. Failed loads are counted from the log instead, through a message handler
 * installed before the first test. Both records are emptied before each test row. The last test
 * runs against the real library.
 */
#include "features/metronome/model/metronome_audio.h"
#include "l10n/app_localizations.h"

#include <QTest>

#include <cmath>

namespace {

// A stand-in library that records what reaches it.
struct Recorder
{
    QStringList calls;
    // Zero lets the engine become ready; other values, such as 7 or -3 below, make initialisation
    // fail.
    std::int32_t initResult = 0;
    // Borrowed, not copied: the bytes must outlive every call that may read the error.
    const char *initError = nullptr;
    // Starts outside the 0 to 1 range, so a start that was not made cannot pass for one at volume
    // 0.
    float lastVolume = -1;
};
// At namespace scope because the lambdas in the fake table capture nothing and have no other way
// to reach it.
Recorder rec;

const TonmillBindings *fakeBindings()
{
    // Built on the first call and kept, so a retry gets the same table at the same address.
    static TonmillBindings b = [] {
        TonmillBindings t;
        t.init = [] { rec.calls << "init"; return rec.initResult; };
        t.shutdown = [] { rec.calls << "shutdown"; return std::int32_t(0); };
        t.startMetronome = [](std::uint32_t bpm, std::uint8_t sound, float volume) {
            rec.calls << QStringLiteral("start %1 %2").arg(bpm).arg(sound);
            rec.lastVolume = volume;
            return std::int32_t(0);
        };
        t.stopMetronome = [] { rec.calls << "stop"; return std::int32_t(0); };
        t.setMetronomeBpm = [](std::uint32_t bpm) { rec.calls << QStringLiteral("bpm %1").arg(bpm); return std::int32_t(0); };
        t.setMetronomeSound = [](std::uint8_t s) { rec.calls << QStringLiteral("sound %1").arg(s); return std::int32_t(0); };
        t.setMetronomeVolume = [](float) { rec.calls << "volume"; return std::int32_t(0); };
        t.playOneshot = [](std::uint8_t s, float v) {
            // The volume is part of the text here: sound 1 at 1.0 is noted as "oneshot 1 1".
            rec.calls << QStringLiteral("oneshot %1 %2").arg(s).arg(v);
            return std::int32_t(0);
        };
        t.lastError = [] { return rec.initError; };
        return t;
    }();
    return &b;
}

QStringList loadFailures;
QtMessageHandler previousHandler = nullptr;
// Each message is passed on to the handler that was there before, so keeping the load failures
// hides nothing from the test output.
void captureLog(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    if (msg.startsWith(QLatin1String("[tonmill] load failed: ")))
        loadFailures << msg;
    previousHandler(type, ctx, msg);
}

} // namespace

class TestMetronomeAudio : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { previousHandler = qInstallMessageHandler(captureLog); }
    void init()
    {
        rec = Recorder{};
        loadFailures.clear();
    }

    void unloadableLibraryFailsAndRetriesOnEveryStart_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/libtonmill.so");
        QTest::newRow("an export missing") << QStringLiteral(TONMILL_PARTIAL_PATH);
    }
    void unloadableLibraryFailsAndRetriesOnEveryStart()
    {
        QFETCH(QString, path);
        // The loader runs again for each attempt and a failed one logs one line, so the size of
        // loadFailures counts the attempts.
        MetronomeAudio audio([path] { return TonmillBindings::loadFrom(path); });
        audio.initialize();
        QVERIFY(audio.hasFailed());
        QVERIFY(!audio.isReady());
        QCOMPARE(audio.lastError(), std::optional<QString>(QStringLiteral("native library not found")));
        QCOMPARE(loadFailures.size(), 1);
        audio.stopMetronome();
        audio.play(MetronomeSound::electronic);
        QCOMPARE(loadFailures.size(), 1); // these never load
        audio.startMetronome(120, MetronomeSound::mechanical, 0.5);
        audio.startMetronome(120, MetronomeSound::mechanical, 0.5);
        // One from initialize() and one from each of the two starts: a failure is not remembered
        // as final.
        QCOMPARE(loadFailures.size(), 3);
        QVERIFY(audio.hasFailed());
        audio.dispose();
    }

    void initFailureText_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("libraryText");
        QTest::addColumn<QString>("expected");
        QTest::newRow("null text") << 7 << QByteArray() << QStringLiteral("engine init failed (code 7)");
        QTest::newRow("negative code") << -3 << QByteArray() << QStringLiteral("engine init failed (code -3)");
        // The umlaut shows that the bytes are read as UTF-8; read as Latin-1 it would become two
        // characters.
        QTest::newRow("library text") << 2 << QByteArray("kein Gerät") << QStringLiteral("kein Gerät");
    }
    void initFailureText()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, libraryText);
        QFETCH(QString, expected);
        rec.initResult = code;
        // constData() of a null QByteArray points to an empty string, so the null pointer has to
        // be passed explicitly.
        rec.initError = libraryText.isNull() ? nullptr : libraryText.constData();
        MetronomeAudio audio(&fakeBindings);
        audio.initialize();
        QVERIFY(audio.hasFailed());
        QCOMPARE(audio.lastError(), std::optional<QString>(expected));
        audio.dispose(); // a failed engine calls nothing
        QCOMPARE(rec.calls, QStringList{"init"});
        // A start retries from scratch and then works.
        rec.initResult = 0;
        audio.startMetronome(90, MetronomeSound::kidsBell, 0.6);
        QVERIFY(audio.isReady());
        QCOMPARE(audio.lastError(), std::nullopt);
        // The second "init" comes from the start itself, ahead of the forwarded call; kidsBell
        // travels as code 3.
        QCOMPARE(rec.calls, (QStringList{"init", "init", "start 90 3"}));
    }

    void startVolumeIsHeldToRange_data()
    {
        QTest::addColumn<double>("volume");
        QTest::addColumn<float>("sent");
        QTest::newRow("above") << 1.7 << 1.0f;
        QTest::newRow("below") << -0.2 << 0.0f;
        QTest::newRow("inside") << 0.6 << 0.6f;
    }
    void startVolumeIsHeldToRange()
    {
        QFETCH(double, volume);
        QFETCH(float, sent);
        MetronomeAudio audio(&fakeBindings);
        audio.startMetronome(120, MetronomeSound::woodBlock, volume);
        // Nothing called initialize() here, so "init" is noted first and the start is the last
        // entry.
        QCOMPARE(rec.calls.last(), QStringLiteral("start 120 2"));
        QCOMPARE(rec.lastVolume, sent);
    }

    void readyEngineForwardsCallsAndShutsDownOnce()
    {
        {
            // The inner scope ends this object's life before the calls are compared, so the
            // destructor's shutdown is in the list.
            MetronomeAudio audio(&fakeBindings);
            audio.initialize();
            QVERIFY(audio.isReady());
            audio.setMetronomeBpm(150);
            audio.setMetronomeSound(MetronomeSound::kidsBoing);
            audio.play(MetronomeSound::electronic);
            audio.stopMetronome();
            audio.dispose();
            QVERIFY(!audio.isReady() && !audio.hasFailed());
            audio.stopMetronome(); // after dispose: skipped
            audio.preview(MetronomeSound::mechanical); // initialises again
        } // destruction disposes the second time
        // "stop" stands here once although it was asked for twice, and each "init" is paired with
        // one "shutdown".
        QCOMPARE(rec.calls, (QStringList{"init", "bpm 150", "sound 4", "oneshot 1 1", "stop", "shutdown", "init",
                                         "oneshot 0 1", "shutdown"}));
    }

    void fromDbIsCaseExact_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<MetronomeSound>("sound");
        QTest::newRow("woodBlock") << QStringLiteral("woodBlock") << MetronomeSound::woodBlock;
        QTest::newRow("kidsBoing") << QStringLiteral("kidsBoing") << MetronomeSound::kidsBoing;
        QTest::newRow("other case") << QStringLiteral("WoodBlock") << MetronomeSound::mechanical;
        QTest::newRow("empty") << QString() << MetronomeSound::mechanical;
        // 2 is the code woodBlock is sent to the library with, but the text form knows names, not
        // codes, so it falls back to mechanical.
        QTest::newRow("code as text") << QStringLiteral("2") << MetronomeSound::mechanical;
    }
    void fromDbIsCaseExact()
    {
        QFETCH(QString, text);
        QFETCH(MetronomeSound, sound);
        QCOMPARE(MetronomeSounds::fromDb(text), sound);
        // A name that fromDb does not know would come back as mechanical, so this catches a
        // mismatch for every other sound.
        for (MetronomeSound s : MetronomeSounds::all())
            QCOMPARE(MetronomeSounds::fromDb(MetronomeSounds::name(s)), s);
    }

    void labelsComeFromTheCatalogue()
    {
        // The language is named outright, so the expected texts do not depend on the machine's
        // locale.
        const auto english = lookupAppLocalizations(AppLocaleTag::parse(u"en"));
        QCOMPARE(MetronomeSounds::label(MetronomeSound::mechanical, *english), QStringLiteral("Click (mechanical)"));
        QCOMPARE(MetronomeSounds::label(MetronomeSound::kidsBoing, *english), QStringLiteral("Boing (silly)"));
    }

    void realLibraryLoadsByPlainName()
    {
        // TONMILL_OUTPUT=null: no device needed. Found next to the program.
        MetronomeAudio audio;
        audio.initialize();
        QVERIFY2(audio.isReady(), qPrintable(audio.lastError().value_or(QString())));
        audio.startMetronome(200, MetronomeSound::electronic, 0.6);
        audio.setMetronomeBpm(180);
        audio.play(MetronomeSound::kidsBell);
        audio.stopMetronome();
        audio.dispose();
        // Compares two separate loads: the second must give the same result as the first.
        QCOMPARE(TonmillBindings::load(), TonmillBindings::load());
        QVERIFY(loadFailures.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMetronomeAudio)
#include "tst_metronome_audio.moc"
