#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The cases the default dialect is compared on with JavaScript: a hand-picked table over
// JavaScript's features and a seeded generator of random expressions and subjects.
namespace nimra::regex::jsdiff {

struct Case {
    std::string pattern;
    std::string subject;
    std::string replacement;
    bool ignoreCase = false;
    bool multiline = false;
    bool global = false;
    // Null when the dialect must agree with JavaScript; otherwise the documented reason why it
    // does not.
    const char* knownDifference = nullptr;
};

std::vector<Case> tableCases();

constexpr std::uint32_t kRandomSeed = 20261212;
constexpr std::size_t kRandomCount = 3000;
std::vector<Case> randomCases(std::uint32_t seed, std::size_t count);

} // namespace nimra::regex::jsdiff
