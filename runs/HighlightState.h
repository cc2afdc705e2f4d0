#pragma once

#include "regex/RegexObject.h"

#include <QColor>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nimra::runs {

// The character format the highlighter gives every occurrence. It starts with the automatic
// colour (an invalid QColor); each highlight pass sets it to red before it uses it.
struct HighlightFormat {
    QString face = QStringLiteral("宋体");
    int pointSize = 9;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor colour;
};

// The program-wide state of the search box and the highlighter.
struct HighlightState {
    // Terms, each followed by "|||" (UTF-8). Enter in the search box replaces it; the hand-off
    // after a match run appends to it.
    std::string highlightTerms;
    // Matches handed off but not yet appended to highlightTerms: appending a million matched
    // texts takes most of a second, so the next highlight pass does it beside the window. They
    // count as appended already; a replacement of the terms (termsVersion) drops them.
    std::vector<std::shared_ptr<const regex::MatchSet>> pendingCaptures;
    unsigned termsVersion = 0;
    HighlightFormat highlightFormat;
    bool searchBoxShown = false;
};

inline constexpr std::string_view kTermSeparator = "|||";

} // namespace nimra::runs
