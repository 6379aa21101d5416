#pragma once

#include "features/voice/model/voice_state.h"

#include <QList>
#include <QWidget>

#include <optional>

class AllSettings;
class BoolState;
class ProgressSpinner;
class PalvoIconView;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class ResolvedLocale;
class SettingsRepository;
class SpeechLocaleState;
class VoiceRecognizer;

// The services the voice sections read and drive.
struct VoiceSectionServices
{
    AllSettings &all;
    SettingsRepository &settings;
    BoolState &feedbackOverlay;
    BoolState &commandTips;
    SpeechLocaleState &voiceLocale;
    ResolvedLocale &resolvedLocale;
    VoiceRecognizer &recognizer;
    QString programFolder; // where the capture library is looked for
};

// The engine's status with its diagnostic log, and the choice of microphone.
// The device list is loaded once after the first frame and on each refresh.
// UI thread.
class VoiceModelSection : public QWidget
{
    Q_OBJECT
public:
    VoiceModelSection(VoiceRecognizer &recognizer, QString programFolder, QWidget *parent = nullptr);

    bool isLoadingDevices() const { return m_loadingDevices; }
    std::optional<QString> diagLog() const { return m_diagLog; }
    QLabel *statusText() const { return m_status; }
    QLabel *listeningText() const { return m_listening; }
    QLabel *errorText() const { return m_error; }
    QLabel *noDevicesText() const { return m_noDevices; }
    QPushButton *diagButton() const { return m_diagButton; }
    QLabel *diagText() const { return m_diag; }
    QPushButton *refreshButton() const { return m_refresh; }
    // The default row first, then one per device, in list order.
    QList<QRadioButton *> deviceRows() const { return m_rows; }

    void refreshDevices();
    void runDiag();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void render();
    void rebuildRows(const VoiceState &state);

    VoiceRecognizer &m_recognizer;
    QString m_programFolder;
    bool m_loadingDevices = false;
    bool m_firstShown = false;
    std::optional<QString> m_diagLog;
    PalvoIconView *m_micIcon;
    QLabel *m_status, *m_listening, *m_error, *m_diag, *m_micTitle, *m_noDevices;
    QPushButton *m_diagButton, *m_refresh;
    ProgressSpinner *m_spinner;
    QWidget *m_rowsBox;
    QVBoxLayout *m_rowsLayout;
    QButtonGroup *m_rowGroup = nullptr;
    QList<QRadioButton *> m_rows;
    QList<std::optional<QString>> m_rowValues;
    QList<AudioDeviceInfo> m_shownDevices;
};

// The settings page's voice part: voice control with its wake word, feedback
// mark and hints, the speech recognition language (while there is more than one)
// and the engine section. Writes go to the settings table first, then to the
// mirrors and the recognizer. UI thread.
class VoiceSections : public QWidget
{
    Q_OBJECT
public:
    VoiceSections(VoiceSectionServices services, QWidget *parent = nullptr);

    QCheckBox *enabledSwitch() const { return m_enabled; }
    QCheckBox *requireWakeSwitch() const { return m_requireWake; }
    QCheckBox *feedbackSwitch() const { return m_feedback; }
    QCheckBox *tipsSwitch() const { return m_tips; }
    QLabel *wakeWordText() const { return m_wakeSubtitle; }
    // One row per voice language in table order; empty with a single language.
    QList<QRadioButton *> languageRows() const { return m_languages; }
    VoiceModelSection *modelSection() const { return m_model; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void render();
    std::optional<QString> stored(const char *key) const;

    VoiceSectionServices m_s;
    QLabel *m_controlTitle, *m_wakeTitle, *m_wakeSubtitle, *m_requireSubtitle, *m_feedbackSubtitle,
        *m_tipsSubtitle, *m_languageTitle = nullptr, *m_engineTitle;
    QCheckBox *m_enabled, *m_requireWake, *m_feedback, *m_tips;
    QList<QRadioButton *> m_languages;
    VoiceModelSection *m_model;
};
