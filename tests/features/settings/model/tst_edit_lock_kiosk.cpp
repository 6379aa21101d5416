/*
 * Checks that the edit lock and kiosk mode take on a new value after the value is stored in
 * app_settings, and that a refused write leaves them as they were. The notifier reads its row
 * asynchronously, so tests wait through waitLoaded before relying on its state, and then await the
 * future or callback of a change. The row helper reads the stored text by file path, apart from
 * the objects under test. Signals and the recording window sample that row at the moment they
 * fire, which turns the order of steps into plain strings to compare.
 */
#include "db_test_support.h"

#include "features/settings/model/edit_lock.h"
#include "features/settings/settings_providers.h"
#include "tiny_disk.h"

#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {

// Answers the PIN question as told and counts how often it was asked.
class ScriptedPinPrompt : public PinPrompt
{
public:
    bool answer = false;
    int asked = 0;
    // Calls done before returning, so a test can compare the count right after the request without
    // waiting.
    void askPinToUnlock(QWidget *, std::function<void(bool)> done) override
    {
        ++asked;
        done(answer);
    }
};

// The real window service, noting what the row held when the window changed.
class RecordingWindow : public QtWindowService
{
public:
    // The events list is borrowed and shared with the test, which appends its own entries; it must
    // outlive this object.
    RecordingWindow(QWidget *window, QString dbPath, QStringList *events)
        : QtWindowService(window), m_dbPath(std::move(dbPath)), m_events(events)
    {
    }
    void setFullScreen(bool on) override
    {
        // Reads the row before passing the call on, so the entry shows what was stored when the
        // window was told to change.
        m_events->append(QStringLiteral("window %1 row=%2")
                             .arg(on ? "on" : "off",
                                  RawDb(m_dbPath).text("SELECT value FROM app_settings WHERE key = 'kiosk_mode'")));
        QtWindowService::setFullScreen(on);
    }

private:
    QString m_dbPath;
    QStringList *m_events;
};

// The key is pasted into the SQL unescaped, so pass plain keys without quotes.
QString row(DbFixture &fx, const QString &key)
{
    return RawDb(fx.path()).text("SELECT value FROM app_settings WHERE key = '" + key + "'");
}

bool waitLoaded(EditLockNotifier &lock)
{
    // Checked first because a spy sees only signals emitted after it is made: for a loaded lock,
    // wait would run its full 5 seconds and return false.
    if (lock.isLoaded())
        return true;
    QSignalSpy spy(&lock, &EditLockNotifier::loaded);
    return spy.wait(5000);
}

} // namespace

class TestEditLockKiosk : public QObject
{
    Q_OBJECT

private slots:
    void storedValueDecidesTheLock_data()
    {
        QTest::addColumn<QString>("stored"); // null: no row
        QTest::addColumn<bool>("locked");
        // The <seed> marker leaves the row as the new database created it.
        QTest::newRow("new database (seeded)") << QStringLiteral("<seed>") << true;
        QTest::newRow("true") << "true" << true;
        QTest::newRow("false") << "false" << false;
        QTest::newRow("missing row") << QString() << true;
        // A row with other text than "true" unlocks, while a missing row locks.
        QTest::newRow("other text") << "FALSE" << false;
    }
    void storedValueDecidesTheLock()
    {
        QFETCH(QString, stored);
        QFETCH(bool, locked);
        DbFixture fx;
        QVERIFY(fx.open());
        if (stored.isNull())
            DB_OK(await(fx.db->customStatement("DELETE FROM app_settings WHERE key = 'edit_locked'")));
        else if (stored != QLatin1String("<seed>"))
            DB_OK(await(fx.db->setSetting("edit_locked", stored)));
        // The notifier starts reading when it is made, so the row has to be in place by now.
        EditLockNotifier lock(*fx.db);
        QVERIFY(waitLoaded(lock));
        QCOMPARE(lock.isLocked(), locked);
        // Kiosk mode has a row of its own and stays off whatever edit_locked holds.
        QCOMPARE(await(SettingsRepository(*fx.db, fx.preferences).getKioskMode()).value(), false);
    }

    // The row first, then the state: what shows is what the next start reads.
    void setLockedStoresThenChanges()
    {
        DbFixture fx;
        EditLockNotifier lock(*fx.db);
        QVERIFY(waitLoaded(lock));
        QSignalSpy changed(&lock, &EditLock::changed);
        QStringList rowAtChange;
        // Samples the row inside the signal: a change announced before its write would record
        // "true" here instead of "false".
        connect(&lock, &EditLock::changed, this, [&] { rowAtChange << row(fx, "edit_locked"); });
        QFuture<DbStatus> stored = lock.setLocked(false);
        // The write is still under way, so neither the state nor the signal may have moved yet.
        QCOMPARE(lock.isLocked(), true);
        QCOMPARE(changed.size(), 0);
        DB_OK(await(stored));
        QCOMPARE(lock.isLocked(), false);
        QCOMPARE(rowAtChange, QStringList{"false"});
        // Empty until the callback runs, which keeps "not called yet" apart from "called with a
        // failure".
        std::optional<bool> toggled;
        lock.toggle([&](const DbStatus &status) { toggled = status.ok(); });
        QTRY_COMPARE_WITH_TIMEOUT(toggled, std::optional<bool>(true), 5000);
        QCOMPARE(lock.isLocked(), true);
        QCOMPARE(rowAtChange, QStringList({"false", "true"}));
    }

    void anUnlockBeforeTheLoadStays()
    {
        DbFixture fx;
        QVERIFY(fx.open());
        // Hold the worker so that the notifier's read is still pending.
        QSemaphore release;
        fx.db->run([&release](SqlSession &) { release.acquire(); });
        EditLockNotifier lock(*fx.db);
        QVERIFY(lock.isLocked()); // locked until the row is read
        QVERIFY(!lock.isLoaded());
        // The pending read can still deliver the seeded "true" after this request; the request has
        // to win, or the unlock would be undone by the load.
        QFuture<DbStatus> stored = lock.setLocked(false);
        release.release();
        QVERIFY(waitLoaded(lock));
        DB_OK(await(stored));
        QCOMPARE(lock.isLocked(), false);
        QCOMPARE(row(fx, "edit_locked"), QStringLiteral("false"));
    }

    void eachScopeLoadsItsAccount()
    {
        DbFixture fx;
        // Builds a scope whose database belongs to the given account. The uid is a shared static
        // that is read when the file is chosen, so it is set just around the first statement and
        // then reset, and does not leak into the next scope.
        const auto scopeFor = [&fx](const QString &uid) {
            auto scope = std::make_unique<Scope>();
            scope->override(appDatabaseProvider, [&fx, uid](Scope &) {
                PalvoAccountDb::currentUid = uid;
                auto db = std::make_unique<AppDatabase>(fx.folders, fx.preferences);
                db->customSelect("SELECT 1"); // fixes the file now
                PalvoAccountDb::currentUid.reset();
                return db;
            });
            return scope;
        };
        {
            auto scope = scopeFor("alice");
            EditLockNotifier &lock = scope->get(editLockedProvider);
            QVERIFY(waitLoaded(lock));
            DB_OK(await(lock.setLocked(false)));
            // Awaited so that the next scope for alice opens the file after this one has closed
            // it.
            await(scope->get(appDatabaseProvider).close());
        }
        {
            // A new scope with the same uid stands for the next start: it must read the "false"
            // stored above.
            auto scope = scopeFor("alice");
            EditLockNotifier &lock = scope->get(editLockedProvider);
            QVERIFY(waitLoaded(lock));
            QCOMPARE(lock.isLocked(), false);
            await(scope->get(appDatabaseProvider).close());
        }
        {
            // Another uid means another file, still holding the seeded row, so alice's unlock does
            // not show here.
            auto scope = scopeFor("bob");
            EditLockNotifier &lock = scope->get(editLockedProvider);
            QVERIFY(waitLoaded(lock));
            QCOMPARE(lock.isLocked(), true);
            await(scope->get(appDatabaseProvider).close());
        }
    }

    // A store refused by a full disk: logged, handed back, and the lock stays as
    // stored, which the next start reads.
    void aRefusedStoreKeepsTheStoredLock()
    {
        TinyDisk disk;
        if (!disk.mounted())
            QSKIP("mounting a small tmpfs needs root");
        DbFixture fx(disk.path());
        QVERIFY(fx.open());
        EditLockNotifier lock(*fx.db);
        QVERIFY(waitLoaded(lock));
        QSignalSpy changed(&lock, &EditLock::changed);
        // Filled after the load, so that creating and reading the database still had room and just
        // the store fails.
        QVERIFY(disk.fill());
        // Also a check: QtTest fails the test if the expected message never arrives.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[Settings\\] write failed \\(edit_locked\\): "));
        const DbStatus status = await(lock.setLocked(false));
        QVERIFY(!status.ok());
        QCOMPARE(writeFaultOf(status.error()), WriteFault::noSpace);
        QCOMPARE(lock.isLocked(), true);
        QCOMPARE(changed.size(), 0);
        // Space is given back first, so that the second notifier's result tells of the stored row
        // and not of the full disk.
        QVERIFY(disk.free());
        EditLockNotifier next(*fx.db);
        QVERIFY(waitLoaded(next));
        QCOMPARE(next.isLocked(), true);
    }

    void onlyUnlockingAsksForThePin_data()
    {
        QTest::addColumn<bool>("startLocked");
        QTest::addColumn<bool>("requestLocked");
        QTest::addColumn<bool>("pinAnswer");
        QTest::addColumn<int>("asked");
        QTest::addColumn<bool>("lockedAfter");
        QTest::newRow("unlock, PIN right") << true << false << true << 1 << false;
        QTest::newRow("unlock, PIN refused") << true << false << false << 1 << true;
        QTest::newRow("lock never asks") << false << true << false << 0 << true;
    }
    void onlyUnlockingAsksForThePin()
    {
        QFETCH(bool, startLocked);
        QFETCH(bool, requestLocked);
        QFETCH(bool, pinAnswer);
        QFETCH(int, asked);
        QFETCH(bool, lockedAfter);
        DbFixture fx;
        EditLockNotifier lock(*fx.db);
        QVERIFY(waitLoaded(lock));
        // A new database starts locked, so the "lock never asks" case needs this unlock before it
        // can request a lock.
        DB_OK(await(lock.setLocked(startLocked)));
        ScriptedPinPrompt prompt;
        prompt.answer = pinAnswer;
        std::optional<bool> changed;
        requestEditLock(nullptr, lock, prompt, requestLocked, [&](bool c) { changed = c; });
        QCOMPARE(prompt.asked, asked);
        QTRY_VERIFY_WITH_TIMEOUT(changed.has_value(), 5000);
        QCOMPARE(lock.isLocked(), lockedAfter);
        // The callback tells whether the requested state was reached. With a refused PIN the
        // request is false and the lock stays true, so it reports false.
        QCOMPARE(changed, std::optional<bool>(lockedAfter == requestLocked));
        QTRY_COMPARE_WITH_TIMEOUT(row(fx, "edit_locked"), QString(lockedAfter ? "true" : "false"), 5000);
    }

    void kioskChangeGoesRowMirrorWindow()
    {
        DbFixture fx;
        QVERIFY(fx.open());
        SettingsRepository settings(*fx.db, fx.preferences);
        QWidget window;
        window.show();
        QStringList events;
        RecordingWindow service(&window, fx.path(), &events);
        KioskModeState kiosk(settings, &service);
        // Adds the mirror's entries to the list the window writes to, so one comparison covers the
        // order of both.
        connect(&kiosk, &KioskMode::changed, this, [&events, &fx](bool on) {
            events.append(QStringLiteral("mirror %1 row=%2").arg(on ? "on" : "off", row(fx, "kiosk_mode")));
        });

        kiosk.change(true);
        QCOMPARE(kiosk.isOn(), false); // not before the row
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 5000);
        // Both entries show row=true, so the write came before either, and the mirror changed
        // before the window did.
        QCOMPARE(events, QStringList({"mirror on row=true", "window on row=true"}));
        QVERIFY(window.isFullScreen());

        events.clear();
        kiosk.change(false);
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 5000);
        QCOMPARE(events, QStringList({"mirror off row=false", "window off row=false"}));
        QVERIFY(!window.isFullScreen());
    }

    void aRefusedKioskStoreChangesNothing()
    {
        DbFixture fx;
        SettingsRepository settings(*fx.db, fx.preferences);
        QWidget window;
        window.show();
        QtWindowService service(&window);
        KioskModeState kiosk(settings, &service);
        // Closed after the kiosk state is built, so that its next store is refused.
        await(fx.db->close());
        QTest::ignoreMessage(QtDebugMsg, "[Settings] write failed (kiosk_mode): database is closed");
        QString error;
        bool done = false;
        QSignalSpy changed(&kiosk, &KioskMode::changed);
        kiosk.change(true, [&](const DbStatus &status) {
            error = status.error().message;
            done = true;
        });
        // The checks below mean something only once the callback has run; before that, nothing
        // would have changed anyway.
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        QCOMPARE(error, QStringLiteral("database is closed"));
        QVERIFY(!kiosk.isOn());
        QCOMPARE(changed.size(), 0);
        QVERIFY(!window.isFullScreen());
    }
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestEditLockKiosk)
#include "tst_edit_lock_kiosk.moc"
