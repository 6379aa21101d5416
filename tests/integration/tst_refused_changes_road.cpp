// Changes a family makes while the disk is full, as it meets them: the real
// program under a window manager, its whole home on a small tmpfs filled to the
// last byte. Each change is said in the family's language, the screen goes back
// to what is stored, and a restart on a freed disk shows the same.
#include "road_driver.h"

#include "l10n/app_localizations.h"
#include "l10n/locale_tag.h"
#include "service_fixture.h"
#include "sqlite_read.h"
#include "test_clips.h"
#include "tiny_disk.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QtTest>

#include <functional>
#include <memory>

// Waits for what the program shows; only a hang ends it.
#define ROAD_WAIT(...)                                                                                         \
    do {                                                                                                        \
        const QDeadlineTimer roadDeadline(kHangMs);                                                             \
        bool roadMet = false;                                                                                   \
        while (!(roadMet = bool(__VA_ARGS__)) && m_app->isRunning() && !roadDeadline.hasExpired())              \
            QTest::qWait(50);                                                                                   \
        QVERIFY2(m_app->isRunning(), "the program ended or stopped answering; see " + m_log.toLocal8Bit());     \
        QVERIFY2(roadMet, qPrintable(QStringLiteral(#__VA_ARGS__ "; route ") + m_app->route()));                \
    } while (false)

namespace {
// Upper bound in milliseconds for one wait, not for a whole test. ROAD_WAIT looks every 50 ms and
// moves on as soon as its condition holds, so a large value costs time on a failing run alone.
constexpr int kHangMs = 60000;
const QString kEmail = QStringLiteral("refused@example.org");
const QString kPassword = QStringLiteral("dance2gether");
// Path to the lock's icon on the library page. It serves three ways: relaunch() takes its
// appearance as the page being ready, the edit lock case clicks it, and its tooltip tells the
// lock's state.
const QString kLibraryLock = QStringLiteral("libraryPage/wideActions/.EditLockToggleButton/.IconWell");

// Loads the strings inside the test process, so what the program displays can be compared with the
// exact wording for that language.
std::unique_ptr<AppLocalizations> texts(const QString &language)
{
    return lookupAppLocalizations(AppLocaleTag::parse(language));
}
} // namespace

// Qt Test runs the slots in the order they are declared, and they share one home and one account.
// The sign-up has to stay first: it creates the account file and sets m_videoRow, which the later
// rows need.
class RefusedChangesRoadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void aFamilySignsUpAndAddsAClip();
    void aRefusedChangeIsSaidAndTheStoredStateShows_data();
    void aRefusedChangeIsSaidAndTheStoredStateShows();

private:
    void relaunch(const QString &language);
    void openUnsorted();
    void openPlayer();
    void dismissHelp();
    void shot(const QString &name);
    QString accountFile() const;
    // First value the query yields, or an empty string when there is no row. The account file is
    // looked up anew on each call, so no path is kept between launches.
    QString stored(const char *sql) const { return readFirstColumn(accountFile(), sql).value(0); }
    QJsonObject player() { return m_app->ask({{QStringLiteral("cmd"), QStringLiteral("player")}}); }
    // `done` decides when the tap has taken effect. The last argument gives clickUntil a way to
    // bring the control into view; it captures `name` by value, so it doesn't depend on the
    // caller's string.
    bool tapPlayer(const QString &name, const std::function<bool()> &done)
    {
        return clickUntil(*m_app, name, done, {}, [this, name] { return revealPlayerControl(*m_app, name); });
    }
    // Log text from byte offset `at` to the end; empty if the log can't be opened or the offset
    // can't be reached, which a polling caller sees as "not yet".
    QString refusedSince(qint64 at) const
    {
        QFile log(m_log);
        return log.open(QIODevice::ReadOnly) && log.seek(at) ? QString::fromUtf8(log.readAll()) : QString();
    }
    bool saidInBar(const QString &text) { return m_app->isShown(QStringLiteral("messageBar")) && m_app->text(QStringLiteral("messageBar")) == text; }

    // Declared before the service and the program because members are destroyed in reverse order:
    // the disk object outlives the processes that use the home on it.
    TinyDisk m_disk{QStringLiteral("96m")};
    RoadDesktop m_desktop;
    std::unique_ptr<ServiceFixture> m_service;
    std::unique_ptr<RunningApp> m_app;
    QString m_home;
    QString m_clip;
    QString m_videoRow;
    QString m_shots;
    QString m_log;
    // Language of the current launch, set by relaunch(). Screenshot names and the A-B case's
    // expected message follow it.
    QString m_language = QStringLiteral("en");
    int m_shotIndex = 0;
    // Set by cleanup() after a failure and read by init(), so one broken step skips the rest
    // instead of failing them for lack of its results.
    bool m_broken = false;
};

void RefusedChangesRoadTest::initTestCase()
{
    // A skip raised in initTestCase() skips the whole test, so nothing below runs without the
    // small disk.
    if (!m_disk.mounted())
        QSKIP("a full disk of its own needs root to mount");
    // The home has to lie under the mount point, otherwise filling the disk would not touch the
    // program's database.
    m_home = QDir(m_disk.path()).filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(m_home) && prepareHome(m_home));
    m_clip = TestClips::practice6s(); // outside the small disk
    QVERIFY(!m_clip.isEmpty());
    m_shots = roadOutputFolder(QStringLiteral("refused-changes-road"));
    QVERIFY(!m_shots.isEmpty());
    m_log = QDir(m_shots).filePath(QStringLiteral("palvo.log"));
    qInfo("screenshots and the program's output: %s", qPrintable(m_shots));
    m_service = std::make_unique<ServiceFixture>();
    QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
    const QString desktop = m_desktop.start(kHangMs);
    QVERIFY2(desktop.isEmpty(), qPrintable(desktop));
}

void RefusedChangesRoadTest::cleanupTestCase()
{
    // Setup can skip or fail before a program exists, hence the check; the picture has to come
    // before the reset that ends the program.
    if (m_app)
        shot(QStringLiteral("last"));
    m_app.reset();
    m_desktop.windowManager.reset();
}

void RefusedChangesRoadTest::init()
{
    if (m_broken)
        QSKIP("an earlier step of the road failed");
}

void RefusedChangesRoadTest::cleanup()
{
    // A step that fails between filling the disk and freeing it returns early, so the space is
    // given back here whatever the outcome. After a step that passed, this is a second call.
    m_disk.free();
    if (QTest::currentTestFailed()) {
        m_broken = true;
        shot(QStringLiteral("failed"));
    }
}

void RefusedChangesRoadTest::relaunch(const QString &language)
{
    // Ends the program by a close request to its window, as a user would, and waits for the
    // process to exit so that two instances don't share the home and the hook path.
    if (m_app && m_app->isRunning()) {
        QVERIFY(m_desktop.display->sendCloseRequest(m_app->windowId()));
        QVERIFY2(m_app->process().waitForFinished(kHangMs), "the program did not end after its window was closed");
    }
    m_language = language;
    // The home is the same as before, so the new process starts from what the last one stored.
    m_app = std::make_unique<RunningApp>(roadEnvironment(m_home, m_service->baseUrl().toString(), QString(), language),
                                         m_home + QStringLiteral("/run/hook"), m_log);
    QVERIFY(m_app->start());
    // A start can land on the profile choice or directly on the library; both are accepted, and
    // the profile is clicked in the first case alone.
    ROAD_WAIT(m_app->isShown(QStringLiteral("profileSelectorPage/profile-*")) || m_app->route() == QLatin1String("/library"));
    if (m_app->route() != QLatin1String("/library")) {
        QVERIFY(m_app->click(QStringLiteral("profileSelectorPage/profile-*")));
        ROAD_WAIT(m_app->route() == QLatin1String("/library"));
    }
    // The route can change before the page is drawn, and the edit lock case reads this widget's
    // tooltip right after the launch.
    ROAD_WAIT(m_app->isShown(kLibraryLock));
}

void RefusedChangesRoadTest::dismissHelp()
{
    ROAD_WAIT(m_app->isShown(QStringLiteral("helpModal/helpButton")));
    QVERIFY(clickUntil(*m_app, QStringLiteral("helpModal/helpButton"), [this] { return !m_app->isShown(QStringLiteral("helpModal")); }));
}

// Success is judged by the route: "/library/12" matches, while "/library", where the click starts,
// does not.
void RefusedChangesRoadTest::openUnsorted()
{
    const QRegularExpression playlistRoute(QStringLiteral("^/library/\\d+$"));
    QVERIFY(clickUntil(*m_app, QStringLiteral("libraryPage/header-1"),
                       [&] { return playlistRoute.match(m_app->route()).hasMatch(); }));
    ROAD_WAIT(m_app->isShown(QStringLiteral("playlistPage/add")));
}

void RefusedChangesRoadTest::openPlayer()
{
    openUnsorted();
    // A failed QVERIFY returns from the function it stands in, not from its caller, so callers of
    // these helpers have to look at the test's state themselves.
    if (QTest::currentTestFailed())
        return;
    ROAD_WAIT(m_app->isShown(m_videoRow));
    QVERIFY(clickUntil(*m_app, m_videoRow + QStringLiteral("/title"),
                       [this] { return m_app->route().startsWith(QLatin1String("/player/")); }));
    // Being on the player's route is not enough: a duration above 0 shows that the clip has been
    // loaded, and the A-B case needs a position in it.
    ROAD_WAIT(player().value(QStringLiteral("found")).toBool() && player().value(QStringLiteral("duration")).toInteger() > 0);
}

void RefusedChangesRoadTest::shot(const QString &name)
{
    // The index is raised first and padded to two digits, so files sort in the order taken: a
    // third picture in Spanish could be "03-es-rest-refused.png". A picture that can't be saved is
    // a warning and doesn't fail the test.
    const QString file = QDir(m_shots).filePath(
        QStringLiteral("%1-%2-%3.png").arg(++m_shotIndex, 2, 10, QLatin1Char('0')).arg(m_language, name));
    if (!m_app || !m_app->grab(file))
        qWarning("could not save the screenshot %s", qPrintable(file));
}

// The signed-in family's file: the one holding its profile.
QString RefusedChangesRoadTest::accountFile() const
{
    // QDir::Hidden lets the walk enter dot-folders. Of the matching databases, those under /run/,
    // those with zero profiles and those whose query gives an error are passed over; the first one
    // left is returned, or an empty path.
    for (QDirIterator it(m_home, {QStringLiteral("palvo*.sqlite")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString candidate = it.next();
        const QString profiles = readFirstColumn(candidate, "SELECT COUNT(*) FROM profiles").value(0);
        if (!candidate.contains(QLatin1String("/run/")) && profiles != QLatin1String("0") && !profiles.startsWith(QLatin1String("ERROR")))
            return candidate;
    }
    return {};
}

void RefusedChangesRoadTest::aFamilySignsUpAndAddsAClip()
{
    m_app = std::make_unique<RunningApp>(roadEnvironment(m_home, m_service->baseUrl().toString(), QString(), m_language),
                                         m_home + QStringLiteral("/run/hook"), m_log);
    QVERIFY(m_app->start());
    const RoadStep signUp = signUpNewFamily(*m_app, kEmail, kPassword);
    QVERIFY2(signUp.isEmpty(), qPrintable(signUp));
    QVERIFY(m_app->click(QStringLiteral("profileSelectorPage/profile-*")));
    ROAD_WAIT(m_app->route() == QLatin1String("/library"));
    dismissHelp();
    openUnsorted();
    dismissHelp();
    const QString well = QStringLiteral("playlistPage/wideActions/.EditLockToggleButton/.IconWell");
    // The tooltip is remembered so that the click's effect can be recognised by any change of it,
    // without knowing the wording.
    const QString lockedTip = m_app->widget(well).value(QStringLiteral("toolTip")).toString();
    QVERIFY(m_app->click(well));
    ROAD_WAIT(m_app->widget(well).value(QStringLiteral("toolTip")).toString() != lockedTip);
    // The answer has to be in place before the menu entry below opens the file dialog.
    m_app->answerFileDialogWith({m_clip});
    QVERIFY(clickUntil(*m_app, QStringLiteral("playlistPage/add"), [this] { return m_app->isShown(QStringLiteral("addMenu/file")); }));
    QVERIFY(m_app->click(QStringLiteral("addMenu/file")));
    ROAD_WAIT(m_app->isShown(QStringLiteral("playlistPage/video-*")));
    // Swaps the wildcard for the row's actual name, so later steps can address this row and its
    // children, such as "/title".
    m_videoRow = QStringLiteral("playlistPage/")
                 + m_app->widget(QStringLiteral("playlistPage/video-*")).value(QStringLiteral("name")).toString();
    ROAD_WAIT(!accountFile().isEmpty());
    // The player's own first-open help, out of the way of the changes below.
    QVERIFY(clickUntil(*m_app, m_videoRow + QStringLiteral("/title"), [this] { return m_app->route().startsWith(QLatin1String("/player/")); }));
    dismissHelp();
}

void RefusedChangesRoadTest::aRefusedChangeIsSaidAndTheStoredStateShows_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("change");
    // Two languages times three changes give six rows, from "en edit lock" to "es rest". They run
    // on the same home, so each row starts from what the earlier ones left stored.
    for (const char *language : {"en", "es"})
        for (const char *change : {"edit lock", "A-B", "rest"})
            QTest::addRow("%s %s", language, change) << QString::fromLatin1(language) << QString::fromLatin1(change);
}

// On the full disk the change is refused: the bar says so in the family's
// language and the screen shows the stored state; after a restart the same.
void RefusedChangesRoadTest::aRefusedChangeIsSaidAndTheStoredStateShows()
{
    QFETCH(QString, language);
    QFETCH(QString, change);
    relaunch(language);
    if (QTest::currentTestFailed())
        return;
    const std::unique_ptr<AppLocalizations> t = texts(language);
    const QString full = t->wr1();
    const QString name = QString(change).replace(QLatin1Char(' '), QLatin1Char('-'));

    // What the screen shows for the change; it must equal what is stored.
    std::function<QString()> shown;
    std::function<QString()> kept;
    QString refusal; // what the program logs for the refused write
    std::function<void()> make;
    // Does nothing by default, since relaunch() already ends on the library page where the edit
    // lock is; the other two changes replace it with openPlayer().
    std::function<void()> reach = [] {};
    if (change == QLatin1String("edit lock")) {
        shown = [&] {
            // Turns the translated tooltip into the stored form, "true" or "false". Any other
            // tooltip is returned as it is, so it matches neither value and the wait fails instead
            // of passing by chance.
            const QString tip = m_app->widget(kLibraryLock).value(QStringLiteral("toolTip")).toString();
            return tip == t->mx6() ? QStringLiteral("true") : tip == t->mx5() ? QStringLiteral("false") : tip;
        };
        kept = [this] { return stored("SELECT value FROM app_settings WHERE key = 'edit_locked'"); };
        make = [this] { QVERIFY(m_app->click(kLibraryLock)); };
        refusal = QStringLiteral("[Settings] write failed (edit_locked)");
    } else if (change == QLatin1String("A-B")) {
        reach = [this] { openPlayer(); };
        // Without a point A the answer has no "a" and this gives an empty string, the same as
        // `kept` gives for NULL; a point at 1500 ms gives "1500" on both sides.
        shown = [this] {
            const QJsonObject p = player();
            return p.contains(QStringLiteral("a")) ? QString::number(p.value(QStringLiteral("a")).toInteger()) : QString();
        };
        kept = [this] {
            const QString a = stored("SELECT ab_start_ms FROM video_states");
            return a == QLatin1String("NULL") ? QString() : a; // no row, or a row without A
        };
        // The tap counts as done once the bar shows the refusal, because the button itself is
        // expected to go back to its earlier state.
        make = [this] { QVERIFY(tapPlayer(QStringLiteral("abButton"), [this] { return saidInBar(texts(m_language)->wr1()); })); };
        refusal = QStringLiteral("[Player] video state write failed");
    } else {
        reach = [this] { openPlayer(); };
        shown = [this] { return QString::number(player().value(QStringLiteral("restSeconds")).toInt()); };
        // A setting that was not stored has no row; it is read as "0" to match the 0 that toInt()
        // gives for a missing value on the screen side.
        kept = [this] {
            const QString rest = stored("SELECT value FROM app_settings WHERE key = 'rest_seconds'");
            return rest.isEmpty() ? QStringLiteral("0") : rest;
        };
        make = [this] {
            QVERIFY(revealPlayerControl(*m_app, QStringLiteral("restSeconds")));
            QVERIFY(m_app->click(QStringLiteral("restSeconds")));
            QTest::qWait(300); // the list opens under the pointer; the keys go to it
            for (int i = 0; i < 3; ++i)
                QVERIFY(m_app->key(QStringLiteral("Down")));
            QVERIFY(m_app->key(QStringLiteral("Return")));
        };
        refusal = QStringLiteral("[Player] setting rest_seconds failed");
    }

    // Navigation comes before the disk is filled, so that what opening the page may write is not
    // refused and mistaken for the change under test.
    reach();
    if (QTest::currentTestFailed())
        return;
    ROAD_WAIT(shown() == kept());
    const QString before = kept();
    // Log size before the change. The search starts here, so a refusal logged earlier, such as the
    // same change in the other language, can't satisfy it.
    const qint64 logAt = QFileInfo(m_log).size();
    QVERIFY(m_disk.fill());
    make();
    if (QTest::currentTestFailed())
        return;
    ROAD_WAIT(saidInBar(full));
    ROAD_WAIT(refusedSince(logAt).contains(refusal)); // this change's write, not another's
    // Compared with the value read before the change, not with a new read of the database, so a
    // change that got stored after all would be caught.
    ROAD_WAIT(shown() == before);
    shot(name + QStringLiteral("-refused"));
    // Space is needed again before the next launch, and the stored value is then read with room on
    // the disk: a write that went through late would show up in the comparison.
    QVERIFY(m_disk.free());
    QCOMPARE(kept(), before);

    relaunch(language);
    if (QTest::currentTestFailed())
        return;
    // The new process starts on the library page, so the player has to be opened again for the A-B
    // and rest cases.
    reach();
    if (QTest::currentTestFailed())
        return;
    // This process did not see the refused change, so what it shows comes from the stored state; a
    // value the old process merely held in memory would be gone.
    ROAD_WAIT(shown() == before);
    QCOMPARE(kept(), before);
    shot(name + QStringLiteral("-after-restart"));
}

QTEST_GUILESS_MAIN(RefusedChangesRoadTest)
#include "tst_refused_changes_road.moc"
