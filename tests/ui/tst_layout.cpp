/*
 * Checks the geometry functions behind the window layout. sizeLayout lays the window out for a new
 * client size and mode, modeLayout moves only the groups when the mode changes, and
 * needsMinimumSnap decides when a size is too small. Most tests lay out freshWindow once at 745 x
 * 552 through laidOut and feed the result back as the current geometry, because a layout reads
 * some inputs from the previous geometry, such as the source group's top and the export button's
 * size. The expected numbers follow a few rules traced below: group width W − 11, expression group
 * height H × 0.2 truncated, source top two below the expression group, and source height H − top −
 * 20 − 35.
 */
#include "ui/Layout.h"

#include <QTest>

#include <climits>

namespace nimra::ui {
// Lets QCOMPARE print both rectangles when they differ.
char* toString(const Rect& r)
{
    // QTest finds this overload by argument-dependent lookup, so it has to sit in Rect's own
    // namespace. QTest::toString hands back a new[] buffer, which the framework deletes after
    // printing it.
    return QTest::toString(
        QStringLiteral("Rect(%1, %2, %3 x %4)").arg(r.left).arg(r.top).arg(r.width).arg(r.height));
}
} // namespace nimra::ui

using nimra::ui::kMatchMode;
using nimra::ui::kReplaceMode;
using nimra::ui::Rect;
using nimra::ui::WindowGeometry;

namespace {

// These sizes are read by the layout and never changed by it, so tests compare against them
// unchanged after a layout.
constexpr int kStatusBarHeight = 20;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kSearchBoxHeight = 21;

// The window as created, before its first layout: everything at the origin except what the
// layout only reads (status bar height, export button size, search box height).
WindowGeometry freshWindow()
{
    WindowGeometry g;
    g.statusBarHeight = kStatusBarHeight;
    g.exportButton = {0, 0, kButtonWidth, kButtonHeight};
    g.searchBox = {0, 0, 0, kSearchBoxHeight};
    // Distinct non-zero values let a test see whether a layout touched the replacement group and
    // its editor.
    g.replaceGroup = {11, 22, 33, 44};
    g.replacementEditor = {5, 6, 7, 8};
    return g;
}

// Lays out as for a normal resize, not minimised. On a snap it only warns and still returns the
// geometry, so a test that expects no snap sees the difference in its own comparisons.
WindowGeometry laidOut(const WindowGeometry& current, int w, int h, int mode)
{
    const auto result = nimra::ui::sizeLayout(current, w, h, mode, false);
    if (result.snapToMinimum)
        qWarning("unexpected snap at %d x %d", w, h);
    return result.geometry;
}

// The table, text view, tree and replacement view all fill the same rectangle inside the tabs, so
// one expected value serves all four.
void compareViews(const WindowGeometry& g, const Rect& expected)
{
    QCOMPARE(g.table, expected);
    QCOMPARE(g.textView, expected);
    QCOMPARE(g.tree, expected);
    QCOMPARE(g.replaceView, expected);
}

} // namespace

// Each _data slot feeds rows to the slot of the same name without the suffix.
class TestLayout : public QObject {
    Q_OBJECT

private slots:
    void matchModeAt745x552();
    void replaceModeAt745x552();
    void minimumSizeSnap_data();
    void minimumSizeSnap();
    void modeSwitchKeepsInnerControlsUntilResize();
    void secondPlacementForgetsOldTop_data();
    void secondPlacementForgetsOldTop();
    void minimisedPlacesGroupsOnce();
    void minimisedWindowIsNeverSnapped();
    void unknownModeLaysOutOnlyInnerControls();
    void exportButtonFollowsResultGroupCorner_data();
    void exportButtonFollowsResultGroupCorner();
    void extremeSizesStayCalm_data();
    void extremeSizesStayCalm();
};

void TestLayout::matchModeAt745x552()
{
    const WindowGeometry before = freshWindow();
    const WindowGeometry g = laidOut(before, 745, 552, kMatchMode);

    // Expression group: width 745 − 11 = 734, height 552 × 0.2 = 110.4 truncated to 110, top 33.
    QCOMPARE(g.expressionGroup, (Rect{2, 33, 734, 110}));
    QCOMPARE(g.expressionEditor, (Rect{6, 16, 723, 88}));
    // The source group starts two below the expression group (33 + 110 + 2 = 145) and is 552 − 145
    // − 20 − 35 = 352 high. The two lower groups split 734 into 367 each, with the result group at
    // 2 + 367.
    QCOMPARE(g.sourceGroup, (Rect{2, 145, 367, 352}));
    QCOMPARE(g.resultGroup, (Rect{369, 145, 367, 352}));
    // 367 × 0.6 − 25 = 195.2 and 367 × 0.4 = 146.8, both truncated.
    QCOMPARE(g.searchBox, (Rect{195, 16, 146, kSearchBoxHeight}));
    // Each inner control is its parent less a margin: 367 − 11 = 356 by 352 − 22 = 330. The tabs
    // are then 7 and 3 smaller, and the views 3 and 21 smaller than the tabs.
    QCOMPARE(g.sourceEditor, (Rect{6, 16, 356, 330}));
    QCOMPARE(g.tabs, (Rect{10, 18, 349, 327}));
    compareViews(g, Rect{1, 1, 346, 306});
    QCOMPARE(g.statusPart0Width, 633); // 745 × 0.85 = 633.25
    // The button's corner sits 8 left of and 7 above the result group's bottom-right: 369 + 367 −
    // 75 − 8 = 653 and 145 + 352 − 23 − 7 = 467.
    QCOMPARE(g.exportButton, (Rect{653, 467, kButtonWidth, kButtonHeight}));
    QCOMPARE(g.tableColumn0Width, 138); // 346 × 0.4 = 138.4

    // Match mode neither moves nor sizes the replacement group and its editor.
    QCOMPARE(g.replaceGroup, before.replaceGroup);
    QCOMPARE(g.replacementEditor, before.replacementEditor);
    QCOMPARE(g.statusBarHeight, kStatusBarHeight);
}

void TestLayout::replaceModeAt745x552()
{
    const WindowGeometry g = laidOut(freshWindow(), 745, 552, kReplaceMode);

    // 745 / 2 − 7 = 365.5
    QCOMPARE(g.expressionGroup, (Rect{2, 33, 365, 110}));
    QCOMPARE(g.expressionEditor, (Rect{6, 16, 354, 88}));
    QCOMPARE(g.replaceGroup, (Rect{367, 33, 365, 110}));
    QCOMPARE(g.replacementEditor, (Rect{6, 16, 354, 88}));
    QCOMPARE(g.sourceGroup, (Rect{2, 145, 365, 352}));
    QCOMPARE(g.resultGroup, (Rect{368, 145, 365, 352}));
    QCOMPARE(g.searchBox, (Rect{194, 16, 146, kSearchBoxHeight}));
    QCOMPARE(g.sourceEditor, (Rect{6, 16, 354, 330}));
    QCOMPARE(g.tabs, (Rect{10, 18, 347, 327}));
    compareViews(g, Rect{1, 1, 344, 306});
    QCOMPARE(g.statusPart0Width, 633);
    // 650 = 368 + 365 − 75 − 8. The top matches match mode because the group heights are the same.
    QCOMPARE(g.exportButton, (Rect{650, 467, kButtonWidth, kButtonHeight}));
    QCOMPARE(g.tableColumn0Width, 137); // 344 × 0.4 = 137.6
}

void TestLayout::minimumSizeSnap_data()
{
    // Rows that snap leave every column after snaps at 0, since the test returns before fetching
    // them.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("snaps");
    QTest::addColumn<int>("groupWidth");  // expression group, match mode
    QTest::addColumn<int>("groupHeight"); // H × 0.2 truncated
    QTest::addColumn<int>("sourceTop");
    QTest::addColumn<int>("sourceHeight");
    QTest::addColumn<int>("statusWidth");

    // In these rows a size snaps when it is both narrower than 744 and lower than 551, so 743 x
    // 551 and 744 x 550 each pass on one side.
    QTest::newRow("700x500 snaps") << 700 << 500 << true << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("743x550 snaps") << 743 << 550 << true << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("0x0 snaps") << 0 << 0 << true << 0 << 0 << 0 << 0 << 0;
    // Traced: 700 − 11 = 689, 600 × 0.2 = 120, top 33 + 120 + 2 = 155, height 600 − 155 − 55 =
    // 390, status 700 × 0.85 = 595.
    QTest::newRow("700x600 accepted") << 700 << 600 << false << 689 << 120 << 155 << 390 << 595;
    QTest::newRow("800x500 accepted") << 800 << 500 << false << 789 << 100 << 135 << 310 << 680;
    QTest::newRow("743x551 accepted") << 743 << 551 << false << 732 << 110 << 145 << 351 << 631;
    QTest::newRow("744x550 accepted") << 744 << 550 << false << 733 << 110 << 145 << 350 << 632;
    QTest::newRow("744x300 accepted") << 744 << 300 << false << 733 << 60 << 95 << 150 << 632;
    QTest::newRow("744x2000 accepted") << 744 << 2000 << false << 733 << 400 << 435 << 1510 << 632;
    // 100 − 55 − 20 − 35 is negative: a control holds no negative size, so 0.
    QTest::newRow("744x100 accepted") << 744 << 100 << false << 733 << 20 << 55 << 0 << 632;
}

void TestLayout::minimumSizeSnap()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, snaps);

    QCOMPARE(nimra::ui::needsMinimumSnap(width, height), snaps);

    // Starting from a real layout lets a snap be shown to hand back that geometry unchanged.
    const WindowGeometry before = laidOut(freshWindow(), 745, 552, kMatchMode);
    const auto result = nimra::ui::sizeLayout(before, width, height, kMatchMode, false);
    QCOMPARE(result.snapToMinimum, snaps);
    if (snaps) {
        // Nothing is laid out now; the snap's own size change lays the window out.
        QVERIFY(result.geometry == before);
        QCOMPARE(nimra::ui::kSnapWidth, 745);
        QCOMPARE(nimra::ui::kSnapHeight, 552);
        return;
    }

    QFETCH(int, groupWidth);
    QFETCH(int, groupHeight);
    QFETCH(int, sourceTop);
    QFETCH(int, sourceHeight);
    QFETCH(int, statusWidth);
    const WindowGeometry& g = result.geometry;
    QCOMPARE(g.expressionGroup, (Rect{2, 33, groupWidth, groupHeight}));
    // Each lower group gets half the expression group's width, and the result group begins where
    // the source group ends.
    QCOMPARE(g.sourceGroup, (Rect{2, sourceTop, groupWidth / 2, sourceHeight}));
    QCOMPARE(g.resultGroup, (Rect{2 + groupWidth / 2, sourceTop, groupWidth / 2, sourceHeight}));
    // The source editor is 22 lower than its group but held at 0, which the 744x100 row reaches.
    QCOMPARE(g.sourceEditor.height, qMax(0, sourceHeight - 22));
    QCOMPARE(g.statusPart0Width, statusWidth);
}

void TestLayout::modeSwitchKeepsInnerControlsUntilResize()
{
    const WindowGeometry match = laidOut(freshWindow(), 745, 552, kMatchMode);
    // modeLayout rearranges only the groups for the new mode. The controls inside them wait for
    // the next sizeLayout.
    const WindowGeometry replace = nimra::ui::modeLayout(match, 745, 552, kReplaceMode, false);

    QCOMPARE(replace.expressionGroup, (Rect{2, 33, 365, 110}));
    QCOMPARE(replace.expressionEditor, (Rect{6, 16, 354, 88}));
    QCOMPARE(replace.replaceGroup, (Rect{367, 33, 365, 110}));
    QCOMPARE(replace.replacementEditor, (Rect{6, 16, 354, 88}));
    QCOMPARE(replace.sourceGroup, (Rect{2, 145, 365, 352}));
    QCOMPARE(replace.resultGroup, (Rect{368, 145, 365, 352}));

    // Everything the size layout places keeps its match-mode place: the source editor stays
    // 356 wide inside a source group that is now 365 wide.
    QCOMPARE(replace.sourceEditor, (Rect{6, 16, 356, 330}));
    QCOMPARE(replace.searchBox, match.searchBox);
    QCOMPARE(replace.tabs, match.tabs);
    compareViews(replace, match.table);
    QCOMPARE(replace.exportButton, match.exportButton);
    QCOMPARE(replace.statusPart0Width, match.statusPart0Width);
    QCOMPARE(replace.tableColumn0Width, match.tableColumn0Width);

    // The next change of size puts them right.
    const WindowGeometry resized = laidOut(replace, 745, 552, kReplaceMode);
    QCOMPARE(resized.sourceEditor, (Rect{6, 16, 354, 330}));
    QCOMPARE(resized.exportButton, (Rect{650, 467, kButtonWidth, kButtonHeight}));
    // After one resize the geometry equals a replace layout from scratch, so nothing left over
    // from match mode survives.
    QVERIFY(resized == laidOut(freshWindow(), 745, 552, kReplaceMode));

    // Back to match mode: the groups return, the replacement group stays where it was.
    const WindowGeometry back = nimra::ui::modeLayout(resized, 745, 552, kMatchMode, false);
    QCOMPARE(back.expressionGroup, (Rect{2, 33, 734, 110}));
    QCOMPARE(back.sourceGroup, (Rect{2, 145, 367, 352}));
    QCOMPARE(back.resultGroup, (Rect{369, 145, 367, 352}));
    // Returning to match mode neither moves nor sizes the replacement group, so it keeps its
    // replace-mode rectangle.
    QCOMPARE(back.replaceGroup, resized.replaceGroup);
    QCOMPARE(back.replacementEditor, resized.replacementEditor);
    QCOMPARE(back.sourceEditor, resized.sourceEditor);
}

void TestLayout::secondPlacementForgetsOldTop_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("oldTop");

    // Covers both modes, with old tops below, at and above 145 and far outside the window. Each
    // row is named so a failure shows which case broke.
    for (int mode : {kMatchMode, kReplaceMode}) {
        for (int oldTop : {0, 100, 145, 5000, -300}) {
            const QByteArray name = (mode == kMatchMode ? "match, old top " : "replace, old top ") +
                                    QByteArray::number(oldTop);
            QTest::newRow(name.constData()) << mode << oldTop;
        }
    }
}

void TestLayout::secondPlacementForgetsOldTop()
{
    QFETCH(int, mode);
    QFETCH(int, oldTop);

    WindowGeometry before = freshWindow();
    before.sourceGroup = {2, oldTop, 10, 10};
    const WindowGeometry g = laidOut(before, 745, 552, mode);
    // Every old top gives the fresh layout's 145 and 352, so a normal layout's result does not
    // depend on where the group was before.
    QCOMPARE(g.sourceGroup.top, 145);
    QCOMPARE(g.sourceGroup.height, 352);
    QCOMPARE(g.resultGroup.height, 352);
}

void TestLayout::minimisedPlacesGroupsOnce()
{
    // Laid out last at a taller size, so the source group's top is 100 before the move.
    WindowGeometry before = freshWindow();
    before.sourceGroup = {2, 100, 367, 400};

    // One placement only: the height comes from the old top, 552 − 100 − 20 − 35.
    const auto match = nimra::ui::sizeLayout(before, 745, 552, kMatchMode, true);
    QVERIFY(!match.snapToMinimum);
    // The top moves to 145, but the height keeps the old top's 397, so the group reaches 542, past
    // the 497 a fresh layout gives.
    QCOMPARE(match.geometry.sourceGroup, (Rect{2, 145, 367, 397}));
    QCOMPARE(match.geometry.resultGroup, (Rect{369, 145, 367, 397}));
    // The editor follows that single placement: 397 − 22 = 375.
    QCOMPARE(match.geometry.sourceEditor, (Rect{6, 16, 356, 375}));
    QCOMPARE(match.geometry.exportButton.top, 145 + 397 - kButtonHeight - 7);

    // modeLayout takes the same minimised flag and gives the same 397 height in replace mode.
    const WindowGeometry replace = nimra::ui::modeLayout(before, 745, 552, kReplaceMode, true);
    QCOMPARE(replace.replaceGroup, (Rect{367, 33, 365, 110}));
    QCOMPARE(replace.sourceGroup, (Rect{2, 145, 365, 397}));
    QCOMPARE(replace.resultGroup, (Rect{368, 145, 365, 397}));
    QCOMPARE(replace.replacementEditor, (Rect{6, 16, 354, 88}));
}

void TestLayout::minimisedWindowIsNeverSnapped()
{
    // A minimised window may report a tiny size; resizing it would undo the minimising.
    const WindowGeometry before = laidOut(freshWindow(), 745, 552, kMatchMode);
    // 160 x 28 is below both snap limits, so it would snap if the window were not minimised. Here
    // the layout runs instead, and every checked size must stay at or above 0.
    const auto result = nimra::ui::sizeLayout(before, 160, 28, kMatchMode, true);
    QVERIFY(!result.snapToMinimum);
    const WindowGeometry& g = result.geometry;
    for (const Rect* r : {&g.expressionGroup, &g.expressionEditor, &g.sourceGroup, &g.searchBox,
                          &g.sourceEditor, &g.resultGroup, &g.tabs, &g.table}) {
        QVERIFY(r->width >= 0);
        QVERIFY(r->height >= 0);
    }
}

void TestLayout::unknownModeLaysOutOnlyInnerControls()
{
    const WindowGeometry before = laidOut(freshWindow(), 745, 552, kMatchMode);
    // For modes other than the two named ones, modeLayout returns the geometry unchanged.
    for (int mode : {-1, 2}) {
        QVERIFY(nimra::ui::modeLayout(before, 900, 700, mode, false) == before);

        // Steps after the mode's layout still run, from the groups as they are.
        const WindowGeometry g = laidOut(before, 900, 700, mode);
        QCOMPARE(g.expressionGroup, before.expressionGroup);
        QCOMPARE(g.sourceGroup, before.sourceGroup);
        QCOMPARE(g.resultGroup, before.resultGroup);
        QCOMPARE(g.sourceEditor, before.sourceEditor);
        // The status part follows the new width, 900 × 0.85 = 765, even though the groups keep
        // their 745 x 552 places.
        QCOMPARE(g.statusPart0Width, 765); // 900 × 0.85
    }
}

void TestLayout::exportButtonFollowsResultGroupCorner_data()
{
    QTest::addColumn<int>("buttonWidth");
    QTest::addColumn<int>("buttonHeight");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");

    // Result group at 745 × 552: 369, 145, 367 × 352.
    QTest::newRow("75x23") << 75 << 23 << 745 << 552 << 653 << 467;
    // 736 − 100 − 8 = 628 and 497 − 30 − 7 = 460.
    QTest::newRow("100x30") << 100 << 30 << 745 << 552 << 628 << 460;
    // A zero-sized button lands exactly at the margins: 736 − 8 = 728 and 497 − 7 = 490.
    QTest::newRow("0x0") << 0 << 0 << 745 << 552 << 728 << 490;
    // 1000 × 800: G 989 × 160, S top 195 and 550 high, M at 496 and 494 wide.
    QTest::newRow("75x23 at 1000x800") << 75 << 23 << 1000 << 800 << 907 << 715;
}

void TestLayout::exportButtonFollowsResultGroupCorner()
{
    QFETCH(int, buttonWidth);
    QFETCH(int, buttonHeight);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, left);
    QFETCH(int, top);

    WindowGeometry before = freshWindow();
    // The old position −5, −5 must not show in the result; only the button's size carries over.
    before.exportButton = {-5, -5, buttonWidth, buttonHeight};
    const WindowGeometry g = laidOut(before, width, height, kMatchMode);
    QCOMPARE(g.exportButton, (Rect{left, top, buttonWidth, buttonHeight}));
}

void TestLayout::extremeSizesStayCalm_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");

    // None of these rows snap: each has a width of at least 744 or a height of at least 551,
    // including INT_MIN width with height 600.
    QTest::newRow("huge") << INT_MAX << INT_MAX;
    QTest::newRow("wide, negative height") << INT_MAX << INT_MIN;
    QTest::newRow("744, most negative height") << 744 << INT_MIN;
    QTest::newRow("most negative width, tall") << INT_MIN << 600;
}

void TestLayout::extremeSizesStayCalm()
{
    QFETCH(int, width);
    QFETCH(int, height);

    WindowGeometry before = freshWindow();
    // The read-only inputs are pushed to the limits as well, including a negative button height,
    // so every term the layout adds or subtracts is extreme.
    before.statusBarHeight = INT_MAX;
    before.exportButton = {0, 0, INT_MAX, INT_MIN};
    for (int mode : {kMatchMode, kReplaceMode}) {
        for (bool minimised : {false, true}) {
            const auto result = nimra::ui::sizeLayout(before, width, height, mode, minimised);
            // For each row, all four combinations of mode and minimised flag must yield
            // non-negative sizes and widths.
            QVERIFY(!result.snapToMinimum);
            const WindowGeometry& g = result.geometry;
            for (const Rect* r : {&g.expressionGroup, &g.expressionEditor, &g.sourceGroup,
                                  &g.sourceEditor, &g.resultGroup, &g.replaceGroup,
                                  &g.replacementEditor, &g.tabs, &g.table, &g.replaceView}) {
                QVERIFY(r->width >= 0);
                QVERIFY(r->height >= 0);
            }
            QVERIFY(g.statusPart0Width >= 0);
            QVERIFY(g.tableColumn0Width >= 0);
        }
    }
}

// QTEST_GUILESS_MAIN creates only a QCoreApplication, which is enough because these tests compare
// rectangles and build no widgets.
QTEST_GUILESS_MAIN(TestLayout)
#include "tst_layout.moc"
