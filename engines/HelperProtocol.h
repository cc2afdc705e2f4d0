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
//   parts:     before its answer to 'S' a helper may send any number of frames with
//              status 3: u8 unit, u32 groups, u32 matches, then the offsets as in status 0.
//              Each holds the matches found since the one before; the answer holds the rest.
//              Unit and groups are the same in every part and in the answer. A part is never
//              taken back: a helper that has sent one finishes that search or fails it.
//
// A helper reports offsets in the unit its language counts in, and they are turned into bytes
// here in one pass over the subject: converting in Python or JavaScript costs more than the
// find-all itself. A match's text never travels back.
namespace nimra::engines::protocol {

inline constexpr std::string_view kHello = "NIMRA-HELPER 1";

enum class Op : char { Search = 'S', Replace = 'R' };

enum Status : std::uint8_t { Ok = 0, Refused = 1, Failed = 2, Part = 3 };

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

// Decodes the parts and the answer of one search into byte offsets into the (valid UTF-8)
// subject, in order. A malformed body (a helper that broke the protocol) gives HelperFailed;
// so do offsets beyond the subject or inside a character.
class SearchAnswerDecoder {
public:
    explicit SearchAnswerDecoder(std::string_view subject) : m_subject(subject) {}
    // A frame with status Part: its matches join matches().
    std::optional<EngineError> part(std::string_view body);
    // The answer: every match of the search, the parts' included.
    Outcome<Matches> finish(std::string_view body);
    // The matches of the parts so far.
    const Matches& matches() const { return m_matches; }

private:
    std::optional<EngineError> offsets(const char* from, std::size_t bytes, std::uint32_t count);

    std::string_view m_subject;
    Matches m_matches;
    std::optional<std::uint8_t> m_unit;
    std::uint64_t m_unitsBefore = 0; // where the previous frame left the walk through the subject
    std::size_t m_bytesBefore = 0;
};

Outcome<Matches> decodeSearchAnswer(std::string_view body, std::string_view subject);
Outcome<std::string> decodeReplaceAnswer(std::string_view body);

} // namespace nimra::engines::protocol
