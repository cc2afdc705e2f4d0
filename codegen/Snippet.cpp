/*
 * Replaces a target's placeholder in its template while walking the template one UTF-8 character
 * at a time, so a match counts only where a character begins and a damaged byte moves the scan on
 * by one byte. buildSnippet takes the template and placeholder from the target's info. For 易语言 it
 * first turns the expression into a quoted literal, and for the other targets it inserts the
 * expression unchanged. messagePrefix puts the target's caption in front of the fixed status text.
 */
#include "codegen/Snippet.h"

#include <cstddef>

namespace nimra::codegen {
namespace {

// Length of the well-formed UTF-8 character at text[pos], or 1 for a byte that starts none, so
// that a damaged byte never hides a placeholder right behind it.
std::size_t charLengthAt(std::string_view text, std::size_t pos)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    // A lead byte that starts no multi-byte form, or a sequence cut off by the end of the text,
    // counts as one byte: 0xE6 with only two bytes left returns 1.
    if (length == 1 || length > text.size() - pos)
        return 1;
    for (std::size_t i = 1; i < length; ++i) {
        // Every continuation byte must have the form 10xxxxxx, or the lead byte stands alone.
        if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80)
            return 1;
    }
    return length;
}

} // namespace

std::string substitutePlaceholder(std::string_view templ, std::string_view placeholder,
                                  std::string_view text)
{
    if (placeholder.empty())
        return std::string(templ);

    std::string result;
    // Only a first guess: several placeholders or a long text let the string grow past it.
    result.reserve(templ.size() + text.size());
    std::size_t pos = 0;
    while (pos < templ.size()) {
        // pos only ever advances by a whole character or a whole placeholder, so this test only
        // runs at character boundaries.
        if (templ.substr(pos, placeholder.size()) == placeholder) {
            result += text;
            pos += placeholder.size();
            continue;
        }
        const std::size_t length = charLengthAt(templ, pos);
        result += templ.substr(pos, length);
        pos += length;
    }
    return result;
}

std::string quoteForEyuyan(std::string_view expression)
{
    std::string quoted = "\"";
    // Copying byte by byte is enough, because the byte of '"' never occurs inside a multi-byte
    // UTF-8 character.
    for (const char c : expression) {
        if (c == '"')
            quoted += "\"+#引号+\"";
        else
            quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::optional<std::string> buildSnippet(Target target, std::string_view expression)
{
    const TargetInfo& info = targetInfo(target);
    if (target == Target::Eyuyan) {
        if (expression.empty())
            return std::nullopt;
        return substitutePlaceholder(templateText(target), info.placeholder,
                                     quoteForEyuyan(expression));
    }
    // Pasted as it stands: the user's expression is already written for the target language.
    return substitutePlaceholder(templateText(target), info.placeholder, expression);
}

std::string messagePrefix(Target target)
{
    std::string prefix(targetInfo(target).caption);
    prefix += "代码生成完毕！   代码：  ";
    return prefix;
}

} // namespace nimra::codegen
