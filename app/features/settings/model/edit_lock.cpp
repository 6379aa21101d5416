/*
 * Keeps the edit lock in step with its stored row. Construction starts an asynchronous read, while
 * setLocked writes first and takes over the value once the write has succeeded; m_changed settles
 * which one counts when they overlap. requestEditLock stands in front of setLocked and puts the
 * PIN question before an unlock.
 */
#include "edit_lock.h"

#include "settings_repository.h"

#include "core/db/app_database.h"
#include "core/log.h"
#include "core/widgets/message_bar.h"

#include <QPointer>
#include <QWidget>

namespace {
constexpr char kEditLockLogTag[] = "Settings";
} // namespace

EditLockNotifier::EditLockNotifier(AppDatabase &db, QObject *parent) : EditLock(parent), m_db(db) { load(); }

void EditLockNotifier::load()
{
    // Passing `this` as context runs the handler in the notifier's thread and drops it if the
    // notifier is gone by then.
    m_db.getSetting(SettingKeys::editLocked.name()).then(this, [this](const DbResult<std::optional<QString>> &row) {
        m_loaded = true;
        // After a failed read the lock stays as it was, and `loaded` is still emitted below, so
        // listeners are not left waiting.
        if (!row.ok()) {
            palvoLog(kEditLockLogTag, QStringLiteral("read failed (edit_locked): ") + row.error().message);
        } else if (!m_changed) {
            const bool locked = SettingKeys::editLocked.read(row.value());
            if (locked != m_locked) {
                m_locked = locked;
                Q_EMIT changed(locked);
            }
        }
        Q_EMIT loaded(m_locked);
    });
}

void EditLockNotifier::toggle(StoreDone done)
{
    // The wanted value is fixed at the call, not when the write finishes.
    setLocked(!m_locked).then(this, [done = std::move(done)](const DbStatus &status) {
        if (done)
            done(status);
    });
}

QFuture<DbStatus> EditLockNotifier::setLocked(bool locked)
{
    const auto &setting = SettingKeys::editLocked;
    return m_db.setSetting(setting.name(), setting.text(locked)).then(this, [this, locked](const DbStatus &status) {
        if (!logWriteResult(SettingKeys::editLocked.name(), status))
            return status;
        m_changed = true; // a load still under way read the row before this write
        if (locked != m_locked) {
            m_locked = locked;
            Q_EMIT changed(locked);
        }
        return status;
    });
}

void requestEditLock(QWidget *context, EditLockNotifier &lock, PinPrompt &askPin, bool locked,
                     std::function<void(bool changed)> done)
{
    // The PIN answer and the write both arrive later, when the lock or the widget may already be
    // destroyed; the guarded pointers turn null then.
    QPointer<EditLockNotifier> target(&lock);
    QPointer<QWidget> shown(context);
    const auto apply = [target, shown, locked, done = std::move(done)](bool allowed) {
        // A refused PIN and a vanished lock end alike: nothing is written and `done` gets false.
        if (!allowed || !target) {
            if (done)
                done(false);
            return;
        }
        target->setLocked(locked).then(target.data(), [shown, done](const DbStatus &status) {
            // Without a widget there is nowhere to show a message, so the status alone decides.
            const bool stored = shown ? writeStored(shown.data(), "Settings", SettingKeys::editLocked.name(), status)
                                      : status.ok();
            if (done)
                done(stored);
        });
    };
    if (locked) {
        apply(true);
        return;
    }
    askPin.askPinToUnlock(context, apply);
}
