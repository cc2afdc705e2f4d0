/*
 * Maps each flavor, no flavor meaning the program's own dialect, to and from its word through the
 * one table kWords, whose order flavorWords() keeps.
 */
#include "engines/FlavorWords.h"

#include <utility>

namespace nimra::engines {
namespace {

const std::pair<std::optional<Flavor>, std::string_view> kWords[] = {
    {std::nullopt, "pcre2"},         {Flavor::Php, "php"},   {Flavor::JavaScript, "javascript"},
    {Flavor::Python, "python"},      {Flavor::Java, "java"}, {Flavor::Go, "go"},
    {Flavor::Ruby, "ruby"},          {Flavor::Re2, "re2"},
};

} // namespace

std::string_view flavorWord(std::optional<Flavor> flavor)
{
    for (const auto& [f, word] : kWords)
        if (f == flavor)
            return word;
    // A flavor missing from the table gets the first word.
    return kWords[0].second;
}

std::optional<std::optional<Flavor>> flavorFromWord(std::string_view word)
{
    for (const auto& [f, w] : kWords)
        if (w == word)
            return f;
    // An unknown word leaves the outer optional empty; "pcre2" gives an outer one holding no
    // flavor.
    return std::nullopt;
}

const std::vector<std::string_view>& flavorWords()
{
    static const std::vector<std::string_view> words = [] {
        std::vector<std::string_view> all;
        for (const auto& entry : kWords)
            all.push_back(entry.second);
        return all;
    }();
    return words;
}

} // namespace nimra::engines
