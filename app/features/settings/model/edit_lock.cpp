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
    m_db.getSetting(SettingKeys::editLocked.name()).then(this, [this](const DbResult<std::optional<QString>> &row) {
        m_loaded = true;
        if (!row.ok()) {
            palvoLog(kEditLockLogTag, QStringLiteral("read failed (edit_locked): ") + row.error().message);
        } else if (!m_changed) {
            const bool locked = flagFrom(row.value(), SettingKeys::editLocked);
            if (locked != m_locked) {
                m_locked = locked;
                Q_EMIT changed(locked);
            }
        }
        Q_EMIT loaded(m_locked);
    });
}

void EditLockNotifier::toggle() { setLocked(!m_locked); }

QFuture<DbStatus> EditLockNotifier::setLocked(bool locked)
{
    m_changed = true;
    if (locked != m_locked) {
        m_locked = locked;
        Q_EMIT changed(locked);
    }
    return m_db.setSetting(SettingKeys::editLocked.name(), locked ? QStringLiteral("true") : QStringLiteral("false"))
        .then([](const DbStatus &status) {
            logWriteResult(SettingKeys::editLocked.name(), status);
            return status;
        });
}

void requestEditLock(QWidget *context, EditLockNotifier &lock, PinPrompt &askPin, bool locked,
                     std::function<void(bool changed)> done)
{
    QPointer<EditLockNotifier> target(&lock);
    QPointer<QWidget> shown(context);
    const auto apply = [target, shown, locked, done = std::move(done)](bool allowed) {
        if (allowed && target)
            target->setLocked(locked).then(target.data(), [shown](const DbStatus &status) {
                if (shown)
                    writeStored(shown.data(), "Settings", QStringLiteral("edit lock"), status);
            });
        if (done)
            done(allowed && target);
    };
    if (locked) {
        apply(true);
        return;
    }
    askPin.askPinToUnlock(context, apply);
}
