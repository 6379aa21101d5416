/*
 * Drives the general part of the settings page against a real database file: which sections show,
 * what the switches and choices store, and what happens when a read or write fails. PageWorld
 * assembles the services, the window and the page, and most tests start from it. A typical test
 * clicks a card, waits for the row in app_settings, then checks that the card shows the stored
 * value. Writes finish later than the click, so such checks retry while the event loop runs. The
 * page is deleted before the database is closed.
 */
#include "shell/routes/settings_route.h"

#include "core/widgets/message_bar.h"

#include "../../../shell/app_test_support.h"
#include "shell/startup_settings.h"
#include "core/db/account_db.h"
#include "core/i18n/l10n.h"
#include "core/labels/label_modes.h"
#include "core/widgets/labeled_icon_button.h"
#include "core/widgets/surfaces.h"
#include "core/widgets/toggles.h"
#include "features/auth/view/account_badge.h"
#include "features/settings/model/edit_lock.h"
#include "features/settings/view/general_sections.h"
#include "shell/routes/settings_route.h"
#include "features/settings/settings_providers.h"
#include "prompt_script.h"

#include <QCheckBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

namespace {

using S = SettingsSection;

// One account's scope on a real database file, a window with the catalogue,
// the kit's services and the label modes, and the settings page on it.
struct PageWorld
{
    // Declared first and so destroyed last: the window below is set up with references to
    // providers that live in this scope.
    Scope scope;
    QWidget window;
    PromptScript script;
    QStringList went;
    SettingsPage *page = nullptr;

    explicit PageWorld(const QString &tag = QStringLiteral("en"))
    {
        // Each world gets its own account, general-sections-1, general-sections-2 and so on. Rows
        // stored by one test thus stay out of the next, and the "no row yet" checks can hold.
        static int n = 0;
        PalvoAccountDb::currentUid = QStringLiteral("general-sections-%1").arg(++n);
        installAppServices(scope);
        window.resize(900, 1200);
        // Catalogue, animations and label modes are put on the window before the page is made as
        // its child, so they are in place when the cards are built.
        installLocalizations(&window, &scope.get(appLocaleProvider));
        installSettingsAnimations(&window, scope);
        installLabelModes(&window, &scope.get(rubyModeProvider), &scope.get(isAdultModeProvider));
        await(scope.get(appLocaleProvider).apply(tag));
        SettingsPage::Options options;
        options.prompts = script.prompts();
        // Answers false at once, inside the call, so this check leaves nothing pending.
        options.check = [](QWidget *, std::function<void(std::optional<bool>)> done) { done(false); };
        // Records the route instead of changing it. The lambda keeps this object's address, so a
        // PageWorld has to stay where it was built.
        options.go = [this](const QString &to) { went << to; };
        page = makeSettingsPage(scope, std::move(options), &window);
        page->resize(window.size());
        window.show();
        page->show();
        // Waits until the settings map has been read, so tests start from the list and not from
        // the spinner. On a timeout the macro just returns from the constructor and the test body
        // still runs, already marked as failed.
        QTRY_VERIFY(scope.get(allSettingsProvider).hasValue());
    }
    ~PageWorld()
    {
        // The page goes first, while its providers and the database still work. Being deleted, it
        // also leaves the window's children, so the window does not delete it again.
        delete page;
        await(scope.get(appDatabaseProvider).close());
    }
    AppDatabase &db() { return scope.get(appDatabaseProvider); }
    // An empty optional means there is no row, which the tests keep apart from a stored "false". A
    // failed read is not handled here: value() is taken straight from the result.
    std::optional<QString> stored(const QString &key) { return await(db().getSetting(key)).value(); }
};

} // namespace

// Needed for CardIcon to be a test data column: QTest stores column values by their meta type.
Q_DECLARE_METATYPE(CardIcon)

class TstGeneralSections : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    // QTest runs this once before the first test, so the temporary directory is in use before any
    // scope opens a database.
    void initTestCase() { installTestPlatform(m_dir.path()); }

    // Japanese adds display mode and reading aid; grown-up mode drops the reading
    // aid again, also when it is chosen on the open page.
    void sectionsFollowLanguageAndDisplayMode_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("adult");
        QTest::addColumn<QList<S>>("expected");
        // The sections common to all rows, in page order. The lists are compared whole, so a
        // section in the wrong place fails as well as a missing one.
        const QList<S> head{S::header, S::account, S::sync, S::kiosk, S::profileAtStartup, S::animation,
                            S::metronomeLook, S::metronomeSound, S::kidMode};
        QTest::newRow("en") << "en" << false << (head + QList<S>{S::privacy, S::displayLanguage, S::practice});
        // Grown-up mode outside Japanese changes nothing: the expected list is the same as in the
        // "en" row.
        QTest::newRow("fr, adult") << "fr" << true << (head + QList<S>{S::privacy, S::displayLanguage, S::practice});
        QTest::newRow("ja, kids") << "ja" << false
                                  << (head + QList<S>{S::displayMode, S::privacy, S::displayLanguage, S::readingAid,
                                                      S::practice, S::voice});
        QTest::newRow("ja, adult") << "ja" << true
                                   << (head + QList<S>{S::displayMode, S::privacy, S::displayLanguage, S::practice, S::voice});
    }
    void sectionsFollowLanguageAndDisplayMode()
    {
        QFETCH(QString, tag);
        QFETCH(bool, adult);
        QFETCH(QList<S>, expected);
        PageWorld w;
        // The world was built in English, so this is a change of language under an open page, and
        // the sections have to be rebuilt for it.
        await(w.scope.get(appLocaleProvider).apply(tag)); // on the open page
        QTRY_COMPARE(w.page->sections().contains(S::displayMode), tag == "ja");
        if (adult) {
            // Outside Japanese there is no card to click, so the mode is set on its provider
            // instead. The French row can then show that the mode alone adds and removes nothing.
            if (auto *display = w.page->findChild<ChoiceCard *>("displayModeChoice"))
                display->row(true)->click(); // chosen on the page
            else
                w.scope.get(isAdultModeProvider).set(true);
        }
        QTRY_COMPARE(w.page->sections(), expected);
        QCOMPARE(w.page->findChild<ChoiceCard *>("displayModeChoice") != nullptr, expected.contains(S::displayMode));
        QCOMPARE(w.page->findChild<ChoiceCard *>("readingAidChoice") != nullptr, expected.contains(S::readingAid));
        if (adult && tag == "ja")
            QTRY_COMPARE(w.stored("display_mode"), std::optional<QString>("adult"));
    }

    // Each switch stores its row, and the page shows what was stored, also when
    // the row is written elsewhere.
    void switchesStoreTheirRow_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("initial");
        // The text expected after the first flip away from the default. "animation" starts on, so
        // its row holds the "Off" text; "kiosk" starts off and holds the "On" text.
        QTest::addColumn<QString>("subtitleAfter");
        // True for cards whose subtitle takes its colour from the switch's state. The two sync
        // cards have a fixed subtitle and no colour of their own.
        QTest::addColumn<bool>("stateColoured");
        QTest::newRow("video file sync") << "videoFileSyncSwitch" << "video_file_sync" << true
                                         << "When on, this device's videos sync to the cloud automatically and you can "
                                            "watch them on other devices. Titles and settings sync either way"
                                         << false;
        QTest::newRow("share recordings") << "recordingSyncSwitch" << "recording_sync" << true
                                          << "Lets the family's other devices play what you recorded on this one."
                                          << false;
        QTest::newRow("profile at start-up") << "profileAutoSelectSwitch" << "profile_auto_select" << false
                                             << "On: opens the library straight away" << true;
        QTest::newRow("kiosk") << "kioskSwitch" << "kiosk_mode" << false
                               << "On: stays full screen. The player's exit-full-screen button only changes the UI"
                               << true;
        QTest::newRow("animation") << "animationSwitch" << "animations_enabled" << true
                                   << "Off: still and simple (when movement is distracting)" << true;
    }
    void switchesStoreTheirRow()
    {
        QFETCH(QString, card);
        QFETCH(QString, key);
        QFETCH(bool, initial);
        QFETCH(QString, subtitleAfter);
        QFETCH(bool, stateColoured);
        PageWorld w;
        auto *sw = w.page->findChild<SwitchCard *>(card);
        QVERIFY(sw);
        QCOMPARE(sw->value(), initial); // no row yet: the default
        // Showing the default must not write it: the table stays without a row until someone uses
        // the switch.
        QCOMPARE(w.stored(key), std::nullopt);

        sw->toggle()->click();
        // Rows hold the words "true" and "false". For kiosk, with a default of false, the first
        // click has to store "true".
        QTRY_COMPARE(w.stored(key), std::optional<QString>(initial ? "false" : "true"));
        QTRY_COMPARE(sw->value(), !initial);
        QCOMPARE(sw->toggle()->isChecked(), !initial);
        QCOMPARE(sw->look().subtitle, subtitleAfter);
        if (stateColoured)
            QCOMPARE(sw->look().subtitleColor, std::optional<QColor>(SettingsColors::forState(!initial)));
        else
            QCOMPARE(sw->look().subtitleColor, std::nullopt);

        // A tap on the card's text flips it as well.
        QTest::mouseClick(sw->findChild<QLabel *>(), Qt::LeftButton);
        // The text tap has to take the same way as the toggle, down to the stored row, and not
        // just repaint the card.
        QTRY_COMPARE(w.stored(key), std::optional<QString>(initial ? "true" : "false"));
        QTRY_COMPARE(sw->value(), initial);
        // A third flip, so that the write from outside is a real change. Kiosk runs false, true,
        // false, true, and is then set back to false without a click.
        sw->toggle()->click();
        QTRY_COMPARE(sw->value(), !initial);

        // Back, written behind the page's back: the card follows its source.
        if (key == "kiosk_mode")
            w.scope.get(kioskModeProvider).change(initial);
        else if (key == "animations_enabled")
            w.scope.get(animationsEnabledProvider).set(initial);
        else
            QCOMPARE(await(w.db().setSetting(key, initial ? "true" : "false")).ok(), true);
        // Kiosk and animation were changed through their own providers, the others by writing the
        // row directly. The card must follow either way.
        QTRY_COMPARE(sw->value(), initial);
        QCOMPARE(sw->toggle()->isChecked(), initial);
    }

    // A switch whose write the database refuses says so on the window's bar, in
    // the family's language, and shows the stored value again.
    void aRefusedSwitchSaysSo_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QTest::newRow("video file sync, en") << "videoFileSyncSwitch" << "en" << "It couldn't be saved. Please try again.";
        QTest::newRow("share recordings, fr") << "recordingSyncSwitch" << "fr" << "L'enregistrement a échoué. Veuillez réessayer.";
        QTest::newRow("profile at start-up, en") << "profileAutoSelectSwitch" << "en" << "It couldn't be saved. Please try again.";
        // Switches over a state every view follows: the state waits for the row.
        QTest::newRow("animation, es") << "animationSwitch" << "es" << "No se pudo guardar. Vuelve a intentarlo.";
        QTest::newRow("kiosk, en") << "kioskSwitch" << "en" << "It couldn't be saved. Please try again.";
    }
    void aRefusedSwitchSaysSo()
    {
        QFETCH(QString, card);
        QFETCH(QString, language);
        QFETCH(QString, message);
        PageWorld w(language);
        auto *sw = w.page->findChild<SwitchCard *>(card);
        QVERIFY(sw);
        const bool initial = sw->value();
        // The trigger makes SQLite abort each insert into app_settings while reads go on working.
        // It is created after the world is complete, so nothing written during the set-up is
        // refused. An upsert is stopped too, because it begins as an insert.
        QVERIFY(await(w.db().customStatement(QStringLiteral(
                          "CREATE TRIGGER refuse BEFORE INSERT ON app_settings BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")))
                    .ok());
        sw->toggle()->click();
        MessageBar *bar = nullptr;
        // The bar is looked up again on each try, since it may not exist until the write has
        // failed.
        QTRY_VERIFY((bar = w.window.findChild<MessageBar *>()) && bar->isVisible());
        QCOMPARE(bar->text(), message);
        // The value taken before the click has to return, so the card cannot stay on a state that
        // was not stored.
        QTRY_COMPARE(sw->value(), initial);
        QCOMPARE(sw->toggle()->isChecked(), initial);
        // Checked in all rows, whichever switch was clicked. In the animation and kiosk rows it
        // shows that the shared state did not keep the refused value.
        QCOMPARE(w.scope.get(animationsEnabledProvider).value(), true);
        QCOMPARE(w.scope.get(kioskModeProvider).isOn(), false);
    }

    void switchIcons_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<bool>("on");
        QTest::addColumn<CardIcon>("icon");
        QTest::newRow("kiosk on") << "kioskSwitch" << true << CardIcon{PalvoLineIcon::fullscreenExit, SettingsColors::on};
        QTest::newRow("kiosk off") << "kioskSwitch" << false << CardIcon{PalvoLineIcon::fullscreen, SettingsColors::off};
        QTest::newRow("one profile") << "profileAutoSelectSwitch" << true << CardIcon{PalvoIcon::person, SettingsColors::on};
        QTest::newRow("the group") << "profileAutoSelectSwitch" << false
                                   << CardIcon{PalvoIcon::group, SettingsColors::off};
        QTest::newRow("sparkle") << "animationSwitch" << true << CardIcon{PalvoIcon::sparkle, SettingsColors::gold};
        QTest::newRow("still") << "animationSwitch" << false << CardIcon{PalvoIcon::dimSun, SettingsColors::off};
        QTest::newRow("locked") << "kidModeSwitch" << true << CardIcon{PalvoIcon::lock, SettingsColors::on};
        QTest::newRow("unlocked") << "kidModeSwitch" << false << CardIcon{PalvoIcon::unlock, SettingsColors::warn};
    }
    void switchIcons()
    {
        QFETCH(QString, card);
        QFETCH(bool, on);
        QFETCH(CardIcon, icon);
        PageWorld w;
        auto *sw = w.page->findChild<SwitchCard *>(card);
        QVERIFY(sw);
        // Sets the card's state directly, with no click and so no PIN prompt for the kid-mode
        // rows.
        sw->setValue(on);
        QVERIFY(sw->look().icon == icon);
        // look() is what the card describes, while the CardIconView is what is drawn. Both must
        // change together.
        QCOMPARE(sw->findChild<CardIconView *>()->icon(), std::optional<CardIcon>(icon));
    }

    // The kid-mode switch: locking never asks; unlocking needs the PIN prompt's
    // yes, and a no leaves the lock and the switch on.
    void kidModeSwitchChangesTheLock_data()
    {
        QTest::addColumn<bool>("pinAnswer");
        QTest::newRow("unlock allowed") << true;
        QTest::newRow("unlock refused") << false;
    }
    void kidModeSwitchChangesTheLock()
    {
        QFETCH(bool, pinAnswer);
        // Stands in for the PIN dialog: it counts the questions and answers inside the call. It is
        // declared before the world, so it outlives the window and the switch there that refers to
        // it.
        struct ScriptedPin : PinPrompt
        {
            bool answer = true;
            int asked = 0;
            void askPinToUnlock(QWidget *, std::function<void(bool)> done) override { ++asked, done(answer); }
        } pin;
        pin.answer = pinAnswer;
        PageWorld w;
        EditLockNotifier &lock = w.scope.get(editLockedProvider);
        // Without this wait the switch could be built on a lock whose stored value has not arrived
        // yet.
        QTRY_VERIFY(lock.isLoaded());
        // A second switch on the page's own lock, made by hand so that it asks the scripted
        // prompt.
        SwitchCard *sw = makeKidModeSwitch(lock, pin, &w.window);
        QCOMPARE(sw->value(), true);
        // May be empty when no row exists. A refused unlock has to leave exactly this, with no row
        // added.
        const std::optional<QString> before = w.stored("edit_locked");
        sw->toggle()->click();
        // Can be compared at once because the scripted prompt is asked during the click, before
        // any write.
        QCOMPARE(pin.asked, 1);
        QTRY_COMPARE(lock.isLocked(), !pinAnswer); // once stored
        QCOMPARE(sw->value(), !pinAnswer);
        QCOMPARE(sw->toggle()->isChecked(), !pinAnswer);
        QCOMPARE(sw->look().subtitle, pinAnswer ? QStringLiteral("Off: the editing buttons are visible")
                                                : QStringLiteral("On: delete, rename, and reorder buttons are hidden"));
        if (pinAnswer) {
            QTRY_COMPARE(w.stored("edit_locked"), std::optional<QString>("false"));
            sw->toggle()->click(); // locking again asks nothing
            // Still 1 after the second click: going from unlocked to locked must not reach the
            // prompt.
            QCOMPARE(pin.asked, 1);
            QTRY_COMPARE(w.stored("edit_locked"), std::optional<QString>("true"));
            QCOMPARE(sw->value(), true);
        } else {
            QCOMPARE(w.stored("edit_locked"), before);
        }
        // The page's own switch follows the same lock.
        QCOMPARE(w.page->findChild<SwitchCard *>("kidModeSwitch")->value(), lock.isLocked());
    }

    void readingAidStoresTheMode_data()
    {
        // The mode travels as an int, which also names the row in the card, while the table stores
        // the mode as a word.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("stored");
        QTest::newRow("hiragana only") << int(RubyMode::hiraganaOnly) << "hiraganaOnly";
        QTest::newRow("kanji only") << int(RubyMode::kanjiOnly) << "kanjiOnly";
    }
    void readingAidStoresTheMode()
    {
        QFETCH(int, mode);
        QFETCH(QString, stored);
        PageWorld w("ja");
        ChoiceCard *card = nullptr;
        QTRY_VERIFY((card = w.page->findChild<ChoiceCard *>("readingAidChoice")));
        // The default differs from both modes in the data, so each click below is a real change.
        QCOMPARE(card->value(), QVariant(int(RubyMode::kanjiWithRuby)));
        card->row(mode)->click();
        QTRY_COMPARE(w.stored("ruby_mode"), std::optional<QString>(stored));
        // The provider must follow too, not just the row, since the window's label modes were
        // installed from it.
        QCOMPARE(int(w.scope.get(rubyModeProvider).value()), mode);
        QVERIFY(card->row(mode)->isChecked());
    }

    // A spinner until the settings map has been read, then the list.
    void listWaitsForTheSettings()
    {
        // Built by hand because PageWorld's constructor waits until the settings are there, and
        // the state before that is what is tested here.
        Scope scope;
        PalvoAccountDb::currentUid = QStringLiteral("general-sections-loading");
        installAppServices(scope);
        QWidget window;
        installLocalizations(&window, &scope.get(appLocaleProvider));
        installSettingsAnimations(&window, scope);
        auto *page = makeSettingsPage(scope, {}, &window);
        window.show();
        // No event loop has run since the page was made, so the read cannot have been delivered
        // yet.
        QVERIFY(!scope.get(allSettingsProvider).hasValue());
        auto *body = page->findChild<QStackedWidget *>();
        QVERIFY(body);
        auto *spinner = page->findChild<QWidget *>("settingsLoading");
        // The list exists from the start beside the spinner; the stack decides which one shows. So
        // the test asks which of them lies inside the current page, not whether it exists.
        QVERIFY(spinner && body->currentWidget()->isAncestorOf(spinner));
        auto *sync = page->findChild<SwitchCard *>("videoFileSyncSwitch");
        QVERIFY(sync && !body->currentWidget()->isAncestorOf(sync));
        QTRY_VERIFY(body->currentWidget()->isAncestorOf(sync));
        QTRY_VERIFY(sync->isVisible());
        delete page;
        await(scope.get(appDatabaseProvider).close());
    }

    // A settings table that cannot be read: the error text in place of the list.
    void listGivesWayToTheReadError()
    {
        Scope scope;
        PalvoAccountDb::currentUid = QStringLiteral("general-sections-unreadable");
        installAppServices(scope);
        AppDatabase &db = scope.get(appDatabaseProvider);
        // Renamed before the page is built, so its read of the settings meets a missing table
        // while the database itself stays open.
        QVERIFY(await(db.transaction([](SqlSession &s) {
                    s.execute(QStringLiteral("ALTER TABLE app_settings RENAME TO app_settings_elsewhere"));
                })).ok());
        QWidget window;
        installLocalizations(&window, &scope.get(appLocaleProvider));
        installSettingsAnimations(&window, scope);
        auto *page = makeSettingsPage(scope, {}, &window);
        window.show();
        auto *failure = page->findChild<QLabel *>("settingsError");
        QVERIFY(failure);
        QTRY_VERIFY(failure->isVisible());
        // The text carries the database's own message after the prefix, and that message names the
        // table that could not be found.
        QVERIFY2(failure->text().startsWith("Error: ") && failure->text().contains("app_settings"),
                 qPrintable(failure->text()));
        // The switch is still built, as part of the hidden list, so it is its visibility that is
        // checked.
        QVERIFY(!page->findChild<SwitchCard *>("videoFileSyncSwitch")->isVisible());
        delete page;
        await(db.close());
    }

    // Back (76 to 150 wide by the window), the settings chip, then the edit lock,
    // kiosk and account actions in this order.
    void appBar_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("backWidth");
        QTest::newRow("narrow") << 500 << 76;
        // 113 is halfway between 76 and 150, so this row shows that the width grows with the
        // window. A rule that jumped from one end to the other would pass the outer rows and fail
        // here.
        QTest::newRow("between") << 850 << 113;
        QTest::newRow("wide") << 1400 << 150;
    }
    void appBar()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, backWidth);
        PageWorld w;
        w.window.resize(windowWidth, 800);
        SettingsPage::Options options;
        options.prompts = w.script.prompts();
        options.go = [&](const QString &to) { w.went << to; };
        // A second page, built after the window took its new width, so the button is sized for
        // that width and not for the world's 900.
        auto *rebuilt = makeSettingsPage(w.scope, std::move(options), &w.window);
        rebuilt->show();
        auto *back = rebuilt->findChild<LabeledIconButton *>("settingsBackButton");
        QVERIFY(back);
        QCOMPARE(back->sizeHint().width(), backWidth); // its natural width; a crowded bar may shrink it
        QTest::mouseClick(back, Qt::LeftButton);
        // The whole list is compared, so one click must lead to the library exactly once.
        QCOMPARE(w.went, QStringList{"/library"});

        QWidget *bar = rebuilt->findChild<QWidget *>("settingsAppBar");
        QStringList order;
        // children() follows the order in which widgets joined the bar, not their position on
        // screen. Adding them in another order would change the result. Children of other kinds,
        // such as a layout, match no cast and are skipped.
        for (QObject *child : bar->children()) {
            if (qobject_cast<LabeledIconButton *>(child))
                order << "back";
            else if (qobject_cast<PalvoPlaceChip *>(child))
                order << "chip";
            else if (qobject_cast<EditLockToggleButton *>(child))
                order << "edit lock";
            else if (qobject_cast<KioskModeToggleButton *>(child))
                order << "kiosk";
            else if (qobject_cast<AccountBadge *>(child))
                order << "account";
        }
        QCOMPARE(order, (QStringList{"back", "chip", "edit lock", "kiosk", "account"}));
        // Deleted by hand while w is whole: its go callback refers to w, and the world's
        // destructor deletes just its own page before closing the database.
        delete rebuilt;
    }
};

QTEST_MAIN(TstGeneralSections)
#include "tst_general_sections.moc"
