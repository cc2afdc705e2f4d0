#pragma once

class QApplication;

namespace nimra::app {

// The name the desktop knows the program by: its launcher, its desktop entry (and the Wayland
// application id) and the class of its windows (the entry's StartupWMClass).
inline constexpr char kLauncherName[] = "nimra-regex";
inline constexpr char kDesktopId[] = "invalid.nimra.Regex";

// Program-wide desktop settings made before the first window: names, the program's icon on
// every window, and Qt's stock texts in Chinese.
void setUpDesktopProgram(QApplication& application);

} // namespace nimra::app
