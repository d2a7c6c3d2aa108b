#pragma once

#include <QString>

class QWidget;

// The helpers of mgeneral.h that need the desktop: its handler for addresses and the
// window manager.

// Opens a web or mailto: address with the desktop's handler: 33 on success, 0 on failure.
int ShellOpen(const QString &target, const QString &verb = QStringLiteral("open"));

// Keeps the window above every other window (or stops doing so) and shows it.
int SetTopmost(QWidget *window, bool onTop);
