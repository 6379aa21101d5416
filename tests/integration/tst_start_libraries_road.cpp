// What the real program holds in memory idle on its library page: no web engine
// and no OpenGL driver, read from its own memory map. The first video-site
// video then loads the web library, and its page plays.
#include "long_playlist_steps.h"
#include "road_driver.h"

#include "family_library.h"
#include "service_fixture.h"
#include "test_clips.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <memory>

using namespace LongPlaylist;

namespace {

constexpr int kHangMs = 120000; // only against a hang

// The files mapped into the process that name one of `parts`.
QStringList mappedLike(qint64 pid, const QStringList &parts)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QStringList found;
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("no maps")};
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString file = QString::fromLocal8Bit(line.mid(slash));
        for (const QString &part : parts)
            if (file.contains(part) && !found.contains(file))
                found.append(file);
    }
    return found;
}

// The engine, the web library and what an OpenGL context loads on a computer
// without a GPU (the GLX vendor library, the DRI driver and its compiler).
const QStringList kLateLibraries{QStringLiteral("libQt6WebEngine"), QStringLiteral("libpalvo_web"),
                                 QStringLiteral("libLLVM"), QStringLiteral("swrast"), QStringLiteral("libGLX_mesa"),
                                 QStringLiteral("/dri/")};

// The account database of the device in `home`, with a video-site video first
// in the first playlist; its id, or empty.
QString addSiteVideo(const QString &home)
{
    QDirIterator it(home, {QStringLiteral("palvo_*.sqlite")}, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext())
        return {};
    const QString file = it.next();
    sqlite3 *db = nullptr;
    QString id;
    if (sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK) {
        const QByteArray sql = QStringLiteral(
            "INSERT INTO videos (title, kind, youtube_id) VALUES ('Site video', 'youtube_embed', 'abc123');"
            "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) "
            "SELECT id, last_insert_rowid(), -1 FROM playlists WHERE name = '%1';")
                                   .arg(FamilyLibrary::playlistName(1)).toUtf8();
        sqlite3_stmt *read = nullptr;
        if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK
            && sqlite3_prepare_v2(db, "SELECT id FROM videos WHERE title = 'Site video'", -1, &read, nullptr) == SQLITE_OK
            && sqlite3_step(read) == SQLITE_ROW)
            id = QString::number(sqlite3_column_int64(read, 0));
        sqlite3_finalize(read);
    }
    sqlite3_close(db);
    return id;
}

} // namespace

class StartLibrariesRoadTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServiceFixture> m_service;
    std::unique_ptr<PrivateDisplay> m_display;
    QTemporaryDir m_homes;
    QString m_home;
    QString m_log;
    QString m_site;
    std::unique_ptr<RunningApp> m_app;

    QString where() { return QStringLiteral("route ") + m_app->route() + QStringLiteral("; see ") + m_log; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_homes.isValid());
        m_log = m_homes.filePath(QStringLiteral("palvo.log"));
        m_service = std::make_unique<ServiceFixture>();
        QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
        const FamilyLibrary family{.email = QStringLiteral("start-libraries@example.org"), .videos = 3,
                                   .playlists = 1, .longPlaylist = 3, .shortPlaylist = 0};
        const QString first = postFamilyLibrary(*m_service, m_homes.filePath(QStringLiteral("first")), family);
        QVERIFY2(first.isEmpty(), qPrintable(first));
        m_home = m_homes.filePath(QStringLiteral("second"));
        const QString second = prepareSecondDevice(*m_service, m_home, family, TestClips::practice6s());
        QVERIFY2(second.isEmpty(), qPrintable(second));
        m_site = addSiteVideo(m_home);
        QVERIFY(!m_site.isEmpty());
        m_display = std::make_unique<PrivateDisplay>();
        QVERIFY2(m_display->isRunning(), qPrintable(m_display->errorText()));
    }
    void cleanupTestCase() { m_app.reset(); }

    void idleOnTheLibraryNoWebEngineNorOpenGlDriverIsLoaded()
    {
        QVERIFY(prepareHome(m_home));
        QProcessEnvironment env = roadEnvironment(m_home, m_service->baseUrl().toString(), prepareMediaRegistry());
        useSyncDeviceFolders(env, m_home);
        m_app = std::make_unique<RunningApp>(env, m_home + QStringLiteral("/run/hook"), m_log);
        QVERIFY(m_app->start());
        QVERIFY2(waitUntil(*m_app, [&] { return m_app->route() == QLatin1String("/library"); }, kHangMs), qPrintable(where()));
        // Idle: the page painted and the loop turned many times since.
        m_app->ask({{QStringLiteral("cmd"), QStringLiteral("stalls")}, {QStringLiteral("reset"), true}});
        QVERIFY(waitUntil(*m_app, [&] {
            return m_app->ask({{QStringLiteral("cmd"), QStringLiteral("stalls")}}).value(QStringLiteral("turns")).toInt() >= 50;
        }, kHangMs));
        const QStringList loaded = mappedLike(m_app->process().processId(), kLateLibraries);
        QVERIFY2(loaded.isEmpty(), qPrintable(loaded.join(QStringLiteral(", "))));
    }

    void theFirstSiteVideoLoadsTheEngineAndItsPagePlays()
    {
        QVERIFY(m_app && m_app->isRunning());
        const QString playlist = sql(*m_app, QStringLiteral("SELECT id FROM playlists WHERE name = '%1'")
                                                 .arg(FamilyLibrary::playlistName(1)));
        QVERIFY2(openPlaylist(*m_app, playlist, rowOf(m_site), kHangMs), qPrintable(where()));
        // The page of the stand-in video site reports its duration once it runs.
        QVERIFY2(play(*m_app, m_site, kHangMs), qPrintable(where()));
        const QJsonObject shown = player(*m_app);
        QVERIFY(shown.value(QStringLiteral("site")).toBool());
        QCOMPARE(shown.value(QStringLiteral("duration")).toInteger(), 180000);
        QVERIFY(m_app->isShown(QStringLiteral(".YoutubeEmbedView")));
        const QStringList web = mappedLike(m_app->process().processId(), {QStringLiteral("libpalvo_web"),
                                                                          QStringLiteral("libQt6WebEngineCore")});
        QCOMPARE(web.size(), 2);
    }
};

QTEST_GUILESS_MAIN(StartLibrariesRoadTest)
#include "tst_start_libraries_road.moc"
