#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Why an expression does not compile, said in Chinese for the user, from PCRE2's error code.
namespace nimra::regex {

// The reason for a compile error code of pcre2_compile. Every code the program's dialect can
// produce has a Chinese reason; codes that cannot occur with its options (internal errors,
// options it never sets, other code-unit widths) keep PCRE2's English words.
std::string compileErrorReason(int pcre2ErrorCode);

// The compile error codes that cannot occur with the program's options: those keep English.
std::vector<int> compileErrorCodesThatCannotOccur();

// 1-based number of the character that starts at byte offset of a UTF-8 text: the characters
// before it plus one (an offset at the end counts as the character after the last). An offset
// inside a character counts as that character.
std::size_t characterNumberAt(std::string_view utf8, std::size_t byteOffset);

// The part of an expression a compile error comes from, as a byte span inside it: the "(" or
// "[" left open when a ")" or "]" is missing, the second use of a group name, otherwise the character PCRE2
// stopped at (the last character when it stopped at the end). name is the repeated group name.
struct ErrorCause {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string name;
};
ErrorCause errorCause(std::string_view pattern, std::size_t errorOffset, int pcre2ErrorCode);

// "第 N 个字符：" followed by the reason: what the user is shown for a failed expression. N is
// the character the cause starts at, never one past the end.
std::string errorPointText(std::string_view pattern, std::size_t errorOffset, int pcre2ErrorCode);

} // namespace nimra::regex
