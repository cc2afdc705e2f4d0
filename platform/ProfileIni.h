#pragma once

#include <string>
#include <string_view>

// Profile strings: one value under a key of a section of an INI file, read and written the way
// the Windows profile functions do it. Section, key and value are byte strings (GBK); the
// caller converts.
namespace nimra::ini {

// The reader's buffer size: at most this many bytes minus one come back.
inline constexpr std::size_t kReadBufferSize = 10240;

// Value of key in section (both matched ASCII-case-insensitively), spaces around it trimmed and
// one pair of enclosing double quotes dropped; fallback when the file, the section or the key is
// missing. At most bufferSize - 1 bytes come back, cut on a character boundary.
std::string readProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view fallback,
                              std::size_t bufferSize = kReadBufferSize);

// Same lookup over INI text already in memory.
std::string profileStringFromText(std::string_view iniText, std::string_view section,
                                  std::string_view key, std::string_view fallback,
                                  std::size_t bufferSize = kReadBufferSize);

// Sets key in section and rewrites the file atomically, keeping every other line as it was.
// A value is one line: anything from its first line break on is not stored, so a value can
// never add keys or sections of its own. A value with blanks at either end, or enclosed in
// quotes, is written inside one more pair of double quotes so that the reader's trimming gives
// it back unchanged. Returns false when the file could not be written.
bool writeProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

// The INI text that writeProfileString would store, given the old text.
std::string withProfileString(std::string_view iniText, std::string_view section,
                              std::string_view key, std::string_view value);

} // namespace nimra::ini
