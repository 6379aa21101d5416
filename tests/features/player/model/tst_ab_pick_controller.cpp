/*
 * Checks how two presses choose an A-B range in the player: the first sets A, the second sets B,
 * pauses, waits for a settle time, then seeks to the start of the range and plays. Rig holds a
 * PlayerController over fakes, and the tests play the engine's part by reporting positions and
 * playing states. The picker reaches its player through a function and takes its time from fake
 * timers. After moving the clock, the tests read the stage, the range and the engine's call log.
 */
#include "features/player/model/ab_pick_controller.h"

#include "../player_fakes.h"

#include "test_clips.h"

#include <QTest>

class TestAbPickController : public QObject
{
    Q_OBJECT

    struct Rig
    {
        // Declared first so that it outlives the picker, which uses its timers.
        PlayerFixture f;
        PlayerController *player = nullptr;
        std::unique_ptr<AbPickController> pick;
        Rig()
        {
            f.addLocal(1, TestClips::practice6s());
            player = &f.make();
            player->loadSession(std::nullopt, 1);
            // The picker asks for the player when it needs it, so it sees a later change of this
            // member. settleWithoutAPlayerDoesNothing relies on that by setting the pointer to
            // null.
            pick = std::make_unique<AbPickController>([this] { return player; }, f.timers);
        }
        void at(qint64 ms) { f.media->reportPosition(ms); }
        void playing(bool p) { f.media->reportPlaying(p); }
    };

private Q_SLOTS:
    void stageFollowsRangeAndDeadline_data()
    {
        QTest::addColumn<AbRange>("range");
        QTest::addColumn<qint64>("deadline"); // relative to now; 0: none
        QTest::addColumn<AbPickStage>("stage");
        QTest::newRow("idle") << AbRange{} << qint64(0) << AbPickStage::idle;
        QTest::newRow("A alone") << AbRange{1000, std::nullopt} << qint64(0) << AbPickStage::pickingEnd;
        // With B set there is no end left to pick, so the range is active, while A alone still
        // waits for its end.
        QTest::newRow("B alone") << AbRange{std::nullopt, 1000} << qint64(0) << AbPickStage::active;
        QTest::newRow("both") << AbRange{1000, 2000} << qint64(0) << AbPickStage::active;
        // A deadline still ahead makes the stage settling although both ends are set; one
        // microsecond past it, the same range is active.
        QTest::newRow("before deadline") << AbRange{1000, 2000} << qint64(1) << AbPickStage::settling;
        QTest::newRow("deadline reached") << AbRange{1000, 2000} << qint64(-1) << AbPickStage::active;
    }
    void stageFollowsRangeAndDeadline()
    {
        QFETCH(AbRange, range);
        QFETCH(qint64, deadline);
        QFETCH(AbPickStage, stage);
        const qint64 now = 5'000'000;
        // A 0 in the table becomes no deadline at all, not a deadline equal to now.
        QCOMPARE(AbPickController::stageFor(range, deadline ? std::optional<qint64>(now + deadline) : std::nullopt, now),
                 stage);
    }

    void pickingSettlesThenPlaysFromA_data()
    {
        QTest::addColumn<qint64>("a");
        QTest::addColumn<qint64>("b");
        QTest::addColumn<qint64>("resumeAt");
        QTest::addColumn<AbPickStage>("after");
        QTest::newRow("normal") << qint64(1000) << qint64(3000) << qint64(1000) << AbPickStage::active;
        // With B dropped the range is A alone, so the stage returns to pickingEnd, but the pause,
        // the wait and the return to A still happen.
        QTest::newRow("B 300 ms after A is ignored yet settles") << qint64(1000) << qint64(1300) << qint64(1000)
                                                                  << AbPickStage::pickingEnd;
        // Presses at 4000 and then 2000 give the range 2000 to 4000, so playback resumes at 2000.
        QTest::newRow("B before A swaps") << qint64(4000) << qint64(2000) << qint64(2000) << AbPickStage::active;
    }
    void pickingSettlesThenPlaysFromA()
    {
        QFETCH(qint64, a);
        QFETCH(qint64, b);
        QFETCH(qint64, resumeAt);
        QFETCH(AbPickStage, after);
        Rig r;
        QCOMPARE(r.pick->stage(), AbPickStage::idle);
        r.playing(true);
        r.at(a);
        r.pick->pickStart();
        QCOMPARE(r.pick->stage(), AbPickStage::pickingEnd);
        r.at(b);
        // Emptied here so that the comparisons below hold the exact order of calls from the second
        // press on.
        r.f.media->calls.clear();
        r.pick->pickEnd();
        QCOMPARE(r.f.media->calls, QStringList{"pause"});
        r.playing(false);
        QCOMPARE(r.pick->stage(), AbPickStage::settling);
        // One microsecond short of the settle time nothing has followed the pause. The last
        // microsecond brings the seek and then the play; the other way round, playback would run
        // on from the second press.
        r.f.timers.advanceUs(AbPickController::kSettleUs - 1);
        QCOMPARE(r.pick->stage(), AbPickStage::settling);
        QCOMPARE(r.f.media->calls, QStringList{"pause"});
        r.f.timers.advanceUs(1);
        QCOMPARE(r.pick->stage(), after);
        QCOMPARE(r.f.media->calls, (QStringList{"pause", QStringLiteral("seek %1").arg(resumeAt), "play"}));
    }

    // B is the position at the second press, so the next reports are at or past it:
    // they start no countdown while the range settles, nor those still arriving after
    // the seek to A; the count starts when playback next reaches B.
    void countdownWaitsForTheSettlesReturn()
    {
        Rig r;
        // The countdown starts from this number when playback reaches B.
        r.player->setRestSeconds(3);
        r.playing(true);
        r.at(1000);
        r.pick->pickStart();
        r.at(3000);
        r.f.media->calls.clear();
        r.pick->pickEnd();
        r.at(3000);
        r.at(3040); // the pause lands late
        r.playing(false);
        QCOMPARE(r.player->state().abCountdown, std::nullopt);
        r.f.timers.advanceUs(AbPickController::kSettleUs);
        QCOMPARE(r.player->state().abCountdown, std::nullopt);
        QCOMPARE(r.f.media->calls, (QStringList{"pause", "seek 1000", "play"}));
        r.playing(true);
        // 3080 lies past B but comes from before the jump. Taken as reaching B, it would start a
        // countdown straight after the settle.
        r.at(3080); // reported before the seek landed
        QCOMPARE(r.player->state().abCountdown, std::nullopt);
        r.at(1000);
        r.at(2000);
        QCOMPARE(r.player->state().abCountdown, std::nullopt);
        r.at(3000);
        QCOMPARE(r.player->state().abCountdown, 3);
        QList<int> shown{3};
        // The first two steps leave 2 and 1. The third ends the countdown, so there is no value to
        // add, and the player seeks back to A.
        for (int step = 0; step < 3; ++step) {
            r.f.timers.advanceUs(RestAndAb::kStepUs);
            if (r.player->state().abCountdown)
                shown << *r.player->state().abCountdown;
        }
        QCOMPARE(shown, (QList<int>{3, 2, 1}));
        QCOMPARE(r.f.media->calls.count("seek 1000"), 2); // the settle's, then the countdown's
    }

    void pickStartDuringSettleCancelsTheJump()
    {
        Rig r;
        r.at(1000);
        r.pick->pickStart();
        r.at(2500);
        r.pick->pickEnd();
        r.at(2600);
        r.pick->pickStart(); // new A, B stays
        // The new A at 2600 lies after B at 2500 and is stored that way: pickStart does not swap
        // the ends, unlike pickEnd.
        QCOMPARE(r.player->state().abRange, (AbRange{2600, 2500}));
        QCOMPARE(r.pick->stage(), AbPickStage::active);
        r.f.media->calls.clear();
        // Twice the settle time is well past the old deadline, so a jump still pending from
        // pickEnd would show up as a seek and a play.
        r.f.timers.advanceUs(AbPickController::kSettleUs * 2);
        QCOMPARE(r.f.media->calls, QStringList{});
    }

    void cancelClearsEverything()
    {
        Rig r;
        r.at(1000);
        r.pick->pickStart();
        r.at(2500);
        r.pick->pickEnd();
        // Cancelled while settling, so both the range and the pending jump have to go.
        r.pick->cancel();
        QCOMPARE(r.pick->stage(), AbPickStage::idle);
        QCOMPARE(r.player->state().abRange, AbRange{});
        r.f.media->calls.clear();
        r.f.timers.advanceUs(AbPickController::kSettleUs * 2);
        QCOMPARE(r.f.media->calls, QStringList{});
    }

    void settleWithoutAPlayerDoesNothing()
    {
        Rig r;
        r.at(1000);
        r.pick->pickStart();
        r.at(2500);
        r.pick->pickEnd();
        // Only the pointer is set to null. The fixture still holds the player, and the pointer is
        // put back at the end.
        PlayerController *gone = r.player;
        r.player = nullptr; // the page went away; the guide must not bring a player back
        r.f.timers.advanceUs(AbPickController::kSettleUs);
        QCOMPARE(r.pick->stage(), AbPickStage::idle);
        QCOMPARE(r.pick->settleDeadlineUs(), std::nullopt);
        r.player = gone;
    }

    void scopeGuideFollowsThePagesPlayer()
    {
        Scope scope;
        // The override has to come before the first get, because the picker is made with the
        // scope's clock and the cast below is valid only for a FakeClock.
        scope.override(clockProvider, [](Scope &) { return std::make_unique<FakeClock>(); });
        AbPickController &pick = scope.get(abPickControllerProvider);
        auto &timers = static_cast<FakeClock &>(scope.get(clockProvider));
        pick.pickStart();
        pick.pickEnd();
        timers.advanceUs(AbPickController::kSettleUs);
        QCOMPARE(pick.stage(), AbPickStage::idle);
        // The presses had no player to act on, and the provider is still empty, so the picker did
        // not create one.
        QCOMPARE(scope.get(currentPlayerProvider).get(), nullptr);

        Rig r;
        scope.get(currentPlayerProvider).set(r.player);
        r.at(1000);
        pick.pickStart();
        QCOMPARE(pick.stage(), AbPickStage::pickingEnd);
        // Resetting the controller destroys the player, and the provider must let go of it by
        // itself. r.player is no longer valid after this, so the checks ask the scope.
        r.f.controller.reset(); // the page closed
        QCOMPARE(scope.get(currentPlayerProvider).get(), nullptr);
        QCOMPARE(pick.stage(), AbPickStage::idle);
    }
};

QTEST_GUILESS_MAIN(TestAbPickController)
#include "tst_ab_pick_controller.moc"
