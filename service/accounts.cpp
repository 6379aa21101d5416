/*
 * Signs users in by device, e-mail, provider or pairing code, and registers the HTTP routes for
 * it. The paths end alike: find or create the user, pick a device entry, issue a token, and commit
 * before the answer goes out. Tokens, mailed links, nonces, tickets and pairing codes are looked
 * up by the SHA-256 hash of what the client sends. In-memory counters slow down guessing and are
 * trimmed by sweep(), while purgeExpired() clears old rows from the store. Helpers that take a Tx
 * leave the commit to their caller.
 */
#include "accounts.h"

#include "secrets.h"
#include "text.h"

#include <algorithm>
#include <regex>

namespace palvo::service {

namespace {

// 24 letters and 8 digits make 32 symbols, so a code of 8 has 32^8, about 1.1 trillion, possible
// values. Letters must stay upper case, because redeemPairing() upper-cases what the user typed
// before hashing it.
constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789"; // no 0, O, 1 or I
constexpr int64_t kVerifyLinkLifetime = 7 * 24 * 3600;
constexpr int64_t kResetLinkLifetime = 3600;
constexpr int64_t kNonceLifetime = 600;
constexpr std::size_t kMaxPasswordBytes = 1024;
constexpr std::size_t kMinPasswordChars = 8;

// An unknown address, or an account without a password, costs the same hash as a known one, so
// that the time of the answer tells nothing. Made with the parameters of hashPassword().
const std::string kDummyHash =
    "$argon2id$v=19$m=65536,t=2,p=1$wCIVgYU4IbNBhHrF+fKrxw$2Ka4FbljFvQgri+MNunNHjMqRKunUvYnyOaDyS7eHBY";

// Text made up of blanks alone comes back empty, which the callers then handle like a missing
// value.
std::string trimmed(std::string s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Goes through unsigned char because std::tolower is undefined for negative values, which bytes
// above 127 would be with a signed char.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool validEmail(const std::string &email)
{
    static const std::regex re(R"([^@\s]+@[^@\s]+\.[^@\s]+)");
    return email.size() <= 254 && std::regex_match(email, re);
}

// Checks a new password; the message of the first rule it breaks, or empty.
std::string passwordProblem(const std::string &password)
{
    if (password.empty())
        return "Please enter a password.";
    // The upper limit counts bytes, which bounds the work of hashing, while the lower limit counts
    // characters. Four two-byte letters are 8 bytes but 4 characters, and are refused as too
    // short.
    if (password.size() > kMaxPasswordBytes)
        return "Please use a shorter password.";
    if (utf8Length(password) < kMinPasswordChars)
        return "Please use at least 8 characters.";
    if (isBlankText(password))
        return "Please use a password that is not only spaces.";
    return {};
}

std::string platformOf(const Call &c) { return cutUtf8(c.text("platform", ""), 32); }

void tooManyAnswer(Call &c, int64_t wait, const std::string &message)
{
    // At least 1, so that a client is never told to retry after zero or negative seconds.
    c.res.set_header("Retry-After", std::to_string(std::max<int64_t>(wait, 1)));
    c.error(429, message);
}

const char *kTooManyLogins = "Too many attempts. Please wait a minute and try again.";

} // namespace

// Drops tries that are kWindow old or older. It can stop at the first younger one because take()
// appends at the back and giveBack() keeps the order, so the oldest is in front.
void AccountThrottle::prune(std::deque<Try> &tries) const
{
    const int64_t from = m_clock.now() - kWindow;
    while (!tries.empty() && tries.front().at <= from)
        tries.pop_front();
}

// Counts a login try for the account and returns 0, or returns the seconds to wait and counts
// nothing. A refused try therefore does not lengthen the wait. A caller whose login succeeds must
// hand the try back with giveBack().
int64_t AccountThrottle::take(const std::string &account, const std::string &address)
{
    std::lock_guard lock(m_mutex);
    auto &tries = m_tries[account];
    prune(tries);
    const int64_t now = m_clock.now();
    const int n = static_cast<int>(tries.size());
    const bool missedHere = std::any_of(tries.begin(), tries.end(), [&](const Try &t) { return t.address == address; });
    // The number of tries is counted over all addresses, but the delay applies just to an address
    // that has a counted try of its own. Someone signing in from elsewhere is not held up by
    // another address's misses.
    if (n >= kFreeTries && missedHere) {
        // The delay doubles with each try past the free ones: kFirstDelay at the limit, four times
        // that two tries later, up to kMaxDelay. Capping the shift at 20 keeps it from growing
        // without bound before the minimum is taken.
        const int64_t delay = std::min<int64_t>(kFirstDelay << std::min(n - kFreeTries, 20), kMaxDelay);
        const int64_t wait = tries.back().at + delay - now;
        if (wait > 0)
            return wait;
    }
    tries.push_back({now, address});
    return 0;
}

// Takes back the newest try of this address for the account and leaves those of other addresses
// counted. An account that has no entry is ignored.
void AccountThrottle::giveBack(const std::string &account, const std::string &address)
{
    std::lock_guard lock(m_mutex);
    auto it = m_tries.find(account);
    if (it == m_tries.end())
        return;
    auto &tries = it->second;
    for (auto t = tries.rbegin(); t != tries.rend(); ++t) {
        if (t->address == address) {
            // A reverse iterator's base() points one element further on, so it must be advanced
            // first to erase the element that t refers to.
            tries.erase(std::next(t).base());
            break;
        }
    }
    // The map entry goes with its last try; the reference into it must not be used after this.
    if (tries.empty())
        m_tries.erase(it);
}

// An account that nobody tries again is not pruned by take(), so without this pass its entry would
// stay in memory.
void AccountThrottle::sweep()
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_tries.begin(); it != m_tries.end();) {
        prune(it->second);
        it = it->second.empty() ? m_tries.erase(it) : std::next(it);
    }
}

Json Accounts::Session::json() const
{
    return Json{{"userUid", userUid}, {"deviceUid", deviceUid}, {"token", token},
                {"email", email ? Json(*email) : Json(nullptr)}, {"emailVerified", emailVerified}};
}

Accounts::Accounts(Store &store, Clock &clock, std::vector<Provider> providers)
    : m_store(store), m_clock(clock), m_providers(std::move(providers)), m_loginTries(10, 60, clock),
      m_accountTries(clock), m_pairingTries(10, 60, clock), m_registrations(20, 3600, clock)
{
}

// Trims the in-memory counters alone; expired rows in the store are the job of purgeExpired().
void Accounts::sweep()
{
    m_loginTries.sweep();
    m_accountTries.sweep();
    m_pairingTries.sweep();
    m_registrations.sweep();
}

// Turns a bearer token into its user and device, or nothing when it is unknown, expired or
// revoked. It needs a write transaction because a hit also stamps the device as active. Call it
// before opening another transaction, as emailAuth() does.
std::optional<Caller> Accounts::authenticate(const std::string &token)
{
    auto tx = m_store.write();
    // The joins make a token worthless as soon as its device or user row is gone, even if the
    // token row is still there.
    auto q = tx.prepare("SELECT t.user_uid, t.device_uid FROM tokens t JOIN devices d ON d.device_uid = t.device_uid "
                        "JOIN users u ON u.uid = t.user_uid WHERE t.hash = ? AND t.expires_at > ? AND d.revoked = 0");
    q.bind(1, sha256Hex(token)).bind(2, m_clock.now());
    if (!q.step())
        return std::nullopt;
    Caller caller{q.text(0), q.text(1)};
    tx.prepare("UPDATE devices SET last_active_at = ? WHERE device_uid = ?")
        .bind(1, isoTime(m_clock.nowMs()))
        .bind(2, caller.deviceUid)
        .run();
    tx.commit();
    return caller;
}

// Stores the hash and returns the token itself, which cannot be read back from the row later. It
// becomes valid when the caller commits, so it must not be sent out before that.
std::string Accounts::issueToken(Store::Tx &tx, const std::string &userUid, const std::string &deviceUid)
{
    const std::string token = randomToken();
    tx.prepare("INSERT INTO tokens(hash, user_uid, device_uid, expires_at) VALUES(?, ?, ?, ?)")
        .bind(1, sha256Hex(token))
        .bind(2, userUid)
        .bind(3, deviceUid)
        .bind(4, m_clock.now() + kTokenLifetime)
        .run();
    return token;
}

std::string Accounts::newUser(Store::Tx &tx, const std::string &provider)
{
    const std::string uid = uuid4();
    tx.prepare("INSERT INTO users(uid, provider, created_at, last_modified) VALUES(?, ?, ?, ?)")
        .bind(1, uid)
        .bind(2, provider)
        .bind(3, m_clock.now())
        .bind(4, m_clock.now())
        .run();
    return uid;
}

// Adds a fresh entry on each call and does not look for an existing one; adoptDevice() is the way
// to reuse one. The stable id may be absent and is then stored as null.
std::string Accounts::newDevice(Store::Tx &tx, const std::string &userUid, const std::string &platform,
                                const std::optional<std::string> &stableId)
{
    const std::string deviceUid = uuid4();
    tx.prepare("INSERT INTO devices(device_uid, user_uid, platform, stable_id, last_active_at) VALUES(?, ?, ?, ?, ?)")
        .bind(1, deviceUid)
        .bind(2, userUid)
        .bind(3, platform)
        .bind(4, stableId)
        .bind(5, isoTime(m_clock.nowMs()))
        .run();
    return deviceUid;
}

// The device entry a sign-in lands on: the caller's own entry when it already belongs to the
// account (also after a revoke), else a new one that keeps the stable id of the old entry.
std::string Accounts::adoptDevice(Store::Tx &tx, const std::string &userUid, const std::string &platform,
                                  const std::string &deviceUid)
{
    // Stays empty when the client names no device or one that is not in the table; the new entry
    // then has no stable id.
    std::optional<std::string> stableId;
    if (!deviceUid.empty()) {
        auto q = tx.prepare("SELECT user_uid, stable_id FROM devices WHERE device_uid = ?");
        q.bind(1, deviceUid);
        if (q.step()) {
            if (q.text(0) == userUid) {
                // An empty platform keeps the stored one: NULLIF turns it into null and COALESCE
                // falls back to the column. Clearing revoked lets a device come back through a new
                // sign-in, although its old tokens were deleted.
                tx.prepare("UPDATE devices SET revoked = 0, platform = COALESCE(NULLIF(?, ''), platform), "
                           "last_active_at = ? WHERE device_uid = ?")
                    .bind(1, platform)
                    .bind(2, isoTime(m_clock.nowMs()))
                    .bind(3, deviceUid)
                    .run();
                return deviceUid;
            }
            // The entry belongs to another account and is left untouched; just its stable id moves
            // on to the new entry.
            stableId = q.optText(1);
        }
    }
    return newDevice(tx, userUid, platform, stableId);
}

// A device account carries over only with its own device entry, and only while it has no e-mail.
// The callers have checked that the request proves it holds that account.
bool Accounts::isCarryOver(Store::Tx &tx, const std::string &anonymousUid, const std::string &deviceUid)
{
    if (anonymousUid.empty() || deviceUid.empty())
        return false;
    // Once an account gets an e-mail address or another provider it no longer matches, so it
    // cannot be carried over a second time.
    auto q = tx.prepare("SELECT 1 FROM users u JOIN devices d ON d.user_uid = u.uid WHERE u.uid = ? "
                        "AND u.provider = 'anonymous' AND u.email IS NULL AND d.device_uid = ? AND d.revoked = 0");
    q.bind(1, anonymousUid).bind(2, deviceUid);
    return q.step();
}

// Issues a new token and reads the e-mail state through the same transaction, so changes the
// caller made just before, such as a new address, show up in the answer.
Accounts::Session Accounts::sessionFor(Store::Tx &tx, const std::string &userUid, const std::string &deviceUid)
{
    Session s{userUid, deviceUid, issueToken(tx, userUid, deviceUid), std::nullopt, false};
    auto q = tx.prepare("SELECT email, email_verified FROM users WHERE uid = ?");
    q.bind(1, userUid);
    if (q.step()) {
        s.email = q.optText(0);
        s.emailVerified = q.integer(1) != 0;
    }
    return s;
}

// Creates a one-use link and queues its mail. Both rows share the token's hash, which lets
// useLinks(), outbox() and purgeExpired() find the mail that belongs to a link. Any kind other
// than "verify" gets the reset path and the shorter lifetime.
void Accounts::mailLink(Store::Tx &tx, const std::string &userUid, const std::string &email,
                        const std::string &kind, const std::string &base)
{
    const std::string token = randomToken();
    const std::string hash = sha256Hex(token);
    const int64_t lifetime = kind == "verify" ? kVerifyLinkLifetime : kResetLinkLifetime;
    tx.prepare("INSERT INTO email_links(hash, user_uid, kind, expires_at) VALUES(?, ?, ?, ?)")
        .bind(1, hash)
        .bind(2, userUid)
        .bind(3, kind)
        .bind(4, m_clock.now() + lifetime)
        .run();
    tx.prepare("INSERT INTO outbox(email, kind, link, created_at, link_hash) VALUES(?, ?, ?, ?, ?)")
        .bind(1, email)
        .bind(2, kind)
        .bind(3, base + (kind == "verify" ? "/verify?t=" : "/reset?t=") + token)
        .bind(4, m_clock.now())
        .bind(5, hash)
        .run();
}

// Returns the account of a live link without spending it. Expecting the kind as well keeps a
// confirmation link from being accepted as a password reset.
std::optional<std::string> Accounts::findLink(Store::Tx &tx, const std::string &token, const std::string &kind)
{
    auto q = tx.prepare("SELECT user_uid FROM email_links WHERE hash = ? AND kind = ? AND used = 0 AND expires_at > ?");
    q.bind(1, sha256Hex(token)).bind(2, kind).bind(3, m_clock.now());
    if (!q.step())
        return std::nullopt;
    return q.text(0);
}

// One link of a kind used spends every link of that kind of the account, and their mails go.
void Accounts::useLinks(Store::Tx &tx, const std::string &userUid, const std::string &kind)
{
    tx.prepare("DELETE FROM outbox WHERE link_hash IN (SELECT hash FROM email_links WHERE user_uid = ? AND kind = ?)")
        .bind(1, userUid)
        .bind(2, kind)
        .run();
    tx.prepare("UPDATE email_links SET used = 1 WHERE user_uid = ? AND kind = ?").bind(1, userUid).bind(2, kind).run();
}

// Lists the queued mails, oldest first, leaving out those whose link is used or expired, so the
// list is right even before purgeExpired() has removed them.
Json Accounts::outbox(Store &store, int64_t now)
{
    auto tx = store.read();
    auto q = tx.prepare("SELECT o.email, o.kind, o.link, o.created_at FROM outbox o JOIN email_links l "
                        "ON l.hash = o.link_hash WHERE l.used = 0 AND l.expires_at > ? ORDER BY o.id");
    q.bind(1, now);
    Json list = Json::array();
    while (q.step())
        list.push_back(Json{{"email", q.text(0)}, {"kind", q.text(1)}, {"link", q.text(2)}, {"createdAt", q.integer(3)}});
    return list;
}

// Removes what has expired by the given time, in one transaction. It first fills in missing link
// hashes, because the later clean-up of the outbox goes by that column.
void Accounts::purgeExpired(Store &store, int64_t now)
{
    auto tx = store.write();
    {
        // Mails kept by an older version name their link only inside its address.
        std::vector<std::pair<int64_t, std::string>> unnamed;
        auto q = tx.prepare("SELECT id, link FROM outbox WHERE link_hash IS NULL");
        while (q.step()) {
            const std::string link = q.text(1);
            const auto at = link.find("?t=");
            unnamed.emplace_back(q.integer(0), at == std::string::npos ? std::string() : sha256Hex(link.substr(at + 3)));
        }
        // The rows were collected first, since updating link_hash while the query that filters on
        // it is still running could change which rows it returns.
        for (const auto &[id, hash] : unnamed)
            tx.prepare("UPDATE outbox SET link_hash = ? WHERE id = ?").bind(1, hash).bind(2, id).run();
    }
    tx.prepare("DELETE FROM tokens WHERE expires_at <= ?").bind(1, now).run();
    // Expired codes stay for kPairingGrace more seconds, so that redeemPairing() can still answer
    // that a code has expired instead of that it is not known.
    tx.prepare("DELETE FROM pairings WHERE expires_at <= ?").bind(1, now - kPairingGrace).run();
    tx.prepare("DELETE FROM oauth_nonces WHERE expires_at <= ?").bind(1, now).run();
    tx.prepare("DELETE FROM carry_tickets WHERE expires_at <= ?").bind(1, now).run();
    // In SQL a null is neither in nor not in a list that has entries, so rows without a hash would
    // survive this; the loop above has given each of them a value.
    tx.prepare("DELETE FROM outbox WHERE link_hash NOT IN (SELECT hash FROM email_links WHERE used = 0 AND expires_at > ?)")
        .bind(1, now)
        .run();
    tx.prepare("DELETE FROM email_links WHERE expires_at <= ?").bind(1, now).run();
    tx.commit();
}

// Mails are found through the links of the account, so they have to go before email_links is
// emptied. The user row goes last, after the rows that name it. The caller commits.
void Accounts::eraseUser(Store::Tx &tx, const std::string &uid)
{
    tx.prepare("DELETE FROM outbox WHERE link_hash IN (SELECT hash FROM email_links WHERE user_uid = ?)").bind(1, uid).run();
    for (const char *sql : {"DELETE FROM tokens WHERE user_uid = ?", "DELETE FROM devices WHERE user_uid = ?",
                            "DELETE FROM pairings WHERE user_uid = ?", "DELETE FROM email_links WHERE user_uid = ?",
                            "DELETE FROM carry_tickets WHERE user_uid = ?",
                            "DELETE FROM oauth_identities WHERE user_uid = ?", "DELETE FROM users WHERE uid = ?"})
        tx.prepare(sql).bind(1, uid).run();
}

// Takes one try for the key and returns false, or sends the 429 answer itself and returns true. On
// true the handler must return without answering again.
bool Accounts::tooMany(Call &c, RateLimiter &limiter, const std::string &key)
{
    if (limiter.take(key))
        return false;
    tooManyAnswer(c, limiter.retryAfter(key), kTooManyLogins);
    return true;
}

// Serves registration and login, which share the reading of the input and the final device and
// token steps. Registration returns from inside its branch; everything after that branch is login.
void Accounts::emailAuth(Call &c, bool registering)
{
    const std::string email = lower(trimmed(c.text("email", "")));
    const std::string password = c.text("password", "");
    const std::string platform = platformOf(c);
    const std::string anonymousUid = c.text("anonymousUid", "");
    const std::string deviceUid = c.text("deviceUid", "");
    if (!validEmail(email))
        return c.error(400, "Please enter a valid email address.");
    // Login checks just these two limits, so the rules for new passwords do not lock out an
    // account whose password was set under other ones.
    if (password.empty() || password.size() > kMaxPasswordBytes)
        return c.error(400, "Please enter a password.");

    if (registering) {
        if (const std::string problem = passwordProblem(password); !problem.empty())
            return c.error(400, problem);
        if (tooMany(c, m_registrations, c.peer()))
            return;
        // The device account carries over only for a request that holds its token.
        std::optional<Caller> holder;
        // authenticate() opens and finishes its own write transaction, so it has to run before
        // this function opens one.
        if (const std::string token = c.bearer(); !token.empty())
            holder = authenticate(token);
        // User and device must both match the token. When they do not, registration still goes on,
        // but with a new user in place of the device account.
        const bool proven = holder && holder->userUid == anonymousUid && holder->deviceUid == deviceUid;
        const std::string hash = hashPassword(password); // slow: outside the store's lock
        auto tx = m_store.write();
        auto exists = tx.prepare("SELECT 1 FROM users WHERE email = ?");
        exists.bind(1, email);
        // Checked in the same write transaction that stores the address, so no other request can
        // take it in between.
        if (exists.step())
            return c.error(409, "An account with this email address already exists.");
        const bool carry = proven && isCarryOver(tx, anonymousUid, deviceUid);
        const std::string uid = carry ? anonymousUid : newUser(tx, "email");
        // Carrying over keeps the user's uid and changes the row in place, so whatever refers to
        // that uid stays attached. The address counts as unverified until the mailed link is
        // opened.
        tx.prepare("UPDATE users SET email = ?, password_hash = ?, provider = 'email', email_verified = 0 WHERE uid = ?")
            .bind(1, email)
            .bind(2, hash)
            .bind(3, uid)
            .run();
        const std::string device = adoptDevice(tx, uid, platform, deviceUid);
        mailLink(tx, uid, email, "verify", c.base);
        Session s = sessionFor(tx, uid, device);
        tx.commit();
        return c.json(200, s.json());
    }

    // Both counts are taken before the slow hash, so that parallel guesses get no more tries.
    if (tooMany(c, m_loginTries, c.peer()))
        return;
    if (const int64_t wait = m_accountTries.take(email, c.peer()); wait > 0) {
        // The account's delay refused this login before any password was checked, so the address
        // gets back the try it has just used.
        m_loginTries.giveBack(c.peer());
        return tooManyAnswer(c, wait, kTooManyLogins);
    }
    std::string uid, hash;
    {
        // The read transaction ends with this block, before the slow password check, so that other
        // requests do not wait for the hash.
        auto tx = m_store.read();
        auto q = tx.prepare("SELECT uid, password_hash FROM users WHERE email = ?");
        q.bind(1, email);
        if (q.step()) {
            uid = q.text(0);
            hash = q.text(1);
        }
    }
    const bool known = !uid.empty() && !hash.empty();
    // The order matters: verifyPassword() has to run even for an unknown account. With known
    // tested first, && would skip the hash and the answer would come back faster.
    const bool right = verifyPassword(known ? hash : kDummyHash, password) && known;
    if (!right)
        return c.error(401, "The email address or password is incorrect.");
    // A right password costs no try in either counter, so frequent logins do not add up to a
    // refusal.
    m_loginTries.giveBack(c.peer());
    m_accountTries.giveBack(email, c.peer());
    auto tx = m_store.write();
    const std::string device = adoptDevice(tx, uid, platform, deviceUid);
    Session s = sessionFor(tx, uid, device);
    tx.commit();
    c.json(200, s.json());
}

// Shows the sign-in page and stores a nonce that remembers provider, platform and device for
// oauthFinish(). Without a ticket the anonymous uid stays empty, so a device id from the address
// alone carries no account over.
void Accounts::oauthStart(Call &c)
{
    const std::string id = c.match(1);
    auto provider = std::find_if(m_providers.begin(), m_providers.end(), [&](const Provider &p) { return p.id == id; });
    if (provider == m_providers.end())
        return c.html(404, simplePage("Not found", "<p>This sign-in provider is not offered.</p>"));
    std::string anonymousUid, deviceUid = c.param("deviceUid");
    std::optional<std::string> ticketHash;
    const std::string ticket = c.param("ticket");
    const std::string nonce = randomToken();
    auto tx = m_store.write();
    if (!ticket.empty()) {
        // The ticket, not the ids beside it, names the device account that carries over.
        auto q = tx.prepare("SELECT user_uid, device_uid FROM carry_tickets WHERE hash = ? AND used = 0 AND expires_at > ?");
        // Looks at the ticket but does not mark it used, so reloading the page works for as long
        // as the ticket lives; oauthFinish() spends it.
        q.bind(1, sha256Hex(ticket)).bind(2, m_clock.now());
        if (!q.step())
            return c.html(400, simplePage("Sign-in failed",
                                          "<p>This sign-in link has expired. Please start the sign-in again in Palvo.</p>"));
        anonymousUid = q.text(0);
        deviceUid = q.text(1);
        ticketHash = sha256Hex(ticket);
    }
    tx.prepare("INSERT INTO oauth_nonces(hash, provider, platform, anonymous_uid, device_uid, expires_at, ticket_hash) "
               "VALUES(?, ?, ?, ?, ?, ?, ?)")
        .bind(1, sha256Hex(nonce))
        .bind(2, id)
        .bind(3, cutUtf8(c.param("platform"), 32))
        .bind(4, anonymousUid)
        .bind(5, deviceUid)
        .bind(6, m_clock.now() + kNonceLifetime)
        .bind(7, ticketHash)
        .run();
    tx.commit();
    c.html(200, simplePage("Continue with " + provider->label,
                           "<form method=\"post\" action=\"/api/auth/oauth/" + htmlEscape(id) + "/finish\">"
                           "<input type=\"hidden\" name=\"nonce\" value=\"" + htmlEscape(nonce) + "\">"
                           "<label>Email address <input type=\"email\" name=\"email\" required></label> "
                           "<button type=\"submit\">Continue</button></form>"));
}

void Accounts::oauthFinish(Call &c)
{
    const std::string id = c.match(1);
    if (std::none_of(m_providers.begin(), m_providers.end(), [&](const Provider &p) { return p.id == id; }))
        return c.html(404, simplePage("Not found", "<p>This sign-in provider is not offered.</p>"));
    const std::string email = lower(trimmed(c.param("email")));
    if (!validEmail(email))
        return c.html(400, simplePage("Sign-in failed", "<p>Please enter a valid email address.</p>"));

    // Checking the nonce, spending it and signing in share one transaction, so a page that is sent
    // twice succeeds once. The provider is part of the test, so a nonce made for one provider does
    // not work for another.
    auto tx = m_store.write();
    const std::string nonceHash = sha256Hex(c.param("nonce"));
    auto q = tx.prepare("SELECT platform, anonymous_uid, device_uid, ticket_hash FROM oauth_nonces WHERE hash = ? "
                        "AND provider = ? AND used = 0 AND expires_at > ?");
    q.bind(1, nonceHash).bind(2, id).bind(3, m_clock.now());
    if (!q.step())
        return c.html(400, simplePage("Sign-in failed", "<p>This sign-in page has expired. Please start again.</p>"));
    const std::string platform = q.text(0), deviceUid = q.text(2);
    std::string anonymousUid = q.text(1);
    const std::optional<std::string> ticketHash = q.optText(3);
    tx.prepare("UPDATE oauth_nonces SET used = 1 WHERE hash = ?").bind(1, nonceHash).run();
    if (ticketHash) {
        // Spent here, once: a second page opened with the same ticket carries nothing over.
        tx.prepare("UPDATE carry_tickets SET used = 1 WHERE hash = ? AND used = 0 AND expires_at > ?")
            .bind(1, *ticketHash)
            .bind(2, m_clock.now())
            .run();
        // No changed row means that the ticket was used or ran out since the page was opened. The
        // sign-in still goes on, but nothing is carried over.
        if (tx.changes() == 0)
            anonymousUid.clear();
    } else {
        anonymousUid.clear();
    }

    std::string uid;
    auto known = tx.prepare("SELECT user_uid FROM oauth_identities WHERE provider = ? AND subject = ?");
    known.bind(1, id).bind(2, email);
    if (known.step()) {
        // A provider and subject seen before lead back to the same account; a device account is
        // then left as it is, even when a ticket came along.
        uid = known.text(0);
    } else {
        // With the anonymous uid cleared above, isCarryOver() returns false and a new user is
        // made.
        uid = isCarryOver(tx, anonymousUid, deviceUid) ? anonymousUid : newUser(tx, id);
        // Matters for a carried-over account, which is still marked "anonymous"; after this it can
        // no longer pass isCarryOver().
        tx.prepare("UPDATE users SET provider = ? WHERE uid = ?").bind(1, id).bind(2, uid).run();
        // The provider vouches for the address; it is taken only while no other account holds it.
        tx.prepare("UPDATE users SET email = ?, email_verified = 1 WHERE uid = ? AND email IS NULL AND "
                   "NOT EXISTS (SELECT 1 FROM users WHERE email = ?)")
            .bind(1, email)
            .bind(2, uid)
            .bind(3, email)
            .run();
        tx.prepare("INSERT INTO oauth_identities(provider, subject, user_uid) VALUES(?, ?, ?)")
            .bind(1, id)
            .bind(2, email)
            .bind(3, uid)
            .run();
    }
    const std::string device = adoptDevice(tx, uid, platform, deviceUid);
    const std::string token = issueToken(tx, uid, device);
    tx.commit();
    httplib::Params params{{"token", token}, {"userUid", uid}, {"deviceUid", device}};
    // The values go through the query encoder, so characters with a meaning in an address cannot
    // break the parameters apart.
    c.res.set_redirect("palvo://auth?" + httplib::detail::params_to_query_str(params), 302);
}

// Trades a pairing code for a session on the account that issued it. Finding the code and marking
// it used happen in one write transaction, so two devices sending the same code cannot both get
// in.
void Accounts::redeemPairing(Call &c)
{
    std::string code = trimmed(c.text("code", ""));
    const std::string platform = platformOf(c);
    // The client's own id is stored as the stable id of the new entry; the device uid in the
    // answer is a new one made by the server.
    const std::optional<std::string> stableId = c.text("deviceUid");
    // Taken before the lookup, so that parallel guesses get no more tries than the limit.
    if (!m_pairingTries.take(c.peer()))
        return tooManyAnswer(c, m_pairingTries.retryAfter(c.peer()), kTooManyLogins);
    std::transform(code.begin(), code.end(), code.begin(), [](unsigned char ch) { return std::toupper(ch); });
    auto tx = m_store.write();
    auto q = tx.prepare("SELECT user_uid, expires_at, used FROM pairings WHERE code_hash = ?");
    q.bind(1, sha256Hex(code));
    if (!q.step())
        return c.error(404, "This code is not known.");
    const std::string uid = q.text(0);
    // The end is exclusive: a code made at 1000 with 60 seconds to live works up to 1059 and is
    // refused from 1060 on. A refusal here, like an unknown code, keeps the try counted.
    if (q.integer(2) != 0 || q.integer(1) <= m_clock.now())
        return c.error(410, "This code has expired or was already used.");
    m_pairingTries.giveBack(c.peer());
    tx.prepare("UPDATE pairings SET used = 1 WHERE code_hash = ?").bind(1, sha256Hex(code)).run();
    const std::string device = newDevice(tx, uid, platform, stableId && !stableId->empty() ? stableId : std::nullopt);
    Session s = sessionFor(tx, uid, device);
    tx.commit();
    c.json(200, s.json());
}

// Sets a new password with a mailed link. The rules are checked first and leave the link unspent,
// so the user can go back and try another password with it.
void Accounts::resetPassword(Call &c)
{
    const std::string password = c.param("password");
    if (const std::string problem = passwordProblem(password); !problem.empty())
        return c.html(400, simplePage("Password not accepted", "<p>" + htmlEscape(problem) + "</p>"));
    const std::string hash = hashPassword(password); // slow: outside the store's lock
    auto tx = m_store.write();
    auto uid = findLink(tx, c.param("t"), "reset");
    if (!uid)
        return c.html(400, simplePage("Link expired", "<p>This reset link is no longer valid.</p>"));
    // Also spends reset links from earlier requests, so an older mail cannot change the password
    // again.
    useLinks(tx, *uid, "reset");
    tx.prepare("UPDATE users SET password_hash = ? WHERE uid = ?").bind(1, hash).bind(2, *uid).run();
    // Whoever held a session or a code before the reset holds nothing now; every device signs in again.
    for (const char *sql : {"DELETE FROM tokens WHERE user_uid = ?", "DELETE FROM pairings WHERE user_uid = ?",
                            "DELETE FROM carry_tickets WHERE user_uid = ?"})
        tx.prepare(sql).bind(1, *uid).run();
    tx.commit();
    c.html(200, simplePage("Password changed", "<p>Your password has been changed. You can log in with it now.</p>"));
}

// Connects the paths to their handlers, which keep a pointer to this object, so it must outlive
// the server's use of them. Handlers behind Auth::Bearer use c.caller without a test and must keep
// that setting.
void Accounts::registerRoutes(HttpServer &http)
{
    // Each call creates a new anonymous user with one device and a token; a known stable id is
    // stored but does not lead back to an earlier account.
    http.post("/api/auth/device", Auth::None, [this](Call &c) {
        const std::string platform = platformOf(c);
        const std::optional<std::string> stableId = c.text("deviceUid");
        auto tx = m_store.write();
        const std::string uid = newUser(tx, "anonymous");
        const std::string device = newDevice(tx, uid, platform, stableId && !stableId->empty() ? stableId : std::nullopt);
        const std::string token = issueToken(tx, uid, device);
        tx.commit();
        c.json(200, Json{{"userUid", uid}, {"deviceUid", device}, {"token", token}});
    });

    // Adds a token for the same device and leaves the one used for the call valid until it expires
    // by itself.
    http.post("/api/auth/refresh", Auth::Bearer, [this](Call &c) {
        auto tx = m_store.write();
        const std::string token = issueToken(tx, c.caller->userUid, c.caller->deviceUid);
        auto q = tx.prepare("SELECT provider, email, email_verified FROM users WHERE uid = ?");
        q.bind(1, c.caller->userUid);
        q.step();
        Json answer{{"token", token}, {"provider", q.text(0)},
                    {"email", q.isNull(1) ? Json(nullptr) : Json(q.text(1))}, {"emailVerified", q.integer(2) != 0}};
        tx.commit();
        c.json(200, answer);
    });

    // A one-time ticket that lets a browser sign-in carry this device account over; the browser
    // shows in its history what it was given, so the ticket is short-lived and good for one use.
    http.post("/api/auth/carry-over", Auth::Bearer, [this](Call &c) {
        const std::string ticket = randomToken();
        auto tx = m_store.write();
        // Refuses early, but this is not the last word: the account may change before the ticket
        // is used, so oauthFinish() runs the same test again.
        if (!isCarryOver(tx, c.caller->userUid, c.caller->deviceUid))
            return c.error(409, "This account is signed in already; there is nothing to carry over.");
        tx.prepare("INSERT INTO carry_tickets(hash, user_uid, device_uid, expires_at) VALUES(?, ?, ?, ?)")
            .bind(1, sha256Hex(ticket))
            .bind(2, c.caller->userUid)
            .bind(3, c.caller->deviceUid)
            .bind(4, m_clock.now() + kCarryTicketLifetime)
            .run();
        tx.commit();
        c.json(200, Json{{"ticket", ticket}, {"expiresInSec", kCarryTicketLifetime}});
    });

    http.post("/api/auth/email/register", Auth::None, [this](Call &c) { emailAuth(c, true); });
    http.post("/api/auth/email/login", Auth::None, [this](Call &c) { emailAuth(c, false); });

    http.post("/api/auth/email/request-reset", Auth::None, [this](Call &c) {
        // The same answer for every address, so it tells nobody which ones are registered.
        const std::string email = lower(trimmed(c.text("email", "")));
        auto tx = m_store.write();
        auto q = tx.prepare("SELECT uid FROM users WHERE email = ?");
        q.bind(1, email);
        // A mail is queued only for a known address. Repeated requests add further links that all
        // work until one of them is used.
        if (!email.empty() && q.step())
            mailLink(tx, q.text(0), email, "reset", c.base);
        tx.commit();
        c.json(200, Json{{"status", "ok"}});
    });

    http.post("/api/auth/email/resend", Auth::Bearer, [this](Call &c) {
        auto tx = m_store.write();
        auto q = tx.prepare("SELECT email, email_verified FROM users WHERE uid = ?");
        q.bind(1, c.caller->userUid);
        if (!q.step() || q.isNull(0))
            return c.error(400, "This account has no email address.");
        // An address that is already confirmed gets the same "ok" without a new mail.
        if (q.integer(1) == 0)
            mailLink(tx, c.caller->userUid, q.text(0), "verify", c.base);
        tx.commit();
        c.json(200, Json{{"status", "ok"}});
    });

    http.get("/api/auth/me", Auth::Bearer, [this](Call &c) {
        auto tx = m_store.read();
        auto u = tx.prepare("SELECT provider, email, email_verified FROM users WHERE uid = ?");
        u.bind(1, c.caller->userUid);
        u.step();
        Json devices = Json::array();
        // Revoked devices stay in the table but are left out here; rowid order lists the entries
        // in the order they were added.
        auto d = tx.prepare("SELECT device_uid, platform, device_name, last_active_at FROM devices "
                            "WHERE user_uid = ? AND revoked = 0 ORDER BY rowid");
        d.bind(1, c.caller->userUid);
        // Texts stored before they were checked are mended as they are read.
        while (d.step()) {
            Json entry{{"deviceUid", repairUtf8(d.text(0))}, {"platform", repairUtf8(d.text(1))},
                       {"lastActiveAt", d.text(3)}};
            // The name is left out of the entry when the device has none, instead of being sent as
            // null.
            if (!d.isNull(2))
                entry["deviceName"] = repairUtf8(d.text(2));
            devices.push_back(std::move(entry));
        }
        c.json(200, Json{{"provider", repairUtf8(u.text(0))},
                         {"email", u.isNull(1) ? Json(nullptr) : Json(repairUtf8(u.text(1)))},
                         {"emailVerified", u.integer(2) != 0}, {"devices", devices}});
    });

    http.get("/api/auth/providers", Auth::None, [this](Call &c) {
        Json list = Json::array();
        for (const auto &p : m_providers)
            list.push_back(Json{{"id", p.id}, {"label", p.label}});
        c.json(200, Json{{"providers", list}});
    });

    http.get(R"(/api/auth/oauth/([^/]+)/start)", Auth::None, [this](Call &c) { oauthStart(c); });
    http.post(R"(/api/auth/oauth/([^/]+)/finish)", Auth::None, [this](Call &c) { oauthFinish(c); });

    http.post(R"(/api/devices/([^/]+)/revoke)", Auth::Bearer, [this](Call &c) {
        auto tx = m_store.write();
        // The user is part of the condition, so a caller cannot revoke a device of another
        // account. A foreign, unknown or already revoked device changes no row and gets the same
        // 404.
        tx.prepare("UPDATE devices SET revoked = 1 WHERE device_uid = ? AND user_uid = ? AND revoked = 0")
            .bind(1, c.match(1))
            .bind(2, c.caller->userUid)
            .run();
        if (tx.changes() == 0)
            return c.error(404, "This device is not registered to your account.");
        // authenticate() refuses a revoked device anyway, but a later sign-in clears that mark,
        // and without this delete the old tokens would work again.
        tx.prepare("DELETE FROM tokens WHERE device_uid = ?").bind(1, c.match(1)).run();
        tx.commit();
        c.json(200, Json{{"status", "ok"}});
    });

    http.post("/api/pairings", Auth::Bearer, [this](Call &c) {
        // A missing value means the longest lifetime; others are pulled into range, so 0 or a
        // negative number becomes 1 second.
        const int64_t ttl = std::clamp<int64_t>(c.integer("ttlSec").value_or(kPairingMaxTtl), 1, kPairingMaxTtl);
        // The code itself goes just into the answer; the table gets its hash, so it cannot be
        // shown a second time.
        const std::string code = randomCode(8, kCodeAlphabet);
        auto tx = m_store.write();
        tx.prepare("INSERT INTO pairings(code_hash, user_uid, expires_at) VALUES(?, ?, ?)")
            .bind(1, sha256Hex(code))
            .bind(2, c.caller->userUid)
            .bind(3, m_clock.now() + ttl)
            .run();
        tx.commit();
        c.json(200, Json{{"code", code}});
    });
    http.post("/api/pairings/redeem", Auth::None, [this](Call &c) { redeemPairing(c); });

    // Opening the mailed link confirms the address at once. Earlier confirmation links of the
    // account are spent along with it, so opening any of them again gives the "expired" page.
    http.get("/verify", Auth::None, [this](Call &c) {
        auto tx = m_store.write();
        auto uid = findLink(tx, c.param("t"), "verify");
        if (!uid)
            return c.html(400, simplePage("Link expired", "<p>This confirmation link is no longer valid.</p>"));
        useLinks(tx, *uid, "verify");
        tx.prepare("UPDATE users SET email_verified = 1 WHERE uid = ?").bind(1, *uid).run();
        tx.commit();
        c.html(200, simplePage("Email confirmed", "<p>Your email address is confirmed. You can return to Palvo.</p>"));
    });

    // Only shows the form and leaves the link unspent, so it can be opened several times; the POST
    // to the same path looks the link up again and spends it.
    http.get("/reset", Auth::None, [this](Call &c) {
        const std::string t = c.param("t");
        bool valid = false;
        {
            auto tx = m_store.read();
            valid = findLink(tx, t, "reset").has_value();
        }
        if (!valid)
            return c.html(400, simplePage("Link expired", "<p>This reset link is no longer valid.</p>"));
        // The token travels on in the form's address, where resetPassword() reads it as "t". It is
        // encoded for the query first and escaped for HTML second, because it sits inside an
        // attribute.
        httplib::Params query{{"t", t}};
        c.html(200, simplePage("Choose a new password",
                               "<form method=\"post\" action=\"/reset?" + htmlEscape(httplib::detail::params_to_query_str(query))
                                   + "\"><label>New password <input type=\"password\" name=\"password\" minlength=\"8\" "
                                     "required></label> <button type=\"submit\">Save</button></form>"));
    });

    http.post("/reset", Auth::None, [this](Call &c) { resetPassword(c); });
}

} // namespace palvo::service
