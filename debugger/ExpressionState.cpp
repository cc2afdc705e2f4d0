/*
 * Converts between the main window's expression controls and a library entry, in both directions.
 * currentExpression reads the editors, the three run options and the flavor box. applyExpression
 * writes them back, setting the run options through the debugger window.
 */
#include "ExpressionState.h"

#include "DebuggerWindow.h"
#include "engines/FlavorWords.h"
#include "runs/FlavorChoice.h"
#include "ui/MainWindow.h"
#include "ui/RichEdit.h"
#include "ui/RunOptions.h"

#include <QComboBox>

namespace nimra::debugger {

library::Entry currentExpression(const DebuggerWindow& window)
{
    return currentExpression(window.mainWindow(), window.runOptions());
}

library::Entry currentExpression(const ui::MainWindow& main, const ui::RunOptions& options)
{
    library::Entry entry;
    entry.pattern = main.expressionEditor->utf8Text();
    // Flags are appended in a fixed order: with global and multiline on and the case button
    // unchecked, the string is "gmi".
    if (options.globalMode)
        entry.flags += 'g';
    if (options.multilineMode)
        entry.flags += 'm';
    // The button checked means case matters; the letter means it does not.
    if (!options.ignoreCaseChecked)
        entry.flags += 'i';
    entry.flavor = runs::FlavorChoice::storedWord(runs::FlavorChoice::selected(*main.flavorBox));
    entry.replacement = main.replacementEditor->utf8Text();
    return entry;
}

bool applyExpression(DebuggerWindow& window, const library::Entry& entry)
{
    ui::MainWindow& main = window.mainWindow();
    main.expressionEditor->setUtf8Text(entry.pattern);
    main.replacementEditor->setUtf8Text(entry.replacement);
    window.setRunOption(ui::kGlobalMode, entry.global());
    window.setRunOption(ui::kMultilineMode, entry.multiline());
    // Inverted as on reading: an entry with the letter i unchecks the button.
    window.setRunOption(ui::kIgnoreCase, !entry.ignoreCase());
    const auto flavor = engines::flavorFromWord(entry.flavor);
    // A word that names no known flavor skips select, so the box keeps its choice and the result
    // is false.
    return flavor && runs::FlavorChoice::select(*main.flavorBox, *flavor);
}

} // namespace nimra::debugger
