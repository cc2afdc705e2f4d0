#pragma once

#include "engines/Engine.h"

#include <optional>
#include <string_view>
#include <vector>

// The words that name a flavor wherever one is written down: the flavor box's state file, the
// library file and the command line. They never change once written.
namespace nimra::engines {

// None stands for the program's own dialect, whose word is "pcre2".
std::string_view flavorWord(std::optional<Flavor> flavor);
// The flavor a word names; nothing when it names none.
std::optional<std::optional<Flavor>> flavorFromWord(std::string_view word);
// Every word, the program's own dialect first, in the flavor box's order.
const std::vector<std::string_view>& flavorWords();

} // namespace nimra::engines
