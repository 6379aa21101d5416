/*
 * Checks the decisions behind the player's controls: row layout by width, the pause icon, the A-B
 * button, the rest choice and the volume slider. Except for the volume test, which builds a real
 * widget, the tests call plain functions and compare the results, so no player or window is
 * needed. Qt Test runs a slot such as playbackRow once for each row that its playbackRow_data
 * partner adds, and QTEST compares a result with the column of the given name.
 */
#include "features/player/view/controls_bar.h"

#include <QSignalSpy>
#include <QSlider>
#include <QTest>

// Table cells are stored as variants, so a type used as a QTest column has to be known to Qt's
// meta-type system.
Q_DECLARE_METATYPE(AbPickStage)
Q_DECLARE_METATYPE(AbButton::Action)

class TstControlsLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The switch to one row comes where the side box reaches 90: at 604 regular and 518 dense. One
    // unit less of width takes half a unit off the box, giving 89.5 and two rows. The last two
    // rows pin the limits of 60 and 230.
    void playbackRow_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("dense");
        QTest::addColumn<bool>("oneRow");
        QTest::addColumn<double>("sideBox");
        QTest::newRow("regular 604: beside") << 604.0 << false << true << 90.0;
        QTest::newRow("regular 603: below") << 603.0 << false << false << 89.5;
        QTest::newRow("dense 518: beside") << 518.0 << true << true << 90.0;
        QTest::newRow("dense 517: below") << 517.0 << true << false << 89.5;
        QTest::newRow("never narrower than 60") << 200.0 << false << false << 60.0;
        QTest::newRow("never wider than 230") << 2000.0 << false << true << 230.0;
    }
    void playbackRow()
    {
        QFETCH(double, width);
        QFETCH(bool, dense);
        const ControlsLayout::PlaybackRow row = ControlsLayout::playbackRow(width, dense);
        QTEST(row.oneRow, "oneRow");
        QTEST(row.sideBox, "sideBox");
    }

    // The limit is inclusive: 420 still fits on one line, and half a unit less does not.
    void practiceRow()
    {
        QVERIFY(ControlsLayout::practiceRowOneLine(420));
        QVERIFY(!ControlsLayout::practiceRowOneLine(419.5));
    }

    // Any one of playing, resting or counting down is enough for the pause icon, even when the
    // media itself stands still.
    void pauseIcon_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("resting");
        QTest::addColumn<bool>("countdown");
        QTest::addColumn<bool>("pause");
        QTest::newRow("paused") << false << false << false << false;
        QTest::newRow("playing") << true << false << false << true;
        QTest::newRow("rest break, media paused") << false << true << false << true;
        QTest::newRow("A-B countdown, media paused") << false << false << true << true;
    }
    void pauseIcon()
    {
        QFETCH(bool, playing);
        QFETCH(bool, resting);
        QFETCH(bool, countdown);
        PlayerState s;
        s.isPlaying = playing;
        s.isResting = resting;
        // The countdown counts as running once it holds a value; otherwise the field keeps its
        // default.
        if (countdown)
            s.abCountdown = 3;
        QTEST(showsPauseIcon(s), "pause");
    }

    // Settling and active both offer cancel, so pulsing is what tells them apart.
    void abButton_data()
    {
        QTest::addColumn<AbPickStage>("stage");
        QTest::addColumn<AbButton::Action>("action");
        QTest::addColumn<bool>("pulsing");
        QTest::newRow("idle: A") << AbPickStage::idle << AbButton::Action::pickStart << false;
        QTest::newRow("picking: B") << AbPickStage::pickingEnd << AbButton::Action::pickEnd << false;
        QTest::newRow("settling: cancel, still") << AbPickStage::settling << AbButton::Action::cancel << false;
        QTest::newRow("active: cancel, pulsing") << AbPickStage::active << AbButton::Action::cancel << true;
    }
    void abButton()
    {
        QFETCH(AbPickStage, stage);
        const AbButton b = AbButton::forStage(stage);
        QTEST(b.action, "action");
        QTEST(b.pulsing, "pulsing");
    }

    // A stored value that is not on offer is shown as 0, the Off choice, instead of the nearest
    // one.
    void restChoice_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        QTest::newRow("10 offered") << 10 << 10;
        QTest::newRow("7 not offered: Off") << 7 << 0;
        QTest::newRow("60") << 60 << 60;
    }
    void restChoice()
    {
        QFETCH(int, stored);
        QTEST(restChoiceShown(stored), "shown");
    }

    void volume()
    {
        // The slider counts in units of 5 percent: 55 is position 11, and a single step makes it
        // 12, so 60 is requested.
        PlayerVolumeControl control;
        control.resize(200, 40);
        control.setVolume(55);
        QCOMPARE(control.labelText(), QStringLiteral("Volume: 55%"));
        // The spy starts after the first setVolume, so it counts only what the slider action
        // causes.
        QSignalSpy asked(&control, &PlayerVolumeControl::volumeRequested);
        control.slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first().toDouble(), 60.0); // only multiples of 5
        // The label follows the slider at once, without a setVolume call in answer to the request.
        QCOMPARE(control.labelText(), QStringLiteral("Volume: 60%"));
        // A volume between steps lands on a multiple of 5: 57.4 leaves the slider at 11, which is
        // 55.
        control.setVolume(57.4);
        QCOMPARE(control.slider()->value() * 5, 55);
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here as well.
QTEST_MAIN(TstControlsLogic)
#include "tst_controls_logic.moc"
