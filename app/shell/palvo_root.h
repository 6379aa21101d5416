#pragma once

#include "core/async/coro.h"
#include "core/scope/scope.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QStackedLayout;

// The root view: holds the scope of one account's services with the application
// view inside it, and is the one receiver of account switches. A switch shows a
// bare spinner, lets the old scope go (its services make their final writes and
// its database runs the jobs already queued, then closes), and builds a fresh
// scope, which opens the file of the account current by then. UI thread.
class PalvoRoot : public QWidget
{
    Q_OBJECT
public:
    // Makes the application view of a fresh scope (owned by the root).
    using MakeView = std::function<QWidget *(Scope &)>;
    // Adjusts a fresh scope before its view is made (tests replace services).
    using Configure = std::function<void(Scope &)>;

    explicit PalvoRoot(MakeView makeView, Configure configure = {}, std::unique_ptr<Clock> timers = nullptr,
                       QWidget *parent = nullptr);
    ~PalvoRoot() override;

    // The account switch; the handler of PalvoAccountSwitch while this root lives.
    // A request during a switch joins it: the scope it builds opens the file of
    // the account current by then.
    Task rebuild();
    // A close during a switch: the old account's database still runs its queued
    // jobs and closes its file, then `end` runs and no new scope is built. Runs
    // `end` at once when no switch is under way.
    void endAfterSwitch(std::function<void()> end);

    int scopeKey() const { return m_key; }
    bool isSwitching() const { return m_switching; }
    Scope *scope() const { return m_scope.get(); }
    QWidget *view() const { return m_view; }
    QWidget *spinnerView() const { return m_spinner; }

Q_SIGNALS:
    void scopeBuilt(int key);

private:
    Task switchScope();
    void build();
    // Lets the view and the scope go; finishes when the scope's database file closed.
    QFuture<void> dispose();

    MakeView m_makeView;
    Configure m_configure;
    std::unique_ptr<Clock> m_timers;
    QStackedLayout *m_stack;
    QWidget *m_spinner;
    std::unique_ptr<Scope> m_scope;
    QPointer<QWidget> m_view;
    int m_key = 0;
    bool m_switching = false;
    QFuture<void> m_switch;
    std::function<void()> m_end;
};
