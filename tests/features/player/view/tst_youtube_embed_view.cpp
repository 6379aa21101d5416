/*
 * Runs a YoutubeEmbedView on a real web engine page served by a local ServiceFixture and checks
 * both directions of its traffic: the script calls a controller causes in the page, and the
 * messages the page posts back into the player state. initTestCase has to come first, since it
 * sets the engine flags and makes the service and the web profile that the tests share. Tests that
 * need a page build a Rig and then call setVideoId to start the load. Page loads and scripts take
 * real time and are waited for, while the reload interval runs on the fixture's hand-driven
 * timers.
 */
#include "../player_fakes.h"
#include "core/platform/web_view.h"
#include "features/player/web/youtube_embed_view.h"
#include "service_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

constexpr int kWait = 20000; // only to fail on a hang

// Makes the asynchronous runJavaScript look like a plain call by running the event loop until the
// result callback fires. A script that does not answer in time leaves a warning and an invalid
// QVariant, which reads as an empty string or false.
QVariant runJs(QWebEnginePage *page, const QString &script)
{
    QVariant out;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &v) {
        out = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, kWait))
        qWarning("script did not finish: %s", qPrintable(script));
    return out;
}

// The page functions called so far, as "name(args)" with the args' JSON.
QStringList pageCalls(YoutubeEmbedView &view)
{
    // The list crosses over as one JSON string, so nested arguments keep their exact form. A page
    // that has not set up its call list yet gives an empty array instead of a script error.
    const QString json = runJs(view.webView()->page(), QStringLiteral("JSON.stringify(window.__calls || [])")).toString();
    QStringList out;
    for (const QJsonValue &call : QJsonDocument::fromJson(json.toUtf8()).array()) {
        const QJsonObject c = call.toObject();
        // The compact form puts the brackets straight after the name: a seek to 90.5 reads
        // "palvoSeek[90.5]", a call without arguments "palvoPlay[]", and a rate sent as 1.0 comes
        // back as "palvoRate[1]".
        QString args = QString::fromUtf8(QJsonDocument(c.value(QLatin1String("args")).toArray()).toJson(QJsonDocument::Compact));
        out << c.value(QLatin1String("fn")).toString() + args;
    }
    return out;
}

// A real controller over the fakes with one video-site video, and its view on the
// service's scripted page.
struct Rig
{
    PlayerFixture f;
    PlayerController *c = nullptr;
    QWidget window;
    // Also a child of the window, so it has to be deleted before the window is, or both would
    // delete it. It needs the controller and the timers of the fixture until then too.
    std::unique_ptr<YoutubeEmbedView> view;

    // Leaves setVideoId to the test, which can first attach its signal spies or set volume and
    // position on the controller.
    Rig(const QUrl &base, QWebEngineProfile *profile, const QString &ytId = QStringLiteral("abc"))
    {
        f.addYoutube(1, ytId);
        c = &f.make();
        c->loadSession(std::nullopt, 1);
        window.resize(480, 270);
        view = std::make_unique<YoutubeEmbedView>(c, f.timers, base, profile, &window);
        view->resize(480, 270);
        window.show();
    }
    ~Rig() { view.reset(); }

    // The spy sees only loads that finish after this call, so call it right after setVideoId,
    // before the event loop runs again. It returns true for a failed load as well, because the
    // signal's argument is not looked at.
    bool loadedPage()
    {
        QSignalSpy loaded(view->webView(), &QWebEngineView::loadFinished);
        return loaded.wait(kWait);
    }
    // The text is pasted in as JavaScript source, so a test can pass an object, a bare number or,
    // with an empty string, no argument at all. The closing "true" gives the script a simple
    // result whatever __emit returns.
    void emitRaw(const QString &args)
    {
        runJs(view->webView()->page(), QStringLiteral("__emit(%1); true").arg(args));
    }
};

} // namespace

class TstYoutubeEmbedView : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServiceFixture> m_service;
    QTemporaryDir m_data;
    // Borrowed from WebView::videoSiteProfile and not deleted here.
    QWebEngineProfile *m_profile = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        // Chromium takes its flags from the environment when the engine starts, so this must come
        // before the first profile or view. Without the autoplay flag a play call from a script
        // could be refused for want of a user gesture.
        WebView::prepareEngineFlags();
        QVERIFY(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--autoplay-policy=no-user-gesture-required"));
        m_service = std::make_unique<ServiceFixture>();
        QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
        m_profile = WebView::videoSiteProfile(m_data.filePath(QStringLiteral("webview2_yt")));
        QCOMPARE(WebView::videoSiteProfile(QStringLiteral("/elsewhere")), m_profile); // one per process
    }

    // The id must stay one query value: a raw "&" in "x&v=y#z" would begin a second parameter and
    // a raw "#" would cut the rest off as a fragment. A base path is kept, and a trailing slash on
    // the base is not doubled.
    void pageAddress_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "http://127.0.0.1:8787" << "dQw4w9WgXcQ" << "http://127.0.0.1:8787/yt_player.html?v=dQw4w9WgXcQ";
        QTest::newRow("site id characters") << "http://h:1/" << "a-b_C9" << "http://h:1/yt_player.html?v=a-b_C9";
        QTest::newRow("query characters stay in the value") << "http://h:1" << "x&v=y#z" << "http://h:1/yt_player.html?v=x%26v%3Dy%23z";
        QTest::newRow("spaces and slashes") << "http://h:1/base" << "a b/c" << "http://h:1/base/yt_player.html?v=a%20b%2Fc";
    }
    void pageAddress()
    {
        QFETCH(QString, base);
        QFETCH(QString, id);
        QTEST(YoutubeEmbedView::pageAddress(QUrl(base), id).toString(QUrl::FullyEncoded), "expected");
    }

    // Seconds and rates keep at least one decimal, so 5 becomes "5.0", and seconds are rounded to
    // the millisecond. Volume becomes a whole number with halves going up: 66.5 gives 67, where
    // rounding to even would give 66.
    void scriptTexts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        QTest::newRow("seek half") << YoutubeEmbedView::seekScript(90.5) << "palvoSeek(90.5)";
        QTest::newRow("seek whole") << YoutubeEmbedView::seekScript(5) << "palvoSeek(5.0)";
        QTest::newRow("seek ms") << YoutubeEmbedView::seekScript(12.345) << "palvoSeek(12.345)";
        QTest::newRow("seek below a ms") << YoutubeEmbedView::seekScript(12.3454) << "palvoSeek(12.345)";
        QTest::newRow("volume half up") << YoutubeEmbedView::volumeScript(66.5) << "palvoVolume(67)";
        QTest::newRow("volume down") << YoutubeEmbedView::volumeScript(66.4) << "palvoVolume(66)";
        QTest::newRow("rate one") << YoutubeEmbedView::rateScript(1.0) << "palvoRate(1.0)";
        QTest::newRow("rate quarter") << YoutubeEmbedView::rateScript(0.25) << "palvoRate(0.25)";
    }
    void scriptTexts()
    {
        QFETCH(QString, script);
        QTEST(script, "expected");
    }

    // On ready the controller sends rate, volume, the seek (only past 0) and play,
    // each after the page ran the previous one.
    void readySequence_data()
    {
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("from a position") << qint64(90500)
                                         << QStringList{"palvoRate[1]", "palvoVolume[67]", "palvoSeek[90.5]", "palvoPlay[]"};
        QTest::newRow("from the start") << qint64(0) << QStringList{"palvoRate[1]", "palvoVolume[67]", "palvoPlay[]"};
    }
    void readySequence()
    {
        QFETCH(qint64, positionMs);
        QFETCH(QStringList, calls);
        Rig rig(m_service->baseUrl(), m_profile);
        // Volume and position are set before the page exists, so they can reach it only through
        // what is sent on ready: 66.5 arrives as 67, and 90500 ms as 90.5 seconds.
        rig.c->setVolume(66.5);
        rig.c->seekTo(positionMs);
        rig.view->setVideoId(QStringLiteral("abc"));
        QVERIFY(rig.view->coverShown());
        QTRY_VERIFY_WITH_TIMEOUT(rig.view->isReady(), kWait);
        QVERIFY(!rig.view->coverShown());
        // Only the start of the list is compared, so calls made after the ready sequence do not
        // matter.
        QTRY_COMPARE_WITH_TIMEOUT(pageCalls(*rig.view).mid(0, calls.size()), calls, kWait);
        // Three minutes in milliseconds, taken from the page's ready message; the messages test
        // shows that a ready without a duration leaves 0.
        QCOMPARE(rig.f.state().duration, qint64(180000));
    }

    // What the page posts, raw argument lists too; the page with id "never" posts
    // nothing of its own.
    void messages()
    {
        Rig rig(m_service->baseUrl(), m_profile, QStringLiteral("never"));
        rig.view->setVideoId(QStringLiteral("never"));
        // __emit belongs to the page, so nothing can be posted before the load has finished.
        QVERIFY(rig.loadedPage());

        rig.emitRaw(QStringLiteral("{type: 'ready'}")); // no duration
        QTRY_VERIFY_WITH_TIMEOUT(rig.view->isReady(), kWait);
        QCOMPARE(rig.f.state().duration, qint64(0));
        // Quiet the page's own clock once the controller started it.
        QTRY_VERIFY_WITH_TIMEOUT(pageCalls(*rig.view).contains(QStringLiteral("palvoPlay[]")), kWait);
        runJs(rig.view->webView()->page(), QStringLiteral("palvoPause(); true"));

        rig.emitRaw(QStringLiteral("{type: 'tick', position: 2, playing: true, contentActive: true}"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.f.state().isPlaying, kWait);
        // Page positions are seconds and the state holds whole milliseconds: 3.5004 becomes 3500.
        rig.emitRaw(QStringLiteral("{type: 'tick', position: 3.5004}")); // only a position: (false, true)
        QTRY_COMPARE_WITH_TIMEOUT(rig.f.state().position, qint64(3500), kWait);
        QVERIFY(!rig.f.state().isPlaying);
        QVERIFY(rig.f.state().ytContentActive);

        // Ignored: another video, no argument, not an object, an array, an unknown type.
        rig.emitRaw(QStringLiteral("{vid: 'other', type: 'error', code: 1}"));
        rig.emitRaw(QString());
        rig.emitRaw(QStringLiteral("5"));
        rig.emitRaw(QStringLiteral("'error'"));
        rig.emitRaw(QStringLiteral("[{type: 'error', code: 2}]"));
        rig.emitRaw(QStringLiteral("{type: 'bogus', code: 3}"));
        // Taken: an empty vid counts as this video.
        rig.emitRaw(QStringLiteral("{vid: '', type: 'error', code: 150}"));
        // This error is sent after the ignored messages, so waiting for its text gives them time
        // to arrive as well.
        QTRY_COMPARE_WITH_TIMEOUT(rig.view->errorText(), QStringLiteral("This video can't be played here (code 150)"), kWait);
        QCOMPARE(rig.view->messageShown(), rig.view->errorText());
        QVERIFY(!rig.view->webView()->isVisible());

        // Later messages keep the error; a new id brings the cover back.
        rig.emitRaw(QStringLiteral("{type: 'error', code: 'late'}"));
        rig.emitRaw(QStringLiteral("{type: 'tick', position: 6, playing: true}"));
        rig.emitRaw(QStringLiteral("{type: 'tick', position: 7}"));
        // Waiting for the last tick shows that positions still reach the controller while the
        // error is up.
        QTRY_COMPARE_WITH_TIMEOUT(rig.f.state().position, qint64(7000), kWait);
        QVERIFY(rig.view->errorText().isEmpty() == false);
        // The checks below run without the event loop in between, so the error has to be cleared
        // inside setVideoId itself and not when the new page loads.
        rig.view->setVideoId(QStringLiteral("never2"));
        QVERIFY(rig.view->errorText().isEmpty());
        QVERIFY(rig.view->coverShown());
        QVERIFY(rig.view->messageShown().isEmpty());
    }

    // A page of another origin in the main frame does not reach the controller.
    void otherOriginIgnored()
    {
        Rig rig(m_service->baseUrl(), m_profile, QStringLiteral("abc"));
        rig.view->setVideoId(QStringLiteral("abc"));
        QSignalSpy finished(rig.view->webView(), &QWebEngineView::loadFinished);
        QUrl elsewhere = YoutubeEmbedView::pageAddress(m_service->baseUrl(), QStringLiteral("abc"));
        // Same page and same port under another host name, which a browser treats as a different
        // origin.
        elsewhere.setHost(QStringLiteral("localhost"));
        rig.view->webView()->setUrl(elsewhere);
        // The load begun by setVideoId may also finish, or be cut short, first; hence the test of
        // the latest result together with the host now shown.
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() && finished.last().first().toBool()
                                     && rig.view->webView()->url().host() == QLatin1String("localhost"), kWait);
        rig.emitRaw(QStringLiteral("{type: 'error', code: 9}"));
        // The page's own ready (100 ms after load) and the error both go nowhere.
        QTRY_VERIFY_WITH_TIMEOUT(runJs(rig.view->webView()->page(), QStringLiteral("performance.now() > 600")).toBool(), kWait);
        QVERIFY(!rig.view->isReady());
        QVERIFY(rig.view->errorText().isEmpty());
    }

    void pageError()
    {
        Rig rig(m_service->baseUrl(), m_profile, QStringLiteral("err150"));
        rig.view->setVideoId(QStringLiteral("err150"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.view->messageShown(), QStringLiteral("This video can't be played here (code 150)"), kWait);
        QVERIFY(!rig.view->isReady());
    }

    // A page that never gets ready is reloaded every 12 s until it is.
    void watchdog()
    {
        Rig rig(m_service->baseUrl(), m_profile, QStringLiteral("never"));
        QSignalSpy started(rig.view->webView(), &QWebEngineView::loadStarted);
        QSignalSpy finished(rig.view->webView(), &QWebEngineView::loadFinished);
        rig.view->setVideoId(QStringLiteral("never"));
        QTRY_COMPARE_WITH_TIMEOUT(int(finished.count()), 1, kWait);
        // Taken as the base for the later counts, so the test does not depend on how many starts
        // the first load reports.
        const int first = int(started.count());
        // One millisecond short of the interval must not reload; the next millisecond completes
        // 12000 and must.
        rig.f.timers.advanceMs(11999);
        QCOMPARE(int(started.count()), first);
        rig.f.timers.advanceMs(1);
        QTRY_COMPARE_WITH_TIMEOUT(int(finished.count()), 2, kWait);
        QCOMPARE(int(started.count()), first + 1);
        rig.f.timers.advanceMs(12000);
        QTRY_COMPARE_WITH_TIMEOUT(int(finished.count()), 3, kWait);
        QCOMPARE(int(started.count()), first + 2);
        rig.emitRaw(QStringLiteral("{type: 'ready', duration: 10}"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.view->isReady(), kWait);
        // Three full intervals pass after ready, and the load count has to stay where it was.
        rig.f.timers.advanceMs(36000);
        QTest::qWait(0);
        QCOMPARE(int(started.count()), first + 2);
    }

    void loadFailureAndNoId()
    {
        // Listening on a free port and closing it again yields an address where nothing answers,
        // so the load fails without any outside network.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 closed = probe.serverPort();
        probe.close();
        Rig rig(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed)), m_profile);
        rig.view->setVideoId(QStringLiteral("abc"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.view->messageShown(),
                                  QStringLiteral("The player wouldn't load. Please check your internet connection"), kWait);

        // An empty id replaces the load failure text at once, with no page load to wait for.
        rig.view->setVideoId(QString());
        QCOMPARE(rig.view->messageShown(), QStringLiteral("We couldn't find the YouTube details for this video"));
        QVERIFY(!rig.view->coverShown());
    }

    // Disposal: the calls under way complete, the controller no longer sends.
    void disposal()
    {
        Rig rig(m_service->baseUrl(), m_profile);
        rig.view->setVideoId(QStringLiteral("abc"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.view->isReady(), kWait);
        bool completed = false;
        rig.view->seek(5.0, [&] { completed = true; });
        rig.view.reset();
        // Checked straight after the deletion without running the event loop, so the callback must
        // have been called by then. A caller waiting on a seek is therefore not left hanging when
        // the view goes away.
        QVERIFY(completed);
        rig.c->play(); // detached: nothing to send to
        rig.c->seekTo(1000);
    }
};

QTEST_MAIN(TstYoutubeEmbedView)
#include "tst_youtube_embed_view.moc"
