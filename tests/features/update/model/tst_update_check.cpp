/*
 * Tests the automatic update check, from fetching a version manifest to offering a newer version,
 * and the check made on demand. World supplies the service, the settings database and a time that
 * tests move by hand, and passes them to an UpdateCheckListener as callbacks and pointers. Further
 * checks are started through UpdateCheckHook or UpdateCheckScheduler, and their effect is read
 * from the request log, the offered versions and the status line. The scheduler keeps state
 * outside any one object, so each World resets it before a listener is made.
 */
#include "features/update/model/update_check.h"

#include "core/routing/update_check_hook.h"

#include "db_test_support.h"
#include "service_fixture.h"
#include "fake_clock.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// The stand-in service answering a manifest the test sets, and the account's
// real settings table for the 24-hour records.
struct World
{
    QTemporaryDir dir;
    // Members are initialised in the order they are declared. dir must stay above this path, the
    // path above service, dbf above records, and service above source.
    QString manifestPath = dir.filePath("version.json");
    ServiceFixture service{ServiceFixture::Options{true, {"--version-manifest", manifestPath}}};
    DbFixture dbf;
    DatabaseUpdateShownRecords records{*dbf.db};
    HttpUpdateManifestSource source{service.baseUrl()};
    // Drives the periodic tick only. The throttle and the 24-hour records read now instead, so a
    // test has to move the two separately.
    FakeClock timers;
    QDateTime now = QDateTime(QDate(2026, 12, 15), QTime(10, 0));
    int importDialogs = 0;
    QStringList offered;
    // Kept from showDialog, so an offered dialog counts as open until the test calls this.
    std::function<void()> closeDialog;

    // The manifest is written after the service has started with its path, so the file does not
    // exist until this body runs.
    explicit World(const QString &version = "2.9.0") { setManifest(version); UpdateCheckScheduler::resetForTesting(); }

    void setManifest(const QString &version)
    {
        QFile f(manifestPath);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(QJsonDocument(QJsonObject{{"version", version}, {"downloadUrl", "{base}/downloads/x.exe"},
                                              {"releaseNotes", "<b>bold</b>"}})
                        .toJson());
    }
    int manifestRequests()
    {
        int n = 0;
        for (const auto &entry : service.requestLog())
            n += entry.toObject().value("path").toString() == "/version.json";
        return n;
    }
    // The result points into this World and its callbacks capture it, so the World must outlive
    // the listener. Changes to now or importDialogs take effect at the next call.
    UpdateCheckListener::Deps deps(UpdateCheck &check)
    {
        UpdateCheckListener::Deps d;
        d.check = &check;
        d.records = &records;
        d.timers = &timers;
        d.clock = [this] { return now; };
        d.openImportDialogCount = [this] { return importDialogs; };
        d.showDialog = [this](const UpdateInfo &info, std::function<void()> closed) {
            offered.append(info.version);
            closeDialog = std::move(closed);
            return true;
        };
        return d;
    }
};

} // namespace

class TstUpdateCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The triggers come at 0, 100, 200 and 800 seconds. The one at 100 fetches because the first
    // fetch left no check time, the one at 200 is refused only 100 seconds later, and the one at
    // 800 fetches again after 700 seconds.
    void throttleOnTheTrigger()
    {
        World w("2.8.19");
        QVERIFY2(w.service.isRunning(), qPrintable(w.service.errorText()));
        UpdateCheck check(w.source, [] { return false; });
        UpdateCheckListener listener(w.deps(check));
        QTRY_VERIFY(check.hasValue());
        QCOMPARE(w.manifestRequests(), 1);
        QVERIFY(!UpdateCheckScheduler::lastCheckTime()); // the first fetch sets none
        QCOMPARE(UpdateStatusLine::get(), std::optional<QString>("いまが最新 (手元 2.8.19 / 配布 2.8.19)"));

        w.now = w.now.addSecs(100);
        UpdateCheckHook::run(); // resume
        QTRY_VERIFY(check.hasValue());
        QCOMPARE(w.manifestRequests(), 2);
        w.now = w.now.addSecs(100);
        UpdateCheckHook::run();
        QCOMPARE(w.manifestRequests(), 2);
        // A refused trigger keeps the value from the earlier fetch.
        QVERIFY(check.hasValue());
        w.now = w.now.addSecs(600);
        w.timers.advanceToMs(UpdateCheckListener::kPeriodMs); // the periodic tick
        QTRY_COMPARE(w.manifestRequests(), 3);
        QVERIFY(w.offered.isEmpty());
    }

    // Two limits apply: a listener offers a version once, and a stored record stops later
    // listeners for 24 hours. The steps are at 0 hours (offered), 23 hours (held back by the
    // record) and 25 hours (held back by an import dialog, then offered).
    void offeredOncePerListenerAndDay()
    {
        World w;
        UpdateCheck check(w.source, [] { return false; });
        {
            UpdateCheckListener listener(w.deps(check));
            QTRY_COMPARE(w.offered, QStringList{"2.9.0"});
            QCOMPARE(UpdateStatusLine::get(), std::optional<QString>("新版 2.9.0 を見つけました"));
            // The version is part of the key, so each version has its own record, and the value is
            // the time of the offer.
            QCOMPARE(await(w.dbf.db->getSetting("update_last_shown_2.9.0")).value(),
                     std::optional<QString>(w.now.toString(Qt::ISODateWithMs)));
            // With the dialog closed, the missing second offer can only come from the limit per
            // listener.
            w.closeDialog();
            UpdateCheckScheduler::maybeCheck(check, [&] { return w.now; }, true);
            QTRY_COMPARE(w.manifestRequests(), 2);
            QTRY_VERIFY(check.hasValue());
            QCOMPARE(w.offered.size(), 1); // once per listener
        }
        // A new listener (account switch, restart) within 24 h: not again.
        w.now = w.now.addSecs(23 * 3600);
        {
            UpdateCheckListener listener(w.deps(check));
            UpdateCheckScheduler::maybeCheck(check, [&] { return w.now; }, true);
            QTRY_COMPARE(w.manifestRequests(), 3);
            QTRY_VERIFY(check.hasValue());
            // Lets queued events run, so that a late offer would be seen by the next line.
            QTest::qWait(0);
            QCOMPARE(w.offered.size(), 1);
        }
        // Now 25 hours after the offer, so the record no longer holds it back and only the import
        // dialog can.
        w.now = w.now.addSecs(2 * 3600);
        w.importDialogs = 1;
        UpdateCheckListener listener(w.deps(check));
        QTRY_VERIFY(check.hasValue());
        QCOMPARE(w.offered.size(), 1); // an import dialog is open
        w.importDialogs = 0;
        // The offer held back by the import dialog is made on a later check, so it was not marked
        // as shown.
        UpdateCheckScheduler::maybeCheck(check, [&] { return w.now; }, true);
        QTRY_COMPARE(w.offered.size(), 2);
        QVERIFY(listener.shownVersions().contains("2.9.0"));
    }

    // The second listener is created while the first still exists, so destroying the first comes
    // after the second has set its trigger.
    void triggerBelongsToItsListener()
    {
        World w("2.8.19");
        UpdateCheck check(w.source, [] { return false; });
        auto first = std::make_unique<UpdateCheckListener>(w.deps(check));
        UpdateCheckListener second(w.deps(check));
        first.reset(); // must not clear the second's trigger
        QTRY_VERIFY(check.hasValue());
        // Counted from here, because the test does not fix how many fetches the two listeners made
        // at the start.
        const int before = w.manifestRequests();
        UpdateCheckHook::run();
        QTRY_COMPARE(w.manifestRequests(), before + 1);
    }

    void manualCheck_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("packaged");
        QTest::addColumn<int>("answer"); // -1 none, 0 false, 1 true
        QTest::addColumn<QString>("status");
        QTest::newRow("newer") << "2.9.0" << 0 << false << 1 << "<none>";
        QTest::newRow("same") << "2.8.19" << 0 << false << 0 << "いまが最新 (手元 2.8.19 / 配布 2.8.19)";
        // A failed fetch must give no answer, which is different from false, the answer when there
        // is nothing newer.
        QTest::newRow("http 503") << "2.9.0" << 503 << false << -1 << "version.json が HTTP 503";
        // A packaged build answers false without asking the service, even though the manifest
        // names a newer version.
        QTest::newRow("packaged") << "2.9.0" << 0 << true << 0 << "Microsoft Store 版なので確認しません";
    }
    void manualCheck()
    {
        QFETCH(QString, version);
        QFETCH(int, fault);
        QFETCH(bool, packaged);
        QFETCH(int, answer);
        QFETCH(QString, status);
        World w(version);
        if (fault)
            w.service.injectFault("/version.json", {{"status", fault}});
        QObject page;
        QStringList shown;
        // The outer optional tells whether the callback has run, the inner one what it answered.
        // Without both, a failed check would look like one still waiting.
        std::optional<std::optional<bool>> result;
        palvoCheckUpdateNow(&page, w.source, [packaged] { return packaged; },
                            [&](const UpdateInfo &info, std::function<void()> closed) {
                                shown.append(info.version + "|" + info.releaseNotes.value_or(""));
                                closed();
                            },
                            [&](std::optional<bool> r) { result = r; });
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->has_value() ? int(**result) : -1, answer);
        QCOMPARE(UpdateStatusLine::get().value_or("<none>"), status);
        // The release notes must arrive with their tags unchanged.
        QCOMPARE(shown, answer == 1 ? QStringList{"2.9.0|<b>bold</b>"} : QStringList());
        QCOMPARE(w.manifestRequests(), packaged ? 0 : 1);
        // Even when a dialog was shown, a check on demand writes no record, so it does not hold
        // back the automatic offer.
        QCOMPARE(await(w.dbf.db->getSetting("update_last_shown_2.9.0")).value(), std::optional<QString>());
    }
};

// Dialogs are replaced by callbacks here, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TstUpdateCheck)
#include "tst_update_check.moc"
