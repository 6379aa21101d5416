/*
 * Checks the surfaces that stand on or over a window: panels opened from a button, header and chip
 * colours, a form dialog's insets and the animated logo. Placement, colour and pose rules are
 * first checked as plain functions over rows of numbers. The panel tests then run the placement
 * through showAnchoredPanel with real widgets: a builder gets the height limit and returns the
 * content, and a callback gets the result. Motion is checked by pausing an animation and seeking
 * it by hand, while layout, which settles through the event loop, is waited for.
 */
#include "kit_fakes.h"

#include "core/icons/shadow.h"
#include "core/labels/label.h"
#include "core/widgets/logo.h"
#include "core/widgets/modal_barrier.h"
#include "core/widgets/surfaces.h"
#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/labels/ruby_text_block.h"
#include "core/theme/child_friendly_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

class TestSurfaces : public QObject
{
    Q_OBJECT
private slots:
    void anchoredPlacement_data()
    {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<QRectF>("anchor");
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<double>("left");
        // The panel is placed 6 px from its anchor and right-aligned to it, at least 8 px from the
        // window's sides. The height limit is the room on the chosen side less 16.
        QTest::addColumn<double>("edge"); // top when down, bottom distance when up
        QTest::addColumn<double>("maxHeight");
        // Below the anchor only 800 - 650 = 150 px are left, so the panel opens upwards: left =
        // 640 - 330 = 310, bottom distance = 800 - 610 + 6 = 196, height limit = 610 - 16 = 594.
        QTest::newRow("150 px above the bottom opens upwards")
            << QSizeF(1000, 800) << QRectF(600, 610, 40, 40) << false << "up" << 310.0 << 196.0 << 594.0;
        // The anchor ends at y = 60, so the top is 60 + 6 = 66 and the limit 800 - 60 - 16 = 724.
        QTest::newRow("room below opens downwards")
            << QSizeF(1000, 800) << QRectF(600, 20, 40, 40) << false << "down" << 310.0 << 66.0 << 724.0;
        // Right-aligning would give 44 - 330 = -286, so the left side is held at 8.
        QTest::newRow("near the left edge") << QSizeF(1000, 800) << QRectF(4, 20, 40, 40) << false << "down" << 8.0
                                            << 66.0 << 724.0;
        // Right-aligning would give 1000 - 330 = 670, and the 8 px margin pulls it back to 662.
        QTest::newRow("at the right edge") << QSizeF(1000, 800) << QRectF(960, 20, 40, 40) << false << "down"
                                           << 662.0 << 66.0 << 724.0;
        // At this width the panel becomes a centred dialog, limited to 800 - 96 = 704. Its
        // direction, left and edge are fillers that the test doesn't read.
        QTest::newRow("narrow window") << QSizeF(500, 800) << QRectF(400, 20, 40, 40) << true << "" << 0.0 << 0.0
                                       << 704.0;
        // Above the anchor there are 150 px, which would leave 134 after the 16; the limit doesn't
        // go below 160.
        QTest::newRow("short window keeps a usable height")
            << QSizeF(1000, 300) << QRectF(600, 150, 40, 40) << false << "up" << 310.0 << 156.0 << 160.0;
    }
    void anchoredPlacement()
    {
        QFETCH(QSizeF, window);
        QFETCH(QRectF, anchor);
        QFETCH(bool, dialog);
        QFETCH(QString, direction);
        QFETCH(double, left);
        QFETCH(double, edge);
        QFETCH(double, maxHeight);
        const AnchoredPanelPlacement p = placeAnchoredPanel(anchor, window, 330);
        QCOMPARE(p.centredDialog, dialog);
        QCOMPARE(p.maxHeight, maxHeight);
        // A centred dialog isn't tied to the anchor, so only its height limit is compared.
        if (dialog)
            return;
        QCOMPARE(p.width, 330.0);
        QCOMPARE(p.left, left);
        QVERIFY(p.left >= 8 && p.left + p.width <= window.width() - 8);
        // The placement holds top and bottom as optionals; the direction tells which one carries
        // the distance. The next check makes sure that top is set for a downward panel and empty
        // for an upward one.
        QCOMPARE(direction == QLatin1String("up") ? *p.bottom : *p.top, edge);
        QCOMPARE(bool(p.top), direction == QLatin1String("down"));
    }

    void anchoredPanelReturnsItsResult()
    {
        FakeKit kit;
        kit.host.resize(1000, 800);
        auto *button = new QPushButton(QStringLiteral("sync"), &kit.host);
        button->setGeometry(900, 10, 60, 40);
        kit.host.show();
        // Geometry is compared below, so the window has to be really on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&kit.host));

        QList<QVariant> results;
        double givenHeight = 0;
        QPushButton *choice = nullptr;
        ModalBarrier *barrier = showAnchoredPanel(
            button,
            [&](std::function<void(const QVariant &)> close, double maxHeight) {
                // The height and the button are kept outside the builder, because the checks and
                // the click on the button come after it has returned.
                givenHeight = maxHeight;
                choice = new QPushButton(QStringLiteral("settings"));
                // close is captured by copy: the click comes long after the builder's own
                // parameter is gone.
                QObject::connect(choice, &QPushButton::clicked, [close] { close(QStringLiteral("settings")); });
                return new AnchoredPanelSurface(choice, maxHeight);
            },
            [&](const QVariant &r) { results << r; }, 320);
        QVERIFY(barrier);
        // The anchor ends at y = 10 + 40 = 50, and 16 px are kept free.
        QCOMPARE(givenHeight, 800.0 - 50 - 16);
        const QRect panel = barrier->content()->geometry();
        QCOMPARE(panel.width(), 320);
        // QRect::right() is the last column inside, so one is added to reach the anchor's edge at
        // 900 + 60.
        QCOMPARE(panel.right() + 1, 960); // right-aligned to the anchor
        // The anchor's bottom at 50 plus the 6 px gap.
        QCOMPARE(panel.top(), 56);
        QPointer<ModalBarrier> guard(barrier);
        QTest::mouseClick(choice, Qt::LeftButton);
        // The result is there as soon as the click returns; the barrier goes later, so its end is
        // waited for.
        QCOMPARE(results, QList<QVariant>{QStringLiteral("settings")});
        QTRY_VERIFY(!guard);

        // Dismissed on the 26 % barrier: a null result.
        barrier = showAnchoredPanel(
            button, [](auto, double h) { return new AnchoredPanelSurface(new QLabel(QStringLiteral("x")), h); },
            [&](const QVariant &r) { results << r; });
        // 0.26 x 255 = 66.3, rounded to 66.
        QCOMPARE(barrier->barrierColor(), QColor(0, 0, 0, 66));
        // x = 5 is left of the 8 px margin that a panel keeps, so this press can only meet the
        // barrier.
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 700));
        QCOMPARE(results.size(), 2);
        QVERIFY(results.last().isNull());

        // No measurable anchor: null at once.
        QWidget unsized;
        QVERIFY(!showAnchoredPanel(&unsized, [](auto, double) { return new QLabel; },
                                   [&](const QVariant &r) { results << r; }));
        // The callback has run before the call returns, so a caller gets an answer even though no
        // barrier was made.
        QCOMPARE(results.size(), 3);
    }

    void narrowWindowCentresThePanel()
    {
        QWidget window;
        window.resize(500, 700);
        auto *button = new QPushButton(QStringLiteral("account"), &window);
        button->setGeometry(440, 10, 50, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        double givenHeight = 0;
        auto *content = new QLabel(QStringLiteral("panel"));
        // A known height makes the vertical centre exact: (700 - 300) / 2 = 200 for the top, 350
        // for the middle.
        content->setFixedHeight(300);
        ModalBarrier *barrier = showAnchoredPanel(
            button,
            [&](auto, double h) {
                givenHeight = h;
                return content;
            },
            {});
        // The dialog's limit follows the window's height alone, with 96 px kept free; the anchor's
        // position plays no part.
        QCOMPARE(givenHeight, 700.0 - 96);
        QCOMPARE(barrier->barrierColor(), QColor(0, 0, 0, 66));
        const QRect r = content->geometry();
        // QRectF is used because QRect::center() works on whole pixels with an inclusive right
        // edge and would round the middle down.
        QCOMPARE(QRectF(r).center().x(), 250.0); // centred
        QVERIFY(r.left() >= 16 && r.right() < 500 - 16 + 1);
        QCOMPARE(QRectF(r).center().y(), 350.0);
    }

    void panelSurfaceScrollsPastItsLimit()
    {
        auto *tall = new QLabel(QStringLiteral("devices"));
        tall->setMinimumHeight(900);
        AnchoredPanelSurface surface(tall, 300);
        // The surface is asked for 600 px and must still hold to its own limit of 300.
        surface.resize(320, 600);
        surface.show();
        QVERIFY(surface.height() <= 300);
        // The scroll range is known only once the layout has run, hence the wait.
        QTRY_VERIFY(surface.scrollArea()->verticalScrollBar()->maximum() > 0);
    }

    // The panel's box follows its content: a new height is reached over 200 ms
    // from the old one, the edge at the anchor staying put; with motion off at once.
    void panelSurfaceEasesToANewHeight_data()
    {
        QTest::addColumn<bool>("motion");
        QTest::addColumn<int>("anchorTop");
        QTest::addColumn<int>("to");
        // The content starts at 120 and the surface adds 16, so this row goes from 136 to 276 and
        // the next from 136 to 56.
        QTest::newRow("grows downwards") << true << 10 << 260;
        QTest::newRow("shrinks downwards") << true << 10 << 40;
        // An anchor at 700 ends at 740 and leaves 60 px below, so the panel stands above it and
        // its bottom edge is the one to stay.
        QTest::newRow("grows upwards") << true << 700 << 260;
        QTest::newRow("motion off") << false << 10 << 260;
    }
    void panelSurfaceEasesToANewHeight()
    {
        QFETCH(bool, motion);
        QFETCH(int, anchorTop);
        QFETCH(int, to);
        FakeKit kit;
        kit.animations.enabled = motion;
        kit.host.resize(1000, 800);
        auto *button = new QPushButton(QStringLiteral("sync"), &kit.host);
        button->setGeometry(900, anchorTop, 60, 40);
        kit.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&kit.host));
        QWidget *content = nullptr;
        AnchoredPanelSurface *surface = nullptr;
        ModalBarrier *barrier = showAnchoredPanel(
            button,
            [&](auto, double maxHeight) {
                content = new QWidget;
                content->setFixedHeight(120);
                surface = new AnchoredPanelSurface(content, maxHeight);
                return surface;
            },
            {});
        QVERIFY(barrier);
        const QRect before = surface->geometry();
        QCOMPARE(before.height(), 120 + 16);
        // Easing the first shape would make a new panel grow from nothing; only later changes of
        // height are animated.
        QCOMPARE(surface->shapeAnimation()->state(), QAbstractAnimation::Stopped); // the first shape is not eased

        content->setFixedHeight(to);
        const int target = to + 16;
        // The new height still arrives through layout events, so it's waited for even though
        // nothing is eased.
        if (!motion) {
            QTRY_COMPARE(surface->geometry().height(), target);
            QCOMPARE(surface->shapeAnimation()->state(), QAbstractAnimation::Stopped);
            return;
        }
        // The animation starts when the layout has taken in the content's new height, not inside
        // setFixedHeight.
        QTRY_COMPARE(surface->shapeAnimation()->state(), QAbstractAnimation::Running);
        QCOMPARE(surface->shapeAnimation()->duration(), 200);
        // From here time moves only through heightAt. The pause has to come before the first seek,
        // or the running clock would add to it.
        surface->shapeAnimation()->pause();
        const auto heightAt = [&](int ms) {
            surface->shapeAnimation()->setCurrentTime(ms);
            // Without delivering the posted layout requests, geometry() would still give the
            // height of the previous step.
            QCoreApplication::sendPostedEvents(); // the barrier places the content again
            return surface->geometry().height();
        };
        QCOMPARE(heightAt(0), before.height());
        const int half = heightAt(100);
        // Halfway the height must lie strictly between old and new. Taking min and max lets one
        // check serve growing and shrinking, and it presumes no particular easing curve.
        QVERIFY2(half > std::min(before.height(), target) && half < std::max(before.height(), target),
                 qPrintable(QString::number(half)));
        QCOMPARE(heightAt(200), target);
        // The edge at the anchor stays where it was.
        if (anchorTop < 400)
            QCOMPARE(surface->geometry().top(), before.top());
        else
            QCOMPARE(surface->geometry().bottom(), before.bottom());
        QCOMPARE(surface->geometry().width(), before.width());
        // A Qt animation stops when it reaches its total duration, even if it was paused, so the
        // state at rest can be checked next.
        surface->shapeAnimation()->setCurrentTime(200);
        QTRY_COMPARE(surface->shapeAnimation()->state(), QAbstractAnimation::Stopped);
        // Once the ease is over, the scroll bar must again be free to show when the content needs
        // it.
        QCOMPARE(surface->scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    }

    void headerFillsOrFollowsItsChild()
    {
        // With no child the surface takes all the height it can get, as a background; with one
        // it's fixed to the child's height, here 64.
        PalvoHeaderSurface background(false);
        QCOMPARE(background.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        auto *content = new QLabel(QStringLiteral("Library"));
        content->setFixedHeight(64);
        PalvoHeaderSurface header(false, QColor(0xFFFF9C2A), content);
        QCOMPARE(header.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(header.sizeHint().height(), 64);
    }

    void headerColourRules_data()
    {
        QTest::addColumn<QColor>("color");
        // The style travels as an int, so the table needs no metatype for the enum.
        QTest::addColumn<int>("overlay");
        QTest::newRow("brand orange") << QColor(0xFFFF9C2A) << int(PalvoHeaderSurface::StatusBarStyle::dark);
        QTest::newRow("playlist grey") << QColor(0xFFC4B5A3) << int(PalvoHeaderSurface::StatusBarStyle::dark);
        QTest::newRow("dark brown") << QColor(0xFF2C2218) << int(PalvoHeaderSurface::StatusBarStyle::light);
    }
    void headerColourRules()
    {
        QFETCH(QColor, color);
        QFETCH(int, overlay);
        QCOMPARE(int(PalvoHeaderSurface::overlayFor(color)), overlay);
        const QColor ink = PalvoHeaderSurface::inkOn(color);
        QCOMPARE(ink.toHsl().hslHue(), color.toHsl().hslHue());
        // Ink is the same hue at 36 % of the lightness. The tolerance leaves room for rounding
        // between RGB and HSL.
        QVERIFY(std::abs(ink.toHsl().lightnessF() - color.toHsl().lightnessF() * 0.36) < 0.005);
        // For the orange, lightness is (255 + 42) / 2 / 255 = 0.582, and 0.582 x 0.36 = 0.21.
        if (color == QColor(0xFFFF9C2A))
            QVERIFY(std::abs(ink.toHsl().lightnessF() - 0.21) < 0.005);
    }

    void headerLooks()
    {
        const QColor tint(0xFFFF9C2A);
        const auto tinted = PalvoHeaderSurface(false, tint).look();
        // A tint sets the whole look: the top is 0.05 lighter (0.582 to 0.632 for the orange), the
        // bottom is the tint itself, and the border has 75 % of its lightness.
        QVERIFY(std::abs(tinted.gradientTop.toHsl().lightnessF() - (tint.toHsl().lightnessF() + 0.05)) < 0.005);
        QCOMPARE(tinted.gradientBottom, tint);
        QVERIFY(std::abs(tinted.border.toHsl().lightnessF() - tint.toHsl().lightnessF() * 0.75) < 0.005);
        QCOMPARE(tinted.borderWidth, 3);
        QVERIFY(!tinted.glow && tinted.dropShadow);
        // Without a tint the colours are fixed ones for dark and light. Dark has a glow in place
        // of the drop shadow.
        const auto dark = PalvoHeaderSurface(true).look();
        QCOMPARE(dark.gradientTop.rgba(), 0xFF2C2218u);
        QCOMPARE(dark.border.rgba(), 0xFF120D08u);
        QVERIFY(dark.glow && !dark.dropShadow);
        // An alpha of 20 is about 8 % of 255; the light header's 179 is about 70 %.
        QCOMPARE(dark.highlight.alpha(), 20);
        const auto light = PalvoHeaderSurface(false).look();
        QCOMPARE(light.gradientBottom.rgba(), 0xFFFFFBF3u);
        QCOMPARE(light.border.rgba(), 0xFFEDE0CEu);
        QCOMPARE(light.highlight.alpha(), 179);

        PalvoPlaceChip chip(QColor(0xFFC4B5A3), PalvoIcon::settings, Labels::lblSettings);
        // The chip's label is darkened less than ink: 42 % of the lightness, for this grey 0.704 x
        // 0.42 = 0.296.
        QVERIFY(std::abs(chip.labelColor().toHsl().lightnessF() - QColor(0xFFC4B5A3).toHsl().lightnessF() * 0.42)
                < 0.005);
    }

    // In an app bar under the application's style, the chip's title keeps its whole
    // width and stays clear of the pill's round end, in every language mode; in a
    // bar too narrow for it the title ends in an ellipsis, still inside the pill.
    void placeChipHoldsItsTitle_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("barWidth");
        for (const char *locale : {"en", "ja", "de"}) {
            QTest::addRow("%s", locale) << QString::fromLatin1(locale) << 1600;
            QTest::addRow("%s, narrow bar", locale) << QString::fromLatin1(locale) << 110;
        }
    }
    void placeChipHoldsItsTitle()
    {
        QFETCH(QString, locale);
        QFETCH(int, barWidth);
        MemoryAppLocaleStore store{locale};
        LocaleController controller{store};
        // The locale is restored through a future; waiting for it ensures the chip is built and
        // measured in the row's language.
        controller.restore().waitForFinished();
        const PalvoTheme theme = ChildFriendlyTheme::build();
        QWidget bar;
        installLocalizations(&bar, &controller);
        bar.setPalette(theme.palette);
        // The application's style sheet takes part in sizing, so a chip measured without it would
        // prove little about the real bar.
        bar.setStyleSheet(theme.styleSheet);
        auto *row = new QHBoxLayout(&bar);
        // The stretches at both ends take up spare width, so in the wide bar the chip settles at
        // its size hint and isn't pulled wider.
        row->addStretch();
        auto *chip = new PalvoPlaceChip(QColor(0xFFC4B5A3), PalvoIcon::settings, Labels::lblSettings, &bar);
        row->addWidget(chip);
        row->addStretch();
        bar.setMinimumSize(0, 0);
        bar.resize(barWidth, 80);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        auto *title = chip->findChild<RubyLabel *>();
        QVERIFY(title);
        if (barWidth > 1000) {
            QTRY_COMPARE(chip->size(), chip->sizeHint());
            QVERIFY2(title->width() >= title->sizeHint().width(),
                     qPrintable(QStringLiteral("%1 < %2").arg(title->width()).arg(title->sizeHint().width())));
            QVERIFY(!title->shownTexts().join(QString()).contains(u'…'));
        } else {
            // The 110 px bar squeezes the chip below its hint; it has to give way inside the bar
            // and not run over its edge.
            QTRY_VERIFY(chip->width() < chip->sizeHint().width());
            QVERIFY(QRect(QPoint(), bar.size()).contains(chip->geometry()));
            // The title may be shown in several pieces, and the ellipsis belongs at the end of the
            // last one.
            const QString shown = title->shownTexts().last();
            QVERIFY2(shown.endsWith(u'…'), qPrintable(shown));
        }
        // After the white circle (5 + 30) and its 9 px gap.
        QVERIFY2(title->geometry().left() >= 44, qPrintable(QString::number(title->geometry().left())));
        // The pill's round end has a radius of half its height, and the title must stop before the
        // curve begins: in a chip 40 px high, at least 20 px from the right edge.
        const int end = title->geometry().right();
        QVERIFY2(end + chip->height() / 2 <= chip->width(),
                 qPrintable(QStringLiteral("title ends at %1 in a chip %2x%3").arg(end).arg(chip->width()).arg(chip->height())));
    }

    void formDialogCompactsOnShortWindows_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("inset");
        QTest::addColumn<bool>("compact");
        // What counts is the height left above the inset: 800 - 400 = 400 is under the limit of
        // 480, so even a tall window becomes compact. The last two rows sit on either side of that
        // limit.
        QTest::newRow("keyboard up") << 800 << 400 << true;
        QTest::newRow("tall") << 800 << 0 << false;
        QTest::newRow("just enough") << 480 << 0 << false;
        QTest::newRow("short") << 479 << 0 << true;
    }
    void formDialogCompactsOnShortWindows()
    {
        QFETCH(int, height);
        QFETCH(int, inset);
        QFETCH(bool, compact);
        QWidget window;
        window.resize(900, height);
        // The dialog is never shown here; it takes the height from its parent window, which was
        // resized before.
        AdaptiveFormDialog dialog(new QLabel(QStringLiteral("New playlist")), new QLabel(QStringLiteral("name")),
                                  {new QPushButton(QStringLiteral("Cancel")), new QPushButton(QStringLiteral("Save"))},
                                  380, &window);
        dialog.setBottomInset(inset);
        QCOMPARE(dialog.compact(), compact);
        // Only the top and bottom insets shrink, from 24 to 8; the sides stay at 20.
        QCOMPARE(dialog.outerInsets(), compact ? QMargins(20, 8, 20, 8) : QMargins(20, 24, 20, 24));
        QCOMPARE(dialog.layout()->contentsMargins(), dialog.outerInsets());
        QCOMPARE(dialog.maximumWidth(), 380);
    }

    void logoPoses_data()
    {
        QTest::addColumn<double>("phase");
        QTest::addColumn<double>("r");
        QTest::addColumn<double>("dy");
        QTest::addColumn<double>("s");
        // The first and last rows have the same pose, so the loop can start over without a jerk.
        QTest::newRow("start") << 0.0 << -4.0 << 0.0 << 1.0;
        // A negative dy is upwards, since y grows downwards in Qt.
        QTest::newRow("top of the bob") << 0.35 << 4.0 << -6.0 << 1.06;
        QTest::newRow("half") << 0.5 << -2.0 << -2.0 << 1.02;
        QTest::newRow("0.65") << 0.65 << 2.0 << -4.0 << 1.04;
        QTest::newRow("end") << 1.0 << -4.0 << 0.0 << 1.0;
    }
    void logoPoses()
    {
        QFETCH(double, phase);
        QFETCH(double, r);
        QFETCH(double, dy);
        QFETCH(double, s);
        const PalvoLogo::TilePose p = PalvoLogo::poseAt(phase);
        QVERIFY(std::abs(p.rotationDeg - r) < 1e-9);
        QVERIFY(std::abs(p.dy - dy) < 1e-9);
        QVERIFY(std::abs(p.scale - s) < 1e-9);
        // No jump where the segments meet.
        const PalvoLogo::TilePose before = PalvoLogo::poseAt(phase - 1e-7);
        // For phase 0 the earlier point lies before the cycle, so its pose isn't compared.
        // Elsewhere a step of 1e-7 can hardly move the tile, and a difference above 1e-4 would
        // mean a jump.
        if (phase > 0) {
            QVERIFY(std::abs(before.rotationDeg - p.rotationDeg) < 1e-4);
            QVERIFY(std::abs(before.dy - p.dy) < 1e-4);
            QVERIFY(std::abs(before.scale - p.scale) < 1e-4);
        }
    }

    void logoAnimationStartsAndStops()
    {
        PalvoLogo logo(72, true, true);
        logo.show();
        QVERIFY(logo.isRunning());
        QCOMPARE(logo.controller()->duration(), 2400);
        // In Qt a loop count of -1 repeats until stopped.
        QCOMPARE(logo.controller()->loopCount(), -1);
        const QRectF name = logo.nameRect();
        logo.controller()->pause();
        // 0.35 x 2400 = 840 ms, the top of the bob, where logoPoses expects 4 degrees.
        logo.controller()->setCurrentTime(int(0.35 * 2400));
        QVERIFY(std::abs(logo.currentPose().rotationDeg - 4) < 1e-6);
        QCOMPARE(logo.nameRect(), name); // the name stays still
        QCOMPARE(logo.nameColor(), QColor(Qt::white));
        QCOMPARE(PalvoLogo::nameRest(), QStringLiteral("alvo"));
        // Stopping doesn't freeze the tile where it was: it goes back to the pose of phase 0, -4
        // degrees and no lift.
        logo.setAnimate(false);
        QVERIFY(!logo.isRunning());
        QCOMPARE(logo.currentPose().rotationDeg, -4.0);
        QCOMPARE(logo.currentPose().dy, 0.0);
        logo.setAnimate(true);
        QVERIFY(logo.isRunning());

        PalvoLogo still(34);
        // A logo that isn't asked to animate rests in that same pose.
        QVERIFY(!still.isRunning());
        QCOMPARE(still.currentPose().rotationDeg, -4.0);
        QCOMPARE(still.nameColor(), QColor(0xFF4A3A2A));
    }
};

QTEST_MAIN(TestSurfaces)
#include "tst_surfaces.moc"
