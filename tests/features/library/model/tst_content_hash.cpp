/*
 * Checks the quick content hash, a text made of the file's full size, a dash and the SHA-256 of at
 * most its first MiB. Known contents are written to temporary files and hashed by the direct call
 * and by the one that returns a future, which must agree. Further tests fix what the hash cannot
 * tell apart and how an unreadable file is reported.
 */
#include "features/library/model/content_hash.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Repeatable bytes that step by 31 and wrap at 256: with no salt, index 1 gives 31 and index 9
// gives 279 & 255 = 23. The array starts uninitialized because the loop writes every byte.
QByteArray pattern(qint64 size, char salt = 0)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        out[i] = char((i * 31 + salt) & 0xFF);
    return out;
}

QString sha(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

class TestContentHash : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hashOfContent_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The read size passed on to the hash. It must not show in the result, so the 3 MiB
        // content expects one hash for both 0 and 4096.
        QTest::addColumn<qint64>("chunk");
        QTest::addColumn<QString>("expected");
        const QByteArray big = pattern(3 * 1048576);
        // The size part counts the whole file, 3145728 bytes, while the digest covers the first
        // 1048576.
        const QString bigHash = QStringLiteral("3145728-") + sha(big.left(1048576));
        QTest::newRow("abc") << QByteArray("abc") << qint64(0)
                             << "3-ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        QTest::newRow("empty") << QByteArray() << qint64(0)
                               << "0-e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        QTest::newRow("3 MiB: first MiB only") << big << qint64(0) << bigHash;
        QTest::newRow("3 MiB in 4 KiB reads") << big << qint64(4096) << bigHash;
        // 10001 is two reads of 4096 and a short one of 1809, which must be hashed without any
        // leftover of the read before.
        QTest::newRow("odd size in 4 KiB reads") << pattern(10001) << qint64(4096)
                                                 << QStringLiteral("10001-") + sha(pattern(10001));
        QTest::newRow("exactly 1 MiB") << pattern(1048576) << qint64(0)
                                       << QStringLiteral("1048576-") + sha(pattern(1048576));
    }
    void hashOfContent()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, chunk);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("clip.mp4"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the buffered bytes; before that the hash could read a shorter file.
        file.close();
        const QuickContentHash hash = quickContentHash(path, chunk);
        QVERIFY2(hash.ok(), qPrintable(hash.error()));
        QCOMPARE(hash.value(), expected);
        QFuture<QuickContentHash> async = computeQuickContentHash(path);
        async.waitForFinished();
        QVERIFY2(async.result().ok(), qPrintable(async.result().error()));
        QCOMPARE(async.result().value(), expected);
    }

    void filesDifferingAfterTheFirstMiBAreTheSame()
    {
        QTemporaryDir dir;
        QByteArray a = pattern(2 * 1048576);
        QByteArray b = a;
        // Index 1048581 lies past the first MiB, so this change must go unnoticed. XOR with a
        // non-zero value is certain to change the byte.
        b[1048576 + 5] = char(b[1048576 + 5] ^ 0x55);
        QByteArray c = a;
        // The last byte that is still hashed, so a digest that stopped one byte early would miss
        // this change. All three files have the same size, which leaves the digest alone to tell
        // them apart.
        c[1048575] = char(c[1048575] ^ 0x55);
        QStringList hashes;
        for (const auto &[name, bytes] : {std::pair{"a", a}, std::pair{"b", b}, std::pair{"c", c}}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.close();
            const QuickContentHash hash = quickContentHash(file.fileName());
            QVERIFY2(hash.ok(), qPrintable(hash.error()));
            hashes << hash.value();
        }
        QCOMPARE(hashes[0], hashes[1]);
        QVERIFY(hashes[0] != hashes[2]);
    }

    void unreadableFilesAreErrors()
    {
        QTemporaryDir dir;
        // A path that does not exist and one that is a folder: both must end in an error, not in
        // the hash of empty content.
        for (const QString &path : {dir.filePath(QStringLiteral("missing.mp4")), dir.path()}) {
            const QuickContentHash hash = quickContentHash(path);
            QVERIFY2(!hash.ok(), qPrintable(path));
            QVERIFY2(hash.error().contains(path), qPrintable(hash.error())); // says which file
        }
    }
};

// No widgets are used, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestContentHash)
#include "tst_content_hash.moc"
