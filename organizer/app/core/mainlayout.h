#pragma once

#include <QRect>

namespace vamlox {

// The design places and sizes the main window's layout reads, in twips.
struct MainLayoutDesign
{
    double treeTop = 120;
    double songListLeft = 4440;
    double songListTop = 480;
    double editorHeight = 2600; // the tag editor keeps itself at least this high
    double playerToolbarWidth = 1635;
};

// What the window does after a change of size, in twips. When grow is set, the window
// is smaller than the smallest layout: it must take the size newWidth x newHeight, which
// lays it out again, and the other fields are not filled.
struct MainLayout
{
    int minW = 0;
    int minH = 0;
    bool grow = false;
    int newWidth = 0;
    int newHeight = 0;

    int innerW = 0;
    int innerH = 0;
    int mainToolbarHeight = 0;
    int editorTop = 0;
    int treeHeight = 0;
    // The window is less than the tree's top above minH: the tree would get a negative
    // height and is kept at 0 instead.
    bool treeClamped = false;
    int songListWidth = 0;
    int songListHeight = 0;
    int playerToolbarLeft = 0;
};

// The main window's layout for a window of width x height (twips) with a title bar button
// capH high and sizing borders frameX wide and frameY high. Everything not given here
// keeps its design place: the tree, count label and song list their left and top edges,
// the tree and tag editor their widths, the editor its left edge and height, both
// toolbars their tops. Whole twips, halves rounded to the even neighbour.
MainLayout ComputeMainLayout(double width, double height, double capH, double frameX,
                             double frameY, const MainLayoutDesign &design = {});

// A stored window place fitted into a screen's available area (pixels): no wider or
// higher than the area, but never below the smallest size given, and moved (as little as
// it takes) so that it lies inside the area, left and top edges first when it cannot.
QRect FitIntoArea(const QRect &window, const QRect &area, const QSize &smallest = QSize());

} // namespace vamlox
