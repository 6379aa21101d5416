// A family's whole library on its second device: 5,000 videos in 20 playlists,
// one of 2,000, posted through the local service by a first device; the real
// program, signed in and synced once, under a window manager. A person opens
// the long playlist, scrolls to its end, plays its last video (the one with a
// real file), goes on to the next, comes back, unlocks editing, renames one,
// removes one and drags one to another place. Each step is judged by what it
// leads to (route, queue highlight, the stored titles and order), never by its
// time; the short playlist's steps before give the memory beside which the
// long one's is reported.
#include "long_playlist_steps.h"
#include "road_driver.h"

#include "family_library.h"
#include "service_fixture.h"
#include "test_clips.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace LongPlaylist;

namespace {
// Only catches hangs: lists of thousands of rows are slow to build on a busy machine.
constexpr int kHangMs = 240000;
} // namespace

#define LONG_WAIT(...)                                                                                           \
    do {                                                                                                         \
        const QDeadlineTimer roadDeadline(kHangMs);                                                              \
        bool roadMet = false;                                                                                    \
        while (!(roadMet = bool(__VA_ARGS__)) && m_app->isRunning() && !roadDeadline.hasExpired())               \
            QTest::qWait(50);                                                                                    \
        QVERIFY2(m_app->isRunning(), qPrintable(QStringLiteral("the program ended or stopped answering; see ") + m_log)); \
        QVERIFY2(roadMet, qPrintable(QStringLiteral(#__VA_ARGS__ "; ") + where()));                             \
    } while (false)

class LongPlaylistRoadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void theSecondDeviceOpensOnTheLibrary();
    void theShortPlaylistOpensAVideoAndComesBack();
    void theLongPlaylistScrollsToItsEnd();
    void itsLastVideoPlaysAndNextGoesToTheFirst();
    void backOnThePlaylistItUnlocksAndEdits();

private:
    QString videoId(int number)
    {
        return sql(*m_app, QStringLiteral("SELECT id FROM videos WHERE title = '%1'").arg(FamilyLibrary::videoTitle(number)));
    }
    QString playlistId(int number)
    {
        return sql(*m_app, QStringLiteral("SELECT id FROM playlists WHERE name = '%1'").arg(FamilyLibrary::playlistName(number)));
    }
    void shot(const QString &name);
    QString where() { return QStringLiteral("route ") + m_app->route() + QStringLiteral("; see ") + m_log; }

    std::unique_ptr<ServiceFixture> m_service;
    std::unique_ptr<PrivateDisplay> m_display;
    std::unique_ptr<DisplayConnection> m_connection;
    std::unique_ptr<WindowManager> m_windowManager;
    QTemporaryDir m_homes;
    QString m_home;
    QString m_shots;
    QString m_log;
    int m_shotIndex = 0;
    bool m_broken = false;
    std::unique_ptr<RunningApp> m_app;
    FamilyLibrary m_family;
    QString m_long; // the long playlist's local id
    double m_shortMb = 0;
};

void LongPlaylistRoadTest::shot(const QString &name)
{
    const QString file = QDir(m_shots).filePath(QStringLiteral("%1-%2.png").arg(++m_shotIndex, 2, 10, QLatin1Char('0')).arg(name));
    if (!m_app || !m_app->grab(file))
        qWarning("could not save the screenshot %s", qPrintable(file));
}

void LongPlaylistRoadTest::initTestCase()
{
    QVERIFY(m_homes.isValid());
    m_shots = roadOutputFolder(QStringLiteral("long-playlist-road"));
    QVERIFY(!m_shots.isEmpty());
    m_log = QDir(m_shots).filePath(QStringLiteral("palvo.log"));
    qInfo("screenshots and the program's output: %s", qPrintable(m_shots));
    m_service = std::make_unique<ServiceFixture>();
    QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
    m_family.email = QStringLiteral("long-playlist@example.org");
    QElapsedTimer seeding;
    seeding.start();
    const QString first = postFamilyLibrary(*m_service, m_homes.filePath(QStringLiteral("first")), m_family);
    QVERIFY2(first.isEmpty(), qPrintable(first));
    m_home = m_homes.filePath(QStringLiteral("second"));
    const QString second = prepareSecondDevice(*m_service, m_home, m_family, TestClips::practice6s());
    QVERIFY2(second.isEmpty(), qPrintable(second));
    qInfo("the family posted and its second device synced in %lld s", seeding.elapsed() / 1000);
    m_display = std::make_unique<PrivateDisplay>(QStringLiteral("1600x1000"));
    QVERIFY2(m_display->isRunning(), qPrintable(m_display->errorText()));
    m_connection = std::make_unique<DisplayConnection>();
    QVERIFY2(m_connection->isOpen(), "the road needs an X server");
    m_windowManager = std::make_unique<WindowManager>();
    QVERIFY2(m_windowManager->start(), qPrintable(m_windowManager->errorText()));
    QTRY_VERIFY_WITH_TIMEOUT(m_connection->hasWindowManager(), kHangMs);
}

void LongPlaylistRoadTest::cleanupTestCase()
{
    if (m_app)
        shot(QStringLiteral("last"));
    m_app.reset();
}

void LongPlaylistRoadTest::init()
{
    if (m_broken)
        QSKIP("an earlier step of the road failed");
}

void LongPlaylistRoadTest::cleanup()
{
    if (QTest::currentTestFailed()) {
        m_broken = true;
        shot(QStringLiteral("failed"));
    }
}

void LongPlaylistRoadTest::theSecondDeviceOpensOnTheLibrary()
{
    QVERIFY(prepareHome(m_home));
    QProcessEnvironment env = roadEnvironment(m_home, m_service->baseUrl().toString(), prepareMediaRegistry());
    useSyncDeviceFolders(env, m_home);
    m_app = std::make_unique<RunningApp>(env, m_home + QStringLiteral("/run/hook"), m_log);
    // Today's long lists freeze the window for tens of seconds; only a hang fails.
    m_app->setAnswerMs(kHangMs);
    QVERIFY(m_app->start());
    LONG_WAIT(m_app->route() == QLatin1String("/library"));
    QCOMPARE(sql(*m_app, QStringLiteral("SELECT COUNT(*) FROM videos")), QString::number(m_family.videos));
    m_long = playlistId(1);
    QVERIFY(!m_long.isEmpty());
    shot(QStringLiteral("library"));
}

void LongPlaylistRoadTest::theShortPlaylistOpensAVideoAndComesBack()
{
    const QString playlist = playlistId(2);
    const QString last = videoId(m_family.longPlaylist + m_family.shortPlaylist);
    QVERIFY2(openPlaylist(*m_app, playlist, rowOf(videoId(m_family.longPlaylist + 1)), kHangMs), qPrintable(where()));
    QVERIFY2(scrollUntilWhole(*m_app, rowOf(last), kHangMs), qPrintable(where()));
    QVERIFY2(play(*m_app, last, kHangMs), qPrintable(where()));
    QVERIFY2(backToPlaylist(*m_app, playlist, kHangMs), qPrintable(where()));
    QVERIFY2(clickUntil(*m_app, QStringLiteral("playlistPage/back"), [&] { return m_app->route() == QLatin1String("/library"); },
                        {}, {}, kHangMs),
             qPrintable(where()));
    QTest::qWait(1000); // what the pages let go has gone
    m_shortMb = residentMb(m_app->process().processId());
    qInfo("resident after the %d-video playlist, a video and back: %.0f MB", m_family.shortPlaylist, m_shortMb);
}

void LongPlaylistRoadTest::theLongPlaylistScrollsToItsEnd()
{
    const qint64 handedBefore =
        m_app->ask({{QStringLiteral("cmd"), QStringLiteral("stalls")}}).value(QStringLiteral("dbRowsHanded")).toInteger();
    QVERIFY2(openPlaylist(*m_app, m_long, rowOf(videoId(1)), kHangMs), qPrintable(where()));
    shot(QStringLiteral("long-playlist"));
    QVERIFY2(scrollUntilWhole(*m_app, rowOf(videoId(m_family.longPlaylist)), kHangMs), qPrintable(where()));
    qInfo("rows the database handed from the tap on the tile to the list's end: %lld",
          m_app->ask({{QStringLiteral("cmd"), QStringLiteral("stalls")}}).value(QStringLiteral("dbRowsHanded")).toInteger()
              - handedBefore);
    shot(QStringLiteral("long-playlist-end"));
}

void LongPlaylistRoadTest::itsLastVideoPlaysAndNextGoesToTheFirst()
{
    const QString last = videoId(m_family.longPlaylist);
    const QString first = videoId(1);
    QVERIFY2(play(*m_app, last, kHangMs), qPrintable(where()));
    LONG_WAIT(queue(*m_app).value(QStringLiteral("length")).toInt() == m_family.longPlaylist);
    QCOMPARE(queue(*m_app).value(QStringLiteral("currentIndex")).toInt(), m_family.longPlaylist - 1);
    // The panel shows where the queue stands: the playing entry and it alone.
    LONG_WAIT(highlighted(*m_app) == QList<qint64>{last.toLongLong()});
    shot(QStringLiteral("player-last"));

    // Next after the last goes round to the first entry.
    QVERIFY(playerDo(*m_app, QStringLiteral("next")));
    LONG_WAIT(player(*m_app).value(QStringLiteral("videoId")).toInteger() == first.toLongLong());
    LONG_WAIT(queue(*m_app).value(QStringLiteral("currentIndex")).toInt() == 0);
    LONG_WAIT(highlighted(*m_app) == QList<qint64>{first.toLongLong()});
    QVERIFY2(m_app->route().startsWith(QLatin1String("/player/")), qPrintable(where()));
    // The first has not reached this device: the last's clip went, rather than
    // showing (and playing) on under the first's title.
    LONG_WAIT(player(*m_app).value(QStringLiteral("error")).toString() == QLatin1String("notDownloadedYet"));
    LONG_WAIT(player(*m_app).value(QStringLiteral("duration")).toInteger() == 0);
    shot(QStringLiteral("player-next"));
}

void LongPlaylistRoadTest::backOnThePlaylistItUnlocksAndEdits()
{
    QVERIFY2(backToPlaylist(*m_app, m_long, kHangMs), qPrintable(where()));
    QTest::qWait(1000);
    const double longMb = residentMb(m_app->process().processId());
    qInfo("resident after the %d-video playlist, a video and back: %.0f MB (%.2fx the %d-video one's)",
          m_family.longPlaylist, longMb, m_shortMb > 0 ? longMb / m_shortMb : 0.0, m_family.shortPlaylist);

    const int n = m_family.longPlaylist;
    const QString renamedId = videoId(n - 3), removedId = videoId(n - 1);
    const QString renamed = rowOf(renamedId), removed = rowOf(removedId);
    const QString dragged = rowOf(videoId(n)), target = rowOf(videoId(n - 2));
    QVERIFY2(scrollUntilWhole(*m_app, dragged, kHangMs), qPrintable(where()));
    // With no PIN set the lock opens at once; the shown rows get their actions.
    QVERIFY2(unlock(*m_app, dragged, kHangMs), qPrintable(where()));
    QVERIFY2(scrollUntilWhole(*m_app, dragged, kHangMs), qPrintable(where()));
    LONG_WAIT(m_app->isShown(renamed + QStringLiteral("/rename")));
    shot(QStringLiteral("unlocked"));

    // Renamed: the stored title and the row's.
    const QString title = QStringLiteral("Renamed on the second device");
    const QString field = QStringLiteral("renameDialog/field");
    // Each step may leave the list rebuilt at its top: the row is scrolled to first.
    QVERIFY2(scrollUntilWhole(*m_app, renamed, kHangMs), qPrintable(where()));
    QVERIFY(clickUntil(*m_app, renamed + QStringLiteral("/rename"), [&] { return m_app->isShown(field); }, {}, {}, kHangMs));
    QVERIFY(m_app->ask({{QStringLiteral("cmd"), QStringLiteral("keyInto")}, {QStringLiteral("path"), field},
                        {QStringLiteral("key"), QStringLiteral("Ctrl+A")}})
                .value(QStringLiteral("ok"))
                .toBool());
    QVERIFY(m_app->ask({{QStringLiteral("cmd"), QStringLiteral("typeInto")}, {QStringLiteral("path"), field},
                        {QStringLiteral("text"), title}})
                .value(QStringLiteral("ok"))
                .toBool());
    LONG_WAIT(m_app->text(field) == title);
    QVERIFY(clickUntil(*m_app, QStringLiteral("renameDialog/ok"), [&] { return !m_app->isShown(QStringLiteral("renameDialog")); },
                       {}, {}, kHangMs));
    LONG_WAIT(sql(*m_app, QStringLiteral("SELECT title FROM videos WHERE id = %1").arg(renamedId)) == title);
    LONG_WAIT(m_app->text(renamed + QStringLiteral("/title")) == title);

    // Removed from the playlist (it stays in the library): its row goes.
    const QString confirm = QStringLiteral("removeConfirm/confirm");
    QVERIFY2(scrollUntilWhole(*m_app, removed, kHangMs), qPrintable(where()));
    QVERIFY(clickUntil(*m_app, removed + QStringLiteral("/delete"), [&] { return m_app->isShown(confirm); }, {}, {}, kHangMs));
    QVERIFY(clickUntil(*m_app, confirm, [&] { return !m_app->isShown(QStringLiteral("removeConfirm")); }, {}, {}, kHangMs));
    LONG_WAIT(sql(*m_app, QStringLiteral("SELECT COUNT(*) FROM playlist_videos WHERE playlist_id = %1 AND video_id = %2")
                              .arg(m_long, removedId))
              == QLatin1String("0"));
    LONG_WAIT(!m_app->isShown(removed));
    QCOMPARE(sql(*m_app, QStringLiteral("SELECT COUNT(*) FROM videos WHERE id = %1").arg(removedId)), QStringLiteral("1"));

    // The third row dragged by its handle onto the first takes its place.
    QVERIFY(scrollToStart(*m_app));
    const QString third = rowOf(videoId(3));
    QVERIFY2(scrollUntilWhole(*m_app, third, kHangMs), qPrintable(where()));
    const QString first = rowOf(videoId(1));
    QVERIFY2(waitUntil(*m_app, [&] { return dragOnto(*m_app, third, first); }, kHangMs), qPrintable(where()));
    const QStringList start{FamilyLibrary::videoTitle(3), FamilyLibrary::videoTitle(1), FamilyLibrary::videoTitle(2),
                            FamilyLibrary::videoTitle(4)};
    LONG_WAIT(storedTitles(*m_app, m_long, 4) == start);
    const QStringList stored = storedTitles(*m_app, m_long);
    QCOMPARE(stored.size(), n - 1);
    // What the rename and the removal left at the end is kept.
    const QStringList end{FamilyLibrary::videoTitle(n - 4), title, FamilyLibrary::videoTitle(n - 2), FamilyLibrary::videoTitle(n)};
    QCOMPARE(stored.mid(n - 5), end);
    LONG_WAIT(m_app->isShown(third));
    shot(QStringLiteral("edited"));
}

int main(int argc, char **argv)
{
    // A step over today's long lists takes minutes; the watchdog is for hangs only.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(4 * kHangMs));
    QApplication app(argc, argv);
    LongPlaylistRoadTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_long_playlist_road.moc"
