// ExtractLinks on arbitrary pages: never an empty list, every address and link text a
// piece of the page, and the same anchors as a plain step-by-step scan of the page.

#include "fuzzsupport.h"

#include "mansi.h"
#include "mlinkextraction.h"

#include <QList>

using harvix::ExtractLinks;
using harvix::LinkEntry;

namespace {

// A piece of the page as offset and length; an empty piece has no place.
struct Piece
{
    qsizetype offset = -1;
    qsizetype length = 0;
    bool operator==(const Piece &other) const
    {
        return length == other.length && (length == 0 || offset == other.offset);
    }
};

struct Link
{
    Piece url;
    Piece text;
};

bool matchesAt(QStringView page, qsizetype at, QStringView marker)
{
    return at >= 0 && at + marker.size() <= page.size()
        && page.sliced(at, marker.size()).compare(marker, Qt::CaseInsensitive) == 0;
}

bool markerAt(QStringView page, qsizetype i, QStringView marker)
{
    if (i + marker.size() > page.size())
        return false;
    for (qsizetype k = 0; k < marker.size(); ++k) {
        const char16_t c = page[i + k].unicode();
        const char16_t folded = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
        if (folded != marker[k].unicode())
            return false;
    }
    return true;
}

// For every place i, where the marker next begins at or after i (letter case ignored for
// ASCII letters only, as the markers are ASCII), or -1. Built by one walk from the end.
QList<qsizetype> nextMarker(QStringView page, QStringView marker)
{
    QList<qsizetype> next(page.size() + 1, -1);
    for (qsizetype i = page.size() - 1; i >= 0; --i)
        next[i] = markerAt(page, i, marker) ? i : next[i + 1];
    return next;
}

// The anchors found by taking the rules one anchor at a time. Of the two malformed
// anchors, the one whose address would have length -1 is skipped and the one whose text
// would have length -4 is kept with an empty text.
QList<Link> referenceLinks(QStringView page)
{
    const QList<qsizetype> anchor = nextMarker(page, u"<a");
    const QList<qsizetype> closing = nextMarker(page, u"</a>");
    const QList<qsizetype> greater = nextMarker(page, u">");
    const QList<qsizetype> href = nextMarker(page, u"href=\"");
    const QList<qsizetype> quote = nextMarker(page, u"\"");
    QList<Link> links(1);
    for (qsizetype a = anchor[0]; a >= 0; a = anchor[a + 1]) {
        const qsizetype close = closing[a]; // the element runs to close + 4
        if (close < 0)
            continue;
        const qsizetype g = greater[a]; // the opening tag runs to g
        if (g < 0 || g >= close + 4)
            continue;
        const qsizetype m = href[a];
        if (m < 0 || m + 6 > g + 1)
            continue;
        const qsizetype s = m + 6;
        const qsizetype q = quote[s];
        Link link;
        if (q >= 0 && q <= g) {
            link.url = {s, q - s};
        } else {
            if (g - 1 - s < 0)
                continue;
            link.url = {s, g - 1 - s};
        }
        if (close - g - 1 >= 0)
            link.text = {g + 1, close - g - 1};
        if (links.last().url.length != 0)
            links.append(Link());
        links.last() = link;
    }
    return links;
}

Piece pieceOf(QStringView page, QStringView view, const char *what)
{
    if (view.isEmpty())
        return {};
    const qsizetype offset = view.data() - page.data();
    FUZZ_CHECK(offset >= 0 && offset + view.size() <= page.size(),
               QStringLiteral("the %1 is not a piece of the page").arg(QLatin1String(what)));
    return {offset, view.size()};
}

void checkPage(QStringView page)
{
    const QList<LinkEntry> links = ExtractLinks(page);
    FUZZ_CHECK(!links.isEmpty(), QStringLiteral("page %1").arg(Printable(page.toString())));

    QList<Link> found;
    qsizetype lastURL = -1;
    for (qsizetype i = 0; i < links.size(); ++i) {
        const Link link{pieceOf(page, links[i].URL, "address"), pieceOf(page, links[i].LinkText, "link text")};
        const auto where = [&] { return QStringLiteral("link %1 of page %2").arg(i).arg(Printable(page.toString())); };
        // Only the last entry may be without an address: an empty one is overwritten.
        FUZZ_CHECK(i + 1 == links.size() || link.url.length > 0, where());
        if (link.url.length > 0) {
            const QStringView url = links[i].URL;
            FUZZ_CHECK(matchesAt(page, link.url.offset - 6, u"href=\""), where());
            FUZZ_CHECK(!url.contains(u'"') && !url.contains(u'>'), where());
            FUZZ_CHECK(link.url.offset >= lastURL, where()); // in the order the anchors begin
            lastURL = link.url.offset;
        }
        if (link.text.length > 0) {
            FUZZ_CHECK(page[link.text.offset - 1] == u'>', where());
            FUZZ_CHECK(matchesAt(page, link.text.offset + link.text.length, u"</a>"), where());
            FUZZ_CHECK(link.url.length == 0 || link.text.offset > link.url.offset + link.url.length, where());
        }
        found.append(link);
    }

    const QList<Link> expected = referenceLinks(page);
    FUZZ_CHECK(found.size() == expected.size(),
               QStringLiteral("%1 links, expected %2, page %3").arg(found.size()).arg(expected.size())
                   .arg(Printable(page.toString())));
    for (qsizetype i = 0; i < found.size(); ++i) {
        FUZZ_CHECK(found[i].url == expected[i].url && found[i].text == expected[i].text,
                   QStringLiteral("link %1 is (%2,%3)/(%4,%5), expected (%6,%7)/(%8,%9), page %10")
                       .arg(i)
                       .arg(found[i].url.offset).arg(found[i].url.length)
                       .arg(found[i].text.offset).arg(found[i].text.length)
                       .arg(expected[i].url.offset).arg(expected[i].url.length)
                       .arg(expected[i].text.offset).arg(expected[i].text.length)
                       .arg(Printable(page.toString())));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The page as a fetch hands it over (UTF-8, else Windows-1252), and the same bytes as
    // raw UTF-16, which reaches every code unit.
    checkPage(DecodeUtf8OrAnsi(FuzzBytes(data, size)));
    checkPage(FuzzUtf16(data, size));
    return 0;
}
