#pragma once

#include "parental_gate.h"

#include "core/db/app_database.h"
#include "core/widgets/kit_services.h"

#include <functional>

class AppDatabase;
class Clock;

// Injected timing for the dialogs; empty members use the real clock and timers.
struct KidLockTiming
{
    Clock *keypadTimers = nullptr;
    ParentalGateDialog::WallClock gateClock;
};

// Whether lifting the edit lock may go ahead: at once true without a PIN;
// otherwise the keypad, where the forgot link leads to the parental gate (a
// right answer removes the PIN). Shows "Wrong number" / "Number removed" itself.
// False when `context` is gone or the PIN cannot be read.
void askPinToUnlock(QWidget *context, AppDatabase &db, std::function<void(bool unlocked)> done,
                    KidLockTiming timing = {});

// The kit's PIN prompt over the account's database.
class KidLockPinPrompt : public PinPrompt
{
    Q_OBJECT
public:
    explicit KidLockPinPrompt(AppDatabase &db, KidLockTiming timing = {}, QObject *parent = nullptr)
        : PinPrompt(parent), m_db(db), m_timing(std::move(timing))
    {
    }
    void askPinToUnlock(QWidget *context, std::function<void(bool unlocked)> done) override;

private:
    AppDatabase &m_db;
    KidLockTiming m_timing;
};
