#pragma once

#include "core/db/db_result.h"

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

// The account settings the kit reads and writes. The settings feature implements
// these over its repository; tests use in-memory doubles. All live on the UI thread.

// Completion of a store: stored, or the error that refused it.
using StoreDone = std::function<void(const DbStatus &status)>;

// The per-account "animations_enabled" flag (default true).
class AnimationsSetting : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool animationsEnabled() const = 0;
Q_SIGNALS:
    void changed(bool enabled);
};

// The edit lock: its state, and the toggle that stores the other state and
// then shows it; a refused store leaves the state as it is.
class EditLock : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isLocked() const = 0;
    virtual void toggle(StoreDone done = {}) = 0;
Q_SIGNALS:
    void changed(bool locked);
};

// Asks for the kid-lock PIN; answers true at once when no PIN is set. Shows its own messages.
class PinPrompt : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void askPinToUnlock(QWidget *context, std::function<void(bool unlocked)> done) = 0;
};

// The kiosk-mode state and its store. The toggle stores first and shows the
// state only once it is stored.
class KioskMode : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isOn() const = 0;
    virtual void setState(bool on) = 0; // the in-memory state; emits changed
    virtual void store(bool on, StoreDone done) = 0;
Q_SIGNALS:
    void changed(bool on);
};

// The per-topic help seen flags ("true" under the key).
class HelpSeenStore : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void getHelpSeen(const QString &key, std::function<void(bool seen)> done) = 0;
    virtual void setHelpSeen(const QString &key, StoreDone done) = 0;
};

// The account services the kit's bar widgets and the first-open help act on,
// handed to them by the page that makes them. Not owned; any may be null.
struct KitServices
{
    EditLock *editLock = nullptr;
    PinPrompt *pinPrompt = nullptr;
    KioskMode *kiosk = nullptr;
    HelpSeenStore *helpSeen = nullptr;
};

// The animations flag is presentation every view follows, so it rides on the
// widget tree: offered on a root, found from the nearest ancestor (null when none).
void installAnimationsSetting(QWidget *root, AnimationsSetting *animations);
AnimationsSetting *animationsSettingFor(const QWidget *widget);
