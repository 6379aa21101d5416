// Runs the catalogue generator on small family files and checks that each fault
// stops it with a line naming family, key and language, and writes nothing.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TstL10nGen : public QObject
{
    Q_OBJECT
private slots:
    void faultsStopTheBuild_data();
    void faultsStopTheBuild();
    void goodFilesGenerateEveryTable();
    void gapsAreListedAndStrictModeRefusesThem();

private:
    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };
    Run run(const QStringList &args) const;
    static QString fixture(const QString &name)
    {
        return QStringLiteral(PALVO_L10N_FIXTURES "/") + name + QStringLiteral(".json");
    }
};

TstL10nGen::Run TstL10nGen::run(const QStringList &args) const
{
    QProcess p;
    p.start(QStringLiteral(PALVO_L10N_GEN), args);
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

void TstL10nGen::faultsStopTheBuild_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");
    QTest::newRow("key missing from the English table")
        << QStringList{"missing_english"}
        << "family \"gx\", key \"gx2\", language \"en\": the key is missing from the English table";
    QTest::newRow("empty English text")
        << QStringList{"empty_english"} << "family \"gx\", key \"gx3\", language \"en\": the English text is empty";
    QTest::newRow("entry without a key") << QStringList{"missing_key"} << "family \"gx\", entry 1: no key";
    QTest::newRow("key defined twice")
        << QStringList{"twice_a", "twice_b"}
        << "family \"ux\", key \"ui122\", language \"*\": the key is defined twice (also in family \"ui\")";
    QTest::newRow("placeholder above the argument count")
        << QStringList{"placeholder_above"}
        << "family \"fx\", key \"fx9\", language \"de\": {2} is above the argument count 1";
    QTest::newRow("placeholder zero")
        << QStringList{"placeholder_zero"} << "family \"fx\", key \"fx10\", language \"it\": {0} is not an argument";
    QTest::newRow("argument a table never uses")
        << QStringList{"unused_argument"} << "family \"sy\", key \"sy2\", language \"ko\": argument {2} is never used";
    QTest::newRow("unknown language member")
        << QStringList{"unknown_language"} << "family \"gx\", key \"gx4\", language \"jp\": unknown language member";
    QTest::newRow("argument count out of range")
        << QStringList{"bad_args"} << "family \"gx\", key \"gx5\": \"args\" must be a whole number from 0 to 3";
    QTest::newRow("not JSON") << QStringList{"not_json"} << "file \"not_json.json\": not a JSON object";
    QTest::newRow("one bad file among good ones")
        << QStringList{"good", "empty_english"} << "family \"gx\", key \"gx3\", language \"en\": the English text is empty";
}

void TstL10nGen::faultsStopTheBuild()
{
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    QTemporaryDir out;
    QStringList args{QStringLiteral("--out"), out.path()};
    for (const QString &f : files)
        args << fixture(f);
    const Run r = run(args);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("l10n: error: ") + expected), qPrintable(r.err));
    QVERIFY(!QFile::exists(out.filePath(QStringLiteral("app_localizations.h"))));
}

void TstL10nGen::goodFilesGenerateEveryTable()
{
    QTemporaryDir out;
    const Run r = run({QStringLiteral("--strict"), QStringLiteral("--out"), out.path(), fixture(QStringLiteral("good"))});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    for (const char *name : {"app_localizations.h", "app_localizations_keys.h", "app_localizations_en.cpp",
                             "app_localizations_de.cpp", "app_localizations_es.cpp", "app_localizations_fr.cpp",
                             "app_localizations_it.cpp", "app_localizations_ja.cpp", "app_localizations_ko.cpp",
                             "app_localizations_nl.cpp", "app_localizations_pt.cpp", "app_localizations_zh.cpp",
                             "app_localizations_zh_hant.cpp"})
        QVERIFY2(QFile::exists(out.filePath(QString::fromLatin1(name))), name);
}

void TstL10nGen::gapsAreListedAndStrictModeRefusesThem()
{
    QTemporaryDir out;
    const Run lenient = run({QStringLiteral("--gaps"), QStringLiteral("--out"), out.path(), fixture(QStringLiteral("gap"))});
    QCOMPARE(lenient.exitCode, 0);
    for (const char *lang : {"de", "es", "fr", "it", "ko", "nl", "pt", "zh"})
        QVERIFY2(lenient.out.contains(QStringLiteral("gap: family \"gx\", key \"gx1\", language \"%1\"\n")
                                          .arg(QLatin1String(lang))),
                 qPrintable(lenient.out));
    // Japanese has its text; the traditional table inherits the simplified one.
    QVERIFY(!lenient.out.contains(QStringLiteral("language \"ja\"")));
    QVERIFY(!lenient.out.contains(QStringLiteral("language \"zh-Hant\"")));

    QTemporaryDir strictOut;
    const Run strict = run({QStringLiteral("--strict"), QStringLiteral("--out"), strictOut.path(), fixture(QStringLiteral("gap"))});
    QCOMPARE(strict.exitCode, 1);
    QVERIFY2(strict.err.contains(
                 QStringLiteral("family \"gx\", key \"gx1\", language \"ko\": the key is missing from this table")),
             qPrintable(strict.err));
}

QTEST_APPLESS_MAIN(TstL10nGen)
#include "tst_l10n_gen.moc"
