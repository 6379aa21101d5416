#pragma once

#include "core/db/db_result.h"

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

class AppDatabase;
class Clock;
class PalvoIconView;
class ProgressSpinner;
class QCheckBox;
class QLabel;

// A yes/no dialog over `context`'s window: Cancel answers no, `yes` answers yes;
// dismissing it answers no. Texts are plain; a destructive yes is filled red.
void showConfirmDialog(QWidget *context, const QString &title, const QString &body, const QString &yes,
                       std::function<void(bool)> done, bool destructive = false);

// The prompts the settings page's tiles ask; tests replace them.
struct SettingsPrompts
{
    std::function<void(QWidget *, std::function<void(bool)>)> gate;
    std::function<void(QWidget *, std::function<void(std::optional<QString>)>)> keypad; // new PIN
    std::function<void(QWidget *, const QString &title, const QString &body, const QString &yes,
                       std::function<void(bool)>)>
        confirm;
    std::function<void(QWidget *, const QString &text, int ms)> message;
    std::function<void(QWidget *, const QString &text)> pinToast; // a PIN set or removed
    static SettingsPrompts standard(Clock *timers = nullptr);
};

// The PIN tile's icon: a keypad face, filled green while a PIN is set, outlined grey otherwise.
class PinMark : public QWidget
{
    Q_OBJECT
public:
    explicit PinMark(QWidget *parent = nullptr) : QWidget(parent) { setFixedSize(28, 28); }
    void setSet(bool set);
    bool isFilled() const { return m_set; }
    QColor color() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_set = false;
};

// The kid-lock PIN switch: shows nothing until its first read of whether a PIN
// is set. Turning it on takes the gate, then the keypad; only four digits are
// stored. Turning it off takes the gate, then removes the PIN. UI thread.
class KidLockPinTile : public QWidget
{
    Q_OBJECT
public:
    KidLockPinTile(AppDatabase &db, SettingsPrompts prompts, QWidget *parent = nullptr);
    std::optional<bool> value() const { return m_enabled; }
    QCheckBox *toggle() const { return m_switch; }
    QString subtitle() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void read();
    void render();
    void flipped(bool on);
    void wrote(const DbStatus &status, const QString &success);

    AppDatabase &m_db;
    SettingsPrompts m_prompts;
    std::optional<bool> m_enabled;
    QCheckBox *m_switch;
    QLabel *m_subtitle;
    PinMark *m_mark;
};

// "Check for updates": one check at a time; the result (unless a dialog was
// shown) goes to a message bar for 8 s with the last status line.
class UpdateCheckButton : public QPushButton
{
    Q_OBJECT
public:
    static constexpr int kMessageMs = 8000;
    using Check = std::function<void(QWidget *, std::function<void(std::optional<bool>)>)>;
    UpdateCheckButton(Check check, SettingsPrompts prompts, QWidget *parent = nullptr);
    bool isRunning() const { return m_running; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void press();
    Check m_check;
    SettingsPrompts m_prompts;
    bool m_running = false;
    PalvoIconView *m_icon = nullptr;
    ProgressSpinner *m_spinner = nullptr;
};

// The header row: logo, "v2.8.19", and the update button unless packaged.
QWidget *makeSettingsHeaderRow(bool packaged, UpdateCheckButton::Check check, SettingsPrompts prompts,
                               QWidget *parent);

class AuthSessionNotifier;

// Sign out: the gate, then the confirmation; only a yes signs out (keeping the
// videos on the device). `done` gets whether it signed out.
void signOutWithConfirmation(QWidget *context, AuthSessionNotifier &session, const SettingsPrompts &prompts,
                             std::function<void(bool)> done = {});
