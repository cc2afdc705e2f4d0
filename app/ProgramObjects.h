#pragma once

#include "regex/RegexObject.h"
#include "runs/HighlightState.h"
#include "ui/RunOptions.h"
#include "update/Downloader.h"

namespace nimra::app {

// The objects that live from program start to exit, shared by the window's parts.
struct ProgramObjects {
    update::Downloader downloader;
    regex::RegexObject regex;
    ui::RunOptions runOptions;
    runs::HighlightState highlight; // highlightTerms, highlightFormat, searchBoxShown
};

} // namespace nimra::app
