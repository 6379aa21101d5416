/*
 * Checks the player's overlays and its audio placeholder as lone widgets, with no player page
 * around them. Some slots call pose functions with a time and compare the numbers; others build a
 * widget inside the slot, set its state and read it back, so rows share nothing. Time is mostly
 * handed in, as an argument or through an animation's setCurrentTime, which keeps results
 * independent of the machine's speed. The countdown's pop is the exception: it runs on real time
 * and is waited for.
 */
#include "features/player/view/ab_guide_overlay.h"
#include "features/player/view/audio_placeholder.h"
#include "features/player/view/overlays.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

namespace {

// Sets only the three fields these tests read. The time is in milliseconds, while the overlay is
// later asked in whole seconds, so 12'300 lies between two askable positions.
VideoNote note(qint64 id, qint64 ms, const QString &body)
{
    VideoNote n;
    n.id = id;
    n.positionMs = ms;
    n.body = body;
    return n;
}

} // namespace

// Qt Test runs the private slots by name: one ending in _data fills the table, and the slot
// without that ending runs once for each row.
class TstPlayerOverlays : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countdownPose_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<double>("scale");   // -1: not checked
        QTest::addColumn<double>("opacity");
        QTest::newRow("start") << 0 << 1.8 << 1.0;
        QTest::newRow("opaque until 540") << 540 << -1.0 << 1.0;
        // The fade takes the last 360 ms, from 540 to 900: (720 - 540) / 360 = 0.5 is gone, so 0.5
        // is left.
        QTest::newRow("half faded at 720") << 720 << -1.0 << 0.5;
        QTest::newRow("gone at 900") << 900 << 0.8 << 0.0;
    }
    void countdownPose()
    {
        QFETCH(int, ms);
        QFETCH(double, scale);
        QFETCH(double, opacity);
        const CountdownPose pose = CountdownPose::at(ms);
        if (scale >= 0)
            QVERIFY(qAbs(pose.scale - scale) < 1e-9);
        QVERIFY(qAbs(pose.opacity - opacity) < 1e-9);
        // The number shrinks all along.
        QVERIFY(CountdownPose::at(ms + 10).scale <= pose.scale);
    }

    // Each value pops afresh, also a second countdown from the same value.
    void countdownPops()
    {
        AbCountdownOverlay overlay;
        overlay.resize(400, 300);
        overlay.setCountdown(3);
        QVERIFY(!overlay.isHidden());
        QCOMPARE(overlay.popTimeMs(), 0);
        // The pop starts at 0 and needs the event loop to advance, so the test waits here. Without
        // a time above 0, the next check could not tell a kept pop from a restarted one.
        QTRY_VERIFY(overlay.popTimeMs() > 0);
        overlay.setCountdown(3); // the same value keeps its pop
        QVERIFY(overlay.popTimeMs() > 0);
        overlay.setCountdown(2);
        QCOMPARE(overlay.popTimeMs(), 0);
        overlay.setCountdown(std::nullopt);
        QVERIFY(overlay.isHidden());
        // -1 means that no pop runs, which keeps a hidden overlay apart from one that has just
        // started at 0.
        QCOMPARE(overlay.popTimeMs(), -1);
        overlay.setCountdown(3); // the next countdown
        QCOMPARE(overlay.popTimeMs(), 0);
        QVERIFY(!overlay.isHidden());
        QVERIFY(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    void restNext_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("next");
        QTest::newRow("seconds left") << 5 << true;
        QTest::newRow("none left") << 0 << false;
    }
    void restNext()
    {
        QFETCH(int, seconds);
        RestOverlay overlay;
        overlay.resize(400, 400);
        overlay.setRemaining(seconds);
        // QTEST compares with the row's value in the named column, so that column needs no QFETCH.
        QTEST(overlay.nextShown(), "next");
        QSignalSpy skip(&overlay, &RestOverlay::skipRequested);
        if (overlay.nextShown()) {
            overlay.show();
            QTest::mouseClick(overlay.nextButton(), Qt::LeftButton);
            QCOMPARE(skip.size(), 1);
        }
    }

    void activeNote_data()
    {
        QTest::addColumn<QList<VideoNote>>("notes");
        QTest::addColumn<qint64>("second");
        QTest::addColumn<QString>("shown");
        const QList<VideoNote> two{note(1, 10'000, "first"), note(2, 12'500, "second")};
        QTest::newRow("at 10 the first") << two << qint64(10) << "first";
        QTest::newRow("at 13 the second") << two << qint64(13) << "second";
        QTest::newRow("at 17 still the second") << two << qint64(17) << "second";
        // The second note starts at 12.5 s. It is 4.5 s old at 17 and still shown, 5.5 s old at 18
        // and gone.
        QTest::newRow("at 18 none") << two << qint64(18) << "";
        QTest::newRow("before any") << two << qint64(9) << "";
        const QList<VideoNote> odd{note(1, 12'300, "odd")};
        QTest::newRow("12.3 not at 12") << odd << qint64(12) << "";
        // A note never shows ahead of its time: 12 is before 12.3, so 13 is the first whole second
        // that has reached it.
        QTest::newRow("12.3 from 13") << odd << qint64(13) << "odd";
        const QList<VideoNote> same{note(1, 4000, "earlier"), note(2, 4000, "later")};
        QTest::newRow("equal times: the later") << same << qint64(4) << "later";
    }
    void activeNote()
    {
        QFETCH(QList<VideoNote>, notes);
        QFETCH(qint64, second);
        QFETCH(QString, shown);
        MemoTelopOverlay overlay;
        overlay.setNotes(notes);
        overlay.setPositionSeconds(second);
        QCOMPARE(overlay.shownText(), shown);
        overlay.setNotes(std::nullopt); // not arrived, or failed
        QCOMPARE(overlay.shownText(), QString());
    }

    void loopingHop_data()
    {
        QTest::addColumn<int>("characters");
        QTest::addColumn<double>("points");
        QTest::newRow("10") << 10 << 18.0;
        QTest::newRow("11") << 11 << 15.0;
    }
    void loopingHop()
    {
        QFETCH(int, characters);
        QTEST(loopingHopPointSize(characters), "points");
        // The wave: index 0 lifts at the start of its phase, index 1 waits 0.13.
        QVERIFY(qAbs(loopingHopLift(0, characters, 0.15) - 8) < 1e-9);
        // At 0.1 the wait of 0.13 is not over, so the lift is exactly zero and needs no tolerance.
        QVERIFY(loopingHopLift(1, characters, 0.1) == 0.0);
        // Index 2 starts at 2 * 0.13 = 0.26, so at 0.7 it is 0.44 into its phase and back on the
        // ground.
        QVERIFY(loopingHopLift(2, characters, 0.7) == 0.0);
        // Index 3 starts at 3 * 0.13 = 0.39 and peaks 0.15 later, like index 0. The bound of 7.99
        // leaves room for rounding in the sum.
        QVERIFY(loopingHopLift(3, characters, 0.39 + 0.15) > 7.99);
    }

    void audioBars_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("amplitude");
        QTest::newRow("playing") << 0.25 << 1.0;
        QTest::newRow("paused") << 0.6 << 0.18;
    }
    void audioBars()
    {
        QFETCH(double, t);
        QFETCH(double, amplitude);
        const QList<QRectF> bars = audioWaveBars(260, 96, t, amplitude);
        QCOMPARE(bars.size(), 11);
        QVERIFY(qAbs(bars.last().right() - 260) < 1e-9); // the last ends at w
        for (const QRectF &bar : bars) {
            QVERIFY(bar.height() >= 0.12 * 96 - 1e-9);
            // The floor is 0.12 * 96 = 11.52. Playing, a bar can reach the full 96; paused, with
            // amplitude 0.18, at most about 26.7.
            QVERIFY(bar.height() <= 0.12 * 96 + 0.88 * 96 * amplitude + 1e-9);
            QVERIFY(qAbs(bar.center().y() - 48) < 1e-9);
        }
        // The colours repeat after eight bars, so the eleven bars reuse the first three.
        QCOMPARE(audioWaveBarColour(8), audioWaveBarColour(0));
        QVERIFY(audioWaveBarColour(1) != audioWaveBarColour(0));
    }

    // Pause takes the swing to 0.18 in 450 ms and stops the note's pulse.
    void audioPause()
    {
        AudioWaveformPlaceholder placeholder;
        QVERIFY(placeholder.testAttribute(Qt::WA_TransparentForMouseEvents));
        placeholder.setPlaying(true);
        // Jumps to the end of the 450 ms swing instead of waiting for it.
        placeholder.amplitudeAnimation()->setCurrentTime(450);
        QCOMPARE(placeholder.amplitude(), 1.0);
        placeholder.waveAnimation()->setCurrentTime(350); // a quarter: the note is at its largest
        QVERIFY(qAbs(placeholder.noteScale() - 1.08) < 1e-9);

        placeholder.setPlaying(false);
        QCOMPARE(placeholder.noteScale(), 1.0);
        // Halfway, the value must lie strictly between both ends, which shows that the swing eases
        // and does not jump.
        placeholder.amplitudeAnimation()->setCurrentTime(225);
        QVERIFY(placeholder.amplitude() < 1.0 && placeholder.amplitude() > 0.18);
        placeholder.amplitudeAnimation()->setCurrentTime(450);
        QCOMPARE(placeholder.amplitude(), 0.18);
    }

    void guideLetsClicksThrough()
    {
        AbGuideOverlay guide;
        for (AbPickStage s : {AbPickStage::pickingEnd, AbPickStage::settling, AbPickStage::active, AbPickStage::idle}) {
            guide.setStage(s);
            QCOMPARE(guide.stage(), s);
            QVERIFY(guide.testAttribute(Qt::WA_TransparentForMouseEvents));
        }
        guide.resize(640, 360);
        guide.setStage(AbPickStage::active);
        QVERIFY(!guide.grab().isNull()); // paints the banner without a catalogue installed
    }
};

// Makes the main function with a QApplication, which widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstPlayerOverlays)
#include "tst_player_overlays.moc"
