#pragma once

#include "http_server.h"
#include "store.h"

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace palvo::service {

// Failed sign-ins of one account from any address. Past the free tries, each further try waits a
// delay that doubles with every miss; the delay holds only addresses that missed on the account
// themselves, so that somebody guessing elsewhere never locks the owner out.
class AccountThrottle {
public:
    explicit AccountThrottle(const Clock &clock) : m_clock(clock) {}
    // Takes a try: 0 when taken, else the seconds to wait before the next one.
    int64_t take(const std::string &account, const std::string &address);
    // The try succeeded and does not count.
    void giveBack(const std::string &account, const std::string &address);
    void sweep();

    static constexpr int kFreeTries = 10;
    static constexpr int64_t kWindow = 900;
    static constexpr int64_t kFirstDelay = 15;
    static constexpr int64_t kMaxDelay = 300;

private:
    struct Try {
        int64_t at;
        std::string address;
    };
    void prune(std::deque<Try> &tries) const;

    const Clock &m_clock;
    std::mutex m_mutex;
    std::map<std::string, std::deque<Try>> m_tries;
};

// Accounts, devices, bearer tokens, e-mail sign-in with its outbox, browser sign-in and pairing codes.
// Passwords are argon2id hashes; tokens, codes, nonces, tickets and link tokens are stored as SHA-256 only.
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
    // The mails whose links still work: the stand-in's mailbox.
    static Json outbox(Store &store, int64_t now);
    // Drops what has expired: tokens, pairing codes (a day after, so that they still answer
    // "expired" for a while), sign-in nonces, carry-over tickets, link tokens and their mails.
    static void purgeExpired(Store &store, int64_t now);
    // Forgets the rate limiters' tries that have left their windows.
    void sweep();

    static constexpr int64_t kTokenLifetime = 30 * 24 * 3600;
    static constexpr int64_t kPairingMaxTtl = 600;
    static constexpr int64_t kCarryTicketLifetime = 600;
    static constexpr int64_t kPairingGrace = 24 * 3600;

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
    std::optional<std::string> findLink(Store::Tx &tx, const std::string &token, const std::string &kind);
    void useLinks(Store::Tx &tx, const std::string &userUid, const std::string &kind);
    bool tooMany(Call &c, RateLimiter &limiter, const std::string &key);

    void emailAuth(Call &c, bool registering);
    void oauthStart(Call &c);
    void oauthFinish(Call &c);
    void redeemPairing(Call &c);
    void resetPassword(Call &c);

    Store &m_store;
    Clock &m_clock;
    std::vector<Provider> m_providers;
    RateLimiter m_loginTries;     // per address
    AccountThrottle m_accountTries;
    RateLimiter m_pairingTries;   // per address
    RateLimiter m_registrations;  // per address
};

} // namespace palvo::service
