/*
 * Computes the main window's child geometry in twips from its outer size, its title bar and border
 * sizes and fixed design values, and fits a stored window rectangle into a screen area.
 * ComputeMainLayout first checks the smallest size and returns early with grow set; otherwise it
 * derives the stretching sizes from the inner area.
 */
#include "mainlayout.h"

#include <algorithm>
#include <cmath>

namespace vamlox {

namespace {
// Whole twips, halves to the even neighbour (the default rounding mode's nearbyint).
int roundEven(double value)
{
    return static_cast<int>(std::nearbyint(value));
}
} // namespace

MainLayout ComputeMainLayout(double width, double height, double capH, double frameX,
                             double frameY, const MainLayoutDesign &design)
{
    MainLayout layout;
    // The inner size leaves out both side borders, and for the height also the title bar.
    layout.innerW = roundEven(width - 2 * frameX);
    layout.innerH = roundEven(height - capH - 2 * frameY);
    // With frameX 60 the smallest width is 4440 + 3 * 60 = 4620.
    layout.minW = roundEven(design.songListLeft + 3 * frameX);
    layout.minH = roundEven(design.editorHeight + capH + 3 * frameY);

    if (layout.minW > width || layout.minH > height) {
        layout.grow = true;
        // Only a dimension below its minimum grows; the other keeps the window's rounded size.
        layout.newWidth = layout.minW > width ? layout.minW : roundEven(width);
        layout.newHeight = layout.minH > height ? layout.minH : roundEven(height);
        return layout;
    }

    layout.mainToolbarHeight = layout.innerH;
    // With innerH 8000, editorHeight 2600 and frameY 60, editorTop is 5340.
    layout.editorTop = roundEven(layout.innerH - design.editorHeight - frameY);
    const int tree = roundEven(layout.editorTop - design.treeTop);
    layout.treeClamped = tree < 0;
    layout.treeHeight = tree < 0 ? 0 : tree;
    layout.songListHeight = roundEven(layout.innerH - design.songListTop - frameY);
    layout.songListWidth = roundEven(layout.innerW - design.songListLeft - frameX);
    layout.playerToolbarLeft = roundEven(layout.innerW - design.playerToolbarWidth - frameX);
    return layout;
}

QRect FitIntoArea(const QRect &window, const QRect &area, const QSize &smallest)
{
    if (!area.isValid())
        return window;
    // Capped at the area, then raised to smallest, so smallest wins over the area.
    const int width = std::max(std::min(window.width(), area.width()), smallest.width());
    const int height = std::max(std::min(window.height(), area.height()), smallest.height());
    // Kept from the right edge first, then raised to the area's left: for area 0..1000, width 1200
    // and left 100, left becomes 0.
    const int left = std::max(std::min(window.left(), area.left() + area.width() - width), area.left());
    const int top = std::max(std::min(window.top(), area.top() + area.height() - height), area.top());
    return QRect(left, top, width, height);
}

} // namespace vamlox
