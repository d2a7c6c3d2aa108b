#pragma once

#include "mtwipsmath.h"

#include <QFont>
#include <QRect>

// Twips on this screen: the primary screen's logical DPI converts them (15 twips make a
// pixel at 96 DPI; 96 DPI where there is no screen).

double TwipsPerPixelX();
double TwipsPerPixelY();

int PixelsToTwipsX(int pixels);
int PixelsToTwipsY(int pixels);
int TwipsToPixelsX(double twips);
int TwipsToPixelsY(double twips);

// A place given in twips (left, top, width, height), in pixels.
QRect TwipsRect(int left, int top, int width, int height);

// The windows' twip places are made for 8.25-point text; larger text would run together.
// The family is the platform's default unless one is named.
QFont DesignFont(const QFont &base, const QString &family = QString());
