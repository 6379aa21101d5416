/*
 * Wraps libsodium for random tokens, digests, keyed digests and password hashes, and hands results
 * back as text. initSecrets() has to succeed before the rest is used. Hex results pass through
 * toHex(), and hmacHex() and hmacVerify() share hmac(), so both sides of a comparison are computed
 * the same way. The two password functions also share a semaphore that limits how many run at
 * once.
 */
#include "secrets.h"

#include <sodium.h>

#include <semaphore>
#include <stdexcept>
#include <vector>

namespace palvo::service {

// sodium_init() gives 0 the first time, 1 when it has already run and -1 on failure, so repeated
// calls still count as success.
bool initSecrets() { return sodium_init() >= 0; }

static std::string toHex(const unsigned char *bytes, std::size_t n)
{
    // sodium_bin2hex() also writes a terminating NUL, so 32 bytes need 65 characters here before
    // the resize trims them to 64.
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes, n);
    out.resize(n * 2);
    return out;
}

std::string randomToken()
{
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    const auto variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The encoded length includes the NUL: 32 bytes give 43 characters plus one, and the resize
    // below cuts at that NUL.
    std::string out(sodium_base64_ENCODED_LEN(sizeof bytes, variant), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, sizeof bytes, variant);
    out.resize(out.find('\0'));
    return out;
}

std::string randomHex(std::size_t n)
{
    std::vector<unsigned char> bytes(n);
    randombytes_buf(bytes.data(), n);
    return toHex(bytes.data(), n);
}

std::string randomCode(std::size_t length, std::string_view alphabet)
{
    std::string out;
    out.reserve(length);
    // randombytes_uniform() avoids the bias of a plain modulo. The alphabet must hold at least one
    // character.
    for (std::size_t i = 0; i < length; ++i)
        out += alphabet[randombytes_uniform(static_cast<uint32_t>(alphabet.size()))];
    return out;
}

std::string uuid4()
{
    unsigned char b[16];
    randombytes_buf(b, sizeof b);
    // The high nibble becomes the version, 4: 0xab turns into 0x4b.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    // The top two bits become the variant, binary 10: 0xff turns into 0xbf.
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    const std::string hex = toHex(b, sizeof b);
    return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-'
        + hex.substr(16, 4) + '-' + hex.substr(20);
}

std::string sha256Hex(std::string_view data)
{
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char *>(data.data()), data.size());
    return toHex(out, sizeof out);
}

static void hmac(std::string_view key, std::string_view message, unsigned char *out)
{
    // The streaming calls accept a key of any length, whereas the one-shot function expects a
    // fixed size.
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char *>(key.data()), key.size());
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char *>(message.data()),
                                  message.size());
    crypto_auth_hmacsha256_final(&st, out);
}

std::string hmacHex(std::string_view key, std::string_view message)
{
    unsigned char out[crypto_auth_hmacsha256_BYTES];
    hmac(key, message, out);
    return toHex(out, sizeof out);
}

bool hmacVerify(std::string_view key, std::string_view message, std::string_view hex)
{
    unsigned char given[crypto_auth_hmacsha256_BYTES];
    std::size_t len = 0;
    // The size check bounds the input to 64 digits, and len catches a parse that stopped early at
    // a character that is not hex.
    if (hex.size() != sizeof given * 2
        || sodium_hex2bin(given, sizeof given, hex.data(), hex.size(), nullptr, &len, nullptr) != 0
        || len != sizeof given)
        return false;
    unsigned char expected[crypto_auth_hmacsha256_BYTES];
    hmac(key, message, expected);
    // Takes the same time wherever the first difference lies, unlike memcmp().
    return sodium_memcmp(given, expected, sizeof given) == 0;
}

namespace {
// Each hash takes 64 MiB: a burst of sign-ins waits its turn instead of growing the service.
std::counting_semaphore<2> g_hashing(2);
// Holding the turn as an object gives it back on return and also when hashPassword() throws.
struct HashTurn {
    HashTurn() { g_hashing.acquire(); }
    ~HashTurn() { g_hashing.release(); }
};
} // namespace

std::string hashPassword(std::string_view password)
{
    HashTurn turn;
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return out;
}

bool verifyPassword(const std::string &hash, std::string_view password)
{
    // No stored hash means nothing can match, and answering here avoids waiting for a turn.
    if (hash.empty())
        return false;
    HashTurn turn;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

} // namespace palvo::service

#include <unistd.h>
namespace palvo::service {
std::string sha256Fd(int fd)
{
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    std::vector<char> buf(1 << 20);
    off_t offset = 0;
    for (;;) {
        // pread() leaves the descriptor's own position alone, and advancing by n copes with short
        // reads.
        const ssize_t n = ::pread(fd, buf.data(), buf.size(), offset);
        if (n < 0)
            return {};
        if (n == 0)
            break;
        crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char *>(buf.data()),
                                  static_cast<unsigned long long>(n));
        offset += n;
    }
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&st, out);
    return toHex(out, sizeof out);
}
} // namespace palvo::service
