/*
 * Reads and sets one key of an INI text kept as raw bytes, matching section and key names
 * ASCII-case-insensitively. splitLines keeps each line's own break so that withProfileString
 * copies every untouched line byte for byte, and the reader and the writer both classify lines
 * with sectionName and keyLine, so a key the writer stores is the one the reader finds. The file
 * functions wrap the text ones: an unreadable file counts as empty text, and the rewrite goes
 * through FileIo's atomic replace.
 */
#include "ProfileIni.h"

#include "FileIo.h"
#include "TextCodec.h"
#include "text/AsciiText.h"

#include <vector>

namespace nimra::ini {
namespace {

// Views into the split text, valid only while that text lives.
struct Line {
    std::string_view text;  // without its line break
    std::string_view ending; // "\r\n", "\n", "\r" or empty at the end of the file
};

std::vector<Line> splitLines(std::string_view text)
{
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.push_back({text.substr(pos), {}});
            break;
        }
        // "\r\n" is one two-byte break, a lone \r or \n one byte; a text ending in a break gives
        // no empty last line, e.g. "a\r\nb\n" gives "a" and "b".
        std::size_t endLen = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
        lines.push_back({text.substr(pos, end - pos), text.substr(end, endLen)});
        pos = end + endLen;
    }
    return lines;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// "[name]" with optional blanks; returns the name or nothing.
bool sectionName(std::string_view line, std::string_view& name)
{
    line = text::trimmed(line);
    if (line.size() < 2 || line.front() != '[')
        return false;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos)
        return false;
    name = text::trimmed(line.substr(1, close - 1));
    return true;
}

bool keyLine(std::string_view line, std::string_view& key, std::string_view& value)
{
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = text::trimmed(line.substr(0, eq));
    // Only the first '=' splits, so "a=b=c" gives key a and value b=c; the value keeps its blanks
    // for the reader to trim.
    value = line.substr(eq + 1);
    return true;
}

// The reader trims blanks around a value and drops one pair of enclosing quotes (double, and on
// Windows single as well). A value that would lose something that way is stored inside one
// more pair of double quotes, which every such reader drops again, giving the value back whole.
bool needsProtectingQuotes(std::string_view value)
{
    if (value.empty())
        return false;
    if (isBlank(value.front()) || isBlank(value.back()))
        return true;
    return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
}

} // namespace

std::string profileStringFromText(std::string_view iniText, std::string_view section,
                                  std::string_view key, std::string_view fallback,
                                  std::size_t bufferSize)
{
    std::string_view found = fallback;
    bool inSection = false;
    for (const Line& line : splitLines(iniText)) {
        std::string_view name;
        if (sectionName(line.text, name)) {
            // Each header decides anew, so the first matching key in file order wins across every
            // section of that name.
            inSection = text::equalsIgnoringAsciiCase(name, section);
            continue;
        }
        std::string_view k, v;
        if (inSection && keyLine(line.text, k, v) && text::equalsIgnoringAsciiCase(k, key)) {
            v = text::trimmed(v);
            // One pair only: a value the writer stored as ""x"" comes back as "x", its quotes
            // kept.
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
                v = v.substr(1, v.size() - 2);
            found = v;
            break;
        }
    }
    // With bufferSize 4 the limit is 3 bytes: over "ab" followed by a two-byte character the cut
    // falls back to 2.
    if (bufferSize == 0)
        return {};
    // A cut through a double-byte character would leave half a character behind, which is no
    // text at all; the cut goes back to the character's start instead.
    return std::string(found.substr(0, text::gbkCharBoundary(found, bufferSize - 1)));
}

std::string readProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view fallback,
                              std::size_t bufferSize)
{
    const auto content = file::readAll(path);
    if (!content)
        return profileStringFromText({}, section, key, fallback, bufferSize);
    return profileStringFromText(*content, section, key, fallback, bufferSize);
}

std::string withProfileString(std::string_view iniText, std::string_view section,
                              std::string_view key, std::string_view value)
{
    const std::size_t lineBreak = value.find_first_of("\r\n");
    if (lineBreak != std::string_view::npos)
        value = value.substr(0, lineBreak);

    const std::vector<Line> lines = splitLines(iniText);
    // New lines copy the file's first line ending; an empty text or one without breaks gets \r\n.
    std::string_view eol = "\r\n";
    for (const Line& line : lines)
        if (!line.ending.empty()) {
            eol = line.ending;
            break;
        }
    const std::string entry = needsProtectingQuotes(value)
                                  ? std::string(key) + "=\"" + std::string(value) + "\""
                                  : std::string(key) + "=" + std::string(value);

    std::string out;
    out.reserve(iniText.size() + entry.size() + 16);
    bool inSection = false, sectionSeen = false, written = false;
    // Set at the header line too, so an empty section gets the key right after its header;
    // trailing blank lines stay after the inserted key.
    std::size_t lastContentEnd = std::string::npos; // where to insert into the matched section
    for (const Line& line : lines) {
        std::string_view name, k, v;
        if (sectionName(line.text, name)) {
            if (inSection && !written && lastContentEnd != std::string::npos) {
                out.insert(lastContentEnd, entry + std::string(eol));
                written = true;
            }
            // !written keeps a later section of the same name from getting a second copy.
            inSection = !written && text::equalsIgnoringAsciiCase(name, section);
            sectionSeen = sectionSeen || inSection;
        } else if (inSection && !written && keyLine(line.text, k, v) && text::equalsIgnoringAsciiCase(k, key)) {
            out += entry;
            out += line.ending.empty() ? eol : line.ending;
            written = true;
            continue;
        }
        out += line.text;
        out += line.ending;
        // A last line without a break gets one so that anything appended starts on its own line.
        if (line.ending.empty())
            out += eol;
        if (inSection && !text::trimmed(line.text).empty())
            lastContentEnd = out.size();
    }
    if (!written) {
        // The matched section ran to the end of the text; otherwise none matched and a new section
        // goes at the end.
        if (sectionSeen && lastContentEnd != std::string::npos) {
            out.insert(lastContentEnd, entry + std::string(eol));
        } else {
            out += "[" + std::string(section) + "]" + std::string(eol) + entry + std::string(eol);
        }
    }
    return out;
}

bool writeProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value)
{
    const auto old = file::readAll(path);
    return file::writeAtomically(path, withProfileString(old ? *old : std::string(), section, key, value));
}

} // namespace nimra::ini
