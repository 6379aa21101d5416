// The host window and the context the application gets: the event handler
// chain, bringing the window forward, the reveal fallback and the link queue.
#include "host_window.h"

#include <QCloseEvent>
#include <QResizeEvent>
#include <QTest>
#include <QTimer>

namespace {

// Records when the window's own handling sees an event.
class ProbeWindow : public HostWindow
{
public:
    // Borrowed pointer to the test's list. The overrides below dereference it without a check, so
    // it has to be set before the first resize, show or close delivers an event.
    QStringList *calls = nullptr;

protected:
    void closeEvent(QCloseEvent *e) override
    {
        // Recorded before the base class runs, so the entry marks the moment the event got past
        // the handler chain.
        calls->append(QStringLiteral("host"));
        HostWindow::closeEvent(e);
    }
    void resizeEvent(QResizeEvent *e) override
    {
        calls->append(QStringLiteral("host"));
        HostWindow::resizeEvent(e);
    }
    void changeEvent(QEvent *e) override
    {
        // Showing and activating a window also produce change events. Counting just the font
        // change keeps those from adding "host" entries at unpredictable times.
        if (e->type() == QEvent::FontChange)
            calls->append(QStringLiteral("host"));
        HostWindow::changeEvent(e);
    }
};

} // namespace

// Checks the window and its session on real widgets. Each data function supplies rows of input and
// expected result, and the slot of the same name runs once per row with a fresh window, so no
// state passes between cases.
class TestHostWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void handlersSeeEventsFirstInOrder_data()
    {
        QTest::addColumn<int>("eventType");
        QTest::addColumn<QString>("consumer"); // handler that consumes, or empty
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("stillOpen");
        const QStringList all{"a", "b", "c", "host"};
        QTest::newRow("close, nobody consumes") << int(QEvent::Close) << QString() << all << false;
        // "a" declines and "b" consumes, so neither "c" nor the window's own close handling runs,
        // and the window stays open.
        QTest::newRow("close consumed") << int(QEvent::Close) << QStringLiteral("b") << QStringList{"a", "b"} << true;
        QTest::newRow("resize consumed first") << int(QEvent::Resize) << QStringLiteral("a") << QStringList{"a"} << true;
        QTest::newRow("font change consumed last") << int(QEvent::FontChange) << QStringLiteral("c")
                                                    << QStringList{"a", "b", "c"} << true;
        QTest::newRow("font change reaches the host") << int(QEvent::FontChange) << QString() << all << true;
    }

    void handlersSeeEventsFirstInOrder()
    {
        QFETCH(int, eventType);
        QFETCH(QString, consumer);
        QFETCH(QStringList, calls);
        QFETCH(bool, stillOpen);

        ProbeWindow window;
        QStringList seen;
        window.calls = &seen;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Drops the "host" entries left by the first resize and show. The comparison below should
        // hold just the event under test.
        seen.clear();
        HostSession session(&window, QString());
        for (const QString &name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
            // Other event types are passed on unrecorded, because the window system may still
            // deliver some. With an empty consumer no name matches, so every handler returns false
            // and the event reaches the window.
            session.addWindowEventHandler([&seen, name, consumer, eventType](QEvent *e) {
                if (e->type() != QEvent::Type(eventType))
                    return false;
                seen << name;
                return name == consumer;
            });
        }

        if (eventType == QEvent::Close) {
            window.close();
        } else if (eventType == QEvent::Resize) {
            // Sends the event alone, with 300x200 as new size and the current size as old one, and
            // does not resize the window. sendEvent returns after delivery, so the list is
            // complete when compared.
            QResizeEvent e(QSize(300, 200), window.size());
            QCoreApplication::sendEvent(&window, &e);
        } else {
            QEvent e(QEvent::FontChange);
            QCoreApplication::sendEvent(&window, &e);
        }
        QCOMPARE(seen, calls);
        QCOMPARE(window.isVisible(), stillOpen);
    }

    void bringForwardRestoresKeepsOrShows_data()
    {
        QTest::addColumn<int>("before"); // Qt::WindowState
        QTest::addColumn<bool>("visibleBefore");
        QTest::addColumn<int>("after");
        QTest::newRow("minimised") << int(Qt::WindowMinimized) << true << int(Qt::WindowNoState);
        // Both state bits are set beforehand and only the minimised one may go, so the window
        // comes back maximised and not at its normal size.
        QTest::newRow("minimised from maximised") << int(Qt::WindowMinimized | Qt::WindowMaximized) << true
                                                  << int(Qt::WindowMaximized);
        QTest::newRow("maximised") << int(Qt::WindowMaximized) << true << int(Qt::WindowMaximized);
        QTest::newRow("full screen") << int(Qt::WindowFullScreen) << true << int(Qt::WindowFullScreen);
        QTest::newRow("normal") << int(Qt::WindowNoState) << true << int(Qt::WindowNoState);
        QTest::newRow("not yet shown") << int(Qt::WindowNoState) << false << int(Qt::WindowNoState);
    }

    void bringForwardRestoresKeepsOrShows()
    {
        QFETCH(int, before);
        QFETCH(bool, visibleBefore);
        QFETCH(int, after);
        HostWindow window;
        window.resize(400, 300);
        // The "not yet shown" row skips this, which leaves bringForward() to make the window
        // visible by itself.
        if (visibleBefore) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        window.setWindowState(Qt::WindowStates(before));
        window.bringForward();
        QVERIFY(window.isVisible());
        // The active bit is masked out because activation sets it beside the state being tested.
        // The window manager answers asynchronously, hence the polling here and for the activation
        // below.
        QTRY_COMPARE(int(window.windowState() & ~Qt::WindowActive), after);
        QTRY_VERIFY(window.isActiveWindow());
    }

    void revealFallbackShowsOnlyAWindowNeverShown_data()
    {
        QTest::addColumn<bool>("appShowsThenHides");
        QTest::addColumn<bool>("visibleAfter");
        QTest::newRow("never shown") << false << true;
        QTest::newRow("shown and hidden by the application") << true << false;
    }

    void revealFallbackShowsOnlyAWindowNeverShown()
    {
        QFETCH(bool, appShowsThenHides);
        QFETCH(bool, visibleAfter);
        HostWindow window;
        bool fired = false;
        // With a zero delay the timer can fire only once the event loop runs, so the show and hide
        // below both come first. The window is hidden in both rows when the fallback runs, so
        // current visibility alone cannot tell them apart: an earlier show has to count.
        window.armRevealFallback(std::chrono::milliseconds(0));
        if (appShowsThenHides) {
            window.show();
            window.hide();
        }
        QTimer::singleShot(0, &window, [&] { fired = true; }); // after the fallback's timer
        QTRY_VERIFY(fired);
        QCOMPARE(window.isVisible(), visibleAfter);
    }

    void linksWaitForTheFirstSubscriber()
    {
        HostWindow window;
        HostSession session(&window, QStringLiteral("palvo://join/AbC_-1"));
        // The launch link is read separately and does not enter the queue: the first subscriber
        // below gets "one" and "two" but not this link.
        QCOMPARE(session.launchLink(), QStringLiteral("palvo://join/AbC_-1"));
        QCOMPARE(session.window(), &window);
        session.deliverHandedOverLink(QStringLiteral("palvo://one"));
        session.deliverHandedOverLink(QStringLiteral("palvo://two"));
        QStringList first, second;
        session.subscribeHandedOverLinks([&](const QString &l) { first << l; });
        // No event loop runs between subscribing and this check, so the waiting links must be
        // delivered, oldest first, inside the subscribe call.
        QCOMPARE(first, (QStringList{"palvo://one", "palvo://two"}));
        session.subscribeHandedOverLinks([&](const QString &l) { second << l; });
        session.deliverHandedOverLink(QStringLiteral("palvo://three"));
        QCOMPARE(first, (QStringList{"palvo://one", "palvo://two", "palvo://three"}));
        // The backlog went to the first subscriber alone. A later one sees just the links that
        // arrive after it subscribed, while the first goes on receiving them too.
        QCOMPARE(second, QStringList{"palvo://three"});
    }
};

QTEST_MAIN(TestHostWindow)
#include "tst_host_window.moc"
