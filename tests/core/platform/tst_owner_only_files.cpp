// Making an older install's files the user's own: a real folder tree with the
// modes an older version or a copy left, links into and out of it.
#include "core/platform/owner_only_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <sys/stat.h>

namespace {

// lstat describes a link itself, not what it points to. The mask keeps the permission bits and
// drops the file type. A missing entry gives 0, which matches no mode expected in these tests.
mode_t modeOf(const QString &path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The mode is set with chmod because the one given at creation is cut down by the process's umask.
// Missing parent folders are made on the way, with whatever mode the umask leaves them.
bool makeFile(const QString &path, mode_t mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1
           && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// mkpath also succeeds for a folder that exists, so this can be used to change the mode of one
// already made.
bool makeFolder(const QString &path, mode_t mode)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

class TestOwnerOnlyFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each expected mode is the old one with the group and other bits removed, mode & 0700: 0755
    // gives 0700, 0666 gives 0600 and 0444 gives 0400. Nothing is added to the owner's own rights.
    void tightensWhatOthersCouldRead_data()
    {
        QTest::addColumn<QString>("path"); // under the root
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("expected");

        QTest::newRow("settings file 0644") << "preferences.ini" << false << 0644 << 0600;
        QTest::newRow("file open to all") << "media/video.mp4" << false << 0666 << 0600;
        QTest::newRow("read-only file stays read-only") << "media/locked.mp4" << false << 0444 << 0400;
        QTest::newRow("owner-only file unchanged") << "secrets.json" << false << 0600 << 0600;
        QTest::newRow("the owner's execute right kept") << "tools/yt-dlp" << false << 0755 << 0700;
        QTest::newRow("folder 0755") << "thumbnails" << true << 0755 << 0700;
        // The folders above the entry matter as well; the test checks each of them up to the root.
        QTest::newRow("deep folder 0775") << "a/b/c/d" << true << 0775 << 0700;
        QTest::newRow("file in a deep folder") << "a/b/c/d/clip.mp4" << false << 0664 << 0600;
        QTest::newRow("database side file") << "db/palvo.sqlite-wal" << false << 0644 << 0600;
    }
    void tightensWhatOthersCouldRead()
    {
        QFETCH(QString, path);
        QFETCH(bool, folder);
        // Modes travel through the data table as int and are cast back to mode_t where they are
        // applied.
        QFETCH(int, mode);
        QFETCH(int, expected);
        QTemporaryDir dir;
        // A folder inside the temporary one, because QTemporaryDir already makes its own folder
        // private to the user.
        const QString root = dir.filePath(QStringLiteral("Palvo"));
        QVERIFY(makeFolder(root, 0755));
        const QString entry = root + QLatin1Char('/') + path;
        QVERIFY(folder ? makeFolder(entry, mode_t(mode)) : makeFile(entry, mode_t(mode)));
        // Parents made by mkpath have modes that depend on the umask, so each is set to 0755 to
        // give the walk something to tighten. For a/b/c/d this visits a/b/c, a/b and a; the slash
        // in the prefix ends the loop before the root.
        for (QString up = QFileInfo(entry).absolutePath(); up.startsWith(root + QLatin1Char('/'));
             up = QFileInfo(up).absolutePath())
            QVERIFY(makeFolder(up, 0755));

        OwnerOnlyFiles::tighten(root);
        QCOMPARE(int(modeOf(entry)), expected);
        QCOMPARE(int(modeOf(root)), 0700);
        for (QString up = QFileInfo(entry).absolutePath(); up.startsWith(root + QLatin1Char('/'));
             up = QFileInfo(up).absolutePath())
            QCOMPARE(int(modeOf(up)), 0700);
        // A second pass finds nothing left to do.
        QCOMPARE(OwnerOnlyFiles::tighten(root), 0);
    }

    // A link inside the folders may lead anywhere: neither it nor what it leads to changes.
    void linksAreNotFollowed()
    {
        QTemporaryDir dir;
        const QString outsideFile = dir.filePath(QStringLiteral("elsewhere/shared.txt"));
        const QString outsideFolder = dir.filePath(QStringLiteral("elsewhere/folder"));
        QVERIFY(makeFile(outsideFile, 0644));
        QVERIFY(makeFolder(outsideFolder, 0755));
        // This file could only be reached by walking through the folder link, so its mode tells
        // whether the walk did so.
        QVERIFY(makeFile(outsideFolder + QStringLiteral("/inner.txt"), 0644));
        const QString root = dir.filePath(QStringLiteral("Palvo"));
        QVERIFY(makeFolder(root, 0755));
        // chmod on a link's path changes the target, so a walk that treats links like other
        // entries would alter the files outside.
        QVERIFY(QFile::link(outsideFile, root + QStringLiteral("/to-file")));
        QVERIFY(QFile::link(outsideFolder, root + QStringLiteral("/to-folder")));
        QVERIFY(makeFile(root + QStringLiteral("/own.txt"), 0644));

        QCOMPARE(OwnerOnlyFiles::tighten(root), 2); // the root and its own file
        QCOMPARE(int(modeOf(outsideFile)), 0644);
        QCOMPARE(int(modeOf(outsideFolder)), 0755);
        QCOMPARE(int(modeOf(outsideFolder + QStringLiteral("/inner.txt"))), 0644);
        QCOMPARE(int(modeOf(root + QStringLiteral("/own.txt"))), 0600);
    }

    // A folder the walk cannot read does not end it: the rest is still tightened.
    void anUnreadableFolderIsPassedOver()
    {
        // Root is not held back by folder modes, so the unreadable folder could not be set up.
        if (::geteuid() == 0)
            QSKIP("root reads every folder");
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("Palvo"));
        QVERIFY(makeFolder(root + QStringLiteral("/closed"), 0755));
        QVERIFY(makeFile(root + QStringLiteral("/closed/inside.txt"), 0644));
        QVERIFY(makeFile(root + QStringLiteral("/zz.txt"), 0644));
        // 0311 lets the owner enter and write but not list the folder. Removing the group and
        // other bits leaves 0300, which still cannot be listed, so the walk fails there either
        // way.
        QVERIFY(::chmod(QFile::encodeName(root + QStringLiteral("/closed")).constData(), 0311) == 0);
        // The chmod after this call gives the owner the read right back, so that QTemporaryDir can
        // list and delete the folder.
        OwnerOnlyFiles::tighten(root);
        ::chmod(QFile::encodeName(root + QStringLiteral("/closed")).constData(), 0700);
        QCOMPARE(int(modeOf(root + QStringLiteral("/zz.txt"))), 0600);
    }

    // A first start has no folders yet: the direct call reports zero changes. The background call
    // returns no count here, so the check is only that its work ends within a minute.
    void aMissingFolderIsNoFault()
    {
        QTemporaryDir dir;
        QCOMPARE(OwnerOnlyFiles::tighten(dir.filePath(QStringLiteral("never-made"))), 0);
        OwnerOnlyFiles::tightenInBackground({dir.filePath(QStringLiteral("never-made")), QString()});
        QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    }

    // Thousands of files, as a family's install has: all of them, on a worker.
    void aLargeInstallInTheBackground()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("Palvo"));
        // 20 folders of 100 files make 2000 files, each readable by others at the start.
        for (int folder = 0; folder < 20; ++folder)
            for (int file = 0; file < 100; ++file)
                QVERIFY(makeFile(QStringLiteral("%1/thumbs/%2/%3.jpg").arg(root).arg(folder).arg(file), 0644));
        OwnerOnlyFiles::tightenInBackground({root});
        // waitForDone returns false when the time runs out, so a walk that hangs fails the test
        // here, before any mode is read.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(120000));
        for (int folder = 0; folder < 20; ++folder) {
            // The numbered folders got their modes from the umask, yet must end at 0700 like the
            // rest. Every file is checked, so one skipped entry is enough to fail.
            QCOMPARE(int(modeOf(QStringLiteral("%1/thumbs/%2").arg(root).arg(folder))), 0700);
            for (int file = 0; file < 100; ++file)
                QCOMPARE(int(modeOf(QStringLiteral("%1/thumbs/%2/%3.jpg").arg(root).arg(folder).arg(file))), 0600);
        }
    }
};

// The tests touch only files and the thread pool, so an application object without a GUI is
// enough.
QTEST_GUILESS_MAIN(TestOwnerOnlyFiles)
#include "tst_owner_only_files.moc"
