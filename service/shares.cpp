#include "shares.h"

#include "secrets.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace palvo::service {

namespace {
std::filesystem::path manifestPath(const Store &store, const std::string &token)
{
    return store.dir() / "shares" / (token + ".json");
}
} // namespace

std::string Shares::create(Store &store, Clock &clock, const Spec &spec)
{
    const Json manifest = Json::parse(spec.manifest, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object())
        throw std::runtime_error("the manifest is not a JSON object");
    const std::string token = spec.token.empty() ? randomToken().substr(0, 22) : spec.token;
    if (!isSafeId(token))
        throw std::runtime_error("a share token is made of A-Z, a-z, 0-9, _ and - (at most 64)");
    std::optional<std::string> hash;
    if (spec.passphrase && !spec.passphrase->empty())
        hash = hashPassword(sha256Hex(*spec.passphrase));
    const auto path = manifestPath(store, token);
    std::filesystem::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << manifest.dump();
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }
    auto tx = store.write();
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
    return std::make_pair(q.integer(0) != 0, q.text(1));
}

void Shares::registerRoutes(HttpServer &http)
{
    http.get(R"(/api/shares/([^/]+))", Auth::None, [this](Call &c) {
        auto share = find(c.match(1));
        if (!share)
            return c.error(404, "This share does not exist.");
        c.json(200, Json{{"revoked", share->first}, {"hasPassphrase", !share->second.empty()}});
    });

    http.get(R"(/api/shares/([^/]+)/manifest)", Auth::None, [this](Call &c) {
        const std::string token = c.match(1);
        if (m_misses.blocked(c.peer()))
            return c.error(429, "Too many attempts. Please wait a few minutes and try again.");
        auto share = find(token);
        if (!share || share->first)
            return c.error(404, "This share does not exist.");
        if (!share->second.empty()) {
            std::string given = c.req.get_header_value("X-Passphrase-Hash");
            std::transform(given.begin(), given.end(), given.begin(), ::tolower);
            if (given.empty() || !verifyPassword(share->second, given)) {
                m_misses.miss(c.peer());
                return c.error(403, "That passphrase doesn't match.");
            }
        }
        std::ifstream in(manifestPath(m_store, token), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (!in)
            return c.error(404, "This share has no contents.");
        c.res.status = 200;
        c.res.set_content(text.str(), "application/json");
    });

    http.get(R"(/s/([^/]+))", Auth::None, [this](Call &c) {
        const std::string token = c.match(1);
        if (!find(token))
            return c.html(404, simplePage("Share not found", "<p>This share does not exist.</p>"));
        const std::string link = "palvo://join/" + htmlEscape(token);
        c.html(200, simplePage("Open this share in Palvo",
                               "<p><a href=\"" + link + "\">Open in Palvo</a></p><p>Or enter this code in the app: <code>"
                                   + htmlEscape(token) + "</code></p>"));
    });
}

} // namespace palvo::service
