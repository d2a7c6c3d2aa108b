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

// True for the characters a result never shows: those that no shown text holds
// (IsHiddenCharacter, mshowntext.h: control characters, line separators, bidirectional
// controls, invisible format and filler characters). Pasted into a terminal they could run
// a second line; shown, they could reorder the address ("mp3.exe" shown as "exe.3pm") or
// hide a part of it.
bool IsUnsafeResultCharacter(char32_t c);

// The text with each such character percent-escaped (PercentEscapedText, mshowntext.h): a
// control character as one escape of its code ("%0A", "%1B", "%81"), every other as the
// escapes of its UTF-8 bytes ("%C2%AD", "%E2%80%AE").
QString EscapeUnsafeCharacters(QStringView text);

// A link address as a result is shown and copied: decoded, then escaped as above.
QString ResultText(QStringView address);

} // namespace harvix
