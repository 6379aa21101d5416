/*
 * Signs device, e-mail and browser accounts in and out over HTTP, and keeps the session in memory
 * together with the stored one. bootstrap() restores the stored session and refreshes its token,
 * or asks for a device account when there is none. E-mail and browser sign-ins both end in
 * adoptNewSession(), which stores the new session and asks for an account switch if another
 * account was current. Answers arrive later, when the session may have changed, so the refreshing
 * methods compare user ids before they write. They edit a copy, put it in m_session and then
 * persist it.
 */
#include "auth_repository.h"

#include "core/db/account_db.h"
#include "core/errors.h"
#include "core/i18n/service_errors.h"
#include "core/log.h"
#include "core/network/palvo_api.h"
#include "core/network/session_expired_hook.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>
#include <QUrlQuery>

namespace {
constexpr char kAuthRepositoryLogTag[] = "AuthRepository";
const QString kBadResponse = QStringLiteral("palvo:err:bad_response");

// A finished future, so that a branch with nothing to wait for returns the same type as one that
// sends a request.
template<typename T>
QFuture<T> ready(T value)
{
    return QtFuture::makeReadyFuture(std::move(value));
}
QFuture<void> ready() { return QtFuture::makeReadyFuture(); }

QString serviceUrl(const char *path) { return ApiConfig::baseUrl() + QLatin1String(path); }

// The session an answer describes; none when a required text is missing.
std::optional<AuthSession> sessionFromAnswer(const QJsonObject &json, const QString &provider)
{
    Result<AuthSession, QString> read = AuthSession::fromJson(json);
    if (!read.ok())
        return std::nullopt;
    AuthSession session = std::move(read.value());
    // The caller knows which sign-in it asked for, so its provider replaces whatever the answer
    // held.
    session.provider = provider;
    // A device account holds no address, even if the answer names one.
    if (provider == QLatin1String("anonymous")) {
        session.email.reset();
        session.emailVerified = false;
    }
    return session;
}
} // namespace

AuthRepository::AuthRepository(AuthContext &context, QObject *parent) : QObject(parent), m_context(context) {}

// The token is copied into the client, so a session change after this call does not alter what is
// sent. No unauthorized hook is given: a 401 comes back as a plain answer, which refreshToken()
// and oauthStartUrl() handle themselves.
std::unique_ptr<PalvoApiClient> AuthRepository::plainClient(const QString &token) const
{
    return std::make_unique<PalvoApiClient>([token] { return std::optional<QString>(token); },
                                            PalvoApiClient::UnauthorizedHook{}, m_context.clientOptions());
}

// Unlike plainClient(), this one reads the token from the current session when the client asks for
// it, and a 401 can run the session-expired hook. Both callbacks hold a guarded pointer because
// they may be called after the repository is gone.
std::unique_ptr<PalvoApiClient> AuthRepository::apiWithToken()
{
    QPointer<AuthRepository> self(this);
    // Shared by both callbacks: the first notes the token it gave out, the second compares it. If
    // token A was sent and the session now holds B, a 401 for A changes nothing.
    auto sent = std::make_shared<std::optional<QString>>();
    return std::make_unique<PalvoApiClient>(
        [self, sent]() -> std::optional<QString> {
            *sent = self && self->m_session ? std::optional(self->m_session->token) : std::nullopt;
            return *sent;
        },
        [self, sent]() -> QFuture<void> {
            // A 401 answered to a token no longer held (a parallel 401 already cleared it,
            // or a new session came since) must not clear the session held now.
            if (!self || !self->m_session || !*sent || self->m_session->token != **sent)
                return QtFuture::makeReadyFuture();
            return SessionExpiredHook::run();
        },
        m_context.clientOptions());
}

// A failed save is logged and not passed on. The callers carry on with the session in memory,
// which then lasts until the program ends.
QFuture<void> AuthRepository::persist(const AuthSession &session)
{
    return PalvoAccountDb::saveSessionJson(m_context.account(), QString::fromUtf8(session.toJson()))
        .then(this, [](bool stored) {
            if (!stored)
                palvoLog(kAuthRepositoryLogTag, QStringLiteral("session could not be stored"));
        });
}

QFuture<std::optional<AuthSession>> AuthRepository::bootstrap()
{
    // Passing this to then() runs the step on the repository's thread and cancels it if the
    // repository is destroyed first. unwrap() is needed because the step itself returns a future.
    return PalvoAccountDb::loadSessionJson(m_context.account())
        .then(this,
              [this](const SessionLoad &load) -> QFuture<std::optional<AuthSession>> {
                  if (load.status == SessionLoad::Status::StoreFailed) {
                      // Not "signed out": a new device account would lose the stored one.
                      palvoLog(kAuthRepositoryLogTag, QStringLiteral("session store unavailable, nothing requested: ") + load.error);
                      m_session.reset();
                      return ready(std::optional<AuthSession>());
                  }
                  std::optional<AuthSession> stored;
                  // A stored session that cannot be read is logged and then treated like a missing
                  // one, so a device account is requested. Only a store that failed to answer
                  // stops before that.
                  if (load.status == SessionLoad::Status::Found && !load.json.isEmpty()) {
                      const Result<AuthSession, QString> read = AuthSession::fromJsonText(load.json);
                      if (read.ok())
                          stored = read.value();
                      else
                          palvoLog(kAuthRepositoryLogTag, QStringLiteral("load failed: ") + read.error());
                  }
                  m_session = stored;
                  if (!stored)
                      return requestDeviceAccount();
                  // Set before the request, so the account is known whether or not the service
                  // answers.
                  PalvoAccountDb::currentUid = stored->userUid;
                  // m_session is read after the refresh, not before. It is empty if the service
                  // answered 401, and still the stored session if the refresh failed in another
                  // way.
                  return refreshToken().then(this, [this] { return m_session; });
              })
        .unwrap();
}

QFuture<void> AuthRepository::refreshToken()
{
    if (!m_session)
        return ready();
    // Kept to recognise the account when the answer comes. If the user has signed out or changed
    // account by then, the answer belongs to nobody here and is dropped.
    const QString userUid = m_session->userUid;
    // The client is a temporary that ends with this statement, while the answer may come later.
    // The steps below must therefore not refer to it.
    return plainClient(m_session->token)
        ->postJson(serviceUrl("/api/auth/refresh"), QJsonObject{})
        .then(this,
              [this, userUid](const PalvoResponse &answer) -> QFuture<void> {
                  if (!m_session || m_session->userUid != userUid)
                      return ready();
                  // The service no longer accepts this token, so the session is dropped from
                  // memory and store. Other failures keep it, since they say nothing about the
                  // token.
                  if (answer.status == 401)
                      return clearSessionOnly();
                  const std::optional<QJsonObject> json = answer.asJsonMap();
                  if (!answer.isSuccess() || !json || !json->value("token").isString())
                      return ready();
                  AuthSession next = *m_session;
                  next.token = json->value("token").toString();
                  if (json->value("provider").isString())
                      next.provider = json->value("provider").toString();
                  // A missing email keeps the old one, while an email that is present but not text
                  // clears it. An answer with just a token leaves the address alone; one with
                  // "email": null removes it.
                  if (json->contains("email")) {
                      const QJsonValue email = json->value("email");
                      next.email = email.isString() ? std::optional(email.toString()) : std::nullopt;
                  }
                  if (json->value("emailVerified").isBool())
                      next.emailVerified = json->value("emailVerified").toBool();
                  m_session = next;
                  return persist(next);
              })
        .unwrap()
        .onFailed(this, [](const std::exception &e) {
            // Handling the exception here lets the future finish normally, so bootstrap() still
            // goes on and returns the session it loaded.
            palvoLog(kAuthRepositoryLogTag, QStringLiteral("token refresh skipped: ") + errorText(e));
        });
}

// Failure gives an empty result and a log line, with m_session left as it was. The session is
// returned only after the attempt to store it, whether or not that worked.
QFuture<std::optional<AuthSession>> AuthRepository::requestDeviceAccount()
{
    QJsonObject body{{"platform", "windows"}};
    // The id is optional: without one the request goes out with the platform alone.
    if (const std::optional<QString> id = m_context.deviceId())
        body.insert("deviceUid", *id);
    return plainClient()
        ->postJson(serviceUrl("/api/auth/device"), body)
        .then(this,
              [this](const PalvoResponse &answer) -> QFuture<std::optional<AuthSession>> {
                  if (!answer.isSuccess()) {
                      palvoLog(kAuthRepositoryLogTag, QStringLiteral("anonymous bootstrap failed: %1").arg(answer.status));
                      return ready(std::optional<AuthSession>());
                  }
                  const std::optional<QJsonObject> json = answer.asJsonMap();
                  std::optional<AuthSession> session =
                      json ? sessionFromAnswer(*json, QStringLiteral("anonymous")) : std::nullopt;
                  if (!session) {
                      palvoLog(kAuthRepositoryLogTag, QStringLiteral("anonymous bootstrap failed: the answer lacks the account"));
                      return ready(std::optional<AuthSession>());
                  }
                  m_session = session;
                  return persist(*session).then(this, [this, session] {
                      // Fills in the current account only when there is none; one that is already
                      // set is kept.
                      if (!PalvoAccountDb::currentUid)
                          PalvoAccountDb::currentUid = session->userUid;
                      PalvoAccountDb::claimLegacyIfUnset(m_context.preferences(), session->userUid);
                      return session;
                  });
              })
        .unwrap();
}

// The result tells whether a switch was requested. With "a" current and a session for "b" it is
// true; with "b" or nothing current it is false, and the caller may go on using this repository.
QFuture<bool> AuthRepository::adoptNewSession(const AuthSession &session)
{
    // Read now because the step below overwrites currentUid before it needs the comparison.
    const std::optional<QString> previous = PalvoAccountDb::currentUid;
    m_session = session;
    const QString uid = session.userUid;
    return persist(session)
        .then(this,
              [previous, uid]() -> QFuture<bool> {
                  PalvoAccountDb::currentUid = uid;
                  // The new uid is already in place when the switch is requested. The step
                  // captures values and not this, and the inner then() has no context object,
                  // because the switch may destroy the repository before it finishes.
                  if (previous && *previous != uid)
                      return PalvoAccountSwitch::request().then([] { return true; });
                  return ready(false);
              })
        .unwrap();
}

// Shared by login and registration, which differ in their path and in the proof token. An empty
// result means success; otherwise it holds the error to show.
QFuture<std::optional<QString>> AuthRepository::emailAuth(const QString &path, const QString &email,
                                                          const QString &password)
{
    QJsonObject body{{"email", email}, {"password", password}, {"platform", "windows"}};
    if (m_session) {
        body.insert("anonymousUid", m_session->userUid);
        body.insert("deviceUid", m_session->deviceUid);
    }
    // A registration carries the device account over only with that account's token as proof.
    const bool registering = path.endsWith(QLatin1String("/register"));
    // Empty for a login, and for a registration while no device account is held.
    const QString proof = registering && m_session && m_session->isAnonymous() ? m_session->token : QString();
    return plainClient(proof)
        ->postJson(ApiConfig::baseUrl() + path, body)
        .then(this,
              [this](const PalvoResponse &answer) -> QFuture<std::optional<QString>> {
                  const std::optional<QJsonObject> json = answer.asJsonMap();
                  if (!answer.isSuccess()) {
                      // The service's own error text comes first; the status code is used when the
                      // answer has none.
                      if (json && json->value("error").isString())
                          return ready(std::optional(json->value("error").toString()));
                      return ready(std::optional(errNetwork(answer.status)));
                  }
                  const std::optional<AuthSession> session =
                      json ? sessionFromAnswer(*json, QStringLiteral("email")) : std::nullopt;
                  if (!session)
                      return ready(std::optional(kBadResponse));
                  // A switch disposes this repository with its scope before it ends.
                  QPointer<AuthRepository> self(this);
                  // Continues on the application object: tied to this, the step would be cancelled
                  // along with the repository during a switch, and the caller would never learn
                  // that the sign-in succeeded.
                  return adoptNewSession(*session)
                      .then(QCoreApplication::instance(),
                            [self](bool switched) -> QFuture<std::optional<QString>> {
                                // After a switch the profile is not fetched here, as this
                                // repository is no longer the one in use.
                                if (switched || !self)
                                    return ready(std::optional<QString>());
                                return self->refreshMe().then([] { return std::optional<QString>(); });
                            })
                      .unwrap();
              })
        .unwrap();
}

QFuture<std::optional<QString>> AuthRepository::signInWithEmail(const QString &email, const QString &password)
{
    return emailAuth(QStringLiteral("/api/auth/email/login"), email, password);
}

QFuture<std::optional<QString>> AuthRepository::registerWithEmail(const QString &email, const QString &password)
{
    return emailAuth(QStringLiteral("/api/auth/email/register"), email, password);
}

// Replaces provider, address and verified flag with what the service reports. It sends through
// apiWithToken(), so a 401 reaches the session-expired hook before the answer is dropped below.
QFuture<void> AuthRepository::refreshMe()
{
    if (!m_session)
        return ready();
    const QString userUid = m_session->userUid;
    return apiWithToken()
        ->getJson(serviceUrl("/api/auth/me"))
        .then(this,
              [this, userUid](const PalvoResponse &answer) -> QFuture<void> {
                  const std::optional<QJsonObject> json = answer.asJsonMap();
                  if (!answer.isSuccess() || !json || !m_session || m_session->userUid != userUid)
                      return ready();
                  AuthSession next = *m_session;
                  if (json->value("provider").isString())
                      next.provider = json->value("provider").toString();
                  const QJsonValue email = json->value("email");
                  // Stricter than refreshToken(): here a missing email clears the address, and a
                  // missing emailVerified counts as false.
                  next.email = email.isString() ? std::optional(email.toString()) : std::nullopt;
                  next.emailVerified = json->value("emailVerified").toBool(false);
                  m_session = next;
                  return persist(next);
              })
        .unwrap();
}

QFuture<bool> AuthRepository::requestPasswordReset(const QString &email)
{
    // The continuation needs no context object because it touches no member; the same holds for
    // the resend and provider requests below.
    return plainClient()
        ->postJson(serviceUrl("/api/auth/email/request-reset"), QJsonObject{{"email", email}})
        .then([](const PalvoResponse &answer) { return answer.isSuccess(); });
}

QFuture<bool> AuthRepository::resendVerificationEmail()
{
    if (!m_session)
        return ready(false);
    return apiWithToken()
        ->postJson(serviceUrl("/api/auth/email/resend"), QJsonObject{})
        .then([](const PalvoResponse &answer) { return answer.isSuccess(); });
}

QFuture<QList<AuthProvider>> AuthRepository::fetchProviders()
{
    return plainClient()->getJson(serviceUrl("/api/auth/providers")).then([](const PalvoResponse &answer) {
        QList<AuthProvider> providers;
        const std::optional<QJsonObject> json = answer.asJsonMap();
        if (!json)
            return providers;
        // An entry that is not an object is skipped, but an object without a text id and label
        // empties the whole list. So 5 followed by a good entry gives one provider, while a good
        // entry followed by one without a label gives none.
        for (const QJsonValue &entry : json->value("providers").toArray()) {
            if (!entry.isObject())
                continue;
            const QJsonValue id = entry.toObject().value("id");
            const QJsonValue label = entry.toObject().value("label");
            if (!id.isString() || !label.isString()) {
                palvoLog(kAuthRepositoryLogTag, QStringLiteral("fetchProviders failed: an entry without a text id and label"));
                return QList<AuthProvider>();
            }
            providers.append({id.toString(), label.toString()});
        }
        return providers;
    });
}

QFuture<OAuthStart> AuthRepository::oauthStartUrl(const QString &providerId)
{
    // Filled for a device account only, and its presence decides below whether a ticket is needed.
    // The device uid goes along with any session.
    std::optional<QString> anonymousUid;
    std::optional<QString> deviceUid;
    if (m_session) {
        if (m_session->isAnonymous())
            anonymousUid = m_session->userUid;
        deviceUid = m_session->deviceUid;
    }
    const QString address = PalvoApi::oauthStart(providerId, anonymousUid, deviceUid);
    // There is no device account to carry over, so the address can be used at once.
    if (!anonymousUid) {
        // adoptOAuthResult() refuses links until this is set. It is set on each path that returns
        // an address; the error paths leave it as it was.
        m_browserSignInPending = true;
        return ready(OAuthStart{address, std::nullopt});
    }
    // The browser shows the service no token: a one-time ticket asked for with it stands in.
    return plainClient(m_session->token)
        ->postJson(serviceUrl("/api/auth/carry-over"), QJsonObject{})
        .then(this, [this, address](const PalvoResponse &answer) {
            const std::optional<QJsonObject> json = answer.asJsonMap();
            if (answer.isSuccess() && json && json->value("ticket").isString()) {
                m_browserSignInPending = true;
                // Appended with &, so the address must already have a query part. Encoding keeps
                // characters of the ticket from being read as query syntax: a+b becomes a%2Bb.
                return OAuthStart{address + QStringLiteral("&ticket=")
                                      + QString::fromLatin1(QUrl::toPercentEncoding(json->value("ticket").toString())),
                                  std::nullopt};
            }
            // A token no longer valid, or an account with nothing to carry: a plain sign-in.
            if (answer.status == 401 || answer.status == 409) {
                m_browserSignInPending = true;
                return OAuthStart{address, std::nullopt};
            }
            palvoLog(kAuthRepositoryLogTag, QStringLiteral("carry-over ticket failed: %1").arg(answer.status));
            // A successful answer that gets this far had no text ticket, since that case returned
            // above.
            if (answer.isSuccess())
                return OAuthStart{{}, kBadResponse};
            if (json && json->value("error").isString())
                return OAuthStart{{}, json->value("error").toString()};
            return OAuthStart{{}, errNetwork(answer.status)};
        });
}

// Takes the link that ends a browser sign-in. True means the session was adopted, with or without
// a switch; false means the link was refused and the held session is unchanged.
QFuture<bool> AuthRepository::adoptOAuthResult(const QUrl &link)
{
    if (!m_browserSignInPending) {
        palvoLog(kAuthRepositoryLogTag, QStringLiteral("sign-in link refused: no browser sign-in was started"));
        return ready(false);
    }
    if (link.scheme() != QLatin1String("palvo") || link.host() != QLatin1String("auth"))
        return ready(false);
    const QUrlQuery query(link);
    AuthSession session;
    // A placeholder, as the provider is not read from the link. refreshMe() replaces it when the
    // service names one.
    session.provider = QStringLiteral("unknown");
    // All three values must be present and not empty. They are read into a local session, so a
    // link that fails halfway has changed nothing, and the sign-in stays pending for a later,
    // complete link.
    for (const auto &[key, field] : {std::pair{"token", &session.token}, std::pair{"userUid", &session.userUid},
                                     std::pair{"deviceUid", &session.deviceUid}}) {
        *field = query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
        if (field->isEmpty()) {
            palvoLog(kAuthRepositoryLogTag, QStringLiteral("sign-in link refused: no %1").arg(QLatin1String(key)));
            return ready(false);
        }
    }
    // Cleared as soon as a link is accepted, so the same link opened twice is refused the second
    // time.
    m_browserSignInPending = false;
    QPointer<AuthRepository> self(this);
    return adoptNewSession(session)
        .then(QCoreApplication::instance(),
              [self](bool switched) -> QFuture<bool> {
                  if (switched || !self)
                      return ready(true);
                  return self->refreshMe().then([] { return true; });
              })
        .unwrap();
}

QFuture<void> AuthRepository::clearSessionOnly()
{
    // Memory is cleared at once, before the store answers, so requests made in between no longer
    // find a token. If the stored copy cannot be removed, that is logged and the future still
    // finishes normally.
    m_session.reset();
    return PalvoAccountDb::clearSession(m_context.account()).then(this, [](bool cleared) {
        if (!cleared)
            palvoLog(kAuthRepositoryLogTag, QStringLiteral("stored session could not be removed"));
    });
}

QFuture<void> AuthRepository::signOut(bool deleteLocal)
{
    // Must be read before clearSessionOnly(), which empties m_session straight away. Without a
    // session, the current account's uid is used instead.
    const std::optional<QString> uid = m_session ? std::optional(m_session->userUid) : PalvoAccountDb::currentUid;
    const AccountEnv env = m_context.account();
    return clearSessionOnly()
        .then(this,
              [env, uid, deleteLocal]() -> QFuture<void> {
                  // Without deleteLocal, or with no uid to name the files, signing out ends here:
                  // currentUid keeps its value and no switch is requested.
                  if (!deleteLocal || !uid || uid->isEmpty())
                      return ready();
                  // deleteDbFor closes the open database before removing its files.
                  return PalvoAccountDb::deleteDbFor(env, uid)
                      .then(QCoreApplication::instance(),
                            [] {
                                // Reset before the switch is requested, so that the switch finds
                                // no current account. This step runs on the application object and
                                // uses no member, so it does not need the repository to live on.
                                PalvoAccountDb::currentUid.reset();
                                return PalvoAccountSwitch::request();
                            })
                      .unwrap();
              })
        .unwrap();
}
