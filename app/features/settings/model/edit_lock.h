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
// takes the stored `edit_locked` ("true" or missing = locked). A change is stored
// first and the state follows once it is stored, so what the family sees is what
// the next start shows; a refused store is logged, handed to the caller, and the
// state stays. UI thread.
class EditLockNotifier : public EditLock
{
    Q_OBJECT
public:
    explicit EditLockNotifier(AppDatabase &db, QObject *parent = nullptr);

    bool isLocked() const override { return m_locked; }
    bool isLoaded() const { return m_loaded; }
    void toggle(StoreDone done = {}) override;
    // The row, then the state; the future finishes when stored (or refused).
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
// true; locking never asks. A refused store is said on the context's window;
// `done` gets whether the change was made and stored.
void requestEditLock(QWidget *context, EditLockNotifier &lock, PinPrompt &askPin, bool locked,
                     std::function<void(bool changed)> done = {});

inline const Provider<EditLockNotifier> editLockedProvider{
    [](Scope &s) { return std::make_unique<EditLockNotifier>(s.get(appDatabaseProvider)); }};
