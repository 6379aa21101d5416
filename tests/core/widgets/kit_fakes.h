/*
 * Lets widget tests choose how each service answers and read back what was asked of it. A test
 * sets public fields such as failWith, answer or holdStores first; the overridden calls then
 * answer through their callback, within the call itself unless a hold flag queues the answer.
 * Queued closures run only when a test calls them. FakeKit holds one of each double and hands out
 * their addresses, so it must outlive the widgets that use its services.
 */
#pragma once

// In-memory doubles of the account settings the kit uses, attached to a host widget.

#include "core/widgets/kit_services.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <deque>

class FakeAnimations : public AnimationsSetting
{
public:
    bool enabled = true;
    bool animationsEnabled() const override { return enabled; }
    void set(bool on)
    {
        enabled = on;
        Q_EMIT changed(on);
    }
};

// A store's answer: stored, or refused with `failWith` (a full disk when it names one).
inline DbStatus storeAnswer(const QString &failWith)
{
    if (failWith.isEmpty())
        return std::monostate();
    // The match is case-sensitive: "disk full" gives the noSpace error, "Full" gives a plain error
    // with code 1.
    return failWith.contains(QLatin1String("full")) ? DbError::noSpace(failWith) : DbError{1, failWith};
}

class FakeEditLock : public EditLock
{
public:
    bool locked = true;
    int toggles = 0;
    QString failWith;
    bool isLocked() const override { return locked; }
    void toggle(StoreDone done = {}) override
    {
        ++toggles;
        // A refused toggle is still counted, but the lock keeps its state and no change is
        // signalled.
        if (failWith.isEmpty()) {
            locked = !locked;
            Q_EMIT changed(locked);
        }
        // The callback is optional here, and the default argument is empty.
        if (done)
            done(storeAnswer(failWith));
    }
};

class FakePinPrompt : public PinPrompt
{
public:
    enum class Answer { noPinSet, right, wrong, cancelled } answer = Answer::noPinSet;
    int asked = 0;
    void askPinToUnlock(QWidget *, std::function<void(bool)> done) override
    {
        ++asked;
        // Having no PIN set lets the caller through like a right one; wrong and cancelled both
        // answer false.
        done(answer == Answer::noPinSet || answer == Answer::right);
    }
};

// Records the order of state changes and stores; a store can be made to fail or wait.
class FakeKiosk : public KioskMode
{
public:
    bool on = false;
    QString failWith;
    bool holdStores = false;
    QHash<QString, QString> stored;
    QStringList events;
    std::deque<std::function<void()>> pending;

    bool isOn() const override { return on; }
    void setState(bool value) override
    {
        on = value;
        events << QStringLiteral("state=%1").arg(value);
        Q_EMIT changed(value);
    }
    void store(bool value, StoreDone done) override
    {
        // failWith is read when this closure runs, not when store() is called, so a test can still
        // change the outcome of a held store.
        auto finish = [this, value, done] {
            if (failWith.isEmpty()) {
                stored[QStringLiteral("kiosk_mode")] = value ? QStringLiteral("true") : QStringLiteral("false");
                events << QStringLiteral("stored=%1").arg(value);
            }
            done(storeAnswer(failWith));
        };
        if (holdStores)
            pending.push_back(finish);
        else
            finish();
    }
};

class FakeHelpSeen : public HelpSeenStore
{
public:
    QHash<QString, QString> settings;
    QString failWith;
    bool holdReads = false;
    std::deque<std::function<void()>> pendingReads;
    int writes = 0;

    void getHelpSeen(const QString &key, std::function<void(bool)> done) override
    {
        // The setting is looked up when the answer is given; a key never stored yields an empty
        // string and so false.
        auto answer = [this, key, done] { done(settings.value(key) == QLatin1String("true")); };
        if (holdReads)
            pendingReads.push_back(answer);
        else
            answer();
    }
    void setHelpSeen(const QString &key, StoreDone done) override
    {
        ++writes;
        if (failWith.isEmpty())
            settings[key] = QStringLiteral("true");
        done(storeAnswer(failWith));
    }
};

// A top-level host that offers the animations double; the others are handed
// to the widgets a test makes.
struct FakeKit
{
    FakeAnimations animations;
    FakeEditLock editLock;
    FakePinPrompt pin;
    FakeKiosk kiosk;
    FakeHelpSeen help;
    KitServices services{&editLock, &pin, &kiosk, &help};
    // Declared last, so destroyed first: widgets parented to the host go while the doubles still
    // exist.
    QWidget host;

    FakeKit()
    {
        installAnimationsSetting(&host, &animations);
        host.resize(800, 600);
    }
};
