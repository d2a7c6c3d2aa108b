#pragma once

#include <QFont>
#include <QRect>

// Window geometry is kept in twips (1/1440 inch). The screen's logical DPI converts it:
// 15 twips make a pixel at 96 DPI.

double TwipsPerPixelX();
double TwipsPerPixelY();

// Pixels times twips per pixel, rounded to a whole number with halves to the even
// neighbour (3 px at 7.5 twips per pixel give 22).
int PixelsToTwips(int pixels, double twipsPerPixel);
int PixelsToTwipsX(int pixels);
int PixelsToTwipsY(int pixels);
int TwipsToPixelsX(double twips);
int TwipsToPixelsY(double twips);

// A place given in twips (left, top, width, height), in pixels.
QRect TwipsRect(int left, int top, int width, int height);

// The windows' twip places are made for 8.25-point text; larger text would run together.
// The family is the platform's default unless one is named.
QFont DesignFont(const QFont &base, const QString &family = QString());
