/*
 * Checks the helpers that need no service or clock: the version comparison, the manifest parser,
 * and the functions that build the installer's name, sizes and status lines. The parser returns
 * either an UpdateInfo, which the download works from, or a ManifestError with a text. The tests
 * share no state; they call the functions directly with fixed input.
 */
#include "features/update/model/update_info.h"

#include <QTest>

class TstUpdateManifest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The rows are relative to the program's own version, 2.8.19, which isNewerVersion compares
    // with, so they have to be adapted when that version is raised.
    void newerVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("newer");
        QTest::newRow("same") << "2.8.19" << false;
        QTest::newRow("same with build label") << "2.8.19+99" << false;
        QTest::newRow("next patch") << "2.8.20" << true;
        QTest::newRow("two pieces") << "2.9" << true;
        QTest::newRow("one piece") << "3" << true;
        // As text "9" would sort after "19"; as a number 9 is below 19, so this version is older.
        // The next row is the reverse: 10 is above 8 although "10" sorts before "8".
        QTest::newRow("smaller patch, compared as a number") << "2.8.9" << false;
        QTest::newRow("minor compared as a number") << "2.10.0" << true;
        QTest::newRow("letter before the digits") << "v3.0.0" << false;
        QTest::newRow("older major with larger rest") << "1.99.99" << false;
        QTest::newRow("label only differs") << "2.8.19+200" << false;
    }
    void newerVersion()
    {
        QFETCH(QString, version);
        QFETCH(bool, newer);
        QCOMPARE(isNewerVersion(version), newer);
    }

    void manifest_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("notes"); // "<none>" when absent
        const QByteArray digest(64, 'a');
        QTest::newRow("full") << QByteArray("{\"version\":\"2.9.0\",\"downloadUrl\":\"http://x/i.exe\",\"fallbackZipUrl\":null,"
                                            "\"releaseDate\":\"2026-12-01\",\"releaseNotes\":\"<b>new</b>\",\"sha256\":\""
                                            + digest + "\"}")
                              << true << "<b>new</b>";
        // The parser accepts a missing digest; the refusal comes later, when UpdateDownload ends
        // in an error instead of reaching the ready phase.
        QTest::newRow("minimal, no digest") << QByteArray("{\"version\":\"2.9.0\",\"downloadUrl\":\"u\"}") << true << "<none>";
        QTest::newRow("null notes") << QByteArray("{\"version\":\"2.9.0\",\"downloadUrl\":\"u\",\"releaseNotes\":null}") << true
                                    << "<none>";
        QTest::newRow("no downloadUrl") << QByteArray("{\"version\":\"2.9.0\"}") << false << "";
        // A field of the wrong type rejects the whole manifest, unlike null notes, which count as
        // absent.
        QTest::newRow("numeric notes") << QByteArray("{\"version\":\"2.9.0\",\"downloadUrl\":\"u\",\"releaseNotes\":5}") << false
                                       << "";
        QTest::newRow("numeric version") << QByteArray("{\"version\":3,\"downloadUrl\":\"u\"}") << false << "";
        QTest::newRow("numeric date") << QByteArray("{\"version\":\"3\",\"downloadUrl\":\"u\",\"releaseDate\":1}") << false << "";
        QTest::newRow("short digest") << QByteArray("{\"version\":\"3\",\"downloadUrl\":\"u\",\"sha256\":\"abc\"}") << false << "";
        QTest::newRow("digest not a string") << QByteArray("{\"version\":\"3\",\"downloadUrl\":\"u\",\"sha256\":1}") << false
                                             << "";
        QTest::newRow("array") << QByteArray("[{\"version\":\"3\",\"downloadUrl\":\"u\"}]") << false << "";
        QTest::newRow("not json") << QByteArray("<html>") << false << "";
    }
    void manifest()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, notes);
        const auto parsed = parseVersionManifest(body);
        QCOMPARE(std::holds_alternative<UpdateInfo>(parsed), ok);
        if (!ok) {
            QVERIFY(!std::get<ManifestError>(parsed).text.isEmpty());
            return;
        }
        const auto &info = std::get<UpdateInfo>(parsed);
        // The accepted rows all carry this version, and a new accepted row has to do the same.
        QCOMPARE(info.version, QStringLiteral("2.9.0"));
        QCOMPARE(info.releaseNotes.value_or(QStringLiteral("<none>")), notes);
    }

    void fileNameAndSizes()
    {
        QCOMPARE(installerFileName(QStringLiteral("2.9.0+7")), QStringLiteral("PalvoSetup-2.9.0+7.exe"));
        // Slashes turn into underscores while dots stay, so ".." no longer stands as a path step
        // of its own.
        QCOMPARE(installerFileName(QStringLiteral("2.9/../x")), QStringLiteral("PalvoSetup-2.9_.._x.exe"));
        // Backslash, é and colon become one underscore each, hence three in a row.
        QCOMPARE(installerFileName(QStringLiteral("..\\é:x")), QStringLiteral("PalvoSetup-..___x.exe"));
        // A megabyte is 1048576 bytes here: 52428800 / 1048576 = 50.0.
        QCOMPARE(formatMegabytes(52428800), QStringLiteral("50.0 MB"));
        QCOMPARE(formatMegabytes(104857600), QStringLiteral("100.0 MB"));
        QCOMPARE(formatMegabytes(1572864), QStringLiteral("1.5 MB"));
    }

    void statusLines()
    {
        QCOMPARE(UpdateStatus::upToDate(QStringLiteral("2.8.19")),
                 QStringLiteral("いまが最新 (手元 2.8.19 / 配布 2.8.19)"));
        QCOMPARE(UpdateStatus::found(QStringLiteral("2.9.0")), QStringLiteral("新版 2.9.0 を見つけました"));
        QCOMPARE(UpdateStatus::httpStatus(503), QStringLiteral("version.json が HTTP 503"));
        QCOMPARE(UpdateStatus::failed(QStringLiteral("x")), QStringLiteral("確認できませんでした: x"));
    }
};

QTEST_GUILESS_MAIN(TstUpdateManifest)
#include "tst_update_manifest.moc"
