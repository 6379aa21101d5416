/*
 * Creates and revokes shares, and serves them over HTTP to callers without an account. A share is
 * split between a row in the shares table (passphrase hash, revoked flag) and a JSON manifest on
 * disk, joined by the token. The static functions change that state given just a store, while the
 * routes look it up through find() and then apply their own rules on revocation and passphrases.
 */
#include "shares.h"

#include "secrets.h"

#include <algorithm>
#include <stdexcept>

namespace palvo::service {

namespace {
std::string manifestPath(const std::string &token) { return "shares/" + token + ".json"; }
// 4 << 20 is 4194304 bytes, the most the manifest route will read back.
constexpr std::size_t kMaxManifest = 4u << 20;
} // namespace

std::string Shares::create(Store &store, Clock &clock, const Spec &spec)
{
    // The false argument makes a syntax error come back as a discarded value instead of an
    // exception.
    const Json manifest = Json::parse(spec.manifest, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object())
        throw std::runtime_error("the manifest is not a JSON object");
    // Each base64 character carries 6 bits, so 22 of them keep 132 random bits.
    const std::string token = spec.token.empty() ? randomToken().substr(0, 22) : spec.token;
    if (!isSafeId(token))
        throw std::runtime_error("a share token is made of A-Z, a-z, 0-9, _ and - (at most 64)");
    std::optional<std::string> hash;
    // The hash covers the SHA-256 hex because that is what the request header carries later. This
    // slow step runs before store.write(), so other users of the store do not wait for it.
    if (spec.passphrase && !spec.passphrase->empty())
        hash = hashPassword(sha256Hex(*spec.passphrase));
    // The file goes first, so a new row does not become visible before its manifest exists.
    if (!store.files().write(manifestPath(token), manifest.dump()))
        throw std::runtime_error("cannot write " + manifestPath(token));
    auto tx = store.write();
    // Reusing a token replaces the whole row: passphrase, revoked flag and creation time. Without
    // a passphrase, NULL is stored.
    tx.prepare("INSERT OR REPLACE INTO shares(token, pass_hash, revoked, created_at) VALUES(?, ?, ?, ?)")
        .bind(1, token)
        .bind(2, hash)
        .bind(3, spec.revoked ? 1 : 0)
        .bind(4, clock.now())
        .run();
    tx.commit();
    return token;
}

bool Shares::setRevoked(Store &store, const std::string &token, bool revoked)
{
    auto tx = store.write();
    tx.prepare("UPDATE shares SET revoked = ? WHERE token = ?").bind(1, revoked ? 1 : 0).bind(2, token).run();
    // SQLite counts matched rows even if the value stays the same, so true means the token exists,
    // not that the flag changed.
    const bool found = tx.changes() > 0;
    tx.commit();
    return found;
}

std::optional<std::pair<bool, std::string>> Shares::find(const std::string &token)
{
    if (!isSafeId(token))
        return std::nullopt;
    auto tx = m_store.read();
    auto q = tx.prepare("SELECT revoked, pass_hash FROM shares WHERE token = ?");
    q.bind(1, token);
    if (!q.step())
        return std::nullopt;
    // text() turns NULL into an empty string, so an empty second value means that no passphrase is
    // set.
    return std::make_pair(q.integer(0) != 0, q.text(1));
}

void Shares::registerRoutes(HttpServer &http)
{
    http.get(R"(/api/shares/([^/]+))", Auth::None, [this](Call &c) {
        auto share = find(c.match(1));
        if (!share)
            return c.error(404, "This share does not exist.");
        // A revoked share is still described here, so a client can tell it from an unknown one.
        c.json(200, Json{{"revoked", share->first}, {"hasPassphrase", !share->second.empty()}});
    });

    http.get(R"(/api/shares/([^/]+)/manifest)", Auth::None, [this](Call &c) {
        const std::string token = c.match(1);
        auto share = find(token);
        // Revoked and unknown shares get the same answer on this route.
        if (!share || share->first)
            return c.error(404, "This share does not exist.");
        if (!share->second.empty()) {
            // Counted per share and address, and before the slow hash: a guessed share never
            // blocks the others, and parallel guesses get no more tries than the limit.
            const std::string key = token + "|" + c.peer();
            if (!m_misses.take(key)) {
                c.res.set_header("Retry-After", std::to_string(m_misses.retryAfter(key)));
                return c.error(429, "Too many attempts. Please wait a few minutes and try again.");
            }
            std::string given = c.req.get_header_value("X-Passphrase-Hash");
            // sha256Hex() produced lowercase digits before hashing, so a client sending "AB12" has
            // to be brought to "ab12" to match.
            std::transform(given.begin(), given.end(), given.begin(), ::tolower);
            // The size limit keeps long headers away from the slow hash. Leaving here skips
            // giveBack(), so the failed try stays counted.
            if (given.empty() || given.size() > 128 || !verifyPassword(share->second, given))
                return c.error(403, "That passphrase doesn't match.");
            m_misses.giveBack(key);
        }
        // Empty both when the file cannot be opened and when it exceeds kMaxManifest.
        auto text = m_store.files().read(manifestPath(token), kMaxManifest);
        if (!text)
            return c.error(404, "This share has no contents.");
        c.res.status = 200;
        c.res.set_content(*text, "application/json");
    });

    http.get(R"(/s/([^/]+))", Auth::None, [this](Call &c) {
        const std::string token = c.match(1);
        // Only existence matters for this page; the manifest route is the one that turns revoked
        // shares away.
        if (!find(token))
            return c.html(404, simplePage("Share not found", "<p>This share does not exist.</p>"));
        const std::string link = "palvo://join/" + htmlEscape(token);
        c.html(200, simplePage("Open this share in Palvo",
                               "<p><a href=\"" + link + "\">Open in Palvo</a></p><p>Or enter this code in the app: <code>"
                                   + htmlEscape(token) + "</code></p>"));
    });
}

} // namespace palvo::service
