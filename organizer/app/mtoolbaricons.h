#pragma once

#include <QIcon>
#include <QString>

// The toolbars' own icon set: one-colour SVG drawings (resources/toolbar/NAME.svg), drawn
// at the size asked for in the palette's button-text colour (the disabled one when
// disabled), so they stay crisp at any scale and readable on light and dark palettes.
QIcon ToolbarIcon(const QString &name);
