#pragma once

class QCoreApplication;
class QString;

namespace nimra::ui {

// Puts Qt's own texts (the buttons of message boxes, the file dialog, the context menus of
// line edits and of the rich edit boxes) into Chinese, whatever the system's language: every
// other text of the program is Chinese. True when Qt's Chinese translation was found; without
// it the stock texts simply stay English.
bool installChineseStockTexts(QCoreApplication& application);
// The same with Qt's translations looked for in `folder`.
bool installChineseStockTexts(QCoreApplication& application, const QString& folder);

} // namespace nimra::ui
