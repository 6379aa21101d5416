// The family's files are the computer user's own, through the real program: an
// older install left its settings and videos readable by every user; after one
// start, everything under the program's folders is the owner's alone, old and new,
// while what it puts into the desktop's shared folders keeps their usual mode.
#include "road_driver.h"

#include "service_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

namespace {
// Only catches hangs: every wait ends as soon as the program shows the awaited state.
constexpr int kHangMs = 60000;

mode_t modeOf(const QString &path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool makeFile(const QString &path, mode_t mode, const QByteArray &content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size() && (f.close(), true)
           && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Every entry under the folders that others may read, write or enter, with its mode.
QStringList openToOthers(const QStringList &folders)
{
    QStringList open;
    for (const QString &folder : folders) {
        if (modeOf(folder) & 077)
            open << QStringLiteral("%1 %2").arg(folder).arg(modeOf(folder), 0, 8);
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!it.fileInfo().isSymLink() && (modeOf(path) & 077))
                open << QStringLiteral("%1 %2").arg(path).arg(modeOf(path), 0, 8);
        }
    }
    return open;
}
} // namespace

class OwnerFilesRoadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everythingUnderTheProgramsFoldersIsTheOwners();
};

void OwnerFilesRoadTest::everythingUnderTheProgramsFoldersIsTheOwners()
{
    const QString out = roadOutputFolder(QStringLiteral("owner-files"));
    QVERIFY(!out.isEmpty());
    const QString media = prepareMediaRegistry();
    ServiceFixture service;
    QVERIFY2(service.isRunning(), qPrintable(service.errorText()));
    PrivateDisplay display(QStringLiteral("1280x800"));
    QVERIFY2(display.isRunning(), qPrintable(display.errorText()));
    DisplayConnection keepOpen;
    QVERIFY(keepOpen.isOpen());
    QTemporaryDir home;
    QVERIFY(prepareHome(home.path()));

    // What an older version left, with the modes a usual file-mode mask gives.
    const QString config = home.filePath(QStringLiteral(".config/Palvo"));
    const QString data = home.filePath(QStringLiteral(".local/share/Palvo"));
    const QString cache = home.filePath(QStringLiteral(".cache/Palvo"));
    QVERIFY(makeFile(config + QStringLiteral("/Palvo/preferences.ini"), 0644, "[General]\n"));
    QVERIFY(makeFile(data + QStringLiteral("/Palvo/media/old clip.mp4"), 0644));
    QVERIFY(makeFile(data + QStringLiteral("/Palvo/thumbnails/1.jpg"), 0664));
    QVERIFY(makeFile(cache + QStringLiteral("/Palvo/old.bin"), 0666));
    for (const QString &folder : {config, config + QStringLiteral("/Palvo"), data, data + QStringLiteral("/Palvo"),
                                  data + QStringLiteral("/Palvo/media"), data + QStringLiteral("/Palvo/thumbnails"),
                                  cache, cache + QStringLiteral("/Palvo")})
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    // A link out of the folders: what it leads to is not the program's.
    const QString shared = home.filePath(QStringLiteral("Videos/shared.mp4"));
    QVERIFY(makeFile(shared, 0644));
    QVERIFY(QFile::link(shared, data + QStringLiteral("/Palvo/media/linked.mp4")));

    const QProcessEnvironment env = roadEnvironment(home.path(), service.baseUrl().toString(), media);
    RunningApp app(env, home.path() + QStringLiteral("/run/hook"), QDir(out).filePath(QStringLiteral("palvo.log")));
    QVERIFY(app.start());
    QVERIFY(waitUntil(app, [&] { return app.isShown(QStringLiteral("email")); }, kHangMs));
    // A family signs up: the account's database, its settings and secrets are written now.
    const RoadStep signedUp = signUpNewFamily(app, QStringLiteral("owner@example.org"), QStringLiteral("dance2gether"));
    QVERIFY2(signedUp.isEmpty(), qPrintable(signedUp));
    QVERIFY(QFileInfo(data + QStringLiteral("/Palvo")).isDir());

    const QStringList folders{config, data, cache};
    QVERIFY2(waitUntil(app, [&] { return openToOthers(folders).isEmpty(); }, kHangMs),
             qPrintable(openToOthers(folders).join(QLatin1Char('\n'))));
    QCOMPARE(int(modeOf(data + QStringLiteral("/Palvo/media/old clip.mp4"))), 0600);
    QCOMPARE(int(modeOf(config + QStringLiteral("/Palvo/preferences.ini"))), 0600);
    QCOMPARE(int(modeOf(data + QStringLiteral("/Palvo"))), 0700);
    QCOMPARE(int(modeOf(shared)), 0644);
    // The desktop's own folders: the link handler the program registers reads as such files do.
    QCOMPARE(int(modeOf(home.filePath(QStringLiteral(".local/share/applications/palvo.desktop")))), 0644);
    QVERIFY(app.grab(QDir(out).filePath(QStringLiteral("signed-up.png"))));
}

QTEST_GUILESS_MAIN(OwnerFilesRoadTest)
#include "tst_owner_files_road.moc"
