// The program that ships and the libraries it loads hold no test hook: its
// socket's variable, its class and its file dialog live only in the hook's own
// library, which only palvo-hooked loads. Read from the build's real files.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

const QList<QByteArray> kHookMarks{"PALVO_TEST_HOOK", "TestHook", "ScriptedFileSelector"};

// The marks of the hook a file's bytes hold.
QStringList hookMarksIn(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("(unreadable)")};
    const QByteArray bytes = file.readAll();
    QStringList found;
    for (const QByteArray &mark : kHookMarks)
        if (bytes.contains(mark))
            found << QString::fromLatin1(mark);
    return found;
}

} // namespace

class TestShippedProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void holdsNoTestHook_data()
    {
        QTest::addColumn<QString>("path");
        const QFileInfo program(QStringLiteral(PALVO_HOST_BINARY));
        QTest::newRow("palvo") << program.filePath();
        // Everything it loads: the application and web libraries in data/, the
        // native libraries beside it.
        const QDir bin = program.dir();
        const QStringList libraries = QDir(bin.filePath(QStringLiteral("data"))).entryList({QStringLiteral("*.so*")}, QDir::Files);
        QVERIFY(libraries.contains(QStringLiteral("libpalvo_app.so")));
        QVERIFY(libraries.contains(QStringLiteral("libpalvo_web.so")));
        for (const QString &name : libraries)
            QTest::newRow(qPrintable(QStringLiteral("data/") + name)) << bin.filePath(QStringLiteral("data/") + name);
        for (const QString &name : bin.entryList({QStringLiteral("*.so*")}, QDir::Files))
            QTest::newRow(qPrintable(name)) << bin.filePath(name);
    }
    void holdsNoTestHook()
    {
        QFETCH(QString, path);
        QCOMPARE(hookMarksIn(path), QStringList());
    }

    // The look finds the hook where it is.
    void theHookLibraryHoldsIt()
    {
        QCOMPARE(hookMarksIn(QStringLiteral(PALVO_TEST_HOOK_LIBRARY)),
                 (QStringList{"PALVO_TEST_HOOK", "TestHook", "ScriptedFileSelector"}));
    }
};

QTEST_GUILESS_MAIN(TestShippedProgram)
#include "tst_shipped_program.moc"
