// A family's road through profiles, the PIN, the edit lock and kiosk mode, end to
// end: the real program and its database against the real local service, driven
// through X input events. It sets a PIN and the lock, deletes its only profile and
// still finds a way on, and leaves kiosk mode from the profile selector, once in
// English and once in French.
#include "road_driver.h"

#include "l10n/app_localizations.h"
#include "service_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <memory>

// Waits for what the program shows, up to kHangMs; stops early when the program is gone.
#define ROAD_WAIT(...)                                                                                  \
    do {                                                                                                 \
        const QDeadlineTimer roadDeadline(kHangMs);                                                      \
        bool roadMet = false;                                                                            \
        while (!(roadMet = bool(__VA_ARGS__)) && m_app->isRunning() && !roadDeadline.hasExpired())       \
            QTest::qWait(50);                                                                            \
        QVERIFY2(m_app->isRunning(), "the program ended or stopped answering; see its output in the road's folder"); \
        QVERIFY2(roadMet, qPrintable(QStringLiteral(#__VA_ARGS__ "; route ") + m_app->route()));         \
    } while (false)

#define ROAD_CLICK(path, ...) QVERIFY2(m_app->clickUntil(path, [&] { return bool(__VA_ARGS__); }, kHangMs), \
                                       qPrintable(QStringLiteral("clicking ") + path + QStringLiteral(" did not lead to " #__VA_ARGS__ "; route ") + m_app->route()))

namespace {
// Only catches hangs: every wait ends as soon as the program shows the awaited state.
constexpr int kHangMs = 60000;
const QString kEmail = QStringLiteral("lock-family@example.org");
const QString kPassword = QStringLiteral("dance2gether");
const QString kPin = QStringLiteral("2468");

// One value of the account database, read beside the running program.
QString readValue(const QString &file, const QString &sql)
{
    sqlite3 *db = nullptr;
    QString out;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
            out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
}

bool execute(const QString &file, const QString &sql)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(db, 5000);
        ok = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(db);
    return ok;
}

QString catalogue(const char *language, QString (AppLocalizations::*text)() const)
{
    return (*lookupAppLocalizations(AppLocaleTag::parse(QString::fromLatin1(language))).*text)();
}
// Built once per build folder, as a user's first camera list builds it once.
QString mediaRegistry()
{
    static const QString registry = prepareMediaRegistry();
    return registry;
}

} // namespace

class ProfilesRoadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void signUpThenSetPinLockAndKiosk();
    void kioskStartThenTheOnlyProfileDeletedUnderTheLock();
    void kioskStartInFrenchLeavesFullScreen();

private:
    void launch(const QString &language);
    void closeAndSeeItEnd();
    void shot(const QString &name);
    void answerGate();
    void enterPin();
    void openSettingsFromTheLibrary();
    // The database of the signed-in account (the one with the family's consent).
    QString accountDatabase();

    std::unique_ptr<PrivateDisplay> m_server;
    std::unique_ptr<DisplayConnection> m_display;
    std::unique_ptr<ServiceFixture> m_service;
    QTemporaryDir m_home;
    QString m_shots;
    QString m_log;
    QString m_mediaRegistry;
    int m_shotIndex = 0;
    bool m_broken = false;
    std::unique_ptr<RunningApp> m_app;
};

void ProfilesRoadTest::launch(const QString &language)
{
    QProcessEnvironment env = roadEnvironment(m_home.path(), m_service->baseUrl().toString(), mediaRegistry(), language);
    env.insert(QStringLiteral("GST_REGISTRY_1_0"), m_mediaRegistry);
    m_app = std::make_unique<RunningApp>(env, m_home.path() + QStringLiteral("/run/hook"), m_log);
    QVERIFY(m_app->start());
}

void ProfilesRoadTest::closeAndSeeItEnd()
{
    QVERIFY(m_display->sendCloseRequest(m_app->windowId()));
    QVERIFY2(m_app->process().waitForFinished(kHangMs), "the program did not end after its window was closed");
    QCOMPARE(m_app->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_app->process().exitCode(), 0);
}

void ProfilesRoadTest::shot(const QString &name)
{
    const QString file = QDir(m_shots).filePath(QStringLiteral("%1-%2.png").arg(++m_shotIndex, 2, 10, QLatin1Char('0')).arg(name));
    if (!m_app || !m_app->grab(file))
        qWarning("could not save the screenshot %s", qPrintable(file));
}

// Reads the gate's question and gives its answer on the gate's own pad.
void ProfilesRoadTest::answerGate()
{
    const RoadStep answered = answerParentalGate(*m_app);
    QVERIFY2(answered.isEmpty(), qPrintable(answered + QStringLiteral("; route ") + m_app->route()));
}

void ProfilesRoadTest::enterPin()
{
    ROAD_WAIT(m_app->isShown(QStringLiteral("pinKeypad/pinKey0")));
    for (int i = 0; i < kPin.size(); ++i) {
        const QString key = QStringLiteral("pinKeypad/pinKey") + kPin[i];
        // The dots show the count; the last digit closes the keypad.
        const int before = m_app->ask({{QStringLiteral("cmd"), QStringLiteral("input")}}).value(QStringLiteral("releases")).toInt();
        ROAD_CLICK(key, m_app->ask({{QStringLiteral("cmd"), QStringLiteral("input")}}).value(QStringLiteral("releases")).toInt() > before);
    }
    ROAD_WAIT(!m_app->isShown(QStringLiteral("pinKeypad")));
}

void ProfilesRoadTest::openSettingsFromTheLibrary()
{
    ROAD_CLICK(QStringLiteral("libraryPage/wideActions/.AccountBadge"), m_app->isShown(QStringLiteral("accountPanelSettings")));
    ROAD_CLICK(QStringLiteral("accountPanelSettings"), m_app->route() == QLatin1String("/settings"));
    ROAD_WAIT(m_app->isShown(QStringLiteral("settingsPage/kidModeSwitch")));
}

QString ProfilesRoadTest::accountDatabase()
{
    QDirIterator files(m_home.path(), {QStringLiteral("palvo*.sqlite")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        if (!readValue(file, QStringLiteral("SELECT value FROM app_settings WHERE key = 'consent_policy_version'")).isEmpty())
            return file;
    }
    return {};
}

void ProfilesRoadTest::initTestCase()
{
    QVERIFY(m_home.isValid() && prepareHome(m_home.path()));
    m_shots = roadOutputFolder(QStringLiteral("profiles-road"));
    QVERIFY(!m_shots.isEmpty());
    m_log = QDir(m_shots).filePath(QStringLiteral("palvo.log"));
    qInfo("screenshots and the program's output: %s", qPrintable(m_shots));
    m_service = std::make_unique<ServiceFixture>();
    QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
    // The settings page lists cameras; the media plug-in registry is built here once
    // rather than on the program's UI thread.
    m_mediaRegistry = prepareMediaRegistry();
    m_server = std::make_unique<PrivateDisplay>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
    m_display = std::make_unique<DisplayConnection>();
    QVERIFY2(m_display->isOpen(), "the road needs an X server (DISPLAY)");
}

void ProfilesRoadTest::cleanupTestCase()
{
    if (m_app && m_app->isRunning())
        shot(QStringLiteral("last"));
    m_app.reset();
}

void ProfilesRoadTest::init()
{
    if (m_broken)
        QSKIP("an earlier step of the road failed");
}

void ProfilesRoadTest::cleanup()
{
    if (QTest::currentTestFailed()) {
        m_broken = true;
        shot(QStringLiteral("failed"));
    }
}

void ProfilesRoadTest::signUpThenSetPinLockAndKiosk()
{
    launch(QStringLiteral("en"));
    const RoadStep signUp = signUpNewFamily(*m_app, kEmail, kPassword);
    QVERIFY2(signUp.isEmpty(), qPrintable(signUp));
    // The selector's parts in a normal window: no kiosk toggle.
    QVERIFY(m_app->isShown(QStringLiteral("profileSelectorPage/profilesLogo")));
    QCOMPARE(m_app->text(QStringLiteral("profileSelectorPage/profilesTagline")), catalogue("en", &AppLocalizations::appTagline));
    QVERIFY(!m_app->isShown(QStringLiteral("profileSelectorPage/profilesKioskToggle")));
    ROAD_CLICK(QStringLiteral("profileSelectorPage/profile-*"), m_app->route() == QLatin1String("/library"));
    ROAD_WAIT(m_app->isShown(QStringLiteral("helpModal/helpButton")));
    ROAD_CLICK(QStringLiteral("helpModal/helpButton"), !m_app->isShown(QStringLiteral("helpModal")));

    // A new family's lock is on; without a PIN it opens at once.
    const QString lockWell = QStringLiteral("libraryPage/wideActions/.EditLockToggleButton/.IconWell");
    const QString lockedTip = m_app->widget(lockWell).value(QStringLiteral("toolTip")).toString();
    ROAD_CLICK(lockWell, m_app->widget(lockWell).value(QStringLiteral("toolTip")).toString() != lockedTip);
    openSettingsFromTheLibrary();
    if (QTest::currentTestFailed())
        return;

    // The PIN: the gate, then the new number on the keypad.
    QVERIFY(m_app->scrollTo(QStringLiteral("settingsPage/pinSwitch")));
    ROAD_WAIT(m_app->isShown(QStringLiteral("settingsPage/pinSwitch")));
    ROAD_CLICK(QStringLiteral("settingsPage/pinSwitch"), m_app->isShown(QStringLiteral("parentalGate")));
    shot(QStringLiteral("gate"));
    answerGate();
    if (QTest::currentTestFailed())
        return;
    enterPin();
    if (QTest::currentTestFailed())
        return;
    ROAD_WAIT(m_app->widget(QStringLiteral("settingsPage/pinSwitch")).value(QStringLiteral("checked")).toBool());
    shot(QStringLiteral("settings-pin-set"));

    // The lock back on (it never asks), then kiosk mode.
    QVERIFY(m_app->scrollTo(QStringLiteral("settingsPage/kidModeSwitch")));
    ROAD_CLICK(QStringLiteral("settingsPage/kidModeSwitch/.PalvoSwitch"),
               m_app->widget(QStringLiteral("settingsPage/kidModeSwitch/.PalvoSwitch")).value(QStringLiteral("checked")).toBool());
    QVERIFY(m_app->scrollTo(QStringLiteral("settingsPage/kioskSwitch")));
    ROAD_CLICK(QStringLiteral("settingsPage/kioskSwitch/.PalvoSwitch"), m_app->isFullScreen());
    closeAndSeeItEnd();

    const QString db = accountDatabase();
    QVERIFY2(!db.isEmpty(), "no account database with the family's consent");
    QCOMPARE(readValue(db, QStringLiteral("SELECT value FROM app_settings WHERE key = 'kiosk_mode'")), QStringLiteral("true"));
    QCOMPARE(readValue(db, QStringLiteral("SELECT value FROM app_settings WHERE key = 'edit_locked'")), QStringLiteral("true"));
    QCOMPARE(readValue(db, QStringLiteral("SELECT length(value) FROM app_settings WHERE key = 'kid_lock_pin'")), QStringLiteral("64"));
    QCOMPARE(readValue(db, QStringLiteral("SELECT count(*) FROM profiles")), QStringLiteral("1"));
    // A profile the service never learnt of, as one made while the service was out of
    // reach (the next run keeps it out of reach): the privacy section deletes it on
    // the device itself.
    QVERIFY(execute(db, QStringLiteral("UPDATE profiles SET cloud_profile_id = NULL")));
}

void ProfilesRoadTest::kioskStartThenTheOnlyProfileDeletedUnderTheLock()
{
    // The service stays out of reach for this run: no snapshot binds the profile to
    // the service's copy again.
    const QStringList syncPaths{QStringLiteral("/api/sync/version"), QStringLiteral("/api/sync/snapshot"),
                                QStringLiteral("/api/sync/changes")};
    for (const QString &path : syncPaths)
        m_service->injectFault(path, {{QStringLiteral("status"), 503}, {QStringLiteral("count"), 0}});
    launch(QStringLiteral("en"));
    ROAD_WAIT(m_app->route() == QLatin1String("/profiles") && m_app->isShown(QStringLiteral("profileSelectorPage/profile-*")));
    ROAD_WAIT(m_app->isFullScreen());
    QVERIFY(m_app->isShown(QStringLiteral("profileSelectorPage/profilesLogo")));
    QCOMPARE(m_app->text(QStringLiteral("profileSelectorPage/profilesTagline")), catalogue("en", &AppLocalizations::appTagline));
    ROAD_WAIT(m_app->isShown(QStringLiteral("profileSelectorPage/profilesKioskToggle")));
    shot(QStringLiteral("selector-kiosk-en"));

    ROAD_CLICK(QStringLiteral("profileSelectorPage/profile-*"), m_app->route() == QLatin1String("/library"));
    ROAD_WAIT(m_app->isShown(QStringLiteral("libraryPage/wideActions/.EditLockToggleButton/.IconWell")));
    // Lifting the lock asks for the PIN now.
    ROAD_CLICK(QStringLiteral("libraryPage/wideActions/.EditLockToggleButton/.IconWell"), m_app->isShown(QStringLiteral("pinKeypad")));
    enterPin();
    if (QTest::currentTestFailed())
        return;
    openSettingsFromTheLibrary();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_app->scrollTo(QStringLiteral("settingsPage/kidModeSwitch")));
    ROAD_CLICK(QStringLiteral("settingsPage/kidModeSwitch/.PalvoSwitch"),
               m_app->widget(QStringLiteral("settingsPage/kidModeSwitch/.PalvoSwitch")).value(QStringLiteral("checked")).toBool());

    // Delete this profile's data: the gate, the confirmation, and the only profile is gone.
    QVERIFY(m_app->scrollTo(QStringLiteral("settingsPage/privacyDeleteProfile")));
    ROAD_CLICK(QStringLiteral("settingsPage/privacyDeleteProfile"), m_app->isShown(QStringLiteral("parentalGate")));
    answerGate();
    if (QTest::currentTestFailed())
        return;
    ROAD_WAIT(m_app->isShown(QStringLiteral("confirmDialog/confirmYes")));
    const QString db = accountDatabase();
    ROAD_CLICK(QStringLiteral("confirmDialog/confirmYes"),
               readValue(db, QStringLiteral("SELECT count(*) FROM profiles")) == QLatin1String("0"));
    // With no profile active, every way out of the page leads to the selector.
    ROAD_CLICK(QStringLiteral("settingsPage/settingsBackButton"), m_app->route() == QLatin1String("/profiles"));

    // Under the lock, with nothing to choose, the add card is the way on, behind the PIN.
    ROAD_WAIT(m_app->isShown(QStringLiteral("profileSelectorPage/addProfile")));
    QVERIFY(!m_app->isShown(QStringLiteral("profileSelectorPage/profile-*")));
    shot(QStringLiteral("selector-nothing-left"));
    ROAD_CLICK(QStringLiteral("profileSelectorPage/addProfile"), m_app->isShown(QStringLiteral("pinKeypad")));
    QVERIFY(!m_app->isShown(QStringLiteral("addProfileDialog")));
    enterPin();
    if (QTest::currentTestFailed())
        return;
    ROAD_WAIT(m_app->isShown(QStringLiteral("addProfileDialog/profileName")));
    ROAD_CLICK(QStringLiteral("addProfileDialog/profileName"),
               m_app->widget(QStringLiteral("addProfileDialog/profileName")).value(QStringLiteral("focused")).toBool());
    QVERIFY(m_app->type(QStringLiteral("Mila")));
    ROAD_WAIT(m_app->text(QStringLiteral("addProfileDialog/profileName")) == QLatin1String("Mila"));
    shot(QStringLiteral("add-profile"));
    ROAD_CLICK(QStringLiteral("addProfileDialog/profileSave"), !m_app->isShown(QStringLiteral("addProfileDialog")));
    ROAD_WAIT(m_app->isShown(QStringLiteral("profileSelectorPage/profile-*")));
    // The lock stayed on: no add card beside the new profile.
    QVERIFY(!m_app->isShown(QStringLiteral("profileSelectorPage/addProfile")));
    ROAD_CLICK(QStringLiteral("profileSelectorPage/profile-*"), m_app->route() == QLatin1String("/library"));
    closeAndSeeItEnd();
    for (const QString &path : syncPaths) // back in reach: one harmless answer ends each fault
        m_service->injectFault(path, {{QStringLiteral("status"), 0}, {QStringLiteral("count"), 1}});
    QCOMPARE(readValue(db, QStringLiteral("SELECT name FROM profiles")), QStringLiteral("Mila"));
    QCOMPARE(readValue(db, QStringLiteral("SELECT value FROM app_settings WHERE key = 'edit_locked'")), QStringLiteral("true"));
}

void ProfilesRoadTest::kioskStartInFrenchLeavesFullScreen()
{
    launch(QStringLiteral("fr"));
    ROAD_WAIT(m_app->route() == QLatin1String("/profiles") && m_app->isShown(QStringLiteral("profileSelectorPage/profile-*")));
    ROAD_WAIT(m_app->isFullScreen());
    QVERIFY(m_app->isShown(QStringLiteral("profileSelectorPage/profilesLogo")));
    const QString tagline = catalogue("fr", &AppLocalizations::appTagline);
    QVERIFY(tagline != catalogue("en", &AppLocalizations::appTagline));
    ROAD_WAIT(m_app->text(QStringLiteral("profileSelectorPage/profilesTagline")) == tagline);
    ROAD_WAIT(m_app->isShown(QStringLiteral("profileSelectorPage/profilesKioskToggle")));
    shot(QStringLiteral("selector-kiosk-fr"));

    ROAD_CLICK(QStringLiteral("profileSelectorPage/profilesKioskToggle"), !m_app->isFullScreen());
    ROAD_WAIT(!m_app->isShown(QStringLiteral("profileSelectorPage/profilesKioskToggle")));
    shot(QStringLiteral("selector-window-fr"));
    const QString db = accountDatabase();
    ROAD_WAIT(readValue(db, QStringLiteral("SELECT value FROM app_settings WHERE key = 'kiosk_mode'")) == QLatin1String("false"));

    // The settings page in French: its header and the practice rows in their cards.
    ROAD_CLICK(QStringLiteral("profileSelectorPage/profile-*"), m_app->route() == QLatin1String("/library"));
    ROAD_WAIT(m_app->isShown(QStringLiteral("libraryPage/wideActions/.EditLockToggleButton/.IconWell")));
    ROAD_CLICK(QStringLiteral("libraryPage/wideActions/.EditLockToggleButton/.IconWell"), m_app->isShown(QStringLiteral("pinKeypad")));
    enterPin();
    if (QTest::currentTestFailed())
        return;
    openSettingsFromTheLibrary();
    if (QTest::currentTestFailed())
        return;
    ROAD_WAIT(m_app->isShown(QStringLiteral("settingsPage/settingsHeaderRow/updateCheckButton/updateCheckIcon")));
    shot(QStringLiteral("settings-header-fr"));
    QVERIFY(m_app->scrollTo(QStringLiteral("settingsPage/pinTile")));
    shot(QStringLiteral("settings-pin-fr"));
    QVERIFY(m_app->scrollTo(QStringLiteral("settingsPage/.PracticeSections/.EditMark")));
    shot(QStringLiteral("settings-practice-fr"));
    closeAndSeeItEnd();
}

QTEST_MAIN(ProfilesRoadTest)
#include "tst_profiles_road.moc"
