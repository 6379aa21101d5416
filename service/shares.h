#pragma once

#include "http_server.h"
#include "store.h"

#include <optional>
#include <string>

namespace palvo::service {

// Teacher shares: a manifest file per token, an optional passphrase (kept as an argon2id hash of
// the SHA-256 hex that clients send) and a revoked flag.
class Shares {
public:
    Shares(Store &store, Clock &clock) : m_store(store), m_misses(10, 600, clock) {}
    void registerRoutes(HttpServer &http);
    void sweep() { m_misses.sweep(); }

    struct Spec {
        std::string manifest; // JSON object text
        std::optional<std::string> passphrase;
        bool revoked = false;
        std::string token; // made at random when empty
    };
    // Returns the token; throws std::runtime_error on a bad manifest or token.
    static std::string create(Store &store, Clock &clock, const Spec &spec);
    static bool setRevoked(Store &store, const std::string &token, bool revoked);

private:
    std::optional<std::pair<bool, std::string>> find(const std::string &token); // revoked, pass hash

    Store &m_store;
    RateLimiter m_misses;
};

} // namespace palvo::service
