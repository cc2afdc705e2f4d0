#pragma once

#include <QString>

#include <functional>

class QObject;
class QsciScintilla;

// Marks laid on an editor's text by the program (an error's squiggle, the parts to blame for
// backtracking, a match's colours) and the tooltips that tell what a mark means.
namespace nimra::ui {

// Byte positions, as the editor counts them.
void fillIndicator(QsciScintilla& editor, int indicator, long begin, long length);
void clearIndicator(QsciScintilla& editor, int indicator);
// Non-zero where the indicator covers the character at position: a mark moves with the text
// while the user edits, and the editor knows where it is now.
long indicatorValueAt(QsciScintilla& editor, int indicator, long position);

// While context lives, the mouse resting on editor shows textAt(the byte position of the
// character under it) as a tooltip, when that is not empty.
void showTipsWhereMouseRests(QsciScintilla& editor, QObject* context, std::function<QString(long position)> textAt);

} // namespace nimra::ui
