#include "core/icons/icon_theme.h"
#include "core/icons/icon_well.h"
#include "core/icons/press_slab.h"
#include "core/icons/shadow.h"
#include "core/motion/press_animator.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

void settle(PressAnimator *a)
{
    a->animation()->pause();
    a->animation()->setCurrentTime(a->animation()->duration());
}

} // namespace

class TestWells : public QObject
{
    Q_OBJECT
private slots:
    void toneFills_data()
    {
        QTest::addColumn<WellTone>("tone");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QRgb>("fill");
        QTest::addColumn<QRgb>("dim");
        QTest::newRow("normal") << WellTone::normal << false << 0xFFFFEFD7u << 0xFFFFF3E0u;
        QTest::newRow("normal dark") << WellTone::normal << true << 0xFF4A3B2Cu << 0xFF352A1Fu;
        QTest::newRow("caution") << WellTone::caution << false << 0xFFFFE3E8u << 0xFFFFEDE8u;
        QTest::newRow("caution dark") << WellTone::caution << true << 0xFF5C3A32u << 0xFF3D2A22u;
        QTest::newRow("done") << WellTone::done << false << 0xFFEDF8DCu << 0xFFF7F7E3u;
        QTest::newRow("done dark") << WellTone::done << true << 0xFF3D4E28u << 0xFF2F331Du;
        QTest::newRow("quiet") << WellTone::quiet << false << 0xFFFFFAECu << 0xFFFFF8EAu;
        QTest::newRow("quiet dark") << WellTone::quiet << true << 0xFF3A2E22u << 0xFF2E241Au;
        QTest::newRow("active") << WellTone::active << false << 0xFFFF9C2Au << 0xFFFFCE93u;
        QTest::newRow("active dark") << WellTone::active << true << 0xFFFF9C2Au << 0xFF87561Eu;
    }
    void toneFills()
    {
        QFETCH(WellTone, tone);
        QFETCH(bool, dark);
        QFETCH(QRgb, fill);
        QFETCH(QRgb, dim);
        QCOMPARE(wellToneFill(tone, dark).rgba(), fill);
        QCOMPARE(IconWell::dimFill(tone, dark).rgba(), dim);
        QCOMPARE(IconWell::dimFill(tone, dark).alpha(), 255);

        // The well itself picks the column from its subtree and dims when disabled.
        QWidget page;
        PalvoIconTheme::setDark(&page, dark);
        auto *well = new IconWell(PalvoIcon::help, 38, tone, std::nullopt, &page);
        QCOMPARE(well->fill().rgba(), fill);
        well->setDisabledWell(true);
        QCOMPARE(well->fill().rgba(), dim);
    }

    void activeToneDrawsTheDarkIcon_data()
    {
        QTest::addColumn<WellTone>("tone");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("iconDark");
        QTest::newRow("normal light") << WellTone::normal << false << false;
        QTest::newRow("active light") << WellTone::active << false << true;
        QTest::newRow("normal dark") << WellTone::normal << true << true;
    }
    void activeToneDrawsTheDarkIcon()
    {
        QFETCH(WellTone, tone);
        QFETCH(bool, dark);
        QFETCH(bool, iconDark);
        IconWell well(PalvoIcon::play, 38, tone, dark);
        QCOMPARE(well.iconDark(), iconDark);
    }

    void disabledWellIgnoresTapsButKeepsItsTooltip()
    {
        int taps = 0;
        IconWell well(PalvoIcon::trash, 38, WellTone::caution);
        well.setToolTip(QStringLiteral("Delete"));
        well.setOnTap([&] { ++taps; });
        well.show();
        QCOMPARE(well.cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(&well, Qt::LeftButton, {}, well.rect().center());
        QCOMPARE(taps, 1);

        well.setDisabledWell(true);
        QVERIFY(well.isEnabled()); // stays enabled so its tooltip still shows
        QCOMPARE(well.toolTip(), QStringLiteral("Delete"));
        QVERIFY(well.cursor().shape() != Qt::PointingHandCursor);
        QTest::mouseClick(&well, Qt::LeftButton, {}, well.rect().center());
        QCOMPARE(taps, 1);
        QVERIFY(!well.pressAnimator()->isPressed());

        IconWell plain(PalvoIcon::info);
        QVERIFY(plain.cursor().shape() != Qt::PointingHandCursor); // no action, no hand
    }

    void tintedShadows_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<double>("depth");
        QTest::addColumn<double>("hardLightness");
        QTest::newRow("white") << QColor(Qt::white) << 4.0 << 0.72;
        QTest::newRow("black") << QColor(Qt::black) << 3.0 << 0.0;
        QTest::newRow("orange") << QColor(0xFFFF9C2A) << 6.0 << QColor(0xFFFF9C2A).toHsl().lightnessF() * 0.72;
    }
    void tintedShadows()
    {
        QFETCH(QColor, color);
        QFETCH(double, depth);
        QFETCH(double, hardLightness);
        const QList<BoxShadow> s = PalvoShadow::tinted(color, depth);
        QCOMPARE(s.size(), 2);
        QVERIFY(qAbs(s[0].color.toHsl().lightnessF() - hardLightness) < 0.005);
        QCOMPARE(s[0].color.toHsl().hslHue(), color.toHsl().hslHue());
        QCOMPARE(s[0].offset, QPointF(0, depth));
        QCOMPARE(s[0].blurRadius, 0.0);
        QCOMPARE(s[1].color.rgba(), 0x1F4A3A2Au);
        QCOMPARE(s[1].offset, QPointF(0, depth + 4));
        QCOMPARE(s[1].blurRadius, 18.0);
        QCOMPARE(PalvoShadow::tintedPressed(color), PalvoShadow::tinted(color, 1));
    }

    void wellSinksWhilePressed()
    {
        IconWell well(PalvoIcon::add);
        well.setOnTap([] {});
        well.show();
        QCOMPARE(well.pose().circleOffset, 0.0);
        QCOMPARE(well.pose().hardShadowOffset, 3.0);
        QCOMPARE(well.pose().softShadowOffset, 5.0);
        QTest::mousePress(&well, Qt::LeftButton, {}, well.rect().center());
        QCOMPARE(well.pressAnimator()->animation()->duration(), 90);
        settle(well.pressAnimator());
        QCOMPARE(well.pose().circleOffset, 2.0);
        QCOMPARE(well.pose().hardShadowOffset, 1.0);
        QCOMPARE(well.pose().softShadowOffset, 2.0);
        QCOMPARE(well.shadows()[0].color, scaleLightness(well.fill(), 0.82));
        QCOMPARE(well.shadows()[1].color.rgba(), 0x144A3A2Au);
        QTest::mouseRelease(&well, Qt::LeftButton, {}, well.rect().center());
        settle(well.pressAnimator());
        QCOMPARE(well.pose().circleOffset, 0.0);
    }

    void slabSinksByDepthAndReturnsSmoothly_data()
    {
        QTest::addColumn<double>("depth");
        QTest::newRow("tile") << 4.0;
        QTest::newRow("round button") << 3.0;
    }
    void slabSinksByDepthAndReturnsSmoothly()
    {
        QFETCH(double, depth);
        const QColor color(0xFFFFD43B);
        auto *label = new QLabel(QStringLiteral("tile"));
        label->setFixedSize(120, 80);
        PalvoPressSlab slab(label, 20, color, depth);
        slab.resize(slab.sizeHint());
        slab.show();
        QCOMPARE(slab.shadows(), PalvoShadow::tinted(color, depth + 2));

        // A press on the child still reaches the slab, and the child gets it too.
        QTest::mousePress(label, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(slab.isPressed());
        QVariantAnimation *anim = slab.pressAnimator()->animation();
        QCOMPARE(anim->duration(), 90);
        QCOMPARE(anim->easingCurve().type(), QEasingCurve::BezierSpline);
        anim->pause();
        anim->setCurrentTime(45);
        const double mid = slab.offset();
        QVERIFY(mid > 0 && mid < depth);

        // Released mid-way: the return starts where the press stood.
        QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!slab.isPressed());
        anim->pause();
        anim->setCurrentTime(0);
        QCOMPARE(slab.offset(), mid);
        anim->setCurrentTime(90);
        QCOMPARE(slab.offset(), 0.0);

        slab.setPressed(true);
        settle(slab.pressAnimator());
        QCOMPARE(slab.offset(), depth);
        QCOMPARE(slab.shadows(), PalvoShadow::tintedPressed(color));
        QCOMPARE(label->geometry().top(), int(depth));
        QSignalSpy again(slab.pressAnimator(), &PressAnimator::valueChanged);
        slab.setPressed(true); // same value: nothing restarts
        QCOMPARE(again.count(), 0);
        QVERIFY(anim->state() != QAbstractAnimation::Running);
    }
};

QTEST_MAIN(TestWells)
#include "tst_wells.moc"
