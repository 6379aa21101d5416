/*
 * Checks how settings travel between typed values and the text kept in app_settings, including
 * defaults for missing or unreadable text. The main test is a table: a row names a key, its seed,
 * a reader, the texts to store with the values expected back, and setters with the text they must
 * leave. Results of different types are turned into strings, so one test body serves them all.
 * Other tests cover the settings also kept in the device's preferences, which win over the table
 * once set, as well as failures, the live map of rows, and the locale and voice rules built on
 * top. A fresh database and repository are made before each run and released in reverse order.
 */
#include "db_test_support.h"

#include "features/settings/settings_providers.h"
#include "features/settings/model/settings_repository.h"
#include "features/settings/model/settings_state.h"

#include "core/i18n/locale_controller.h"
#include "l10n/app_localizations.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

namespace {

// Stands for "no row" in the tables below, since a stored text and an absent row can read
// differently.
const QString kMissing = QStringLiteral("<missing>");

QString show(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
QString show(int v) { return QString::number(v); }
// Six significant digits at most, which is enough for the volumes used here: 42.5 gives "42.5" and
// 100.0 gives "100".
QString show(double v) { return QString::number(v); }
QString show(const QString &v) { return v; }
QString show(RubyMode v) { return rubyModeName(v); }
QString show(RecordMode v) { return keyOf(v); }
QString show(const std::optional<qint64> &v) { return v ? QString::number(*v) : QStringLiteral("none"); }
QString show(const std::optional<QString> &v) { return v ? *v : QStringLiteral("none"); }
// Takes the enums without an overload of their own. RubyMode and RecordMode use the plain
// functions above, which overload resolution prefers over a template.
template<typename E>
QString show(E v) requires std::is_enum_v<E> { return nameOf(v); }

using Reader = std::function<QString(SettingsRepository &)>;
using Writer = std::function<QFuture<DbStatus>(SettingsRepository &)>;
using Reads = QList<QPair<QString, QString>>; // stored text (or kMissing) -> value read
using Writes = QList<QPair<Writer, QString>>; // setter -> stored text

// Wraps a getter so that it yields text. A failed read becomes "ERROR ..." and so shows up as a
// mismatch with its message, instead of value() being called on a failure.
template<typename T>
Reader reader(QFuture<DbResult<T>> (SettingsRepository::*getter)())
{
    return [getter](SettingsRepository &r) {
        const DbResult<T> v = await((r.*getter)());
        return v.ok() ? show(v.value()) : QStringLiteral("ERROR ") + v.error().message;
    };
}
// The argument is decayed so that the lambda holds its own copy even where the setter takes a
// reference; the writer runs long after the data function has returned. It also leaves A to be
// deduced from the setter alone, so the argument may convert.
template<typename A>
Writer writer(QFuture<DbStatus> (SettingsRepository::*setter)(A), std::decay_t<A> arg)
{
    return [setter, arg](SettingsRepository &r) { return (r.*setter)(arg); };
}

// Near misses such as "TRUE" and "1" read as false even when the default is true: the fallback is
// for a missing row, not for odd text.
Reads boolReads(bool fallback)
{
    // Only the exact text "true" is true; a missing row is the default.
    return {{kMissing, show(fallback)}, {"true", "true"}, {"false", "false"}, {"TRUE", "false"},
            {"1", "false"},             {"", "false"},    {"Analog", "false"}};
}
// Unlike booleans, integers fall back on text that does not parse: "12a" gives the default, not
// 12. Negative numbers pass through, so -7 stays -7.
Reads intReads(int fallback)
{
    const QString d = QString::number(fallback);
    return {{kMissing, d}, {"12a", d}, {"", d}, {"Analog", d}, {"TRUE", d}, {"42", "42"}, {"-7", "-7"}};
}
// An enum accepts its exact names. The valid argument should differ from the fallback, or the last
// pair could not tell a real match from the default.
Reads enumReads(const QString &fallback, const QString &valid)
{
    return {{kMissing, fallback}, {"Analog", fallback}, {"", fallback}, {"1", fallback}, {valid, valid}};
}

// A key's own reading of a stored text (kMissing for no row), as every reader
// outside the repository does it.
using KeyRead = std::function<QString(const QString &stored)>;
// Holds a copy of the key and turns kMissing into nullopt, so a key is tested on text alone, with
// no database or repository between.
template<typename Key>
KeyRead keyRead(const Key &setting)
{
    return [setting](const QString &stored) {
        return show(setting.read(stored == kMissing ? std::nullopt : std::optional<QString>(stored)));
    };
}

// A device store that fails on reads, writes and removals, to show that the table still serves.
class ThrowingPreferences : public Preferences
{
public:
    std::optional<QString> getString(const QString &) const override { throw std::runtime_error("store offline"); }
    void setString(const QString &, const QString &) override { throw std::runtime_error("store offline"); }
    void remove(const QString &) override { throw std::runtime_error("store offline"); }
};

} // namespace

Q_DECLARE_METATYPE(Reader)
Q_DECLARE_METATYPE(KeyRead)
Q_DECLARE_METATYPE(Reads)
Q_DECLARE_METATYPE(Writes)

class TestSettingsRepository : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DbFixture> m_fx;
    // Declared after the fixture because it is built on the fixture's database and preferences;
    // members are destroyed in reverse, so the repository goes first.
    std::unique_ptr<SettingsRepository> m_repo;

    QString rawValue(const QString &key) { return RawDb(m_fx->path()).text("SELECT value FROM app_settings WHERE key = '" + key + "'"); }
    // Counts rows instead of reading the value, so that a row holding empty text is told apart
    // from no row.
    bool rowExists(const QString &key)
    {
        return RawDb(m_fx->path()).text("SELECT count(*) FROM app_settings WHERE key = '" + key + "'") == "1";
    }

private slots:
    // QtTest calls this before each data row too, so no case sees rows or device values left by
    // another.
    void init()
    {
        m_fx = std::make_unique<DbFixture>();
        QVERIFY(m_fx->open());
        m_repo = std::make_unique<SettingsRepository>(*m_fx->db, m_fx->preferences);
    }
    void cleanup()
    {
        // The repository is dropped before the database it was built on.
        m_repo.reset();
        m_fx.reset();
    }

    // Describes a setting per row; everySetting runs the same steps on each of them. A new setting
    // needs its seed, its default and its texts stated here.
    void everySetting_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("seed"); // null when not seeded
        // True for settings that are also written to the device's preferences under a prefixed
        // key.
        QTest::addColumn<bool>("deviceLocal");
        QTest::addColumn<Reader>("read");
        QTest::addColumn<Reads>("reads");
        QTest::addColumn<Writes>("writes");

        using R = SettingsRepository;
        // A null string, which the test reads as "a new database has no row for this key".
        const QString none;
        // Writes the opposite of the default first and the default second, so both stored texts
        // are produced by a real change. For kiosk_mode, with default false, that is "true" and
        // then "false". A null setter leaves the list empty.
        const auto boolRow = [&](const char *key, const QString &seed, bool fallback, auto getter, auto setter) {
            Writes writes;
            if (setter)
                writes = {{writer(setter, !fallback), show(!fallback)}, {writer(setter, fallback), show(fallback)}};
            QTest::newRow(key) << QString::fromLatin1(key) << seed << false << reader(getter) << boolReads(fallback)
                               << writes;
        };
        // The values -5 and 1234 must be stored unchanged, which shows that the setters used here
        // do not clamp.
        const auto intRow = [&](const char *key, const QString &seed, int fallback, auto getter, auto setter) {
            Writes writes;
            if (setter)
                writes = {{writer(setter, -5), "-5"}, {writer(setter, 1234), "1234"}};
            QTest::newRow(key) << QString::fromLatin1(key) << seed << false << reader(getter) << intReads(fallback)
                               << writes;
        };
        // Null pointers with a full type: a bare nullptr would not let writer deduce its argument
        // type, and the helpers above would not compile.
        QFuture<DbStatus> (R::*noBoolSetter)(bool) = nullptr;
        QFuture<DbStatus> (R::*noIntSetter)(int) = nullptr;

        boolRow("voice_wake_required", "true", true, &R::getVoiceWakeRequired, &R::setVoiceWakeRequired);
        boolRow("resume_enabled", "true", true, &R::getResumeEnabled, &R::setResumeEnabled);
        boolRow("animations_enabled", none, true, &R::getAnimationsEnabled, &R::setAnimationsEnabled);
        boolRow("pip_playback_mirror_enabled", none, true, &R::getPipPlaybackMirrorEnabled,
                &R::setPipPlaybackMirrorEnabled);
        boolRow("voice_command_tips_enabled", none, true, &R::getVoiceCommandTipsEnabled,
                &R::setVoiceCommandTipsEnabled);
        boolRow("voice_feedback_overlay_enabled", none, true, &R::getVoiceFeedbackOverlayEnabled,
                &R::setVoiceFeedbackOverlayEnabled);
        // Read here without a setter, so just the reading half is tested.
        boolRow("voice_pause_on_wake", none, true, &R::getVoicePauseOnWake, noBoolSetter);
        boolRow("player_side_panel_open", none, true, &R::getPlayerSidePanelOpen, &R::setPlayerSidePanelOpen);
        boolRow("video_file_sync", none, true, &R::getVideoFileSyncEnabled, &R::setVideoFileSyncEnabled);
        boolRow("recording_sync", none, true, &R::getRecordingSyncEnabled, &R::setRecordingSyncEnabled);
        boolRow("voice_enabled", "false", false, &R::getVoiceEnabled, &R::setVoiceEnabled);
        boolRow("profile_auto_select", none, false, &R::getProfileAutoSelect, &R::setProfileAutoSelect);
        boolRow("kiosk_mode", none, false, &R::getKioskMode, &R::setKioskMode);

        // This setter takes no value and stores "true", so it needs a lambda in place of writer.
        const Writes tipSeen = {{[](R &r) { return r.setMultiDeviceTipSeen(); }, "true"}};
        QTest::newRow("multi_device_tip_seen") << "multi_device_tip_seen" << none << false
                                               << reader(&R::getMultiDeviceTipSeen) << boolReads(false) << tipSeen;
        // The help topics share one getter and one setter that take the key, so each topic binds
        // its own copy of it.
        for (const char *topic : {"help_seen_library", "help_seen_playlist", "help_seen_player"}) {
            const QString key = QString::fromLatin1(topic);
            const Reader read = [key](R &r) { return show(await(r.getHelpSeen(key)).value()); };
            const Writes writes = {{[key](R &r) { return r.setHelpSeen(key); }, "true"}};
            QTest::newRow(topic) << key << none << false << read << boolReads(false) << writes;
        }

        intRow("rest_seconds", "0", 0, &R::getRestSeconds, &R::setRestSeconds);
        intRow("daily_goal_seconds", "1800", 1800, &R::getDailyGoalSeconds, &R::setDailyGoalSeconds);
        intRow("stopwatch_pause_minutes", "5", 5, &R::getStopwatchPauseMinutes, &R::setStopwatchPauseMinutes);
        intRow("auto_hide_seconds", "3", 3, &R::getAutoHideSeconds, &R::setAutoHideSeconds);
        intRow("recording_countdown_seconds", "5", 5, &R::getRecordingCountdownSeconds,
               &R::setRecordingCountdownSeconds);
        // Neither seeded nor settable here: the 4 comes from the default alone.
        intRow("voice_duck_seconds", none, 4, &R::getVoiceDuckSeconds, noIntSetter);
        intRow("voice_duck_volume_percent", none, 30, &R::getVoiceDuckVolumePercent, noIntSetter);

        // "kanji" is close to a mode name but is not one, so it reads as the default
        // kanjiWithRuby, while hiraganaOnly matches exactly.
        QTest::newRow("ruby_mode") << "ruby_mode" << "kanjiWithRuby" << false << reader(&R::getRubyMode)
                                   << (enumReads("kanjiWithRuby", "english")
                                       << QPair<QString, QString>("kanji", "kanjiWithRuby")
                                       << QPair<QString, QString>("hiraganaOnly", "hiraganaOnly"))
                                   << Writes{{writer(&R::setRubyMode, RubyMode::kanjiOnly), "kanjiOnly"}};
        QTest::newRow("auto_hide_mode") << "auto_hide_mode" << "minimize" << false << reader(&R::getAutoHideMode)
                                        << (enumReads("minimize", "hide") << QPair<QString, QString>("off", "off"))
                                        << Writes{{writer(&R::setAutoHideMode, AutoHideMode::off), "off"}};
        // Names are case-sensitive: "overlay" is read as such, "Overlay" falls back to sideBySide.
        QTest::newRow("recording_pip_layout")
            << "recording_pip_layout" << "sideBySide" << false << reader(&R::getPipLayoutMode)
            << (enumReads("sideBySide", "overlay") << QPair<QString, QString>("Overlay", "sideBySide"))
            << Writes{{writer(&R::setPipLayoutMode, PipLayoutMode::overlay), "overlay"}};
        QTest::newRow("metronome_visual_mode")
            << "metronome_visual_mode" << none << false << reader(&R::getMetronomeVisualMode)
            << (enumReads("digital", "analog") << QPair<QString, QString>("hidden", "hidden"))
            << Writes{{writer(&R::setMetronomeVisualMode, MetronomeVisualMode::hidden), "hidden"}};
        // "woodblock" falls back to mechanical because the setter stores "woodBlock", with a
        // capital B.
        QTest::newRow("metronome_sound")
            << "metronome_sound" << none << false << reader(&R::getMetronomeSound)
            << (enumReads("mechanical", "kidsBoing") << QPair<QString, QString>("woodblock", "mechanical"))
            << Writes{{writer(&R::setMetronomeSound, MetronomeSound::woodBlock), "woodBlock"}};
        QTest::newRow("voice_locale") << "voice_locale" << none << false << reader(&R::getVoiceLocale)
                                      << (enumReads("ja", "enUs") << QPair<QString, QString>("en", "ja"))
                                      << Writes{{writer(&R::setVoiceLocale, SpeechLocale::enUs), "enUs"}};
        // Stored as a word but read as a boolean: exactly "adult" is true, and "Adult" or a
        // missing row is false. The setter must write "child" for false, not the text "false".
        QTest::newRow("display_mode") << "display_mode" << "child" << false << reader(&R::getAdultMode)
                                      << Reads{{kMissing, "false"}, {"adult", "true"}, {"child", "false"},
                                               {"Adult", "false"}, {"", "false"}}
                                      << Writes{{writer(&R::setAdultMode, true), "adult"},
                                                {writer(&R::setAdultMode, false), "child"}};
        // The stored keys differ from the enum's names. "video_audio" is what videoWithAudio is
        // stored as, while the enum name itself is unknown text and reads as the default "video".
        QTest::newRow("record_mode") << "record_mode" << none << false << reader(&R::getRecordMode)
                                     << Reads{{kMissing, "video"}, {"video_audio", "video_audio"}, {"audio", "audio"},
                                              {"videoWithAudio", "video"}, {"", "video"}}
                                     << Writes{{writer(&R::setRecordMode, RecordMode::audioOnly), "audio"},
                                               {writer(&R::setRecordMode, RecordMode::videoWithAudio), "video_audio"}};

        // Free text comes back as stored, so "TRUE" is a message here and not a boolean.
        QTest::newRow("congrats_message") << "congrats_message" << "" << false << reader(&R::getCongratsMessage)
                                          << Reads{{kMissing, ""}, {"Bravo!", "Bravo!"}, {"TRUE", "TRUE"}}
                                          << Writes{{writer(&R::setCongratsMessage, QStringLiteral("よくできました")),
                                                     "よくできました"},
                                                    {writer(&R::setCongratsMessage, QString()), ""}};
        // No writer here: version and time are stored together by setConsent, which has its own
        // test below.
        QTest::newRow("consent_policy_version")
            << "consent_policy_version" << none << false << reader(&R::getConsentVersion)
            << Reads{{kMissing, ""}, {"2026-08-27", "2026-08-27"}} << Writes{};
        // The stored time is handed back as text without being parsed, so even "x" is returned.
        QTest::newRow("consent_accepted_at") << "consent_accepted_at" << none << false
                                             << reader(&R::getConsentAcceptedAt)
                                             << Reads{{kMissing, "none"}, {"x", "x"}} << Writes{};
        // Text that is not a whole number means no profile: "12a" gives none, not 12, and "12"
        // gives 12.
        QTest::newRow("active_profile_id")
            << "active_profile_id" << none << false << reader(&R::getActiveProfileId)
            << Reads{{kMissing, "none"}, {"", "none"}, {"12a", "none"}, {"Analog", "none"}, {"12", "12"}}
            << Writes{{writer(&R::setActiveProfileId, std::optional<qint64>(42)), "42"},
                      {writer(&R::setActiveProfileId, std::optional<qint64>()), ""}};

        // The first of the two device-local settings: its writes are also checked in the
        // preferences.
        QTest::newRow("age_band") << "age_band" << none << true << reader(&R::getAgeBand)
                                  << (enumReads("unknown", "adult") << QPair<QString, QString>("child", "child"))
                                  << Writes{{writer(&R::setAgeBand, AgeBand::child), "child"}};
        // The locale tag is not checked against a list of names when read; "zh-Hant" comes back
        // unchanged, and a missing row means "system".
        QTest::newRow("app_locale") << "app_locale" << none << true << reader(&R::getAppLocale)
                                    << Reads{{kMissing, "system"}, {"", "system"}, {"fr", "fr"}, {"zh-Hant", "zh-Hant"}}
                                    << Writes{{writer(&R::setAppLocale, QStringLiteral("de")), "de"}};
    }

    void everySetting()
    {
        QFETCH(QString, key);
        QFETCH(QString, seed);
        QFETCH(bool, deviceLocal);
        QFETCH(Reader, read);
        QFETCH(Reads, reads);
        QFETCH(Writes, writes);
        // The prefix the repository puts before a device-local key in the preferences. For other
        // keys nothing is expected there.
        const QString prefKey = QStringLiteral("palvo.device.") + key;

        // A new database holds exactly the seeded rows, and a seeded row reads as
        // the default does: the seed and the key table must not drift apart.
        QCOMPARE(rowExists(key), !seed.isNull());
        if (!seed.isNull()) {
            QCOMPARE(rawValue(key), seed);
            // The default is taken from the first pair, so each list of reads for a seeded key has
            // to begin with kMissing.
            QCOMPARE(reads.first().first, kMissing);
            QCOMPARE(read(*m_repo), reads.first().second);
        }

        for (const auto &[stored, expected] : reads) {
            // Reading a device-local setting copies the table's value to the device, and that copy
            // then wins. Without this removal, the second stored text would still read as the
            // first.
            m_fx->preferences.remove(prefKey);
            if (stored == kMissing)
                DB_OK(await(m_fx->db->customStatement("DELETE FROM app_settings WHERE key = ?", {key})));
            else
                DB_OK(await(m_fx->db->setSetting(key, stored)));
            // Compared by hand instead of with QCOMPARE so that a failure names the stored text,
            // since many texts run under one row name.
            QVERIFY2(read(*m_repo) == expected,
                     qPrintable(QStringLiteral("stored %1: read %2, expected %3").arg(stored, read(*m_repo), expected)));
        }
        // The writers run in order on the same row, so a later one must replace the earlier text.
        for (const auto &[write, text] : writes) {
            DB_OK(await(write(*m_repo)));
            QCOMPARE(rawValue(key), text);
            // A device-local write has to land in both places, the table and the preferences.
            if (deviceLocal)
                QCOMPARE(m_fx->preferences.getString(prefKey), std::optional<QString>(text));
        }
    }

    // The keys the player, the sync, the camera and the voice read without a
    // getter: each stored text reads as its key says, and what a key writes
    // reads back as the same value.
    void keysReadTheirStoredText_data()
    {
        QTest::addColumn<KeyRead>("read");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("value");
        namespace K = SettingKeys;
        // Volume trims " 42.5 " to 42.5, and refuses "nan" and "inf", which a plain number parser
        // may accept, in favour of 100. For rest_seconds, " 7 " gives 7, "7.5" is not whole and
        // gives 0, and 99999999999 does not fit a 32-bit int and gives 0, while -3 is kept.
        const struct
        {
            const char *name;
            KeyRead read;
            // Pairs of stored text and shown value. Where the first half comes from the key's own
            // text(), the pair checks the way out and back: text(42.5) must read as 42.5.
            QList<QPair<QString, QString>> cases;
        } keys[] = {
            {K::volume.key, keyRead(K::volume),
             {{kMissing, "100"}, {"55", "55"}, {" 42.5 ", "42.5"}, {"nan", "100"}, {"inf", "100"}, {"loud", "100"},
              {K::volume.text(42.5), "42.5"}, {K::volume.text(100), "100"}, {K::volume.text(0), "0"}}},
            {K::loopMode.key, keyRead(K::loopMode),
             {{kMissing, "all"}, {"none", "none"}, {"one", "one"}, {"One", "all"}, {"", "all"},
              {K::loopMode.text(LoopMode::one), "one"}}},
            {K::restSeconds.key, keyRead(K::restSeconds),
             {{kMissing, "0"}, {" 7 ", "7"}, {"7.5", "0"}, {"-3", "-3"}, {"99999999999", "0"},
              {K::restSeconds.text(12), "12"}}},
            {K::recordingSyncEnabled.key, keyRead(K::recordingSyncEnabled),
             {{kMissing, "true"}, {"false", "false"}, {"yes", "false"}, {"", "false"}}},
            {K::videoFileSyncEnabled.key, keyRead(K::videoFileSyncEnabled),
             {{kMissing, "true"}, {"false", "false"}, {"yes", "false"}, {"true", "true"}}},
            {K::voiceCommunicationsMode.key, keyRead(K::voiceCommunicationsMode),
             {{kMissing, "true"}, {"false", "false"}, {"True", "false"}}},
            {K::voiceEchoCancellation.key, keyRead(K::voiceEchoCancellation),
             {{kMissing, "false"}, {"true", "true"}, {"1", "false"}}},
            {K::voiceDeviceId.key, keyRead(K::voiceDeviceId), {{kMissing, ""}, {"hw:1,0", "hw:1,0"}}},
            {K::selectedCameraName.key, keyRead(K::selectedCameraName),
             {{kMissing, ""}, {"USB Camera (2)", "USB Camera (2)"}}},
            {K::activeProfileId.key, keyRead(K::activeProfileId),
             {{kMissing, "none"}, {"", "none"}, {"7", "7"}, {"7x", "none"}, {K::activeProfileId.text(9), "9"}}},
            {K::metronomeSound.key, keyRead(K::metronomeSound),
             {{kMissing, "mechanical"}, {"kidsBell", "kidsBell"}, {"KidsBell", "mechanical"}}},
            {K::adultMode.key, keyRead(K::adultMode), {{kMissing, "false"}, {"adult", "true"}, {K::adultMode.text(false), "false"}}},
        };
        // The stored text is part of the row name, so a failure points to its exact case.
        for (const auto &key : keys)
            for (const auto &[stored, value] : key.cases)
                QTest::addRow("%s %s", key.name, qPrintable(stored)) << key.read << stored << value;
    }
    void keysReadTheirStoredText()
    {
        QFETCH(KeyRead, read);
        QFETCH(QString, stored);
        QFETCH(QString, value);
        QCOMPARE(read(stored), value);
    }

    void consentStoresVersionThenUtcTime()
    {
        // Nine hours ahead of UTC, so 09:30:15.250 on this clock must be stored as 00:30:15.250Z.
        // A local time stored by mistake would differ visibly.
        const QDateTime at(QDate(2026, 9, 1), QTime(9, 30, 15, 250), QTimeZone(3600 * 9));
        // The third argument replaces the repository's clock with a fixed one.
        SettingsRepository repo(*m_fx->db, m_fx->preferences, [at] { return at; });
        DB_OK(await(repo.setConsent()));
        QCOMPARE(rawValue("consent_policy_version"), QStringLiteral("2026-08-27"));
        QCOMPARE(rawValue("consent_accepted_at"), QStringLiteral("2026-09-01T00:30:15.250Z"));
        QCOMPARE(await(repo.getConsentVersion()).value(), QStringLiteral("2026-08-27"));

        // The default clock gives no known time, so only the shape can be checked: milliseconds
        // with three digits and a final Z.
        DB_OK(await(m_repo->setConsent()));
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$")
                    .match(rawValue("consent_accepted_at"))
                    .hasMatch());
    }

    void appLocaleIsAdoptedOnceFromTheTable()
    {
        // Written straight to the table, past the repository, so the device has no copy yet.
        DB_OK(await(m_fx->db->setSetting("app_locale", "ko")));
        // This read does two things: it returns the table's "ko" and stores it on the device, as
        // the next line shows.
        QCOMPARE(await(m_repo->getAppLocale()).value(), QStringLiteral("ko"));
        QCOMPARE(m_fx->preferences.getString("palvo.device.app_locale"), std::optional<QString>("ko"));
        // The device's copy wins from now on.
        DB_OK(await(m_fx->db->setSetting("app_locale", "fr")));
        QCOMPARE(await(m_repo->getAppLocale()).value(), QStringLiteral("ko"));
        // An empty stored choice on the device is still the device's value.
        m_fx->preferences.setString("palvo.device.age_band", "");
        DB_OK(await(m_fx->db->setSetting("age_band", "adult")));
        // The table says adult, but the device's value is looked at first and does not name a
        // band, so the result is unknown and not adult.
        QCOMPARE(await(m_repo->getAgeBand()).value(), AgeBand::unknown);
    }

    void throwingStoreFallsBackToTheTable()
    {
        ThrowingPreferences broken;
        SettingsRepository repo(*m_fx->db, broken);
        // The table is the sole source left, as the device store throws on every call.
        DB_OK(await(m_fx->db->setSetting("app_locale", "es")));
        QTest::ignoreMessage(QtDebugMsg, "[Settings] device pref read failed (app_locale): store offline");
        QCOMPARE(await(repo.getAppLocale()).value(), QStringLiteral("es"));

        // A failed device write is logged but not reported: the status is ok because the table
        // took the value.
        QTest::ignoreMessage(QtDebugMsg, "[Settings] device pref write failed (age_band): store offline");
        DB_OK(await(repo.setAgeBand(AgeBand::adult)));
        QCOMPARE(rawValue("age_band"), QStringLiteral("adult"));
        // The failed device store is tried again on this read and logs again before the table
        // answers.
        QTest::ignoreMessage(QtDebugMsg, "[Settings] device pref read failed (age_band): store offline");
        QCOMPARE(await(repo.getAgeBand()).value(), AgeBand::adult);
    }

    void twoAccountsShareTheDeviceStore()
    {
        QTemporaryDir dir;
        FixedStandardFolders folders(dir.path());
        QDir().mkpath(folders.applicationSupport());
        MemoryPreferences shared;
        // The uid must be set before the database's first statement, since that fixes which
        // account's file it uses. The awaited SELECT makes sure of it before the uid changes.
        PalvoAccountDb::currentUid = QStringLiteral("alice");
        AppDatabase alice(folders, shared);
        QVERIFY(await(alice.customSelect("SELECT 1")).ok());
        PalvoAccountDb::currentUid = QStringLiteral("bob");
        AppDatabase bob(folders, shared);
        QVERIFY(await(bob.customSelect("SELECT 1")).ok());
        // The uid is static and would otherwise carry over into later tests.
        PalvoAccountDb::currentUid.reset();
        // Two separate files, so whatever the accounts share below can only come from the
        // preferences.
        QVERIFY(alice.filePath() != bob.filePath());

        SettingsRepository a(alice, shared), b(bob, shared);
        DB_OK(await(a.setAgeBand(AgeBand::adult)));
        DB_OK(await(a.setAppLocale("it")));
        // Written through alice's repository and read through bob's, by way of the shared device
        // store.
        QCOMPARE(await(b.getAgeBand()).value(), AgeBand::adult);
        QCOMPARE(await(b.getAppLocale()).value(), QStringLiteral("it"));
        // Reading the device's value does not copy it into bob's table; adoption runs from the
        // table to the device, not back.
        QVERIFY(!await(bob.getSetting("age_band")).value().has_value());
        await(alice.close());
        await(bob.close());
    }

    void failuresReachTheCaller()
    {
        await(m_fx->db->close());
        QVERIFY(!await(m_repo->getKioskMode()).ok());
        QVERIFY(!await(m_repo->setRestSeconds(3)).ok());
        // A fresh fixture has no device copy of the locale, so this read goes on to the closed
        // database and must report its failure, not the default.
        QVERIFY(!await(m_repo->getAppLocale()).ok());
    }

    void allSettingsFollowEveryWrite()
    {
        AllSettings all(*m_fx->db);
        QSignalSpy spy(&all, &AllSettings::changed);
        // The first signal brings the initial load; the map is not examined before it.
        QVERIFY(spy.wait(5000));
        QCOMPARE(all.value().value("edit_locked"), QStringLiteral("true"));
        // The number of rows in a new database. Adding or removing a seed changes it, so update
        // both together.
        QCOMPARE(all.value().size(), 15);

        // Emptied so that the wait below ends on a signal from the next write and not on an
        // earlier one.
        spy.clear();
        DB_OK(await(m_fx->db->setSetting("volume", "55"))); // a write by other code
        QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 5000);
        QCOMPARE(all.value().value("volume"), QStringLiteral("55"));

        spy.clear();
        DB_OK(await(m_repo->setRestSeconds(90)));
        QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 5000);
        using SettingsMap = QMap<QString, QString>;
        // The signal carries the whole map, so the last one must already hold the new value.
        QCOMPARE(spy.last().at(0).value<SettingsMap>().value("rest_seconds"), QStringLiteral("90"));
    }

    void voiceFeatureOnlyInJapanese_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("available");
        // An explicit choice outranks the device: Japanese is chosen on an English device, so
        // voice is offered. The device's language counts only for "system".
        QTest::newRow("ja") << "ja" << "en-US" << true;
        QTest::newRow("en is voice-capable yet not offered") << "en" << "ja-JP" << false;
        QTest::newRow("fr") << "fr" << "ja-JP" << false;
        QTest::newRow("system in Japanese") << "system" << "ja-JP" << true;
        QTest::newRow("system in German") << "system" << "de-DE" << false;
    }
    void voiceFeatureOnlyInJapanese()
    {
        QFETCH(QString, choice);
        QFETCH(QString, device);
        QFETCH(bool, available);
        // Starts from a choice that none of the rows apply, so apply has to make a change in each
        // case.
        MemoryAppLocaleStore store(QStringLiteral("ko"));
        LocaleController locale(store, [device] { return QList<AppLocaleTag>{AppLocaleTag::parse(device)}; });
        ResolvedLocale resolved(locale);
        VoiceFeatureAvailability voice(resolved);
        // Checked before the change as well, so the initial value is shown to follow the same rule
        // as later ones.
        QCOMPARE(voice.value(), VoiceFeatureAvailability::availableFor(locale.state().resolved));
        // The resolved locale and the voice availability were made before this call, so the checks
        // below prove that they follow a change and are not just computed once.
        await(locale.apply(choice));
        QCOMPARE(resolved.value(), locale.state().resolved);
        QCOMPARE(voice.value(), available);
    }

    void metronomeLabels()
    {
        const auto en = lookupAppLocalizations(AppLocaleTag::parse(u"en"));
        QCOMPARE(metronomeVisualLabel(*en, MetronomeVisualMode::analog), en->st26());
        QCOMPARE(metronomeVisualLabel(*en, MetronomeVisualMode::digital), en->st25());
        QCOMPARE(metronomeVisualLabel(*en, MetronomeVisualMode::hidden), en->st24());
        // Ties the numbered string to its real text; the comparisons above would still pass if the
        // strings themselves were swapped.
        QCOMPARE(en->st26(), QStringLiteral("Pendulum (analogue)"));
    }

    void localeStoreLogsAFailedWrite()
    {
        SettingsAppLocaleStore store(*m_repo);
        await(store.setAppLocale("nl"));
        QCOMPARE(await(store.getAppLocale()), QStringLiteral("nl"));
        // Closed after a working round trip, so the next write fails in the table while the device
        // store still works.
        await(m_fx->db->close());
        // The store's failure is looked for in the log, as the call's result is not examined here.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[Settings\\] write failed \\(app_locale\\): "));
        await(store.setAppLocale("pt"));
        // The device copy is updated even though the table refused the write, so the new choice is
        // not lost on this device.
        QCOMPARE(m_fx->preferences.getString("palvo.device.app_locale"), std::optional<QString>("pt"));
    }
};

// No widgets are used here, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestSettingsRepository)
#include "tst_settings_repository.moc"
