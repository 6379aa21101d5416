// Adds that cannot be stored, as a family meets them: the real program under a
// window manager, its media folder on a disk that is full, read-only or not a
// folder at all, and a program killed in the middle of an add of 50 files.
#include "road_driver.h"

#include "service_fixture.h"
#include "sqlite_read.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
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
// One minute, the limit for each single wait and for the program to end, not for a whole test.
constexpr int kHangMs = 60000;
const QString kEmail = QStringLiteral("writes@example.org");
const QString kPassword = QStringLiteral("dance2gether");
const QString kBar = QStringLiteral("playlistPage/messageBar");

// QProcess::execute gives the exit code, or a negative number when the command cannot be started
// or crashes, so comparing with 0 covers a missing tool as well as a refused mount.
bool mount(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("mount"), arguments) == 0;
}
bool unmount(const QString &path)
{
    return QProcess::execute(QStringLiteral("umount"), {path}) == 0;
}

// What the family reads for each fault, in the two languages of the road.
struct Fault
{
    const char *name;
    QString en;
    QString fr;
};
// The name selects how the fault is made in anAddThatCannotBeStoredSaysWhy() and labels its
// screenshot. Any name other than full and readonly takes the last branch there, so a new entry
// needs a branch of its own.
const Fault kFaults[] = {
    {"full", QStringLiteral("There is no room left on this device, so it wasn't saved. Free up some space and try again."),
     QStringLiteral("Il n'y a plus de place sur cet appareil, rien n'a donc été enregistré. Libérez de l'espace et réessayez.")},
    {"readonly", QStringLiteral("Palvo isn't allowed to write its data on this device, so it wasn't saved."),
     QStringLiteral("Palvo n'a pas le droit d'écrire ses données sur cet appareil, rien n'a donc été enregistré.")},
    {"notafolder", QStringLiteral("It couldn't be saved. Please try again."),
     QStringLiteral("L'enregistrement a échoué. Veuillez réessayer.")},
};
} // namespace

// The first test signs up and leaves the family's data in m_home; the others restart the program
// on that same home. Their checks look past the window: storedFiles() reads the rows in the
// family's database, mediaFiles() the files actually on disk, and the two are compared with each
// other or with an earlier state.
class FailedWritesRoadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void signingUpReachesThePlaylist();
    void anAddThatCannotBeStoredSaysWhy_data();
    void anAddThatCannotBeStoredSaysWhy();
    void aKillDuringAnAddLeavesNoStrayFile_data();
    void aKillDuringAnAddLeavesNoStrayFile();

private:
    std::unique_ptr<RunningApp> launch(const QString &language);
    void relaunch(const QString &language);
    void openUnsorted();
    void addFromPicker(const QStringList &paths);
    void shot(const QString &name);
    QString accountFile() const;
    // The media folder lies beside the family's database, so this makes sense only once
    // accountFile() finds one. The first test waits for that before it ends.
    QString mediaFolder() const { return QDir(QFileInfo(accountFile()).path()).filePath(QStringLiteral("media")); }
    QStringList storedFiles() const;
    QStringList mediaFiles() const;

    RoadDesktop m_desktop;
    std::unique_ptr<ServiceFixture> m_service;
    std::unique_ptr<RunningApp> m_app;
    QTemporaryDir m_home;
    QTemporaryDir m_sources;
    QString m_shots;
    QString m_log;
    QString m_language = QStringLiteral("en");
    int m_shotIndex = 0;
    bool m_broken = false;
};

// Returns null on failure instead of using QVERIFY, which contains a plain return and so does not
// compile in a function with a result. Callers check the pointer themselves.
std::unique_ptr<RunningApp> FailedWritesRoadTest::launch(const QString &language)
{
    const QString home = m_home.path();
    auto app = std::make_unique<RunningApp>(roadEnvironment(home, m_service->baseUrl().toString(), QString(), language),
                                            home + QStringLiteral("/run/hook"), m_log);
    if (!app->start())
        return nullptr;
    return app;
}

void FailedWritesRoadTest::relaunch(const QString &language)
{
    // After a kill the process is no longer running, and the polite close is skipped. Otherwise
    // the old program must have ended before a new one starts on the same home.
    if (m_app && m_app->isRunning()) {
        QVERIFY(m_desktop.display->sendCloseRequest(m_app->windowId()));
        QVERIFY2(m_app->process().waitForFinished(kHangMs), "the program did not end after its window was closed");
    }
    m_language = language;
    m_app = launch(language);
    QVERIFY(m_app);
    // Either page may come up after a start. The profile is clicked only if the library is not
    // already there.
    ROAD_WAIT(m_app->isShown(QStringLiteral("profileSelectorPage/profile-*")) || m_app->route() == QLatin1String("/library"));
    if (m_app->route() != QLatin1String("/library")) {
        QVERIFY(m_app->click(QStringLiteral("profileSelectorPage/profile-*")));
        ROAD_WAIT(m_app->route() == QLatin1String("/library"));
    }
}

void FailedWritesRoadTest::shot(const QString &name)
{
    const QString file = QDir(m_shots).filePath(
        QStringLiteral("%1-%2-%3.png").arg(++m_shotIndex, 2, 10, QLatin1Char('0')).arg(m_language, name));
    if (!m_app || !m_app->grab(file))
        qWarning("could not save the screenshot %s", qPrintable(file));
}

// The signed-in family's file: the one holding its profile.
QString FailedWritesRoadTest::accountFile() const
{
    // QDir::Hidden is needed for the search to go down into folders whose names begin with a dot.
    // Anything below a run folder is passed over.
    for (QDirIterator it(m_home.path(), {QStringLiteral("palvo*.sqlite")}, QDir::Files | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString candidate = it.next();
        // A file without profiles answers 0, and one that cannot be queried, for instance for lack
        // of the table, answers with a text beginning with ERROR. Both are passed over, and the
        // first file left is taken.
        if (!candidate.contains(QLatin1String("/run/")) && readFirstColumn(candidate, "SELECT COUNT(*) FROM profiles") != QStringList{"0"}
            && !readFirstColumn(candidate, "SELECT COUNT(*) FROM profiles").value(0).startsWith(QLatin1String("ERROR")))
            return candidate;
    }
    return {};
}

QStringList FailedWritesRoadTest::storedFiles() const
{
    QStringList named = readFirstColumn(accountFile(), "SELECT file_path FROM videos WHERE kind = 'local'");
    // Sorted because the list is compared as a whole with mediaFiles(), which comes sorted by name
    // and also holds full paths.
    named.sort();
    return named;
}

QStringList FailedWritesRoadTest::mediaFiles() const
{
    QStringList files;
    // Hidden files are listed too, so that a leftover under a dot name would be noticed. A folder
    // that does not exist gives an empty list.
    const QDir media(mediaFolder());
    for (const QString &name : media.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        files << media.filePath(name);
    return files;
}

// The profile's Unsorted playlist, the second card after Favorites.
void FailedWritesRoadTest::openUnsorted()
{
    // Matches a single playlist such as /library/7, but neither /library itself nor anything
    // deeper. If the program is already there, the loop does not click at all.
    const QRegularExpression playlistRoute(QStringLiteral("^/library/\\d+$"));
    const QDeadlineTimer deadline(kHangMs);
    while (!playlistRoute.match(m_app->route()).hasMatch() && m_app->isRunning() && !deadline.hasExpired()) {
        m_app->click(QStringLiteral("libraryPage/header-1"));
        QTest::qWait(300);
    }
    ROAD_WAIT(m_app->isShown(QStringLiteral("playlistPage/add")));
}

void FailedWritesRoadTest::addFromPicker(const QStringList &paths)
{
    // Set before the menu is opened, because the click on the file entry at the end brings up the
    // dialog that uses it.
    m_app->answerFileDialogWith(paths);
    const QDeadlineTimer deadline(kHangMs);
    // The click on the add button is repeated every 300 ms until the menu is there, as a single
    // one may come too early.
    while (!m_app->isShown(QStringLiteral("addMenu/file")) && m_app->isRunning() && !deadline.hasExpired()) {
        m_app->click(QStringLiteral("playlistPage/add"));
        QTest::qWait(300);
    }
    QVERIFY(m_app->click(QStringLiteral("addMenu/file")));
}

void FailedWritesRoadTest::initTestCase()
{
    QVERIFY(m_home.isValid() && prepareHome(m_home.path()));
    m_shots = roadOutputFolder(QStringLiteral("failed-writes-road"));
    QVERIFY(!m_shots.isEmpty());
    m_log = QDir(m_shots).filePath(QStringLiteral("palvo.log"));
    qInfo("screenshots and the program's output: %s", qPrintable(m_shots));
    m_service = std::make_unique<ServiceFixture>();
    QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
    // start() returns the text of what went wrong, empty when the display and the window manager
    // are ready.
    const QString desktop = m_desktop.start(kHangMs);
    QVERIFY2(desktop.isEmpty(), qPrintable(desktop));
}

void FailedWritesRoadTest::cleanupTestCase()
{
    if (m_app)
        shot(QStringLiteral("last"));
    // The program ends before the window manager and before the temporary folders, which are
    // declared after m_app and would otherwise be removed first.
    m_app.reset();
    m_desktop.windowManager.reset();
}

void FailedWritesRoadTest::init()
{
    if (m_broken)
        QSKIP("an earlier step of the road failed");
}

void FailedWritesRoadTest::cleanup()
{
    if (QTest::currentTestFailed()) {
        m_broken = true;
        shot(QStringLiteral("failed"));
    }
}

void FailedWritesRoadTest::signingUpReachesThePlaylist()
{
    m_app = launch(m_language);
    QVERIFY(m_app);
    const RoadStep signUp = signUpNewFamily(*m_app, kEmail, kPassword);
    QVERIFY2(signUp.isEmpty(), qPrintable(signUp));
    QVERIFY(m_app->click(QStringLiteral("profileSelectorPage/profile-*")));
    ROAD_WAIT(m_app->route() == QLatin1String("/library"));
    ROAD_WAIT(m_app->isShown(QStringLiteral("helpModal/helpButton")));
    QVERIFY(m_app->click(QStringLiteral("helpModal/helpButton")));
    ROAD_WAIT(!m_app->isShown(QStringLiteral("helpModal")));
    const QString well = QStringLiteral("libraryPage/wideActions/.EditLockToggleButton/.IconWell");
    ROAD_WAIT(m_app->isShown(well));
    // Editing starts out locked, so whatever the tooltip says now is the locked text, and any
    // change of it after the click means unlocked. This needs no catalogue.
    const QString lockedTip = m_app->widget(well).value(QStringLiteral("toolTip")).toString();
    QVERIFY(m_app->click(well));
    ROAD_WAIT(m_app->widget(well).value(QStringLiteral("toolTip")).toString() != lockedTip);
    openUnsorted();
    ROAD_WAIT(m_app->isShown(QStringLiteral("helpModal/helpButton")));
    QVERIFY(m_app->click(QStringLiteral("helpModal/helpButton")));
    ROAD_WAIT(!m_app->isShown(QStringLiteral("helpModal")));
    // storedFiles() and mediaFolder() both start from this file, so the later tests could not
    // check anything without it.
    ROAD_WAIT(!accountFile().isEmpty());
    qInfo("the family's file: %s", qPrintable(accountFile()));
}

void FailedWritesRoadTest::anAddThatCannotBeStoredSaysWhy_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << QStringLiteral("en");
    QTest::newRow("fr") << QStringLiteral("fr");
}

// Each fault of the media folder in turn while the program runs: the family
// reads what happened in its language, and nothing is stored or left behind.
void FailedWritesRoadTest::anAddThatCannotBeStoredSaysWhy()
{
    QFETCH(QString, language);
    relaunch(language);
    if (QTest::currentTestFailed())
        return;
    openUnsorted();
    const QString clip = QDir(m_sources.path()).filePath(QStringLiteral("big clip.mp4"));
    {
        // The inner block closes the file at its end, so all of its bytes are written before the
        // program is asked to copy it.
        QFile big(clip);
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(3 << 20, 'v')); // more than the small disk holds
    }
    const QString media = mediaFolder();
    // Nothing has been stored yet, so the folder may not exist, and mount needs an existing folder
    // to mount on.
    QVERIFY(QDir().mkpath(media));
    const QStringList before = storedFiles();
    // Each round makes one fault and undoes it at its end, so the next begins with an ordinary
    // folder again. The first fault already needs root, so without it the test is skipped before
    // anything has been changed.
    for (const Fault &fault : kFaults) {
        const QString name = QString::fromLatin1(fault.name);
        bool made = false;
        // A memory disk of 1 MiB is laid over the media folder; the clip of 3 MiB, 3145728 bytes,
        // cannot fit. The second fault mounts the same disk read-only, so that even the first byte
        // is refused.
        if (name == QLatin1String("full"))
            made = mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=1m"),
                          QStringLiteral("tmpfs"), media});
        else if (name == QLatin1String("readonly"))
            made = mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("ro,size=1m"),
                          QStringLiteral("tmpfs"), media});
        else
            made = QDir(media).removeRecursively() && QFile(media).open(QIODevice::WriteOnly);
        if (!made)
            QSKIP("changing the media folder's disk needs root");
        addFromPicker({clip});
        const QString expected = language == QLatin1String("fr") ? fault.fr : fault.en;
        ROAD_WAIT(m_app->isShown(kBar) && m_app->text(kBar) == expected);
        shot(QStringLiteral("add-") + name);
        // The list of rows must be the one from before the add: a failed copy may not leave a
        // video pointing at a file that is not there.
        QCOMPARE(storedFiles(), before);
        if (name == QLatin1String("notafolder")) {
            // The plain file standing in the folder's place is removed and the folder made again,
            // for the next language and for the kill tests.
            QVERIFY(QFile::remove(media) && QDir().mkpath(media));
        } else {
            QCOMPARE(mediaFiles(), QStringList()); // the copy that failed is gone
            QVERIFY(unmount(media));
        }
        ROAD_WAIT(!m_app->isShown(kBar)); // the next message is its own
    }
}

void FailedWritesRoadTest::aKillDuringAnAddLeavesNoStrayFile_data()
{
    // Each row waits for this many new videos before the kill, so the add is cut off once near its
    // start and once around the middle of its 50 files.
    QTest::addColumn<int>("filed"); // videos stored by the kill
    QTest::newRow("early") << 2;
    QTest::newRow("midway") << 25;
}

// SIGKILL during an add of 50 files; the next start leaves only files a row names.
void FailedWritesRoadTest::aKillDuringAnAddLeavesNoStrayFile()
{
    QFETCH(int, filed);
    relaunch(QStringLiteral("en"));
    if (QTest::currentTestFailed())
        return;
    openUnsorted();
    QStringList clips;
    const QString folder = QDir(m_sources.path()).filePath(QStringLiteral("run%1").arg(filed));
    QVERIFY(QDir().mkpath(folder));
    for (int i = 0; i < 50; ++i) {
        clips << QDir(folder).filePath(QStringLiteral("c%1.mp4").arg(i));
        QFile f(clips.last());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The letters repeat after 26 files, so c0 and c26 both consist of a; the number at the
        // end keeps them apart, 200 and 226 in the early run. The midway run counts from 2500, so
        // no two clips of either run have the same content.
        f.write(QByteArray(512 * 1024, char('a' + i % 26)) + QByteArray::number(filed * 100 + i));
    }
    // The second run finds the videos of the first still stored, so progress is counted from here
    // and not from zero.
    const int already = storedFiles().size();
    addFromPicker(clips);
    ROAD_WAIT(storedFiles().size() >= already + filed);
    // This signal cannot be caught, so the program gets no chance to tidy up: a half-written copy
    // stays on the disk until the next start.
    m_app->process().kill(); // SIGKILL
    QVERIFY(m_app->process().waitForFinished(kHangMs));

    relaunch(QStringLiteral("en"));
    if (QTest::currentTestFailed())
        return;
    openUnsorted(); // the library's repository, and with it the sweep, is there
    // Awaited and not checked once, since the clearing up may still be going on when the page
    // appears. Equality works both ways: no file without a row, and no row without its file.
    ROAD_WAIT(mediaFiles() == storedFiles());
    // Clearing up must not cost the family anything: the videos stored before the kill are all
    // still there.
    QVERIFY(storedFiles().size() >= already + filed);
    shot(QStringLiteral("after-kill"));
}

// The test process shows no widgets itself, the windows belong to the program it starts, so a
// QCoreApplication is enough.
QTEST_GUILESS_MAIN(FailedWritesRoadTest)
#include "tst_failed_writes_road.moc"
