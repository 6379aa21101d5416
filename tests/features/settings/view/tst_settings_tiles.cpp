/*
 * Exercises the settings tiles, the header row and signing out, with a PromptScript in place of
 * the real prompts. The script answers the gate, keypad and confirmation from preset fields, logs
 * each question in asked and each notice in messages, so a test can check both the order of the
 * dialogue and its outcome. PIN tests then compare three views of the same fact: the tile's value,
 * its toggle and the database. Database writes are polled, while scripted answers arrive within
 * the click.
 */
#include "features/settings/view/settings_tiles.h"

#include "../../auth/auth_test_support.h"
#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "db_test_support.h"
#include "features/settings/model/kid_lock_pin.h"
#include "features/update/model/update_check.h"
#include "fake_clock.h"
#include "prompt_script.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>

using Script = PromptScript;

class TstSettingsTiles : public QObject
{
    Q_OBJECT
    MemoryAppLocaleStore m_store{"en"};
    LocaleController m_controller{m_store};
    QWidget m_window;

private Q_SLOTS:
    void initTestCase()
    {
        m_controller.restore().waitForFinished();
        QTRY_COMPARE(m_controller.state().resolved.tag, QStringLiteral("en"));
        installLocalizations(&m_window, &m_controller);
    }

    void pinTile_data()
    {
        QTest::addColumn<bool>("gate");
        QTest::addColumn<QString>("pin"); // "<none>": the keypad was dismissed
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<bool>("stored");
        // The gate always comes before the keypad, and cancelling it ends the flow there. Past the
        // gate, only a four-digit entry is stored: a dismissed keypad, the forgot marker and 482
        // all leave the PIN off.
        QTest::newRow("four digits") << true << "4821" << QStringList{"gate", "keypad"} << true;
        QTest::newRow("gate cancelled") << false << "4821" << QStringList{"gate"} << false;
        QTest::newRow("keypad dismissed") << true << "<none>" << QStringList{"gate", "keypad"} << false;
        QTest::newRow("forgot link") << true << "__forgot__" << QStringList{"gate", "keypad"} << false;
        QTest::newRow("three digits") << true << "482" << QStringList{"gate", "keypad"} << false;
    }
    void pinTile()
    {
        QFETCH(bool, gate);
        QFETCH(QString, pin);
        QFETCH(QStringList, asked);
        QFETCH(bool, stored);
        DbFixture f;
        Script script;
        script.gate = gate;
        script.pin = pin == "<none>" ? std::nullopt : std::optional<QString>(pin);
        // Lives on the stack although it has a parent: it is destroyed first at the end of the
        // test, which detaches it from the window while the database and script still exist.
        KidLockPinTile tile(*f.db, script.prompts(), &m_window);
        // The first read is asynchronous, so right after construction the value is still unknown,
        // which is different from false.
        QVERIFY(!tile.value().has_value());
        QVERIFY(tile.isHidden()); // nothing before the first read
        QTRY_COMPARE(tile.value(), std::optional<bool>(false));
        QVERIFY(!tile.isHidden());
        QCOMPARE(tile.subtitle(), QStringLiteral("Anyone can unlock"));

        tile.toggle()->click();
        // Checked without waiting because the scripted prompts answer during the click. Only the
        // write behind them takes time.
        QCOMPARE(script.asked, asked);
        QTRY_COMPARE(tile.value(), std::optional<bool>(stored));
        // Where nothing is stored the tile already reads false and the poll above passes at once,
        // so the database is asked directly as well.
        QCOMPARE(await(KidLockPin::isEnabled(*f.db)).value(), stored);
        QCOMPARE(script.messages, stored ? QStringList{"Number set|toast"} : QStringList());
        // The click itself flips the toggle, so a flow that stores nothing has to flip it back.
        QCOMPARE(tile.toggle()->isChecked(), stored);
        if (stored) {
            QVERIFY(await(KidLockPin::verify(*f.db, "4821")).value());
            QVERIFY(tile.subtitle().startsWith("Asks for 4 digits before unlocking\n"));
            script.asked.clear();
            tile.toggle()->click(); // off: the gate, then removed
            QCOMPARE(script.asked, QStringList{"gate"});
            QTRY_COMPARE(tile.value(), std::optional<bool>(false));
            QCOMPARE(script.messages.last(), QStringLiteral("Number removed|toast"));
        }
    }

    // The PIN's notice is the small toast, 220 wide and centred near the
    // window's bottom, gone after 1400 ms; no full-width bar comes with it.
    void pinNoticeIsTheCentredToast_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("notice");
        QTest::newRow("en") << "en" << "Number set";
        QTest::newRow("de") << "de" << "Code festgelegt";
    }
    void pinNoticeIsTheCentredToast()
    {
        QFETCH(QString, language);
        QFETCH(QString, notice);
        // Uses its own store and controller because the language varies by row, while the shared
        // ones stay in English.
        MemoryAppLocaleStore store{language};
        LocaleController controller{store};
        controller.restore().waitForFinished();
        QWidget window;
        installLocalizations(&window, &controller);
        window.resize(900, 640);
        window.show();
        DbFixture f;
        // Stands in for real time, so the toast's 1400 ms pass in one call.
        FakeClock timers;
        Script script;
        script.pin = QStringLiteral("4821");
        SettingsPrompts prompts = script.prompts();
        // Only the toast is the real one; the gate and keypad still come from the script. A notice
        // sent by another route would show up in script.messages, which must stay empty.
        prompts.pinToast = SettingsPrompts::standard(&timers).pinToast;
        KidLockPinTile tile(*f.db, prompts, &window);
        QTRY_COMPARE(tile.value(), std::optional<bool>(false));
        tile.toggle()->click();
        QTRY_VERIFY(window.findChild<QLabel *>(QStringLiteral("pinToast")));
        const QLabel *toast = window.findChild<QLabel *>(QStringLiteral("pinToast"));
        QCOMPARE(toast->text(), notice);
        QCOMPARE(toast->width(), 220);
        // In a 900 wide window the centre is 899 / 2 = 449. A 220 wide toast placed at 340 ends at
        // 559, and (340 + 559) / 2 is 449 too.
        QCOMPARE(toast->geometry().center().x(), window.rect().center().x());
        QVERIFY(toast->geometry().bottom() < window.height());
        QVERIFY(script.messages.isEmpty());
        timers.advanceToMs(1400);
        // findChild also finds hidden children, so the toast has to be gone from the window, not
        // merely invisible.
        QVERIFY(!window.findChild<QLabel *>(QStringLiteral("pinToast")));
    }

    // A write the database refuses claims nothing: the message names the failure
    // and the tile shows what is stored.
    void pinTileWriteRefused_data()
    {
        QTest::addColumn<bool>("pinBefore");
        QTest::newRow("setting the number") << false;
        QTest::newRow("removing the number") << true;
    }
    void pinTileWriteRefused()
    {
        QFETCH(bool, pinBefore);
        DbFixture f;
        // Must run before the triggers below exist, or this write would be refused as well.
        if (pinBefore)
            DB_OK(await(KidLockPin::set(*f.db, "4821")));
        QCOMPARE(await(KidLockPin::isEnabled(*f.db)).value(), pinBefore);
        RawDb raw(f.path(), 5000);
        // All three events are covered, so the write fails however the tile stores or removes the
        // number. A DELETE trigger has only the OLD row, so the key is read from there; the other
        // two use NEW. The WHEN clause leaves other settings writable.
        for (const char *event : {"INSERT", "UPDATE", "DELETE"})
            QVERIFY(raw.exec(QStringLiteral("CREATE TRIGGER refuse_pin_%1 BEFORE %1 ON app_settings "
                                            "WHEN %2.key = 'kid_lock_pin' BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                                 .arg(event, QLatin1String(qstrcmp(event, "DELETE") == 0 ? "OLD" : "NEW"))));
        Script script;
        // Used only when setting a number, since removing one asks for the gate alone.
        script.pin = QStringLiteral("1357");
        KidLockPinTile tile(*f.db, script.prompts(), &m_window);
        QTRY_COMPARE(tile.value(), std::optional<bool>(pinBefore));

        tile.toggle()->click();
        QTRY_COMPARE(script.messages.size(), 1);
        // The family's words; SQLite's own stay in the log.
        QCOMPARE(script.messages.first(), QStringLiteral("It couldn't be saved. Please try again.|4000"));
        // Both success notices begin with Number, so this rules out a claim that the number was
        // set or removed.
        QVERIFY(!script.messages.first().contains("Number"));
        // Polled until the toggle, flipped by the click, is back at what the database holds.
        QTRY_COMPARE(tile.toggle()->isChecked(), pinBefore);
        QCOMPARE(tile.value(), std::optional<bool>(pinBefore));
        QCOMPARE(await(KidLockPin::isEnabled(*f.db)).value(), pinBefore);
        if (pinBefore)
            QVERIFY(await(KidLockPin::verify(*f.db, "4821")).value());
    }

    void updateButtonRunsOneCheck()
    {
        Script script;
        // Keeps the check's callback unanswered, so the button stays in its running state until
        // the test replies.
        std::function<void(std::optional<bool>)> pending;
        int checks = 0;
        UpdateCheckButton button([&](QWidget *, std::function<void(std::optional<bool>)> done) {
            ++checks;
            pending = std::move(done);
        }, script.prompts(), &m_window);
        QCOMPARE(button.text(), QStringLiteral("Check for updates"));
        button.click();
        QVERIFY(button.isRunning());
        // click() does nothing on a disabled button, so the signal is emitted directly to show
        // that the handler itself ignores a second press.
        emit button.clicked(); // a second press while running
        QCOMPARE(checks, 1);
        // Set before the reply, because the failure message takes its second line from here.
        UpdateStatusLine::set(QStringLiteral("version.json が HTTP 503"));
        pending(std::nullopt);
        QVERIFY(!button.isRunning());
        QCOMPARE(script.messages, QStringList{"Couldn't check for updates\nversion.json が HTTP 503|8000"});
        button.click();
        pending(true); // the dialog was shown: no message
        QCOMPARE(checks, 2);
        QCOMPARE(script.messages.size(), 1);
        // The status line is shared beyond this button, so it is cleared for the tests that
        // follow.
        UpdateStatusLine::set(std::nullopt);
    }

    void headerRow_data()
    {
        QTest::addColumn<bool>("packaged");
        QTest::newRow("installed") << false;
        QTest::newRow("store package") << true;
    }
    void headerRow()
    {
        QFETCH(bool, packaged);
        Script script;
        // The unique_ptr may own a row that also has a parent: deleting a child removes it from
        // its parent, so it is not deleted twice.
        std::unique_ptr<QWidget> row(makeSettingsHeaderRow(packaged, [](QWidget *, auto) {}, script.prompts(), &m_window));
        QCOMPARE(row->findChild<QLabel *>("versionText")->text(), QStringLiteral("v2.8.19"));
        QCOMPARE(row->findChild<UpdateCheckButton *>() == nullptr, packaged);
    }

    void signOut_data()
    {
        QTest::addColumn<bool>("gate");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("asked");
        QTest::newRow("signed out") << true << true << 2;
        // Counts the questions: a refused gate stops after one, so the confirmation is never
        // shown.
        QTest::newRow("gate cancelled") << false << true << 1;
        QTest::newRow("confirmation cancelled") << true << false << 2;
    }
    void signOut()
    {
        QFETCH(bool, gate);
        QFETCH(bool, confirm);
        QFETCH(int, asked);
        // Created before the auth objects that use its address, and so destroyed after them.
        ServiceFixture service;
        AuthWorld auth(service.baseUrl().toString());
        awaitFuture(auth.notifier->bootstrap());
        // Signing out proves something only if someone is signed in first.
        QVERIFY(auth.notifier->state().has_value());
        Script script;
        script.gate = gate;
        script.confirm = confirm;
        QWidget page(&m_window);
        // Stays empty until the callback runs, so a reply of false is told apart from no reply.
        std::optional<bool> out;
        signOutWithConfirmation(&page, *auth.notifier, script.prompts(), [&](bool o) { out = o; });
        QTRY_VERIFY(out.has_value());
        QCOMPARE(script.asked.size(), asked);
        if (asked == 2)
            QCOMPARE(script.asked.last(), QStringLiteral("confirm:Sign out?"));
        // The callback reports true only if both questions were accepted, and in that same case
        // alone the account state is gone.
        QCOMPARE(*out, gate && confirm);
        QCOMPARE(auth.notifier->state().has_value(), !(gate && confirm));
    }
};

QTEST_MAIN(TstSettingsTiles)
#include "tst_settings_tiles.moc"
