/*
 * Sends bytes to a file descriptor, either at once or gathered in a buffer that is written whole
 * once it reaches kBlock, and stops writing for good after the first failed write; it also builds
 * the coloured and escaped pieces of the human-readable output.
 */
#include "cli/Output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace nimra::cli {

Output::Output(int fd, bool buffered) : m_fd(fd), m_buffered(buffered)
{
    // Reserving once means appends up to a full block never reallocate.
    if (buffered)
        m_buffer.reserve(kBlock);
}

// A buffered tail still goes out at destruction, unless the output is already closed.
Output::~Output() { flush(); }

void Output::write(std::string_view bytes)
{
    if (m_closed)
        return;
    m_buffer.append(bytes);
    // A block can pass kBlock by up to one write's size, since the check comes after the append.
    if (!m_buffered || m_buffer.size() >= kBlock)
        flush();
}

void Output::flush()
{
    std::size_t done = 0;
    // write may take only part of the bytes: with 300 queued and 100 taken, done becomes 100 and
    // the loop sends the other 200.
    while (!m_closed && done < m_buffer.size()) {
        const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // EPIPE is the reader having all it wants: not a fault of ours.
            m_failed = errno != EPIPE;
            m_closed = true;
        }
    }
    // Cleared even after a failure partway, so the unsent bytes are dropped rather than retried.
    m_buffer.clear();
}

std::string Palette::paint(std::string_view code, std::string_view text) const
{
    // An empty text gets no escape codes, so no empty coloured span is written.
    if (!on || text.empty())
        return std::string(text);
    std::string out = "\x1b[";
    out += code;
    out += 'm';
    out += text;
    out += "\x1b[0m";
    return out;
}

Palette paletteFor(ColorMode mode, int fd)
{
    switch (mode) {
    case ColorMode::Always: return {true};
    case ColorMode::Never: return {false};
    case ColorMode::Auto: break;
    }
    const char* noColor = std::getenv("NO_COLOR");
    // Auto turns colour on only when isatty returns 1 and NO_COLOR is unset or empty.
    return {::isatty(fd) == 1 && (noColor == nullptr || *noColor == '\0')};
}

std::string visible(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes 0x80 and up pass through, so UTF-8 sequences stay whole.
        if (u >= 0x20 && u != 0x7F) {
            out += c;
            continue;
        }
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            char escape[8];
            // Byte 0x1b becomes the four characters \x1b; eight bytes hold those four plus the
            // terminating NUL.
            std::snprintf(escape, sizeof escape, "\\x%02x", u);
            out += escape;
        }
        }
    }
    return out;
}

} // namespace nimra::cli
