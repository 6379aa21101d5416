/*
 * Plays short real clips through MpvMediaPlayer and libmpv, with video and audio sent to null
 * outputs. The player works asynchronously: open and seek return at once, and results arrive later
 * as signals and as the callback given to open. Tests therefore attach spies or lambdas, issue the
 * command and wait with the QTRY macros, which keep the event loop running. The later tests cover
 * replaced opens and players destroyed while work is still under way.
 */
#include "core/media/mpv_library.h"
#include "core/platform/mpv/mpv_media_player.h"

#include "test_clips.h"

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <clocale>
#include <memory>

namespace {

// 1000 ms / 25 frames. Positions fall on frames, so checks allow about one frame of difference.
constexpr int kFrameMs = 40; // 25 fps clips

struct OpenOutcome
{
    bool called = false;
    // Counted besides the flag, so that a callback run twice for one open is noticed.
    int calls = 0;
    QString error;
};

// Null outputs let the clips play without a window or a sound device.
std::unique_ptr<MpvMediaPlayer> makePlayer()
{
    return std::make_unique<MpvMediaPlayer>(QStringList{QStringLiteral("vo=null"), QStringLiteral("ao=null")});
}

// The callback shares ownership of the outcome. If a test returns early on a failed check, a late
// answer still writes to live memory.
MediaPlayer::OpenDone record(std::shared_ptr<OpenOutcome> out)
{
    return [out](const QString &error) {
        out->called = true;
        ++out->calls;
        out->error = error;
    };
}

} // namespace

class TestMpvMediaPlayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // libmpv refuses to create a handle unless LC_NUMERIC is "C", and creating the Qt
        // application may have set the user's locale. This must therefore run after that and
        // before the first player.
        std::setlocale(LC_NUMERIC, "C");
        // A failure here ends the run with the loader's own message, instead of a failure in each
        // test.
        QVERIFY2(MpvLibrary::api(), qPrintable(MpvLibrary::error()));
    }

    void opensAtStartPositionBetweenKeyframes_data()
    {
        QTest::addColumn<qint64>("startMs");
        // The first reported position may lie from 2479 to 2520 ms: one millisecond early or up to
        // one frame late. Starting at the keyframe before it would fall outside.
        QTest::newRow("mid gop") << qint64(2480);
        QTest::newRow("just before keyframe") << qint64(3960);
        QTest::newRow("first frame") << qint64(0);
    }
    void opensAtStartPositionBetweenKeyframes()
    {
        QFETCH(qint64, startMs);
        auto player = makePlayer();
        QVERIFY(player->isValid());
        QList<qint64> positions;
        // The whole list is kept because the check is on the first position; later ones only show
        // that playback moved on.
        connect(player.get(), &MediaPlayer::positionChanged, this, [&](qint64 ms) { positions << ms; });
        QSignalSpy playing(player.get(), &MediaPlayer::playingChanged);
        QSignalSpy duration(player.get(), &MediaPlayer::durationChanged);
        QSignalSpy width(player.get(), &MediaPlayer::widthChanged);
        QSignalSpy height(player.get(), &MediaPlayer::heightChanged);
        auto out = std::make_shared<OpenOutcome>();
        player->open(TestClips::practice6s(), startMs, record(out));

        QTRY_VERIFY_WITH_TIMEOUT(out->called, 20000);
        QCOMPARE(out->error, QString());
        // The open callback and the first position are separate reports, so each gets its own
        // wait.
        QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty(), 20000);
        // The first shown frame is the one at or after the start, not the keyframe before it.
        QVERIFY2(positions.first() >= startMs - 1 && positions.first() <= startMs + kFrameMs,
                 qPrintable(QString::number(positions.first())));
        // The last report counts, as a value may be announced more than once while the file loads.
        QTRY_VERIFY(!duration.isEmpty());
        QVERIFY(qAbs(duration.last().at(0).toLongLong() - 6000) <= kFrameMs);
        QTRY_VERIFY(!width.isEmpty() && !height.isEmpty());
        QCOMPARE(width.last().at(0).toInt(), 160);
        QCOMPARE(height.last().at(0).toInt(), 120);
        QTRY_VERIFY(!playing.isEmpty());
        QCOMPARE(playing.last().at(0).toBool(), true);
    }

    void exactSeekWhilePausedLandsOnTarget_data()
    {
        QTest::addColumn<qint64>("targetMs");
        QTest::newRow("between keyframes") << qint64(3330);
        QTest::newRow("backwards near start") << qint64(120);
        QTest::newRow("late") << qint64(5510);
    }
    void exactSeekWhilePausedLandsOnTarget()
    {
        QFETCH(qint64, targetMs);
        auto player = makePlayer();
        auto out = std::make_shared<OpenOutcome>();
        QSignalSpy playing(player.get(), &MediaPlayer::playingChanged);
        player->open(TestClips::practice6s(), 1000, record(out));
        // Pausing before playback has started would prove nothing, and the next check needs at
        // least one report in the spy.
        QTRY_VERIFY_WITH_TIMEOUT(!playing.isEmpty() && playing.last().at(0).toBool(), 20000);
        player->pause();
        QTRY_VERIFY(!playing.last().at(0).toBool());

        // Connected only after the pause was reported, to keep the positions of normal playback
        // out of the list.
        QList<qint64> after;
        connect(player.get(), &MediaPlayer::positionChanged, this, [&](qint64 ms) { after << ms; });
        player->seek(targetMs);
        // Waits on the latest position, as an earlier one may still arrive after the seek. For a
        // target of 3330 ms the two checks together accept 3329 to 3370 ms.
        QTRY_VERIFY_WITH_TIMEOUT(!after.isEmpty() && after.last() >= targetMs - 1, 20000);
        QVERIFY2(after.last() <= targetMs + kFrameMs, qPrintable(QString::number(after.last())));
        // A seek while paused must not start playback again.
        QCOMPARE(playing.last().at(0).toBool(), false);
    }

    void endIsReportedAsCompletedAndKeptOpen()
    {
        auto player = makePlayer();
        QSignalSpy completed(player.get(), &MediaPlayer::completedChanged);
        QSignalSpy playing(player.get(), &MediaPlayer::playingChanged);
        qint64 last = -1;
        connect(player.get(), &MediaPlayer::positionChanged, this, [&](qint64 ms) { last = ms; });
        auto out = std::make_shared<OpenOutcome>();
        player->open(TestClips::short1500ms(), std::nullopt, record(out));
        QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty(), 20000);
        QCOMPARE(completed.last().at(0).toBool(), true);
        QCOMPARE(playing.last().at(0).toBool(), false);
        // The last frame begins before the clip's end, so up to two frames are allowed: 1500 - 80
        // = 1420 ms or later.
        QVERIFY2(last >= 1500 - 2 * kFrameMs, qPrintable(QString::number(last)));

        // Seeking back from the end clears the completed report.
        player->seek(200);
        QTRY_VERIFY(completed.last().at(0).toBool() == false);
    }

    // One source exists but cannot be played, the other does not exist. Both must answer through
    // the callback, not by silence.
    void failedOpensReportAnError_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("not media") << TestClips::broken();
        QTest::newRow("missing") << QStringLiteral("/nonexistent/clip.mp4");
    }
    void failedOpensReportAnError()
    {
        QFETCH(QString, source);
        auto player = makePlayer();
        auto out = std::make_shared<OpenOutcome>();
        player->open(source, std::nullopt, record(out));
        QTRY_VERIFY_WITH_TIMEOUT(out->called, 20000);
        QVERIFY(!out->error.isEmpty());
        QCOMPARE(out->calls, 1);
    }

    void laterOpenReplacesEarlierOneAndEachCompletesOnce()
    {
        auto player = makePlayer();
        auto first = std::make_shared<OpenOutcome>();
        auto second = std::make_shared<OpenOutcome>();
        QSignalSpy duration(player.get(), &MediaPlayer::durationChanged);
        player->open(TestClips::practice6s(), std::nullopt, record(first));
        // Issued before the event loop has run, so the first open is still pending when it is
        // replaced.
        player->open(TestClips::short1500ms(), std::nullopt, record(second));
        QTRY_VERIFY_WITH_TIMEOUT(first->called && second->called, 20000);
        QCOMPARE(second->error, QString());
        // The replaced open must be answered too, or its caller would wait forever. Whether it
        // reports an error is left open here.
        QCOMPARE(first->calls, 1);
        QCOMPARE(second->calls, 1);
        // The last duration must be that of the second clip, which shows that it is the one left
        // loaded.
        QTRY_VERIFY(!duration.isEmpty() && qAbs(duration.last().at(0).toLongLong() - 1500) <= kFrameMs);
    }

    void rateAndVolumeReachTheEngine()
    {
        auto player = makePlayer();
        player->setRate(1.75);
        player->setVolume(140); // held to 100
        const MpvApi *mpv = MpvLibrary::api();
        // Zero is neither expected value, so a read that fails and leaves the variable alone
        // cannot pass.
        double speed = 0, volume = 0;
        // Asked while the handle was still being made: they wait for it.
        QTRY_VERIFY(player->handle());
        // The comma expression reads the property again on each retry and then compares. Both
        // expected values are exact in a double, so == is sound.
        QTRY_VERIFY((mpv->get_property(player->handle(), "speed", MPV_FORMAT_DOUBLE, &speed), speed == 1.75));
        QTRY_VERIFY((mpv->get_property(player->handle(), "volume", MPV_FORMAT_DOUBLE, &volume), volume == 100.0));
    }

    // A page left while its player starts: the player goes before or after the
    // worker has made its handle, the handle is disposed of, and no answer comes
    // after the player is gone.
    void aPlayerGoneWhileStartingIsSafe()
    {
        // Shared with every callback, so one that runs after its player is gone still has a
        // counter to write to.
        auto lateAnswers = std::make_shared<int>(0);
        // The different waits aim at different moments of the start, before and after the handle
        // exists; which one is hit depends on the machine.
        for (int waitMs : {0, 0, 1, 2, 5, 10, 20}) {
            auto gone = std::make_shared<bool>(false);
            // Declared after the flag and destroyed at the end of the loop body, once the flag is
            // set. An answer given from the destructor therefore counts as late too.
            auto player = makePlayer();
            player->setRate(1.5);
            player->open(TestClips::practice6s(), std::nullopt, [gone, lateAnswers](const QString &) {
                if (*gone)
                    ++*lateAnswers;
            });
            QTest::qWait(waitMs);
            *gone = true;
        }
        // First let the workers finish, then deliver what they queued. Checking the counter
        // earlier could miss a late answer.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(*lateAnswers, 0);
        // A later player starts as usual.
        auto player = makePlayer();
        auto out = std::make_shared<OpenOutcome>();
        player->open(TestClips::short1500ms(), std::nullopt, record(out));
        QTRY_VERIFY_WITH_TIMEOUT(out->called, 20000);
        QCOMPARE(out->error, QString());
    }

    void destroyingWithQueuedReportsIsSafe()
    {
        auto player = makePlayer();
        // A null callback is passed on purpose: an open without one must still play.
        player->open(TestClips::practice6s(), 500, nullptr);
        QSignalSpy positions(player.get(), &MediaPlayer::positionChanged);
        QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty(), 20000);
        player.reset(); // wake-ups after this must not reach a dead object
        // Gives events queued before the reset a turn, so that a stale one would show up in this
        // test.
        QTest::qWait(0);
    }
};

QTEST_GUILESS_MAIN(TestMpvMediaPlayer)
#include "tst_mpv_media_player.moc"
