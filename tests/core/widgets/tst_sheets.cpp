// Sheets over a window: where they stand, how they slide in (driven by hand),
// and what dismisses them.
#include "kit_fakes.h"

#include "core/widgets/sheet.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Content of a fixed natural size.
QWidget *block(QSize size)
{
    // Nothing owns the widget yet; the tests hand it straight to SheetBarrier::show.
    auto *w = new QWidget;
    auto *layout = new QVBoxLayout(w);
    // Without margins the layout asks for exactly the button's fixed size, so that size is the
    // content's natural one.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *button = new QPushButton(QStringLiteral("choose"), w);
    // aChoiceFinishesWithItsResult finds the button by this name.
    button->setObjectName(QStringLiteral("choose"));
    button->setFixedSize(size);
    layout->addWidget(button);
    return w;
}

} // namespace

class TstSheets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aBottomSheetSlidesUpFromTheEdgeIntoPlace_data()
    {
        QTest::addColumn<QSize>("content");
        QTest::addColumn<QRect>("placed");
        // The host is 800 x 600. The 300 px content is widened to 640 and centred, (800 - 640) / 2
        // = 80, and its top is 600 - 200 = 400.
        QTest::newRow("narrow") << QSize(300, 200) << QRect(80, 400, 640, 200); // as wide as the maximum
        // 90 % of 600 is 540, which cuts the wished 700 and puts the top at 60.
        QTest::newRow("too tall") << QSize(300, 700) << QRect(80, 60, 640, 540); // at most 90 % of 600
    }
    void aBottomSheetSlidesUpFromTheEdgeIntoPlace()
    {
        QFETCH(QSize, content);
        QFETCH(QRect, placed);
        FakeKit kit;
        kit.host.show();
        SheetBarrier *sheet = SheetBarrier::show(&kit.host, block(content), {});
        QCOMPARE(sheet->geometry(), kit.host.rect());
        QVariantAnimation *slide = sheet->slide();
        QCOMPARE(slide->duration(), SheetBarrier::kSlideMs);
        // Paused, the slide moves only when the test seeks it, so the clock can't shift the sheet
        // between a seek and its check.
        slide->pause();
        slide->setCurrentTime(0);
        // At time 0 the sheet already has its final size but stands wholly below the window, its
        // top at y = 600.
        QCOMPARE(sheet->content()->geometry(), placed.translated(0, 600 - placed.top()));
        slide->setCurrentTime(SheetBarrier::kSlideMs / 2);
        // In the narrow row the whole way is 200 px, from 600 to 400, so at half time the top must
        // already be above 500.
        const int halfway = sheet->content()->y();
        QVERIFY(halfway > placed.top() && halfway < 600);
        // Ease-out: more than half the way in half the time.
        QVERIFY(600 - halfway > (600 - placed.top()) / 2);
        slide->setCurrentTime(SheetBarrier::kSlideMs);
        QCOMPARE(sheet->content()->geometry(), placed);
        QCOMPARE(sheet->progress(), 1.0);

        // A resize keeps it on the bottom edge.
        kit.host.resize(1000, 700);
        // QRect::bottom() is the last row inside the rectangle, hence 699 in a window 700 high.
        QCOMPARE(sheet->content()->geometry().bottom(), 699);
        QCOMPARE(sheet->content()->geometry().left(), (1000 - 640) / 2);
    }

    void aFullScreenSheetCoversTheWindow()
    {
        FakeKit kit;
        kit.host.show();
        SheetBarrier *sheet =
            SheetBarrier::show(&kit.host, block({100, 100}), {SheetBarrier::Placement::fullScreen, false});
        sheet->slide()->pause();
        sheet->slide()->setCurrentTime(0);
        QCOMPARE(sheet->content()->geometry(), QRect(0, 600, 800, 600));
        sheet->slide()->setCurrentTime(SheetBarrier::kSlideMs);
        QCOMPARE(sheet->content()->geometry(), kit.host.rect());
    }

    void withAnimationsOffItStandsInPlaceAtOnce()
    {
        FakeKit kit;
        kit.animations.enabled = false;
        kit.host.show();
        SheetBarrier *sheet = SheetBarrier::show(&kit.host, block({300, 200}), {});
        // The animation object exists even with motion off, but it isn't started; progress stands
        // at its end value without a seek.
        QCOMPARE(sheet->slide()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(sheet->progress(), 1.0);
        QCOMPARE(sheet->content()->geometry(), QRect(80, 400, 640, 200));
    }

    void whatDismissesASheet_data()
    {
        QTest::addColumn<bool>("dismissible");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("closes");
        QTest::newRow("barrier press") << true << "barrier" << true;
        QTest::newRow("escape") << true << "escape" << true;
        // The same sheet widget gets this press too; only the position, inside the content, makes
        // the difference.
        QTest::newRow("press on the sheet") << true << "content" << false;
        QTest::newRow("barrier press, not dismissible") << false << "barrier" << false;
        QTest::newRow("escape, not dismissible") << false << "escape" << false;
    }
    void whatDismissesASheet()
    {
        QFETCH(bool, dismissible);
        QFETCH(QString, action);
        QFETCH(bool, closes);
        FakeKit kit;
        // Without a slide the content is in its final place at once, so its centre is a valid
        // target.
        kit.animations.enabled = false;
        kit.host.show();
        QWidget *content = block({300, 200});
        // The sheet is deleted some time after it closes; the QPointer turns null then and can be
        // tested without touching freed memory.
        QPointer<SheetBarrier> sheet = SheetBarrier::show(&kit.host, content, {SheetBarrier::Placement::bottom, dismissible});
        QSignalSpy finished(sheet.data(), &ModalBarrier::finished);
        if (action == "barrier")
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
        else if (action == "escape")
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            QTest::mouseClick(sheet, Qt::LeftButton, {}, content->geometry().center());
        // The signal must have come by the time the click or key returns, while the deletion is
        // waited for below.
        QCOMPARE(finished.count(), closes ? 1 : 0);
        if (closes) {
            QVERIFY(!finished.first().first().isValid()); // dismissed: no result
            QTRY_VERIFY(!sheet);
        } else {
            QVERIFY(sheet && sheet->isVisible());
        }
    }

    void aChoiceFinishesWithItsResult()
    {
        FakeKit kit;
        kit.host.show();
        QWidget *content = block({300, 200});
        SheetBarrier *sheet = SheetBarrier::show(&kit.host, content, {});
        QSignalSpy finished(sheet, &ModalBarrier::finished);
        // With the sheet as context object, the connection ends with the sheet and the lambda
        // can't call finish on a deleted one.
        connect(content->findChild<QPushButton *>("choose"), &QPushButton::clicked, sheet, [sheet] { sheet->finish(2); });
        // Mid-slide the sheet already takes presses.
        sheet->slide()->pause();
        sheet->slide()->setCurrentTime(SheetBarrier::kSlideMs / 3);
        QTest::mouseClick(content->findChild<QPushButton *>("choose"), Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first(), QVariant(2));
    }
};

QTEST_MAIN(TstSheets)
#include "tst_sheets.moc"
