/*
 * Drives the profile selection page and its add and edit dialog through a real database, the way a
 * family would use them. World prepares the database, the observers and a window, and each test
 * builds a page from them, sometimes with one service replaced by a scripted one. A tap goes
 * through the page to the database and the active profile, and its navigation ends up in a list of
 * strings instead of a router. The data loads asynchronously, so tests call ready() before they
 * build the page and retry whatever depends on a write.
 */
#include "features/profiles/view/add_profile_dialog.h"
#include "features/profiles/model/profile_icons.h"
#include "features/profiles/profile_providers.h"
#include "features/profiles/view/profile_selector_page.h"
#include "features/profiles/view/profile_circle.h"
#include "features/profiles/model/profile_grid_metrics.h"

#include "core/i18n/l10n.h"
#include "core/theme/child_friendly_theme.h"
#include "core/i18n/locale_controller.h"
#include "db_test_support.h"
#include "features/settings/model/edit_lock.h"
#include "features/settings/model/settings_repository.h"
#include "features/settings/model/settings_state.h"
#include "core/widgets/kit_services.h"
#include "core/widgets/logo.h"
#include "core/platform/url_launcher.h"
#include "features/settings/view/first_use_screens.h"
#include "fake_clock.h"

#include <QAbstractButton>
#include <QListWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Records the kind of playlist without its profile id, as the tests here check just which pushes
// happen and in what order.
class RecordingPush : public ProfilePushSink
{
public:
    QStringList calls;
    void pushProfileUpsert(const Profile &p) override { calls << "profile:" + p.name; }
    void pushPlaylistUpsert(const Playlist &p) override { calls << (p.isUncategorized ? "playlist:unsorted" : "playlist"); }
};

// A real account database with two profiles (one with a playlist entry) and the page's services.
struct World
{
    // Must stay the first member: the services below take references to its database, and members
    // are constructed in the order of declaration.
    DbFixture dbf;
    SettingsRepository settings{*dbf.db, dbf.preferences};
    AllProfiles profiles{*dbf.db};
    ProfileVideoCounts counts{*dbf.db};
    EditLockNotifier lock{*dbf.db};
    ActiveProfileState active;
    RecordingPush push;
    // The constructor's initialiser takes precedence over this default, so the language passed to
    // World is the one restored.
    MemoryAppLocaleStore store{"en"};
    LocaleController controller{store};
    QWidget window;
    QStringList went;
    qint64 busy = 0, idle = 0;

    // Fills the database after the observers above were constructed, so their first result may be
    // incomplete. That is why ready() checks content and not merely that something was loaded.
    explicit World(const char *language = "en") : store(language)
    {
        controller.restore().waitForFinished();
        installLocalizations(&window, &controller);
        window.resize(1200, 800);
        window.show(); // the page follows its width once shown
        // With the seeded profile these make three, the number that ready() and several tests
        // count on.
        busy = await(dbf.db->createProfile("Busy", 1, "icon:1")).value();
        idle = await(dbf.db->createProfile("Idle", 2, "icon:2")).value();
        const qint64 video = await(dbf.db->insert(dbf.db->videos(), VideosCompanion::insert("Warm-up", "local"))).value();
        // The video goes into the unsorted playlist that createProfile made for Busy, which gives
        // that profile a count of one and Idle none.
        const auto unsorted = await(dbf.db->getSingle(Select(dbf.db->playlists()).where(dbf.db->playlists().profileId.eq(busy))))
                                  .value();
        await(dbf.db->insert(dbf.db->playlistVideos(), PlaylistVideosCompanion::insert(unsorted->id, video)));
    }
    // The caller owns the page although the window is its parent. It is declared after World in
    // the tests and so destroyed first, and a QWidget leaves its parent when it is deleted.
    std::unique_ptr<ProfileSelectorPage> page(int width)
    {
        // Filled by position, so the order has to match the declaration of Deps, here and in the
        // tests that build their own.
        ProfileSelectorPage::Deps d{dbf.db.get(), &settings, &profiles, &counts, &lock, &active, &push, &controller,
                                    [this](const QString &to) { went << to; }, std::nullopt, {}};
        auto p = std::make_unique<ProfileSelectorPage>(d, &window);
        p->show();
        p->resize(width, 700);
        return p;
    }
    bool ready()
    {
        // Three sources load independently. The count for Busy matters as much as the list, since
        // it decides whether that card may be deleted.
        return QTest::qWaitFor([&] { return profiles.value().size() >= 3 && counts.value().value(busy, 0) > 0 && lock.isLoaded(); }, 10000);
    }
};

// Reports success without opening anything, so the first-use screens can run without starting a
// browser.
class NoUrls : public UrlLauncher
{
public:
    bool openUrl(const QUrl &) override { return true; }
};

// Answers the PIN question as scripted and counts the questions.
class ScriptedPin : public PinPrompt
{
public:
    bool answer = true;
    int asked = 0;
    // Calls done before it returns, so a test can look at the outcome directly after the click.
    void askPinToUnlock(QWidget *, std::function<void(bool)> done) override
    {
        ++asked;
        done(answer);
    }
};

} // namespace

class TstProfileSelectorPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void gridByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("card");
        QTest::newRow("1000") << 1000 << 4 << 140;
        QTest::newRow("600") << 600 << 3 << 140;
        QTest::newRow("300") << 300 << 2 << 98;
        QTest::newRow("200") << 200 << 2 << 76;
    }
    // Expects the numbers the metrics give for the same widths, here reached through the page's
    // real width after a resize.
    void gridByWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(int, card);
        World w;
        QVERIFY(w.ready());
        auto page = w.page(width);
        QCOMPARE(page->columns(), columns);
        QCOMPARE(page->cardSize(), card);
    }

    // Each circle shows whole, its shadow too, whatever the window's size; the
    // page is the window here, under the application's style, as in the program.
    void circlesAreDrawnWhole_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1600x1000") << QSize(1600, 1000);
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("800x600") << QSize(800, 600);
        QTest::newRow("600x900") << QSize(600, 900);
        QTest::newRow("360x800") << QSize(360, 800);
    }
    void circlesAreDrawnWhole()
    {
        QFETCH(QSize, window);
        World w;
        QVERIFY(w.ready());
        ProfileSelectorPage::Deps d{w.dbf.db.get(), &w.settings, &w.profiles, &w.counts, &w.lock, &w.active, &w.push,
                                    &w.controller, {}, std::nullopt, {}};
        QVERIFY(await(w.lock.setLocked(false)).ok()); // the add card too
        ProfileSelectorPage page(d);
        installLocalizations(&page, &w.controller);
        // Style sheets can change sizes and margins, so clipping is checked with the theme applied
        // to the page itself.
        const PalvoTheme theme = ChildFriendlyTheme::build();
        page.setPalette(theme.palette);
        page.setStyleSheet(theme.styleSheet);
        page.resize(window);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The seeded profile, Busy and Idle; the add card is a different widget and is added to
        // the list by its object name.
        QTRY_COMPARE(page.findChildren<ProfileCircle *>().size(), 3);
        // The page has no parent here, so its width is the window's and the expected size can be
        // computed from it.
        QTRY_COMPARE(page.cardSize(), profileGridMetrics(window.width()).cardSize);
        const int s = page.cardSize();
        QList<QWidget *> circles;
        for (ProfileCircle *circle : page.findChildren<ProfileCircle *>())
            circles << circle;
        QTRY_VERIFY(page.findChild<QWidget *>(QStringLiteral("addProfile")));
        circles << page.findChild<QWidget *>(QStringLiteral("addProfile"));
        for (QWidget *circle : circles) {
            QVERIFY(circle->isVisible());
            QVERIFY(circle->width() == s && circle->height() >= s);
            // The visible region leaves out what ancestors cut off or siblings cover. If its
            // bounds equal the whole rectangle, no edge of the circle is clipped.
            QCOMPARE(circle->visibleRegion().boundingRect(), circle->rect());
        }
    }

    void lockDecidesTheMarks_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("locked") << true;
        QTest::newRow("unlocked") << false;
    }
    void lockDecidesTheMarks()
    {
        QFETCH(bool, locked);
        World w;
        QVERIFY(w.ready());
        QVERIFY(await(w.lock.setLocked(locked)).ok());
        auto page = w.page(800);
        QTRY_VERIFY(page->cards().size() >= 3);
        QList<ProfileSelectorPage::CardInfo> cards = page->cards();
        // The add card comes last and carries the id 0, which marks it as no profile. It is
        // removed before the loop, whose rules apply to profiles.
        const bool hasAdd = cards.last().id == 0;
        QCOMPARE(hasAdd, !locked);
        if (hasAdd)
            cards.removeLast();
        for (const auto &c : cards) {
            QCOMPARE(c.editBadge, !locked);
            QCOMPARE(c.deleteMark, !locked && c.id != w.busy); // a profile with entries cannot be deleted here
        }
        // A tap still chooses: set at once, stored, then the library.
        page->tapCard(w.idle);
        QCOMPARE(w.active.value(), std::optional<qint64>(w.idle));
        QTRY_COMPARE(w.went, QStringList{"/library"});
        // Needs no retry: by the time the page leads on, the choice has been stored.
        QCOMPARE(await(w.settings.getActiveProfileId()).value(), std::optional<qint64>(w.idle));
    }

    // On first use a profile chosen before the consent and the age were answered
    // leads on only once they were: a quick tap skips no screen and leaves none
    // over the library. With nothing to ask it leads on once the page looked.
    void aChoiceWaitsForTheFirstUseScreens_data()
    {
        QTest::addColumn<int>("tapAtMs");
        QTest::addColumn<bool>("firstUse");
        QTest::newRow("tapped before the wait ended") << 100 << true;
        QTest::newRow("tapped while the consent is read") << kFirstUseDelayMs << true;
        QTest::newRow("nothing to ask") << 100 << false;
    }
    // Puts the page's wait on a fake clock, so the tap can be placed before the first-use delay
    // ends or exactly at its end. The choice is stored at once in every row; what differs is when
    // the navigation follows.
    void aChoiceWaitsForTheFirstUseScreens()
    {
        QFETCH(int, tapAtMs);
        QFETCH(bool, firstUse);
        World w;
        QVERIFY(w.ready());
        AgeBandState band;
        NoUrls urls;
        FakeClock timers;
        if (!firstUse) {
            // A stored consent version together with a known age band leaves the page nothing to
            // ask.
            DB_OK(await(w.dbf.db->setSetting("consent_policy_version", SettingsRepository::kConsentPolicyVersion)));
            band.set(AgeBand::adult);
        }
        ProfileSelectorPage::Deps d{w.dbf.db.get(), &w.settings, &w.profiles, &w.counts, &w.lock, &w.active, &w.push,
                                    &w.controller, [&](const QString &to) { w.went << to; },
                                    FirstUseDeps{&w.settings, &band, &urls, QUrl("http://127.0.0.1:9/"), &timers}, {}};
        ProfileSelectorPage page(d, &w.window);
        page.show();
        const auto consent = [&] { return w.window.findChild<ConsentScreen *>(); };
        const auto sheet = [&] { return w.window.findChild<AgeScreenSheet *>(); };
        timers.advanceToMs(tapAtMs);
        // The consent's read is queued before the choice's write, so it is answered first.
        page.tapCard(w.idle);
        // The choice is written even while the navigation is held back. Waiting here also lets the
        // earlier queued read finish.
        QTRY_COMPARE(await(w.settings.getActiveProfileId()).value(), std::optional<qint64>(w.idle));
        // Completes the delay for the rows tapped at 100 ms; in the middle row the clock is
        // already there.
        timers.advanceToMs(kFirstUseDelayMs);
        if (!firstUse) {
            QTRY_COMPARE(w.went, QStringList{"/library"});
            QVERIFY(!consent() && !sheet());
            return;
        }
        QTRY_VERIFY(consent());
        // Gives a premature navigation the chance to happen, so that the empty list below means
        // something.
        QCoreApplication::processEvents();
        QVERIFY(w.went.isEmpty());
        consent()->agreeButton()->click();
        QTRY_VERIFY(sheet());
        // Agreeing is just the first of two answers; the library must still wait for the age.
        QVERIFY(w.went.isEmpty());
        // A row is picked before confirming, so that the sheet has an age to hand over.
        sheet()->years()->setCurrentRow(40);
        sheet()->confirmButton()->click();
        QTRY_COMPARE(w.went, QStringList{"/library"});
        QVERIFY(!consent() && !sheet());
    }

    void deletingTheActiveProfileClearsIt()
    {
        World w;
        QVERIFY(w.ready());
        QVERIFY(await(w.lock.setLocked(false)).ok());
        ProfileSelectorPage::Deps d{w.dbf.db.get(), &w.settings, &w.profiles, &w.counts, &w.lock, &w.active, &w.push,
                                    nullptr, [&](const QString &to) { w.went << to; }, std::nullopt,
                                    [](QWidget *, const QString &title, const QString &, std::function<void(bool)> done) {
                                        QCOMPARE(title, QStringLiteral("Delete \"Idle\"?"));
                                        done(true);
                                    }};
        ProfileSelectorPage page(d, &w.window);
        page.tapCard(w.idle);
        // Waits until the choice has been stored and has led on. Otherwise its write could land
        // after the deletion and bring the old id back.
        QTRY_COMPARE(w.went.size(), 1);
        page.tapDelete(w.idle);
        // Memory, settings and cards are checked one by one, since each is updated on its own
        // path.
        QTRY_COMPARE(w.active.value(), std::nullopt);
        QTRY_COMPARE(await(w.settings.getActiveProfileId()).value(), std::nullopt);
        QTRY_VERIFY(std::none_of(page.cards().cbegin(), page.cards().cend(), [&](const auto &c) { return c.id == w.idle; }));
    }

    // Logo and tagline above the title; the kiosk toggle only while kiosk mode is on.
    void headerParts()
    {
        World w;
        QVERIFY(w.ready());
        KioskModeState kiosk(w.settings, nullptr);
        ProfileSelectorPage::Deps d{w.dbf.db.get(), &w.settings, &w.profiles, &w.counts, &w.lock, &w.active, &w.push,
                                    &w.controller, {}, std::nullopt, {}};
        // Assigned by name, since this service is not part of the positional list above.
        d.kiosk = &kiosk;
        ProfileSelectorPage page(d, &w.window);
        page.resize(1000, 800);
        page.show();
        QVERIFY(page.logo() && page.logo()->isVisible() && page.logo()->animates());
        QCOMPARE(page.logoSize(), 56);
        QCOMPARE(page.findChild<QLabel *>("profilesTagline")->text(), l10n(&page).appTagline());
        QVERIFY(!page.findChild<QLabel *>("profilesTagline")->text().isEmpty());
        QVERIFY(page.logo()->y() < page.findChild<QLabel *>("profilesTagline")->y());
        QVERIFY(page.findChild<QLabel *>("profilesTagline")->y() < page.findChild<QLabel *>("profilesTitle")->y());
        QVERIFY(!page.kioskToggle()->isVisible());
        // The toggle has to follow the state while the page is open, without being rebuilt.
        kiosk.setState(true);
        QVERIFY(page.kioskToggle()->isVisible());
        QVERIFY(page.kioskToggle()->x() > page.width() / 2); // the top end corner
        QVERIFY(page.kioskToggle()->y() < page.logo()->y());
        // The width stays at 1000, so it is the lower height that shrinks the logo from 56 to 44.
        page.resize(1000, 700); // compact
        QCOMPARE(page.logoSize(), 44);
        QVERIFY(page.logo()->animates());
    }

    // The grid waits for the profile list with a spinner, and names a failure in red.
    void gridWhileLoadingAndOnError()
    {
        World w;
        QVERIFY(w.ready());
        AllProfiles fresh(*w.dbf.db); // its first read has not come back yet
        ProfileSelectorPage::Deps d{w.dbf.db.get(), &w.settings, &fresh, &w.counts, &w.lock, &w.active, &w.push,
                                    &w.controller, {}, std::nullopt, {}};
        ProfileSelectorPage page(d, &w.window);
        page.show();
        // No event runs between constructing the list and this line, so its first read cannot have
        // arrived and the spinner must be up.
        QCOMPARE(page.gridState(), QStringLiteral("spinner"));
        QVERIFY(page.findChild<QWidget *>("profilesLoading")->isVisible());
        QTRY_COMPARE(page.gridState(), QStringLiteral("grid"));
        // Equal numbers show that nothing but profiles is in the grid.
        QCOMPARE(page.cards().size(), w.profiles.value().size()); // locked: no add card

        DbFixture broken;
        // Any query will do here: it opens the database, which has to have its tables before one
        // of them can be renamed.
        QVERIFY(await(broken.db->getSetting("edit_locked")).ok()); // the schema is made
        // Renaming the table makes the read of the profiles fail for real. The observer is created
        // afterwards, so its very first read is the failing one.
        QVERIFY(RawDb(broken.path(), 5000).exec("ALTER TABLE profiles RENAME TO profiles_gone"));
        AllProfiles failing(*broken.db);
        ProfileSelectorPage::Deps bd{broken.db.get(), &w.settings, &failing, &w.counts, &w.lock, &w.active, &w.push,
                                     &w.controller, {}, std::nullopt, {}};
        ProfileSelectorPage brokenPage(bd, &w.window);
        brokenPage.show();
        QTRY_COMPARE(brokenPage.gridState(), QStringLiteral("error"));
        // The error text must carry the cause, recognised here by the name of the table that can't
        // be found.
        QVERIFY2(brokenPage.errorText().contains("profiles"), qPrintable(brokenPage.errorText()));
        auto *error = brokenPage.findChild<QLabel *>("profilesError");
        QVERIFY(error->isVisible());
        QVERIFY(error->styleSheet().contains("#D32F2F"));
    }

    // Under the edit lock with no profile left the add card still shows; its tap asks
    // for the PIN first and the lock stays on either way.
    void addCardUnderTheLockWhenNoProfileIsLeft_data()
    {
        QTest::addColumn<bool>("pinAnswer");
        QTest::newRow("right PIN") << true;
        QTest::newRow("no PIN given") << false;
    }
    // The lock normally hides the add card, but with no profile left that would leave the family
    // stuck on an empty page. The test empties the list, answers the PIN question either way, and
    // then adds a profile to see the card disappear again.
    void addCardUnderTheLockWhenNoProfileIsLeft()
    {
        QFETCH(bool, pinAnswer);
        World w;
        QVERIFY(w.ready());
        // A fresh database starts locked, so the test does not have to set it.
        QVERIFY(w.lock.isLocked());
        ScriptedPin pin;
        pin.answer = pinAnswer;
        ProfileSelectorPage::Deps d{w.dbf.db.get(), &w.settings, &w.profiles, &w.counts, &w.lock, &w.active, &w.push,
                                    &w.controller, {}, std::nullopt, {}};
        d.pin = &pin;
        ProfileSelectorPage page(d, &w.window);
        page.show();
        const auto hasAdd = [&] {
            return std::any_of(page.cards().cbegin(), page.cards().cend(), [](const auto &c) { return c.id == 0; });
        };
        QVERIFY(!hasAdd()); // profiles to choose: the lock hides it as always
        const QList<Profile> all = w.profiles.value(); // a copy: each await lets the list change
        for (const Profile &p : all)
            QVERIFY(await(w.dbf.db->deleteProfile(p.id)).ok());
        QTRY_VERIFY(w.profiles.value().isEmpty());
        QTRY_VERIFY(hasAdd());
        QVERIFY(page.findChild<QAbstractButton *>("addProfile")->isVisible());
        page.findChild<QAbstractButton *>("addProfile")->click();
        // The scripted prompt answers within the click, so both the question and the dialog can be
        // checked without waiting.
        QCOMPARE(pin.asked, 1);
        QCOMPARE(bool(w.window.findChild<AddProfileDialog *>()), pinAnswer);
        QVERIFY(w.lock.isLocked());
        // Entered just for the right PIN; without a PIN there is no dialog and the test ends here.
        if (auto *dialog = w.window.findChild<AddProfileDialog *>()) {
            dialog->nameField()->setText("Noa");
            dialog->saveButton()->click();
            QTRY_COMPARE(w.profiles.value().size(), 1);
            QTRY_VERIFY(!hasAdd()); // a profile to choose again: locked as before
            QVERIFY(w.lock.isLocked());
        }
    }

    // Blank names, spaces included, are refused at once and leave the dialog open. A valid name is
    // trimmed and then stored as typed, so the angle brackets are kept as characters and not read
    // as markup.
    void addDialogNeedsAName()
    {
        World w;
        QVERIFY(w.ready());
        std::optional<bool> saved;
        // The empty profile argument asks for a new profile. QPointer turns null when the dialog
        // is deleted, which is how the test sees that it has closed.
        QPointer<AddProfileDialog> dialog = showEditProfileDialog(&w.window, *w.dbf.db, &w.push, std::nullopt,
                                                                  [&](bool s) { saved = s; });
        for (const QString &blank : {QString(), QStringLiteral("   ")}) {
            dialog->nameField()->setText(blank);
            dialog->saveButton()->click();
            QCOMPARE(dialog->errorText(), QStringLiteral("Please enter a name"));
            QVERIFY(dialog);
        }
        dialog->nameField()->setText(" <b>Leo</b> ");
        dialog->selectColor(3);
        dialog->selectIcon(42);
        dialog->saveButton()->click();
        QTRY_VERIFY(saved.has_value());
        QVERIFY(*saved);
        QVERIFY(!dialog);
        // The list shows that the two refused attempts pushed nothing.
        QCOMPARE(w.push.calls, (QStringList{"profile:<b>Leo</b>", "playlist:unsorted"}));
        const auto rows = await(w.dbf.db->get(Select(w.dbf.db->profiles()).where(w.dbf.db->profiles().name.eq(QStringLiteral("<b>Leo</b>"))))).value();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].emoji, QStringLiteral("icon:42"));
        // The index passed to selectColor is the position in kProfileColors.
        QCOMPARE(rows[0].color, qint64(kProfileColors[3]));
        QCOMPARE(w.active.value(), std::nullopt); // a new profile does not become active
    }

    // The seeded profile's stored name is Japanese; the dialog shows it in the
    // interface language and, left as shown, keeps it stored as seeded so a device
    // in another language still shows its own name. Typing a name stores that.
    void editDialogShowsTheSeededNameInTheInterfaceLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("shown");
        QTest::newRow("fr") << "fr" << QStringLiteral("Entraînement");
        QTest::newRow("ja") << "ja" << QStringLiteral("れんしゅう");
        QTest::newRow("en") << "en" << QStringLiteral("Practice");
    }
    void editDialogShowsTheSeededNameInTheInterfaceLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, shown);
        World w(qPrintable(language));
        QVERIFY(w.ready());
        // Looks the row up by its stored Japanese name, so an empty result later proves that the
        // name has changed.
        const auto seedRow = [&] {
            return await(w.dbf.db->getSingle(Select(w.dbf.db->profiles()).where(w.dbf.db->profiles().name.eq(QStringLiteral("じぶん")))))
                .value();
        };
        const std::optional<Profile> seed = seedRow();
        QVERIFY(seed);
        // Opens the dialog, applies a change and saves. It returns the name the field showed on
        // opening, or a marker if the save failed, so one comparison covers both.
        const auto edit = [&](const Profile &profile, const std::function<void(AddProfileDialog *)> &change) {
            std::optional<bool> saved;
            QPointer<AddProfileDialog> dialog = showEditProfileDialog(&w.window, *w.dbf.db, &w.push, profile, [&](bool s) { saved = s; });
            const QString field = dialog->nameField()->text();
            change(dialog);
            dialog->saveButton()->click();
            return QTest::qWaitFor([&] { return saved.has_value(); }, 10000) && *saved ? field : QStringLiteral("(not saved)");
        };

        // Saved as shown, and with spaces around the shown name, only the colour changes.
        QCOMPARE(edit(*seed, [](AddProfileDialog *) {}), shown);
        // The shown name must be recognised after trimming; otherwise the translation would
        // replace the seeded name in the database.
        QCOMPARE(edit(*seed, [&](AddProfileDialog *d) {
                     d->nameField()->setText(QStringLiteral(" ") + shown + QStringLiteral(" "));
                     d->selectColor(6);
                 }),
                 shown);
        std::optional<Profile> after = seedRow();
        QVERIFY(after);
        QCOMPARE(after->color, qint64(kProfileColors[6]));
        // Both saves push the stored name and not the translated one, so other devices don't
        // receive this device's language.
        QCOMPARE(w.push.calls, (QStringList{"profile:じぶん", "profile:じぶん"}));

        QCOMPARE(edit(*after, [](AddProfileDialog *d) { d->nameField()->setText(QStringLiteral("Emma")); }), shown);
        QVERIFY(!seedRow());
        // Found by id this time, as the name it was looked up by is gone.
        const auto renamed = await(w.dbf.db->getSingle(Select(w.dbf.db->profiles()).where(w.dbf.db->profiles().id.eq(seed->id)))).value();
        QVERIFY(renamed);
        QCOMPARE(renamed->name, QStringLiteral("Emma"));
        // A name that is no longer the seed shows as stored.
        QCOMPARE(edit(*renamed, [](AddProfileDialog *) {}), QStringLiteral("Emma"));
    }

    // A save the database refuses keeps the dialog with what was typed and chosen,
    // names the failure, and Save works once the database takes writes again.
    void addDialogKeepsItsDraftWhenTheSaveFails()
    {
        World w;
        QVERIFY(w.ready());
        RawDb raw(w.dbf.path(), 5000);
        // The trigger aborts each insert into the profiles table, which makes the database itself
        // refuse the save. Updates and other tables are not affected.
        QVERIFY(raw.exec("CREATE TRIGGER refuse_profiles BEFORE INSERT ON profiles "
                         "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        std::optional<bool> saved;
        QPointer<AddProfileDialog> dialog = showEditProfileDialog(&w.window, *w.dbf.db, &w.push, std::nullopt,
                                                                  [&](bool s) { saved = s; });
        dialog->nameField()->setText("Mila");
        dialog->selectColor(5);
        dialog->selectIcon(7);
        dialog->saveButton()->click();
        QTRY_VERIFY(!dialog->errorText().isEmpty());
        // The family's words; SQLite's own stay in the log.
        QCOMPARE(dialog->errorText(), QStringLiteral("It couldn't be saved. Please try again."));
        QVERIFY(dialog && dialog->isVisible());
        // The callback must stay silent, because to its receiver a result would mean that the
        // dialog is done.
        QVERIFY(!saved.has_value());
        QCOMPARE(dialog->nameField()->text(), QStringLiteral("Mila"));
        // A push follows a successful write, so a refused one must not reach the sink.
        QVERIFY(w.push.calls.isEmpty());

        QVERIFY(raw.exec("DROP TRIGGER refuse_profiles"));
        // The same dialog is used again and nothing is re-entered, so the row below can come only
        // from the draft it kept.
        dialog->saveButton()->click();
        QTRY_VERIFY(saved.has_value());
        QVERIFY(*saved);
        QVERIFY(!dialog);
        const auto rows = await(w.dbf.db->get(Select(w.dbf.db->profiles()).where(w.dbf.db->profiles().name.eq(QStringLiteral("Mila"))))).value();
        // Exactly one row: the refused attempt left nothing behind that the second could have
        // doubled.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].color, qint64(kProfileColors[5])); // the choices survived the failure
        QCOMPARE(rows[0].emoji, QStringLiteral("icon:7"));
    }
};

// The pages and dialogs are widgets, so the full application object is needed here as well.
QTEST_MAIN(TstProfileSelectorPage)
#include "tst_profile_selector_page.moc"
