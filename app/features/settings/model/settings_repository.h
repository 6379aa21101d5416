#pragma once

#include "setting_enums.h"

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
    Set setCongratsMessage(const QString &text);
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
    Get<bool> readBool(const QString &key, bool fallback);
    Set writeBool(const QString &key, bool value);
    Get<int> readInt(const QString &key, int fallback);
    Set writeInt(const QString &key, int value);
    using Text = std::optional<QString>;
    Get<Text> readDeviceLocal(const QString &key);
    Set writeDeviceLocal(const QString &key, const QString &text);

    AppDatabase &m_db;
    Preferences &m_preferences;
    Clock m_clock;
};
