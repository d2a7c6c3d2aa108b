/*
 * Checks the main window's layout sums in twips: the inner area left by the title bar and frame,
 * where the tag editor, library tree, song list and player toolbar go, the smallest size a window
 * may have and the size a smaller one must grow to first, and how a saved window rectangle is
 * fitted into a screen's available area.
 */
#include "mainlayout.h"

#include <gtest/gtest.h>

using vamlox::ComputeMainLayout;
using vamlox::MainLayout;

namespace {
// A window with an 18-pixel title bar button and 4-pixel sizing borders, at 15 twips per
// pixel.
constexpr double kCapH = 270;
constexpr double kFrame = 60;

MainLayout layoutAt(double width, double height)
{
    // The same 60-twip border goes into both frame arguments, so at 10000 x 7500 the inner area is
    // 10000 - 2*60 = 9880 wide and 7500 - 270 - 2*60 = 7110 high.
    return ComputeMainLayout(width, height, kCapH, kFrame, kFrame);
}
} // namespace

TEST(MainLayout, ATypicalWindow)
{
    // The expected values fit these sums: editorTop 7110 - 2600 - 60 = 4450, treeHeight 4450 - 120
    // = 4330, songListHeight 7110 - 480 - 60 = 6570, playerToolbarLeft 9880 - 1635 - 60 = 8185 and
    // songListWidth 9880 - 4500 = 5380.
    const MainLayout l = layoutAt(10000, 7500);
    EXPECT_FALSE(l.grow);
    EXPECT_EQ(l.innerW, 9880);
    EXPECT_EQ(l.innerH, 7110);
    EXPECT_EQ(l.mainToolbarHeight, 7110);
    EXPECT_EQ(l.editorTop, 4450);
    EXPECT_EQ(l.treeHeight, 4330);
    EXPECT_FALSE(l.treeClamped);
    EXPECT_EQ(l.songListWidth, 5380);
    EXPECT_EQ(l.songListHeight, 6570);
    EXPECT_EQ(l.playerToolbarLeft, 8185);
    EXPECT_EQ(l.minW, 4620);
    EXPECT_EQ(l.minH, 3050);
}

TEST(MainLayout, DesignValuesComeFromTheCaller)
{
    // The window's own call: a client area without title bar, 60-twip margins, and a tag
    // editor that has grown taller than its smallest size.
    vamlox::MainLayoutDesign design;
    design.editorHeight = 3000;
    design.playerToolbarWidth = 2000;
    // A title bar of 0 leaves innerH at 7500 - 2*60 = 7380, and the smallest height follows the
    // taller editor: 3000 + 180, where the typical window gives 2600 + 180 + 270 = 3050.
    const MainLayout l = ComputeMainLayout(10000, 7500, 0, 60, 60, design);
    EXPECT_EQ(l.innerH, 7380);
    EXPECT_EQ(l.editorTop, 7380 - 3000 - 60);
    EXPECT_EQ(l.treeHeight, 7380 - 3000 - 60 - 120);
    EXPECT_EQ(l.songListHeight, 7380 - 480 - 60);
    EXPECT_EQ(l.playerToolbarLeft, 9880 - 2000 - 60);
    EXPECT_EQ(l.minH, 3000 + 180);
}

TEST(MainLayout, TooSmallAWindowMustGrowFirst)
{
    // A side below 4620 x 3050 is raised to that minimum while a side already large enough keeps
    // its value; 4619.5 and 3049.5 still count as too small.
    const struct { double width, height; int newWidth, newHeight; } cases[] = {
        {4619, 7500, 4620, 7500},
        {10000, 3049, 10000, 3050},
        {4000, 2000, 4620, 3050},
        {0, 0, 4620, 3050},
        {4619.5, 3049.5, 4620, 3050},
    };
    for (const auto &c : cases) {
        const MainLayout l = layoutAt(c.width, c.height);
        EXPECT_TRUE(l.grow) << c.width << " x " << c.height;
        EXPECT_EQ(l.newWidth, c.newWidth) << c.width << " x " << c.height;
        EXPECT_EQ(l.newHeight, c.newHeight) << c.width << " x " << c.height;
        EXPECT_EQ(l.mainToolbarHeight, 0) << "nothing is laid out before the window grows";
    }
}

TEST(MainLayout, TheSmallestWindowLaysOut)
{
    // At exactly the minimum the editor fills the inner height (2660 - 2600 - 60 = 0) and the
    // tree's 0 - 120 is clamped to 0.
    const MainLayout l = layoutAt(4620, 3050);
    EXPECT_FALSE(l.grow);
    EXPECT_EQ(l.innerW, 4500);
    EXPECT_EQ(l.innerH, 2660);
    EXPECT_EQ(l.editorTop, 0);
    EXPECT_EQ(l.songListWidth, 0);
    EXPECT_EQ(l.songListHeight, 2120);
    EXPECT_EQ(l.playerToolbarLeft, 2805);
    EXPECT_EQ(l.treeHeight, 0);
    EXPECT_TRUE(l.treeClamped);
}

TEST(MainLayout, TheTreeNeverGetsANegativeHeight)
{
    // Within the tree's top (120) above the smallest height, the tree would go negative.
    const struct { double height; int treeHeight; bool clamped; } cases[] = {
        {3050, 0, true}, {3051, 0, true}, {3169, 0, true}, {3170, 0, false}, {3171, 1, false},
        {3290, 120, false},
    };
    for (const auto &c : cases) {
        const MainLayout l = layoutAt(8000, c.height);
        EXPECT_FALSE(l.grow) << c.height;
        EXPECT_EQ(l.treeHeight, c.treeHeight) << c.height;
        EXPECT_EQ(l.treeClamped, c.clamped) << c.height;
        EXPECT_EQ(l.editorTop, l.innerH - 2600 - 60) << c.height;
    }
}

TEST(MainLayout, HalvesRoundToTheEvenNeighbour)
{
    // Inner sizes round half to even: 9880.5 becomes 9880 but 9881.5 becomes 9882, while 7110.6 is
    // past the half and becomes 7111.
    const struct { double width, height; int innerW, innerH; } cases[] = {
        {10000.5, 7500.5, 9880, 7110},
        {10001.5, 7501.5, 9882, 7112},
        {10000.4, 7500.6, 9880, 7111},
    };
    for (const auto &c : cases) {
        const MainLayout l = layoutAt(c.width, c.height);
        EXPECT_EQ(l.innerW, c.innerW) << c.width;
        EXPECT_EQ(l.innerH, c.innerH) << c.height;
    }
}

// A saved place opens inside the screen's available area: the case is a
// 1200x850 window saved at 1.5x scale (1800x1275 pixels) on a 1600x1000 screen.
TEST(MainLayout, AStoredPlaceIsFittedIntoTheScreensArea)
{
    const QRect area(0, 30, 1600, 970); // below a panel 30 pixels high
    const QSize smallest(300, 200);
    const struct
    {
        const char *what;
        QRect stored;
        QRect fitted;
    } cases[] = {
        {"inside: kept", QRect(100, 100, 800, 600), QRect(100, 100, 800, 600)},
        {"larger than the screen", QRect(50, 40, 1800, 1275), QRect(0, 30, 1600, 970)},
        {"off the right and bottom edges", QRect(1500, 900, 800, 600), QRect(800, 400, 800, 600)},
        {"above and left of the area", QRect(-500, -20, 800, 600), QRect(0, 30, 800, 600)},
        {"on a screen no longer there", QRect(4000, 3000, 800, 600), QRect(800, 400, 800, 600)},
        {"under the panel", QRect(0, 0, 800, 600), QRect(0, 30, 800, 600)},
    };
    // A window off the right and bottom keeps its size and moves until its right edge is at 1600
    // and its bottom at 30 + 970 = 1000, which puts it at 800, 400.
    for (const auto &c : cases)
        EXPECT_EQ(vamlox::FitIntoArea(c.stored, area, smallest), c.fitted) << c.what;
    EXPECT_EQ(vamlox::FitIntoArea(QRect(0, 0, 800, 600), QRect(0, 0, 400, 300), QSize(500, 350)),
              QRect(0, 0, 500, 350))
        << "the smallest size wins over a tiny screen";
}
