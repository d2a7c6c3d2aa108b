#pragma once

// Window geometry is kept in twips (1/1440 inch). The screen's logical DPI converts it:
// 15 twips make a pixel at 96 DPI.

double TwipsPerPixelX();
double TwipsPerPixelY();

int PixelsToTwipsX(int pixels);
int PixelsToTwipsY(int pixels);
int TwipsToPixelsX(double twips);
int TwipsToPixelsY(double twips);
