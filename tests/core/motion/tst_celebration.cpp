/*
 * Checks Lottie playback, the confetti burst, the overlay on an active control and the animated
 * badge. Widgets are put in a FakeKit host, whose animation setting works together with the
 * ReducedMotion override to decide what moves. To look at one moment, a test pauses the animation
 * and sets its time by hand, then reads the pose or counts opaque pixels in a rendered image. The
 * asset root and the motion override outlive a single test, so AssetRoot's destructor and
 * cleanup() put them back for the next one.
 */
#include "../icons/image_checks.h"
#include "../widgets/kit_fakes.h"

#include "core/icons/palvo_icon.h"
#include "core/motion/celebration.h"
#include "core/motion/confetti.h"
#include "core/motion/lottie_view.h"
#include "core/motion/reduced_motion.h"

#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <random>

namespace {


// An asset root holding a copy of the bundled animations plus a broken one.
struct AssetRoot
{
    QTemporaryDir dir;
    AssetRoot()
    {
        // QFile::copy() and open() do not create folders, so both must exist first.
        QDir(dir.path()).mkpath(QStringLiteral("assets/animations"));
        QDir(dir.path()).mkpath(QStringLiteral("assets/icons/light"));
        QFile::copy(QStringLiteral(":/assets/animations/listening.json"), dir.filePath("assets/animations/listening.json"));
        QFile::copy(QStringLiteral(":/assets/icons/light/trophy.png"), dir.filePath("assets/icons/light/trophy.png"));
        QFile broken(dir.filePath("assets/animations/broken.json"));
        broken.open(QIODevice::WriteOnly);
        // Cut off inside the layers array, so it is not valid JSON. The next file is valid JSON
        // but holds nothing of an animation. Both are flushed when the QFile objects end with the
        // constructor, before a test loads them.
        broken.write("{\"v\":\"5.7.4\",\"layers\":[");
        QFile wrong(dir.filePath("assets/animations/not_animation.json"));
        wrong.open(QIODevice::WriteOnly);
        wrong.write("{\"hello\":1}");
        // Ends in a slash like the default :/ because asset names such as
        // assets/animations/broken.json carry none in front.
        PalvoAssets::setRoot(dir.path() + QLatin1Char('/'));
    }
    ~AssetRoot() { PalvoAssets::setRoot(QStringLiteral(":/")); }
};

} // namespace

class TestCelebration : public QObject
{
    Q_OBJECT
private slots:
    // Runs after each test row, failed ones too, so an override cannot reach the next test.
    void cleanup() { ReducedMotion::clearOverride(); }

    void bundledAnimationsPlay_data()
    {
        QTest::addColumn<QString>("asset");
        QTest::newRow("congrats") << "assets/animations/congrats.json";
        QTest::newRow("listening") << "assets/animations/listening.json";
    }
    void bundledAnimationsPlay()
    {
        QFETCH(QString, asset);
        const auto loaded = LottieAnimation::load(asset);
        QVERIFY2(loaded.animation, qPrintable(loaded.error));
        QVERIFY(loaded.animation->totalFrames() > 10);
        const QImage first = loaded.animation->renderFrame(5, QSize(96, 96));
        const QImage later = loaded.animation->renderFrame(loaded.animation->totalFrames() / 2, QSize(96, 96));
        QCOMPARE(first.format(), QImage::Format_ARGB32_Premultiplied);
        QVERIFY(opaquePixels(first) > 50);
        QVERIFY(first != later); // it moves
    }

    void confettiIsTheSameOnEveryBurst()
    {
        const auto a = ConfettiBurst::makePieces();
        // A second call has to start from the seed again; a generator kept between calls would
        // give other pieces here.
        const auto b = ConfettiBurst::makePieces();
        QCOMPARE(a.size(), std::size_t(90));
        // Nine draws per piece from the fixed-seed generator, x first.
        std::mt19937 g(20260819u);
        // The generator yields 32-bit values, so dividing by 2^32 gives a number from 0 up to but
        // not including 1.
        const double firstX = g() / 4294967296.0;
        // The first piece took draw 1 for x; skipping draws 2 to 9 leaves draw 10, the x of the
        // second piece. One draw more or less per piece would shift the ones after it.
        for (int i = 0; i < 8; ++i)
            g();
        const double secondX = g() / 4294967296.0;
        QCOMPARE(a[0].x, firstX);
        QCOMPARE(a[1].x, secondX);
        int positiveSpins = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const auto &p = a[i];
            QCOMPARE(p.x, b[i].x);
            QCOMPARE(p.spin, b[i].spin);
            QCOMPARE(p.color, b[i].color);
            QVERIFY(p.x >= 0 && p.x < 1);
            QVERIFY(p.delay >= 0 && p.delay < 0.45);
            QVERIFY(p.speed >= 0.75 && p.speed < 1.35);
            QVERIFY(p.swayAmplitude >= 12 && p.swayAmplitude < 54);
            QVERIFY(p.swayWaves >= 1.5 && p.swayWaves < 4);
            QVERIFY(std::abs(p.spin) >= 2 && std::abs(p.spin) < 7);
            QVERIFY(p.size >= 6 && p.size < 14);
            QVERIFY(QList<QRgb>({0xFFFF9C2A, 0xFFFFD43B, 0xFF94D82D, 0xFFFF8FA3, 0xFFFFD93D, 0xFFFF6B9D})
                        .contains(p.color.rgba()));
            positiveSpins += p.spin > 0;
        }
        // The range check above looks at the size of the spin only, so this makes sure both
        // directions occur among the 90 pieces.
        QVERIFY(positiveSpins > 0 && positiveSpins < 90);
    }

    void confettiPieceTimeline()
    {
        const QSizeF area(1280, 720);
        ConfettiBurst::Piece p{0.5, 0.45, 1.0, 20, 2, 3, 10, QColor(0xFFFF9C2A), {}};
        // 2.25 s into the 5 s burst the piece enters, a tenth of the height above the top.
        QVERIFY(!ConfettiBurst::frameOf(p, 0.45, area));
        // Exactly at the delay there is no frame yet, so the entry is sampled just after it. The
        // centre is then at x = 0.5 * 1280 = 640, with no sway so far, and at y = -0.1 * 720 =
        // -72.
        const auto entering = ConfettiBurst::frameOf(p, 0.45 + 1e-9, area);
        QVERIFY(entering);
        QVERIFY(std::abs(entering->centre.y() + 72) < 0.01);
        QVERIFY(std::abs(entering->centre.x() - 640) < 0.01);
        QCOMPARE(entering->alpha, 0.95);
        // Fading after 82 % of its own run.
        const double local90 = 0.45 + 0.9 * 0.55;
        // At 0.9 of its own run the piece is 0.08 into a fade 0.18 long, so the alpha is 0.95 * (1
        // - 0.444), about 0.528. In burst time that is 0.45 + 0.9 * 0.55 = 0.945.
        QVERIFY(std::abs(ConfettiBurst::frameOf(p, local90, area)->alpha - 0.95 * (1 - 0.08 / 0.18)) < 1e-9);
        // Past the bottom edge it is skipped.
        ConfettiBurst::Piece fast = p;
        fast.speed = 1.35;
        fast.delay = 0;
        QVERIFY(!ConfettiBurst::frameOf(fast, 0.9, area));

        for (const auto &piece : ConfettiBurst::makePieces()) {
            const auto end = ConfettiBurst::frameOf(piece, 1.0, area);
            QVERIFY(!end || end->alpha == 0); // every piece has faded by the end
        }
    }

    void confettiBurstView()
    {
        FakeKit kit;
        auto *card = new QLabel(QStringLiteral("well done"), &kit.host);
        auto *burst = new ConfettiBurst(&kit.host);
        burst->setGeometry(0, 0, 800, 600);
        card->setGeometry(0, 0, 800, 600);
        kit.host.show();
        // The burst is the later sibling and so lies on top of the card; without this attribute it
        // would take the card's clicks.
        QVERIFY(burst->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCoreApplication::processEvents();
        QVariantAnimation *c = burst->animation();
        QCOMPARE(c->state(), QAbstractAnimation::Running);
        QCOMPARE(c->duration(), 5000);
        QCOMPARE(c->loopCount(), 1);
        // Paused first, so that the running clock cannot move on between setting a time and
        // rendering.
        c->pause();
        c->setCurrentTime(2500);
        QVERIFY(opaquePixels(renderWidget(*burst)) > 500);
        c->setCurrentTime(5000);
        QCOMPARE(opaquePixels(renderWidget(*burst)), 0);
    }

    void confettiIsAnEmptyBoxWithMotionOff_data()
    {
        QTest::addColumn<bool>("setting");
        QTest::addColumn<bool>("reduced");
        QTest::newRow("setting off") << false << false;
        QTest::newRow("reduced motion") << true << true;
    }
    void confettiIsAnEmptyBoxWithMotionOff()
    {
        QFETCH(bool, setting);
        QFETCH(bool, reduced);
        FakeKit kit;
        kit.animations.enabled = setting;
        ReducedMotion::overrideForTesting(reduced);
        auto *burst = new ConfettiBurst;
        auto *layout = new QVBoxLayout(&kit.host);
        layout->addWidget(burst);
        kit.host.show();
        QCoreApplication::processEvents();
        QCOMPARE(burst->size(), QSize(0, 0));
        QCOMPARE(burst->animation()->state(), QAbstractAnimation::Stopped);
    }

    void overlayNeedsAPlayableAsset_data()
    {
        QTest::addColumn<QString>("asset");
        QTest::addColumn<bool>("plays");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("valid") << "assets/animations/listening.json" << true << QString();
        QTest::newRow("missing") << "assets/animations/absent.json" << false << QString();
        QTest::newRow("malformed") << "assets/animations/broken.json" << false
                                   << "^\\[Lottie\\] assets/animations/broken.json could not be played: .+";
        QTest::newRow("not an animation") << "assets/animations/not_animation.json" << false
                                          << "^\\[Lottie\\] assets/animations/not_animation.json could not be played: .+";
    }
    void overlayNeedsAPlayableAsset()
    {
        QFETCH(QString, asset);
        QFETCH(bool, plays);
        QFETCH(QString, logLine);
        // Declared before the kit, so the widgets are destroyed while the root and its files still
        // exist.
        AssetRoot root;
        FakeKit kit;
        // Has to be set up before the overlay loads its asset. A message that is announced here
        // but never arrives fails the test as well, so the line is required, and at debug level.
        if (!logLine.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(logLine));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Lottie")));
        auto *mic = new QLabel(QStringLiteral("mic"));
        mic->setFixedSize(56, 56);
        auto *overlay = new AnimatedActiveOverlay(mic, asset, true);
        auto *layout = new QVBoxLayout(&kit.host);
        layout->addWidget(overlay);
        kit.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&kit.host));
        QCOMPARE(overlay->assetFound(), plays);
        QCOMPARE(overlay->overlayShown(), plays);
        QVERIFY(mic->isVisible());
        if (plays) {
            LottieView *view = overlay->overlayView();
            QCOMPARE(view->size(), QSize(64, 64));
            QVERIFY(view->testAttribute(Qt::WA_TransparentForMouseEvents));
            auto *fade = qobject_cast<QGraphicsOpacityEffect *>(view->graphicsEffect());
            QVERIFY(fade);
            QCOMPARE(fade->opacity(), 0.5);
            // QRectF keeps half pixels, which QRect::center() would round away.
            QCOMPARE(QRectF(view->geometry()).center(), QRectF(overlay->geometry()).center());
            overlay->setActive(false);
            QVERIFY(!overlay->overlayShown());
            overlay->setActive(true);
            // Active is on again at this point, so here it is the setting alone that takes the
            // overlay away.
            kit.animations.set(false);
            QVERIFY(!overlay->overlayShown());
        }
    }

    void badgeModes_data()
    {
        QTest::addColumn<QString>("asset");
        QTest::addColumn<bool>("setting");
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<int>("mode");
        using M = AnimatedBadge::Mode;
        QTest::newRow("valid") << "assets/animations/listening.json" << true << false << int(M::vector);
        // Reduced motion leaves the badge in vector mode; of the two switches it is the app's own
        // setting that makes it still, even with a playable asset.
        QTest::newRow("valid, reduced motion") << "assets/animations/listening.json" << true << true << int(M::vector);
        QTest::newRow("missing") << "assets/animations/absent.json" << true << false << int(M::coded);
        QTest::newRow("setting off") << "assets/animations/listening.json" << false << false << int(M::still);
    }
    void badgeModes()
    {
        QFETCH(QString, asset);
        QFETCH(bool, setting);
        QFETCH(bool, reduced);
        QFETCH(int, mode);
        AssetRoot root;
        FakeKit kit;
        kit.animations.enabled = setting;
        ReducedMotion::overrideForTesting(reduced);
        auto *badge = new AnimatedBadge(asset);
        auto *layout = new QVBoxLayout(&kit.host);
        layout->addWidget(badge);
        kit.host.show();
        QCOMPARE(int(badge->mode()), mode);
        if (mode == int(AnimatedBadge::Mode::vector)) {
            QVERIFY(badge->vectorView() && badge->vectorView()->isVisible());
            QCOMPARE(badge->vectorView()->size(), QSize(96, 96));
        } else {
            QVERIFY(!badge->vectorView() || !badge->vectorView()->isVisible());
        }
        if (mode == int(AnimatedBadge::Mode::still)) {
            // Sets the clock 450 ms in, to show that a still badge keeps the rest pose whatever
            // the clock says.
            badge->controller()->pause();
            badge->controller()->setCurrentTime(450);
            QCOMPARE(badge->currentPose(), PaintPose{});
            // The trophy is there, unmoved.
            QVERIFY(opaquePixels(renderWidget(*badge)) > 1000);
        }
    }

    void badgeHop()
    {
        QVariantAnimation probe;
        AnimatedBadge badge(QStringLiteral("assets/animations/absent.json"));
        QCOMPARE(badge.controller()->duration(), 1800);
        QCOMPARE(badge.rippleController()->duration(), 1600);
        const PaintPose low = AnimatedBadge::codedPose(BadgeMotion::bounce, 0);
        const PaintPose high = AnimatedBadge::codedPose(BadgeMotion::bounce, 1);
        // The tilt swings from -0.1 to +0.1 radians, about 5.73 degrees to either side, and the
        // height is zero at both ends.
        QVERIFY(std::abs(low.rotationDeg + 0.1 * 180 / M_PI) < 1e-9);
        QVERIFY(std::abs(high.rotationDeg - 0.1 * 180 / M_PI) < 1e-9);
        QVERIFY(std::abs(low.offset.y()) < 1e-9 && std::abs(high.offset.y()) < 1e-9);
        double highest = 0;
        // Negative y is up, so the sign is turned to get a height. Sample 100 falls exactly on the
        // middle, 0.5, where the hop peaks.
        for (int i = 0; i <= 200; ++i)
            highest = std::max(highest, -AnimatedBadge::codedPose(BadgeMotion::bounce, i / 200.0).offset.y());
        QVERIFY(highest > 7.9 && highest <= 8.0); // up to 8 px at the middle of the hop
    }
};

QTEST_MAIN(TestCelebration)
#include "tst_celebration.moc"
