/*
 * Runs the app-bar buttons against a real database in a temporary folder. makeScope() replaces the
 * database, repository and kiosk providers, settingsKitServices() turns that scope into the
 * services the buttons receive, and each tap is followed from the button through its notifier to
 * the stored row. Taps finish asynchronously, so the checks poll. The steps build on each other:
 * the lock must be loaded before the first tap, and the PIN is set only after the unlock without
 * one.
 */
#include "db_test_support.h"

#include "features/settings/model/edit_lock.h"
#include "features/settings/model/kid_lock_pin.h"
#include "features/settings/view/pin_keypad.h"
#include "features/settings/view/settings_kit.h"
#include "shell/routes/settings_route.h"
#include "features/settings/settings_providers.h"

#include "core/widgets/toggles.h"

#include <QPushButton>
#include <QTest>

// The kit's app-bar toggles driven by this feature's services.
class TestSettingsKit : public QObject
{
    Q_OBJECT

private:
    // Declared first because m_folders takes its path during construction; being destroyed last,
    // it also removes the folder after the other members are gone.
    QTemporaryDir m_dir;
    FixedStandardFolders m_folders{m_dir.path()};
    MemoryPreferences m_preferences;

    std::unique_ptr<Scope> makeScope()
    {
        QDir().mkpath(m_folders.applicationSupport());
        auto scope = std::make_unique<Scope>();
        // The repository below takes its database from this same scope, so row() reads from the
        // database the buttons write to.
        scope->override(appDatabaseProvider,
                        [this](Scope &) { return std::make_unique<AppDatabase>(m_folders, m_preferences); });
        scope->override(settingsRepositoryProvider, [this](Scope &s) {
            return std::make_unique<SettingsRepository>(s.get(appDatabaseProvider), m_preferences);
        });
        scope->override(kioskModeProvider, [](Scope &s) {
            return std::make_unique<KioskModeState>(s.get(settingsRepositoryProvider), nullptr);
        });
        return scope;
    }
    QString row(Scope &scope, const QString &key)
    {
        const auto value = await(scope.get(appDatabaseProvider).getSetting(key));
        return value.ok() && value.value() ? *value.value() : QStringLiteral("<none>");
    }

private slots:
    void toggleButtonsUseTheServices()
    {
        // Created before the window, so the buttons are destroyed while the services they use
        // still exist.
        auto scope = makeScope();
        QWidget window;
        window.resize(800, 600);
        installSettingsAnimations(&window, *scope);
        const KitServices kit = settingsKitServices(*scope);
        auto *lockButton = new EditLockToggleButton(kit.editLock, kit.pinPrompt, std::nullopt, false, false, &window);
        auto *kioskButton = new KioskModeToggleButton(kit.kiosk, std::nullopt, std::nullopt, false, false, &window);
        window.show();
        EditLockNotifier &lock = scope->get(editLockedProvider);
        // The lock is read from the database in the background. With nothing stored it comes up
        // locked, which the next check relies on.
        QTRY_VERIFY_WITH_TIMEOUT(lock.isLoaded(), 5000);
        QVERIFY(lockButton->showsLocked());

        // No PIN: unlocking shows nothing.
        lockButton->tap();
        QTRY_VERIFY_WITH_TIMEOUT(!lock.isLocked(), 5000);
        QVERIFY(!window.findChild<PinKeypad *>());
        QVERIFY(!lockButton->showsLocked());
        // The row is polled apart from the notifier's state, since the write may land later than
        // the change in memory.
        QTRY_COMPARE_WITH_TIMEOUT(row(*scope, "edit_locked"), QStringLiteral("false"), 5000);

        // With a PIN, locking never asks; unlocking asks and a wrong number keeps the lock.
        DB_OK(await(KidLockPin::set(scope->get(appDatabaseProvider), "4321")));
        lockButton->tap();
        QTRY_VERIFY_WITH_TIMEOUT(lock.isLocked(), 5000); // once stored
        QVERIFY(!window.findChild<PinKeypad *>());
        lockButton->tap();
        QTRY_VERIFY_WITH_TIMEOUT(window.findChild<PinKeypad *>(), 5000);
        // Types 1234 against the stored 4321. The fourth digit submits without a confirm key, and
        // the keypad closes on the mismatch.
        for (const char *key : {"pinKey1", "pinKey2", "pinKey3", "pinKey4"})
            QTest::mouseClick(window.findChild<QPushButton *>(key), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!window.findChild<PinKeypad *>(), 5000);
        QVERIFY(lock.isLocked());

        KioskModeState &kiosk = scope->get(kioskModeProvider);
        kioskButton->tap();
        QTRY_VERIFY_WITH_TIMEOUT(kiosk.isOn(), 5000); // once stored
        QVERIFY(kioskButton->showsOn());
        QCOMPARE(row(*scope, "kiosk_mode"), QStringLiteral("true"));

        // Starts as true so that the false checked below can only have come from the callback;
        // answered tells a reply from no reply.
        bool seen = true;
        bool answered = false;
        kit.helpSeen->getHelpSeen("help_seen_player", [&](bool s) {
            seen = s;
            answered = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
        QVERIFY(!seen);
        kit.helpSeen->setHelpSeen("help_seen_player", {});
        QTRY_COMPARE_WITH_TIMEOUT(row(*scope, "help_seen_player"), QStringLiteral("true"), 5000);
        // The setting installed on the window is found from a child button, and it must be the
        // scope's own object, not a copy.
        QCOMPARE(animationsSettingFor(lockButton), &scope->get(animationsEnabledProvider));
        // Waits for the close while the scope still owns the database, before the temporary folder
        // is removed.
        await(scope->get(appDatabaseProvider).close());
    }
};

QTEST_MAIN(TestSettingsKit)
#include "tst_settings_kit.moc"
