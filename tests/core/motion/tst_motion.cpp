/*
 * Checks the motion helpers: the stagger and the on/off switches first, then the widgets that
 * bounce on a press, pop in, slide in and pulse. Widgets go into a FakeKit host, where the app's
 * setting and the ReducedMotion override decide whether they move. Entrances wait for the first
 * frame, so their tests show the host, check the waiting pose and then call firstFrame(). From
 * there a test pauses the animation and sets the time by hand, which makes the values exact and
 * independent of how fast the machine runs.
 */
#include "../widgets/kit_fakes.h"

#include "core/motion/entrance.h"
#include "core/motion/motion_enabled.h"
#include "core/motion/pulse.h"
#include "core/motion/reduced_motion.h"
#include "core/motion/tap_bounce.h"

#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// Returned without a parent, for the caller to place. The fixed size keeps a layout from
// stretching it, so sizes can be compared exactly.
QWidget *box(int w = 80, int h = 40)
{
    auto *b = new QPushButton(QStringLiteral("x"));
    b->setFixedSize(w, h);
    return b;
}

// Adding the view to the host's layout makes the host its parent, which then deletes it. To be
// called once per kit, since a widget takes one layout only.
void showIn(FakeKit &kit, QWidget *view)
{
    auto *layout = new QVBoxLayout(&kit.host);
    layout->addWidget(view);
    kit.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&kit.host));
}

// Lets the "after the first frame" callbacks run.
void firstFrame() { QCoreApplication::processEvents(); }

} // namespace

class TestMotion : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { ReducedMotion::clearOverride(); }

    void staggerIsClamped_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("ms");
        QTest::newRow("negative") << -3 << 0;
        QTest::newRow("first") << 0 << 0;
        QTest::newRow("second") << 1 << 45;
        // 12 * 45 = 540 is the longest wait: index 13 would give 585 and is held at 540, while -3
        // would give -135 and is held at 0.
        QTest::newRow("13th") << 12 << 540;
        QTest::newRow("14th") << 13 << 540;
        QTest::newRow("far") << 20 << 540;
    }
    void staggerIsClamped()
    {
        QFETCH(int, index);
        QFETCH(int, ms);
        QCOMPARE(AppMotion::staggerFor(index), std::chrono::milliseconds(ms));
    }

    void switchesCombine_data()
    {
        QTest::addColumn<bool>("setting");
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<bool>("motion");
        QTest::newRow("both allow") << true << false << true;
        QTest::newRow("setting off") << false << false << false;
        QTest::newRow("platform asks") << true << true << false;
    }
    void switchesCombine()
    {
        QFETCH(bool, setting);
        QFETCH(bool, reduced);
        QFETCH(bool, motion);
        FakeKit kit;
        kit.animations.enabled = setting;
        ReducedMotion::overrideForTesting(reduced);
        // Declared after the kit, so it is destroyed first and leaves the host before the host
        // deletes its children.
        QWidget child(&kit.host);
        QCOMPARE(motionEnabled(&child), motion);
        // Follows the setting alone, whatever the platform asks; in the last row the two functions
        // differ.
        QCOMPARE(animationsEnabled(&child), setting);
    }

    void tapBounceShrinksThenSpringsBack()
    {
        FakeKit kit;
        QWidget *button = box();
        int clicks = 0;
        connect(static_cast<QPushButton *>(button), &QPushButton::clicked, [&] { ++clicks; });
        auto *bounce = new TapBounce(button, 0.9);
        showIn(kit, bounce);

        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
        QVariantAnimation *c = bounce->animation();
        QCOMPARE(c->duration(), 90);
        c->pause();
        c->setCurrentTime(45);
        QVERIFY(bounce->currentScale() < 1 && bounce->currentScale() > 0.9);
        c->setCurrentTime(90);
        QCOMPARE(bounce->currentScale(), 0.9);
        QCOMPARE(bounce->pose().scale, 0.9);
        QCOMPARE(button->geometry().size(), QSize(80, 40)); // painting only, no relayout

        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(clicks, 1); // the child still gets its click
        QVERIFY(bounce->isReversing());
        // The release reuses the same animation object with a new duration, so c still points at
        // the right one.
        QCOMPARE(c->duration(), 260);
        c->pause();
        double lowest = 1, highest = 0;
        bool wobbled = false;
        double previous = 0.9;
        for (int t = 0; t <= 260; t += 2) {
            c->setCurrentTime(t);
            const double s = bounce->currentScale();
            lowest = std::min(lowest, s);
            highest = std::max(highest, s);
            // Only the first half of the 260 ms counts here, and the 1e-6 keeps rounding noise
            // from passing as a wobble.
            if (t < 130 && s < previous - 1e-6)
                wobbled = true; // moves back towards the pressed size before growing
            previous = s;
        }
        QVERIFY(lowest >= 0.9 - 1e-9);
        QVERIFY(highest <= 1 + 1e-9);
        QVERIFY(wobbled);
        QCOMPARE(bounce->currentScale(), 1.0);
    }

    void tapBounceIsStillWhenOff_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("setting");
        QTest::addColumn<bool>("reduced");
        QTest::newRow("disabled") << false << true << false;
        QTest::newRow("setting off") << true << false << false;
        QTest::newRow("reduced motion") << true << true << true;
    }
    void tapBounceIsStillWhenOff()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, setting);
        QFETCH(bool, reduced);
        FakeKit kit;
        kit.animations.enabled = setting;
        ReducedMotion::overrideForTesting(reduced);
        QWidget *button = box();
        QSignalSpy clicks(static_cast<QPushButton *>(button), &QPushButton::clicked);
        auto *bounce = new TapBounce(button, 0.9, enabled);
        showIn(kit, bounce);
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(bounce->animation()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(bounce->pose(), PaintPose{});
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(clicks.count(), 1);
    }

    void popInWaitsForItsStagger_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("delay");
        QTest::newRow("first") << 0 << 0;
        QTest::newRow("fourth") << 3 << 135;
        QTest::newRow("13th") << 12 << 540;
        QTest::newRow("30th") << 29 << 540;
    }
    void popInWaitsForItsStagger()
    {
        QFETCH(int, index);
        QFETCH(int, delay);
        FakeKit kit;
        auto *pop = new PopIn(box(), index, 0.86, -14);
        showIn(kit, pop);
        QCOMPARE(pop->pose().opacity, 0.0); // invisible until it starts
        firstFrame();
        // With index 0 the interval is 0, so the timer may already have fired; a started entrance
        // is just as good as a waiting one.
        QVERIFY(pop->staggerTimer()->isActive() || pop->isStarted());
        QCOMPARE(pop->staggerTimer()->interval(), delay);
        // An entrance that began before the spy existed can miss its state change, so isStarted()
        // is accepted as well. The 3000 ms leave ample room for the longest wait of 540 ms.
        QVERIFY(QSignalSpy(pop->animation(), &QAbstractAnimation::stateChanged).wait(3000) || pop->isStarted());
        QVERIFY(pop->isStarted());
        QVariantAnimation *c = pop->animation();
        QCOMPARE(c->duration(), 320);
        c->pause();
        c->setCurrentTime(0);
        QCOMPARE(pop->pose().scale, 0.86);
        QCOMPARE(pop->pose().offset, QPointF(0, -14));
        c->setCurrentTime(160);
        QVERIFY(pop->pose().opacity > 0.45 && pop->pose().opacity < 0.55); // linear fade
        c->setCurrentTime(320);
        QCOMPARE(pop->pose(), PaintPose{});
    }

    void popInOvershootsSlightly()
    {
        FakeKit kit;
        auto *pop = new PopIn(box(), 0, 0.5, 0);
        double top = 0;
        // poseFor() takes the progress directly, so the curve can be sampled without showing the
        // widget or running a clock.
        for (int i = 0; i <= 100; ++i)
            top = std::max(top, pop->poseFor(i / 100.0, true).scale);
        QVERIFY(top > 1.0 && top < 1.1);
        QCOMPARE(pop->poseFor(0.7, false).scale, 0.5); // not started: held at the start pose
    }

    void entrancesAreStillWithMotionOff_data()
    {
        QTest::addColumn<bool>("setting");
        QTest::addColumn<bool>("reduced");
        QTest::newRow("setting off") << false << false;
        QTest::newRow("reduced motion") << true << true;
    }
    void entrancesAreStillWithMotionOff()
    {
        QFETCH(bool, setting);
        QFETCH(bool, reduced);
        FakeKit kit;
        kit.animations.enabled = setting;
        ReducedMotion::overrideForTesting(reduced);
        auto *pop = new PopIn(box(), 5);
        auto *slide = new SlideInPanel(box(200, 300));
        auto *layout = new QVBoxLayout(&kit.host);
        layout->addWidget(pop);
        layout->addWidget(slide);
        kit.host.show();
        QCOMPARE(pop->pose(), PaintPose{}); // at once, opaque, in place
        QCOMPARE(slide->reveal(), 1.0);
        // Checked again after the first frame, where an entrance would begin, to show that nothing
        // starts late.
        firstFrame();
        QCOMPARE(pop->pose(), PaintPose{});
        QCOMPARE(slide->reveal(), 1.0);
        // The child's parent is the clip box; with motion off it must cover the whole panel, or
        // part of the child would stay hidden.
        QCOMPARE(slide->child()->parentWidget()->geometry(), slide->rect()); // shown whole
        if (!setting)
            QVERIFY(!pop->staggerTimer()->isActive());
    }

    // The panel is uncovered from its right edge: a clip box grows leftwards while
    // the child stays at full width in its place.
    void slideRevealsFromTheRight()
    {
        FakeKit kit;
        auto *panel = new QWidget;
        auto *slide = new SlideInPanel(panel);
        slide->setFixedSize(200, 300);
        showIn(kit, slide);
        QCOMPARE(slide->reveal(), 0.0001);
        firstFrame();
        QVariantAnimation *c = slide->animation();
        QCOMPARE(c->state(), QAbstractAnimation::Running);
        QCOMPARE(c->duration(), 280);
        c->pause();
        c->setCurrentTime(140);
        QCOMPARE(slide->reveal(), 1 - 0.125); // ease-out-cubic at half time
        QWidget *clip = panel->parentWidget();
        // Half way the reveal is 0.875, so the clip is 0.875 * 200 = 175 wide and begins at 200 -
        // 175 = 25.
        QCOMPARE(clip->geometry(), QRect(25, 0, 175, 300));
        // The clip begins at 25, so the child has to sit at -25 inside it to stay in place;
        // without that shift the content would slide along with the edge.
        QCOMPARE(panel->mapTo(slide, QPoint(0, 0)), QPoint(0, 0));
        QCOMPARE(panel->size(), QSize(200, 300));
        c->setCurrentTime(280);
        QCOMPARE(slide->reveal(), 1.0);
        QCOMPARE(clip->geometry(), QRect(0, 0, 200, 300));
        // The reveal has a floor of 0.0001 and does not reach 0, even at the very start.
        QCOMPARE(SlideInPanel::revealFor(0), 0.0001);

        slide->hide(); // shown again: slides in again
        slide->show();
        QCOMPARE(slide->reveal(), 0.0001);
        firstFrame();
        QCOMPARE(c->state(), QAbstractAnimation::Running);
    }

    // Popping rows inside a sliding panel draw through one effect each, none
    // stacked over another: no painter clash while both move.
    void slideAndPopInDrawTogether()
    {
        FakeKit kit;
        QStringList warnings;
        // A message handler is a plain function pointer, so the lambda can capture nothing; a
        // static pointer leads it to the local list.
        static QStringList *sink = nullptr;
        sink = &warnings;
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            if (sink)
                *sink << m;
        });
        auto *panel = new QWidget;
        auto *rows = new QVBoxLayout(panel);
        QList<PopIn *> pops;
        for (int i = 0; i < 3; ++i) {
            pops << new PopIn(box(), i);
            rows->addWidget(pops.last());
        }
        auto *slide = new SlideInPanel(panel);
        slide->setFixedSize(200, 300);
        showIn(kit, slide);
        firstFrame();
        slide->animation()->pause();
        slide->animation()->setCurrentTime(100);
        for (PopIn *pop : pops) {
            // Stops the stagger from starting the row later on. Each row is then started and held
            // at 160 ms by hand, so all three are half way through while the panel is only part
            // open.
            pop->staggerTimer()->stop();
            pop->animation()->start();
            pop->animation()->pause();
            pop->animation()->setCurrentTime(160);
            QVERIFY(!pop->pose().isIdentity());
        }
        const QImage frame = kit.host.grab().toImage();
        // Put back before the checks below, which return on failure, and before the local list
        // that the sink points to is gone.
        qInstallMessageHandler(previous);
        sink = nullptr;
        const QStringList clashes = warnings.filter(QStringLiteral("paint"), Qt::CaseInsensitive); // the window system talks too
        QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join('\n')));
        QVERIFY(!frame.isNull());
    }

    // A widget its list places itself pops in through an effect of its own; when
    // something replaces that effect the entrance ends without touching it.
    void attachedEntrance()
    {
        FakeKit kit;
        QWidget *item = box();
        PopInEntrance *entrance = PopInEntrance::attach(item, 3);
        showIn(kit, item);
        const QRect placed = item->geometry();
        QCOMPARE(entrance->pose().opacity, 0.0);
        firstFrame();
        QCOMPARE(entrance->staggerTimer()->interval(), 135);
        QVERIFY(QSignalSpy(entrance->staggerTimer(), &QTimer::timeout).wait(3000));
        QVERIFY(entrance->isStarted());
        entrance->animation()->pause();
        entrance->animation()->setCurrentTime(0);
        QCOMPARE(entrance->pose().scale, 0.86);
        QCOMPARE(entrance->pose().offset, QPointF(0, -14));
        QCOMPARE(item->geometry(), placed); // drawn moved, never moved
        entrance->animation()->setCurrentTime(320);
        QCOMPARE(entrance->pose(), PaintPose{});

        // Goes back to the middle of the entrance, so the effect is replaced while its pose is not
        // at rest.
        entrance->animation()->setCurrentTime(100);
        auto *fade = new QGraphicsOpacityEffect;
        item->setGraphicsEffect(fade); // deletes the entrance's effect
        // The next step finds its effect gone. At 200 of 320 ms the pose would not be at rest yet,
        // so the rest pose below shows that the entrance gave up.
        entrance->animation()->setCurrentTime(200);
        QCOMPARE(item->graphicsEffect(), fade);
        QCOMPARE(entrance->pose(), PaintPose{});
        QCOMPARE(entrance->animation()->state(), QAbstractAnimation::Stopped);
    }

    void pulseFollowsActiveAndTheSettingOnly()
    {
        FakeKit kit;
        ReducedMotion::overrideForTesting(true); // does not stop a pulse
        auto *pulse = new AnimatedPulse(box(), 900ms, 1.12, true);
        showIn(kit, pulse);
        QVERIFY(pulse->isPulsing());
        QVariantAnimation *c = pulse->animation();
        c->pause();
        // 900 ms is one way: the scale reaches 1.12 there and is back at 1 after 1800 ms.
        c->setCurrentTime(900);
        QCOMPARE(pulse->currentScale(), 1.12);
        c->setCurrentTime(1800);
        QCOMPARE(pulse->currentScale(), 1.0);
        // Parks the pulse between its ends, so that the return to 1 on setActive(false) is a real
        // change.
        c->setCurrentTime(450);
        QVERIFY(pulse->currentScale() > 1.0);

        pulse->setActive(false); // back to normal size at once
        QVERIFY(!pulse->isPulsing());
        QCOMPARE(pulse->currentScale(), 1.0);
        pulse->setActive(true);
        QVERIFY(pulse->isPulsing());

        // Active stays on through both switches, so the pulse has to resume by itself when the
        // setting returns.
        kit.animations.set(false);
        QVERIFY(!pulse->isPulsing());
        QCOMPARE(pulse->currentScale(), 1.0);
        kit.animations.set(true);
        QVERIFY(pulse->isPulsing());
    }
};

QTEST_MAIN(TestMotion)
#include "tst_motion.moc"
