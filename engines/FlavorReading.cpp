/*
 * Maps each flavor to its engine's escape reading: no flavor reads as plain JavaScript, the
 * JavaScript flavor reads the Unicode way, and Go reads like RE2.
 */
#include "engines/FlavorReading.h"

namespace nimra::engines {

regex::EscapeReading escapeReadingOf(std::optional<Flavor> flavor)
{
    if (!flavor)
        return regex::EscapeReading::JavaScript;
    switch (*flavor) {
    case Flavor::Php:
        return regex::EscapeReading::Php;
    case Flavor::Python:
        return regex::EscapeReading::Python;
    case Flavor::Re2:
    case Flavor::Go:
        return regex::EscapeReading::Re2;
    case Flavor::Java:
        return regex::EscapeReading::Java;
    case Flavor::JavaScript:
        return regex::EscapeReading::JavaScriptUnicode;
    case Flavor::Ruby:
        return regex::EscapeReading::Ruby;
    }
    // Reached only for a value outside the listed enumerators.
    return regex::EscapeReading::Pcre2;
}

} // namespace nimra::engines
