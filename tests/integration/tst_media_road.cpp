// Every kind of file a family brings, through the real program under a window
// manager: all added in one pick, then each opened in the player. A file that
// plays moves on, shows its picture upright in its own shape (phone turns
// included), lands a seek, takes half speed to the engine, mirrors and returns
// from B to A; a sound file shows the music placeholder; a broken file shows
// that it cannot be opened and the program stays up.
#include "road_driver.h"

#include "l10n/app_localizations.h"
#include "l10n/locale_tag.h"

#include "service_fixture.h"
#include "test_clips.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#define ROAD_WAIT(...)                                                                                  \
    do {                                                                                                 \
        const QDeadlineTimer roadDeadline(kHangMs);                                                      \
        bool roadMet = false;                                                                            \
        while (!(roadMet = bool(__VA_ARGS__)) && m_app->isRunning() && !roadDeadline.hasExpired())       \
            QTest::qWait(30);                                                                            \
        QVERIFY2(m_app->isRunning(), qPrintable(QStringLiteral("the program ended or stopped answering; its output: ") + m_log)); \
        QVERIFY2(roadMet, qPrintable(QStringLiteral(#__VA_ARGS__ "; ") + dump()));                       \
    } while (false)

namespace {
// Only catches hangs: every wait ends as soon as the program shows the awaited state.
constexpr int kHangMs = 30000;

using Kind = TestClips::CorpusClip::Kind;

QRect rectOf(const QJsonValue &v)
{
    const QJsonArray a = v.toArray();
    return a.size() == 4 ? QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()) : QRect();
}

// The quarters' colours as a person names them: r(ed), g(reen), b(lue), w(hite),
// k (black), ? (anything else).
QChar colourName(const QColor &c)
{
    const int r = c.red(), g = c.green(), b = c.blue();
    if (r > 200 && g > 200 && b > 200)
        return QLatin1Char('w');
    if (r < 40 && g < 40 && b < 40)
        return QLatin1Char('k');
    if (r > 180 && g < 90 && b < 90)
        return QLatin1Char('r');
    if (g > 180 && r < 90 && b < 90)
        return QLatin1Char('g');
    if (b > 180 && r < 90 && g < 90)
        return QLatin1Char('b');
    return QLatin1Char('?');
}

// The colours of the shown picture's corners, top left, top right, bottom right,
// bottom left: the clip's quarters turned clockwise by `turn`, then mirrored.
QString cornersShown(int turn, bool mirrored)
{
    const QString stored = QStringLiteral("rgwb");
    const int k = ((turn / 90) % 4 + 4) % 4;
    QString shown(4, QLatin1Char(' '));
    for (int i = 0; i < 4; ++i)
        shown[i] = stored[(i - k + 4) % 4];
    if (mirrored)
        shown = QString(shown[1]) + shown[0] + shown[3] + shown[2];
    return shown;
}

// A file's title in the library: its name without the last extension.
QString titleOf(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.left(dot);
}
} // namespace

class MediaRoadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void aFamilyAddsEveryFileInOnePick();
    void eachFileOpens_data();
    void eachFileOpens();
    void theProgramIsStillUp();

private:
    QJsonObject player(bool resetTrace = false)
    {
        return m_app->ask({{QStringLiteral("cmd"), QStringLiteral("player")}, {QStringLiteral("resetTrace"), resetTrace}});
    }
    double engineSpeed()
    {
        return m_app->ask({{QStringLiteral("cmd"), QStringLiteral("player")}, {QStringLiteral("engine"), true}})
            .value(QStringLiteral("engineSpeed"))
            .toDouble();
    }
    bool playerDo(const QJsonObject &request)
    {
        QJsonObject r = request;
        r.insert(QStringLiteral("cmd"), QStringLiteral("playerDo"));
        return m_app->ask(r).value(QStringLiteral("ok")).toBool();
    }
    qint64 position() { return player().value(QStringLiteral("position")).toInteger(); }
    // The corners of the shown picture as colour names, "" while it is not laid out.
    QString corners();
    void shot(const QString &name);
    QString dump();
    void seekPausedTo(qint64 ms);

    std::unique_ptr<PrivateDisplay> m_server;
    std::unique_ptr<ServiceFixture> m_service;
    std::unique_ptr<DisplayConnection> m_display;
    std::unique_ptr<WindowManager> m_windowManager;
    QTemporaryDir m_home;
    QString m_shots;
    QString m_log;
    int m_shotIndex = 0;
    bool m_broken = false;
    std::unique_ptr<RunningApp> m_app;
    // The clips that this ffmpeg made, in the order they were added (the queue's).
    QList<TestClips::CorpusClip> m_added;
    QSet<QString> m_paths;
};

QString MediaRoadTest::corners()
{
    const QRect picture = rectOf(player().value(QStringLiteral("picture")));
    if (picture.width() < 8 || picture.height() < 8)
        return {};
    QJsonArray points;
    for (const QPointF &f : {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.75, 0.75), QPointF(0.25, 0.75)})
        points.append(QJsonArray{picture.x() + int(picture.width() * f.x()), picture.y() + int(picture.height() * f.y())});
    QString out;
    for (const QJsonValue &c : m_app->ask({{QStringLiteral("cmd"), QStringLiteral("pixels")}, {QStringLiteral("points"), points}})
                                   .value(QStringLiteral("colors"))
                                   .toArray())
        out += colourName(QColor(c.toString()));
    return out;
}

void MediaRoadTest::shot(const QString &name)
{
    const QString file = QDir(m_shots).filePath(QStringLiteral("%1-%2.png").arg(++m_shotIndex, 2, 10, QLatin1Char('0')).arg(name));
    if (!m_app || !m_app->grab(file))
        qWarning("could not save the screenshot %s", qPrintable(file));
}

QString MediaRoadTest::dump()
{
    if (!m_app)
        return QStringLiteral("(no program)");
    QString out = QStringLiteral("route %1; see %2").arg(m_app->route(), m_shots);
    if (m_app->route().startsWith(QLatin1String("/player/"))) {
        QJsonObject state = player();
        state.remove(QStringLiteral("trace"));
        QJsonArray events = state.take(QStringLiteral("events")).toArray();
        while (events.size() > 40)
            events.removeFirst();
        for (const char *noise : {"guideBadge", "guideBanner", "guideChipA", "guideChipB", "metronomeBpm",
                                  "metronomeEnabled", "metronomeOffsetMs", "available", "found", "site"})
            state.remove(QLatin1String(noise));
        // The moments first: a failure's message is cut after about a thousand characters.
        out += QStringLiteral("; last moments %1; player %2")
                   .arg(QString::fromUtf8(QJsonDocument(events).toJson(QJsonDocument::Compact)),
                        QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact)));
    }
    return out;
}

// Paused, then an exact seek: the position lands on the first frame at or after it.
void MediaRoadTest::seekPausedTo(qint64 ms)
{
    QVERIFY(playerDo({{QStringLiteral("op"), QStringLiteral("seek")}, {QStringLiteral("ms"), ms}}));
    ROAD_WAIT(position() >= ms && position() < ms + 110);
}

void MediaRoadTest::initTestCase()
{
    QVERIFY(m_home.isValid() && prepareHome(m_home.path()));
    m_shots = roadOutputFolder(QStringLiteral("media-road"));
    QVERIFY(!m_shots.isEmpty());
    m_log = QDir(m_shots).filePath(QStringLiteral("palvo.log"));
    qInfo("screenshots and the program's output: %s", qPrintable(m_shots));
    for (const TestClips::CorpusClip &clip : TestClips::corpus())
        if (clip.missing.isEmpty()) {
            QVERIFY2(QFileInfo::exists(clip.path), qPrintable(clip.path));
            m_added << clip;
        }
    QVERIFY2(m_added.size() > 20, "the media corpus is not there");
    m_service = std::make_unique<ServiceFixture>();
    QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
    m_server = std::make_unique<PrivateDisplay>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
    m_display = std::make_unique<DisplayConnection>();
    QVERIFY2(m_display->isOpen(), "the road needs an X server");
    m_windowManager = std::make_unique<WindowManager>();
    const RoadStep manager = startWindowManager(*m_windowManager, *m_display);
    QVERIFY2(manager.isEmpty(), qPrintable(manager));
}

void MediaRoadTest::cleanupTestCase()
{
    if (m_app)
        shot(QStringLiteral("last"));
    m_app.reset();
    m_windowManager.reset();
}

void MediaRoadTest::init()
{
    if (m_broken)
        QSKIP("an earlier step of the road failed");
}

void MediaRoadTest::cleanup()
{
    // One file that fails leaves the others to be tried, as long as the program runs.
    if (QTest::currentTestFailed()) {
        shot(QStringLiteral("failed"));
        if (!m_app || !m_app->isRunning() || !m_app->route().startsWith(QLatin1String("/player/")))
            m_broken = true;
    }
}

// Every file of the corpus in one pick from the file dialog into the first playlist:
// each becomes a video under its name, the broken ones too, and the first opens
// with a tap on its row.
void MediaRoadTest::aFamilyAddsEveryFileInOnePick()
{
    m_app = std::make_unique<RunningApp>(roadEnvironment(m_home.path(), m_service->baseUrl().toString(), prepareMediaRegistry()),
                                         m_home.path() + QStringLiteral("/run/hook"), m_log);
    QVERIFY(m_app->start());
    const RoadStep signUp = signUpNewFamily(*m_app, QStringLiteral("media@example.org"), QStringLiteral("every1file"));
    QVERIFY2(signUp.isEmpty(), qPrintable(signUp));
    QVERIFY(clickUntil(*m_app, QStringLiteral("profileSelectorPage/profile-*"),
                       [this] { return m_app->route() == QLatin1String("/library"); }));
    RoadStep step = dismissFirstOpenHelp(*m_app);
    QVERIFY2(step.isEmpty(), qPrintable(step + QStringLiteral("; ") + dump()));
    QVERIFY2(clickUntil(*m_app, QStringLiteral("libraryPage/header-1"), [this] {
        return QRegularExpression(QStringLiteral("^/library/\\d+$")).match(m_app->route()).hasMatch();
    }), qPrintable(dump()));
    step = dismissFirstOpenHelp(*m_app);
    QVERIFY2(step.isEmpty(), qPrintable(step + QStringLiteral("; ") + dump()));
    step = unlockEditing(*m_app, QStringLiteral("playlistPage"));
    QVERIFY2(step.isEmpty(), qPrintable(step + QStringLiteral("; ") + dump()));

    QStringList paths;
    for (const TestClips::CorpusClip &clip : std::as_const(m_added))
        paths << clip.path;
    m_app->answerFileDialogWith(paths);
    QVERIFY2(clickUntil(*m_app, QStringLiteral("playlistPage/add"), [this] { return m_app->isShown(QStringLiteral("addMenu/file")); }),
             qPrintable(dump()));
    QVERIFY(m_app->click(QStringLiteral("addMenu/file")));
    // Each file under its own name, in the order picked.
    QStringList expected;
    for (const TestClips::CorpusClip &clip : std::as_const(m_added))
        expected << titleOf(clip.name);
    QStringList titles;
    ROAD_WAIT([&] {
        titles.clear();
        const QJsonArray rows = m_app->ask({{QStringLiteral("cmd"), QStringLiteral("sql")},
                                            {QStringLiteral("sql"), QStringLiteral("SELECT v.title AS title FROM playlist_videos p "
                                                                                   "JOIN videos v ON v.id = p.video_id "
                                                                                   "ORDER BY p.sort_order, v.id")}})
                                      .value(QStringLiteral("rows"))
                                      .toArray();
        for (const QJsonValue &row : rows)
            titles << row.toObject().value(QStringLiteral("title")).toString();
        return titles.size() >= expected.size();
    }());
    QCOMPARE(titles, expected);
    shot(QStringLiteral("added"));

    // The first file's row, by its thumbnail at the row's start.
    const QString firstId = m_app->ask({{QStringLiteral("cmd"), QStringLiteral("sql")},
                                        {QStringLiteral("sql"), QStringLiteral("SELECT video_id AS id FROM playlist_videos "
                                                                               "ORDER BY sort_order LIMIT 1")}})
                                .value(QStringLiteral("rows")).toArray().at(0).toObject().value(QStringLiteral("id")).toVariant().toString();
    const QString firstRow = QStringLiteral("playlistPage/video-%1/thumb").arg(firstId);
    ROAD_WAIT(m_app->isShown(firstRow));
    QVERIFY2(clickUntil(*m_app, firstRow,
                        [this] { return m_app->route().startsWith(QLatin1String("/player/")); }),
             qPrintable(dump()));
    ROAD_WAIT(player().value(QStringLiteral("found")).toBool());
    step = dismissFirstOpenHelp(*m_app);
    QVERIFY2(step.isEmpty(), qPrintable(step + QStringLiteral("; ") + dump()));
    ROAD_WAIT(player().value(QStringLiteral("queueSize")).toInt() == m_added.size());
    qInfo("the picture is drawn by the %s path",
          player().value(QStringLiteral("openGL")).toBool() ? "OpenGL" : "software");
}

void MediaRoadTest::eachFileOpens_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("missing");
    int index = 0;
    for (const TestClips::CorpusClip &clip : TestClips::corpus())
        QTest::newRow(clip.name.left(40).toUtf8().constData()) << (clip.missing.isEmpty() ? index++ : -1) << clip.missing;
}

void MediaRoadTest::eachFileOpens()
{
    QFETCH(int, index);
    QFETCH(QString, missing);
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    const TestClips::CorpusClip clip = m_added.at(index);
    const QString title = titleOf(clip.name);
    QVERIFY(playerDo({{QStringLiteral("op"), QStringLiteral("jump")}, {QStringLiteral("index"), index}}));
    ROAD_WAIT(player().value(QStringLiteral("index")).toInt() == index);
    QCOMPARE(player().value(QStringLiteral("title")).toString(), title);

    if (clip.kind == Kind::broken) {
        ROAD_WAIT(player().value(QStringLiteral("error")).toString() == QLatin1String("openFailed"));
        const std::unique_ptr<AppLocalizations> en = lookupAppLocalizations(AppLocaleTag::parse(u"en"));
        ROAD_WAIT(m_app->isShown(QStringLiteral("playbackError")));
        QCOMPARE(m_app->text(QStringLiteral("playbackError/playbackErrorText")), en->pe1());
        QVERIFY(!player().value(QStringLiteral("playing")).toBool());
        // Nothing of the file before it: no length, no picture.
        ROAD_WAIT(player().value(QStringLiteral("duration")).toInteger() == 0);
        shot(QStringLiteral("broken-") + clip.name);
        return;
    }

    // It plays: the position moves on.
    ROAD_WAIT(player().value(QStringLiteral("playing")).toBool());
    const qint64 started = position();
    ROAD_WAIT(position() > started + 200);
    QVERIFY(!player().contains(QStringLiteral("error")));
    QVERIFY(playerDo({{QStringLiteral("op"), QStringLiteral("pause")}}));
    ROAD_WAIT(!player().value(QStringLiteral("playing")).toBool());

    const bool sound = clip.kind == Kind::audio;
    QCOMPARE(player().value(QStringLiteral("audioOnly")).toBool(), sound);
    if (sound) {
        // The music placeholder in the picture's place, a cover's picture not through it.
        ROAD_WAIT(m_app->isShown(QStringLiteral(".PlayerPage/.PictureArea/.AudioWaveformPlaceholder")));
        ROAD_WAIT(corners() == QLatin1String("kkkk"));
    } else {
        // Its picture in its own shape, upright: as wide as tall as shown, the
        // quarters' colours in their corners once turned.
        ROAD_WAIT([&] {
            const QJsonArray size = player().value(QStringLiteral("videoSize")).toArray();
            return QSize(size.at(0).toInt(), size.at(1).toInt()) == clip.shown;
        }());
        const QRect picture = rectOf(player().value(QStringLiteral("picture")));
        const double shownAspect = double(clip.shown.width()) / clip.shown.height();
        QVERIFY2(qAbs(double(picture.width()) / picture.height() - shownAspect) < 0.02 * shownAspect, qPrintable(dump()));
        ROAD_WAIT(corners() == cornersShown(clip.turn, false));
        QVERIFY(!m_app->isShown(QStringLiteral(".PlayerPage/.PictureArea/.AudioWaveformPlaceholder")));
        // Drawn in software, each frame is copied as it is onto whole pixels of the page.
        if (!player().value(QStringLiteral("openGL")).toBool()) {
            ROAD_WAIT(player().value(QStringLiteral("drawn")).toObject().value(QStringLiteral("copied")).toBool());
            const QJsonObject drawn = player().value(QStringLiteral("drawn")).toObject();
            const QRect pixels = rectOf(drawn.value(QStringLiteral("pixels")));
            const QJsonArray image = drawn.value(QStringLiteral("image")).toArray();
            QCOMPARE(QSize(image.at(0).toInt(), image.at(1).toInt()), pixels.size());
        }
    }
    shot(QStringLiteral("open-") + clip.name.left(40));

    // A seek lands where it was asked.
    seekPausedTo(1700);
    if (QTest::currentTestFailed())
        return;

    // Half speed reaches the engine; then back.
    QVERIFY(playerDo({{QStringLiteral("op"), QStringLiteral("speed")}, {QStringLiteral("speed"), 0.5}}));
    ROAD_WAIT(engineSpeed() == 0.5);
    QCOMPARE(player().value(QStringLiteral("speed")).toDouble(), 0.5);
    QVERIFY(playerDo({{QStringLiteral("op"), QStringLiteral("speed")}, {QStringLiteral("speed"), 1.0}}));
    ROAD_WAIT(engineSpeed() == 1.0);

    // Mirrored left to right, and back.
    QVERIFY(playerDo({{QStringLiteral("op"), QStringLiteral("mirror")}}));
    ROAD_WAIT(player().value(QStringLiteral("mirrored")).toBool());
    if (!sound)
        ROAD_WAIT(corners() == cornersShown(clip.turn, true));
    QVERIFY(playerDo({{QStringLiteral("op"), QStringLiteral("mirror")}}));
    ROAD_WAIT(!player().value(QStringLiteral("mirrored")).toBool());
    if (!sound)
        ROAD_WAIT(corners() == cornersShown(clip.turn, false));

    // A-B: from B playback goes back to A, twice, A and B staying where they were.
    seekPausedTo(600);
    QVERIFY(playerDo({{QStringLiteral("op"), QStringLiteral("markA")}}));
    ROAD_WAIT(player().contains(QStringLiteral("a")));
    const qint64 a = player().value(QStringLiteral("a")).toInteger();
    seekPausedTo(1500);
    QVERIFY(playerDo({{QStringLiteral("op"), QStringLiteral("markB")}}));
    ROAD_WAIT(player().contains(QStringLiteral("b")));
    const qint64 b = player().value(QStringLiteral("b")).toInteger();
    QVERIFY2(a < b, qPrintable(dump()));
    player(true);
    QVERIFY(playerDo({{QStringLiteral("op"), QStringLiteral("play")}}));
    QList<qint64> landings;
    ROAD_WAIT([&] {
        landings.clear();
        qint64 last = -1;
        for (const QJsonValue &v : player().value(QStringLiteral("trace")).toArray()) {
            const qint64 at = v.toInteger();
            if (last >= b && at < b)
                landings << at;
            last = at;
        }
        return landings.size() >= 2;
    }());
    // A landing is A, or the frames just after it when the program's turn came late.
    for (qint64 at : landings)
        QVERIFY2(at >= a - 5 && at < a + 250, qPrintable(dump()));
    QCOMPARE(player().value(QStringLiteral("a")).toInteger(), a);
    QCOMPARE(player().value(QStringLiteral("b")).toInteger(), b);
    QVERIFY(playerDo({{QStringLiteral("op"), QStringLiteral("pause")}}));
}

void MediaRoadTest::theProgramIsStillUp()
{
    QVERIFY(m_app->isRunning());
    QVERIFY(m_app->route().startsWith(QLatin1String("/player/")));
}

QTEST_GUILESS_MAIN(MediaRoadTest)
#include "tst_media_road.moc"
