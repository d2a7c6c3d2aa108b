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

} // namespace harvix
