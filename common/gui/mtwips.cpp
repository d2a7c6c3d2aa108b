/*
 * Converts between twips and pixels with the primary screen's logical DPI, queried afresh on every
 * conversion, so TwipsRect and each X or Y helper follow the screen's current setting.
 */
#include "mtwips.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
double twipsPerPixel(bool horizontal)
{
    // Only a QGuiApplication has screens; under a plain QCoreApplication, or before any
    // application exists, the lookup is skipped and 96 DPI is used.
    const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    const double dpi = screen ? (horizontal ? screen->logicalDotsPerInchX()
                                            : screen->logicalDotsPerInchY())
                              : 96.0;
    return TwipsPerPixel(dpi);
}
} // namespace

double TwipsPerPixelX() { return twipsPerPixel(true); }
double TwipsPerPixelY() { return twipsPerPixel(false); }

int PixelsToTwipsX(int pixels) { return PixelsToTwips(pixels, TwipsPerPixelX()); }
int PixelsToTwipsY(int pixels) { return PixelsToTwips(pixels, TwipsPerPixelY()); }
int TwipsToPixelsX(double twips) { return TwipsToPixels(twips, TwipsPerPixelX()); }
int TwipsToPixelsY(double twips) { return TwipsToPixels(twips, TwipsPerPixelY()); }

QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(TwipsToPixelsX(left), TwipsToPixelsY(top), TwipsToPixelsX(width), TwipsToPixelsY(height));
}

QFont DesignFont(const QFont &base, const QString &family)
{
    QFont font = base;
    if (!family.isEmpty())
        font.setFamily(family);
    // The size is fixed whatever base's size is; only the family and the other attributes come
    // from base.
    font.setPointSizeF(8.25);
    return font;
}
