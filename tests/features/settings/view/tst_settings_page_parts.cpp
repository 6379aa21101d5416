/*
 * Checks the settings page's pure functions and its two edit dialogs. The functions take plain
 * values and strings and are compared directly: section order, goal times, fallbacks for stored
 * values and update messages. The dialogs open on one window shared by the whole class, return
 * through a callback and delete themselves when closed, which the tests observe through a
 * QPointer. Each dialog test therefore ends with no dialog left, so the next one starts on a clear
 * window.
 */
#include "features/settings/view/settings_edit_dialogs.h"
#include "features/settings/model/settings_page_model.h"

#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using S = SettingsSection;
// Test data columns store their values by meta type, so the list type is declared as one.
Q_DECLARE_METATYPE(QList<SettingsSection>)

class TstSettingsPageParts : public QObject
{
    Q_OBJECT
    MemoryAppLocaleStore m_store{"en"};
    // Holds a reference to the store above and is used by the window below, so these three keep
    // this order.
    LocaleController m_controller{m_store};
    QWidget m_window;

    const AppLocalizations &t() { return l10n(&m_window); }
    template<typename T>
    T *dialogOf() { return m_window.findChild<T *>(); }

private Q_SLOTS:
    void initTestCase()
    {
        m_controller.restore().waitForFinished();
        // The restore future can finish before the controller's state shows the result, so the tag
        // is polled before any text is read.
        QTRY_COMPARE(m_controller.state().resolved.tag, QStringLiteral("en"));
        m_window.resize(800, 600);
        installLocalizations(&m_window, &m_controller);
    }

    void sectionsInOrder_data()
    {
        QTest::addColumn<bool>("readingAid");
        QTest::addColumn<bool>("adult");
        QTest::addColumn<bool>("voice");
        QTest::addColumn<QList<SettingsSection>>("middle"); // between kid mode and practice
        QTest::newRow("english") << false << false << false << QList<S>{S::privacy, S::displayLanguage};
        QTest::newRow("english, adult") << false << true << false << QList<S>{S::privacy, S::displayLanguage};
        QTest::newRow("japanese, kids") << true << false << false
                                        << QList<S>{S::displayMode, S::privacy, S::displayLanguage, S::readingAid};
        QTest::newRow("japanese, grown-ups") << true << true << true
                                             << QList<S>{S::displayMode, S::privacy, S::displayLanguage};
    }
    // The readingAid flag brings displayMode in ahead of privacy whatever adult says, but the
    // readingAid section itself disappears once adult is set. Without the flag, adult changes
    // nothing. The voice flag only adds a last entry after practice.
    void sectionsInOrder()
    {
        QFETCH(bool, readingAid);
        QFETCH(bool, adult);
        QFETCH(bool, voice);
        QFETCH(QList<SettingsSection>, middle);
        QList<S> expected{S::header,    S::account,       S::sync,           S::kiosk,  S::profileAtStartup,
                          S::animation, S::metronomeLook, S::metronomeSound, S::kidMode};
        expected << middle << S::practice;
        if (voice)
            expected << S::voice;
        QCOMPARE(settingsSections({readingAid, adult, voice}), expected);
    }

    void goalText_data()
    {
        // Seconds are cut to whole minutes, never rounded up: 59 s gives 0 min and 3599 s gives 59
        // min. An hour with no minutes over drops the minutes part, so 3600 s is 1 h while 5400 s
        // is 1 h 30 min.
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("1800 s") << qint64(1800) << "30 min";
        QTest::newRow("3600 s") << qint64(3600) << "1 h";
        QTest::newRow("5400 s") << qint64(5400) << "1 h 30 min";
        QTest::newRow("59 s") << qint64(59) << "0 min";
        QTest::newRow("3599 s") << qint64(3599) << "59 min";
    }
    void goalText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatGoalMinutes(t(), seconds), text);
    }

    void storedValues()
    {
        // The whole text must be a number: 12x gives the fallback 5, not 12. Spaces around a
        // number are ignored, and an absent value gives the fallback too.
        QCOMPARE(wholeNumberOr(std::nullopt, 1800), 1800);
        QCOMPARE(wholeNumberOr(QString("12x"), 5), 5);
        QCOMPARE(wholeNumberOr(QString(" 7 "), 5), 7);
        // Empty and absent both show the default text. Anything else comes back unchanged, markup
        // included.
        QCOMPARE(congratsShown(t(), QString()), t().lblCongratsDefault());
        QCOMPARE(congratsShown(t(), std::nullopt), t().lblCongratsDefault());
        QCOMPARE(congratsShown(t(), QString("<b>Yay</b>")), QStringLiteral("<b>Yay</b>"));
        // Of the values tried here only off hides the seconds; an absent value counts as minimize
        // and shows them.
        QVERIFY(!autoHideShowsSeconds(QString("off")));
        QVERIFY(autoHideShowsSeconds(QString("hide")));
        QVERIFY(autoHideShowsSeconds(std::nullopt)); // minimize
    }

    void updateMessages()
    {
        // True means the update dialog has already spoken, so the message is empty even when a
        // detail is given. For false and for no answer the headline comes first and a detail
        // follows on its own line; an empty detail must not leave a trailing line break.
        QCOMPARE(updateCheckMessage(t(), true, QString("x")), QString());
        QCOMPARE(updateCheckMessage(t(), false, QString("いまが最新 (手元 2.8.19 / 配布 2.8.19)")),
                 QStringLiteral("You're up to date\nいまが最新 (手元 2.8.19 / 配布 2.8.19)"));
        QCOMPARE(updateCheckMessage(t(), std::nullopt, std::nullopt), QStringLiteral("Couldn't check for updates"));
        QCOMPARE(updateCheckMessage(t(), std::nullopt, QString()), QStringLiteral("Couldn't check for updates"));
    }

    void numberDialog_data()
    {
        QTest::addColumn<QStringList>("typed"); // each then OK; "~x" types x only; "<cancel>" presses Cancel
        QTest::addColumn<QList<qint64>>("stored");
        QTest::addColumn<bool>("open");
        QTest::newRow("negative with spaces") << QStringList{" -5 "} << QList<qint64>{-5} << false;
        QTest::newRow("zero") << QStringList{"0"} << QList<qint64>{0} << false;
        QTest::newRow("plus sign") << QStringList{"+12"} << QList<qint64>{12} << false;
        QTest::newRow("letters keep it open") << QStringList{"abc"} << QList<qint64>{} << true;
        QTest::newRow("decimal keeps it open") << QStringList{"1.5"} << QList<qint64>{} << true;
        QTest::newRow("letters, then a number") << QStringList{"abc", "9"} << QList<qint64>{9} << false;
        // The 7 is typed but not confirmed, so Cancel has a changed value to throw away.
        QTest::newRow("cancel") << QStringList{"~7", "<cancel>"} << QList<qint64>{} << false;
    }
    void numberDialog()
    {
        QFETCH(QStringList, typed);
        QFETCH(QList<qint64>, stored);
        QFETCH(bool, open);
        QList<qint64> results;
        // The QPointer turns null when the dialog is destroyed, which is how the test tells closed
        // from open.
        QPointer<SettingsEditDialog> dialog = editInt(&m_window, 3, "Rest in seconds", t().lblSeconds(),
                                                      [&](qint64 v) { results << v; });
        QCOMPARE(dialog->numberField()->text(), QStringLiteral("3"));
        for (const QString &entry : typed) {
            if (entry == "<cancel>") {
                dialog->cancelButton()->click();
                break;
            }
            dialog->numberField()->setText(entry.startsWith('~') ? entry.mid(1) : entry);
            if (!entry.startsWith('~'))
                dialog->okButton()->click();
            // Lets queued work run between entries. A refused entry such as abc must leave the
            // dialog alive, because the next entry is typed into the same one.
            QCoreApplication::processEvents();
        }
        QTRY_COMPARE(bool(dialog), open);
        QCOMPARE(results, stored);
        // A row that expects the dialog to stay open closes it here, so the next row does not
        // inherit it. The second comparison shows that cancelling reports no value.
        if (dialog)
            dialog->cancelButton()->click();
        QTRY_VERIFY(!dialog);
        QCOMPARE(results, stored);
    }

    // Typed into straight away, without a click: the field has the keys, Enter
    // confirms a number.
    void theFieldHasTheKeysAtOnce_data()
    {
        QTest::addColumn<bool>("number");
        QTest::newRow("number") << true;
        QTest::newRow("text") << false;
    }
    void theFieldHasTheKeysAtOnce()
    {
        QFETCH(bool, number);
        // The window is shared by both rows and shown only for the first. Without an active window
        // there would be no focus widget to check.
        if (!m_window.isVisible()) {
            m_window.show();
            QVERIFY(QTest::qWaitForWindowActive(&m_window));
        }
        QStringList results;
        QPointer<SettingsEditDialog> dialog =
            number ? editInt(&m_window, 3, "Rest in seconds", t().lblSeconds(), [&](qint64 v) { results << QString::number(v); })
                   : editText(&m_window, "Great", "Message", [&](QString v) { results << v; });
        // The two fields are different widget classes, so one side is cast to give the conditional
        // a common type.
        QWidget *field = number ? static_cast<QWidget *>(dialog->numberField()) : dialog->textField();
        // Compared without polling: the focus has to be in place by the time the edit function
        // returns.
        QCOMPARE(QApplication::focusWidget(), field);
        // The text cursor must stand at the end with nothing selected: 3 becomes 30 and Great
        // becomes Great0. A selected text would be replaced and leave only 0.
        QTest::keyClicks(QApplication::focusWidget(), "0");
        // Return confirms the one-line number field, but in the multi-line text field it would
        // insert a line break, so that row uses the OK button.
        if (number)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        else
            dialog->okButton()->click();
        QTRY_VERIFY(!dialog);
        QCOMPARE(results, QStringList{number ? "30" : "Great0"});
    }

    void textDialogTakesAnyText()
    {
        QStringList results;
        QPointer<SettingsEditDialog> dialog = editText(&m_window, "Great", "Message", [&](QString v) { results << v; });
        // An empty text is a valid answer here and is passed on, whereas the number dialog refuses
        // what it cannot read.
        dialog->textField()->setPlainText("");
        dialog->okButton()->click();
        QTRY_VERIFY(!dialog);
        QCOMPARE(results, QStringList{""});
    }
};

QTEST_MAIN(TstSettingsPageParts)
#include "tst_settings_page_parts.moc"
