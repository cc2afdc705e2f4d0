#pragma once

// Geometry of the main window as a pure function of the window's size, the mode and the
// places the controls hold right now. Nothing here touches a widget: the window reads its
// controls into a WindowGeometry, asks for the new one and applies it with setGeometry.

namespace nimra::ui {

// Items of the mode box `组合框`.
inline constexpr int kMatchMode = 0;
inline constexpr int kReplaceMode = 1;

// A window that is below both of these at once is set back to the snap size.
inline constexpr int kMinimumWidth = 744;
inline constexpr int kMinimumHeight = 551;
inline constexpr int kSnapWidth = 745;
inline constexpr int kSnapHeight = 552;

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// Places and sizes of the controls the layout moves. Each rectangle is relative to the
// control's container: the group boxes, the export button and the status bar to the window's
// client area; the editors and the search box to their group; the tab control to the result
// group; the four views to the tab control.
struct WindowGeometry {
    Rect expressionGroup;      // `分组框` (G)
    Rect expressionEditor;     // `超级编辑框_正则` in G
    Rect sourceGroup;          // `分组框_源文` (S)
    Rect searchBox;            // `编辑框_搜索` in S
    Rect sourceEditor;         // `超级编辑框_源文本` in S
    Rect resultGroup;          // `分组框_匹配` (M)
    Rect replaceGroup;         // `分组框_替换` (R)
    Rect replacementEditor;    // `超级编辑框_替换数据` in R
    Rect tabs;                 // `选择夹` (T) in M
    Rect table;                // `超级列表框` (L) in T
    Rect textView;             // `超级编辑框_文本` in T
    Rect tree;                 // `树型框` in T
    Rect replaceView;          // `超级编辑框_替换` in T
    Rect exportButton;         // `按钮_导出` (B); its size is never changed here
    int statusBarHeight = 0;   // SB.h, read only
    int statusPart0Width = 0;  // width of part 0 of `状态条`
    int tableColumn0Width = 0; // width of column 0 of the results table

    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

struct SizeLayoutResult {
    // True when the window must be set to kSnapWidth × kSnapHeight and nothing laid out now;
    // that change of size brings the size layout back. `geometry` is then `current` unchanged.
    bool snapToMinimum = false;
    WindowGeometry geometry;
};

// True when a window of this outer size is too small in both directions at once.
bool needsMinimumSnap(int width, int height);

// The layout run on every change of the window's size: the snap test, the layout of the mode,
// the controls inside the source and result groups, the status bar part, the export button
// and the table's first column. `width` and `height` are the window's outer size. A minimised
// window is never snapped: the size it reports then is not one the user chose.
SizeLayoutResult sizeLayout(const WindowGeometry& current, int width, int height, int mode,
                            bool minimised);

// The layout of the mode alone (the match or the replace layout), as the mode switch runs it:
// the group boxes and the editors of the expression and replacement groups. Every other
// control keeps what the last size layout gave it. A mode other than 0 or 1 changes nothing.
WindowGeometry modeLayout(const WindowGeometry& current, int width, int height, int mode,
                          bool minimised);

} // namespace nimra::ui
