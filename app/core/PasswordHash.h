#pragma once
// Passwords are kept only as salted hash texts, never in the clear:
// "pbkdf2-sha256$<iterations>$<salt in hex>$<hash in hex>" (PBKDF2-HMAC-SHA256 over the UTF-8
// password).
#include <filesystem>
#include <string>
#include <string_view>

#include "shared/SysParaBlock.h"

// A new hash text with a fresh random salt; empty when no random salt could be made.
std::wstring hashPassword(std::wstring_view password);
// True when `hashText` is a well-formed hash text of `password`.
bool verifyPassword(std::wstring_view hashText, std::wstring_view password);
bool isPasswordHash(std::wstring_view text);
// A password setting as a hash text: a hash text stays, a clear text is hashed, empty stays empty.
std::wstring passwordHashFromSetting(std::wstring_view setting);

// The level passwords of the shipped default settings: "DefaultSettings.ini" in the program's
// File folder, section "LevelPW", keys "Operator", "CraftDebug", "Admin", "System" (clear texts
// or hash texts), stored as hash texts. A level without a key is left as it is. False when the
// file holds none of the four keys.
bool loadDefaultLevelPasswords(LevelPasswords& passwords);

// The master password of the login dialog from the shipped default settings ("DefaultSettings.ini",
// section "Login", key "MasterPassword"; a clear text or a hash text) as a hash text; empty when
// the file holds none.
std::wstring loadMasterPasswordHash();

// The entry kept for a level of a password file that cannot be read: no password matches it, and
// written back it reads as a damaged entry again, so the level stays refused until its password
// is reset with the master password.
inline constexpr std::wstring_view kDamagedPasswordEntry = L"pbkdf2-sha256$damaged";

// Why the password file cannot be read as a settings file (above the INI size bound, a read
// error, zero bytes in it, no [LevelPW] section: empty or garbage); empty when it is missing or
// readable.
std::wstring unreadablePasswordFile(const std::filesystem::path& file);

// Writes one level's entry (levels 0..3) of the password file, readable by its owner alone (an
// existing file readable by others is made so first). A new file, or one that cannot be read, is
// written holding every level's entry from `passwords`. False when nothing was written.
bool writeLevelPassword(const std::filesystem::path& file, const LevelPasswords& passwords, int level);
