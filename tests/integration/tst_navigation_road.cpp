// A family finds its way back and out of every screen: the real program against
// the real local service, driven through X input events, page to page and back,
// and its window closed on screens other than the library, in English and French.
#include "road_driver.h"

#include "service_fixture.h"
#include "sqlite_read.h"
#include "test_clips.h"

#include <QCameraDevice>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QMediaDevices>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <functional>
#include <memory>

// Waits for what the program shows; stops early when the program is gone. Counts
// rounds, not time, so a slow look stretches its limit.
#define ROAD_WAIT(...)                                                                                  \
    do {                                                                                                 \
        const QDeadlineTimer roadDeadline(kHangMs);                                                      \
        bool roadMet = false;                                                                            \
        while (!(roadMet = bool(__VA_ARGS__)) && m_app->isRunning() && !roadDeadline.hasExpired())       \
            QTest::qWait(50);                                                                            \
        QVERIFY2(m_app->isRunning(), "the program ended or stopped answering; see its output");          \
        QVERIFY2(roadMet, qPrintable(QStringLiteral(#__VA_ARGS__ "; ") + where()));                      \
    } while (false)

namespace {
// Only catches hangs: every wait ends as soon as the program shows the awaited state.
constexpr int kHangMs = 60000;
const QString kPassword = QStringLiteral("dance2gether");

QString rx(const char *pattern) { return QString::fromLatin1(pattern); }
} // namespace

class NavigationRoadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void registeringShowsTheConfirmationNotice();
    void firstUseLeadsToTheLibrary();
    void backFromEachPage_data();
    void backFromEachPage();
    void playlistAndPlayerLeadBack();
    void aTeachersLinkOpensTheShareReceiverWithAWayBack();
    void closingEndsTheProgramOnEveryScreen_data();
    void closingEndsTheProgramOnEveryScreen();
    void closingWhileTheDataFileOpensEnds();
    void theErrorPageShowsItsLinesAndCloses();
    void closingDuringAnAccountSwitchEndsOnceTheDataIsSafe();
    void aFrenchFamilyFindsItsWayBackAndOut();

private:
    struct Family
    {
        QString language; // "en", "fr"
        QString email;
    };
    std::unique_ptr<RunningApp> launch(const QStringList &arguments = {});
    // A fresh home: the program's first start on this computer.
    void freshHome();
    QString accountFile();
    void shot(const QString &name);
    QString where();
    QStringList stack();
    qint64 pops();
    int versionChecks();
    bool clickUntil(const QString &name, const std::function<bool()> &done);
    // Registration, its notice, the first-use screens and the first profile;
    // `quickChoice` taps the profile as soon as it shows, before the screens.
    void signUpIntoTheLibrary(const Family &family, bool quickChoice = false);
    void dismissFirstOpenHelp(const QString &shotName);
    void unlockEditing(const QString &page);
    void openAccountPanelItem(const QString &page, const QString &item);
    // Closes the window and sees the program end with exit code 0.
    void closeAndSeeItEnd();
    // Starts the program again, up to its profile selector.
    void restartIntoTheProfiles();
    void chooseTheProfile();
    // A teacher's link opened while the program runs: a second launch hands it
    // over, the share receiver shows, and its back leads to the library.
    void followATeachersLink();

    std::unique_ptr<PrivateDisplay> m_server;
    std::unique_ptr<DisplayConnection> m_display;
    std::unique_ptr<ServiceFixture> m_service;
    std::unique_ptr<QTemporaryDir> m_home;
    Family m_family;
    QString m_shots;
    QString m_log;
    QString m_mediaRegistry;
    QString m_playlist; // its route, /library/N
    QString m_lockedTip; // the lock's tip while editing is locked, in the family's language
    int m_shotIndex = 0;
    bool m_broken = false;
    std::unique_ptr<RunningApp> m_app;
};

std::unique_ptr<RunningApp> NavigationRoadTest::launch(const QStringList &arguments)
{
    const QString home = m_home->path();
    const QProcessEnvironment env = roadEnvironment(home, m_service->baseUrl().toString(), m_mediaRegistry, m_family.language);
    auto app = std::make_unique<RunningApp>(env, home + QStringLiteral("/run/hook"), m_log);
    if (!app->start(arguments))
        return nullptr;
    return app;
}

void NavigationRoadTest::freshHome()
{
    m_app.reset();
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid() && prepareHome(m_home->path()));
}

// The account's database file under the program's home.
QString NavigationRoadTest::accountFile()
{
    QDirIterator it(m_home->path(), {QStringLiteral("palvo*.sqlite")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString candidate = it.next();
        if (!candidate.contains(QLatin1String("/run/")))
            return candidate;
    }
    return {};
}

void NavigationRoadTest::shot(const QString &name)
{
    const QString file = QDir(m_shots).filePath(
        QStringLiteral("%1-%2-%3.png").arg(++m_shotIndex, 2, 10, QLatin1Char('0')).arg(m_family.language, name));
    if (!m_app || !m_app->grab(file))
        qWarning("could not save the screenshot %s", qPrintable(file));
}

QString NavigationRoadTest::where()
{
    if (!m_app)
        return QStringLiteral("(no program)");
    return QStringLiteral("route %1, stack %2; see %3").arg(m_app->route(), stack().join(QLatin1Char(' ')), m_shots);
}

QStringList NavigationRoadTest::stack()
{
    QStringList out;
    for (const QJsonValue &v : m_app->ask({{QStringLiteral("cmd"), QStringLiteral("stack")}}).value(QStringLiteral("stack")).toArray())
        out << v.toString();
    return out;
}

qint64 NavigationRoadTest::pops()
{
    return m_app->ask({{QStringLiteral("cmd"), QStringLiteral("stack")}}).value(QStringLiteral("pops")).toInteger();
}

int NavigationRoadTest::versionChecks()
{
    int n = 0;
    for (const QJsonValue &v : m_service->requestLog())
        n += v.toObject().value(QStringLiteral("path")).toString() == QLatin1String("/version.json") ? 1 : 0;
    return n;
}

// Clicks until `done` holds; a click the program did not get (the control was
// rebuilt under the pointer, or the window system dropped it) is made again.
bool NavigationRoadTest::clickUntil(const QString &name, const std::function<bool()> &done)
{
    return m_app->clickUntil(name, done, kHangMs);
}

void NavigationRoadTest::dismissFirstOpenHelp(const QString &shotName)
{
    ROAD_WAIT(m_app->isShown(QStringLiteral("helpModal/helpButton")));
    shot(shotName);
    QVERIFY2(clickUntil(QStringLiteral("helpModal/helpButton"), [this] { return !m_app->isShown(QStringLiteral("helpModal")); }),
             qPrintable(where()));
}

// The lock in the header; with no PIN set it opens at once. Nothing happens when
// it is open already (its tip differs from the one it had locked).
void NavigationRoadTest::unlockEditing(const QString &page)
{
    const QString well = page + QStringLiteral("/wideActions/.EditLockToggleButton/.IconWell");
    ROAD_WAIT(m_app->isShown(well));
    const QString tip = m_app->widget(well).value(QStringLiteral("toolTip")).toString();
    if (m_lockedTip.isEmpty())
        m_lockedTip = tip;
    if (tip != m_lockedTip)
        return;
    QVERIFY(m_app->click(well));
    ROAD_WAIT(m_app->widget(well).value(QStringLiteral("toolTip")).toString() != m_lockedTip);
}

// The account chip's panel, then one of its two buttons.
void NavigationRoadTest::openAccountPanelItem(const QString &page, const QString &item)
{
    const QString chip = page + QStringLiteral("/.AccountBadge");
    ROAD_WAIT(m_app->isShown(chip));
    QVERIFY2(clickUntil(chip, [this, item] { return m_app->isShown(item); }), qPrintable(where()));
    shot(QStringLiteral("account-panel"));
    QVERIFY2(clickUntil(item, [this, item] { return !m_app->isShown(item); }), qPrintable(where()));
}

void NavigationRoadTest::signUpIntoTheLibrary(const Family &family, bool quickChoice)
{
    m_family = family;
    m_lockedTip.clear();
    m_app = launch();
    QVERIFY(m_app);
    ROAD_WAIT(m_app->isShown(QStringLiteral("email")));
    QCOMPARE(m_app->route(), QStringLiteral("/sign-in"));
    const RoadStep filled = fillSignIn(*m_app, family.email, kPassword);
    QVERIFY2(filled.isEmpty(), qPrintable(filled));
    QVERIFY(m_app->click(QStringLiteral("submit")));

    // The notice waits over the sign-in page until it is answered.
    ROAD_WAIT(m_app->isShown(QStringLiteral("verifyNotice/ok")));
    QVERIFY2(m_app->text(QStringLiteral("verifyNotice/body")).contains(family.email),
             qPrintable(m_app->text(QStringLiteral("verifyNotice/body"))));
    QCOMPARE(m_app->route(), QStringLiteral("/sign-in"));
    shot(QStringLiteral("confirmation-notice"));
    const qint64 popsBefore = pops();
    QVERIFY2(clickUntil(QStringLiteral("verifyNotice/ok"), [this] { return m_app->route() == QLatin1String("/profiles"); }),
             qPrintable(where()));
    QCOMPARE(stack(), QStringList{QStringLiteral("/profiles")});
    // The notice closing is a pop, which runs the update check (at most once
    // in 600 s: the service has seen the manifest asked for by then).
    QVERIFY(pops() > popsBefore);
    ROAD_WAIT(versionChecks() > 0);

    if (quickChoice) {
        // A profile chosen before the first-use screens showed waits for them
        // on the selector; a tap the consent screen caught chooses nothing.
        ROAD_WAIT(m_app->isShown(QStringLiteral("profileSelectorPage/profile-*")));
        QVERIFY(m_app->click(QStringLiteral("profileSelectorPage/profile-*")));
    }
    QString routeAtConsent, routeAtAge;
    const RoadStep firstUse = answerFirstUseScreens(*m_app, [&](const QString &screen) {
        (screen == QLatin1String("consent") ? routeAtConsent : routeAtAge) = m_app->route();
        if (quickChoice)
            shot(QStringLiteral("first-use-") + screen);
    });
    QVERIFY2(firstUse.isEmpty(), qPrintable(firstUse));
    QCOMPARE(routeAtConsent, QStringLiteral("/profiles"));
    QCOMPARE(routeAtAge, QStringLiteral("/profiles"));
    if (!quickChoice || m_app->route() == QLatin1String("/profiles"))
        chooseTheProfile();
    if (QTest::currentTestFailed())
        return;
    ROAD_WAIT(m_app->route() == QLatin1String("/library"));
    QCOMPARE(stack(), QStringList{QStringLiteral("/library")});
    dismissFirstOpenHelp(QStringLiteral("library-help"));
}

void NavigationRoadTest::chooseTheProfile()
{
    ROAD_WAIT(m_app->isShown(QStringLiteral("profileSelectorPage/profile-*")));
    QVERIFY2(clickUntil(QStringLiteral("profileSelectorPage/profile-*"),
                        [this] { return m_app->route() == QLatin1String("/library"); }),
             qPrintable(where()));
    // The selector's way on replaces it: nothing to go back to.
    QCOMPARE(stack(), QStringList{QStringLiteral("/library")});
}

void NavigationRoadTest::followATeachersLink()
{
    ROAD_WAIT(m_app->route() == QLatin1String("/library"));
    const QString link = QStringLiteral("palvo://join/road12345");
    std::unique_ptr<RunningApp> second = launch({link});
    QVERIFY(second);
    QVERIFY2(second->process().waitForFinished(kHangMs), "the second launch did not hand its link over");
    QCOMPARE(second->process().exitCode(), 0);
    ROAD_WAIT(m_app->route().startsWith(QLatin1String("/share/receive")));
    QVERIFY2(m_app->route().contains(QLatin1String("token=road12345")), qPrintable(m_app->route()));
    // The link's page replaced the others, so its back leads to the library.
    QCOMPARE(stack(), QStringList{m_app->route()});
    ROAD_WAIT(m_app->isShown(QStringLiteral("shareReceiverPage/back")));
    shot(QStringLiteral("share-receiver"));
    QVERIFY2(clickUntil(QStringLiteral("shareReceiverPage/back"), [this] { return m_app->route() == QLatin1String("/library"); }),
             qPrintable(where()));
    QCOMPARE(stack(), QStringList{QStringLiteral("/library")});
}

void NavigationRoadTest::closeAndSeeItEnd()
{
    const unsigned long window = m_app->windowId();
    QVERIFY(window != 0);
    QVERIFY(m_display->sendCloseRequest(window));
    QVERIFY2(m_app->process().waitForFinished(kHangMs), "the program did not end after its window was closed");
    QCOMPARE(m_app->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_app->process().exitCode(), 0);
}

void NavigationRoadTest::restartIntoTheProfiles()
{
    m_app = launch();
    QVERIFY(m_app);
    ROAD_WAIT(m_app->route() == QLatin1String("/profiles"));
    ROAD_WAIT(m_app->isShown(QStringLiteral("profileSelectorPage/profile-*")));
}

void NavigationRoadTest::initTestCase()
{
    m_shots = roadOutputFolder(QStringLiteral("navigation-road"));
    QVERIFY(!m_shots.isEmpty());
    m_log = QDir(m_shots).filePath(QStringLiteral("palvo.log"));
    qInfo("screenshots and the program's output: %s", qPrintable(m_shots));
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid() && prepareHome(m_home->path()));
    m_service = std::make_unique<ServiceFixture>();
    QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
    m_mediaRegistry = prepareMediaRegistry();
    m_server = std::make_unique<PrivateDisplay>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
    m_display = std::make_unique<DisplayConnection>();
    QVERIFY2(m_display->isOpen(), "the road needs an X server (DISPLAY)");
    QVERIFY2(runXdotool({QStringLiteral("getmouselocation")}), "xdotool cannot reach the X server");
}

void NavigationRoadTest::cleanupTestCase()
{
    if (m_app)
        shot(QStringLiteral("last"));
    m_app.reset();
}

void NavigationRoadTest::init()
{
    if (m_broken)
        QSKIP("an earlier step of the road failed");
}

void NavigationRoadTest::cleanup()
{
    if (QTest::currentTestFailed()) {
        m_broken = true;
        shot(QStringLiteral("failed"));
    }
}

void NavigationRoadTest::registeringShowsTheConfirmationNotice()
{
    signUpIntoTheLibrary(Family{QStringLiteral("en"), QStringLiteral("road@example.org")});
}

void NavigationRoadTest::firstUseLeadsToTheLibrary()
{
    ROAD_WAIT(m_app->text(QStringLiteral("libraryPage/header-1/.RubyLabel")) == QLatin1String("Unsorted"));
    QCOMPARE(stack(), QStringList{QStringLiteral("/library")});
    // The account chip opens its panel only with the edit lock off.
    unlockEditing(QStringLiteral("libraryPage"));
    shot(QStringLiteral("library"));
}

// Each row opens a page from the one shown by its control and leaves it by the
// page's own back control; `push` rows stack the page over the one they came from.
void NavigationRoadTest::backFromEachPage_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("open");    // clicks that open the page
    QTest::addColumn<QString>("route");
    QTest::addColumn<bool>("push");
    QTest::addColumn<QString>("back");
    QTest::addColumn<int>("popCount"); // the account panel closing is one, a back over a pushed page another
    const QString chip = QStringLiteral("libraryPage/wideActions/.AccountBadge");
    QTest::newRow("settings (go)") << "/library" << QStringList{chip, "accountPanelSettings"} << "/settings" << false
                                   << "settingsPage/settingsBackButton" << 1;
    QTest::newRow("devices from the library (push)") << "/library" << QStringList{chip, "accountPanelDevices"} << "/devices"
                                                     << true << "devicesPage/back" << 2;
    QTest::newRow("favorites (go)") << "/library" << QStringList{"libraryPage/header-0"} << "/library/favorites" << false
                                    << "favoritesPage/back" << 0;
}

void NavigationRoadTest::backFromEachPage()
{
    QFETCH(QString, from);
    QFETCH(QStringList, open);
    QFETCH(QString, route);
    QFETCH(bool, push);
    QFETCH(QString, back);
    QFETCH(int, popCount);
    ROAD_WAIT(m_app->route() == from);
    const qint64 popsBefore = pops();
    for (const QString &click : open) {
        if (click.endsWith(QLatin1String(".AccountBadge")))
            QVERIFY2(clickUntil(click, [this] { return m_app->isShown(QStringLiteral("accountPanelSettings")); }), qPrintable(where()));
        else
            QVERIFY2(clickUntil(click, [this, route] { return m_app->route() == route; }), qPrintable(where()));
    }
    ROAD_WAIT(m_app->route() == route);
    QCOMPARE(stack(), (push ? QStringList{from, route} : QStringList{route}));
    ROAD_WAIT(m_app->isShown(back));
    shot(route.mid(1).replace(QLatin1Char('/'), QLatin1Char('-')));

    QVERIFY2(clickUntil(back, [this, from] { return m_app->route() == from; }), qPrintable(where()));
    QCOMPARE(stack(), QStringList{from});
    // A back over a pushed page is a pop; a go is not.
    QCOMPARE(pops() - popsBefore, qint64(popCount));
}

void NavigationRoadTest::playlistAndPlayerLeadBack()
{
    ROAD_WAIT(m_app->route() == QLatin1String("/library"));
    QVERIFY2(clickUntil(QStringLiteral("libraryPage/header-1"),
                        [this] { return QRegularExpression(rx("^/library/\\d+$")).match(m_app->route()).hasMatch(); }),
             qPrintable(where()));
    m_playlist = m_app->route();
    QCOMPARE(stack(), QStringList{m_playlist});
    dismissFirstOpenHelp(QStringLiteral("playlist-help"));
    if (QTest::currentTestFailed())
        return;
    m_app->answerFileDialogWith({TestClips::quadrants()});
    QVERIFY(m_app->click(QStringLiteral("playlistPage/add")));
    ROAD_WAIT(m_app->isShown(QStringLiteral("addMenu/file")));
    QVERIFY(m_app->click(QStringLiteral("addMenu/file")));
    ROAD_WAIT(m_app->isShown(QStringLiteral("playlistPage/video-*/title")));

    // The player is pushed over the playlist; its Back replaces both with the playlist.
    QVERIFY2(clickUntil(QStringLiteral("playlistPage/video-*/title"),
                        [this] { return m_app->route().startsWith(QLatin1String("/player/")); }),
             qPrintable(where()));
    const QString player = m_app->route();
    QVERIFY2(player.contains(QStringLiteral("playlistId=") + m_playlist.section(QLatin1Char('/'), -1)), qPrintable(player));
    QCOMPARE(stack(), (QStringList{m_playlist, player}));
    dismissFirstOpenHelp(QStringLiteral("player-help"));
    if (QTest::currentTestFailed())
        return;
    shot(QStringLiteral("player"));
    QVERIFY2(clickUntil(QStringLiteral(".PlayerTopBar/back"), [this] { return m_app->route() == m_playlist; }), qPrintable(where()));
    QCOMPARE(stack(), QStringList{m_playlist});
    ROAD_WAIT(m_app->isShown(QStringLiteral("playlistPage/back")));
    QVERIFY2(clickUntil(QStringLiteral("playlistPage/back"), [this] { return m_app->route() == QLatin1String("/library"); }),
             qPrintable(where()));
    QCOMPARE(stack(), QStringList{QStringLiteral("/library")});
}

void NavigationRoadTest::aTeachersLinkOpensTheShareReceiverWithAWayBack()
{
    followATeachersLink();
}

// Each row opens a screen, closes the window there and starts the program again.
void NavigationRoadTest::closingEndsTheProgramOnEveryScreen_data()
{
    QTest::addColumn<QString>("screen");
    QTest::newRow("devices") << "/devices";
    QTest::newRow("profile selector") << "/profiles";
    QTest::newRow("player") << "/player";
    QTest::newRow("settings") << "/settings";
}

void NavigationRoadTest::closingEndsTheProgramOnEveryScreen()
{
    QFETCH(QString, screen);
    if (m_app->route() == QLatin1String("/profiles") && screen != QLatin1String("/profiles")) {
        chooseTheProfile();
        if (QTest::currentTestFailed())
            return;
    }
    if (screen == QLatin1String("/devices") || screen == QLatin1String("/settings")) {
        ROAD_WAIT(m_app->route() == QLatin1String("/library"));
        unlockEditing(QStringLiteral("libraryPage"));
        if (QTest::currentTestFailed())
            return;
        openAccountPanelItem(QStringLiteral("libraryPage/wideActions"),
                             screen == QLatin1String("/devices") ? QStringLiteral("accountPanelDevices")
                                                                 : QStringLiteral("accountPanelSettings"));
        if (QTest::currentTestFailed())
            return;
    } else if (screen == QLatin1String("/player")) {
        QVERIFY2(clickUntil(QStringLiteral("libraryPage/header-1"), [this] { return m_app->route() == m_playlist; }),
                 qPrintable(where()));
        QVERIFY2(clickUntil(QStringLiteral("playlistPage/video-*/title"),
                            [this] { return m_app->route().startsWith(QLatin1String("/player/")); }),
                 qPrintable(where()));
    }
    ROAD_WAIT(m_app->route().startsWith(screen));
    shot(QStringLiteral("closing-on") + screen.mid(1));
    closeAndSeeItEnd();
    if (QTest::currentTestFailed())
        return;
    restartIntoTheProfiles();
}

// Another program holds the account's file while this one starts: a close while
// it waits for the file ends the program at once, before any page shows.
void NavigationRoadTest::closingWhileTheDataFileOpensEnds()
{
    closeAndSeeItEnd();
    if (QTest::currentTestFailed())
        return;
    const QString file = accountFile();
    QVERIFY2(!file.isEmpty(), "no account file under the home folder");
    sqlite3 *holder = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &holder), SQLITE_OK);
    const auto release = qScopeGuard([holder] { sqlite3_close(holder); });
    QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    m_app = launch();
    QVERIFY(m_app);
    ROAD_WAIT(m_app->windowId() != 0);
    QVERIFY2(m_app->route().isEmpty(), qPrintable(m_app->route()));
    QVERIFY(!m_app->isShown(QStringLiteral("databaseErrorPage")));
    closeAndSeeItEnd();
}

// A folder where the account's file should be: the error page names the file and
// shows every line of its card; its close ends the start that failed (exit code 1).
void NavigationRoadTest::theErrorPageShowsItsLinesAndCloses()
{
    const QString file = accountFile();
    QVERIFY2(!file.isEmpty(), "no account file under the home folder");
    QVERIFY(QFile::rename(file, file + QStringLiteral(".aside")));
    QVERIFY(QDir().mkpath(file));
    m_app = launch();
    QVERIFY(m_app);
    ROAD_WAIT(m_app->isShown(QStringLiteral("databaseErrorPage/quit")));
    const QJsonObject card = m_app->widget(QStringLiteral("databaseErrorCard"));
    const int bottom = card.value(QStringLiteral("y")).toInt() + card.value(QStringLiteral("h")).toInt();
    for (const QString &line : {QStringLiteral("path"), QStringLiteral("detail"), QStringLiteral("quit")}) {
        const QJsonObject w = m_app->widget(QStringLiteral("databaseErrorCard/") + line);
        QVERIFY2(w.value(QStringLiteral("y")).toInt() + w.value(QStringLiteral("h")).toInt() <= bottom, qPrintable(line));
    }
    shot(QStringLiteral("error-page"));
    QVERIFY(m_display->sendCloseRequest(m_app->windowId()));
    QVERIFY2(m_app->process().waitForFinished(kHangMs), "the program did not end after its window was closed");
    QCOMPARE(m_app->process().exitCode(), 1);
    QVERIFY(QDir(file).removeRecursively());
    QVERIFY(QFile::rename(file + QStringLiteral(".aside"), file));
}

// Signed out, the family signs in to another account while the old account's
// database still runs a long job: the switch's spinner stays; a close then hides
// the window at once, the program still answers, and it ends with exit code 0
// once the job committed and the old file closed whole.
void NavigationRoadTest::closingDuringAnAccountSwitchEndsOnceTheDataIsSafe()
{
    const QString other = QStringLiteral("other@example.org");
    const ServiceFixture::Reply made = m_service->post(
        QStringLiteral("/api/auth/email/register"),
        {{QStringLiteral("email"), other}, {QStringLiteral("password"), kPassword}, {QStringLiteral("platform"), QStringLiteral("windows")}});
    QVERIFY2(made.status == 200 || made.status == 201, made.body.constData());
    const QString oldFile = accountFile();
    QVERIFY2(!oldFile.isEmpty(), "no account file under the home folder");

    restartIntoTheProfiles();
    chooseTheProfile();
    if (QTest::currentTestFailed())
        return;
    unlockEditing(QStringLiteral("libraryPage"));
    if (QTest::currentTestFailed())
        return;
    openAccountPanelItem(QStringLiteral("libraryPage/wideActions"), QStringLiteral("accountPanelSettings"));
    if (QTest::currentTestFailed())
        return;
    const QString signOut = QStringLiteral("settingsPage/signOutButton");
    ROAD_WAIT(m_app->scrollTo(signOut) && m_app->isShown(signOut));
    QVERIFY2(clickUntil(signOut, [this] { return m_app->isShown(QStringLiteral("parentalGate")); }), qPrintable(where()));
    const RoadStep gate = answerParentalGate(*m_app);
    QVERIFY2(gate.isEmpty(), qPrintable(gate));
    ROAD_WAIT(m_app->isShown(QStringLiteral("confirmDialog/confirmYes")));
    QVERIFY2(clickUntil(QStringLiteral("confirmDialog/confirmYes"), [this] { return m_app->route() == QLatin1String("/sign-in"); }),
             qPrintable(where()));
    ROAD_WAIT(m_app->isShown(QStringLiteral("switchMode")));
    const QString registerWord = m_app->text(QStringLiteral("submit"));
    QVERIFY2(clickUntil(QStringLiteral("switchMode"), [&] { return m_app->text(QStringLiteral("submit")) != registerWord; }),
             qPrintable(where()));
    const RoadStep filled = fillSignIn(*m_app, other, kPassword);
    QVERIFY2(filled.isEmpty(), qPrintable(filled));

    QVERIFY(m_app->ask({{QStringLiteral("cmd"), QStringLiteral("holdDatabase")}}).value(QStringLiteral("ok")).toBool());
    QVERIFY(m_app->click(QStringLiteral("submit")));
    ROAD_WAIT(m_app->isShown(QStringLiteral("palvoRoot/switchSpinner")));
    shot(QStringLiteral("switch-spinner"));
    QVERIFY(m_display->sendCloseRequest(m_app->windowId()));
    ROAD_WAIT(!m_app->ask({{QStringLiteral("cmd"), QStringLiteral("window")}}).value(QStringLiteral("visible")).toBool());
    QVERIFY2(m_app->isRunning(), "the program ended before the old account's job finished");
    QVERIFY(m_app->ask({{QStringLiteral("cmd"), QStringLiteral("releaseDatabase")}}).value(QStringLiteral("ok")).toBool());
    QVERIFY2(m_app->process().waitForFinished(kHangMs), "the program did not end after its window was closed");
    QCOMPARE(m_app->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_app->process().exitCode(), 0);

    QCOMPARE(readFirstColumn(oldFile, "PRAGMA integrity_check; SELECT value FROM app_settings WHERE key = 'test_hold'"),
             (QStringList{QStringLiteral("ok"), QStringLiteral("committed")}));
}

// The same roads in French, from a new family's first start.
void NavigationRoadTest::aFrenchFamilyFindsItsWayBackAndOut()
{
    freshHome();
    signUpIntoTheLibrary(Family{QStringLiteral("fr"), QStringLiteral("famille@example.org")}, true);
    if (QTest::currentTestFailed())
        return;
    unlockEditing(QStringLiteral("libraryPage"));
    if (QTest::currentTestFailed())
        return;
    shot(QStringLiteral("library"));
    openAccountPanelItem(QStringLiteral("libraryPage/wideActions"), QStringLiteral("accountPanelDevices"));
    if (QTest::currentTestFailed())
        return;
    ROAD_WAIT(m_app->route() == QLatin1String("/devices"));
    QCOMPARE(stack(), (QStringList{QStringLiteral("/library"), QStringLiteral("/devices")}));
    ROAD_WAIT(m_app->isShown(QStringLiteral("devicesPage/deviceRow")));
    shot(QStringLiteral("devices"));
    QVERIFY2(clickUntil(QStringLiteral("devicesPage/back"), [this] { return m_app->route() == QLatin1String("/library"); }),
             qPrintable(where()));
    followATeachersLink();
    if (QTest::currentTestFailed())
        return;
    openAccountPanelItem(QStringLiteral("libraryPage/wideActions"), QStringLiteral("accountPanelSettings"));
    if (QTest::currentTestFailed())
        return;
    ROAD_WAIT(m_app->route() == QLatin1String("/settings"));
    // From the settings the devices page comes back to the settings.
    openAccountPanelItem(QStringLiteral("settingsPage"), QStringLiteral("accountPanelDevices"));
    if (QTest::currentTestFailed())
        return;
    ROAD_WAIT(m_app->route() == QLatin1String("/devices"));
    QCOMPARE(stack(), (QStringList{QStringLiteral("/settings"), QStringLiteral("/devices")}));
    QVERIFY2(clickUntil(QStringLiteral("devicesPage/back"), [this] { return m_app->route() == QLatin1String("/settings"); }),
             qPrintable(where()));
    shot(QStringLiteral("settings"));
    closeAndSeeItEnd();
}

QTEST_GUILESS_MAIN(NavigationRoadTest)
#include "tst_navigation_road.moc"
