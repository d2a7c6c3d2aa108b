#pragma once

// Window geometry is kept in twips (1/1440 inch); the screen's logical DPI converts it
// (gui/mtwips.h asks the screen). This is the arithmetic alone.

inline constexpr double kTwipsPerInch = 1440.0;

// Pixels times twips per pixel, rounded to a whole number with halves to the even
// neighbour (3 px at 7.5 twips per pixel give 22).
int PixelsToTwips(int pixels, double twipsPerPixel);
// Twips divided by twips per pixel, rounded to the nearest pixel (halves away from 0).
int TwipsToPixels(double twips, double twipsPerPixel);
// Twips per pixel at a logical DPI; 15 (96 DPI) for a DPI that is not positive.
double TwipsPerPixel(double dotsPerInch);
