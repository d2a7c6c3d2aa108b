#pragma once

#include <QString>
#include <QStringView>

// Text that is safe to show. Tags, file names and fetched pages may hold characters that
// break a line, reorder the text around them (a right-to-left override shows "mp3.exe" as
// "exe.3pm") or show nothing at all, so that two texts look alike; such a character never
// reaches the screen as it is. The song list's rows, the tree's nodes, the tag editor's
// file line and harvix's results all go through here.

// True for the characters that are never shown as they are: the control characters
// (U+0000 to U+001F, U+007F to U+009F), the line and paragraph separators (U+2028,
// U+2029), the bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069), and the invisible format and filler characters (U+00AD, U+034F, U+115F, U+1160,
// U+180E, U+200B to U+200D, U+2060 to U+2065, U+206A to U+206F, U+3164, U+FEFF, U+FFA0,
// U+FFF9 to U+FFFB, U+1D173 to U+1D17A, the tag characters U+E0000 to U+E007F).
bool IsHiddenCharacter(char32_t c);

// The text as vamlox shows it: each such character becomes U+FFFD (one for a surrogate
// pair). A text without one comes back as it is, without a copy. Only for showing: sorting,
// filtering and finding go by the text itself.
QString ShownText(const QString &text);

// The text with each such character percent-escaped, as harvix shows and copies a link
// address (escaped, it stays one address that a terminal takes as it reads): a control
// character as one escape of its code ("%0A", "%1B", "%81", as the address's own escape
// was), every other as the escapes of its UTF-8 bytes ("%C2%AD", "%E2%80%AE").
QString PercentEscapedText(QStringView text);
