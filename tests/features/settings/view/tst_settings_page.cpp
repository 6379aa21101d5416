/*
 * Builds the settings page on the app's own services, once as an installed copy and once as a
 * store package. The platform is set up once for the class; each run then sets an account, fills a
 * scope, installs the localizations and only then makes the page. The header must come first and
 * the other parts must exist, while the update button is there only when the app is not packaged.
 */
#include "shell/routes/settings_route.h"

#include "../../../shell/app_test_support.h"
#include "shell/startup_settings.h"
#include "core/db/account_db.h"
#include "core/i18n/l10n.h"
#include "core/i18n/language_views.h"
#include "features/profiles/view/privacy_section.h"
#include "features/settings/view/practice_sections.h"
#include "features/settings/settings_providers.h"

#include <QLabel>
#include <QTest>

class TstSettingsPage : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() { installTestPlatform(m_dir.path()); }

    void showsTheBuiltSectionsInOrder_data()
    {
        QTest::addColumn<bool>("packaged");
        QTest::newRow("installed") << false;
        QTest::newRow("store package") << true;
    }
    void showsTheBuiltSectionsInOrder()
    {
        QFETCH(bool, packaged);
        // The bool formats as 0 or 1, giving each row its own uid. It is set before the services
        // are installed, so they start under it.
        PalvoAccountDb::currentUid = QStringLiteral("settings-page-%1").arg(packaged);
        Scope scope;
        installAppServices(scope);
        QWidget window;
        window.resize(900, 1200);
        installLocalizations(&window, &scope.get(appLocaleProvider));
        SettingsPage::Options options;
        options.packaged = packaged;
        // Answers false at once, so no real update check runs.
        options.check = [](QWidget *, std::function<void(std::optional<bool>)> done) { done(false); };
        auto *page = makeSettingsPage(scope, std::move(options), &window);
        window.show();
        page->show();
        QVERIFY(!page->sections().isEmpty());
        QCOMPARE(page->sections().first(), SettingsSection::header);
        QCOMPARE(page->findChild<QLabel *>("versionText")->text(), QStringLiteral("v2.8.19"));
        // Compares absence with packaged: the button must be missing for a package and present
        // otherwise.
        QCOMPARE(page->findChild<UpdateCheckButton *>() == nullptr, packaged);
        QVERIFY(page->findChild<PrivacySection *>());
        QVERIFY(page->findChild<LanguageSettingsCard *>());
        QVERIFY(page->findChild<PracticeSections *>());
        QVERIFY(page->findChild<KidLockPinTile *>());
        await(scope.get(appDatabaseProvider).close());
    }
};

QTEST_MAIN(TstSettingsPage)
#include "tst_settings_page.moc"
