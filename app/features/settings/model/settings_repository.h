#pragma once

#include "setting_enums.h"
#include "setting_key.h"

#include "core/db/db_result.h"
#include "core/labels/label.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class AppDatabase;
class Preferences;

// Every setting with its default and its stored form: the one place a key is
// spelled. Whoever reads or writes a setting, with or without the repository,
// goes through its key here (read() for the stored text, text() for the value).
namespace SettingKeys {
inline constexpr SettingKey<RubyMode> rubyMode{"ruby_mode", RubyMode::kanjiWithRuby};
inline constexpr SettingKey<bool> adultMode{"display_mode", false, {&SettingText::adult, &SettingText::adultText}};
inline constexpr SettingKey<bool> kioskMode{"kiosk_mode", false};
inline constexpr SettingKey<bool> animationsEnabled{"animations_enabled", true};
inline constexpr SettingKey<MetronomeVisualMode> metronomeVisualMode{"metronome_visual_mode",
                                                                     MetronomeVisualMode::digital};
inline constexpr SettingKey<MetronomeSound> metronomeSound{"metronome_sound", MetronomeSound::mechanical};
inline constexpr SettingKey<PipLayoutMode> pipLayoutMode{"recording_pip_layout", PipLayoutMode::sideBySide};
inline constexpr SettingKey<SpeechLocale> voiceLocale{"voice_locale", SpeechLocale::ja};
inline constexpr SettingKey<bool> voiceFeedbackOverlayEnabled{"voice_feedback_overlay_enabled", true};
inline constexpr SettingKey<bool> voiceCommandTipsEnabled{"voice_command_tips_enabled", true};
inline constexpr SettingKey<bool> pipPlaybackMirrorEnabled{"pip_playback_mirror_enabled", true};
inline constexpr SettingKey<bool> voiceEnabled{"voice_enabled", false};
inline constexpr SettingKey<bool> voiceWakeRequired{"voice_wake_required", true};
inline constexpr SettingKey<bool> voicePauseOnWake{"voice_pause_on_wake", true};
inline constexpr SettingKey<int> voiceDuckSeconds{"voice_duck_seconds", 4};
inline constexpr SettingKey<int> voiceDuckVolumePercent{"voice_duck_volume_percent", 30};
inline constexpr SettingKey<bool> resumeEnabled{"resume_enabled", true};
inline constexpr SettingKey<bool> profileAutoSelect{"profile_auto_select", false};
inline constexpr SettingKey<std::optional<qint64>> activeProfileId{"active_profile_id", std::nullopt};
inline constexpr SettingKey<bool> recordingSyncEnabled{"recording_sync", true};
inline constexpr SettingKey<bool> videoFileSyncEnabled{"video_file_sync", true};
inline constexpr SettingKey<bool> playerSidePanelOpen{"player_side_panel_open", true};
inline constexpr SettingKey<bool> editLocked{"edit_locked", true};
inline constexpr SettingKey<int> restSeconds{"rest_seconds", 0};
inline constexpr SettingKey<int> dailyGoalSeconds{"daily_goal_seconds", 1800};
inline constexpr SettingKey<int> stopwatchPauseMinutes{"stopwatch_pause_minutes", 5};
inline constexpr SettingKey<int> recordingCountdownSeconds{"recording_countdown_seconds", 5};
inline constexpr SettingKey<int> autoHideSeconds{"auto_hide_seconds", 3};
inline constexpr SettingKey<AutoHideMode> autoHideMode{"auto_hide_mode", AutoHideMode::minimize};
inline constexpr SettingKey<RecordMode> recordMode{"record_mode", RecordMode::videoOnly};
inline constexpr TextSettingKey congratsMessage{"congrats_message", QLatin1String("")};
inline constexpr TextSettingKey consentPolicyVersion{"consent_policy_version", QLatin1String("")};
inline constexpr TextSettingKey consentAcceptedAt{"consent_accepted_at", QLatin1String("")}; // UTC, ISO 8601
inline constexpr SettingKey<bool> multiDeviceTipSeen{"multi_device_tip_seen", false};
inline constexpr SettingKey<double> volume{"volume", 100.0};
inline constexpr SettingKey<LoopMode> loopMode{"loop_mode", LoopMode::all};
inline constexpr TextSettingKey selectedCameraName{"selected_camera_name", QLatin1String("")};
inline constexpr TextSettingKey voiceDeviceId{"voice_device_id", QLatin1String("")}; // empty: the default device
inline constexpr SettingKey<bool> voiceCommunicationsMode{"voice_communications_mode", true};
inline constexpr SettingKey<bool> voiceEchoCancellation{"voice_aec3_enabled", false};
inline constexpr SettingKey<AgeBand> ageBand{"age_band", AgeBand::unknown};         // device-local
inline constexpr TextSettingKey appLocale{"app_locale", QLatin1String("system")}; // device-local
} // namespace SettingKeys

// Logs "[Settings] write failed (key): error" for a failed store; true when stored.
// Callers of setters use it where a failure must not go further (slots, toggles).
bool logWriteResult(const QString &key, const DbStatus &status);

// The typed face of the account's `app_settings` table: one getter and one setter
// per setting, each with its encoding and default. Keeps no cache: every call is
// one statement. Database failures reach the caller as DbResult errors; only the
// two device-local settings (`age_band`, `app_locale`), which live first in the
// per-device preferences, catch and log failures of that store.
// UI thread; the futures finish on the database worker or the UI thread.
class SettingsRepository : public QObject
{
    Q_OBJECT
public:
    template<typename T>
    using Get = QFuture<DbResult<T>>;
    using Set = QFuture<DbStatus>;
    using Clock = std::function<QDateTime()>;

    static constexpr const char *kDevicePrefix = "palvo.device.";
    static constexpr const char *kConsentPolicyVersion = "2026-08-27";

    SettingsRepository(AppDatabase &db, Preferences &preferences, Clock clock = {}, QObject *parent = nullptr);

    AppDatabase &database() const { return m_db; }

    Get<RubyMode> getRubyMode();
    Set setRubyMode(RubyMode mode);
    Get<bool> getAdultMode();
    Set setAdultMode(bool adult);
    Get<bool> getKioskMode();
    Set setKioskMode(bool on);
    Get<bool> getAnimationsEnabled();
    Set setAnimationsEnabled(bool on);
    Get<MetronomeVisualMode> getMetronomeVisualMode();
    Set setMetronomeVisualMode(MetronomeVisualMode mode);
    Get<MetronomeSound> getMetronomeSound();
    Set setMetronomeSound(MetronomeSound sound);
    Get<PipLayoutMode> getPipLayoutMode();
    Set setPipLayoutMode(PipLayoutMode mode);
    Get<SpeechLocale> getVoiceLocale();
    Set setVoiceLocale(SpeechLocale locale);
    Get<bool> getVoiceFeedbackOverlayEnabled();
    Set setVoiceFeedbackOverlayEnabled(bool on);
    Get<bool> getVoiceCommandTipsEnabled();
    Set setVoiceCommandTipsEnabled(bool on);
    Get<bool> getPipPlaybackMirrorEnabled();
    Set setPipPlaybackMirrorEnabled(bool on);
    Get<bool> getVoiceEnabled();
    Set setVoiceEnabled(bool on);
    Get<bool> getVoiceWakeRequired();
    Set setVoiceWakeRequired(bool on);
    Get<bool> getResumeEnabled();
    Set setResumeEnabled(bool on);
    Get<bool> getProfileAutoSelect();
    Set setProfileAutoSelect(bool on);
    Get<bool> getRecordingSyncEnabled();
    Set setRecordingSyncEnabled(bool on);
    Get<bool> getVideoFileSyncEnabled();
    Set setVideoFileSyncEnabled(bool on);
    Get<bool> getPlayerSidePanelOpen();
    Set setPlayerSidePanelOpen(bool open);
    Get<bool> getVoicePauseOnWake();
    Get<std::optional<qint64>> getActiveProfileId();
    Set setActiveProfileId(std::optional<qint64> id);

    Get<int> getRestSeconds();
    Set setRestSeconds(int seconds);
    Get<int> getDailyGoalSeconds();
    Set setDailyGoalSeconds(int seconds);
    Get<int> getStopwatchPauseMinutes();
    Set setStopwatchPauseMinutes(int minutes);
    Get<int> getRecordingCountdownSeconds();
    Set setRecordingCountdownSeconds(int seconds);
    Get<int> getAutoHideSeconds();
    Set setAutoHideSeconds(int seconds);
    Get<int> getVoiceDuckSeconds();
    Get<int> getVoiceDuckVolumePercent();
    Get<AutoHideMode> getAutoHideMode();
    Set setAutoHideMode(AutoHideMode mode);
    Get<RecordMode> getRecordMode();
    Set setRecordMode(RecordMode mode);

    Get<QString> getCongratsMessage();
    Set setCongratsMessage(QString text);
    Get<bool> getMultiDeviceTipSeen();
    Set setMultiDeviceTipSeen();
    Get<bool> getHelpSeen(const QString &key);
    Set setHelpSeen(const QString &key);
    Get<QString> getConsentVersion();
    Get<std::optional<QString>> getConsentAcceptedAt();
    // The policy version, then the time of acceptance in UTC, in one job.
    Set setConsent();

    // Device-local: the preferences first, the settings table as well.
    Get<AgeBand> getAgeBand();
    Set setAgeBand(AgeBand band);
    Get<QString> getAppLocale();
    Set setAppLocale(const QString &tag);

private:
    using Text = std::optional<QString>;
    Get<Text> readDeviceLocal(const QString &key);
    Set writeDeviceLocal(const QString &key, const QString &text);

    AppDatabase &m_db;
    Preferences &m_preferences;
    Clock m_clock;
};
