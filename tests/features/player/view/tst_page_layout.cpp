/*
 * Checks PageLayout::of as plain arithmetic: a PageLayoutInput goes in, a finished layout comes
 * out, and no widget is built. One table varies the window size and the queue length to find where
 * the bar and the queue panel change form. The other keeps a roomy window and varies the playback
 * flags to see when the chrome stays up.
 */
#include "features/player/view/page_layout.h"

#include <QTest>

// The tests share no state: each row fills a fresh input and leaves the fields it doesn't name at
// their defaults.
class TstPageLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // With the stored panel flag on and a queue of `entries`.
    void windowSizes_data()
    {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("compactBar");
        QTest::addColumn<bool>("listButton");
        QTest::addColumn<QString>("panel"); // none, over, docked
        QTest::addColumn<double>("panelWidth");
        // The rows sit on both sides of the limits: 599 wide is compact and 600 is not, 899 lays
        // the panel over the picture and 900 docks it. The 590x400 window is narrower than 600 but
        // low, and it gets the wide bar with a docked panel of 208 instead of 364. A single entry
        // offers no list, however wide the window is.
        QTest::newRow("599x800 compact, no panel") << QSizeF(599, 800) << 2 << true << false << "none" << 364.0;
        QTest::newRow("600x800 wide, over") << QSizeF(600, 800) << 2 << false << true << "over" << 364.0;
        QTest::newRow("899x600 over") << QSizeF(899, 600) << 2 << false << true << "over" << 364.0;
        QTest::newRow("900x600 docked") << QSizeF(900, 600) << 2 << false << true << "docked" << 364.0;
        QTest::newRow("590x400 docked compact") << QSizeF(590, 400) << 2 << false << true << "docked" << 208.0;
        QTest::newRow("one entry: no list, no panel") << QSizeF(1200, 800) << 1 << false << false << "none" << 364.0;
    }
    void windowSizes()
    {
        QFETCH(QSizeF, window);
        QFETCH(int, entries);
        QFETCH(QString, panel);
        PageLayoutInput in;
        in.width = window.width();
        in.height = window.height();
        in.queueLength = entries;
        in.sidePanelOpen = true;
        const PageLayout l = PageLayout::of(in);
        QTEST(l.compactTopBar, "compactBar");
        QTEST(l.offerListButton, "listButton");
        // Whether the panel is shown is asked first, so the docked flag doesn't matter while the
        // panel is hidden.
        const QString got = !l.queuePanelShown ? "none" : l.panelDocked ? "docked" : "over";
        QCOMPARE(got, panel);
        QCOMPARE(l.panelTranslucent, panel == QLatin1String("over"));
        QTEST(l.panelWidth, "panelWidth");
    }

    // The controls are hidden in every row, so chrome that is still visible must be kept up by the
    // one flag that differs from the first row.
    void chrome_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("resting");
        QTest::addColumn<bool>("countdown");
        QTest::addColumn<bool>("autoHideOff");
        QTest::addColumn<bool>("visible");
        QTest::newRow("playing, hidden") << true << false << false << false << false;
        QTest::newRow("paused") << false << false << false << false << true;
        QTest::newRow("rest break keeps it") << true << true << false << false << true;
        QTest::newRow("countdown keeps it") << true << false << true << false << true;
        QTest::newRow("auto-hide off") << true << false << false << true << true;
    }
    void chrome()
    {
        PageLayoutInput in;
        in.width = 1200;
        in.height = 800;
        QFETCH(bool, playing);
        QFETCH(bool, resting);
        QFETCH(bool, countdown);
        QFETCH(bool, autoHideOff);
        in.playing = playing;
        in.resting = resting;
        in.countingDown = countdown;
        in.autoHideOff = autoHideOff;
        in.controlsVisible = false;
        in.queueLength = 3;
        in.sidePanelOpen = true;
        const PageLayout l = PageLayout::of(in);
        QTEST(l.chromeVisible, "visible");
        // At 1200 wide, with three entries and the panel flag on, nothing but the chrome can hide
        // the panel, so the two must match.
        QCOMPARE(l.queuePanelShown, l.chromeVisible);
    }
};

// No application object is created, which is enough because the layout is computed without widgets
// or an event loop.
QTEST_APPLESS_MAIN(TstPageLayout)
#include "tst_page_layout.moc"
