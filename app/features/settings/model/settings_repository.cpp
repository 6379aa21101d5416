#include "settings_repository.h"

#include "core/db/app_database.h"
#include "core/log.h"
#include "core/platform/preferences.h"

#include <exception>

namespace {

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
    return RubyMode::kanjiWithRuby;
}

std::optional<qint64> profileIdFrom(const Text &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 id = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

} // namespace

bool logWriteResult(const QString &key, const DbStatus &status)
{
    if (!status.ok())
        palvoLog("Settings", QStringLiteral("write failed (") + key + QStringLiteral("): ") + status.error().message);
    return status.ok();
}

SettingsRepository::SettingsRepository(AppDatabase &db, Preferences &preferences, Clock clock, QObject *parent)
    : QObject(parent), m_db(db), m_preferences(preferences),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

SettingsRepository::Get<bool> SettingsRepository::readBool(const QString &key, bool fallback)
{
    return decoded<bool>(m_db.getSetting(key), [fallback](const Text &text) {
        return text.value_or(boolText(fallback)) == QLatin1String("true");
    });
}

SettingsRepository::Set SettingsRepository::writeBool(const QString &key, bool value)
{
    return m_db.setSetting(key, boolText(value));
}

SettingsRepository::Get<int> SettingsRepository::readInt(const QString &key, int fallback)
{
    return decoded<int>(m_db.getSetting(key), [fallback](const Text &text) {
        bool ok = false;
        const int value = text ? text->toInt(&ok) : 0;
        return ok ? value : fallback;
    });
}

SettingsRepository::Set SettingsRepository::writeInt(const QString &key, int value)
{
    return m_db.setSetting(key, QString::number(value));
}

SettingsRepository::Get<RubyMode> SettingsRepository::getRubyMode()
{
    return decoded<RubyMode>(m_db.getSetting(QStringLiteral("ruby_mode")), rubyModeFrom);
}
SettingsRepository::Set SettingsRepository::setRubyMode(RubyMode mode)
{
    return m_db.setSetting(QStringLiteral("ruby_mode"), rubyModeName(mode));
}

SettingsRepository::Get<bool> SettingsRepository::getAdultMode()
{
    return decoded<bool>(m_db.getSetting(QStringLiteral("display_mode")),
                         [](const Text &text) { return text && *text == QLatin1String("adult"); });
}
SettingsRepository::Set SettingsRepository::setAdultMode(bool adult)
{
    return m_db.setSetting(QStringLiteral("display_mode"), adult ? QStringLiteral("adult") : QStringLiteral("child"));
}

// clang-format off
#define PALVO_BOOL_SETTING(getter, setter, key, fallback) \
    SettingsRepository::Get<bool> SettingsRepository::getter() { return readBool(QStringLiteral(key), fallback); } \
    SettingsRepository::Set SettingsRepository::setter(bool on) { return writeBool(QStringLiteral(key), on); }
#define PALVO_INT_SETTING(getter, setter, key, fallback) \
    SettingsRepository::Get<int> SettingsRepository::getter() { return readInt(QStringLiteral(key), fallback); } \
    SettingsRepository::Set SettingsRepository::setter(int value) { return writeInt(QStringLiteral(key), value); }

PALVO_BOOL_SETTING(getKioskMode, setKioskMode, "kiosk_mode", false)
PALVO_BOOL_SETTING(getAnimationsEnabled, setAnimationsEnabled, "animations_enabled", true)
PALVO_BOOL_SETTING(getVoiceFeedbackOverlayEnabled, setVoiceFeedbackOverlayEnabled, "voice_feedback_overlay_enabled", true)
PALVO_BOOL_SETTING(getVoiceCommandTipsEnabled, setVoiceCommandTipsEnabled, "voice_command_tips_enabled", true)
PALVO_BOOL_SETTING(getPipPlaybackMirrorEnabled, setPipPlaybackMirrorEnabled, "pip_playback_mirror_enabled", true)
PALVO_BOOL_SETTING(getVoiceEnabled, setVoiceEnabled, "voice_enabled", false)
PALVO_BOOL_SETTING(getVoiceWakeRequired, setVoiceWakeRequired, "voice_wake_required", true)
PALVO_BOOL_SETTING(getResumeEnabled, setResumeEnabled, "resume_enabled", true)
PALVO_BOOL_SETTING(getProfileAutoSelect, setProfileAutoSelect, "profile_auto_select", false)
PALVO_BOOL_SETTING(getRecordingSyncEnabled, setRecordingSyncEnabled, "recording_sync", true)
PALVO_BOOL_SETTING(getVideoFileSyncEnabled, setVideoFileSyncEnabled, "video_file_sync", true)
PALVO_BOOL_SETTING(getPlayerSidePanelOpen, setPlayerSidePanelOpen, "player_side_panel_open", true)

PALVO_INT_SETTING(getRestSeconds, setRestSeconds, "rest_seconds", 0)
PALVO_INT_SETTING(getDailyGoalSeconds, setDailyGoalSeconds, "daily_goal_seconds", 1800)
PALVO_INT_SETTING(getStopwatchPauseMinutes, setStopwatchPauseMinutes, "stopwatch_pause_minutes", 5)
PALVO_INT_SETTING(getRecordingCountdownSeconds, setRecordingCountdownSeconds, "recording_countdown_seconds", 5)
PALVO_INT_SETTING(getAutoHideSeconds, setAutoHideSeconds, "auto_hide_seconds", 3)
#undef PALVO_BOOL_SETTING
#undef PALVO_INT_SETTING
// clang-format on

SettingsRepository::Get<bool> SettingsRepository::getVoicePauseOnWake()
{
    return readBool(QStringLiteral("voice_pause_on_wake"), true);
}
SettingsRepository::Get<int> SettingsRepository::getVoiceDuckSeconds() { return readInt(QStringLiteral("voice_duck_seconds"), 4); }
SettingsRepository::Get<int> SettingsRepository::getVoiceDuckVolumePercent()
{
    return readInt(QStringLiteral("voice_duck_volume_percent"), 30);
}

SettingsRepository::Get<MetronomeVisualMode> SettingsRepository::getMetronomeVisualMode()
{
    return decoded<MetronomeVisualMode>(m_db.getSetting(QStringLiteral("metronome_visual_mode")),
                                        metronomeVisualModeFromName);
}
SettingsRepository::Set SettingsRepository::setMetronomeVisualMode(MetronomeVisualMode mode)
{
    return m_db.setSetting(QStringLiteral("metronome_visual_mode"), nameOf(mode));
}

SettingsRepository::Get<MetronomeSound> SettingsRepository::getMetronomeSound()
{
    return decoded<MetronomeSound>(m_db.getSetting(QStringLiteral("metronome_sound")), metronomeSoundFromDb);
}
SettingsRepository::Set SettingsRepository::setMetronomeSound(MetronomeSound sound)
{
    return m_db.setSetting(QStringLiteral("metronome_sound"), nameOf(sound));
}

SettingsRepository::Get<PipLayoutMode> SettingsRepository::getPipLayoutMode()
{
    return decoded<PipLayoutMode>(m_db.getSetting(QStringLiteral("recording_pip_layout")), pipLayoutModeFromDb);
}
SettingsRepository::Set SettingsRepository::setPipLayoutMode(PipLayoutMode mode)
{
    return m_db.setSetting(QStringLiteral("recording_pip_layout"), nameOf(mode));
}

SettingsRepository::Get<SpeechLocale> SettingsRepository::getVoiceLocale()
{
    return decoded<SpeechLocale>(m_db.getSetting(QStringLiteral("voice_locale")), [](const Text &text) {
        return text ? parseSpeechLocale(*text).value_or(SpeechLocale::ja) : SpeechLocale::ja;
    });
}
SettingsRepository::Set SettingsRepository::setVoiceLocale(SpeechLocale locale)
{
    return m_db.setSetting(QStringLiteral("voice_locale"), nameOf(locale));
}

SettingsRepository::Get<AutoHideMode> SettingsRepository::getAutoHideMode()
{
    return decoded<AutoHideMode>(m_db.getSetting(QStringLiteral("auto_hide_mode")), autoHideModeFromName);
}
SettingsRepository::Set SettingsRepository::setAutoHideMode(AutoHideMode mode)
{
    return m_db.setSetting(QStringLiteral("auto_hide_mode"), nameOf(mode));
}

SettingsRepository::Get<RecordMode> SettingsRepository::getRecordMode()
{
    return decoded<RecordMode>(m_db.getSetting(QStringLiteral("record_mode")), recordModeFromKey);
}
SettingsRepository::Set SettingsRepository::setRecordMode(RecordMode mode)
{
    return m_db.setSetting(QStringLiteral("record_mode"), keyOf(mode));
}

SettingsRepository::Get<std::optional<qint64>> SettingsRepository::getActiveProfileId()
{
    return decoded<std::optional<qint64>>(m_db.getSetting(QStringLiteral("active_profile_id")), profileIdFrom);
}
SettingsRepository::Set SettingsRepository::setActiveProfileId(std::optional<qint64> id)
{
    return m_db.setSetting(QStringLiteral("active_profile_id"), id ? QString::number(*id) : QString());
}

SettingsRepository::Get<QString> SettingsRepository::getCongratsMessage()
{
    return decoded<QString>(m_db.getSetting(QStringLiteral("congrats_message")),
                            [](const Text &text) { return text.value_or(QString()); });
}
SettingsRepository::Set SettingsRepository::setCongratsMessage(const QString &text)
{
    return m_db.setSetting(QStringLiteral("congrats_message"), text);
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
    return decoded<QString>(m_db.getSetting(QStringLiteral("consent_policy_version")),
                            [](const Text &text) { return text.value_or(QString()); });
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
        s.insertOnConflictUpdate(table, AppSettingsCompanion::insert(QStringLiteral("consent_policy_version"),
                                                                     QString::fromLatin1(kConsentPolicyVersion)));
        s.insertOnConflictUpdate(table, AppSettingsCompanion::insert(QStringLiteral("consent_accepted_at"), acceptedAt));
    });
}

SettingsRepository::Get<AgeBand> SettingsRepository::getAgeBand()
{
    return decoded<AgeBand>(readDeviceLocal(QStringLiteral("age_band")), ageBandFromName);
}
SettingsRepository::Set SettingsRepository::setAgeBand(AgeBand band)
{
    return writeDeviceLocal(QStringLiteral("age_band"), nameOf(band));
}
SettingsRepository::Get<QString> SettingsRepository::getAppLocale()
{
    return decoded<QString>(readDeviceLocal(QStringLiteral("app_locale")),
                            [](const Text &text) { return text.value_or(QStringLiteral("system")); });
}
SettingsRepository::Set SettingsRepository::setAppLocale(const QString &tag)
{
    return writeDeviceLocal(QStringLiteral("app_locale"), tag);
}

SettingsRepository::Get<SettingsRepository::Text> SettingsRepository::readDeviceLocal(const QString &key)
{
    const QString prefKey = QLatin1String(kDevicePrefix) + key;
    const auto failed = [key](const std::exception &e) {
        palvoLog("Settings", QStringLiteral("device pref read failed (") + key + QStringLiteral("): ") + errorText(e));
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
        palvoLog("Settings", QStringLiteral("device pref write failed (") + key + QStringLiteral("): ") + errorText(e));
    }
    return m_db.setSetting(key, text);
}
