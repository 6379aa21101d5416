#pragma once

#include "features/settings/model/setting_key.h"

#include "core/db/db_result.h"

#include <QMap>
#include <QWidget>

#include <functional>

class AllSettings;
class BoolState;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class SettingsRepository;

// The settings page's practice and player part, in list order: daily goal, rest
// between videos, stopwatch stop, recording countdown, camera, recording mirror,
// encouraging message, auto-hide of the player's controls, resume. Rows show
// the stored values once their writes land (the all-settings stream). UI thread.
class PracticeSections : public QWidget
{
    Q_OBJECT
public:
    struct Services
    {
        AllSettings &all;
        SettingsRepository &settings;
        BoolState &playbackMirror;
        // Makes the card of the camera to record with (the camera feature's) under the given parent.
        std::function<QWidget *(QWidget *parent)> cameraCard;
    };
    explicit PracticeSections(Services services, QWidget *parent = nullptr);

    QPushButton *goalRow() const { return m_goal; }
    QPushButton *restRow() const { return m_rest; }
    QPushButton *stopwatchRow() const { return m_stopwatch; }
    QPushButton *countdownRow() const { return m_countdown; }
    // What the value means, under the row's value in its card.
    QLabel *stopwatchNote() const { return m_stopwatchNote; }
    QLabel *countdownNote() const { return m_countdownNote; }
    QWidget *cameraCard() const { return m_camera; }
    QCheckBox *mirrorSwitch() const { return m_mirror; }
    QLabel *mirrorSubtitle() const { return m_mirrorSubtitle; }
    QPushButton *messageRow() const { return m_message; }
    QPushButton *autoHideSecondsRow() const { return m_autoHideSeconds; }
    QRadioButton *autoHideChoice(int mode) const { return m_modes[mode]; }
    QCheckBox *resumeSwitch() const { return m_resume; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void render();
    // A write's answer: a refused one is said, and the section shows the stored values again.
    std::function<void(const DbStatus &)> written(const char *key);
    std::optional<QString> stored(const char *key) const;
    qint64 number(const SettingKey<int> &setting) const;

    AllSettings &m_all;
    SettingsRepository &m_settings;
    BoolState &m_playbackMirror;
    QLabel *m_goalTitle, *m_restTitle, *m_stopwatchTitle, *m_countdownTitle, *m_cameraTitle, *m_mirrorTitle,
        *m_messageTitle, *m_autoHideTitle, *m_resumeTitle;
    QPushButton *m_goal, *m_rest, *m_stopwatch, *m_countdown;
    QLabel *m_stopwatchNote, *m_countdownNote;
    QWidget *m_camera;
    QCheckBox *m_mirror;
    QLabel *m_mirrorSubtitle;
    QPushButton *m_message, *m_autoHideSeconds;
    QRadioButton *m_modes[3];
    QCheckBox *m_resume;
    QLabel *m_resumeSubtitle;
};
