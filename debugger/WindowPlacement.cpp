/*
 * Stores and reads back the debugger window's placement as "x,y,width,height" text in an ini file
 * inside the given folder, and picks a first position when nothing is stored. placementText and
 * placementFromText turn a rectangle into that text and back. loadPlacement parses whatever value
 * the profile holds, so an empty or malformed value gives none. firstPlace needs nothing stored.
 */
#include "WindowPlacement.h"

#include "platform/ProfileIni.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace nimra::debugger {
namespace {
constexpr const char* kSection = "ReDebug";
const std::string& placementKey()
{
    // Converted once and kept in a function-local static, so every read and write uses the same
    // key bytes.
    static const std::string key = text::utf8ToGb18030("窗口位置");
    return key;
}
constexpr int kMinSide = 120;
constexpr int kMaxSide = 20000;
} // namespace

QPoint firstPlace(const QRect& main, const QSize& window, const QRect& available)
{
    constexpr int kGap = 8;
    QPoint place(main.right() + kGap, main.top());
    if (available.isEmpty())
        return place;
    // Example: main right edge 1000, window width 400, available right edge 1279: 1008+400 passes
    // the edge, so the left side is tried; main left 200 gives -208, which is off screen, so x
    // becomes 879.
    if (place.x() + window.width() > available.right()) {
        const int left = main.left() - kGap - window.width();
        place.setX(left >= available.left() ? left : available.right() - window.width());
    }
    // The std::max keeps clamp's upper bound no lower than its lower bound when the window is
    // wider or taller than the area.
    place.setX(std::clamp(place.x(), available.left(),
                          std::max(available.left(), available.right() - window.width())));
    place.setY(std::clamp(place.y(), available.top(),
                          std::max(available.top(), available.bottom() - window.height())));
    return place;
}

std::string placementFile(const std::string& folder) { return folder + "/ReDebug.ini"; }

std::string placementText(const QRect& r)
{
    return std::to_string(r.x()) + ',' + std::to_string(r.y()) + ',' + std::to_string(r.width()) + ',' +
           std::to_string(r.height());
}

std::optional<QRect> placementFromText(const std::string& text)
{
    std::vector<int> numbers;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    // Stopping at five numbers is enough to reject a longer list without parsing the rest.
    while (p < end && numbers.size() < 5) {
        int value = 0;
        const auto [next, ec] = std::from_chars(p, end, value);
        if (ec != std::errc())
            return std::nullopt;
        numbers.push_back(value);
        p = next;
        // After each number, only a comma or the end of the text is accepted.
        if (p < end && *p++ != ',')
            return std::nullopt;
        // Rejects a trailing comma such as "1,2,3,4,", which the loop would otherwise end on with
        // four numbers.
        if (p == end && text.back() == ',')
            return std::nullopt;
    }
    if (numbers.size() != 4)
        return std::nullopt;
    const int x = numbers[0], y = numbers[1], w = numbers[2], h = numbers[3];
    if (w < kMinSide || h < kMinSide || w > kMaxSide || h > kMaxSide || x < -kMaxSide || y < -kMaxSide ||
        x > kMaxSide || y > kMaxSide)
        return std::nullopt;
    return QRect(x, y, w, h);
}

std::optional<QRect> loadPlacement(const std::string& folder)
{
    return placementFromText(ini::readProfileString(placementFile(folder), kSection, placementKey(), ""));
}

bool savePlacement(const std::string& folder, const QRect& placement)
{
    return ini::writeProfileString(placementFile(folder), kSection, placementKey(), placementText(placement));
}

} // namespace nimra::debugger
