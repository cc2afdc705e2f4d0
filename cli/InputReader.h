#pragma once

#include <cstddef>
#include <memory>
#include <string>

// One input of a command: a file, or standard input for "-". It is read in pieces that end
// after a line feed, so a search by line can run over a file of any size in bounded memory
// (and over a pipe as its lines come), or read whole. A piece is checked before anyone sees it: a NUL byte means a binary file, and
// the text must be valid UTF-8; both are refused with the place, never searched half-way.
namespace nimra::cli {

class InputReader {
public:
    // The input, or null with the reason (Chinese) in problem.
    static std::unique_ptr<InputReader> open(const std::string& name, std::string& problem);
    ~InputReader();
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;

    const std::string& name() const { return m_name; }

    // The next piece: at least `size` bytes up to and with a line feed, or the rest of the
    // input. False with problem set when it cannot be read or is not UTF-8 text; an empty
    // piece with atEnd() at the end.
    bool next(std::string& piece, std::size_t size, std::string& problem);
    // Everything that is left.
    bool rest(std::string& all, std::string& problem);
    bool atEnd() const { return m_eof && m_carry.empty(); }
    // A pipe or a terminal: its pieces may be short, and what was found in one is wanted at once.
    bool live() const { return m_live; }

private:
    InputReader(std::string name, int fd, bool owned);
    bool fill(std::string& into, std::size_t want, std::string& problem);
    // Whether a live input has more to read right now.
    bool moreWaiting() const;
    bool checkText(const std::string& piece, std::string& problem);

    std::string m_name;
    int m_fd;
    bool m_owned;
    bool m_live; // a pipe or terminal, whose lines come as they are written
    bool m_eof = false;
    std::string m_carry;      // read but not yet handed out
    std::size_t m_passed = 0; // bytes handed out before, for the place of a fault
};

// The Chinese reason for an errno of opening or reading a file.
std::string fileProblem(int error);

} // namespace nimra::cli
