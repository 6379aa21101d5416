/*
 * Keeps a copy of the repository's session and signals when that copy changes. Most operations run
 * in the repository first, then publish its session, then hand their result to the caller.
 * Sign-out and expiry publish an empty session themselves. The ready flag follows the same rule of
 * signalling real changes alone.
 */
#include "auth_session_notifier.h"

#include <QCoreApplication>
#include <QPointer>

AuthSessionNotifier::AuthSessionNotifier(AuthRepository &repository, QObject *parent)
    : QObject(parent), m_repository(repository), m_state(repository.session())
{
}

void AuthSessionNotifier::publish(const std::optional<AuthSession> &session)
{
    // An operation that left the session equal emits nothing, so listeners do no needless work.
    if (session == m_state)
        return;
    m_state = session;
    Q_EMIT changed(m_state);
}

template<typename T>
QFuture<T> AuthSessionNotifier::publishingAfter(QFuture<T> operation)
{
    // An account switch during the operation disposes this notifier with its
    // scope; the answer still reaches the caller.
    QPointer<AuthSessionNotifier> self(this);
    // Taking the future instead of its value lets this step run after an exception too. The
    // application is the context because a continuation bound to this notifier would be dropped
    // with it.
    return operation.then(QCoreApplication::instance(), [self](QFuture<T> done) {
        if (self)
            self->publish(self->m_repository.session());
        if constexpr (std::is_void_v<T>)
            done.waitForFinished(); // passes a failure on
        else
            return done.result();
    });
}

QFuture<void> AuthSessionNotifier::bootstrap()
{
    return publishingAfter(m_repository.bootstrap().then([](const std::optional<AuthSession> &) {}));
}

QFuture<std::optional<QString>> AuthSessionNotifier::signInWithEmail(const QString &email, const QString &password)
{
    return publishingAfter(m_repository.signInWithEmail(email, password));
}

QFuture<std::optional<QString>> AuthSessionNotifier::registerWithEmail(const QString &email, const QString &password)
{
    return publishingAfter(m_repository.registerWithEmail(email, password));
}

QFuture<bool> AuthSessionNotifier::adoptOAuthResult(const QUrl &link)
{
    return publishingAfter(m_repository.adoptOAuthResult(link));
}

QFuture<void> AuthSessionNotifier::refreshMe() { return publishingAfter(m_repository.refreshMe()); }

QFuture<void> AuthSessionNotifier::signOut()
{
    // This continuation takes no future, so an exception in the sign-out skips it and the old
    // session stays published.
    return m_repository.signOut(false).then(this, [this] { publish(std::nullopt); });
}

QFuture<void> AuthSessionNotifier::handleSessionExpired()
{
    // A call during a running expiry gets a finished future at once; it does not wait for the
    // clearing.
    if (m_expiring)
        return QtFuture::makeReadyFuture();
    m_expiring = true;
    return m_repository.clearSessionOnly().then(this, [this](QFuture<void> done) {
        // Reset before waitForFinished, which rethrows a failure: in the other order a failed
        // clearing would leave the flag set and later expiries would be ignored.
        m_expiring = false;
        done.waitForFinished();
        publish(std::nullopt);
    });
}

void AuthReadyState::set(bool value)
{
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT changed(m_value);
}
