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

// The first place at or after from, below end, where the marker begins (letter case ignored
// for ASCII letters only, as the markers are ASCII); -1 for none.
qsizetype find(QStringView page, QStringView marker, qsizetype from, qsizetype end)
{
    for (qsizetype i = from; i + marker.size() <= end; ++i) {
        bool same = true;
        for (qsizetype k = 0; same && k < marker.size(); ++k) {
            const char16_t c = page[i + k].unicode();
            const char16_t m = marker[k].unicode();
            const char16_t folded = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
            same = m == u'"' || m == u'>' ? c == m : folded == m;
        }
        if (same)
            return i;
    }
    return -1;
}

// The anchors found by walking the rules one anchor at a time, each search from scratch.
// Of the two malformed anchors, the one whose address would have length -1 is skipped and
// the one whose text would have length -4 is kept with an empty text.
QList<Link> referenceLinks(QStringView page)
{
    const qsizetype n = page.size();
    QList<Link> links(1);
    for (qsizetype a = find(page, u"<a", 0, n); a >= 0; a = find(page, u"<a", a + 1, n)) {
        const qsizetype close = find(page, u"</a>", a, n);
        if (close < 0)
            continue;
        const qsizetype elementEnd = close + 4;
        const qsizetype g = find(page, u">", a, elementEnd);
        if (g < 0)
            continue;
        const qsizetype m = find(page, u"href=\"", a, g + 1);
        if (m < 0)
            continue;
        const qsizetype s = m + 6;
        const qsizetype q = find(page, u"\"", s, g + 1);
        Link link;
        if (q >= 0) {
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
        const QString where = QStringLiteral("link %1 of page %2").arg(i).arg(Printable(page.toString()));
        // Only the last entry may be without an address: an empty one is overwritten.
        FUZZ_CHECK(i + 1 == links.size() || link.url.length > 0, where);
        if (link.url.length > 0) {
            const QStringView url = links[i].URL;
            FUZZ_CHECK(matchesAt(page, link.url.offset - 6, u"href=\""), where);
            FUZZ_CHECK(!url.contains(u'"') && !url.contains(u'>'), where);
            FUZZ_CHECK(link.url.offset >= lastURL, where); // in the order the anchors begin
            lastURL = link.url.offset;
        }
        if (link.text.length > 0) {
            FUZZ_CHECK(page[link.text.offset - 1] == u'>', where);
            FUZZ_CHECK(matchesAt(page, link.text.offset + link.text.length, u"</a>"), where);
            FUZZ_CHECK(link.url.length == 0 || link.text.offset > link.url.offset + link.url.length, where);
        }
        found.append(link);
    }

    // The plain scan is quadratic at worst: compared on pages of the usual fuzzing sizes.
    if (page.size() > 8192)
        return;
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
