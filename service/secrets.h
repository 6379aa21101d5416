#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Random values, digests and password hashes, all through libsodium.
// Every function is thread-safe once initSecrets() has run.
namespace palvo::service {

bool initSecrets();

std::string randomToken();                 // 256 random bits, URL-safe base64 without padding
std::string randomHex(std::size_t bytes);  // lowercase hex of that many random bytes
std::string randomCode(std::size_t length, std::string_view alphabet);
std::string uuid4();                       // lowercase, with hyphens
std::string sha256Hex(std::string_view data);
std::string hmacHex(std::string_view key, std::string_view message);
bool hmacVerify(std::string_view key, std::string_view message, std::string_view hex);

// argon2id in libsodium's self-describing string form.
std::string hashPassword(std::string_view password);
bool verifyPassword(const std::string &hash, std::string_view password);

} // namespace palvo::service

namespace palvo::service {
// Lowercase hex SHA-256 of an open file's bytes from its start, read in pieces; empty on a read error.
std::string sha256Fd(int fd);
} // namespace palvo::service
