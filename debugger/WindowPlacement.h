#pragma once

#include <QRect>

#include <optional>
#include <string>

// Where the "正则调试" window was, kept beside the two state files in the storage folder:
// ReDebug.ini, section ReDebug, key 窗口位置, "x,y,width,height" (position of the frame, size
// of the window's inside). The expression and source files are never touched.
namespace nimra::debugger {

std::string placementFile(const std::string& folder);

// None when the file, the key or a sane value is missing.
std::optional<QRect> loadPlacement(const std::string& folder);
bool savePlacement(const std::string& folder, const QRect& placement);

// Where the window first opens, with no place kept: beside the main window (frame main), right
// or left, when the screen's available area has room; else against its right edge, covering
// the least of the main window. An empty available area leaves the right side.
QPoint firstPlace(const QRect& main, const QSize& window, const QRect& available);

// The value as stored, and back; None for anything that is not four integers with a size
// the window can have.
std::string placementText(const QRect& placement);
std::optional<QRect> placementFromText(const std::string& text);

} // namespace nimra::debugger
