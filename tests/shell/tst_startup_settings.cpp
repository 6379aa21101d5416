/*
 * Drives AppState::bootstrap() over a scope with a real database and checks what the stored
 * settings, profile and session turn into. A test picks an account uid, builds a Scope, writes its
 * rows and waits for them, and only then starts AppState, so that bootstrap finds them stored. The
 * window, process runner, exit and clock are fakes, and results are read from the scope's
 * providers, the router and the store. The last test leaves AppState out and checks the order
 * between queued writes, the drain and the closing of the database.
 */
#include "shell/app_state.h"
#include "shell/startup_settings.h"
#include "core/db/account_db.h"
#include "core/db/app_database.h"
#include "core/i18n/locale_controller.h"
#include "core/labels/label_modes.h"
#include "core/platform/app_links.h"
#include "core/platform/platform.h"
#include "core/routing/route_seams.h"
#include "core/routing/router.h"
#include "features/metronome/model/metronome_sound.h"
#include "features/profiles/profile_providers.h"
#include "features/settings/settings_providers.h"
#include "features/voice/model/voice_recognizer.h"

#include "fake_clock.h"
#include "app_test_support.h"
#include "app_fakes.h"
#include "log_capture.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include "features/player/model/pip_layout_mode.h"

#include <QTest>

namespace {

// Answers only whether someone is signed in; readiness stays with the base class, so the test
// still has to call setReady().
struct SignedIn : AuthSeam
{
    bool isSignedIn() const override { return true; }
};
} // namespace

using Rows = QList<QPair<QString, QString>>;
// Lets QTest carry the rows as a column. The alias is needed because the comma inside QPair would
// split the macro's argument.
Q_DECLARE_METATYPE(Rows)

class TestSettingsStartup : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Shared by the tests and raised before each use, so no uid repeats: a full run gives case1 to
    // case3, profiles4, profiles5 and drain6.
    int m_case = 0;

private Q_SLOTS:
    void initTestCase()
    {
        installTestPlatform(m_dir.path());
    }

    // Stored rows end in the state providers; "english" is rewritten in the store.
    void bootstrap_data()
    {
        QTest::addColumn<Rows>("rows");
        // Enum columns are held as int, so the enums need no metatype of their own; the checks
        // cast in the same way.
        QTest::addColumn<int>("ruby");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("adult");
        QTest::addColumn<bool>("kiosk");
        QTest::addColumn<bool>("animations");
        QTest::addColumn<int>("metronome");
        QTest::addColumn<int>("sound");
        QTest::addColumn<bool>("flags"); // overlay, tips and mirror
        QTest::newRow("defaults") << Rows{} << int(RubyMode::kanjiWithRuby) << "system" << false << false << true
                                  << int(MetronomeVisualMode::digital) << int(MetronomeSound::mechanical) << true;
        // The stored "english" outranks the stored "fr": the locale becomes "en" and the ruby mode
        // falls back to kanjiWithRuby.
        QTest::newRow("english") << Rows{{"ruby_mode", "english"}, {"app_locale", "fr"}} << int(RubyMode::kanjiWithRuby)
                                 << "en" << false << false << true << int(MetronomeVisualMode::digital)
                                 << int(MetronomeSound::mechanical) << true;
        // Each value differs from its default, so a setting that was not loaded shows up. The
        // locale stays "system" because no app_locale row is stored.
        QTest::newRow("everything set")
            << Rows{{"ruby_mode", "hiraganaOnly"}, {"display_mode", "adult"}, {"kiosk_mode", "true"},
                    {"animations_enabled", "false"}, {"metronome_visual_mode", "analog"}, {"metronome_sound", "woodBlock"},
                    {"voice_feedback_overlay_enabled", "false"}, {"voice_command_tips_enabled", "false"},
                    {"pip_playback_mirror_enabled", "false"}, {"voice_locale", "enUs"}, {"recording_pip_layout", "overlay"},
                    {"voice_device_id", "mic-7"}}
            << int(RubyMode::hiraganaOnly) << "system" << true << true << false << int(MetronomeVisualMode::analog)
            << int(MetronomeSound::woodBlock) << false;
    }
    void bootstrap()
    {
        QFETCH(Rows, rows);
        PalvoAccountDb::currentUid = QStringLiteral("case%1").arg(++m_case); // a fresh file per row
        // This preference lies outside the account's database, so a new uid does not clear it; a
        // value left by an earlier row could change the locale expected here.
        Platform::preferences().remove(QStringLiteral("palvo.device.app_locale"));
        Scope scope;
        installAppServices(scope);
        AppDatabase &db = scope.get(appDatabaseProvider);
        for (const auto &[key, value] : rows)
            QVERIFY(await(db.setSetting(key, value)).ok());
        // Declared before app and so destroyed after it; window is also read back below.
        RecordingWindow window;
        NoProcessRunner runner;
        RecordingExit exit;
        AppState app(AppEnv{scope, window, nullptr, runner, exit, std::make_unique<FakeClock>(), {}, {}, {}});
        await(app.bootstrap().future);
        QTEST(int(scope.get(rubyModeProvider).value()), "ruby");
        QTEST(scope.get(appLocaleProvider).state().choice, "locale");
        QTEST(scope.get(isAdultModeProvider).value(), "adult");
        QTEST(scope.get(kioskModeProvider).isOn(), "kiosk");
        // The kiosk column is checked twice: in the provider above and in its effect on the
        // window.
        QFETCH(bool, kiosk);
        QCOMPARE(window.fullScreen, kiosk);
        QTEST(scope.get(animationsEnabledProvider).animationsEnabled(), "animations");
        QTEST(int(scope.get(metronomeVisualModeProvider).value()), "metronome");
        QTEST(int(scope.get(metronomeSoundProvider).value()), "sound");
        QFETCH(bool, flags);
        QCOMPARE(scope.get(voiceFeedbackOverlayEnabledProvider).value(), flags);
        QCOMPARE(scope.get(voiceCommandTipsEnabledProvider).value(), flags);
        QCOMPARE(scope.get(pipPlaybackMirrorProvider).value(), flags);
        // The layout follows flags because the one row with false flags also stores "overlay".
        QCOMPARE(scope.get(pipLayoutModeProvider).value(), flags ? PipLayoutMode::sideBySide : PipLayoutMode::overlay);
        // Voice settings have no column; the row's own device entry tells which outcome to expect.
        // Without it the locale is ja and no device is selected.
        const bool voiceSet = rows.contains({"voice_device_id", "mic-7"});
        QCOMPARE(scope.get(voiceLocaleProvider).value(), voiceSet ? SpeechLocale::enUs : SpeechLocale::ja);
        QCOMPARE(scope.get(voiceRecognizerProvider).state().selectedDeviceId,
                 voiceSet ? std::optional<QString>("mic-7") : std::nullopt);
        if (rows.contains({"ruby_mode", "english"})) {
            // Read from the store, not the providers: the next start must find kanjiWithRuby, and
            // "en" in place of "fr".
            QCOMPARE(await(db.getSetting(QStringLiteral("ruby_mode"))).value(), std::optional<QString>("kanjiWithRuby"));
            QCOMPARE(await(scope.get(settingsRepositoryProvider).getAppLocale()).value(), QStringLiteral("en"));
        }
    }

    // Auto-select keeps a stored profile only while it exists.
    void autoSelect_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("existing") << true;
        QTest::newRow("deleted") << false;
    }
    void autoSelect()
    {
        QFETCH(bool, exists);
        PalvoAccountDb::currentUid = QStringLiteral("profiles%1").arg(++m_case);
        Scope scope;
        scope.override(authSeamProvider, [](Scope &) { return std::make_unique<SignedIn>(); }); // before the real one
        installAppServices(scope);
        AppDatabase &db = scope.get(appDatabaseProvider);
        // The test adds no profile itself, so a new database must already hold one; the check
        // below stops the test if it does not.
        const auto ids = await(db.customSelect(QStringLiteral("SELECT id FROM profiles ORDER BY id LIMIT 1")));
        QVERIFY(ids.ok() && !ids.value().isEmpty());
        // Nothing is really deleted: the second row stores an id that no profile is expected to
        // have.
        const qint64 id = exists ? ids.value().first().value(QStringLiteral("id")).toLongLong() : 987654;
        QVERIFY(await(db.setSetting(QStringLiteral("profile_auto_select"), QStringLiteral("true"))).ok());
        QVERIFY(await(db.setSetting(QStringLiteral("active_profile_id"), QString::number(id))).ok());
        // Set before the router is first asked for, so its starting path is already that of a
        // signed-in user.
        scope.get(authSeamProvider).setReady(true);
        Router &router = scope.get(routerProvider);
        // The starting point for the last check: with no profile active yet the router waits here,
        // so reaching /library is the work of bootstrap.
        QCOMPARE(router.currentPath(), QStringLiteral("/profiles"));
        RecordingWindow window;
        NoProcessRunner runner;
        RecordingExit exit;
        AppState app(AppEnv{scope, window, nullptr, runner, exit, std::make_unique<FakeClock>(), {}, {}, {}});
        await(app.bootstrap().future);
        QCOMPARE(scope.get(activeProfileProvider).value(), exists ? std::optional<qint64>(id) : std::nullopt);
        // An id without a profile leaves the active profile empty and the user on the choice of
        // profiles, although the setting is still true.
        QCOMPARE(router.currentPath(), exists ? QStringLiteral("/library") : QStringLiteral("/profiles"));
    }

    // No stored session and no answer from the service: ready, not signed in, /sign-in.
    void noSessionNoAnswer()
    {
        // The uid is static and keeps the value of the test before, so it has to be cleared to
        // stand for no session.
        PalvoAccountDb::currentUid.reset();
        Scope scope;
        installAppServices(scope);
        Router &router = scope.get(routerProvider);
        RecordingWindow window;
        NoProcessRunner runner;
        RecordingExit exit;
        AppState app(AppEnv{scope, window, nullptr, runner, exit, std::make_unique<FakeClock>(), {}, {}, {}});
        await(app.bootstrap().future);
        // Ready means that the question of a session is settled, not that there is one.
        QVERIFY(scope.get(authSeamProvider).isReady());
        QVERIFY(!scope.get(authSeamProvider).isSignedIn());
        QCOMPARE(router.currentPath(), QStringLiteral("/sign-in"));
    }

    // The close's drain finishes only after the writes queued before it.
    void drainWaitsForQueuedWrites()
    {
        PalvoAccountDb::currentUid = QStringLiteral("drain%1").arg(++m_case);
        // Outside the block, so that it can be asked again once the scope and its database have
        // gone.
        WriteDrainSeam drain;
        {
            Scope scope;
            AppDatabase &db = scope.get(appDatabaseProvider);
            QList<QFuture<DbStatus>> writes;
            // The futures are kept but not awaited, so writes may still be pending when the drain
            // is asked for.
            for (int i = 0; i < 50; ++i)
                writes << db.setSetting(QStringLiteral("practice_total_%1").arg(i), QString::number(i));
            await(drain.drain());
            // Looks without waiting: the drain alone must have seen all 50 through.
            for (const QFuture<DbStatus> &w : writes)
                QVERIFY(w.isFinished());
        }
        // The end of the block destroyed the scope, and the database it owned is no longer the
        // current one.
        QCOMPARE(AppDatabase::current(), nullptr);
        // With no database open there is nothing to wait for, so the future is finished on return,
        // without a turn of the event loop.
        QVERIFY(drain.drain().isFinished());
    }
};

QTEST_MAIN(TestSettingsStartup)
#include "tst_startup_settings.moc"
