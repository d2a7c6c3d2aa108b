#include "mtwipsmath.h"

#include <cmath>

int PixelsToTwips(int pixels, double twipsPerPixel)
{
    // nearbyint rounds in the current rounding mode, which is to nearest, halves to even.
    return static_cast<int>(std::nearbyint(pixels * twipsPerPixel));
}

int TwipsToPixels(double twips, double twipsPerPixel)
{
    return static_cast<int>(std::lround(twips / twipsPerPixel));
}

double TwipsPerPixel(double dotsPerInch)
{
    return dotsPerInch > 0 ? kTwipsPerInch / dotsPerInch : 15.0;
}
