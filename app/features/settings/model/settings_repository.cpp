#include "settings_repository.h"

#include "core/db/app_database.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/platform/preferences.h"

#include <exception>

namespace {
constexpr char kSettingsRepositoryLogTag[] = "Settings";

using Text = std::optional<QString>;

template<typename T, typename Decode>
QFuture<DbResult<T>> decoded(QFuture<DbResult<Text>> read, Decode decode)
{
    return read.then([decode](const DbResult<Text> &row) -> DbResult<T> {
        if (!row.ok())
            return row.error();
        return DbResult<T>(decode(row.value()));
    });
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

bool seenFrom(const Text &text) { return text && *text == QLatin1String("true"); }

RubyMode rubyModeFrom(const Text &text)
{
    for (RubyMode mode : {RubyMode::kanjiOnly, RubyMode::hiraganaOnly, RubyMode::english})
        if (text && *text == rubyModeName(mode))
            return mode;
    return SettingKeys::rubyMode.fallback;
}

std::optional<qint64> profileIdFrom(const Text &text)
{
    if (!text || text->isEmpty())
        return SettingKeys::activeProfileId.fallback;
    bool ok = false;
    const qint64 id = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : SettingKeys::activeProfileId.fallback;
}

QString textOr(const Text &text, const SettingKey<QLatin1String> &setting)
{
    return text.value_or(QString(setting.fallback));
}

} // namespace

bool flagFrom(const std::optional<QString> &stored, const SettingKey<bool> &setting)
{
    return stored.value_or(boolText(setting.fallback)) == QLatin1String("true");
}

int intFrom(const std::optional<QString> &stored, const SettingKey<int> &setting)
{
    bool ok = false;
    const int value = stored ? stored->toInt(&ok) : 0;
    return ok ? value : setting.fallback;
}

bool logWriteResult(const QString &key, const DbStatus &status)
{
    if (!status.ok())
        palvoLog(kSettingsRepositoryLogTag, QStringLiteral("write failed (") + key + QStringLiteral("): ") + status.error().message);
    return status.ok();
}

SettingsRepository::SettingsRepository(AppDatabase &db, Preferences &preferences, Clock clock, QObject *parent)
    : QObject(parent), m_db(db), m_preferences(preferences),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

SettingsRepository::Get<bool> SettingsRepository::readBool(const SettingKey<bool> &setting)
{
    return decoded<bool>(m_db.getSetting(setting.name()),
                         [setting](const Text &text) { return flagFrom(text, setting); });
}

SettingsRepository::Set SettingsRepository::writeBool(const SettingKey<bool> &setting, bool value)
{
    return m_db.setSetting(setting.name(), boolText(value));
}

SettingsRepository::Get<int> SettingsRepository::readInt(const SettingKey<int> &setting)
{
    return decoded<int>(m_db.getSetting(setting.name()), [setting](const Text &text) { return intFrom(text, setting); });
}

SettingsRepository::Set SettingsRepository::writeInt(const SettingKey<int> &setting, int value)
{
    return m_db.setSetting(setting.name(), QString::number(value));
}

SettingsRepository::Get<RubyMode> SettingsRepository::getRubyMode()
{
    return decoded<RubyMode>(m_db.getSetting(SettingKeys::rubyMode.name()), rubyModeFrom);
}
SettingsRepository::Set SettingsRepository::setRubyMode(RubyMode mode)
{
    return m_db.setSetting(SettingKeys::rubyMode.name(), rubyModeName(mode));
}

SettingsRepository::Get<bool> SettingsRepository::getAdultMode()
{
    return decoded<bool>(m_db.getSetting(SettingKeys::adultMode.name()), [](const Text &text) {
        return text ? *text == QLatin1String("adult") : SettingKeys::adultMode.fallback;
    });
}
SettingsRepository::Set SettingsRepository::setAdultMode(bool adult)
{
    return m_db.setSetting(SettingKeys::adultMode.name(), adult ? QStringLiteral("adult") : QStringLiteral("child"));
}

// clang-format off
#define PALVO_BOOL_SETTING(getter, setter, setting) \
    SettingsRepository::Get<bool> SettingsRepository::getter() { return readBool(SettingKeys::setting); } \
    SettingsRepository::Set SettingsRepository::setter(bool on) { return writeBool(SettingKeys::setting, on); }
#define PALVO_INT_SETTING(getter, setter, setting) \
    SettingsRepository::Get<int> SettingsRepository::getter() { return readInt(SettingKeys::setting); } \
    SettingsRepository::Set SettingsRepository::setter(int value) { return writeInt(SettingKeys::setting, value); }

PALVO_BOOL_SETTING(getKioskMode, setKioskMode, kioskMode)
PALVO_BOOL_SETTING(getAnimationsEnabled, setAnimationsEnabled, animationsEnabled)
PALVO_BOOL_SETTING(getVoiceFeedbackOverlayEnabled, setVoiceFeedbackOverlayEnabled, voiceFeedbackOverlayEnabled)
PALVO_BOOL_SETTING(getVoiceCommandTipsEnabled, setVoiceCommandTipsEnabled, voiceCommandTipsEnabled)
PALVO_BOOL_SETTING(getPipPlaybackMirrorEnabled, setPipPlaybackMirrorEnabled, pipPlaybackMirrorEnabled)
PALVO_BOOL_SETTING(getVoiceEnabled, setVoiceEnabled, voiceEnabled)
PALVO_BOOL_SETTING(getVoiceWakeRequired, setVoiceWakeRequired, voiceWakeRequired)
PALVO_BOOL_SETTING(getResumeEnabled, setResumeEnabled, resumeEnabled)
PALVO_BOOL_SETTING(getProfileAutoSelect, setProfileAutoSelect, profileAutoSelect)
PALVO_BOOL_SETTING(getRecordingSyncEnabled, setRecordingSyncEnabled, recordingSyncEnabled)
PALVO_BOOL_SETTING(getVideoFileSyncEnabled, setVideoFileSyncEnabled, videoFileSyncEnabled)
PALVO_BOOL_SETTING(getPlayerSidePanelOpen, setPlayerSidePanelOpen, playerSidePanelOpen)

PALVO_INT_SETTING(getRestSeconds, setRestSeconds, restSeconds)
PALVO_INT_SETTING(getDailyGoalSeconds, setDailyGoalSeconds, dailyGoalSeconds)
PALVO_INT_SETTING(getStopwatchPauseMinutes, setStopwatchPauseMinutes, stopwatchPauseMinutes)
PALVO_INT_SETTING(getRecordingCountdownSeconds, setRecordingCountdownSeconds, recordingCountdownSeconds)
PALVO_INT_SETTING(getAutoHideSeconds, setAutoHideSeconds, autoHideSeconds)
#undef PALVO_BOOL_SETTING
#undef PALVO_INT_SETTING
// clang-format on

SettingsRepository::Get<bool> SettingsRepository::getVoicePauseOnWake()
{
    return readBool(SettingKeys::voicePauseOnWake);
}
SettingsRepository::Get<int> SettingsRepository::getVoiceDuckSeconds()
{
    return readInt(SettingKeys::voiceDuckSeconds);
}
SettingsRepository::Get<int> SettingsRepository::getVoiceDuckVolumePercent()
{
    return readInt(SettingKeys::voiceDuckVolumePercent);
}

SettingsRepository::Get<MetronomeVisualMode> SettingsRepository::getMetronomeVisualMode()
{
    return decoded<MetronomeVisualMode>(m_db.getSetting(SettingKeys::metronomeVisualMode.name()),
                                        metronomeVisualModeFromName);
}
SettingsRepository::Set SettingsRepository::setMetronomeVisualMode(MetronomeVisualMode mode)
{
    return m_db.setSetting(SettingKeys::metronomeVisualMode.name(), nameOf(mode));
}

SettingsRepository::Get<MetronomeSound> SettingsRepository::getMetronomeSound()
{
    return decoded<MetronomeSound>(m_db.getSetting(SettingKeys::metronomeSound.name()), metronomeSoundFromDb);
}
SettingsRepository::Set SettingsRepository::setMetronomeSound(MetronomeSound sound)
{
    return m_db.setSetting(SettingKeys::metronomeSound.name(), nameOf(sound));
}

SettingsRepository::Get<PipLayoutMode> SettingsRepository::getPipLayoutMode()
{
    return decoded<PipLayoutMode>(m_db.getSetting(SettingKeys::pipLayoutMode.name()), pipLayoutModeFromDb);
}
SettingsRepository::Set SettingsRepository::setPipLayoutMode(PipLayoutMode mode)
{
    return m_db.setSetting(SettingKeys::pipLayoutMode.name(), nameOf(mode));
}

SettingsRepository::Get<SpeechLocale> SettingsRepository::getVoiceLocale()
{
    return decoded<SpeechLocale>(m_db.getSetting(SettingKeys::voiceLocale.name()), [](const Text &text) {
        const SpeechLocale fallback = SettingKeys::voiceLocale.fallback;
        return text ? parseSpeechLocale(*text).value_or(fallback) : fallback;
    });
}
SettingsRepository::Set SettingsRepository::setVoiceLocale(SpeechLocale locale)
{
    return m_db.setSetting(SettingKeys::voiceLocale.name(), nameOf(locale));
}

SettingsRepository::Get<AutoHideMode> SettingsRepository::getAutoHideMode()
{
    return decoded<AutoHideMode>(m_db.getSetting(SettingKeys::autoHideMode.name()), autoHideModeFromName);
}
SettingsRepository::Set SettingsRepository::setAutoHideMode(AutoHideMode mode)
{
    return m_db.setSetting(SettingKeys::autoHideMode.name(), nameOf(mode));
}

SettingsRepository::Get<RecordMode> SettingsRepository::getRecordMode()
{
    return decoded<RecordMode>(m_db.getSetting(SettingKeys::recordMode.name()), recordModeFromKey);
}
SettingsRepository::Set SettingsRepository::setRecordMode(RecordMode mode)
{
    return m_db.setSetting(SettingKeys::recordMode.name(), keyOf(mode));
}

SettingsRepository::Get<std::optional<qint64>> SettingsRepository::getActiveProfileId()
{
    return decoded<std::optional<qint64>>(m_db.getSetting(SettingKeys::activeProfileId.name()), profileIdFrom);
}
SettingsRepository::Set SettingsRepository::setActiveProfileId(std::optional<qint64> id)
{
    return m_db.setSetting(SettingKeys::activeProfileId.name(), id ? QString::number(*id) : QString());
}

SettingsRepository::Get<QString> SettingsRepository::getCongratsMessage()
{
    return decoded<QString>(m_db.getSetting(SettingKeys::congratsMessage.name()),
                            [](const Text &text) { return textOr(text, SettingKeys::congratsMessage); });
}
SettingsRepository::Set SettingsRepository::setCongratsMessage(const QString &text)
{
    return m_db.setSetting(SettingKeys::congratsMessage.name(), text);
}

SettingsRepository::Get<bool> SettingsRepository::getMultiDeviceTipSeen()
{
    return decoded<bool>(m_db.getSetting(QStringLiteral("multi_device_tip_seen")), seenFrom);
}
SettingsRepository::Set SettingsRepository::setMultiDeviceTipSeen()
{
    return m_db.setSetting(QStringLiteral("multi_device_tip_seen"), QStringLiteral("true"));
}
SettingsRepository::Get<bool> SettingsRepository::getHelpSeen(const QString &key)
{
    return decoded<bool>(m_db.getSetting(key), seenFrom);
}
SettingsRepository::Set SettingsRepository::setHelpSeen(const QString &key)
{
    return m_db.setSetting(key, QStringLiteral("true"));
}

SettingsRepository::Get<QString> SettingsRepository::getConsentVersion()
{
    return decoded<QString>(m_db.getSetting(SettingKeys::consentPolicyVersion.name()),
                            [](const Text &text) { return textOr(text, SettingKeys::consentPolicyVersion); });
}
SettingsRepository::Get<std::optional<QString>> SettingsRepository::getConsentAcceptedAt()
{
    return m_db.getSetting(QStringLiteral("consent_accepted_at"));
}
SettingsRepository::Set SettingsRepository::setConsent()
{
    const AppSettingsTable table = m_db.appSettings();
    const QString acceptedAt = m_clock().toUTC().toString(Qt::ISODateWithMs);
    return m_db.run([table, acceptedAt](SqlSession &s) {
        s.insertOnConflictUpdate(table, AppSettingsCompanion::insert(SettingKeys::consentPolicyVersion.name(),
                                                                     QString::fromLatin1(kConsentPolicyVersion)));
        s.insertOnConflictUpdate(table, AppSettingsCompanion::insert(QStringLiteral("consent_accepted_at"), acceptedAt));
    });
}

SettingsRepository::Get<AgeBand> SettingsRepository::getAgeBand()
{
    return decoded<AgeBand>(readDeviceLocal(SettingKeys::ageBand.name()), ageBandFromName);
}
SettingsRepository::Set SettingsRepository::setAgeBand(AgeBand band)
{
    return writeDeviceLocal(SettingKeys::ageBand.name(), nameOf(band));
}
SettingsRepository::Get<QString> SettingsRepository::getAppLocale()
{
    return decoded<QString>(readDeviceLocal(SettingKeys::appLocale.name()),
                            [](const Text &text) { return textOr(text, SettingKeys::appLocale); });
}
SettingsRepository::Set SettingsRepository::setAppLocale(const QString &tag)
{
    return writeDeviceLocal(SettingKeys::appLocale.name(), tag);
}

SettingsRepository::Get<SettingsRepository::Text> SettingsRepository::readDeviceLocal(const QString &key)
{
    const QString prefKey = QLatin1String(kDevicePrefix) + key;
    const auto failed = [key](const std::exception &e) {
        palvoLog(kSettingsRepositoryLogTag, QStringLiteral("device pref read failed (") + key + QStringLiteral("): ") + errorText(e));
    };
    try {
        if (const Text stored = m_preferences.getString(prefKey))
            return QtFuture::makeReadyFuture(DbResult<Text>(stored));
    } catch (const std::exception &e) {
        failed(e);
        return m_db.getSetting(key);
    }
    // The first read on this device adopts the account's value.
    return m_db.getSetting(key).then(this, [this, prefKey, failed](const DbResult<Text> &row) -> DbResult<Text> {
        if (!row.ok() || !row.value() || row.value()->isEmpty())
            return row.ok() ? DbResult<Text>(Text()) : row;
        try {
            m_preferences.setString(prefKey, *row.value());
        } catch (const std::exception &e) {
            failed(e);
        }
        return row;
    });
}

SettingsRepository::Set SettingsRepository::writeDeviceLocal(const QString &key, const QString &text)
{
    try {
        m_preferences.setString(QLatin1String(kDevicePrefix) + key, text);
    } catch (const std::exception &e) {
        palvoLog(kSettingsRepositoryLogTag, QStringLiteral("device pref write failed (") + key + QStringLiteral("): ") + errorText(e));
    }
    return m_db.setSetting(key, text);
}
