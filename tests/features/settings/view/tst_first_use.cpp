/*
 * Checks the consent screen and the age sheet of a first start: when they appear, in what order,
 * what they store and how they look in several languages. Each test builds its own World, which
 * holds the database, the language controller, the window and the fakes the screens work with. The
 * sequence tests go through runFirstUseScreens and move a fake clock by hand, while the others
 * open one screen directly with showIfNeeded. Answers are given through the real buttons and then
 * read back from the settings or the band state. The World must outlive the screens, since they
 * are handed pointers and references into it.
 */
#include "features/settings/view/first_use_screens.h"

#include "core/i18n/l10n.h"
#include "core/i18n/language_views.h"
#include "core/i18n/locale_controller.h"
#include "core/icons/icon_views.h"
#include "core/platform/url_launcher.h"
#include "core/widgets/modal_barrier.h"
#include "db_test_support.h"
#include "features/settings/model/settings_repository.h"
#include "fake_clock.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

class RecordingUrls : public UrlLauncher
{
public:
    QList<QUrl> opened;
    // The comma operator records the address first and then yields true, so the caller sees a
    // successful launch and no browser opens.
    bool openUrl(const QUrl &url) override { return opened.append(url), true; }
};

// A real settings table, a window with a catalogue and a selector page on it.
struct World
{
    DbFixture dbf;
    // Built from dbf, so dbf has to stay declared above it: members are initialised in declaration
    // order. The same holds for store and controller.
    SettingsRepository settings{*dbf.db, dbf.preferences};
    MemoryAppLocaleStore store;
    LocaleController controller{store};
    QWidget window;
    // A child of the window that a test may delete early. The QPointer then turns null, and the
    // window no longer owns the page.
    QPointer<QWidget> page = new QWidget(&window);
    AgeBandState band;
    RecordingUrls urls;
    FakeClock timers;

    explicit World(const QString &locale = "en") : store(locale)
    {
        controller.restore().waitForFinished();
        // Runs the event loop until the controller has resolved the wanted language, for at most 5
        // seconds. A timeout leaves just a warning, and the window is still set up, so a later
        // text check would be the one to fail.
        if (!QTest::qWaitFor([&] { return controller.state().resolved.tag == locale; }, 5000))
            qWarning("locale %s did not load", qPrintable(locale));
        window.resize(900, 700);
        installLocalizations(&window, &controller);
    }
    // Hands out the addresses of this World's own members, with the fake clock in place of real
    // time.
    FirstUseDeps deps() { return {&settings, &band, &urls, QUrl("http://127.0.0.1:9/"), &timers}; }
    // Searches the whole window, not just the page, and gives null when no consent screen is open.
    // The tests use that null as "not shown".
    ConsentScreen *consent() const { return window.findChild<ConsentScreen *>(); }
    AgeScreenSheet *sheet() const { return window.findChild<AgeScreenSheet *>(); }
};

} // namespace

class TstFirstUse : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void screensInOrder_data()
    {
        QTest::addColumn<QString>("storedPolicy"); // "<none>": never agreed
        QTest::addColumn<int>("band");
        QTest::addColumn<bool>("consent");
        QTest::addColumn<bool>("age");
        QTest::newRow("new family") << "<none>" << int(AgeBand::unknown) << true << true;
        QTest::newRow("older policy") << "2025-01-01" << int(AgeBand::adult) << true << false;
        QTest::newRow("agreed, band unknown") << "2026-08-27" << int(AgeBand::unknown) << false << true;
        QTest::newRow("nothing to ask") << "2026-08-27" << int(AgeBand::child) << false << false;
    }
    void screensInOrder()
    {
        QFETCH(QString, storedPolicy);
        QFETCH(int, band);
        QFETCH(bool, consent);
        QFETCH(bool, age);
        World w;
        // Without a write the settings table has no version row at all, which is the case of a
        // family that never agreed.
        if (storedPolicy != "<none>")
            DB_OK(await(w.dbf.db->setSetting("consent_policy_version", storedPolicy)));
        w.band.set(AgeBand(band));
        runFirstUseScreens(w.page, w.deps());
        // One millisecond short of the delay nothing may be open; at the full delay the first
        // screen is due. The pair pins the delay exactly.
        w.timers.advanceToMs(kFirstUseDelayMs - 1);
        QCoreApplication::processEvents();
        QVERIFY(!w.consent() && !w.sheet());
        w.timers.advanceToMs(kFirstUseDelayMs);
        if (consent) {
            QTRY_VERIFY(w.consent());
            QVERIFY(!w.sheet()); // one after the other
            auto *barrier = qobject_cast<ModalBarrier *>(w.consent()->parentWidget());
            QVERIFY(barrier && !barrier->isDismissible());
            // The key goes to the barrier behind the screen, which could otherwise close it.
            // Consent must survive Escape, so agreeing is the way on.
            QTest::keyClick(barrier, Qt::Key_Escape);
            QVERIFY(w.consent());
            w.consent()->agreeButton()->click();
            QTRY_VERIFY(!w.consent());
            // Agreeing stores the same version that the last two data rows start with, so the next
            // start counts as agreed.
            QCOMPARE(await(w.settings.getConsentVersion()).value(), QStringLiteral("2026-08-27"));
            QVERIFY(await(w.settings.getConsentAcceptedAt()).value().has_value());
        }
        // A sheet that is due can be waited for. For one that must stay away, the loop is turned
        // once so queued work gets its chance, and the comparison below then checks its absence.
        if (age)
            QTRY_VERIFY(w.sheet());
        else
            QTest::qWait(0);
        QCOMPARE(bool(w.sheet()), age);
        QCOMPARE(bool(w.consent()), false);
    }

    // Both screens carry the language chip; choosing a language there turns the
    // open screen into it at once and stores the choice.
    void languageChipSwitchesTheOpenScreen_data()
    {
        QTest::addColumn<bool>("consent");
        QTest::newRow("consent") << true;
        QTest::newRow("age sheet") << false;
    }
    void languageChipSwitchesTheOpenScreen()
    {
        QFETCH(bool, consent);
        World w;
        QWidget *screen = nullptr;
        if (consent) {
            ConsentScreen::showIfNeeded(w.page, w.settings, w.urls, QUrl("http://127.0.0.1:9"), [](bool) {}, &w.controller);
            // The assignment sits inside the retried condition, so the search is repeated on each
            // try. The age sheet below is checked without waiting: it must be there when
            // showIfNeeded returns.
            QTRY_VERIFY((screen = w.consent()));
        } else {
            AgeScreenSheet::showIfNeeded(w.page, w.band, w.settings, [](bool) {}, &w.controller);
            QVERIFY((screen = w.sheet()));
        }
        // Reads the catalogue anew at each call, so the same lambda gives the English title now
        // and the French one after the switch.
        const auto title = [&] {
            return consent ? w.controller.catalogue().consentTitle() : w.controller.catalogue().ageTitle();
        };
        const auto shows = [&](const QString &text) {
            for (QLabel *label : screen->findChildren<QLabel *>())
                if (label->text() == text)
                    return true;
            return false;
        };
        const QString english = title();
        QVERIFY(shows(english));
        auto *chip = screen->findChild<QPushButton *>("languageChip");
        QVERIFY(chip);
        QCOMPARE(chip->text(), QStringLiteral("English"));
        chip->click();
        LanguageSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = w.window.findChild<LanguageSheet *>()));
        sheet->choose("fr");
        QTRY_COMPARE(w.store.tag(), QStringLiteral("fr"));
        // Guards the next check. If the catalogue were still English, looking for title() would
        // find the old text and prove nothing.
        QVERIFY(title() != english);
        QTRY_VERIFY(shows(title()));
        QCOMPARE(chip->text(), QStringLiteral("Français"));
    }

    void leavingDuringTheWaitShowsNothing()
    {
        World w;
        runFirstUseScreens(w.page, w.deps());
        w.timers.advanceToMs(200);
        // The page goes away while the delay is still running. Moving the clock on must then open
        // nothing, nor touch the deleted page.
        delete w.page;
        w.timers.advanceToMs(1000);
        QCoreApplication::processEvents();
        QVERIFY(!w.consent() && !w.sheet());
    }

    void birthYearGivesBand_data()
    {
        QTest::addColumn<int>("yearsAgo");
        QTest::addColumn<int>("band");
        QTest::newRow("this year") << 0 << int(AgeBand::child);
        QTest::newRow("15 years ago") << 15 << int(AgeBand::child);
        // The border case: a difference of 15 years still gives child, 16 gives adult. Only the
        // year is asked, so months and days play no part.
        QTest::newRow("16 years ago") << 16 << int(AgeBand::adult);
        QTest::newRow("oldest choice") << 80 << int(AgeBand::adult);
    }
    void birthYearGivesBand()
    {
        QFETCH(int, yearsAgo);
        QFETCH(int, band);
        World w;
        bool done = false;
        AgeScreenSheet::showIfNeeded(w.page, w.band, w.settings, [&](bool shown) { done = shown; });
        AgeScreenSheet *sheet = w.sheet();
        QVERIFY(sheet);
        const int year = QDate::currentDate().year();
        // This year down to 80 years back, both ends included, makes 81 rows. The row number
        // therefore equals the years passed: row 16 is the year 16 years ago, which is why
        // yearsAgo can serve as the row below.
        QCOMPARE(sheet->years()->count(), 81);
        QCOMPARE(sheet->years()->item(0)->text(), QString::number(year));
        QCOMPARE(sheet->years()->item(80)->text(), QString::number(year - 80));
        // No year is selected at first, and without one there is nothing to confirm.
        QVERIFY(!sheet->confirmButton()->isEnabled());
        QTest::keyClick(sheet->parentWidget(), Qt::Key_Escape);
        QVERIFY(w.sheet());

        sheet->years()->setCurrentRow(yearsAgo);
        QVERIFY(sheet->confirmButton()->isEnabled());
        sheet->confirmButton()->click();
        QTRY_VERIFY(done); // the band shows once it is stored
        QCOMPARE(int(w.band.value()), band);
        QVERIFY(!w.sheet());
        QCOMPARE(int(await(w.settings.getAgeBand()).value()), band);

        // Starts as true so that the callback has to run and report false. With the band already
        // known, it must do so before showIfNeeded returns.
        bool again = true;
        AgeScreenSheet::showIfNeeded(w.page, w.band, w.settings, [&](bool shown) { again = shown; });
        QVERIFY(!again); // once per device
    }

    // On a screen with room to spare each point's text still starts beside its
    // icon, however many lines it and the points above it wrap to.
    void consentPointsReadBesideTheirIcons_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("en") << "en";
        QTest::newRow("fr") << "fr";
    }
    void consentPointsReadBesideTheirIcons()
    {
        QFETCH(QString, locale);
        World w(locale);
        w.window.resize(1600, 1000);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        ConsentScreen::showIfNeeded(w.page, w.settings, w.urls, QUrl("http://127.0.0.1:9"), [](bool) {});
        QTRY_VERIFY(w.consent() && w.consent()->isVisible());
        const QList<PalvoIconView *> icons = w.consent()->findChildren<PalvoIconView *>();
        QCOMPARE(icons.size(), 3);
        QWidget *points = icons.first()->parentWidget();
        // Direct children only, so labels nested deeper cannot shift the pairing of texts[i] with
        // icons[i]. The size check below also keeps the index in range.
        const QList<QLabel *> texts = points->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
        QCOMPARE(texts.size(), icons.size());
        // The fault this test looks for needs spare height: with the box no taller than its text
        // requires, labels could not drift away from their icons.
        QTRY_VERIFY(points->height() > points->heightForWidth(points->width())); // room to spare
        const QImage shot = points->grab().toImage();
        for (int i = 0; i < icons.size(); ++i) {
            // Both rectangles are relative to the points widget, the same widget the picture was
            // taken of.
            const QRect icon = icons[i]->geometry(), text = texts[i]->geometry();
            int ink = -1; // the first line of the text's box with dark ink on it
            for (int y = text.top(); y <= text.bottom() && ink < 0; ++y)
                for (int x = text.left(); x <= text.right() && ink < 0; ++x)
                    if (shot.pixelColor(x, y).lightness() < 110)
                        ink = y;
            // The first dark row may start 2 pixels above the icon and no lower than its middle.
            // For an icon from 100 to 123 the middle is 111, so ink from 98 to 111 passes and 112
            // fails.
            QVERIFY2(ink >= icon.top() - 2 && ink <= icon.center().y(),
                     qPrintable(QStringLiteral("point %1 '%2': ink from %3, icon %4..%5")
                                    .arg(i + 1).arg(texts[i]->text().left(30)).arg(ink).arg(icon.top()).arg(icon.bottom())));
        }
    }

    void consentLinksFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("terms");
        QTest::addColumn<QString>("policy");
        QTest::newRow("ja") << "ja" << "/terms.html" << "/privacy.html";
        QTest::newRow("fr") << "fr" << "/terms-fr.html" << "/privacy-fr.html";
        // German has no pages of its own here and falls back to the English ones, while Japanese
        // uses the names without a suffix.
        QTest::newRow("de") << "de" << "/terms-en.html" << "/privacy-en.html";
    }
    void consentLinksFollowTheLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, terms);
        QFETCH(QString, policy);
        World w(locale);
        bool shown = false;
        ConsentScreen::showIfNeeded(w.page, w.settings, w.urls, QUrl("http://127.0.0.1:9"), [&](bool s) { shown = s; });
        QTRY_VERIFY(w.consent());
        w.consent()->openTerms();
        w.consent()->openPolicy();
        QCOMPARE(w.urls.opened.size(), 2);
        // Just the path is compared, since the host comes from the base address passed in above.
        // Entry 0 is the terms and entry 1 the policy, in the order they were opened.
        QCOMPARE(w.urls.opened[0].path(), terms);
        QCOMPARE(w.urls.opened[1].path(), policy);
        QVERIFY(w.consent()); // stays open
    }
};

QTEST_MAIN(TstFirstUse)
#include "tst_first_use.moc"
