// Runs the catalogue generator on small family files and checks that each fault
// stops it with a line naming family, key and language, and writes nothing.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Each test hands fixture names to run(), which starts the generator as a process of its own, and
// then judges it from outside: by exit code, by the error stream and by the files left in the
// output folder. Every run gets a fresh temporary folder, so a file found there can't be left over
// from another test.
class TstL10nGen : public QObject
{
    Q_OBJECT
private slots:
    void faultsStopTheBuild_data();
    void faultsStopTheBuild();
    void goodFilesGenerateEveryTable();
    void countedTextsAreListedWithTheirSingular();

private:
    // The default exit code of -1 means no normal exit. It matches neither the 1 the fault tests
    // want nor the 0 the good runs want, so a run without a result fails both.
    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };
    Run run(const QStringList &args) const;
    // The macro must expand to a string literal, since it is joined to "/" at compile time. The
    // name comes without its ending: "good" becomes good.json in the fixtures folder.
    static QString fixture(const QString &name)
    {
        return QStringLiteral(PALVO_L10N_FIXTURES "/") + name + QStringLiteral(".json");
    }
};

TstL10nGen::Run TstL10nGen::run(const QStringList &args) const
{
    QProcess p;
    p.start(QStringLiteral(PALVO_L10N_GEN), args);
    // False when the program could not start or is still running after 30 seconds. The caller then
    // gets a default Run, with -1 and empty streams.
    if (!p.waitForFinished(30000))
        return {};
    // An exit code means nothing after a crash, so that becomes -1 as well. The two streams stay
    // apart because the tests look for faults in the error stream alone.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

void TstL10nGen::faultsStopTheBuild_data()
{
    // All fixtures of a row go to one generator run, in this order.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("expected");
    // Matched as bare pieces anywhere in the error stream, without the prefix that expected lines
    // get, so a piece like language "ja" rules out every line naming that language.
    QTest::addColumn<QStringList>("notExpected");
    QTest::newRow("key missing from the English table")
        << QStringList{"missing_english"}
        << QStringList{"family \"gx\", key \"gx2\", language \"en\": the key is missing from the English table"}
        << QStringList();
    QTest::newRow("empty English text")
        << QStringList{"empty_english"}
        << QStringList{"family \"gx\", key \"gx3\", language \"en\": the English text is empty"} << QStringList();
    // No table falls back to English; only the traditional table may inherit.
    QTest::newRow("text missing from tables")
        << QStringList{"missing_text"}
        << QStringList{"family \"gx\", key \"gx1\", language \"de\": the key is missing from this table",
                       "family \"gx\", key \"gx1\", language \"ko\": the key is missing from this table",
                       "family \"gx\", key \"gx1\", language \"zh\": the key is missing from this table"}
        << QStringList{"language \"ja\"", "language \"zh-Hant\"", "language \"en\""};
    // Leaving a key out and giving it an empty text are different things: zh-Hant may do the first
    // and inherit, but the second is a fault there too.
    QTest::newRow("empty text, also in the table that may inherit")
        << QStringList{"empty_text"}
        << QStringList{"family \"gx\", key \"gx31\", language \"de\": the text is empty",
                       "family \"gx\", key \"gx31\", language \"zh-Hant\": the text is empty"}
        << QStringList{"language \"zh\""};
    // With no key to name, the line gives the entry's number instead.
    QTest::newRow("entry without a key")
        << QStringList{"missing_key"} << QStringList{"family \"gx\", entry 1: no key"} << QStringList();
    // Takes two files in one run, because the clash is between families: the line names "ux" and
    // points back to "ui".
    QTest::newRow("key defined twice")
        << QStringList{"twice_a", "twice_b"}
        << QStringList{"family \"ux\", key \"ui122\", language \"*\": the key is defined twice (also in family \"ui\")"}
        << QStringList();
    // Placeholders count from 1, so with an argument count of 1 only {1} is allowed and {2} is one
    // too many.
    QTest::newRow("placeholder above the argument count")
        << QStringList{"placeholder_above"}
        << QStringList{"family \"fx\", key \"fx9\", language \"de\": {2} is above the argument count 1"}
        << QStringList();
    QTest::newRow("placeholder zero")
        << QStringList{"placeholder_zero"}
        << QStringList{"family \"fx\", key \"fx10\", language \"it\": {0} is not an argument"} << QStringList();
    QTest::newRow("argument a table never uses")
        << QStringList{"unused_argument"}
        << QStringList{"family \"sy\", key \"sy2\", language \"ko\": argument {2} is never used"} << QStringList();
    QTest::newRow("unknown language member")
        << QStringList{"unknown_language"}
        << QStringList{"family \"gx\", key \"gx4\", language \"jp\": unknown language member"} << QStringList();
    QTest::newRow("argument count out of range")
        << QStringList{"bad_args"}
        << QStringList{"family \"gx\", key \"gx5\": \"args\" must be a whole number from 0 to 3"} << QStringList();
    QTest::newRow("not JSON")
        << QStringList{"not_json"} << QStringList{"file \"not_json.json\": not a JSON object"} << QStringList();
    // A counted text without its singular would show "1 days ago".
    QTest::newRow("counted text without its singular")
        << QStringList{"counted_without_singular"}
        << QStringList{"family \"sy\", key \"sy30\", language \"*\": a counted text needs its singular \"sy30one\""}
        << QStringList();
    QTest::newRow("singular with other arguments")
        << QStringList{"counted_singular_mismatch"}
        << QStringList{"family \"sy\", key \"sy31one\", language \"*\": the singular of \"sy31\" takes the same arguments"}
        << QStringList();
    QTest::newRow("counted text without a count")
        << QStringList{"counted_without_argument"}
        << QStringList{"family \"sy\", key \"sy32\": \"counted\" must be true or false, and true only with an argument {1}"}
        << QStringList();
    // One fault stops the whole run: the good file beside it must not lead to a header being
    // written.
    QTest::newRow("one bad file among good ones")
        << QStringList{"good", "empty_english"}
        << QStringList{"family \"gx\", key \"gx3\", language \"en\": the English text is empty"}
        << QStringList{"family \"fx\""};
}

void TstL10nGen::faultsStopTheBuild()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, notExpected);
    QTemporaryDir out;
    QStringList args{QStringLiteral("--out"), out.path()};
    for (const QString &f : files)
        args << fixture(f);
    const Run r = run(args);
    // Exactly 1, not just any failure: a crash or a timeout gives -1 and must not pass for a
    // reported fault.
    QCOMPARE(r.exitCode, 1);
    // Looks for each line anywhere in the stream, so order doesn't matter and further errors are
    // let through unless notExpected names them.
    for (const QString &line : expected)
        QVERIFY2(r.err.contains(QStringLiteral("l10n: error: ") + line), qPrintable(r.err));
    for (const QString &part : notExpected)
        QVERIFY2(!r.err.contains(part), qPrintable(r.err));
    // goodFilesGenerateEveryTable expects this same file name after a good run, so a renamed
    // header fails there instead of quietly passing here.
    QVERIFY(!QFile::exists(out.filePath(QStringLiteral("app_localizations.h"))));
}

void TstL10nGen::goodFilesGenerateEveryTable()
{
    // good.json leaves the traditional text of one key to the simplified one.
    QTemporaryDir out;
    const Run r = run({QStringLiteral("--out"), out.path(), fixture(QStringLiteral("good"))});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // Written out by hand, so a new language needs its file added here to be covered. Only
    // existence is checked, not content.
    for (const char *name : {"app_localizations.h", "app_localizations_keys.h", "app_localizations_en.cpp",
                             "app_localizations_de.cpp", "app_localizations_es.cpp", "app_localizations_fr.cpp",
                             "app_localizations_it.cpp", "app_localizations_ja.cpp", "app_localizations_ko.cpp",
                             "app_localizations_nl.cpp", "app_localizations_pt.cpp", "app_localizations_zh.cpp",
                             "app_localizations_zh_hant.cpp"})
        QVERIFY2(QFile::exists(out.filePath(QString::fromLatin1(name))), name);
}

void TstL10nGen::countedTextsAreListedWithTheirSingular()
{
    QTemporaryDir out;
    const Run r = run({QStringLiteral("--out"), out.path(), fixture(QStringLiteral("counted_good"))});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QFile keys(out.filePath(QStringLiteral("app_localizations_keys.h")));
    QVERIFY(keys.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(keys.readAll());
    // Compared as plain text, spaces included, so a change in how the generator lays out this list
    // fails here. The two entries cover both spellings of a singular: "One" after shareBody, "one"
    // after sy33.
    QVERIFY2(text.contains(QStringLiteral("X(shareBody, shareBodyOne, 1)")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("X(sy33, sy33one, 1)")), qPrintable(text));
}

// No application object is needed, as run() blocks in waitForFinished instead of relying on an
// event loop.
QTEST_APPLESS_MAIN(TstL10nGen)
#include "tst_l10n_gen.moc"
