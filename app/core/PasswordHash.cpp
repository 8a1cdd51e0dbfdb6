/*
 * Turns passwords into salted PBKDF2 texts, checks passwords against them, and moves such texts
 * between the settings files and LevelPasswords. parseHash is the gate for stored text:
 * isPasswordHash and verifyPassword both go through it, and passwordHashFromSetting uses its
 * verdict to tell a finished hash from a clear text still to be hashed. Hashing and checking share
 * derive, so both run the same computation. The functions at the end decide whether a password
 * file can be updated in place or has to be written whole.
 */
#include "app/core/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <fstream>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace {

constexpr std::wstring_view kScheme = L"pbkdf2-sha256";
// Used for new texts alone: a check takes the count stored in the text, so changing this leaves
// older hash texts valid. It must stay within 1 and kMaxIterations, or parseHash would refuse the
// texts made here.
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

// The strict inverse of toHex: empty text, an odd length and upper case digits are refused. On a
// bad digit `out` keeps the bytes decoded so far, so it counts only after true.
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
    // "a7" gives hi 10 and lo 7, so 10 << 4 | 7 is 167.
    out.push_back(static_cast<unsigned char>(hi << 4 | lo));
  }
  return true;
}

// The fields mean something only after parseHash returned true; a refused text can leave them
// partly filled.
struct ParsedHash {
  int iterations = 0;
  std::vector<unsigned char> salt;
  std::vector<unsigned char> hash;
};

bool parseHash(std::wstring_view text, ParsedHash& out) {
  std::array<std::wstring_view, 4> parts;
  for (size_t i = 0; i < parts.size(); ++i) {
    const size_t at = text.find(L'$');
    // Pieces 0 to 2 must have a '$' behind them and piece 3 must not, so exactly four fields pass.
    // "a$b" fails at i = 1, where no '$' is left; a fifth field fails at i = 3.
    if ((i + 1 < parts.size()) == (at == std::wstring_view::npos)) return false;
    parts[i] = text.substr(0, at);
    text = at == std::wstring_view::npos ? std::wstring_view() : text.substr(at + 1);
  }
  if (parts[0] != kScheme) return false;
  const std::string iterations = platform::toUtf8(parts[1]);
  const auto [end, ec] = std::from_chars(iterations.data(), iterations.data() + iterations.size(), out.iterations);
  // from_chars stops at the first character that is no digit, so the comparison of `end` refuses
  // "100000x"; an empty or overflowing number is caught by `ec`.
  if (ec != std::errc() || end != iterations.data() + iterations.size() || out.iterations < 1 ||
      out.iterations > kMaxIterations) {
    return false;
  }
  // The hash must have its exact size here, because verifyPassword compares kHashBytes bytes
  // without asking for the length again.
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
  // A failed derivation gives an empty text too, so callers have to treat empty as "not hashed".
  if (!derive(password, salt, sizeof salt, kIterations, hash)) return {};
  // The order of the fields is the one parseHash expects.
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
  // Salt and count come from the stored text, not from the constants above, so the same password
  // leads to the same bytes again.
  if (!derive(password, parsed.salt.data(), parsed.salt.size(), parsed.iterations, hash)) return false;
  // The comparison takes the same time wherever the bytes differ, so its duration does not tell
  // how much of the hash matched.
  return CRYPTO_memcmp(hash, parsed.hash.data(), kHashBytes) == 0;
}

std::wstring passwordHashFromSetting(std::wstring_view setting) {
  // Asking first keeps a text that is already a hash from being hashed again, after which its
  // password would no longer match.
  if (setting.empty() || isPasswordHash(setting)) return std::wstring(setting);
  return hashPassword(setting);
}

bool loadDefaultLevelPasswords(LevelPasswords& passwords) {
  // The position in this table is the level number given to forLevel; writeLevelPassword holds the
  // same table, and the two must stay in step.
  static constexpr const wchar_t* keys[] = {L"Operator", L"CraftDebug", L"Admin", L"System"};
  const auto file = platform::exeDirPath() / "File" / "DefaultSettings.ini";
  // A value no real setting has marks a missing key.
  static constexpr std::wstring_view missing = L"\x1f";
  bool any = false;
  for (int level = 0; level < 4; ++level) {
    const std::wstring value = platform::getProfileStringW(file, L"LevelPW", keys[level], missing);
    // An empty value differs from the marker: it is stored as an empty text and counts as a key
    // that was found.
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

namespace {

// Whether one line of the text is the header of the level password section (the name trimmed and
// compared ignoring ASCII case, as the settings files are read).
bool holdsLevelPasswordSection(std::string_view text) {
  constexpr std::string_view name = "LevelPW";
  const auto trim = [](std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\r')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
    return v;
  };
  // A byte order mark would stand before the '[' of a header on the first line and hide it.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() != '[') continue;
    const size_t close = line.find(']');
    // "[ LevelPW ] x" is cut to "LevelPW"; without a ']' the rest of the line is taken as the
    // name.
    line = trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    // The sizes are compared first because std::equal reads as many characters of `name` as the
    // line has.
    if (line.size() == name.size() &&
        std::equal(line.begin(), line.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return true;
  }
  return false;
}

}  // namespace

std::wstring unreadablePasswordFile(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  // A missing file can set `ec` as well, so its type is asked for before the error.
  if (status.type() == fs::file_type::not_found) return {};
  if (ec || !fs::is_regular_file(status)) return L"it is not a readable file";
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) return L"it is not a readable file";
  if (size > platform::kMaxIniFileSize)
    return L"it holds " + std::to_wstring(size) + L" bytes, more than the " +
           std::to_wstring(platform::kMaxIniFileSize) + L" a settings file may hold";
  std::ifstream in(file, std::ios::binary);
  std::string data;
  char block[8192];
  // The last, shorter block makes read fail although it delivered bytes; gcount keeps them from
  // being lost.
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    data.append(block, static_cast<size_t>(in.gcount()));
    // The size is checked again while reading, since the file can grow after file_size was asked.
    if (data.size() > platform::kMaxIniFileSize) return L"it grew beyond the size a settings file may hold";
  }
  // Reading to the end sets eof; a file that could not be opened does not get that far and is
  // reported here too.
  if (!in.eof() || in.bad()) return L"it cannot be read";
  if (data.find('\0') != std::string::npos) return L"it holds zero bytes";
  if (!holdsLevelPasswordSection(data)) return L"it holds no [LevelPW] section";
  return {};
}

bool writeLevelPassword(const std::filesystem::path& file, const LevelPasswords& passwords, int level) {
  namespace fs = std::filesystem;
  static constexpr const wchar_t* keys[] = {L"Operator", L"CraftDebug", L"Admin", L"System"};
  // Checked before the file is touched and before `level` is used as an index.
  if (level < 0 || level > 3) return false;
  // A rewrite keeps the file's mode: a file readable by others is made private first.
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  const fs::perms others = fs::perms::group_all | fs::perms::others_all;
  if (!ec && fs::is_regular_file(status) && (status.permissions() & others) != fs::perms::none) {
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, ec);
    if (ec) return false;
  }
  // A new file, or one that cannot be read, is written whole: every level's entry, so that no
  // level is left without one (a missing entry refuses its level).
  if (status.type() == fs::file_type::not_found || !unreadablePasswordFile(file).empty()) {
    std::string text = "[LevelPW]\n";
    for (int k = 0; k < 4; ++k) {
      const std::wstring* value = passwords.forLevel(k);
      // A level with a null or empty text gets no line in the new file.
      if (value && !value->empty()) text += platform::toUtf8(keys[k]) + "=" + platform::toUtf8(*value) + "\n";
    }
    return platform::writeFileAtomic(file, text, nullptr, platform::kPrivateFileMode);
  }
  // In a readable file this level's entry alone is replaced; the other levels in `passwords` are
  // not written.
  const std::wstring* value = passwords.forLevel(level);
  return value && platform::writeProfileStringW(file, L"LevelPW", keys[level], *value, platform::kPrivateFileMode);
}
