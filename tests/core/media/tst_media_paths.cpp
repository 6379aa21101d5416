/*
 * Checks how a media path is classified by its extension, which extensions the picker list holds,
 * and how a stored path is found again once its folder has moved. The resolve rows create real
 * files, because the result depends on what exists on disk. Rows share one temporary folder, so
 * each starts by emptying it, then sets a root inside it and hands that root back before
 * comparing, since a failed compare returns at once.
 */
#include "core/media/media_paths.h"
#include "core/media/media_types.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestMediaPaths : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    // One level below the temporary folder, so that a row can also place files outside the root,
    // as elsewhere/v.mp4 does.
    QString root() const { return m_tmp.path() + QStringLiteral("/support"); }
    void touch(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private Q_SLOTS:
    void audio_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("audio");
        QTest::addColumn<QString>("ext");
        QTest::newRow("upper case") << "/a/Song.MP3" << true << ".mp3";
        QTest::newRow("video") << "/a/dance.webm" << false << ".webm";
        QTest::newRow("no dot") << "/a/README" << false << "";
        QTest::newRow("two dots") << "x.tar.ogg" << true << ".ogg";
        QTest::newRow("dot file") << "/a/.mp3" << false << "";
        QTest::newRow("dot in folder only") << "/a.mp3/file" << false << "";
        // A backslash separates folders too: the only dot sits in m.wav, before the last
        // separator, so clip has no extension.
        QTest::newRow("backslash folder") << "C:\\m.wav\\clip" << false << "";
        QTest::newRow("weba") << "x.weba" << true << ".weba";
    }
    void audio()
    {
        QFETCH(QString, path);
        QFETCH(bool, audio);
        QFETCH(QString, ext);
        QCOMPARE(isAudioPath(path), audio);
        QCOMPARE(mediaExtensionOf(path), ext);
    }

    void pickerList()
    {
        const QStringList &list = kMediaPickerExtensions();
        QCOMPARE(list.size(), 25);
        QCOMPARE(list.first(), QStringLiteral("mp4"));
        QCOMPARE(list.last(), QStringLiteral("weba"));
        QCOMPARE(list.indexOf(QStringLiteral("3gp")), 11); // videos first
        for (const QString &e : list)
            QVERIFY2(!e.contains(QLatin1Char('.')), qPrintable(e));
        // Equal addresses show that one shared list is handed out instead of a new one for each
        // call.
        QCOMPARE(&kMediaPickerExtensions(), &list);
    }

    void resolve_data()
    {
        QTest::addColumn<QStringList>("files");   // relative to the temporary folder
        QTest::addColumn<QString>("stored");      // "@" stands for the temporary folder
        QTest::addColumn<QString>("expected");    // "@" likewise; empty: none
        QTest::newRow("existing unchanged") << QStringList{"elsewhere/v.mp4"} << "@/elsewhere/v.mp4" << "@/elsewhere/v.mp4";
        QTest::newRow("moved windows path") << QStringList{"support/media/v.mp4"}
                                            << "C:\\Users\\a\\AppData\\Roaming\\old\\media\\v.mp4" << "@/support/media/v.mp4";
        // Both files exist, so the choice shows. Of media and recordings in the stored path the
        // last one counts, and what follows it is joined to the root: recordings/clip.mp4.
        QTest::newRow("last folder name decides") << QStringList{"support/recordings/clip.mp4", "support/media/recordings/clip.mp4"}
                                                  << "/gone/media/recordings/clip.mp4" << "@/support/recordings/clip.mp4";
        QTest::newRow("thumbnails") << QStringList{"support/thumbnails/1.jpg"} << "/gone/thumbnails/1.jpg" << "@/support/thumbnails/1.jpg";
        QTest::newRow("no folder name") << QStringList{"support/media/v.mp4"} << "/gone/videos/v.mp4" << "";
        QTest::newRow("empty") << QStringList{} << "" << "";
        QTest::newRow("inside root but missing") << QStringList{} << "@/support/media/v.mp4" << "";
        QTest::newRow("moved but missing here too") << QStringList{} << "/gone/media/v.mp4" << "";
        // Creating x below it makes v.mp4 a folder, so the path exists but still gives no result.
        QTest::newRow("folder is not a file") << QStringList{"support/media/v.mp4/x"} << "/gone/media/v.mp4" << "";
    }
    void resolve()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QVERIFY(m_tmp.isValid());
        // Without this, support/media/v.mp4 from an earlier row would satisfy the rows that expect
        // it missing.
        QDir(m_tmp.path()).removeRecursively();
        QDir().mkpath(m_tmp.path());
        for (const QString &f : files)
            touch(m_tmp.path() + QLatin1Char('/') + f);
        stored.replace(QLatin1Char('@'), m_tmp.path());
        expected.replace(QLatin1Char('@'), m_tmp.path());
        MediaPaths::setRootForTesting(root());
        const std::optional<QString> got = MediaPaths::resolve(stored);
        MediaPaths::setRootForTesting({});
        QCOMPARE(got.value_or(QString()), expected);
    }
};

QTEST_GUILESS_MAIN(TestMediaPaths)
#include "tst_media_paths.moc"
