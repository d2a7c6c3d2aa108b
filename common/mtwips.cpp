/*
 * Converts window geometry between twips and pixels using the primary screen's logical DPI, read
 * afresh on every call. Without a GUI application or a screen, or with a DPI that is not positive,
 * it falls back to 96 DPI, which is 15 twips per pixel.
 */
#include "mtwips.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace {
double twipsPerPixel(bool horizontal)
{
    // qobject_cast fails on a plain QCoreApplication, so a program without a GUI never asks for a
    // screen.
    const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    const double dpi = screen ? (horizontal ? screen->logicalDotsPerInchX()
                                            : screen->logicalDotsPerInchY())
                              : 96.0;
    // At 144 DPI this gives 1440 / 144 = 10 twips per pixel, so 300 twips become 30 pixels.
    return dpi > 0 ? 1440.0 / dpi : 15.0;
}
} // namespace

double TwipsPerPixelX() { return twipsPerPixel(true); }
double TwipsPerPixelY() { return twipsPerPixel(false); }

int PixelsToTwips(int pixels, double twipsPerPixel)
{
    // nearbyint rounds in the current rounding mode, which is to nearest, halves to even.
    return static_cast<int>(std::nearbyint(pixels * twipsPerPixel));
}

int PixelsToTwipsX(int pixels) { return PixelsToTwips(pixels, TwipsPerPixelX()); }
int PixelsToTwipsY(int pixels) { return PixelsToTwips(pixels, TwipsPerPixelY()); }
// lround rounds halves away from zero, unlike PixelsToTwips, so 22.5 pixels become 23.
int TwipsToPixelsX(double twips) { return static_cast<int>(std::lround(twips / TwipsPerPixelX())); }
int TwipsToPixelsY(double twips) { return static_cast<int>(std::lround(twips / TwipsPerPixelY())); }

QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(TwipsToPixelsX(left), TwipsToPixelsY(top), TwipsToPixelsX(width), TwipsToPixelsY(height));
}

QFont DesignFont(const QFont &base, const QString &family)
{
    QFont font = base;
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPointSizeF(8.25);
    return font;
}
