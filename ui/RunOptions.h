#pragma once

namespace nimra::ui {

// The four check buttons of the main toolbar, as the runs read them. All start off.
struct RunOptions {
    bool globalMode = false;
    bool multilineMode = false;
    bool ignoreCaseChecked = false; // on means case-sensitive runs, whatever the caption says
    bool showCaptures = false;
};

} // namespace nimra::ui
