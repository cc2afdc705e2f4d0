/*
 * Encodes requests and decodes the helpers' answers. A request is split into a head ending in the
 * subject's length and a tail starting with the replacement's, so the subject's bytes can be sent
 * on their own. Answers are read through Reader, which never steps past the body's end;
 * SearchAnswerDecoder takes any parts and then the final answer into one Matches, keeping a
 * UnitCursor position between calls so offsets in a language's units turn into byte offsets in
 * about one pass. Anything out of protocol becomes a HelperFailed error.
 */
#include "engines/HelperProtocol.h"

#include <cstring>

namespace nimra::engines::protocol {

namespace {
// Little-endian: 0x01020304 goes out as the bytes 04 03 02 01, the order frameLength reads.
void putU32(std::string& out, std::uint32_t v)
{
    const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
    out.append(bytes, 4);
}

EngineError malformed(const char* what)
{
    return {EngineErrorKind::HelperFailed, std::string("helper answered out of protocol: ") + what};
}

// Reads forward through an answer body, refusing to step past its end.
class Reader {
public:
    explicit Reader(std::string_view body) : m_body(body) {}
    bool u8(std::uint8_t& v)
    {
        if (m_pos + 1 > m_body.size())
            return false;
        v = static_cast<unsigned char>(m_body[m_pos++]);
        return true;
    }
    bool u32(std::uint32_t& v)
    {
        // Written as a difference so the check cannot overflow; m_pos never passes the size.
        if (m_body.size() - m_pos < 4)
            return false;
        v = frameLength(reinterpret_cast<const unsigned char*>(m_body.data() + m_pos));
        m_pos += 4;
        return true;
    }
    bool text(std::string& out)
    {
        std::uint32_t n = 0;
        if (!u32(n) || m_body.size() - m_pos < n)
            return false;
        out.assign(m_body.substr(m_pos, n));
        m_pos += n;
        return true;
    }
    std::size_t left() const { return m_body.size() - m_pos; }
    const char* here() const { return m_body.data() + m_pos; }

private:
    std::string_view m_body;
    std::size_t m_pos = 0;
};

// UTF-8 sequence length from its lead byte: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4.
std::size_t utf8Length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Turns offsets in a language's unit into byte offsets, walking from the previous one: matches
// come in order, so the whole answer costs about one pass over the subject.
class UnitCursor {
public:
    // Walks on from where an earlier cursor over the same subject stopped.
    UnitCursor(std::string_view subject, Unit unit, std::size_t byte, std::uint64_t units)
        : m_s(subject), m_unit(unit), m_byte(byte), m_units(units)
    {
    }
    std::size_t byte() const { return m_byte; }
    std::uint64_t units() const { return m_units; }
    std::optional<std::uint32_t> bytesAt(std::uint32_t target)
    {
        if (m_unit == Unit::Bytes) {
            // In bytes an offset may reach the end but not land on a continuation byte.
            if (target > m_s.size() || (target < m_s.size() && isContinuation(target)))
                return std::nullopt;
            return target;
        }
        // Offsets come a few characters apart, mostly over ASCII (one unit a byte in every
        // language): one look at the eight bytes ahead then replaces a loop over them.
        if (target > m_units && target - m_units <= 8 && m_s.size() - m_byte >= 8) {
            std::uint64_t ahead;
            std::memcpy(&ahead, m_s.data() + m_byte, 8);
            // No high bit in the eight bytes means ASCII, so units and bytes advance together:
            // from units 10 to target 14 the byte moves by 4.
            if ((ahead & 0x8080808080808080ULL) == 0) {
                m_byte += target - m_units;
                m_units = target;
                return static_cast<std::uint32_t>(m_byte);
            }
        }
        while (m_units < target && m_byte < m_s.size()) {
            const std::size_t len = utf8Length(static_cast<unsigned char>(m_s[m_byte]));
            // In UTF-16 a four-byte sequence is two units, a surrogate pair; otherwise each
            // sequence is one.
            m_units += (m_unit == Unit::Utf16 && len == 4) ? 2 : 1;
            m_byte += len;
        }
        // An offset can lie before the last one, such as a group starting before the previous end,
        // so the cursor also walks back a whole sequence at a time.
        while (m_units > target && m_byte > 0) {
            do {
                --m_byte;
            } while (m_byte > 0 && isContinuation(m_byte));
            const std::size_t len = utf8Length(static_cast<unsigned char>(m_s[m_byte]));
            m_units -= (m_unit == Unit::Utf16 && len == 4) ? 2 : 1;
        }
        // Example in UTF-16: at units 5 before a four-byte character, target 6; the forward walk
        // reaches 7, the backward one returns to 5, and 5 is not 6.
        if (m_units != target || m_byte > m_s.size())
            return std::nullopt; // past the end, or between the halves of a surrogate pair
        return static_cast<std::uint32_t>(m_byte);
    }

private:
    bool isContinuation(std::size_t k) const { return (static_cast<unsigned char>(m_s[k]) & 0xC0) == 0x80; }

    std::string_view m_s;
    Unit m_unit;
    std::size_t m_byte;
    std::uint64_t m_units;
};

// Status 1 and 2 carry the engine's message; both end the answer.
std::optional<EngineError> statusError(Reader& in, std::uint8_t status)
{
    if (status == Ok)
        return std::nullopt;
    std::string message;
    // An error status carries exactly one message and nothing after it; any status other than Ok,
    // Refused or Failed is out of protocol.
    if ((status != Refused && status != Failed) || !in.text(message) || in.left() != 0)
        return malformed("unknown status");
    // Refused becomes BadExpression, after which HelperEngine counts the subject as still held;
    // Failed becomes HelperFailed, on which it stops the helper.
    return EngineError{status == Refused ? EngineErrorKind::BadExpression : EngineErrorKind::HelperFailed,
                       std::move(message)};
}
} // namespace

std::uint8_t flagsOf(const SearchOptions& options)
{
    return static_cast<std::uint8_t>((options.global ? 1 : 0) | (options.multiline ? 2 : 0) |
                                     (options.caseSensitive ? 4 : 0));
}

std::uint32_t frameLength(const unsigned char* four)
{
    return static_cast<std::uint32_t>(four[0]) | static_cast<std::uint32_t>(four[1]) << 8 |
           static_cast<std::uint32_t>(four[2]) << 16 | static_cast<std::uint32_t>(four[3]) << 24;
}

RequestParts encodeRequest(Op op, std::uint8_t flags, std::string_view expression,
                           std::string_view subject, std::string_view replacement)
{
    RequestParts parts;
    // The frame length counts op, flags, three lengths and all three texts: expression "a+", a
    // 5-byte subject and no replacement give 2+4+2+4+5+4+0 = 21.
    const std::size_t body = 2 + 4 + expression.size() + 4 + subject.size() + 4 + replacement.size();
    putU32(parts.head, static_cast<std::uint32_t>(body));
    parts.head.push_back(static_cast<char>(op));
    parts.head.push_back(static_cast<char>(flags));
    putU32(parts.head, static_cast<std::uint32_t>(expression.size()));
    parts.head.append(expression);
    putU32(parts.head, static_cast<std::uint32_t>(subject.size()));
    putU32(parts.tail, static_cast<std::uint32_t>(replacement.size()));
    parts.tail.append(replacement);
    return parts;
}

std::optional<EngineError> SearchAnswerDecoder::offsets(const char* from, std::size_t bytes, std::uint32_t count)
{
    // Each match has a start and end for the whole match and each group: 2 groups and 3 matches
    // give stride 6 and 18 entries, so exactly 72 bytes.
    const std::size_t stride = 2 * (m_matches.groupCount + 1);
    const std::size_t entries = std::size_t{count} * stride;
    if (bytes / 4 != entries || bytes % 4 != 0)
        return malformed("offsets do not fill the answer");
    // Resumes where the previous part stopped.
    UnitCursor cursor(m_subject, static_cast<Unit>(*m_unit), m_bytesBefore, m_unitsBefore);
    std::vector<std::uint32_t>& out = m_matches.offsets;
    std::size_t k = out.size();
    out.resize(k + entries);
    const auto* p = reinterpret_cast<const unsigned char*>(from);
    for (const std::size_t end = out.size(); k < end; ++k, p += 4) {
        const std::uint32_t v = frameLength(p);
        // kUnset is kept as it is, not converted.
        if (v == Matches::kUnset) {
            out[k] = v;
            continue;
        }
        const auto bytesAt = cursor.bytesAt(v);
        if (!bytesAt)
            return malformed("offset beyond the subject or inside a character");
        out[k] = *bytesAt;
    }
    m_bytesBefore = cursor.byte();
    m_unitsBefore = cursor.units();
    return std::nullopt;
}

std::optional<EngineError> SearchAnswerDecoder::part(std::string_view body)
{
    Reader in(body);
    std::uint8_t status = 0, unit = 0;
    std::uint32_t groups = 0, count = 0;
    if (!in.u8(status) || status != Part || !in.u8(unit) || unit > static_cast<std::uint8_t>(Unit::Utf16) ||
        !in.u32(groups) || !in.u32(count))
        return malformed("part head");
    // The first part bounds groups by the body's size before the stride uses it; later parts must
    // repeat its unit and group count.
    if (m_unit ? (unit != *m_unit || groups != m_matches.groupCount) : groups > body.size())
        return malformed("part unlike the one before");
    m_unit = unit;
    m_matches.groupCount = groups;
    return offsets(in.here(), in.left(), count);
}

Outcome<Matches> SearchAnswerDecoder::finish(std::string_view body)
{
    Reader in(body);
    std::uint8_t status = 0;
    if (!in.u8(status))
        return malformed("empty answer");
    if (auto error = statusError(in, status))
        return *error;
    std::uint8_t unit = 0;
    if (!in.u8(unit) || unit > static_cast<std::uint8_t>(Unit::Utf16) || (m_unit && unit != *m_unit))
        return malformed("unit");
    m_unit = unit;
    std::uint32_t groups = 0;
    // Checked against earlier parts only when they brought offsets.
    if (!in.u32(groups) || groups > body.size() || (!m_matches.offsets.empty() && groups != m_matches.groupCount))
        return malformed("group count");
    m_matches.groupCount = groups;
    // Name 0 stays empty; groups 1 to groups each carry a text.
    m_matches.groupNames.resize(groups + 1);
    for (std::uint32_t g = 1; g <= groups; ++g)
        if (!in.text(m_matches.groupNames[g]))
            return malformed("group names");
    std::uint32_t count = 0;
    if (!in.u32(count))
        return malformed("match count");
    // The offsets must fill the rest of the body exactly.
    if (auto error = offsets(in.here(), in.left(), count))
        return *error;
    // Moved out, so a decoder serves one answer.
    return std::move(m_matches);
}

Outcome<Matches> decodeSearchAnswer(std::string_view body, std::string_view subject)
{
    return SearchAnswerDecoder(subject).finish(body);
}

Outcome<std::string> decodeReplaceAnswer(std::string_view body)
{
    Reader in(body);
    std::uint8_t status = 0;
    if (!in.u8(status))
        return malformed("empty answer");
    if (auto error = statusError(in, status))
        return *error;
    std::string text;
    // A replace answer is one text and nothing after it.
    if (!in.text(text) || in.left() != 0)
        return malformed("replace result");
    return text;
}

} // namespace nimra::engines::protocol
