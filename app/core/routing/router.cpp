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
    m_state = resolveLocation(QString::fromLatin1(RoutePaths::starting), m_inputs());
}

void Router::go(const QString &location)
{
    m_state = resolveLocation(location, m_inputs());
    Q_EMIT changed(m_state);
}

void Router::refresh()
{
    // The guard sees the page that shows now, not an older request it redirected.
    const RouterState next = resolveLocation(m_state.location, m_inputs());
    if (next == m_state)
        return;
    m_state = next;
    Q_EMIT changed(m_state);
}

const Provider<Router> routerProvider{[](Scope &scope) {
    AuthSeam &auth = scope.get(authSeamProvider);
    ActiveProfileSeam &profile = scope.get(activeProfileSeamProvider);
    auto router = std::make_unique<Router>([&auth, &profile] {
        return GuardInputs{profile.id().has_value(), auth.isReady(), auth.isSignedIn()};
    });
    QObject::connect(&auth, &AuthSeam::changed, router.get(), &Router::refresh);
    return router;
}};
