/*
 * Runs the kid lock through Qt Test, from the stored PIN row up to the dialogs that ask for it.
 * The PIN functions are checked against a fixture database; then the keypad, the toast and the
 * arithmetic gate are driven one by one by clicking buttons found by object name. The last tests
 * join them: a prompt reads the PIN, opens the keypad, may pass on to the gate, and answers
 * through a callback. Many cases are rows of step strings that a loop turns into clicks, with a
 * hand-advanced clock in place of waiting.
 */
#include "db_test_support.h"
#include "fake_clock.h"

#include "features/settings/view/kid_lock.h"
#include "features/settings/model/kid_lock_pin.h"
#include "features/settings/view/parental_gate.h"
#include "features/settings/view/pin_keypad.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// Marks a result that came without text, so a dismissed keypad can share one string column with a
// typed PIN and the forgot answer.
const QString kNone = QStringLiteral("<none>");

// Reads the row from the database file by its path instead of through KidLockPin, so a test sees
// what was really written. A missing row comes back as an empty string, which is why the checks
// after clearing compare with QString().
QString pinRow(DbFixture &fx) { return RawDb(fx.path()).text("SELECT value FROM app_settings WHERE key = 'kid_lock_pin'"); }

// Null stands for no match and for several, so a test that needs exactly one widget also fails on
// a duplicate. Without a name a null QString is passed, and findChildren then matches by type
// alone.
template<typename T>
T *only(QWidget &window, const char *name = nullptr)
{
    const QList<T *> found = window.findChildren<T *>(name ? QString::fromLatin1(name) : QString());
    return found.size() == 1 ? found.first() : nullptr;
}

// A failed check returns from this helper alone: the test is marked as failed, but its caller
// still runs on to the next statement.
void click(QWidget &window, const QString &name)
{
    auto *button = window.findChild<QPushButton *>(name);
    QVERIFY2(button, qPrintable(name));
    QTest::mouseClick(button, Qt::LeftButton);
}

// Presses outside any dialog content: the barrier's corner.
void tapOutside(QWidget &window)
{
    QWidget *barrier = window.findChild<QWidget *>("modalBarrier");
    QVERIFY(barrier);
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(3, 3));
}

// No toast and a toast without text both read as an empty string, so the expected value "" in the
// tables means that nothing was announced.
QString toastText(QWidget &window)
{
    auto *toast = window.findChild<QLabel *>("pinToast");
    return toast ? toast->text() : QString();
}

// Shown on construction because the tests ask about visibility, and a child widget counts as
// visible only when its ancestors are shown.
struct Window
{
    QWidget widget;
    Window()
    {
        widget.resize(900, 700);
        widget.show();
    }
};

} // namespace

// Qt Test runs each private slot as a test and takes its rows from the slot of the same name
// ending in _data. Tests that touch the PIN build their own DbFixture, so no PIN carries over from
// one row to the next.
class TestKidLock : public QObject
{
    Q_OBJECT

private slots:
    void pinIsKeptAsSaltedHash()
    {
        DbFixture fx;
        const QString salt = QString::fromLatin1(KidLockPin::kSalt);
        // The salt is part of what gets hashed, so changing it would make PINs that are already
        // stored fail to verify. These two checks hold its shape and length still.
        QVERIFY(QRegularExpression("^[a-z]+:[a-z]+:$").match(salt).hasMatch());
        QCOMPARE(salt.size(), 13);

        QCOMPARE(await(KidLockPin::isEnabled(*fx.db)).value(), false);
        DB_OK(await(KidLockPin::set(*fx.db, "2468")));
        const QString stored = pinRow(fx);
        // Computed here independently of KidLockPin: SHA-256 over the salt followed by the PIN, 13
        // + 4 = 17 bytes for "2468", written as 64 lowercase hex digits. Swapping the two parts or
        // storing uppercase would fail the comparison.
        const QString expected = QString::fromLatin1(
            QCryptographicHash::hash((salt + "2468").toUtf8(), QCryptographicHash::Sha256).toHex());
        QCOMPARE(stored, expected);
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(stored).hasMatch());
        QCOMPARE(await(KidLockPin::isEnabled(*fx.db)).value(), true);
        QCOMPARE(await(KidLockPin::verify(*fx.db, "2468")).value(), true);
        QCOMPARE(await(KidLockPin::verify(*fx.db, "8642")).value(), false);
        // While a PIN is set, blank input is simply a wrong PIN. It verifies only when none is
        // set, as the next test shows.
        QCOMPARE(await(KidLockPin::verify(*fx.db, "")).value(), false);

        DB_OK(await(KidLockPin::clear(*fx.db)));
        QCOMPARE(pinRow(fx), QString());
        QCOMPARE(await(KidLockPin::isEnabled(*fx.db)).value(), false);
    }

    void withoutPinAnyInputVerifies_data()
    {
        QTest::addColumn<QString>("stored"); // null: no row
        QTest::addColumn<QString>("input");
        QTest::newRow("no row, digits") << QString() << "0000";
        QTest::newRow("no row, blank") << QString() << "";
        QTest::newRow("empty value, letters") << "" << "abcd";
    }
    void withoutPinAnyInputVerifies()
    {
        QFETCH(QString, stored);
        QFETCH(QString, input);
        DbFixture fx;
        // A null QString means that no row is written at all, while "" is not null and writes a
        // row with an empty value. Both must count as having no PIN.
        if (!stored.isNull())
            DB_OK(await(fx.db->setSetting("kid_lock_pin", stored)));
        QCOMPARE(await(KidLockPin::isEnabled(*fx.db)).value(), false);
        // With no PIN there is nothing to match, so even "abcd" is accepted. A caller that needs
        // to know whether a lock exists has to ask isEnabled, as a true result here does not tell.
        QCOMPARE(await(KidLockPin::verify(*fx.db, input)).value(), true);
    }

    void pinFormat_data()
    {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<bool>("valid");
        QTest::newRow("four digits") << "1234" << true;
        QTest::newRow("zeros") << "0000" << true;
        QTest::newRow("letter") << "12a4" << false;
        QTest::newRow("five") << "12345" << false;
        QTest::newRow("three") << "123" << false;
        QTest::newRow("empty") << "" << false;
        // QChar::isDigit is true for these characters as well, so the format check has to accept
        // ASCII 0 to 9 only. Otherwise a PIN could be set that the keypad has no keys for.
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("١٢٣٤") << false;
        QTest::newRow("full-width digits") << QString::fromUtf8("１２３４") << false;
    }
    void pinFormat()
    {
        QFETCH(QString, pin);
        QFETCH(bool, valid);
        QCOMPARE(KidLockPin::isValidFormat(pin), valid);
    }

    void keypad_data()
    {
        QTest::addColumn<QStringList>("steps"); // digits, "<" backspace, "forgot", "outside", "t=<ms>"
        QTest::addColumn<QString>("result");
        // Times are absolute on the fake clock. The four digits are pressed at 0, so the keypad
        // must still be open at 119 and answer "1234" at 120.
        QTest::newRow("closes 120 ms after the fourth digit")
            << QStringList{"1", "2", "3", "4", "t=119", "check-open", "t=120"} << "1234";
        QTest::newRow("a fifth digit in that window is ignored")
            << QStringList{"9", "8", "7", "6", "t=60", "5", "t=200"} << "9876";
        QTest::newRow("backspace removes the last digit")
            << QStringList{"1", "2", "<", "3", "4", "5", "t=120"} << "1345";
        // Backspace at 50 ms leaves 123 and cancels the pending close, so the keypad is still open
        // at 400. The new fourth digit is pressed then and starts a fresh delay, which ends at 400
        // + 120 = 520.
        QTest::newRow("backspace inside the window keeps it open")
            << QStringList{"1", "2", "3", "4", "t=50", "<", "t=400", "check-open", "0", "t=520"} << "1230";
        QTest::newRow("forgot link") << QStringList{"1", "forgot"} << "__forgot__";
        QTest::newRow("tap outside") << QStringList{"1", "2", "outside"} << kNone;
    }
    void keypad()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, result);
        Window w;
        FakeClock timers;
        // The outer optional tells whether the callback has run, the inner one whether it brought
        // text. A tap outside gives a set outer value with an empty inner one, which is not the
        // same as still being open.
        std::optional<std::optional<QString>> outcome;
        showPinKeypad(&w.widget, "Enter the number", true, [&](std::optional<QString> r) { outcome = r; }, &timers);
        for (const QString &step : steps) {
            if (step.startsWith("t="))
                timers.advanceToMs(step.mid(2).toInt());
            else if (step == "check-open")
                QVERIFY2(!outcome, "closed too early");
            else if (step == "<")
                click(w.widget, "pinBackspace");
            else if (step == "forgot")
                click(w.widget, "pinForgot");
            else if (step == "outside")
                tapOutside(w.widget);
            else
                click(w.widget, "pinKey" + step);
        }
        QVERIFY(outcome.has_value());
        QCOMPARE(outcome->value_or(kNone), result);
        // The callback may come before the widget is destroyed, so its disappearance is polled
        // while the event loop runs.
        QTRY_VERIFY(!w.widget.findChild<PinKeypad *>());
    }

    void keypadWithoutForgotLink()
    {
        Window w;
        showPinKeypad(&w.widget, "New number (4 digits)", false, {});
        QVERIFY(only<PinKeypad>(w.widget));
        QVERIFY(!w.widget.findChild<QPushButton *>("pinForgot"));
        // With no digit entered there is nothing to remove, so backspace starts disabled and the
        // first key enables it.
        QVERIFY(!w.widget.findChild<QPushButton *>("pinBackspace")->isEnabled());
        click(w.widget, "pinKey7");
        QVERIFY(w.widget.findChild<QPushButton *>("pinBackspace")->isEnabled());
    }

    void toastShowsFor1400ms()
    {
        Window w;
        FakeClock timers;
        QWidget *toast = showPinToast(&w.widget, "Number set", &timers);
        QVERIFY(toast && toast->isVisible());
        QCOMPARE(toast->width(), 220);
        QCOMPARE(toast->geometry().center().x(), w.widget.rect().center().x());
        // One millisecond before the limit the toast must still be there, and at the limit it must
        // be gone, which pins the duration from both sides.
        timers.advanceToMs(1399);
        QCOMPARE(toastText(w.widget), QStringLiteral("Number set"));
        timers.advanceToMs(1400);
        QVERIFY(!w.widget.findChild<QLabel *>("pinToast"));
    }

    void gateQuestionFollowsTheClock_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("question");
        // A given clock value gives one fixed question, so the text can be written out here. Zero
        // gives 10 + 10, and the gate and unlock tests below rely on its answer, 20.
        QTest::newRow("epoch") << qint64(0) << "10 + 10 = ?";
        QTest::newRow("2023") << qint64(1'700'000'000'000'000) << "30 + 31 = ?";
        QTest::newRow("t = 23") << qint64(23) << "43 + 32 = ?";
    }
    void gateQuestionFollowsTheClock()
    {
        QFETCH(qint64, micros);
        QFETCH(QString, question);
        Window w;
        ParentalGateDialog *gate = ParentalGate::show(&w.widget, {}, [micros] { return micros; });
        QVERIFY(gate);
        QCOMPARE(gate->findChild<QLabel *>("gateQuestion")->text(), question);
        // Both numbers stay between 10 and 44 inclusive, so the sum always has two digits, from 20
        // to 88.
        QVERIFY(gate->a() >= 10 && gate->a() <= 44 && gate->b() >= 10 && gate->b() <= 44);
    }

    // Without an injected clock the question comes from the system's microseconds:
    // a clock of whole milliseconds would always give a round first number.
    void gateQuestionFromTheRealClock()
    {
        Window w;
        // Collects the last digit of the first number over 200 dialogs. A single digit other than
        // 0 is enough to pass, so chance repeats do no harm.
        QSet<int> lastDigits;
        for (int i = 0; i < 200; ++i) {
            ParentalGateDialog gate({}, &w.widget);
            QVERIFY2(gate.a() >= 10 && gate.a() <= 44, qPrintable(QString::number(gate.a())));
            QVERIFY2(gate.b() >= 10 && gate.b() <= 44, qPrintable(QString::number(gate.b())));
            lastDigits.insert(gate.a() % 10);
        }
        QVERIFY2(lastDigits != QSet<int>{0}, "the first number always ends in 0");
    }

    void gateAnswers_data()
    {
        QTest::addColumn<QStringList>("steps"); // "pad:<digits>", "pad<", "type:<text>", "enter", "confirm", "cancel", "outside", "wrong?"
        QTest::addColumn<QString>("field");     // the answer field afterwards
        QTest::addColumn<QString>("outcome");   // "true", "false" or still open
        const QString open = QStringLiteral("open");
        QTest::newRow("right answer on the pad") << QStringList{"pad:20", "confirm"} << "20" << "true";
        // The answer is compared as a number, so 020 passes for 20, while the field keeps the text
        // as it was typed.
        QTest::newRow("leading zero") << QStringList{"type:020", "enter"} << "020" << "true";
        QTest::newRow("blank is wrong") << QStringList{"confirm", "wrong?"} << "" << open;
        QTest::newRow("wrong answer stays in the field")
            << QStringList{"pad:21", "confirm", "wrong?"} << "21" << open;
        // Pad and keyboard have different limits: six pad presses leave 1234, while all seven
        // typed digits stay. Typed text is still filtered, so 2a0 becomes 20.
        QTest::newRow("pad stops at four characters") << QStringList{"pad:123456"} << "1234" << open;
        QTest::newRow("keyboard is not limited") << QStringList{"type:1234567"} << "1234567" << open;
        QTest::newRow("keyboard takes digits only") << QStringList{"type:2a0"} << "20" << open;
        QTest::newRow("pad backspace") << QStringList{"pad:201", "pad<", "confirm"} << "20" << "true";
        QTest::newRow("cancel after a wrong answer")
            << QStringList{"pad:99", "confirm", "cancel"} << "99" << "false";
        // Having 20 in the field is not enough, since it has to be confirmed. Cancelling and
        // tapping outside both report false.
        QTest::newRow("cancel with the right answer typed") << QStringList{"pad:20", "cancel"} << "20" << "false";
        QTest::newRow("dismissed") << QStringList{"pad:20", "outside"} << "20" << "false";
    }
    void gateAnswers()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, field);
        QFETCH(QString, outcome);
        Window w;
        std::optional<bool> passed;
        // A clock fixed at 0 asks 10 + 10, which makes 20 the right answer in all rows.
        ParentalGateDialog *gate = ParentalGate::show(&w.widget, [&](bool p) { passed = p; }, [] { return 0; });
        QLineEdit *answer = gate->answerField();
        QString seen;
        for (const QString &step : steps) {
            if (step.startsWith("pad:")) {
                for (QChar c : step.mid(4))
                    click(w.widget, QStringLiteral("gateKey") + c);
            } else if (step == "pad<") {
                click(w.widget, "gateBackspace");
            } else if (step.startsWith("type:")) {
                QTest::keyClicks(answer, step.mid(5));
            } else if (step == "enter") {
                QTest::keyClick(answer, Qt::Key_Return);
            } else if (step == "confirm") {
                click(w.widget, "gateConfirm");
            } else if (step == "cancel") {
                click(w.widget, "gateCancel");
            } else if (step == "outside") {
                // Read before the tap, because dismissing answers the gate and the field may go
                // away with the dialog.
                seen = answer->text();
                tapOutside(w.widget);
            } else if (step == "wrong?") {
                QVERIFY(gate->isWrong());
                QVERIFY(w.widget.findChild<QLabel *>("gateWrong")->isVisibleTo(gate));
            }
            // The field is read only while the gate is unanswered. When "confirm" passes, seen
            // keeps the text from the step before, such as "20" after "pad:20".
            if (!passed)
                seen = answer->text();
        }
        QCOMPARE(seen, field);
        QCOMPARE(passed ? QString(*passed ? "true" : "false") : QStringLiteral("open"), outcome);
    }

    void askPinToUnlock_data()
    {
        QTest::addColumn<QString>("pin"); // null: none set
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("unlocked");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("pinAfter"); // "kept" or "cleared"
        // Without a PIN the prompt answers true by itself. Here "cleared" only means that no row
        // exists afterwards.
        QTest::newRow("no PIN: nothing shown") << QString() << QStringList{} << true << "" << "cleared";
        QTest::newRow("right PIN") << "2468" << QStringList{"keys:2468"} << true << "" << "kept";
        QTest::newRow("wrong PIN") << "2468" << QStringList{"keys:1111"} << false << "Wrong number" << "kept";
        QTest::newRow("keypad dismissed") << "2468" << QStringList{"keys:24", "outside"} << false << "" << "kept";
        QTest::newRow("forgot, right answer")
            << "2468" << QStringList{"forgot", "gate:20", "gateConfirm"} << true << "Number removed" << "cleared";
        // 19 is wrong for 10 + 10 and leaves the gate open, so Cancel is still needed to get an
        // answer, and the PIN stays.
        QTest::newRow("forgot, wrong answer, then Cancel")
            << "2468" << QStringList{"forgot", "gate:19", "gateConfirm", "gateCancel"} << false << "" << "kept";
    }
    void askPinToUnlock()
    {
        QFETCH(QString, pin);
        QFETCH(QStringList, steps);
        QFETCH(bool, unlocked);
        QFETCH(QString, toast);
        QFETCH(QString, pinAfter);
        DbFixture fx;
        if (!pin.isNull())
            DB_OK(await(KidLockPin::set(*fx.db, pin)));
        const QString storedBefore = pinRow(fx);
        Window w;
        FakeClock timers;
        std::optional<bool> answer;
        // Timers and the gate's clock are both injected: the first lets the test step over the
        // delays, the second fixes the question at 10 + 10.
        KidLockPinPrompt prompt(*fx.db, KidLockTiming{&timers, [] { return qint64(0); }});
        prompt.askPinToUnlock(&w.widget, [&](bool u) { answer = u; });
        for (const QString &step : steps) {
            if (step.startsWith("keys:")) {
                // The stored PIN has to be read before a keypad can be shown, so the keypad turns
                // up only after the event loop has run for a while.
                QTRY_VERIFY_WITH_TIMEOUT(w.widget.findChild<PinKeypad *>(), 5000);
                for (QChar c : step.mid(5))
                    click(w.widget, QStringLiteral("pinKey") + c);
                // Steps over the keypad's closing delay. After four digits this delivers the PIN;
                // after "24" no close is pending and the keypad stays open for the tap outside.
                timers.advanceMs(PinKeypad::kCloseDelayMs);
            } else if (step == "forgot") {
                QTRY_VERIFY_WITH_TIMEOUT(w.widget.findChild<PinKeypad *>(), 5000);
                click(w.widget, "pinForgot");
            } else if (step.startsWith("gate:")) {
                QTRY_VERIFY_WITH_TIMEOUT(w.widget.findChild<ParentalGateDialog *>(), 5000);
                for (QChar c : step.mid(5))
                    click(w.widget, QStringLiteral("gateKey") + c);
            } else if (step == "outside") {
                tapOutside(w.widget);
            } else {
                // Any other step is itself the object name of a button, such as gateConfirm.
                click(w.widget, step);
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 5000);
        QCOMPARE(*answer, unlocked);
        // Nothing advances the fake clock once the toast is up, so it cannot run out before this
        // check.
        QCOMPARE(toastText(w.widget), toast);
        if (steps.isEmpty())
            QVERIFY(!w.widget.findChild<PinKeypad *>());
        // "kept" compares the raw row with the one from before the prompt, so a PIN that was
        // removed and set to something else would fail too.
        QCOMPARE(pinRow(fx), pinAfter == "kept" ? storedBefore : QString());
        QCOMPARE(await(KidLockPin::isEnabled(*fx.db)).value(), pinAfter == "kept");
    }

    void askPinWithoutPageAnswersFalse_data()
    {
        QTest::addColumn<QString>("gone"); // when the page goes away
        QTest::newRow("before the keypad") << "before";
        QTest::newRow("with the keypad open") << "keypad";
        QTest::newRow("with the gate open") << "gate";
    }
    void askPinWithoutPageAnswersFalse()
    {
        QFETCH(QString, gone);
        DbFixture fx;
        DB_OK(await(KidLockPin::set(*fx.db, "1357")));
        std::optional<bool> answer;
        // On the heap, because the test deletes the page while the prompt is still running. The
        // call below needs its leading ::, since name lookup would otherwise stop at the test slot
        // of the same name.
        auto *page = new QWidget;
        page->resize(800, 600);
        page->show();
        ::askPinToUnlock(page, *fx.db, [&](bool u) { answer = u; });
        // In the "before" case nothing waits here, so the page is deleted before the event loop
        // has had a chance to bring up a keypad.
        if (gone != "before")
            QTRY_VERIFY_WITH_TIMEOUT(page->findChild<PinKeypad *>(), 5000);
        if (gone == "gate") {
            click(*page, "pinForgot");
            QTRY_VERIFY_WITH_TIMEOUT(page->findChild<ParentalGateDialog *>(), 5000);
        }
        delete page;
        // The answer must still come when the page is gone, or a caller would wait for ever. It
        // must be false, since nobody entered the PIN, and the PIN itself must survive.
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 5000);
        QCOMPARE(*answer, false);
        QCOMPARE(await(KidLockPin::isEnabled(*fx.db)).value(), true);
    }
};

QTEST_MAIN(TestKidLock)
#include "tst_kid_lock.moc"
