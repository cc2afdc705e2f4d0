// One engine find-all over a file, for side-by-side runs with command-line tools:
//   bench_findall ours|pcre2 PATTERN i|c FILE
// prints "<matches> <search ms>" (i: ignore case, c: case-sensitive). The process as a whole is
// timed by the caller like every peer; the search time alone compares the two loops.

#include "BarePcre2.h"
#include "platform/FileIo.h"
#include "regex/RegexObject.h"

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    if (argc != 5 || (std::strcmp(argv[1], "ours") != 0 && std::strcmp(argv[1], "pcre2") != 0)) {
        std::fprintf(stderr, "usage: bench_findall ours|pcre2 PATTERN i|c FILE\n");
        return 2;
    }
    const bool ours = std::strcmp(argv[1], "ours") == 0;
    const bool caseSensitive = std::strcmp(argv[3], "c") == 0;
    auto text = nimra::file::readAll(argv[4]);
    if (!text) {
        std::fprintf(stderr, "cannot read %s\n", argv[4]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    std::size_t count = 0;
    if (ours) {
        nimra::regex::RegexObject regex;
        regex.setLimits({50'000'000, 512 * 1024, 60'000});
        if (!regex.Search(argv[2], std::move(*text), caseSensitive, false, true))
            return 1;
        count = static_cast<std::size_t>(regex.MatchCount());
    } else {
        const auto result = nimra::bench::barePcre2FindAll(argv[2], *text, caseSensitive);
        if (!result.ok)
            return 1;
        count = result.count;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu %.2f\n", count, ms);
    return 0;
}
