#pragma once

#include "engines/Engine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The one description of what the program and a helper process say to each other over the
// helper's stdin and stdout. The helpers in engines/helpers/ implement the same layout.
//
// Every frame is a little-endian u32 byte count followed by that many bytes. All integers are
// little-endian u32; a "text" is a u32 byte count and that many UTF-8 bytes.
//
//   helper, once at start:  "NIMRA-HELPER 1"
//   request:   u8 op ('S' search, 'R' replace), u8 flags (1 global, 2 multiline,
//              4 case-sensitive, 8 kept subject), text expression, text subject, text replacement
//              A helper keeps the subject of the last request that carried one; with flag 8 the
//              subject is empty and the kept one is meant (status 2 when it has none).
//   answer:    u8 status, then
//              status 0 after 'S': u8 unit (0 bytes, 1 code points, 2 UTF-16 units),
//                                  u32 groups, groups x text name, u32 matches,
//                                  matches x (groups + 1) x (u32 start, u32 end) offsets in that
//                                  unit, 0xFFFFFFFF for an unset group
//              status 0 after 'R': text result
//              status 1 (refused: bad expression or replacement): text engine message
//              status 2 (failed: the engine ran out of memory or stack): text message
//
// A helper reports offsets in the unit its language counts in, and they are turned into bytes
// here in one pass over the subject: converting in Python or JavaScript costs more than the
// find-all itself. A match's text never travels back.
namespace nimra::engines::protocol {

inline constexpr std::string_view kHello = "NIMRA-HELPER 1";

enum class Op : char { Search = 'S', Replace = 'R' };

enum Status : std::uint8_t { Ok = 0, Refused = 1, Failed = 2 };

std::uint8_t flagsOf(const SearchOptions& options);
inline constexpr std::uint8_t kKeptSubject = 8;

// The request minus the subject's bytes, split where the subject goes, so that a 10 MiB subject
// is written straight from the caller's buffer instead of being copied into a frame.
struct RequestParts {
    std::string head; // frame length .. subject length
    std::string tail; // replacement text
};
RequestParts encodeRequest(Op op, std::uint8_t flags, std::string_view expression,
                           std::string_view subject, std::string_view replacement);

// Reads a frame's length from its first four bytes.
std::uint32_t frameLength(const unsigned char* four);

enum class Unit : std::uint8_t { Bytes = 0, CodePoints = 1, Utf16 = 2 };

// Decodes an answer body into byte offsets into the (valid UTF-8) subject. A malformed body
// (a helper that broke the protocol) gives HelperFailed; so do offsets beyond the subject or
// inside a character.
Outcome<Matches> decodeSearchAnswer(std::string_view body, std::string_view subject);
Outcome<std::string> decodeReplaceAnswer(std::string_view body);

} // namespace nimra::engines::protocol
