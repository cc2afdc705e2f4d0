#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Standard output for a program whose reader may go away at any time (`| head -1`): writes
// are gathered into large blocks, and once the pipe is closed everything after is dropped
// quietly, so the commands can stop early instead of dying on SIGPIPE or reporting an error.
namespace nimra::cli {

class Output {
public:
    // Unbuffered for messages, which must come out when they are said.
    explicit Output(int fd, bool buffered = true);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void write(std::string_view bytes);
    Output& operator<<(std::string_view bytes)
    {
        write(bytes);
        return *this;
    }
    void flush();
    // The reader went away (or the output failed): nothing more is written.
    bool closed() const { return m_closed; }
    // The output failed for another reason than a closed pipe (a full disk...).
    bool failed() const { return m_failed; }

private:
    static constexpr std::size_t kBlock = 256 * 1024;
    int m_fd;
    bool m_buffered;
    std::string m_buffer;
    bool m_closed = false;
    bool m_failed = false;
};

// Colours of the human-readable output, as grep uses them: the file name magenta, the place
// green, the match bold red, the groups cyan. Off, every part is written as it is.
struct Palette {
    bool on = false;
    std::string file(std::string_view text) const { return paint("35", text); }
    std::string place(std::string_view text) const { return paint("32", text); }
    std::string match(std::string_view text) const { return paint("1;31", text); }
    std::string group(std::string_view text) const { return paint("36", text); }
    std::string paint(std::string_view code, std::string_view text) const;
};

enum class ColorMode { Auto, Always, Never };

// auto: colours only on a terminal, and never when NO_COLOR is set to anything but "".
Palette paletteFor(ColorMode mode, int fd);

// A text for a line of human-readable output: line breaks, tabs and other control characters
// written as escapes (\n, \r, \t, \x1b), so one match stays one line and no control sequence
// from a file reaches the terminal.
std::string visible(std::string_view text);

} // namespace nimra::cli
