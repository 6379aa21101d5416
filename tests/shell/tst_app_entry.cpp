/*
 * Checks planWindow() against a table of screen answers, and runAppEntry() with lambdas that
 * append to a step list beside a window that records its calls. One run holds the account promise
 * open to look at the state on both sides of it; another makes the media engine fail and checks
 * that the later steps stay untouched.
 */
#include "core/platform/screen_info.h"
#include "shell/app_entry.h"

#include "app_fakes.h"

#include <QLabel>
#include <QTest>

namespace {
struct TableScreen : ScreenInfo
{
    std::optional<QSize> visible, full;
    std::optional<QPoint> origin;
    // Only primaryVisibleSize() throws; the full size and the origin still answer from their
    // fields.
    bool fails = false;
    std::optional<QSize> primaryVisibleSize() const override
    {
        if (fails)
            throw std::runtime_error("no display");
        return visible;
    }
    std::optional<QSize> primaryFullSize() const override { return full; }
    std::optional<QPoint> primaryVisibleOrigin() const override { return origin; }
    double devicePixelRatio() const override { return 1; }
};

// A window that comes back full screen, maximised and minimised.
struct RestoredWindow : RecordingWindow
{
    // Minimised from the start, whereas fullScreen and maximized begin false and have to be set by
    // the test.
    bool minimized = true;
    void unmaximize() override { calls << QStringLiteral("unmaximize"); maximized = false; }
    bool isMinimized() const override { return minimized; }
    void unminimize() override { calls << QStringLiteral("unminimize"); minimized = false; }
};
} // namespace

Q_DECLARE_METATYPE(std::optional<QSize>)
Q_DECLARE_METATYPE(std::optional<QPoint>)

class TestAppEntry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void placement_data()
    {
        QTest::addColumn<std::optional<QSize>>("visible");
        QTest::addColumn<std::optional<QSize>>("full");
        QTest::addColumn<std::optional<QPoint>>("origin");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<std::optional<QPoint>>("move");
        const std::optional<QSize> none;
        QTest::newRow("work area") << std::optional<QSize>(QSize(1920, 1040)) << std::optional<QSize>(QSize(1920, 1080))
                                   << std::optional<QPoint>(QPoint(0, 40)) << false << QSize(1920, 1040)
                                   << std::optional<QPoint>(QPoint(0, 40));
        QTest::newRow("no visible size: full size") << none << std::optional<QSize>(QSize(1600, 900))
                                                    << std::optional<QPoint>() << false << QSize(1600, 900)
                                                    << std::optional<QPoint>();
        // The origin 5,5 is given on purpose: with no size from the display the plan falls back to
        // 1280x800 and must not move the window, so the expected move is empty.
        QTest::newRow("query fails") << none << none << std::optional<QPoint>(QPoint(5, 5)) << true << QSize(1280, 800)
                                     << std::optional<QPoint>();
        // Same expected result as the failing query, but reached through empty answers instead of
        // an exception.
        QTest::newRow("display answers nothing") << none << none << std::optional<QPoint>(QPoint(5, 5)) << false
                                                 << QSize(1280, 800) << std::optional<QPoint>();
    }
    void placement()
    {
        QFETCH(std::optional<QSize>, visible);
        QFETCH(std::optional<QSize>, full);
        QFETCH(std::optional<QPoint>, origin);
        QFETCH(bool, fails);
        TableScreen screen;
        screen.visible = visible;
        screen.full = full;
        screen.origin = origin;
        screen.fails = fails;
        const WindowPlacement p = planWindow(&screen);
        QTEST(p.size, "size");
        QTEST(p.origin, "move");
    }

    // Every step in order; the window stays hidden; the root comes after the
    // stored account is resolved.
    void order()
    {
        QStringList steps;
        RestoredWindow window;
        window.fullScreen = window.maximized = true;
        TableScreen screen;
        screen.visible = QSize(1920, 1040);
        screen.origin = QPoint(0, 40);
        // Kept unfinished by the test, so the entry has to wait between resolving the account and
        // building the root.
        QPromise<void> resolved;
        resolved.start();
        EntrySteps e;
        e.initMediaEngine = [&](QString *) { steps << "media"; return true; };
        e.acquireMutex = [&] { steps << "mutex"; };
        e.registerScheme = [&] { steps << "scheme"; };
        e.window = &window;
        e.screen = &screen;
        e.migrate = [&] { steps << "migrate"; return QtFuture::makeReadyFuture(); };
        e.resolveCurrentUid = [&] { steps << "resolve"; return resolved.future(); };
        // The QLabel type serves as a marker: findChild<QLabel *>() finds it only once the root
        // has been placed under the returned content.
        e.makeRoot = [&] { steps << "root"; return new QLabel(QStringLiteral("root")); };
        e.reportFatal = [&](const QString &) { steps << "fatal"; };
        // Declared after the window, the screen and the steps, so the content is destroyed before
        // the objects that the lambdas refer to.
        std::unique_ptr<QWidget> content(runAppEntry(e));
        QVERIFY(content);
        // The migration future is ready at once, yet "resolve" is not in the list when
        // runAppEntry() returns; it appears only after the event loop has run.
        QCOMPARE(steps, (QStringList{"media", "mutex", "scheme", "migrate"}));
        // The restored states are undone before the size is set, and the move comes last. Booleans
        // print as digits, so "fullScreen 0" means leaving full screen; 1920x1040 and 0,40 come
        // from the screen fake.
        QCOMPARE(window.calls, (QStringList{"preventClose 1", "titleBarStyle", "fullScreen 0", "unmaximize", "unminimize",
                                            "size 1920x1040", "minimum 800x600", "title Palvo", "move 0,40"}));
        QTRY_COMPARE(steps.size(), 5);
        QCOMPARE(steps.last(), QStringLiteral("resolve"));
        // The account is still pending here, so the content exists without a root.
        QVERIFY(!content->findChild<QLabel *>());
        resolved.finish();
        QTRY_VERIFY(content->findChild<QLabel *>());
        QCOMPARE(steps.last(), QStringLiteral("root"));
        QVERIFY(!window.visible);
    }

    void mediaEngineMissing()
    {
        QStringList steps;
        RecordingWindow window;
        EntrySteps e;
        e.initMediaEngine = [&](QString *error) {
            *error = QStringLiteral("libmpv could not be loaded: /nope/libmpv.so.2");
            return false;
        };
        e.acquireMutex = [&] { steps << "mutex"; };
        e.registerScheme = [&] { steps << "scheme"; };
        // No screen is set, since the flow has to stop before the window is placed.
        e.window = &window;
        e.migrate = [&] { steps << "migrate"; return QtFuture::makeReadyFuture(); };
        e.resolveCurrentUid = [&] { steps << "resolve"; return QtFuture::makeReadyFuture(); };
        e.makeRoot = [&] { steps << "root"; return new QWidget; };
        QString fatal;
        e.reportFatal = [&](const QString &m) { fatal = m; };
        // A failed media engine yields no content. The mutex, the scheme, the migration and the
        // window all stay untouched, and the engine's error text reaches reportFatal.
        QCOMPARE(runAppEntry(e), nullptr);
        QVERIFY(steps.isEmpty());
        QVERIFY(window.calls.isEmpty());
        QVERIFY(fatal.contains(QStringLiteral("libmpv")));
    }
};

// Supplies the application object that the widgets and the event loop behind the QTRY checks need.
QTEST_MAIN(TestAppEntry)
#include "tst_app_entry.moc"
