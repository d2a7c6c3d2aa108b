#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace harvix {

// One hyperlink of a page: the href value exactly as written and everything between the
// anchor's opening tag and its "</a>". Both are views into the page, so the page must stay
// alive while the entry is used; a hostile page whose many "<a" share one distant "</a>"
// would otherwise make copied link texts grow with the square of its size.
struct LinkEntry
{
    QStringView URL;
    QStringView LinkText;
};

// The anchors of a page in the order they begin, found by literal markers ("<a", "</a>",
// ">", href=" with a double quote), ASCII letters matched in either case. Never empty:
// with no usable link it holds one entry with an empty URL and text. An entry with an
// empty URL is overwritten by the next link found. Runs in time linear in the page.
QList<LinkEntry> ExtractLinks(QStringView page);

// Replaces each valid percent escape ("%" and two hex digits, or one at the very end) by
// the Windows-1252 character of that value; a decoded "%" is never decoded again and
// anything else stays as it is.
QString DecodeEscapes(QStringView address);

// True for the characters a result never shows: control characters (U+0000 to U+001F,
// U+007F to U+009F), the bidirectional formatting characters (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069), the line and paragraph separators (U+2028,
// U+2029), and the invisible format characters (U+00AD, U+180E, U+200B to U+200D, U+2060
// to U+2064, U+FEFF, U+FFF9 to U+FFFB, the tag characters U+E0000 to U+E007F). Pasted into
// a terminal they could run a second line; shown, they could reorder the address
// ("mp3.exe" shown as "exe.3pm") or hide a part of it.
bool IsUnsafeResultCharacter(char32_t c);

// The text with each such character percent-escaped: one escape of its code below U+0100
// ("%0A", "%1B", "%81"), the escapes of its UTF-8 bytes above ("%E2%80%AE").
QString EscapeUnsafeCharacters(QStringView text);

// A link address as a result is shown and copied: decoded, then escaped as above.
QString ResultText(QStringView address);

} // namespace harvix
