/*
 * Reads and writes settings as futures, turning typed values into table text and back through
 * their keys. Most accessors are stamped out by two macros over readKey and writeKey; the consent,
 * help and device-local ones are written by hand. Device-local settings go through readDeviceLocal
 * and writeDeviceLocal, which put the preferences in front of the table. Database errors travel to
 * the caller inside the result, while exceptions from the preferences are caught and logged here.
 */
#include "settings_repository.h"

#include "core/db/app_database.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/platform/preferences.h"

#include <exception>

namespace {
constexpr char kSettingsRepositoryLogTag[] = "Settings";

using Text = std::optional<QString>;

// Chains a decoding step onto a raw read. An error row passes on untouched and `decode` is not
// called; a missing row does reach it, as an empty optional, so `decode` must supply the default.
// The continuation names no context object, so it may run on the thread that finishes the read and
// must not touch UI state.
template<typename T, typename Decode>
QFuture<DbResult<T>> decoded(QFuture<DbResult<Text>> read, Decode decode)
{
    return read.then([decode](const DbResult<Text> &row) -> DbResult<T> {
        if (!row.ok())
            return row.error();
        return DbResult<T>(decode(row.value()));
    });
}

// One read decoded by its key.
template<typename Key>
QFuture<DbResult<typename Key::Value>> readKey(AppDatabase &db, const Key &setting)
{
    // The key is captured by value because the continuation can run after this function has
    // returned.
    return decoded<typename Key::Value>(db.getSetting(setting.name()), [setting](const Text &text) { return setting.read(text); });
}

template<typename Key>
QFuture<DbStatus> writeKey(AppDatabase &db, const Key &setting, const typename Key::Value &value)
{
    return db.setSetting(setting.name(), setting.text(value));
}

} // namespace

bool logWriteResult(const QString &key, const DbStatus &status)
{
    if (!status.ok())
        palvoLog(kSettingsRepositoryLogTag, QStringLiteral("write failed (") + key + QStringLiteral("): ") + status.error().message);
    return status.ok();
}

// The database and the preferences are held by reference and must outlive the repository. An empty
// clock is replaced by the current UTC time, so m_clock can be called without a check.
SettingsRepository::SettingsRepository(AppDatabase &db, Preferences &preferences, Clock clock, QObject *parent)
    : QObject(parent), m_db(db), m_preferences(preferences),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

// The value type comes from the key itself, so a getter or setter declared with another type in
// the header does not compile. For example, restSeconds is a SettingKey<int>: getRestSeconds
// becomes a Get<int> that reads "rest_seconds" and gives 0 when the row is missing.
#define PALVO_SETTING(getter, setter, setting) \
    SettingsRepository::Get<decltype(SettingKeys::setting)::Value> SettingsRepository::getter() \
    { return readKey(m_db, SettingKeys::setting); } \
    SettingsRepository::Set SettingsRepository::setter(decltype(SettingKeys::setting)::Value value) \
    { return writeKey(m_db, SettingKeys::setting, value); }
// The getter alone, for keys with no generated setter; multiDeviceTipSeen has its own below, which
// takes no value.
#define PALVO_READ_ONLY_SETTING(getter, setting) \
    SettingsRepository::Get<decltype(SettingKeys::setting)::Value> SettingsRepository::getter() \
    { return readKey(m_db, SettingKeys::setting); }

// clang-format off
PALVO_SETTING(getKioskMode, setKioskMode, kioskMode)
PALVO_SETTING(getAnimationsEnabled, setAnimationsEnabled, animationsEnabled)
PALVO_SETTING(getVoiceFeedbackOverlayEnabled, setVoiceFeedbackOverlayEnabled, voiceFeedbackOverlayEnabled)
PALVO_SETTING(getVoiceCommandTipsEnabled, setVoiceCommandTipsEnabled, voiceCommandTipsEnabled)
PALVO_SETTING(getPipPlaybackMirrorEnabled, setPipPlaybackMirrorEnabled, pipPlaybackMirrorEnabled)
PALVO_SETTING(getVoiceEnabled, setVoiceEnabled, voiceEnabled)
PALVO_SETTING(getVoiceWakeRequired, setVoiceWakeRequired, voiceWakeRequired)
PALVO_SETTING(getResumeEnabled, setResumeEnabled, resumeEnabled)
PALVO_SETTING(getProfileAutoSelect, setProfileAutoSelect, profileAutoSelect)
PALVO_SETTING(getRecordingSyncEnabled, setRecordingSyncEnabled, recordingSyncEnabled)
PALVO_SETTING(getVideoFileSyncEnabled, setVideoFileSyncEnabled, videoFileSyncEnabled)
PALVO_SETTING(getPlayerSidePanelOpen, setPlayerSidePanelOpen, playerSidePanelOpen)

PALVO_SETTING(getRestSeconds, setRestSeconds, restSeconds)
PALVO_SETTING(getDailyGoalSeconds, setDailyGoalSeconds, dailyGoalSeconds)
PALVO_SETTING(getStopwatchPauseMinutes, setStopwatchPauseMinutes, stopwatchPauseMinutes)
PALVO_SETTING(getRecordingCountdownSeconds, setRecordingCountdownSeconds, recordingCountdownSeconds)
PALVO_SETTING(getAutoHideSeconds, setAutoHideSeconds, autoHideSeconds)
PALVO_SETTING(getRubyMode, setRubyMode, rubyMode)
PALVO_SETTING(getAdultMode, setAdultMode, adultMode)
PALVO_SETTING(getMetronomeVisualMode, setMetronomeVisualMode, metronomeVisualMode)
PALVO_SETTING(getMetronomeSound, setMetronomeSound, metronomeSound)
PALVO_SETTING(getPipLayoutMode, setPipLayoutMode, pipLayoutMode)
PALVO_SETTING(getVoiceLocale, setVoiceLocale, voiceLocale)
PALVO_SETTING(getAutoHideMode, setAutoHideMode, autoHideMode)
PALVO_SETTING(getRecordMode, setRecordMode, recordMode)
PALVO_SETTING(getActiveProfileId, setActiveProfileId, activeProfileId)
PALVO_SETTING(getCongratsMessage, setCongratsMessage, congratsMessage)
PALVO_READ_ONLY_SETTING(getVoicePauseOnWake, voicePauseOnWake)
PALVO_READ_ONLY_SETTING(getVoiceDuckSeconds, voiceDuckSeconds)
PALVO_READ_ONLY_SETTING(getVoiceDuckVolumePercent, voiceDuckVolumePercent)
PALVO_READ_ONLY_SETTING(getConsentVersion, consentPolicyVersion)
PALVO_READ_ONLY_SETTING(getMultiDeviceTipSeen, multiDeviceTipSeen)
#undef PALVO_SETTING
#undef PALVO_READ_ONLY_SETTING
// clang-format on

SettingsRepository::Set SettingsRepository::setMultiDeviceTipSeen()
{
    return writeKey(m_db, SettingKeys::multiDeviceTipSeen, true);
}
// A missing row is tested before the text is decoded. The dereference relies on flag() giving a
// value for every text, so a change that lets it return none must also change this line.
SettingsRepository::Get<bool> SettingsRepository::getHelpSeen(const QString &key)
{
    // The topics' keys stand in the help (core); each is a flag that is false until seen.
    return decoded<bool>(m_db.getSetting(key), [](const Text &text) { return text && *SettingText::flag(*text); });
}
SettingsRepository::Set SettingsRepository::setHelpSeen(const QString &key)
{
    // The caller's key is used as it stands, and the same key must be given to getHelpSeen to find
    // the flag again.
    return m_db.setSetting(key, SettingText::flagText(true));
}

SettingsRepository::Get<std::optional<QString>> SettingsRepository::getConsentAcceptedAt()
{
    // Left undecoded so that a missing row stays none; reading through the key would turn it into
    // an empty text.
    return m_db.getSetting(SettingKeys::consentAcceptedAt.name());
}
SettingsRepository::Set SettingsRepository::setConsent()
{
    // The table and the time are taken before the job is queued and captured by value. The stored
    // time is therefore that of the call, not of the job's run, and the job does not use the
    // repository.
    const AppSettingsTable table = m_db.appSettings();
    const QString acceptedAt = m_clock().toUTC().toString(Qt::ISODateWithMs);
    return m_db.run([table, acceptedAt](SqlSession &s) {
        // Upserts, so accepting again replaces the earlier version and time instead of failing on
        // the existing keys.
        s.insertOnConflictUpdate(table, AppSettingsCompanion::insert(SettingKeys::consentPolicyVersion.name(),
                                                                     QString::fromLatin1(kConsentPolicyVersion)));
        s.insertOnConflictUpdate(table, AppSettingsCompanion::insert(SettingKeys::consentAcceptedAt.name(), acceptedAt));
    });
}

SettingsRepository::Get<AgeBand> SettingsRepository::getAgeBand()
{
    return decoded<AgeBand>(readDeviceLocal(SettingKeys::ageBand.name()),
                            [](const Text &text) { return SettingKeys::ageBand.read(text); });
}
SettingsRepository::Set SettingsRepository::setAgeBand(AgeBand band)
{
    return writeDeviceLocal(SettingKeys::ageBand.name(), SettingKeys::ageBand.text(band));
}
SettingsRepository::Get<QString> SettingsRepository::getAppLocale()
{
    return decoded<QString>(readDeviceLocal(SettingKeys::appLocale.name()),
                            [](const Text &text) { return SettingKeys::appLocale.read(text); });
}
SettingsRepository::Set SettingsRepository::setAppLocale(const QString &tag)
{
    return writeDeviceLocal(SettingKeys::appLocale.name(), tag);
}

// Looks in the preferences first and returns at once when a text is there. Otherwise it asks the
// table and copies what it finds into the preferences, so that later reads on this device no
// longer depend on the account's row. A database error is returned; a preferences error is only
// logged.
SettingsRepository::Get<SettingsRepository::Text> SettingsRepository::readDeviceLocal(const QString &key)
{
    const QString prefKey = QLatin1String(kDevicePrefix) + key;
    // Captures the key by value because a copy of this lambda goes into the continuation below,
    // which outlives the call.
    const auto failed = [key](const std::exception &e) {
        palvoLog(kSettingsRepositoryLogTag, QStringLiteral("device pref read failed (") + key + QStringLiteral("): ") + errorText(e));
    };
    try {
        // Only the presence of a text counts, so an empty one stored here also ends the read.
        if (const Text stored = m_preferences.getString(prefKey))
            return QtFuture::makeReadyFuture(DbResult<Text>(stored));
    } catch (const std::exception &e) {
        failed(e);
        // When the preferences cannot be read, the table's value is used for this call but not
        // copied over.
        return m_db.getSetting(key);
    }
    // The first read on this device adopts the account's value.
    return m_db.getSetting(key).then(this, [this, prefKey, failed](const DbResult<Text> &row) -> DbResult<Text> {
        // A missing and an empty row both come back as none, so the key's default applies. Nothing
        // is adopted then, and a later read looks in the table again.
        if (!row.ok() || !row.value() || row.value()->isEmpty())
            return row.ok() ? DbResult<Text>(Text()) : row;
        try {
            m_preferences.setString(prefKey, *row.value());
        } catch (const std::exception &e) {
            // A failed copy does not spoil the read: the row is still returned, and the next read
            // can try to adopt it again.
            failed(e);
        }
        return row;
    });
}

SettingsRepository::Set SettingsRepository::writeDeviceLocal(const QString &key, const QString &text)
{
    try {
        // Written before the table, because readDeviceLocal prefers this copy.
        m_preferences.setString(QLatin1String(kDevicePrefix) + key, text);
    } catch (const std::exception &e) {
        palvoLog(kSettingsRepositoryLogTag, QStringLiteral("device pref write failed (") + key + QStringLiteral("): ") + errorText(e));
    }
    // Runs even when the preferences threw. The returned status speaks for the table alone; a
    // preferences failure shows only in the log.
    return m_db.setSetting(key, text);
}
