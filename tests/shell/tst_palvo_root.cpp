#include "shell/palvo_root.h"
#include "core/db/account_db.h"
#include "core/db/app_database.h"
#include "core/platform/platform.h"
#include "core/routing/router.h"
#include "features/startup/view/progress_spinner.h"

#include "log_capture.h"
#include "app_test_support.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// A service whose last act is a write it does not wait for, like the practice
// timer's total for today; it also owns a timer that must die with it.
struct FinalWriter
{
    AppDatabase &db;
    int key;
    QTimer *timer = new QTimer;
    static inline int disposed = 0;
    FinalWriter(AppDatabase &d, int k) : db(d), key(k)
    {
        timer->start(1);
    }
    ~FinalWriter()
    {
        delete timer;
        ++disposed;
        db.setSetting(QStringLiteral("last_scope"), QString::number(key));
    }
};
int nextKey = 0;
const Provider<FinalWriter> finalWriterProvider{
    [](Scope &s) { return std::make_unique<FinalWriter>(s.get(appDatabaseProvider), ++nextKey); }};
} // namespace

class TestPalvoRoot : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    static QWidget *view(Scope &s)
    {
        auto *w = new QLabel(QStringLiteral("app"));
        s.get(finalWriterProvider);
        return w;
    }

private Q_SLOTS:
    void initTestCase()
    {
        installTestPlatform(m_dir.path());
    }

    // The old scope's final write lands in the file the new scope opens; every old
    // service (and its timer) is gone; only a spinner shows meanwhile.
    void switchAccount()
    {
        PalvoRoot root(&TestPalvoRoot::view);
        root.resize(400, 300);
        root.show();
        FinalWriter *old = root.scope()->peek(finalWriterProvider);
        QPointer<QTimer> oldTimer = old->timer;
        const int oldKey = old->key;
        const int disposedBefore = FinalWriter::disposed;
        QSignalSpy built(&root, &PalvoRoot::scopeBuilt);
        QFuture<void> done = PalvoAccountSwitch::request();
        QVERIFY(root.isSwitching());
        QVERIFY(root.spinnerView()->isVisible());
        QVERIFY(!root.view()->isVisible());
        QVERIFY(root.spinnerView()->findChild<ProgressSpinner *>());
        QVERIFY(root.spinnerView()->findChildren<QLabel *>().isEmpty());
        await(done);
        QCOMPARE(built.size(), 1);
        QVERIFY(!root.isSwitching());
        QVERIFY(oldTimer.isNull());
        QCOMPARE(FinalWriter::disposed, disposedBefore + 1);
        QCOMPARE(root.scope()->get(routerProvider).currentPath(), QStringLiteral("/starting"));
        AppDatabase &fresh = root.scope()->get(appDatabaseProvider);
        QCOMPARE(AppDatabase::current(), &fresh);
        const auto stored = await(fresh.getSetting(QStringLiteral("last_scope")));
        QVERIFY(stored.ok());
        QCOMPARE(stored.value(), std::optional<QString>(QString::number(oldKey)));
    }

    // Nothing opened the database: no close, a fresh scope all the same; a
    // request during a switch joins it, so two back to back build one scope.
    void backToBackWithoutDatabase()
    {
        PalvoRoot root([](Scope &) { return new QLabel(QStringLiteral("bare")); });
        QCOMPARE(AppDatabase::current(), nullptr);
        QFuture<void> first = root.rebuild().future;
        QFuture<void> second = root.rebuild().future;
        await(first);
        await(second);
        QCOMPARE(root.scopeKey(), 2);
        QCOMPARE(root.findChildren<QLabel *>().size(), 1);
        QVERIFY(root.view()->isVisible() || !root.isVisible());
    }

    // A root that is gone receives nothing; an older root never clears a newer one's handler.
    void handlerOwnership()
    {
        auto older = std::make_unique<PalvoRoot>([](Scope &) { return new QWidget; });
        auto newer = std::make_unique<PalvoRoot>([](Scope &) { return new QWidget; });
        older.reset();
        QVERIFY(PalvoAccountSwitch::hasHandler());
        const int key = newer->scopeKey();
        await(PalvoAccountSwitch::request());
        QCOMPARE(newer->scopeKey(), key + 1);
        newer.reset();
        QVERIFY(!PalvoAccountSwitch::hasHandler());
        LogCapture log;
        await(PalvoAccountSwitch::request());
        QVERIFY(!log.lines().isEmpty());
    }
};

QTEST_MAIN(TestPalvoRoot)
#include "tst_palvo_root.moc"
