#pragma once

#include "features/auth/auth_context.h"
#include "auth_session.h"

#include "core/network/palvo_api_client.h"
#include "core/scope/scope.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

struct AuthProvider
{
    QString id;
    QString label;
    friend bool operator==(const AuthProvider &, const AuthProvider &) = default;
};

// Where a browser sign-in starts, or why it cannot start ("palvo:err:..." or the service's text).
struct OAuthStart
{
    QString address;
    std::optional<QString> error;
};

// Holds the device's session: restores and refreshes it, gets a device account,
// signs in by e-mail or browser, signs out. Stores the session through the
// account layer (the secret store). One per scope; UI thread. Futures of
// operations that switch accounts may be cancelled when the scope goes.
class AuthRepository : public QObject
{
    Q_OBJECT
public:
    explicit AuthRepository(AuthContext &context, QObject *parent = nullptr);

    const std::optional<AuthSession> &session() const { return m_session; }

    // The stored session refreshed, else a new device account, else none.
    QFuture<std::optional<AuthSession>> bootstrap();
    // An error text ("palvo:err:..." or the service's own) or none on success.
    QFuture<std::optional<QString>> signInWithEmail(const QString &email, const QString &password);
    QFuture<std::optional<QString>> registerWithEmail(const QString &email, const QString &password);
    QFuture<bool> requestPasswordReset(const QString &email);
    QFuture<bool> resendVerificationEmail();
    QFuture<void> refreshMe();
    QFuture<QList<AuthProvider>> fetchProviders();

    // The browser sign-in address; from now on one result link is accepted. For a device account
    // it carries a one-time ticket from the service, the proof that lets the account carry over.
    QFuture<OAuthStart> oauthStartUrl(const QString &providerId);
    bool isBrowserSignInPending() const { return m_browserSignInPending; }
    QFuture<bool> adoptOAuthResult(const QUrl &link);

    QFuture<void> signOut(bool deleteLocal);
    QFuture<void> clearSessionOnly();
    // Makes `session` current and stored; true when that switched accounts.
    QFuture<bool> adoptNewSession(const AuthSession &session);

    // A client carrying the current token whose 401 runs the session-expired hook.
    std::unique_ptr<PalvoApiClient> apiWithToken();

private:
    std::unique_ptr<PalvoApiClient> plainClient(const QString &token = {}) const;
    QFuture<void> refreshToken();
    QFuture<std::optional<AuthSession>> requestDeviceAccount();
    QFuture<std::optional<QString>> emailAuth(const QString &path, const QString &email, const QString &password);
    QFuture<void> persist(const AuthSession &session);

    AuthContext &m_context;
    std::optional<AuthSession> m_session;
    bool m_browserSignInPending = false;
};

inline const Provider<AuthRepository> authRepositoryProvider{
    [](Scope &scope) { return std::make_unique<AuthRepository>(scope.get(authContextProvider)); }};
