#pragma once

#include "http_server.h"
#include "store.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace palvo::service {

// Accounts, devices, bearer tokens, e-mail sign-in with its outbox, browser sign-in and pairing codes.
// Passwords are argon2id hashes; tokens, codes, nonces and link tokens are stored as SHA-256 only.
// Thread-safe: all state is in the Store (one lock) or in the rate limiters (their own locks).
class Accounts {
public:
    struct Provider {
        std::string id;
        std::string label;
    };

    Accounts(Store &store, Clock &clock, std::vector<Provider> providers);

    std::optional<Caller> authenticate(const std::string &token);
    void registerRoutes(HttpServer &http);

    // Removes the account row with its devices, tokens, codes and identities (the e-mail is freed).
    static void eraseUser(Store::Tx &tx, const std::string &userUid);
    static Json outbox(Store &store);

    static constexpr int64_t kTokenLifetime = 30 * 24 * 3600;
    static constexpr int64_t kPairingMaxTtl = 600;

private:
    struct Session {
        std::string userUid, deviceUid, token;
        std::optional<std::string> email;
        bool emailVerified = false;
        Json json() const;
    };

    std::string issueToken(Store::Tx &tx, const std::string &userUid, const std::string &deviceUid);
    std::string newDevice(Store::Tx &tx, const std::string &userUid, const std::string &platform,
                          const std::optional<std::string> &stableId);
    std::string adoptDevice(Store::Tx &tx, const std::string &userUid, const std::string &platform,
                            const std::string &deviceUid);
    std::string newUser(Store::Tx &tx, const std::string &provider);
    bool isCarryOver(Store::Tx &tx, const std::string &anonymousUid, const std::string &deviceUid);
    Session sessionFor(Store::Tx &tx, const std::string &userUid, const std::string &deviceUid);
    void mailLink(Store::Tx &tx, const std::string &userUid, const std::string &email, const std::string &kind,
                  const std::string &base);
    std::optional<std::string> takeLink(const std::string &token, const std::string &kind, bool consume);

    void emailAuth(Call &c, bool registering);
    void oauthStart(Call &c);
    void oauthFinish(Call &c);
    void redeemPairing(Call &c);

    Store &m_store;
    Clock &m_clock;
    std::vector<Provider> m_providers;
    RateLimiter m_loginMisses;
    RateLimiter m_pairingMisses;
};

} // namespace palvo::service
