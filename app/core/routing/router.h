#pragma once

#include "routes.h"
#include "core/scope/scope.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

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

// The router of one scope: starts at /starting and guards every navigation and
// every refresh (a change of the sign-in state). UI thread.
class Router : public QObject
{
    Q_OBJECT
public:
    using Inputs = std::function<GuardInputs()>;
    explicit Router(Inputs inputs, QObject *parent = nullptr);

    const RouterState &state() const { return m_state; }
    QString currentPath() const { return m_state.path(); }

    void go(const QString &location);

    // The root navigator's widget, for dialogs opened without a page (the web
    // import, the update dialog); null while no view shows this router.
    QWidget *rootNavigator() const { return m_rootNavigator; }
    void setRootNavigator(QWidget *navigator) { m_rootNavigator = navigator; }
    // Runs the guard again for the current location.
    void refresh();

Q_SIGNALS:
    void changed(const RouterState &state);

private:
    Inputs m_inputs;
    QPointer<QWidget> m_rootNavigator;
    RouterState m_state;
};

// Built from the scope's sign-in and profile seams; it follows sign-in changes.
extern const Provider<Router> routerProvider;
