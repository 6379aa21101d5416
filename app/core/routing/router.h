#pragma once

#include "routes.h"
#include "core/scope/scope.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

struct GuardInputs
{
    bool profileActive = false;
    bool authReady = false;
    bool signedIn = false;
};

// Where a navigation ends: the location after the guard, and its route, or none
// for the error page (unknown path, malformed id, or a redirect loop).
struct RouterState
{
    QString location;
    std::optional<RouteMatch> match;

    QString path() const { return locationPath(location).toString(); }
    friend bool operator==(const RouterState &, const RouterState &) = default;
};

// Runs the guard on a location and on each redirect it gives, then matches the route.
RouterState resolveLocation(const QString &location, const GuardInputs &inputs);

// The router of one scope: a stack of pages that starts at /starting. go
// replaces the stack, push adds a page over the top one and back removes the
// top one. The guard runs on every navigation and on every refresh (a change of
// the sign-in state); a location it sends elsewhere replaces the whole stack.
// UI thread.
class Router : public QObject
{
    Q_OBJECT
public:
    using Inputs = std::function<GuardInputs()>;
    explicit Router(Inputs inputs, QObject *parent = nullptr);

    // The page on top.
    const RouterState &state() const { return m_stack.back(); }
    QString currentPath() const { return state().path(); }
    // Bottom first; never empty.
    const std::vector<RouterState> &stack() const { return m_stack; }

    void go(const QString &location);
    void push(const QString &location);
    // False, and nothing changes, on a stack of one.
    bool back();
    bool canGoBack() const { return m_stack.size() > 1; }

    // The root navigator's widget, for dialogs opened without a page (the web
    // import, the update dialog); null while no view shows this router.
    QWidget *rootNavigator() const { return m_rootNavigator; }
    void setRootNavigator(QWidget *navigator) { m_rootNavigator = navigator; }
    // Runs the guard again for the page on top.
    void refresh();

    // While a hold lives, a refresh waits for it: a page whose own flow changes
    // the session (a sign-in with its notice) stays until that flow ends. The
    // last hold to go runs the refresh that waited.
    using Hold = std::shared_ptr<void>;
    Hold holdRefresh();

Q_SIGNALS:
    // The stack changed; `state` is its top.
    void changed(const RouterState &state);
    // A page was taken off the top by back.
    void popped();

private:
    void replaceWith(RouterState state);
    void releaseHold();

    Inputs m_inputs;
    QPointer<QWidget> m_rootNavigator;
    std::vector<RouterState> m_stack;
    int m_holds = 0;
    bool m_refreshWaits = false;
    // Lets a hold outlive the router without touching it.
    std::shared_ptr<Router *> m_self = std::make_shared<Router *>(this);
};

// Built from the scope's sign-in and profile seams; it follows sign-in changes.
extern const Provider<Router> routerProvider;
