#pragma once

#include <QIcon>

namespace nimra::ui {

enum class IconKind { Run, Busy, Code, Global, Multiline, IgnoreCase, Clear, Captures, About, Debugger };

// The toolbar pictures, drawn at run time so that the program carries no image files.
QIcon makeIcon(IconKind kind);

} // namespace nimra::ui
