/*
 * Thin wrappers that send Scintilla messages through QScintilla: filling and clearing an
 * indicator's range, reading an indicator's value, and showing tooltips on mouse dwell. Each
 * indicator call first makes its indicator current, because the fill and clear messages act on the
 * current indicator. The tooltip helper connects the dwell start and end signals with context as
 * the receiver, so both connections end when context is destroyed.
 */
#include "ui/EditorMarks.h"

#include <Qsci/qsciscintilla.h>
#include <QToolTip>

namespace nimra::ui {

void fillIndicator(QsciScintilla& editor, int indicator, long begin, long length)
{
    editor.SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, static_cast<unsigned long>(indicator));
    editor.SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(begin), length);
}

void clearIndicator(QsciScintilla& editor, int indicator)
{
    editor.SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, static_cast<unsigned long>(indicator));
    // Clears from 0 to the document's length as it is now, so every stretch of this indicator
    // goes.
    editor.SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0UL,
                         editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
}

long indicatorValueAt(QsciScintilla& editor, int indicator, long position)
{
    return editor.SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, static_cast<unsigned long>(indicator),
                                position);
}

void showTipsWhereMouseRests(QsciScintilla& editor, QObject* context, std::function<QString(long position)> textAt)
{
    QObject::connect(&editor, &QsciScintillaBase::SCN_DWELLSTART, context,
                     [&editor, textAt = std::move(textAt)](int position, int x, int y) {
                         // The dwell position is the caret position nearest the mouse, which is
                         // after the character under it when the mouse rests on that
                         // character's right half: ask for the character.
                         const long under = editor.SendScintilla(QsciScintillaBase::SCI_CHARPOSITIONFROMPOINTCLOSE,
                                                                 static_cast<unsigned long>(x), static_cast<long>(y));
                         // SCI_CHARPOSITIONFROMPOINTCLOSE gives -1 when no character is close to
                         // the point; the dwell position is used then.
                         const QString text = textAt(under >= 0 ? under : position);
                         if (!text.isEmpty())
                             QToolTip::showText(editor.viewport()->mapToGlobal(QPoint(x, y)), text, editor.viewport());
                     });
    // Any dwell end hides the tooltip, whether or not one was shown.
    QObject::connect(&editor, &QsciScintillaBase::SCN_DWELLEND, context, [](int, int, int) { QToolTip::hideText(); });
}

} // namespace nimra::ui
