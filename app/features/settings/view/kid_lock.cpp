/*
 * Decides whether a locked setting may be unlocked, as a chain of asynchronous steps ending in one
 * yes or no. It first reads whether a PIN exists; without one the answer is yes, otherwise a
 * keypad opens and its entry is verified. The forgot entry branches to the parental gate, and
 * passing that removes the PIN. Widget and database are held weakly and checked again between
 * steps, because either can go away while a dialog is open.
 */
#include "kid_lock.h"

#include "features/settings/model/kid_lock_pin.h"
#include "pin_keypad.h"

#include "features/settings/model/settings_repository.h"

#include "core/db/app_database.h"
#include "core/log.h"
#include "core/i18n/l10n.h"

#include <QPointer>

namespace {
constexpr char kKidLockLogTag[] = "Settings";

// Runs after the keypad reported the forgot entry. Passing the gate is not enough for a yes: the
// PIN must also have been removed, so a failed delete answers false and the PIN stays in force.
void afterForgot(QPointer<QWidget> context, QPointer<AppDatabase> db, std::function<void(bool)> done,
                 const KidLockTiming &timing)
{
    if (!context || !db) {
        done(false);
        return;
    }
    ParentalGate::show(
        context,
        [context, db, done, timers = timing.keypadTimers](bool passed) {
            if (!passed || !db) {
                done(false);
                return;
            }
            // The continuation is bound to the widget, or to the database when the widget went
            // away while the gate was open. The removal then still goes ahead, just without a
            // toast.
            KidLockPin::clear(*db).then(context ? context.data() : static_cast<QObject *>(db.data()),
                                        [context, done, timers](const DbStatus &status) {
                                            if (!logWriteResult(QStringLiteral("kid_lock_pin"), status)) {
                                                done(false);
                                                return;
                                            }
                                            if (context)
                                                showPinToast(context, l10n(context).pinCleared(), timers);
                                            done(true);
                                        });
        },
        timing.gateClock);
}

} // namespace

void askPinToUnlock(QWidget *contextWidget, AppDatabase &database, std::function<void(bool unlocked)> done,
                    KidLockTiming timing)
{
    QPointer<QWidget> context(contextWidget);
    QPointer<AppDatabase> db(&database);
    // Lets the later steps answer without checking whether the caller passed a callback.
    auto finish = [done = std::move(done)](bool unlocked) {
        if (done)
            done(unlocked);
    };
    KidLockPin::isEnabled(database).then(&database, [context, db, finish, timing](const DbResult<bool> &enabled) {
        // An unreadable PIN state counts as locked; treating it as "no PIN" would unlock on a
        // database error.
        if (!enabled.ok()) {
            palvoLog(kKidLockLogTag, QStringLiteral("read failed (kid_lock_pin): ") + enabled.error().message);
            finish(false);
            return;
        }
        if (!enabled.value()) {
            finish(true);
            return;
        }
        // Needed only from here on: without a PIN the answer does not depend on the widget, but
        // the keypad and its texts do.
        if (!context) {
            finish(false);
            return;
        }
        showPinKeypad(
            context, l10n(context).pinEnter(), true,
            [context, db, finish, timing](std::optional<QString> entered) {
                // No value means the keypad ended without an entry. The forgot marker arrives as
                // an ordinary string, so it must be compared before verify, which would otherwise
                // test it as a PIN.
                if (!entered || !db) {
                    finish(false);
                } else if (*entered == QLatin1String(PinKeypad::kForgot)) {
                    afterForgot(context, db, finish, timing);
                } else {
                    Clock *timers = timing.keypadTimers;
                    KidLockPin::verify(*db, *entered).then(db.data(), [context, finish, timers](const DbResult<bool> &right) {
                        if (right.ok() && right.value()) {
                            finish(true);
                            return;
                        }
                        // A failed read and a wrong number both answer false, but only the wrong
                        // number is shown to the user; the failed read goes to the log.
                        if (!right.ok())
                            palvoLog(kKidLockLogTag, QStringLiteral("read failed (kid_lock_pin): ") + right.error().message);
                        else if (context)
                            showPinToast(context, l10n(context).pinWrong(), timers);
                        finish(false);
                    });
                }
            },
            timing.keypadTimers);
    });
}

// The leading :: selects the free function; the plain name would find this member again. The
// timing is passed as a copy, so the prompt can be used repeatedly.
void KidLockPinPrompt::askPinToUnlock(QWidget *context, std::function<void(bool unlocked)> done)
{
    ::askPinToUnlock(context, m_db, std::move(done), m_timing);
}
