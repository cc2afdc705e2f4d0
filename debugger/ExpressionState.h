#pragma once

#include "library/LibraryFile.h"

namespace nimra::ui {
class MainWindow;
struct RunOptions;
} // namespace nimra::ui

namespace nimra::debugger {

class DebuggerWindow;

// The main window's expression as a library entry holds it (expression, the three check
// buttons as flags, the flavor's word, the replacement), and back. Names, descriptions and
// cases are the caller's.
library::Entry currentExpression(const ui::MainWindow& main, const ui::RunOptions& options);
library::Entry currentExpression(const DebuggerWindow& window);
// Puts an entry's expression, flags, flavor and replacement into the main window as the user
// would (the check buttons clicked, the flavor chosen). False when the entry's flavor is not
// installed: everything else is still set and the flavor box stays as it was.
bool applyExpression(DebuggerWindow& window, const library::Entry& entry);

} // namespace nimra::debugger
