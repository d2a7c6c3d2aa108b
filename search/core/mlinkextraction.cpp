#include "mlinkextraction.h"

#include "mansi.h"
#include "mshowntext.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace harvix {

namespace {

using Pos = qsizetype;

// Bit 0x20 folds an ASCII capital onto its small letter: (c | 0x20) == 'a' holds for
// 'a' and 'A' only, also among 16-bit code units. Exact characters use a fold of 0.
constexpr char16_t kFold = 0x20;
constexpr char16_t kExact = 0;

constexpr bool unitMatches(char16_t c, char16_t wanted, char16_t fold)
{
    return static_cast<char16_t>(c | fold) == wanted;
}

// The first i >= from with p[i] ~ C0 and p[i + 1] ~ C1 (each under its fold), or n.
// Inlined with constant operands: the extraction calls it for every anchor.
template <char16_t C0, char16_t F0, char16_t C1, char16_t F1>
[[gnu::always_inline]] inline Pos findPair(const char16_t *p, Pos from, Pos n)
{
    Pos i = from;
#ifdef __SSE2__
    const __m128i want0 = _mm_set1_epi16(static_cast<short>(C0));
    const __m128i fold0 = _mm_set1_epi16(static_cast<short>(F0));
    const __m128i want1 = _mm_set1_epi16(static_cast<short>(C1));
    const __m128i fold1 = _mm_set1_epi16(static_cast<short>(F1));
    const auto block = [&](const char16_t *q) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 1));
        return _mm_and_si128(_mm_cmpeq_epi16(_mm_or_si128(a, fold0), want0),
                             _mm_cmpeq_epi16(_mm_or_si128(b, fold1), want1));
    };
    // Sixteen candidates per round; the second load of each block reads one unit ahead.
    for (; i + 17 <= n; i += 16) {
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(block(p + i)))
            | (static_cast<unsigned>(_mm_movemask_epi8(block(p + i + 8))) << 16);
        if (mask != 0)
            return i + __builtin_ctz(mask) / 2;
    }
#endif
    for (; i + 1 < n; ++i) {
        if (unitMatches(p[i], C0, F0) && unitMatches(p[i + 1], C1, F1))
            return i;
    }
    return n;
}

// The first i >= from with p[i] == C, or n.
template <char16_t C>
[[gnu::always_inline]] inline Pos findUnit(const char16_t *p, Pos from, Pos n)
{
    Pos i = from;
#ifdef __SSE2__
    const __m128i want = _mm_set1_epi16(static_cast<short>(C));
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 8));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(a, want)))
            | (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(b, want))) << 16);
        if (mask != 0)
            return i + __builtin_ctz(mask) / 2;
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == C)
            return i;
    }
    return n;
}

inline Pos findAnchorStart(const char16_t *p, Pos from, Pos n)
{
    return findPair<u'<', kExact, u'a', kFold>(p, from, n);
}

Pos findAnchorEnd(const char16_t *p, Pos from, Pos n)
{
    for (Pos i = from;; ++i) {
        i = findPair<u'<', kExact, u'/', kExact>(p, i, n);
        if (i + 3 >= n)
            return n;
        if (unitMatches(p[i + 2], u'a', kFold) && p[i + 3] == u'>')
            return i;
    }
}

// href=" in any letter case.
Pos findHrefMarker(const char16_t *p, Pos from, Pos n)
{
    for (Pos i = from;; ++i) {
        i = findPair<u'h', kFold, u'r', kFold>(p, i, n);
        if (i + 5 >= n)
            return n;
        if (unitMatches(p[i + 2], u'e', kFold) && unitMatches(p[i + 3], u'f', kFold) && p[i + 4] == u'='
            && p[i + 5] == u'"')
            return i;
    }
}

// Remembers where its marker was last found. The extraction asks from starting points that
// never decrease, so a found position at or after the new start is still the first one
// there, and no stretch of the page is searched twice.
template <Pos (*Find)(const char16_t *, Pos, Pos)>
class Cursor
{
public:
    Cursor(const char16_t *p, Pos n) : mPage(p), mSize(n) {}
    Pos at(Pos from)
    {
        if (mFound < from)
            mFound = Find(mPage, from, mSize);
        return mFound;
    }

private:
    const char16_t *mPage;
    Pos mSize;
    Pos mFound = -1;
};

Pos findGreaterThan(const char16_t *p, Pos from, Pos n) { return findUnit<u'>'>(p, from, n); }
Pos findQuote(const char16_t *p, Pos from, Pos n) { return findUnit<u'"'>(p, from, n); }

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

QList<LinkEntry> ExtractLinks(QStringView page)
{
    QList<LinkEntry> links(1);
    const char16_t *p = page.utf16();
    const Pos n = page.size();
    Cursor<findAnchorEnd> closeTag(p, n);
    Cursor<findGreaterThan> tagEnd(p, n);
    Cursor<findHrefMarker> marker(p, n);
    Cursor<findQuote> quote(p, n);
    // Whether the last entry's URL is set; an entry without one is overwritten.
    bool lastHasAddress = false;

    for (Pos a = findAnchorStart(p, 0, n); a < n; a = findAnchorStart(p, a + 1, n)) {
        const Pos close = closeTag.at(a);
        const Pos m = marker.at(a);
        // With no "</a>" or no href=" left at or after this anchor, no later one can
        // yield a link either.
        if (close == n || m == n)
            break;
        // The element ends with "</a>", so it always holds a '>'.
        const Pos g = tagEnd.at(a);
        if (m > g)
            continue; // the opening tag has no href="
        const Pos s = m + 6;
        const Pos q = quote.at(s);
        QStringView url;
        if (q < g) {
            url = page.sliced(s, q - s);
        } else {
            // No closing quote: the character before the tag's '>' is dropped as if it
            // were the quote. A value that begins with '>' leaves no room for that
            // (length -1): such an anchor has no address and is skipped.
            if (g - 1 < s)
                continue;
            url = page.sliced(s, g - 1 - s);
        }
        // An opening tag without its own '>' runs into the "</a>" and ends with its '>'
        // (length -4 for the text): the anchor is kept, with an empty link text, since its
        // address is complete.
        const QStringView text = g < close ? page.sliced(g + 1, close - g - 1) : QStringView();
        if (lastHasAddress)
            links.append(LinkEntry{url, text});
        else
            links.last() = LinkEntry{url, text};
        lastHasAddress = !url.isEmpty();
    }
    return links;
}

QString DecodeEscapes(QStringView address)
{
    const Pos n = address.size();
    Pos percent = address.indexOf(u'%');
    if (percent < 0)
        return address.toString();
    QString out;
    out.reserve(n);
    Pos copied = 0;
    while (percent >= 0) {
        const Pos digits = qMin<Pos>(2, n - percent - 1);
        int value = 0;
        bool valid = digits > 0;
        for (Pos k = 1; valid && k <= digits; ++k) {
            const int h = hexValue(address[percent + k]);
            valid = h >= 0;
            value = value * 16 + h;
        }
        if (!valid) {
            percent = address.indexOf(u'%', percent + 1);
            continue;
        }
        out.append(address.sliced(copied, percent - copied));
        out.append(AnsiChar(static_cast<unsigned char>(value)));
        copied = percent + 1 + digits;
        percent = address.indexOf(u'%', copied);
    }
    out.append(address.sliced(copied));
    return out;
}

bool IsUnsafeResultCharacter(char32_t c)
{
    return IsHiddenCharacter(c);
}

QString EscapeUnsafeCharacters(QStringView text)
{
    return PercentEscapedText(text);
}

QString ResultText(QStringView address)
{
    return EscapeUnsafeCharacters(DecodeEscapes(address));
}

} // namespace harvix
