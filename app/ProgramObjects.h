#pragma once

#include "regex/RegexObject.h"
#include "ui/RunOptions.h"
#include "update/Downloader.h"

namespace nimra::app {

// The objects that live from program start to exit, shared by the window's parts.
struct ProgramObjects {
    update::Downloader downloader;
    regex::RegexObject regex;
    ui::RunOptions runOptions;
};

} // namespace nimra::app
