// The scripted video-site page, driven in a real web engine the way the player's bridge drives it.
#include "service_fixture.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QtTest>

namespace {

// Stands in for the host's bridge: records every message the page posts.
const char *kRecorder = "window.__msgs = [];"
                        "window.palvoYt = function (m) { window.__msgs.push(JSON.parse(JSON.stringify(m))); };";

// Holds one web page with the recorder installed and gives the tests a blocking way to use it. The
// constructor loads the address and waits; afterwards eval() runs script in the page, and
// messages() and ofType() read what the page has posted so far. Check loaded() first, because a
// failed load is only noted there.
class Page {
public:
    explicit Page(const QString &url) : m_page(&m_profile)
    {
        QWebEngineScript recorder;
        recorder.setSourceCode(kRecorder);
        // The recorder must be in place before the page's own scripts run, or its first messages
        // would be lost. It goes into the main world because other script worlds have their own
        // globals, and the page would not find palvoYt.
        recorder.setInjectionPoint(QWebEngineScript::DocumentCreation);
        recorder.setWorldId(QWebEngineScript::MainWorld);
        m_page.scripts().insert(recorder);
        // Connected before load(), so the signal cannot be missed. The load counts only if the
        // signal came within 20 s and its argument is true.
        QSignalSpy loaded(&m_page, &QWebEnginePage::loadFinished);
        m_page.load(QUrl(url));
        m_loaded = loaded.wait(20000) && loaded.first().first().toBool();
    }
    bool loaded() const { return m_loaded; }

    QVariant eval(const QString &js)
    {
        QVariant result;
        bool done = false;
        // The answer comes later through the event loop, so the wait below keeps that loop
        // running. After 10 s without an answer a warning is printed and the result is an invalid
        // QVariant, which messages() turns into an empty array.
        m_page.runJavaScript(js, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 10000))
            qWarning("script did not answer: %s", qPrintable(js));
        return result;
    }
    // Turned into text in the page and parsed here, so nested values arrive as plain JSON. Each
    // call fetches the whole list again.
    QJsonArray messages() { return QJsonDocument::fromJson(eval("JSON.stringify(window.__msgs)").toString().toUtf8()).array(); }
    QJsonArray ofType(const QString &type)
    {
        QJsonArray out;
        for (const auto &m : messages())
            if (m.toObject().value("type") == type)
                out.append(m);
        return out;
    }

private:
    // Must stay above m_page: members are destroyed in reverse order, and a profile has to outlive
    // the pages that use it.
    QWebEngineProfile m_profile; // off the record: nothing is kept
    QWebEnginePage m_page;
    bool m_loaded = false;
};

} // namespace

// Plays the part of the host application: it calls the page's palvo functions by script and checks
// the messages that come back. Since the page works on its own time, the tests poll with the QTRY
// macros, and each poll reads the recorded messages anew.
class ServicePlayerPageTest : public QObject {
    Q_OBJECT

private slots:
    void firstMessage_data()
    {
        QTest::addColumn<QString>("vid");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("a video") << "dQw4w9WgXcQ" << "ready" << "duration" << QJsonValue(180);
        QTest::newRow("error id") << "err150" << "error" << "code" << QJsonValue(150);
    }
    void firstMessage()
    {
        QFETCH(QString, vid);
        QFETCH(QString, type);
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        ServiceFixture svc;
        Page page(svc.url("/yt_player.html?v=" + vid));
        QVERIFY(page.loaded());
        QTRY_VERIFY_WITH_TIMEOUT(!page.messages().isEmpty(), 10000);
        const QJsonObject first = page.messages().first().toObject();
        QCOMPARE(first.value("type").toString(), type);
        QCOMPARE(first.value("vid").toString(), vid);
        // Compared as numbers, since the key differs by row: a duration for a video, a code for an
        // error id.
        QCOMPARE(first.value(key).toDouble(), value.toDouble());
    }

    void playsTicksAndEnds()
    {
        ServiceFixture svc;
        Page page(svc.url("/yt_player.html?v=abc"));
        QVERIFY(page.loaded());
        QTRY_VERIFY_WITH_TIMEOUT(!page.ofType("ready").isEmpty(), 10000);
        // Volume and rate are set before playing starts; both calls appear first in the recorded
        // list checked at the end.
        page.eval("palvoVolume(67); palvoRate(2); palvoPlay()");
        QTRY_VERIFY(!page.ofType("playing").isEmpty());
        // Ticks keep coming while playing, with a rising position.
        QTRY_VERIFY_WITH_TIMEOUT(page.ofType("tick").size() >= 4, 10000);
        const QJsonArray ticks = page.ofType("tick");
        const QJsonObject last = ticks.last().toObject();
        QCOMPARE(last.value("playing").toBool(), true);
        QCOMPARE(last.value("contentActive").toBool(), true);
        QVERIFY(last.value("position").toDouble() > ticks.first().toObject().value("position").toDouble());

        page.eval("palvoPause()");
        // last() needs a tick in the list, which the wait for four ticks above has made sure of.
        QTRY_COMPARE(page.ofType("tick").last().toObject().value("playing").toBool(), false);
        // Jumps to just before the end, so that "ended" comes after a moment of playing and not
        // after the whole length.
        page.eval("palvoSeek(179.9); palvoPlay()");
        QTRY_VERIFY_WITH_TIMEOUT(!page.ofType("ended").isEmpty(), 10000);
        QCOMPARE(page.ofType("ended").first().toObject().value("vid").toString(), QString("abc"));

        // With the service's test flag the page records each call.
        const QJsonArray calls = QJsonDocument::fromJson(page.eval("JSON.stringify(window.__calls)").toString().toUtf8()).array();
        QStringList names;
        for (const auto &c : calls)
            names << c.toObject().value("fn").toString();
        QCOMPARE(names, (QStringList{"palvoVolume", "palvoRate", "palvoPlay", "palvoPause", "palvoSeek", "palvoPlay"}));
        // Index 4 is the palvoSeek call in the order just checked, and its argument must be
        // recorded unchanged.
        QCOMPARE(calls[4].toObject().value("args").toArray().first().toDouble(), 179.9);
    }

    void emitPostsRawArguments()
    {
        ServiceFixture svc;
        Page page(svc.url("/yt_player.html?v=never"));
        QVERIFY(page.loaded());
        page.eval("__emit({type: 'tick', position: 3})");
        // Exactly one tick: the message passed to __emit, with no ticks of the page's own beside
        // it.
        QTRY_COMPARE(page.ofType("tick").size(), 1);
        QCOMPARE(page.ofType("tick").first().toObject().value("position").toDouble(), 3.0);
        QVERIFY(page.ofType("ready").isEmpty()); // "never" stays unready
    }
};

int main(int argc, char **argv)
{
    // Qt requires this attribute to be set before the application object exists, which is why it
    // comes first in a main written out by hand. The exit code is the number of failed tests, so 0
    // means success.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ServicePlayerPageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_service_player_page.moc"
