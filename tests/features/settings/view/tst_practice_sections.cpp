#include "features/settings/view/practice_sections.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "db_test_support.h"
#include "features/camera/model/camera_recorder.h"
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
    QFuture<void> loadCameraList() override
    {
        setState({CameraStatus::error, QStringLiteral("palvo:err:no_camera"), {}, {}, 0, {}});
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> selectCameraByName(const QString &) override { return QtFuture::makeReadyFuture(); }
};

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
        controller.restore().waitForFinished();
        installLocalizations(&window, &controller);
        window.resize(800, 900);
        window.show();
        if (!QTest::qWaitFor([&] { return all.hasValue(); }, 10000))
            qWarning("no settings came");
        sections = std::make_unique<PracticeSections>(PracticeSections::Services{all, settings, mirror, camera}, &window);
        sections->show();
    }
    SettingsEditDialog *dialog() const { return window.findChild<SettingsEditDialog *>(); }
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
            QTRY_VERIFY(w.sections->goalRow()->text().startsWith(shown + " "));
        }
        QVERIFY(w.sections->goalRow()->text().startsWith(shown + " "));
        w.sections->goalRow()->click();
        QVERIFY(w.dialog());
        QCOMPARE(w.dialog()->numberField()->text(), dialogMinutes);
        w.dialog()->numberField()->setText(" -5 ");
        w.dialog()->okButton()->click();
        QTRY_COMPARE(w.stored("daily_goal_seconds"), QStringLiteral("-300"));
    }

    void autoHideAndMessage()
    {
        World w;
        QVERIFY(w.sections->autoHideChoice(1)->isChecked()); // minimize
        QVERIFY(!w.sections->autoHideSecondsRow()->isHidden());
        w.sections->autoHideChoice(0)->click();
        QTRY_VERIFY(w.sections->autoHideSecondsRow()->isHidden());
        QCOMPARE(w.stored("auto_hide_mode"), QStringLiteral("off"));
        w.sections->autoHideChoice(2)->click();
        QTRY_VERIFY(!w.sections->autoHideSecondsRow()->isHidden());

        const QString builtIn = l10n(&w.window).lblCongratsDefault();
        QVERIFY(w.sections->messageRow()->text().startsWith(builtIn));
        w.sections->messageRow()->click();
        w.dialog()->textField()->setPlainText("<b>Bravo</b>");
        w.dialog()->okButton()->click();
        QTRY_VERIFY(w.sections->messageRow()->text().startsWith("<b>Bravo</b>"));
        w.sections->messageRow()->click();
        w.dialog()->textField()->setPlainText("");
        w.dialog()->okButton()->click();
        QTRY_VERIFY(w.sections->messageRow()->text().startsWith(builtIn));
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
        QTest::newRow("Japanese") << "ja" << QStringLiteral("\uFF1A");
    }
    void secondsRowJoinsLabelAndValue()
    {
        QFETCH(QString, locale);
        QFETCH(QString, colon);
        World w(locale);
        const AppLocalizations &t = l10n(&w.window);
        QVERIFY(w.sections->autoHideSecondsRow()->text().startsWith(t.st53() + colon + t.secondsValue("3")));
    }
};

QTEST_MAIN(TstPracticeSections)
#include "tst_practice_sections.moc"
