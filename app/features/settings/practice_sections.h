#pragma once

#include <QMap>
#include <QWidget>

class AllSettings;
class QLabel;
class QPushButton;
class QRadioButton;
class SettingsRepository;

// The settings page's practice part: daily goal, rest between videos, auto-hide
// of the player's controls and the encouraging message. Rows show the stored
// values once their writes land (the all-settings stream). UI thread.
class PracticeSections : public QWidget
{
    Q_OBJECT
public:
    PracticeSections(AllSettings &all, SettingsRepository &settings, QWidget *parent = nullptr);

    QPushButton *goalRow() const { return m_goal; }
    QPushButton *restRow() const { return m_rest; }
    QPushButton *messageRow() const { return m_message; }
    QPushButton *autoHideSecondsRow() const { return m_autoHideSeconds; }
    QRadioButton *autoHideChoice(int mode) const { return m_modes[mode]; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void render();
    std::optional<QString> stored(const char *key) const;

    AllSettings &m_all;
    SettingsRepository &m_settings;
    QLabel *m_goalTitle, *m_restTitle, *m_autoHideTitle, *m_messageTitle;
    QPushButton *m_goal, *m_rest, *m_message, *m_autoHideSeconds;
    QRadioButton *m_modes[3];
};
