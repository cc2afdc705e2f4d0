#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// PCRE2's JIT reads a UTF subject on trust: invalid bytes could take it past the end of the
// subject. The subject is therefore checked before it reaches the JIT, and a text that passed
// the check carries that fact with it, so the same text is never checked twice.
namespace nimra::regex {

// True when text is well-formed UTF-8 as PCRE2 understands it: no overlong forms, no UTF-16
// surrogates, nothing above U+10FFFF, no cut-off sequence. ASCII runs are passed over a vector
// at a time.
bool isValidUtf8(std::string_view text);

// True for the bytes that carry on a character (10xxxxxx) rather than start one.
inline bool isUtf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
// pos moved back to the start of the character it falls inside; pos itself when a character
// starts there or pos is at or past the end.
std::size_t characterStartAtOrBefore(std::string_view s, std::size_t pos);
// The characters of s; a byte that does not start a whole character counts as one.
std::size_t codePointCount(std::string_view s);
// Bytes of the character that starts at pos (1 for a stray continuation byte or the end).
std::size_t utf8CharLengthAt(std::string_view s, std::size_t pos);
// Appends the UTF-8 bytes of one code point.
void appendUtf8(std::string& out, char32_t cp);
// The code points of a UTF-8 text; a byte that does not start a whole character counts as itself.
std::vector<char32_t> codePoints(std::string_view s);
// The same without vector instructions beyond SSE2, for machines without AVX2 (and to hold the
// vector check against).
bool isValidUtf8Portable(std::string_view text);

// A text known to be valid UTF-8. Only check() and trustChecked() make one; a copy is as valid
// as its original, and the text cannot be changed in place. Copies share the bytes, so a
// snapshot of an editor's text can be searched again and again without being copied.
class CheckedUtf8 {
public:
    using Text = std::shared_ptr<const std::string>;

    // The text, moved out of `text`, when it is valid UTF-8; otherwise nothing, with `text`
    // left as it was.
    static std::optional<CheckedUtf8> check(std::string& text);
    static std::optional<CheckedUtf8> check(Text text);
    // For a holder that has checked these very bytes before and knows nothing changed them
    // since (an editor that counts its edits); anything else goes through check().
    static CheckedUtf8 trustChecked(std::string text)
    {
        return CheckedUtf8(std::make_shared<const std::string>(std::move(text)));
    }
    static CheckedUtf8 trustChecked(Text text) { return CheckedUtf8(std::move(text)); }

    const std::string& text() const { return *m_text; }
    Text release() && { return std::move(m_text); }

private:
    explicit CheckedUtf8(Text text) : m_text(std::move(text)) {}
    Text m_text;
};

} // namespace nimra::regex
