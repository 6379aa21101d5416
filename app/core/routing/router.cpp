/*
 * Keeps the navigation stack and passes each requested location through the guard before it is
 * shown. go, push, back and refresh all call resolveLocation with freshly read inputs, then change
 * the stack and emit changed, which views follow. The stack gets its first page in the constructor
 * and is refilled whenever it is cleared, so state() can always read the top. Holds delay refresh
 * only, not navigation.
 */
#include "router.h"

#include "route_seams.h"

namespace {
// The most redirects the router follows before it shows its error page.
constexpr int kRedirectLimit = 5;
} // namespace

RouterState resolveLocation(const QString &location, const GuardInputs &inputs)
{
    const QString *current = &location;
    QString redirected;
    // The guard runs at most six times: five redirects may still end in a match, while a sixth
    // gives the state without a match that stands for the error page.
    for (int i = 0; i <= kRedirectLimit; ++i) {
        std::optional<QString> next =
            palvoRedirect(inputs.profileActive, locationPath(*current), inputs.authReady, inputs.signedIn);
        if (!next)
            return RouterState{*current, matchRoute(*current)};
        redirected = std::move(*next);
        current = &redirected;
    }
    return RouterState{*current, std::nullopt};
}

Router::Router(Inputs inputs, QObject *parent) : QObject(parent), m_inputs(std::move(inputs))
{
    m_stack.push_back(resolveLocation(QString::fromLatin1(RoutePaths::starting), m_inputs()));
}

namespace {
bool redirected(const RouterState &state, const QString &asked) { return state.location != asked; }
} // namespace

void Router::replaceWith(RouterState state)
{
    m_stack.clear();
    m_stack.push_back(std::move(state));
    Q_EMIT changed(m_stack.back());
}

void Router::go(const QString &location)
{
    replaceWith(resolveLocation(location, m_inputs()));
}

void Router::push(const QString &location)
{
    RouterState next = resolveLocation(location, m_inputs());
    // A page the guard will not let the user see is not stacked on anything.
    if (redirected(next, location)) {
        replaceWith(std::move(next));
        return;
    }
    m_stack.push_back(std::move(next));
    Q_EMIT changed(m_stack.back());
}

bool Router::back()
{
    if (m_stack.size() < 2)
        return false;
    m_stack.pop_back();
    const QString beneath = m_stack.back().location;
    // The page beneath was checked when it was opened; the sign-in or profile may have changed
    // since.
    RouterState guarded = resolveLocation(beneath, m_inputs());
    if (redirected(guarded, beneath)) {
        m_stack.clear();
        m_stack.push_back(std::move(guarded));
    }
    Q_EMIT changed(m_stack.back());
    Q_EMIT popped();
    return true;
}

void Router::refresh()
{
    if (m_holds > 0) {
        m_refreshWaits = true;
        return;
    }
    // The guard sees the page that shows now, not an older request it redirected.
    RouterState next = resolveLocation(state().location, m_inputs());
    // Without this, an unchanged top page would still cost the user the pages beneath it.
    if (next == state())
        return;
    replaceWith(std::move(next));
}

Router::Hold Router::holdRefresh()
{
    ++m_holds;
    std::weak_ptr<Router *> router = m_self;
    // A shared pointer runs its deleter even when it holds null, so dropping the last copy of the
    // hold releases it.
    return Hold(nullptr, [router](void *) {
        if (const std::shared_ptr<Router *> alive = router.lock())
            (*alive)->releaseHold();
    });
}

void Router::releaseHold()
{
    if (--m_holds > 0 || !m_refreshWaits)
        return;
    // Cleared first, so a refresh requested while this one runs is not lost.
    m_refreshWaits = false;
    refresh();
}

const Provider<Router> routerProvider{[](Scope &scope) {
    AuthSeam &auth = scope.get(authSeamProvider);
    ActiveProfileSeam &profile = scope.get(activeProfileSeamProvider);
    auto router = std::make_unique<Router>([&auth, &profile] {
        return GuardInputs{profile.id().has_value(), auth.isReady(), auth.isSignedIn()};
    });
    // Only a sign-in change triggers a refresh; a new profile id is read at the next navigation or
    // refresh.
    QObject::connect(&auth, &AuthSeam::changed, router.get(), &Router::refresh);
    return router;
}};
