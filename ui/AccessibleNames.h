#pragma once

namespace nimra::ui {

class MainWindow;

// Gives every control of the main window a name a screen reader can say (an editor is called
// by the caption of its group, a result view by its page) and makes the keyboard's tab order
// follow the layout: top row, expression, replacement, search, source, results, export.
void describeForAssistiveTechnology(MainWindow& window);

} // namespace nimra::ui
