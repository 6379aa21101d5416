/*
 * Exercises the kit's buttons as live widgets: their sizes, the timing of repeats, the press
 * feedback and the callback a tap runs. Repeat buttons take a FakeClock, so their call times can
 * be compared exactly, while press and bounce animations are moved to a chosen moment with
 * setCurrentTime. Presses often go to a child such as the well, to show that the button as a whole
 * answers. The fitting tests also render the button to an image and measure its ink, because
 * geometry alone does not show what is drawn.
 */
#include "kit_fakes.h"
#include "fake_clock.h"
#include "../icons/image_checks.h"

#include "core/icons/icon_views.h"
#include "core/icons/icon_well.h"
#include "core/labels/label.h"
#include "core/motion/press_animator.h"
#include "core/motion/tap_bounce.h"
#include "core/widgets/bar_buttons.h"
#include "core/labels/ruby_text_block.h"
#include "core/widgets/labeled_icon_button.h"
#include "core/widgets/repeat_icon_button.h"

#include <QHBoxLayout>
#include <QTest>
#include <QVBoxLayout>
#include <QtMath>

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
        // The width holds at `narrow` up to a 600 px window and at `wide` from 1100 px, and is
        // linear between. 850 is halfway, so 39 + 38 / 2 = 58; 725 is a quarter of the way, so 76
        // + 74 / 4 = 94.5.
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
        // Only the window is resized; the inner widget keeps its own default size, so the result
        // has to come from the window's width.
        QWidget inner(&top);
        QCOMPARE(navButtonWidth(&inner, narrow, wide), expected);
    }

    void repeatSchedule_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<QList<int>>("callTimes"); // the last one is the release's tap
        QTest::newRow("short tap") << 300 << QList<int>{300};
        QTest::newRow("just before the first repeat") << 519 << QList<int>{519};
        // The first repeat comes at 520 ms, then the gaps shrink by 4 ms: 116, 112, 108, 104. The
        // next would fall at 1060, after the release at 1000, which adds its own call.
        QTest::newRow("one second") << 1000 << QList<int>{520, 636, 748, 856, 960, 1000};
    }
    void repeatSchedule()
    {
        QFETCH(int, holdMs);
        QFETCH(QList<int>, callTimes);
        FakeClock clock;
        QList<int> calls;
        // The callback notes the fake time of each call, on the same clock that drives the
        // repeats, so a wrong gap shows up and not just a wrong count.
        RepeatIconButton button(
            KitGlyph::plusCircle, QStringLiteral("Faster"), [&] { calls << int(clock.elapsedMs()); }, nullptr, &clock);
        button.show();
        QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
        clock.advanceToMs(holdMs);
        QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
        QCOMPARE(calls, callTimes);
        // The release has to stop the pending repeat as well as count as a tap, or calls would go
        // on with no finger down.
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
        // Guards the loop below: with too few calls it would pass without reaching the steady 40
        // ms gaps, which start at i = 20.
        QVERIFY(calls.size() > 30);
        for (int i = 1; i < calls.size(); ++i) {
            const int gap = calls[i] - calls[i - 1];
            // i = 1 expects 116 ms and i = 19 expects 44; at i = 20 the formula would give 40 too,
            // so the ramp meets the floor without a jump.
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
        // By 700 ms the repeats at 520 and 636 have run and the one at 748 is still due.
        clock.advanceToMs(700);
        QCOMPARE(calls, 2);
        button->hide(); // the pointer is cancelled with the view
        QCOMPARE(clock.activeCount(), 0);
        // Well past the next due time: a cancelled press makes no more repeats and no closing tap
        // either.
        clock.advanceToMs(2000);
        QCOMPARE(calls, 2);

        button->show();
        QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
        // Pressed at 2000, the first repeat runs at 2520, so at 2600 a further one is waiting when
        // the button is deleted.
        clock.advanceToMs(2600);
        QVERIFY(clock.activeCount() > 0);
        // The clock outlives the button, so a timer left on it would call into a deleted object.
        delete button;
        QCOMPARE(clock.activeCount(), 0);

        // A null callback is accepted and leaves the button disabled rather than failing when
        // pressed.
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
        // Both rows use the same 26 px icon, so the 17 px between 38 and 55 come from the label
        // space alone.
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
        // Paused first so that real time cannot move the animation, then set to its 90 ms end,
        // where the scale is exactly 0.88.
        bare.pressAnimator()->animation()->pause();
        bare.pressAnimator()->animation()->setCurrentTime(90);
        QCOMPARE(bare.currentScale(), 0.88);
        QCOMPARE(bare.pose().scale, 0.88);
        QTest::mouseRelease(&bare, Qt::LeftButton, {}, QPoint(20, 20));
        // The tap is counted on release, before the animation back to full size has been moved on.
        QCOMPARE(taps, 1);
        bare.pressAnimator()->animation()->setCurrentTime(90);
        QCOMPARE(bare.currentScale(), 1.0);
        // Released off the icon: no tap.
        QTest::mousePress(&bare, Qt::LeftButton, {}, QPoint(20, 20));
        // (90, 90) lies outside the 40 by 40 widget, though the release is still delivered to it.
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
        // An empty std::function, not a separate flag, is what makes the button disabled. Both
        // arms of the conditional are spelled as std::function so that they share a type.
        auto *button = new LabeledIconButton(Labels::lblDelete, withAction ? std::function<void()>([&] { ++taps; })
                                                                           : std::function<void()>(),
                                             o);
        auto *layout = new QVBoxLayout(&kit.host);
        // The layout belongs to the host, so adding the button reparents it there and it is
        // deleted with the kit.
        layout->addWidget(button);
        kit.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&kit.host));
        QCOMPARE(button->well()->isDisabledWell(), !withAction);
        QCOMPARE(button->well()->fill(), withAction ? wellToneFill(WellTone::caution, false)
                                                    : IconWell::dimFill(WellTone::caution, false));
        QCOMPARE(button->bounce()->bounceEnabled(), withAction);
        // A press on the well or the label is a press on the whole button.
        QTest::mousePress(button->well(), Qt::LeftButton, {}, button->well()->rect().center());
        // Without an action the press must not even start the bounce, so a disabled button gives
        // no sign of being pressable.
        if (withAction)
            QCOMPARE(button->bounce()->animation()->state(), QAbstractAnimation::Running);
        else
            QCOMPARE(button->bounce()->animation()->state(), QAbstractAnimation::Stopped);
        QTest::mouseRelease(button->well(), Qt::LeftButton, {}, button->well()->rect().center());
        QCOMPARE(taps, withAction ? 1 : 0);
    }

    // Given less room than its natural size the button is drawn shrunk as a
    // whole (fill, well, gap and label together), centred; given more it never
    // grows. Its children sit where they are drawn, so taps and checks agree.
    void labeledButtonShrinksToFit_data()
    {
        QTest::addColumn<bool>("withIcon");
        QTest::addColumn<double>("widthShare");
        QTest::addColumn<double>("heightShare");
        QTest::addColumn<double>("scale");
        // The expected scale is the smallest of the width share, the height share and 1: shares of
        // 0.6 and 0.9 give 0.6, while 2.0 and 1.5 give 1.
        for (bool icon : {true, false}) {
            const char *kind = icon ? "icon" : "glyph";
            QTest::addRow("%s, natural", kind) << icon << 1.0 << 1.0 << 1.0;
            QTest::addRow("%s, more room", kind) << icon << 2.0 << 1.5 << 1.0;
            QTest::addRow("%s, short", kind) << icon << 1.0 << 0.7 << 0.7;
            QTest::addRow("%s, narrow", kind) << icon << 0.8 << 1.2 << 0.8;
            QTest::addRow("%s, both, the tighter wins", kind) << icon << 0.6 << 0.9 << 0.6;
            QTest::addRow("%s, under the layout's floor", kind) << icon << 0.3 << 0.4 << 0.3;
        }
    }
    void labeledButtonShrinksToFit()
    {
        QFETCH(bool, withIcon);
        QFETCH(double, widthShare);
        QFETCH(double, heightShare);
        QFETCH(double, scale);
        FakeKit kit;
        LabeledIconButton::Options o;
        if (withIcon)
            o.icon = PalvoIcon::trash;
        o.background = QColor(0, 0, 255, 60); // the fill shrinks too
        int taps = 0;
        auto *button = new LabeledIconButton(Labels::lblDelete, [&] { ++taps; }, o, &kit.host);
        const QSize natural = button->sizeHint();
        // Three times the natural size leaves space for the roomiest row, 2.0 by 1.5, inside the
        // host.
        kit.host.resize(natural * 3);
        kit.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&kit.host));
        // The button is in no layout, so its geometry can be forced to sizes a layout might
        // refuse. Posted events are delivered before rendering so that queued layout work is
        // included in the picture.
        const auto drawnAt = [&](QSize size) {
            button->setGeometry(QRect(QPoint(0, 0), size));
            QCoreApplication::sendPostedEvents();
            return renderWidget(*button);
        };
        const QImage fullImage = drawnAt(natural);
        const QRect full = opaqueBounds(fullImage);
        // A blank or nearly blank reference image would make the comparisons below meaningless.
        QVERIFY(full.width() > 30 && full.height() > 40);

        const QSize room(qRound(natural.width() * widthShare), qRound(natural.height() * heightShare));
        const QImage image = drawnAt(room);
        const QRect drawn = opaqueBounds(image);
        // The room is rounded to whole pixels, so the scale can miss the share slightly: 61 px at
        // 0.8 becomes 49, which is 0.803.
        QVERIFY2(qAbs(button->fitScale() - scale) < 0.02, qPrintable(QString::number(button->fitScale())));
        // If the hint followed the shrunk size, a layout would have no reason to give the room
        // back.
        QCOMPARE(button->sizeHint(), natural); // the hint stays the natural size
        if (scale == 1) {
            QCOMPARE(button->well()->size(), button->well()->sizeHint());
        } else {
            // Two pixels of slack allow for rounding and soft edges, which move the outermost ink
            // a little when drawn at a fraction.
            QVERIFY2(qAbs(drawn.width() - full.width() * scale) <= 2 && qAbs(drawn.height() - full.height() * scale) <= 2,
                     qPrintable(QStringLiteral("%1x%2 from %3x%4").arg(drawn.width()).arg(drawn.height())
                                    .arg(full.width()).arg(full.height())));
            QVERIFY(QRect(QPoint(0, 0), room).contains(drawn));
            // Pixel columns run from 0 to width - 1, so the middle of a 100 px room is 49.5, not
            // 50.
            QVERIFY(qAbs(drawn.center().x() - (room.width() - 1) / 2.0) <= 1.5);
            QVERIFY(qAbs(drawn.center().y() - (room.height() - 1) / 2.0) <= 1.5);
            // The well and label are drawn, not left blank: ink covers the shrunk share.
            QVERIFY(opaquePixels(image) > opaquePixels(fullImage) * scale * scale * 0.8);
            // The label is placed where it is drawn, at the shrunk size; the well, of a
            // fixed size, about the centre it is drawn at.
            QVERIFY(qAbs(button->label()->height() - button->label()->sizeHint().height() * scale) <= 1.5);
            QVERIFY(qAbs(button->label()->width() - button->label()->sizeHint().width() * scale) <= 1.5);
            // The well's own rectangle is larger than its drawn form here, so only its centre is
            // compared with the ink.
            const QPointF wellCentre = QRectF(button->well()->geometry()).center();
            QVERIFY(qAbs(wellCentre.x() - drawn.center().x()) <= 2);
            QVERIFY(wellCentre.y() < button->label()->geometry().top());
        }
        // The well keeps its diameter: the body is drawn shrunk, not rebuilt smaller.
        QCOMPARE(button->well()->diameter(), 38.0);
        // The whole button is still the tap target.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(room.width() / 2, room.height() / 2));
        QCOMPARE(taps, 1);
        // Back at its natural size it draws as before.
        QCOMPARE(drawnAt(natural), fullImage);
    }

    // In a bar too narrow for its buttons, each gives up room and shrinks
    // instead of being cut off; a press still bounces the shrunk body.
    void labeledButtonsShrinkInATightBar()
    {
        FakeKit kit;
        auto *bar = new QWidget(&kit.host);
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        QList<LabeledIconButton *> buttons;
        for (int i = 0; i < 3; ++i) {
            LabeledIconButton::Options o;
            o.icon = PalvoIcon::add;
            buttons << new LabeledIconButton(Labels::lblNewPlaylist, [] {}, o, bar);
            row->addWidget(buttons.last());
        }
        // Read once all three buttons are in the row, so it is the width at which none has to
        // shrink.
        const int natural = bar->sizeHint().width();
        // Three quarters of that width, with no margins or spacing to absorb the loss, forces the
        // buttons themselves well under the 0.95 checked below.
        bar->setGeometry(0, 0, natural * 3 / 4, bar->sizeHint().height());
        kit.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&kit.host));
        for (LabeledIconButton *b : buttons) {
            QVERIFY(b->fitScale() < 0.95);
            QVERIFY(bar->rect().contains(b->geometry()));
            const QRect ink = opaqueBounds(renderWidget(*b));
            // right() is the last column inside the rectangle, so this asks for at least one clear
            // column on each side; ink touching an edge would suggest it was cut.
            QVERIFY(ink.left() > 0 && ink.right() < b->width() - 1); // nothing cut at the sides
        }
        // Mid-press the bounce draws the shrunk body through its effect, smaller
        // still (the faint press ink is left out of the measure).
        LabeledIconButton *first = buttons.first();
        // Grows a box around pixels more than half opaque. It starts as a null rectangle, which
        // leaves a union unchanged, so an image without strong ink gives a null box.
        const auto strongInk = [](const QImage &img) {
            QRect box;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (qAlpha(img.pixel(x, y)) > 128)
                        box |= QRect(x, y, 1, 1);
            return box;
        };
        const QRect resting = strongInk(renderWidget(*first));
        QTest::mousePress(first->well(), Qt::LeftButton, {}, first->well()->rect().center());
        QCOMPARE(first->bounce()->animation()->state(), QAbstractAnimation::Running);
        // Jumps to the end of the press, where the bounce is smallest, without waiting in real
        // time.
        first->bounce()->animation()->setCurrentTime(first->bounce()->animation()->duration());
        QVERIFY(first->bounce()->currentScale() < 0.95);
        const QRect pressed = strongInk(renderWidget(*first));
        QVERIFY2(pressed.width() < resting.width() - 2 && resting.contains(pressed),
                 qPrintable(QStringLiteral("%1 wide pressed, %2 at rest").arg(pressed.width()).arg(resting.width())));
        QTest::mouseRelease(first->well(), Qt::LeftButton, {}, first->well()->rect().center());
        // The duration is asked for again after the release, so the way back is driven to its end
        // even if it lasts a different time from the press.
        first->bounce()->animation()->setCurrentTime(first->bounce()->animation()->duration());
        // Has to match exactly: a leftover scale from the bounce would show as a smaller box.
        QCOMPARE(strongInk(renderWidget(*first)), resting);
    }

    void rowAddsWithTheAddWell()
    {
        int taps = 0;
        LabeledIconButtonRow row(Labels::lblNewPlaylist, [&] { ++taps; });
        row.show();
        QCOMPARE(row.well()->icon(), PalvoIcon::add);
        QCOMPARE(row.well()->tone(), WellTone::normal);
        // The click goes to the well, a child, and still has to run the row's callback exactly
        // once.
        QTest::mouseClick(row.well(), Qt::LeftButton, {}, row.well()->rect().center());
        QCOMPARE(taps, 1);
    }
};

QTEST_MAIN(TestButtons)
#include "tst_buttons.moc"
