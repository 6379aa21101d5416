/*
 * Drives the practice settings sections through their own widgets and checks both the text the
 * rows show and the values that reach the database. Each test builds a fresh World, clicks a row,
 * finds the SettingsEditDialog it opened under the window, types and presses OK or Cancel. Results
 * are then read straight from the database by key, so a row that only looks right does not pass.
 * Saving and redrawing finish through the event loop, which is why checks after a click mostly
 * poll.
 */
#include "features/settings/view/practice_sections.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "db_test_support.h"
#include "features/camera/model/camera_recorder.h"
#include "features/camera/view/camera_selection_card.h"
#include "features/settings/view/settings_edit_dialogs.h"
#include "features/settings/model/settings_repository.h"
#include "features/settings/model/settings_state.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

// The card's recorder, listing nothing.
class NoCamera : public CameraChoice
{
public:
    // Settles at once in an error state with an empty list, so the camera card has a final answer
    // without any hardware.
    QFuture<void> loadCameraList() override
    {
        setState({CameraStatus::error, QStringLiteral("palvo:err:no_camera"), {}, {}, 0, {}});
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> selectCameraByName(const QString &) override { return QtFuture::makeReadyFuture(); }
};

// Member order matters, because destruction runs backwards. The sections go first and detach from
// the window; with the two swapped, the window would delete its child and the unique_ptr would
// delete it again. The window in turn goes before the controller installed on it.
struct World
{
    DbFixture dbf;
    SettingsRepository settings{*dbf.db, dbf.preferences};
    AllSettings all{*dbf.db};
    BoolState mirror{true};
    NoCamera camera;
    MemoryAppLocaleStore store;
    LocaleController controller{store};
    QWidget window;
    std::unique_ptr<PracticeSections> sections;

    explicit World(const QString &locale = QStringLiteral("en")) : store(locale)
    {
        // The locale has to be restored before the sections are built, since they take their words
        // from what is installed on the window.
        controller.restore().waitForFinished();
        installLocalizations(&window, &controller);
        window.resize(800, 900);
        window.show();
        // The sections start from loaded settings, so tests can compare row texts right after
        // construction. A timeout only warns, and the test's own checks then fail.
        if (!QTest::qWaitFor([&] { return all.hasValue(); }, 10000))
            qWarning("no settings came");
        sections = std::make_unique<PracticeSections>(PracticeSections::Services{all, settings, mirror, CameraSelectionCard::maker(camera)}, &window);
        sections->show();
    }
    // Null when no dialog is open, which tests use to see whether one has closed.
    SettingsEditDialog *dialog() const { return window.findChild<SettingsEditDialog *>(); }
    // The marker keeps a key with no stored value apart from one stored as an empty string.
    QString stored(const QString &key) { return await(dbf.db->getSetting(key)).value().value_or("<none>"); }
};

} // namespace

class TstPracticeSections : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void goalRowAndDialog_data()
    {
        QTest::addColumn<QString>("storedGoal");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("dialogMinutes");
        QTest::newRow("default") << "" << "30 min" << "30";
        QTest::newRow("an hour") << "3600" << "1 h" << "60";
        QTest::newRow("90 minutes") << "5400" << "1 h 30 min" << "90";
        // Whole minutes are cut, not rounded: 59 / 60 gives 0, while 5400 / 60 gives 90, shown as
        // 1 h 30 min.
        QTest::newRow("59 s") << "59" << "0 min" << "0";
    }
    void goalRowAndDialog()
    {
        QFETCH(QString, storedGoal);
        QFETCH(QString, shown);
        QFETCH(QString, dialogMinutes);
        World w;
        if (!storedGoal.isEmpty()) {
            QVERIFY(await(w.settings.setDailyGoalSeconds(storedGoal.toInt())).ok());
            // The finished write does not mean the row has been redrawn; the new value reaches it
            // later through the watched settings.
            QTRY_COMPARE(w.sections->goalRow()->text(), shown);
        }
        QCOMPARE(w.sections->goalRow()->text(), shown);
        w.sections->goalRow()->click();
        QVERIFY(w.dialog());
        QCOMPARE(w.dialog()->numberField()->text(), dialogMinutes);
        // Blanks around the number are accepted, and the minutes are stored as seconds: -5 * 60 =
        // -300.
        w.dialog()->numberField()->setText(" -5 ");
        w.dialog()->okButton()->click();
        QTRY_COMPARE(w.stored("daily_goal_seconds"), QStringLiteral("-300"));
    }

    // A number whose stored value does not fit the setting is refused like text,
    // instead of wrapping into another value; zero and negatives are stored as typed.
    void numberDialogsStoreOnlyWhatFits_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // "<open>": the dialog stays and nothing is stored
        QTest::newRow("goal, letters") << "goal" << "abc" << "<open>";
        // Already too large for a 32-bit int as typed, before any conversion to seconds.
        QTest::newRow("goal, 3000000000 minutes") << "goal" << "3000000000" << "<open>";
        // The typed number fits an int but its product does not: 35791395 * 60 = 2147483700, above
        // 2147483647. One minute less gives 2147483640, which fits.
        QTest::newRow("goal, 35791395 minutes overflow as seconds") << "goal" << "35791395" << "<open>";
        QTest::newRow("goal, 35791394 minutes fit") << "goal" << "35791394" << "2147483640";
        QTest::newRow("goal, zero") << "goal" << "0" << "0";
        QTest::newRow("goal, negative") << "goal" << "-5" << "-300";
        // Rest is stored in the unit it is typed in, so the limit applies to the typed number
        // itself, at both ends of the int range.
        QTest::newRow("rest, 2147483648 seconds") << "rest" << "2147483648" << "<open>";
        QTest::newRow("rest, 2147483647 seconds") << "rest" << "2147483647" << "2147483647";
        QTest::newRow("rest, -2147483649") << "rest" << "-2147483649" << "<open>";
        QTest::newRow("rest, zero") << "rest" << "0" << "0";
        QTest::newRow("rest, negative") << "rest" << "-5" << "-5";
        QTest::newRow("stopwatch, 2147483648 minutes") << "stopwatch" << "2147483648" << "<open>";
        QTest::newRow("stopwatch, negative") << "stopwatch" << "-5" << "-5";
        QTest::newRow("countdown, 99999999999") << "countdown" << "99999999999" << "<open>";
        QTest::newRow("countdown, zero") << "countdown" << "0" << "0";
        QTest::newRow("auto-hide, 2147483648") << "autoHide" << "2147483648" << "<open>";
        QTest::newRow("auto-hide, negative") << "autoHide" << "-5" << "-5";
    }
    void numberDialogsStoreOnlyWhatFits()
    {
        QFETCH(QString, row);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        World w;
        // Ties each row name in the data table to its button and storage key. An unknown name
        // would yield a null button, so a new data row needs its entry here.
        const QMap<QString, std::pair<QPushButton *, QString>> rows{
            {"goal", {w.sections->goalRow(), "daily_goal_seconds"}},
            {"rest", {w.sections->restRow(), "rest_seconds"}},
            {"stopwatch", {w.sections->stopwatchRow(), "stopwatch_pause_minutes"}},
            {"countdown", {w.sections->countdownRow(), "recording_countdown_seconds"}},
            {"autoHide", {w.sections->autoHideSecondsRow(), "auto_hide_seconds"}}};
        const auto [button, key] = rows.value(row);
        const QString before = w.stored(key);
        button->click();
        QVERIFY(w.dialog());
        w.dialog()->numberField()->setText(typed);
        w.dialog()->okButton()->click();
        if (stored == "<open>") {
            // Gives a pending close or write the chance to run, so finding the dialog still open
            // means more than having looked too early.
            QCoreApplication::processEvents();
            QVERIFY(w.dialog());
            w.dialog()->cancelButton()->click();
            QTRY_VERIFY(!w.dialog());
            QCOMPARE(w.stored(key), before);
            return;
        }
        QTRY_COMPARE(w.stored(key), stored);
        QTRY_VERIFY(!w.dialog());
    }

    // One World serves all the stages, so each starts from what the previous one left.
    void autoHideAndMessage()
    {
        World w;
        QVERIFY(w.sections->autoHideChoice(1)->isChecked()); // minimize
        // isHidden reads the row's own flag, so the result does not depend on whether its parents
        // are on screen.
        QVERIFY(!w.sections->autoHideSecondsRow()->isHidden());
        w.sections->autoHideChoice(0)->click();
        QTRY_VERIFY(w.sections->autoHideSecondsRow()->isHidden());
        QCOMPARE(w.stored("auto_hide_mode"), QStringLiteral("off"));
        w.sections->autoHideChoice(2)->click();
        QTRY_VERIFY(!w.sections->autoHideSecondsRow()->isHidden());

        const QString builtIn = l10n(&w.window).lblCongratsDefault();
        QCOMPARE(w.sections->messageRow()->text(), builtIn);
        w.sections->messageRow()->click();
        // Markup must come back exactly as typed, neither stripped nor escaped.
        w.dialog()->textField()->setPlainText("<b>Bravo</b>");
        w.dialog()->okButton()->click();
        QTRY_COMPARE(w.sections->messageRow()->text(), QStringLiteral("<b>Bravo</b>"));
        w.sections->messageRow()->click();
        w.dialog()->textField()->setPlainText("");
        w.dialog()->okButton()->click();
        QTRY_COMPARE(w.sections->messageRow()->text(), builtIn);
        QCOMPARE(w.stored("congrats_message"), QString());

        const QString restBefore = w.stored("rest_seconds");
        w.sections->restRow()->click();
        w.dialog()->numberField()->setText("abc");
        w.dialog()->okButton()->click();
        QVERIFY(w.dialog()); // stays open
        w.dialog()->cancelButton()->click();
        QTRY_VERIFY(!w.dialog());
        QCOMPARE(w.stored("rest_seconds"), restBefore); // Cancel stores nothing
    }

    // The seconds row puts its label and value on one line, joined as the
    // language writes it.
    void secondsRowJoinsLabelAndValue_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("colon");
        QTest::newRow("English") << "en" << ": ";
        // The full-width colon brings its own spacing, so no blank follows it, unlike the English
        // form.
        QTest::newRow("Japanese") << "ja" << QStringLiteral("\uFF1A");
    }
    void secondsRowJoinsLabelAndValue()
    {
        QFETCH(QString, locale);
        QFETCH(QString, colon);
        World w(locale);
        const AppLocalizations &t = l10n(&w.window);
        // The untouched setting is 3 seconds. Only the start is compared, which leaves room for
        // further text after the value.
        QVERIFY(w.sections->autoHideSecondsRow()->text().startsWith(t.st53() + colon + t.secondsValue("3")));
    }
};

// A Q_OBJECT class declared in a .cpp file needs its moc output included at the end, or the test
// slots have no meta-object code to link with.
QTEST_MAIN(TstPracticeSections)
#include "tst_practice_sections.moc"
