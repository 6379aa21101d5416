/*
 * Shows the starting page at 800 by 600 and checks where its logo and spinner sit, that both move,
 * and that hiding the page stops the spinner.
 */
#include "core/widgets/logo.h"
#include "features/startup/view/progress_spinner.h"
#include "features/startup/view/starting_page.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

class TestStartingPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The animated logo sits centred above a turning spinner; no text, no controls.
    void layout()
    {
        StartingPage page;
        page.resize(800, 600);
        page.show();
        // The layout and the spinner are read only once the window is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        PalvoLogo *logo = page.logo();
        QVERIFY(logo->animates());
        QCOMPARE(logo->sizeHint(), PalvoLogo(72).sizeHint());
        QVERIFY(page.spinner()->isSpinning());
        QVERIFY(logo->geometry().bottom() < page.spinner()->geometry().top());
        // 400 is half of the page's 800 pixels; one pixel is allowed because the centre is a whole
        // number.
        QVERIFY(qAbs(logo->geometry().center().x() - 400) <= 1);
        QVERIFY(qAbs(page.spinner()->geometry().center().x() - 400) <= 1);
        QVERIFY(page.findChildren<QLabel *>().isEmpty());
        QVERIFY(page.findChildren<QAbstractButton *>().isEmpty());
        page.hide();
        QVERIFY(!page.spinner()->isSpinning());
    }
};

QTEST_MAIN(TestStartingPage)
#include "tst_starting_page.moc"
