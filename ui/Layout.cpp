#include "ui/Layout.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace nimra::ui {

namespace {

// Every coordinate is worked out in floating point from integer sizes and truncated toward
// zero. Working in double also keeps sums of extreme sizes from overflowing an int.
int coordinate(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    if (value <= lowest)
        return std::numeric_limits<int>::min();
    if (value >= highest)
        return std::numeric_limits<int>::max();
    return static_cast<int>(value); // truncates toward zero
}

// A control cannot hold a negative size: what it reports afterwards, and so what the next
// step reads, is 0. A very low window (744 wide is accepted at any height) gets there.
int extent(double value)
{
    const int v = coordinate(value);
    return v < 0 ? 0 : v;
}

void place(Rect& r, double left, double top, double width, double height)
{
    r.left = coordinate(left);
    r.top = coordinate(top);
    r.width = extent(width);
    r.height = extent(height);
}

double d(int v)
{
    return static_cast<double>(v);
}

void placeExpressionEditor(WindowGeometry& g)
{
    const Rect& G = g.expressionGroup;
    place(g.expressionEditor, 6, 16, d(G.width) - 11, d(G.height) - 22);
}

// Height of the source group, read from the top the group has before it moves in this step;
// that is why both layouts place the source and result groups twice.
double sourceGroupHeight(const WindowGeometry& g, int height)
{
    return d(height) - d(g.sourceGroup.top) - d(g.statusBarHeight) - 35;
}

void placeMatchGroups(WindowGeometry& g, int height)
{
    const Rect& G = g.expressionGroup;
    Rect& S = g.sourceGroup;
    const double sourceHeight = sourceGroupHeight(g, height);
    place(S, G.left, d(G.top) + d(G.height) + 2, d(G.width) / 2, sourceHeight);
    place(g.resultGroup, d(S.left) + d(S.width), d(G.top) + d(G.height) + 2, d(G.width) / 2,
          S.height);
}

void placeReplaceGroups(WindowGeometry& g, int height)
{
    const Rect& G = g.expressionGroup;
    Rect& S = g.sourceGroup;
    const double sourceHeight = sourceGroupHeight(g, height);
    place(S, G.left, d(G.top) + d(G.height) + 2, G.width, sourceHeight);
    place(g.resultGroup, d(S.left) + d(S.width) + 1, d(G.top) + d(G.height) + 2, G.width, S.height);
}

void matchLayout(WindowGeometry& g, int width, int height, bool minimised)
{
    place(g.expressionGroup, 2, 33, d(width) - 11, d(height) * 0.2);
    placeExpressionEditor(g);
    placeMatchGroups(g, height);
    if (!minimised)
        placeMatchGroups(g, height);
    // The replacement group is neither moved nor sized in match mode.
}

void replaceLayout(WindowGeometry& g, int width, int height, bool minimised)
{
    place(g.expressionGroup, 2, 33, d(width) / 2 - 7, d(height) * 0.2);
    placeExpressionEditor(g);
    const Rect& G = g.expressionGroup;
    place(g.replaceGroup, d(G.left) + d(G.width), G.top, G.width, G.height);
    placeReplaceGroups(g, height);
    if (!minimised)
        placeReplaceGroups(g, height);
    const Rect& R = g.replaceGroup;
    place(g.replacementEditor, 6, 16, d(R.width) - 11, d(R.height) - 22);
}

void placeInsideGroups(WindowGeometry& g, int width)
{
    const Rect& S = g.sourceGroup;
    g.searchBox.left = coordinate(d(S.width) * 0.6 - 25);
    g.searchBox.top = 16;
    g.searchBox.width = extent(d(S.width) * 0.4);
    place(g.sourceEditor, 6, 16, d(S.width) - 11, d(S.height) - 22);

    const Rect& M = g.resultGroup;
    place(g.tabs, 10, 18, d(M.width) - 18, d(M.height) - 25);
    const Rect& T = g.tabs;
    for (Rect* view : {&g.table, &g.textView, &g.tree, &g.replaceView})
        place(*view, 1, 1, d(T.width) - 3, d(T.height) - 21);

    g.statusPart0Width = extent(d(width) * 0.85);

    Rect& B = g.exportButton;
    B.left = coordinate(d(M.left) + d(M.width) - d(B.width) - 8);
    B.top = coordinate(d(M.top) + d(M.height) - d(B.height) - 7);

    g.tableColumn0Width = extent(d(g.table.width) * 0.4);
}

} // namespace

bool needsMinimumSnap(int width, int height)
{
    return width < kMinimumWidth && height < kMinimumHeight;
}

WindowGeometry modeLayout(const WindowGeometry& current, int width, int height, int mode,
                          bool minimised)
{
    WindowGeometry g = current;
    if (mode == kMatchMode)
        matchLayout(g, width, height, minimised);
    else if (mode == kReplaceMode)
        replaceLayout(g, width, height, minimised);
    return g;
}

SizeLayoutResult sizeLayout(const WindowGeometry& current, int width, int height, int mode,
                            bool minimised)
{
    if (!minimised && needsMinimumSnap(width, height))
        return {true, current};
    WindowGeometry g = modeLayout(current, width, height, mode, minimised);
    placeInsideGroups(g, width);
    return {false, g};
}

} // namespace nimra::ui
