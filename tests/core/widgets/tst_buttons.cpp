#include "kit_fakes.h"
#include "fake_clock.h"

#include "core/icons/icon_views.h"
#include "core/icons/icon_well.h"
#include "core/labels/label.h"
#include "core/motion/press_animator.h"
#include "core/motion/tap_bounce.h"
#include "core/widgets/bar_buttons.h"
#include "core/widgets/labeled_icon_button.h"
#include "core/widgets/repeat_icon_button.h"

#include <QTest>
#include <QVBoxLayout>

class TestButtons : public QObject
{
    Q_OBJECT
private slots:
    void navWidthFollowsTheWindow_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<double>("narrow");
        QTest::addColumn<double>("wide");
        QTest::addColumn<double>("expected");
        QTest::newRow("small") << 400 << 39.0 << 77.0 << 39.0;
        QTest::newRow("600") << 600 << 39.0 << 77.0 << 39.0;
        QTest::newRow("850") << 850 << 39.0 << 77.0 << 58.0;
        QTest::newRow("1100") << 1100 << 39.0 << 77.0 << 77.0;
        QTest::newRow("huge") << 2400 << 39.0 << 77.0 << 77.0;
        QTest::newRow("other pair") << 725 << 76.0 << 150.0 << 94.5;
    }
    void navWidthFollowsTheWindow()
    {
        QFETCH(int, window);
        QFETCH(double, narrow);
        QFETCH(double, wide);
        QFETCH(double, expected);
        QWidget top;
        top.resize(window, 500);
        QWidget inner(&top);
        QCOMPARE(navButtonWidth(&inner, narrow, wide), expected);
    }

    void repeatSchedule_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<QList<int>>("callTimes"); // the last one is the release's tap
        QTest::newRow("short tap") << 300 << QList<int>{300};
        QTest::newRow("just before the first repeat") << 519 << QList<int>{519};
        QTest::newRow("one second") << 1000 << QList<int>{520, 636, 748, 856, 960, 1000};
    }
    void repeatSchedule()
    {
        QFETCH(int, holdMs);
        QFETCH(QList<int>, callTimes);
        FakeClock clock;
        QList<int> calls;
        RepeatIconButton button(
            KitGlyph::plusCircle, QStringLiteral("Faster"), [&] { calls << int(clock.elapsedMs()); }, nullptr, &clock);
        button.show();
        QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
        clock.advanceToMs(holdMs);
        QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
        QCOMPARE(calls, callTimes);
        QCOMPARE(clock.activeCount(), 0);
        QCOMPARE(button.repeatCount(), 0);
    }

    void repeatsSettleAtFortyMs()
    {
        FakeClock clock;
        QList<int> calls;
        RepeatIconButton button(
            KitGlyph::minusCircle, QStringLiteral("Slower"), [&] { calls << int(clock.elapsedMs()); }, nullptr, &clock);
        button.show();
        QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
        clock.advanceToMs(5000);
        QVERIFY(calls.size() > 30);
        for (int i = 1; i < calls.size(); ++i) {
            const int gap = calls[i] - calls[i - 1];
            QCOMPARE(gap, i < 20 ? 120 - 4 * i : 40); // from the 21st repeat on, every 40 ms
        }
    }

    void repeatStopsOnCancelAndDestruction()
    {
        FakeClock clock;
        int calls = 0;
        auto *button = new RepeatIconButton(KitGlyph::plusCircle, {}, [&] { ++calls; }, nullptr, &clock);
        button->show();
        QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
        clock.advanceToMs(700);
        QCOMPARE(calls, 2);
        button->hide(); // the pointer is cancelled with the view
        QCOMPARE(clock.activeCount(), 0);
        clock.advanceToMs(2000);
        QCOMPARE(calls, 2);

        button->show();
        QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
        clock.advanceToMs(2600);
        QVERIFY(clock.activeCount() > 0);
        delete button;
        QCOMPARE(clock.activeCount(), 0);

        RepeatIconButton disabled(KitGlyph::plusCircle, {}, nullptr, nullptr, &clock);
        QVERIFY(!disabled.isEnabled());
        QCOMPARE(disabled.iconSize(), QSize(32, 32));
    }

    void barSlotLinesUp_data()
    {
        QTest::addColumn<bool>("labelSpace");
        QTest::addColumn<int>("height");
        QTest::newRow("plain") << false << 38;
        QTest::newRow("with label space") << true << 55;
    }
    void barSlotLinesUp()
    {
        QFETCH(bool, labelSpace);
        QFETCH(int, height);
        BarIconButton slot(new PalvoIconView(PalvoIcon::help, 26), labelSpace);
        slot.show();
        QCOMPARE(slot.sizeHint().height(), height);
    }

    void bareBarIconShrinksAndTaps()
    {
        int taps = 0;
        auto *icon = new PalvoIconView(PalvoIcon::help, 26, true);
        BareBarIcon bare(icon, QStringLiteral("Help"), [&] { ++taps; });
        bare.resize(40, 40);
        bare.show();
        QCOMPARE(bare.cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(bare.toolTip(), QStringLiteral("Help"));
        QTest::mousePress(&bare, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(bare.pressAnimator()->animation()->duration(), 90);
        bare.pressAnimator()->animation()->pause();
        bare.pressAnimator()->animation()->setCurrentTime(90);
        QCOMPARE(bare.currentScale(), 0.88);
        QCOMPARE(bare.pose().scale, 0.88);
        QTest::mouseRelease(&bare, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(taps, 1);
        bare.pressAnimator()->animation()->setCurrentTime(90);
        QCOMPARE(bare.currentScale(), 1.0);
        // Released off the icon: no tap.
        QTest::mousePress(&bare, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseRelease(&bare, Qt::LeftButton, {}, QPoint(90, 90));
        QCOMPARE(taps, 1);
    }

    void labeledButtonWithAndWithoutAction_data()
    {
        QTest::addColumn<bool>("withAction");
        QTest::addColumn<bool>("withIcon");
        QTest::newRow("icon, active") << true << true;
        QTest::newRow("icon, disabled") << false << true;
        QTest::newRow("glyph, active") << true << false;
        QTest::newRow("glyph, disabled") << false << false;
    }
    void labeledButtonWithAndWithoutAction()
    {
        QFETCH(bool, withAction);
        QFETCH(bool, withIcon);
        FakeKit kit;
        int taps = 0;
        LabeledIconButton::Options o;
        if (withIcon)
            o.icon = PalvoIcon::trash;
        o.tone = WellTone::caution;
        auto *button = new LabeledIconButton(Labels::lblDelete, withAction ? std::function<void()>([&] { ++taps; })
                                                                           : std::function<void()>(),
                                             o);
        auto *layout = new QVBoxLayout(&kit.host);
        layout->addWidget(button);
        kit.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&kit.host));
        QCOMPARE(button->well()->isDisabledWell(), !withAction);
        QCOMPARE(button->well()->fill(), withAction ? wellToneFill(WellTone::caution, false)
                                                    : IconWell::dimFill(WellTone::caution, false));
        QCOMPARE(button->bounce()->bounceEnabled(), withAction);
        // A press on the well or the label is a press on the whole button.
        QTest::mousePress(button->well(), Qt::LeftButton, {}, button->well()->rect().center());
        if (withAction)
            QCOMPARE(button->bounce()->animation()->state(), QAbstractAnimation::Running);
        else
            QCOMPARE(button->bounce()->animation()->state(), QAbstractAnimation::Stopped);
        QTest::mouseRelease(button->well(), Qt::LeftButton, {}, button->well()->rect().center());
        QCOMPARE(taps, withAction ? 1 : 0);
    }

    void rowAddsWithTheAddWell()
    {
        int taps = 0;
        LabeledIconButtonRow row(Labels::lblNewPlaylist, [&] { ++taps; });
        row.show();
        QCOMPARE(row.well()->icon(), PalvoIcon::add);
        QCOMPARE(row.well()->tone(), WellTone::normal);
        QTest::mouseClick(row.well(), Qt::LeftButton, {}, row.well()->rect().center());
        QCOMPARE(taps, 1);
    }
};

QTEST_MAIN(TestButtons)
#include "tst_buttons.moc"
