#include "app/core/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <vector>

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace {

constexpr std::wstring_view kScheme = L"pbkdf2-sha256";
constexpr int kIterations = 100000;
constexpr int kMaxIterations = 10000000;  // a stored text cannot make a check run for minutes
constexpr size_t kSaltBytes = 16;
constexpr size_t kMaxSaltBytes = 64;
constexpr size_t kHashBytes = 32;

std::wstring toHex(const unsigned char* data, size_t size) {
  static constexpr wchar_t digits[] = L"0123456789abcdef";
  std::wstring out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 0xf];
  }
  return out;
}

bool fromHex(std::wstring_view hex, std::vector<unsigned char>& out) {
  if (hex.empty() || hex.size() % 2 != 0) return false;
  const auto nibble = [](wchar_t c) -> int {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return -1;
  };
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]);
    const int lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<unsigned char>(hi << 4 | lo));
  }
  return true;
}

struct ParsedHash {
  int iterations = 0;
  std::vector<unsigned char> salt;
  std::vector<unsigned char> hash;
};

bool parseHash(std::wstring_view text, ParsedHash& out) {
  std::array<std::wstring_view, 4> parts;
  for (size_t i = 0; i < parts.size(); ++i) {
    const size_t at = text.find(L'$');
    if ((i + 1 < parts.size()) == (at == std::wstring_view::npos)) return false;
    parts[i] = text.substr(0, at);
    text = at == std::wstring_view::npos ? std::wstring_view() : text.substr(at + 1);
  }
  if (parts[0] != kScheme) return false;
  const std::string iterations = platform::toUtf8(parts[1]);
  const auto [end, ec] = std::from_chars(iterations.data(), iterations.data() + iterations.size(), out.iterations);
  if (ec != std::errc() || end != iterations.data() + iterations.size() || out.iterations < 1 ||
      out.iterations > kMaxIterations) {
    return false;
  }
  return fromHex(parts[2], out.salt) && out.salt.size() <= kMaxSaltBytes && fromHex(parts[3], out.hash) &&
         out.hash.size() == kHashBytes;
}

bool derive(std::wstring_view password, const unsigned char* salt, size_t saltSize, int iterations,
            unsigned char (&out)[kHashBytes]) {
  const std::string utf8 = platform::toUtf8(password);
  const int ok = PKCS5_PBKDF2_HMAC(utf8.data(), static_cast<int>(utf8.size()), salt, static_cast<int>(saltSize),
                                   iterations, EVP_sha256(), static_cast<int>(kHashBytes), out);
  return ok == 1;
}

}  // namespace

std::wstring hashPassword(std::wstring_view password) {
  unsigned char salt[kSaltBytes];
  if (RAND_bytes(salt, static_cast<int>(sizeof salt)) != 1) return {};
  unsigned char hash[kHashBytes];
  if (!derive(password, salt, sizeof salt, kIterations, hash)) return {};
  return std::wstring(kScheme) + L'$' + std::to_wstring(kIterations) + L'$' + toHex(salt, sizeof salt) + L'$' +
         toHex(hash, sizeof hash);
}

bool isPasswordHash(std::wstring_view text) {
  ParsedHash parsed;
  return parseHash(text, parsed);
}

bool verifyPassword(std::wstring_view hashText, std::wstring_view password) {
  ParsedHash parsed;
  if (!parseHash(hashText, parsed)) return false;
  unsigned char hash[kHashBytes];
  if (!derive(password, parsed.salt.data(), parsed.salt.size(), parsed.iterations, hash)) return false;
  return CRYPTO_memcmp(hash, parsed.hash.data(), kHashBytes) == 0;
}

std::wstring passwordHashFromSetting(std::wstring_view setting) {
  if (setting.empty() || isPasswordHash(setting)) return std::wstring(setting);
  return hashPassword(setting);
}

bool loadDefaultLevelPasswords(LevelPasswords& passwords) {
  static constexpr const wchar_t* keys[] = {L"Operator", L"CraftDebug", L"Admin", L"System"};
  const auto file = platform::exeDirPath() / "File" / "DefaultSettings.ini";
  // A value no real setting has marks a missing key.
  static constexpr std::wstring_view missing = L"\x1f";
  bool any = false;
  for (int level = 0; level < 4; ++level) {
    const std::wstring value = platform::getProfileStringW(file, L"LevelPW", keys[level], missing);
    if (value == missing) continue;
    *passwords.forLevel(level) = passwordHashFromSetting(value);
    any = true;
  }
  return any;
}

std::wstring loadMasterPasswordHash() {
  const auto file = platform::exeDirPath() / "File" / "DefaultSettings.ini";
  return passwordHashFromSetting(platform::getProfileStringW(file, L"Login", L"MasterPassword", L""));
}
