#pragma once

#include "auth_repository.h"
#include "auth_session.h"

#include "core/scope/scope.h"

#include <QFuture>
#include <QObject>
#include <QUrl>

#include <optional>

// Publishes the current session to the views and the route guard. Every
// operation publishes the repository's session when it ends, failed or not;
// sign-out and expiry publish none. UI thread.
class AuthSessionNotifier : public QObject
{
    Q_OBJECT
public:
    explicit AuthSessionNotifier(AuthRepository &repository, QObject *parent = nullptr);

    const std::optional<AuthSession> &state() const { return m_state; }
    AuthRepository &repository() const { return m_repository; }

    QFuture<void> bootstrap();
    QFuture<std::optional<QString>> signInWithEmail(const QString &email, const QString &password);
    QFuture<std::optional<QString>> registerWithEmail(const QString &email, const QString &password);
    QFuture<bool> adoptOAuthResult(const QUrl &link);
    QFuture<void> refreshMe();
    QFuture<void> signOut();
    // Clears the stored session once, however many 401s arrive while it runs.
    QFuture<void> handleSessionExpired();

    QFuture<bool> requestPasswordReset(const QString &email) { return m_repository.requestPasswordReset(email); }
    QFuture<bool> resendVerificationEmail() { return m_repository.resendVerificationEmail(); }
    QFuture<QList<AuthProvider>> fetchProviders() { return m_repository.fetchProviders(); }
    QFuture<OAuthStart> oauthStartUrl(const QString &providerId) { return m_repository.oauthStartUrl(providerId); }

Q_SIGNALS:
    void changed(const std::optional<AuthSession> &session);

private:
    void publish(const std::optional<AuthSession> &session);
    template<typename T>
    QFuture<T> publishingAfter(QFuture<T> operation);

    AuthRepository &m_repository;
    std::optional<AuthSession> m_state;
    bool m_expiring = false;
};

// Whether the start-up's sign-in bootstrap has run (also when it failed).
class AuthReadyState : public QObject
{
    Q_OBJECT
public:
    bool value() const { return m_value; }
    void set(bool value);

Q_SIGNALS:
    void changed(bool ready);

private:
    bool m_value = false;
};

inline const Provider<AuthSessionNotifier> authSessionProvider{
    [](Scope &scope) { return std::make_unique<AuthSessionNotifier>(scope.get(authRepositoryProvider)); }};
inline const Provider<AuthReadyState> authReadyProvider{[](Scope &) { return std::make_unique<AuthReadyState>(); }};
