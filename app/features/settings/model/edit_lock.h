#pragma once

#include "core/db/app_database.h"
#include "core/db/db_result.h"
#include "core/scope/scope.h"
#include "core/widgets/kit_services.h"

#include <QFuture>

#include <functional>

class AppDatabase;
class QWidget;

// The edit lock of the current account (true = locked). Starts locked and then
// takes the stored `edit_locked` ("true" or missing = locked). Once setLocked has
// been called, a load still under way is dropped, so the view and the row agree.
// A failed store is logged and the state keeps the new value. UI thread.
class EditLockNotifier : public EditLock
{
    Q_OBJECT
public:
    explicit EditLockNotifier(AppDatabase &db, QObject *parent = nullptr);

    bool isLocked() const override { return m_locked; }
    bool isLoaded() const { return m_loaded; }
    void toggle() override;
    // The state at once, then the row; the future finishes when stored.
    QFuture<DbStatus> setLocked(bool locked);

Q_SIGNALS:
    void loaded(bool locked);

private:
    void load();

    AppDatabase &m_db;
    bool m_locked = true;
    bool m_loaded = false;
    bool m_changed = false;
};

// Changes the lock as the user asked: unlocking first needs `askPin` to answer
// true; locking never asks. `done` gets whether the change was made.
void requestEditLock(QWidget *context, EditLockNotifier &lock, PinPrompt &askPin, bool locked,
                     std::function<void(bool changed)> done = {});

inline const Provider<EditLockNotifier> editLockedProvider{
    [](Scope &s) { return std::make_unique<EditLockNotifier>(s.get(appDatabaseProvider)); }};
