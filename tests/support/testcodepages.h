#pragma once

#include "mcodepage.h"

#include <QCollator>
#include <QStringList>

// What tests ask of the code pages and the collation beyond what the programs use.

// The names of every code page, in the order offered.
QStringList CodePageNames();
// True when one byte is one character: no byte of the code page begins a longer one.
bool IsSingleByteCodePage(CodePageId id);

// The order the lists must show: QCollator for the user's language with letter case
// ignored, English for the C locale (which has no collation of its own).
QCollator TextCollator();
