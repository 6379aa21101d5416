/*
 * Runs the multi-device tip and the download settings sheet as real widgets over a database
 * fixture, then checks both what is on screen and what the app_settings table holds. Each test row
 * gets a new database, settings repository and root window, while the locale controller is made
 * once and shared. A test opens a dialog, finds it among the visible widgets, clicks its buttons
 * by object name, and waits for the database to settle before it reads a stored value back.
 */
#include "db_test_support.h"
#include "fake_clock.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/network/network_cost.h"
#include "features/settings/model/settings_repository.h"
#include "features/sync/view/download_settings_sheet.h"
#include "features/sync/view/multi_device_tip.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

Q_DECLARE_METATYPE(DownloadPolicy)

namespace {
// Returns the first visible W, looking at each top-level window and then at its descendants, or
// null if there is none. Tests therefore use it both to fetch a dialog and to prove that none is
// open. A closed dialog that still exists is passed over, because it is no longer visible.
template<typename W>
W *openOne()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<W *>(w); found && found->isVisible())
            return found;
        for (W *found : w->findChildren<W *>()) // a dialog shown over its window
            if (found->isVisible())
                return found;
    }
    return nullptr;
}
} // namespace

class TestSyncSheets : public QObject
{
    Q_OBJECT

    std::unique_ptr<DbFixture> m_db;
    // Built on the database inside m_db, so it must be destroyed before it.
    std::unique_ptr<SettingsRepository> m_settings;
    MemoryAppLocaleStore m_store{QStringLiteral("en")};
    std::unique_ptr<LocaleController> m_locale;
    std::unique_ptr<QWidget> m_root;
    FakeClock m_clock;

    // Reads the stored text through a separate RawDb on the same path, so it sees what reached the
    // database and not a value held in memory. The tests expect an empty string where nothing was
    // written.
    QString setting(const QString &key)
    {
        RawDb raw(m_db->path(), 5000);
        return raw.text("SELECT value FROM app_settings WHERE key = '" + key + "'");
    }
    // Waits for a trivial statement on the same database object, then handles pending events once.
    // Call it before reading a setting, since the dialogs do not wait for their writes.
    void settle() { await(m_db->db->customStatement(QStringLiteral("SELECT 1"))); QCoreApplication::processEvents(); }

private Q_SLOTS:
    void initTestCase()
    {
        m_locale = std::make_unique<LocaleController>(m_store);
        await(m_locale->restore());
    }
    void init()
    {
        m_db = std::make_unique<DbFixture>();
        QVERIFY(m_db->open());
        m_settings = std::make_unique<SettingsRepository>(*m_db->db, m_db->preferences);
        m_root = std::make_unique<QWidget>();
        installLocalizations(m_root.get(), m_locale.get());
        m_root->resize(800, 700);
        m_root->show();
    }
    // The order matters: the window and any dialog under it go first, then the repository, and
    // last the database that the repository refers to.
    void cleanup()
    {
        m_root.reset();
        m_settings.reset();
        m_db.reset();
    }

    void tipShowsUnlessSeen_data()
    {
        QTest::addColumn<QString>("stored"); // "-": no row
        QTest::addColumn<bool>("shown");
        QTest::newRow("no row") << "-" << true;
        QTest::newRow("true") << "true" << false;
        // Only the exact lower-case text counts as seen.
        QTest::newRow("other text") << "TRUE" << true;
    }
    void tipShowsUnlessSeen()
    {
        QFETCH(QString, stored);
        QFETCH(bool, shown);
        if (stored != "-")
            await(m_db->db->setSetting("multi_device_tip_seen", stored));
        QFuture<void> done = MultiDeviceTip::showIfFirstUpload(m_root.get(), *m_settings);
        settle();
        // Either outcome ends the wait: an open tip or a finished future. Waiting for the tip
        // alone would time out on the "true" row, where it never appears.
        QTRY_COMPARE(openOne<MultiDeviceTip>() != nullptr || done.isFinished(), true);
        QCOMPARE(openOne<MultiDeviceTip>() != nullptr, shown);
        if (shown)
            openOne<MultiDeviceTip>()->reject();
        QTRY_VERIFY(done.isFinished());
    }

    void tipOutcomes_data()
    {
        // Words separated by spaces, carried out from left to right.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("stored"); // "" for nothing written
        QTest::newRow("I knew that, box checked") << "knew" << "true";
        QTest::newRow("unchecked, I knew that") << "uncheck knew" << "";
        QTest::newRow("tap outside") << "dismiss" << "";
        QTest::newRow("I didn't know, then got it, unchecked before") << "uncheck didnt gotIt" << "true";
    }
    void tipOutcomes()
    {
        QFETCH(QString, steps);
        QFETCH(QString, stored);
        QFuture<void> done = MultiDeviceTip::showIfFirstUpload(m_root.get(), *m_settings);
        MultiDeviceTip *tip = nullptr;
        // The assignment is part of the retried condition, so tip holds the dialog found by the
        // successful try.
        QTRY_VERIFY((tip = openOne<MultiDeviceTip>()));
        for (const QString &step : steps.split(' ')) {
            if (step == "uncheck")
                tip->doNotShowAgain()->setChecked(false);
            else if (step == "knew")
                tip->findChild<QPushButton *>("knewThat")->click();
            else if (step == "didnt") {
                tip->findChild<QPushButton *>("didntKnow")->click();
                QVERIFY(tip->isExplanationShown());
            } else if (step == "gotIt")
                tip->findChild<QPushButton *>("gotIt")->click();
            else if (step == "dismiss")
                QTest::keyClick(tip, Qt::Key_Escape);
        }
        QTRY_VERIFY_WITH_TIMEOUT(done.isFinished(), 10000);
        settle();
        QCOMPARE(setting("multi_device_tip_seen"), stored);
    }

    void aGoneCallerShowsNoTip()
    {
        auto *caller = new QWidget(m_root.get());
        QFuture<void> done = MultiDeviceTip::showIfFirstUpload(caller, *m_settings);
        // Deleted before the test returns to the event loop. The future must still finish, or code
        // waiting on it would hang.
        delete caller;
        QTRY_VERIFY(done.isFinished());
        QVERIFY(!openOne<MultiDeviceTip>());
    }

    void sheetBehindTheGate_data()
    {
        QTest::addColumn<bool>("passed");
        QTest::newRow("failed or cancelled") << false;
        QTest::newRow("passed") << true;
    }
    void sheetBehindTheGate()
    {
        QFETCH(bool, passed);
        DownloadSettings settings;
        // The gate answers inside the call, so the checks after showDownloadSettings need no
        // waiting. With false, the closed callback has already run and no sheet exists; with true,
        // the sheet is open and the callback has not run.
        DownloadSheetServices s{m_db->db.get(), &settings, nullptr,
                                [passed](QWidget *, std::function<void(bool)> done) { done(passed); }};
        bool closed = false;
        showDownloadSettings(m_root.get(), s, [&closed] { closed = true; });
        QCOMPARE(openOne<DownloadSettingsSheet>() != nullptr, passed);
        QCOMPARE(closed, !passed);
        if (auto *sheet = openOne<DownloadSettingsSheet>())
            sheet->accept();
        // Gives an unwanted write time to land, so the empty values below show that accepting
        // without a choice stores nothing.
        settle();
        QCOMPARE(setting("download_policy"), QString());
        QCOMPARE(setting("download_quality"), QString());
    }

    void sheetChoices_data()
    {
        QTest::addColumn<std::optional<NetworkCost>>("cost");
        QTest::addColumn<bool>("warning");
        QTest::newRow("metered") << std::optional(NetworkCost::metered) << true;
        QTest::newRow("unmetered") << std::optional(NetworkCost::unmetered) << false;
        QTest::newRow("unknown") << std::optional(NetworkCost::unknown) << false;
        QTest::newRow("no value yet") << std::optional<NetworkCost>() << false;
    }
    void sheetChoices()
    {
        QFETCH(std::optional<NetworkCost>, cost);
        QFETCH(bool, warning);
        NetworkCostStream costs(m_clock, [cost] { return cost; });
        // Starts on a policy that shows the quality choice, with light selected, so the test can
        // tell whether that selection survives the policy changes below.
        DownloadSettings settings{DownloadPolicy::always, DownloadQuality::light};
        DownloadSheetServices s{m_db->db.get(), &settings, &costs,
                                [](QWidget *, std::function<void(bool)> done) { done(true); }};
        showDownloadSettings(m_root.get(), s);
        DownloadSettingsSheet *sheet = openOne<DownloadSettingsSheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->showsCostWarning(), warning);
        QVERIFY(sheet->showsQuality());
        QVERIFY(sheet->findChild<QPushButton *>("quality-light")->isChecked());

        sheet->findChild<QPushButton *>("policy-onDemand")->click();
        QCOMPARE(settings.policy, DownloadPolicy::onDemand); // at once, before the write
        QVERIFY(!sheet->showsQuality());
        // The quality buttons are gone, not just hidden, so look them up again after a policy
        // change instead of keeping pointers.
        QVERIFY(!sheet->findChild<QPushButton *>("quality-light"));
        sheet->findChild<QPushButton *>("policy-unmeteredOnly")->click();
        QVERIFY(sheet->showsQuality());
        QVERIFY(sheet->findChild<QPushButton *>("quality-light")->isChecked());
        settle();
        // Two policies were clicked without a wait between them; the later one must be what stays
        // stored.
        QCOMPARE(setting("download_policy"), QStringLiteral("unmeteredOnly"));

        // Tapping the line already chosen stores it again.
        await(m_db->db->setSetting("download_quality", "stale"));
        // The settings object still says light while the row says "stale", so only a real write
        // can make the next check pass.
        sheet->findChild<QPushButton *>("quality-light")->click();
        settle();
        QCOMPARE(setting("download_quality"), QStringLiteral("light"));
        sheet->findChild<QPushButton *>("quality-auto")->click();
        settle();
        QCOMPARE(setting("download_quality"), QStringLiteral("auto"));
        QVERIFY(sheet->isVisible()); // stays open after a choice
        sheet->accept();
    }
};

// Supplies a main with the QApplication that widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestSyncSheets)
#include "tst_sync_sheets.moc"
