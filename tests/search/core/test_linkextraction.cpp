#include "mlinkextraction.h"

#include <gtest/gtest.h>

#include <QString>

#include <utility>
#include <vector>

using harvix::DecodeEscapes;
using harvix::ExtractLinks;
using harvix::LinkEntry;

namespace {

using Links = std::vector<std::pair<QString, QString>>;

Links linksOf(const QString &page)
{
    Links links;
    for (const LinkEntry &entry : ExtractLinks(page))
        links.emplace_back(entry.URL.toString(), entry.LinkText.toString());
    return links;
}

std::string show(const Links &links)
{
    std::string text;
    for (const auto &[url, linkText] : links)
        text += "(" + url.toStdString() + " | " + linkText.toStdString() + ") ";
    return text;
}

const Links kNothing = {{QString(), QString()}};

} // namespace

TEST(ExtractLinks, FollowsTheScanningRules)
{
    struct Case { const char *name; QString page; Links expected; };
    const Case cases[] = {
        {"empty page", "", kNothing},
        {"no anchor", "<html><p>plain text</p></html>", kNothing},
        {"simple anchor", "x <a href=\"u\">v</a> y", {{"u", "v"}}},
        {"capital letters", "<A HREF=\"x\">y</A>", {{"x", "y"}}},
        {"mixed case markers", "<A hReF=\"x\">y</a>", {{"x", "y"}}},
        {"single quotes", "<a href='x'>t</a>", kNothing},
        {"no quotes", "<a href=x>t</a>", kNothing},
        {"blanks around the equals sign", "<a href = \"x\">t</a>", kNothing},
        {"name but no href", "<a name=\"n\">t</a>", kNothing},
        {"href only in the text", "<a name=\"n\">href=\"x\"</a>", kNothing},
        {"missing closing quote drops one character", "<a href=\"abc>t</a>", {{"ab", "t"}}},
        {"markup kept in the text", "<a href=\"u\"><b>v</b> </a>", {{"u", "<b>v</b> "}}},
        {"address kept as written", "<a href=\" FTP://h/%20x y\">t</a>", {{" FTP://h/%20x y", "t"}}},
        {"empty text", "<a href=\"u\"></a>", {{"u", ""}}},
        {"empty address overwritten by the next",
         "<a href=\"\">t</a><a href=\"u\">v</a>", {{"u", "v"}}},
        {"empty address last stays", "<a href=\"u\">v</a><a href=\"\">t</a>", {{"u", "v"}, {"", "t"}}},
        {"several in order", "<a href=\"1\">a</a>-<a x href=\"2\" y>b</a>", {{"1", "a"}, {"2", "b"}}},
        {"no closing tag after the last anchor",
         "<a href=\"x\">t</a><a href=\"y\">u", {{"x", "t"}}},
        {"nested anchors each taken",
         "<a href=\"1\">x<a href=\"2\">y</a>", {{"1", "x<a href=\"2\">y"}, {"2", "y"}}},
        {"area taken as an anchor",
         "<area href=\"ftp://m/p\" alt=\"\"><a href=\"u\">v</a>", {{"ftp://m/p", "<a href=\"u\">v"}, {"u", "v"}}},
        {"abbr taken as an anchor", "<ABBR HREF=\"z\">q</ABBR></a>", {{"z", "q</ABBR>"}}},
        {"'>' inside the value ends the tag", "<a href=\"a>b\">t</a>", {{"", "b\">t"}}},
        {"'<a' at the very end", "text <a", kNothing},
        {"close tag right at the end", "<a href=\"u\">v</a", kNothing},
    };
    for (const Case &c : cases)
        EXPECT_EQ(linksOf(c.page), c.expected) << c.name << ": " << show(linksOf(c.page));
}

// An opening tag without its own '>' takes the '>' of "</a>": its text length would be
// negative. The anchor is kept with an empty text, its address taken as usual.
// An href value that begins with '>' and has no closing quote would give an address of
// negative length: that anchor is skipped (not kept with an empty address).
TEST(ExtractLinks, TakesTheTwoMalformedAnchorsAsDocumented)
{
    struct Case { const char *name; QString page; Links expected; };
    const Case cases[] = {
        {"tag without its own '>'", "<a href=\"u\"</a>", {{"u", ""}}},
        {"tag without '>' nor closing quote", "<a href=\"abc</a>", {{"abc</", ""}}},
        {"then the scan goes on", "<a href=\"u\"</a><a href=\"w\">v</a>", {{"u", ""}, {"w", "v"}}},
        {"value starting with '>' is skipped", "<a href=\"u\">v</a><a href=\">t</a>", {{"u", "v"}}},
        {"and the scan goes on", "<a href=\">t</a><a href=\"u\">v</a>", {{"u", "v"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(linksOf(c.page), c.expected) << c.name << ": " << show(linksOf(c.page));
}

// Large hostile pages: the answer must be right (the benchmark measures the speed), and
// the entries must be views into the page, not copies.
TEST(ExtractLinks, HandlesHostilePagesWithViewsIntoThePage)
{
    const QString manyOpenings = QString(QStringLiteral("<a")).repeated(2'000'000);
    EXPECT_EQ(linksOf(manyOpenings), kNothing);

    const int fragments = 50'000;
    const QString fragmentPage =
        QString(QStringLiteral("<a href=\"ftp://h/f")).repeated(fragments) + QStringLiteral("</a>");
    const QList<LinkEntry> fromFragments = ExtractLinks(fragmentPage);
    ASSERT_EQ(fromFragments.size(), fragments);
    // Each address runs to the quote of the next fragment's href="; the last one has no
    // quote left and loses the character before the closing '>'.
    EXPECT_EQ(fromFragments.first().URL, QStringLiteral("ftp://h/f<a href="));
    EXPECT_EQ(fromFragments.last().URL, QStringLiteral("ftp://h/f</"));
    for (const LinkEntry &entry : fromFragments)
        ASSERT_TRUE(entry.LinkText.isEmpty());

    const int anchors = 50'000;
    const QString sharedClose = QString(QStringLiteral("<a href=\"u\">t")).repeated(anchors) + QStringLiteral("</a>");
    const QList<LinkEntry> shared = ExtractLinks(sharedClose);
    ASSERT_EQ(shared.size(), anchors);
    EXPECT_EQ(shared.first().LinkText.size(), sharedClose.size() - 12 - 4);
    EXPECT_EQ(shared.last().LinkText, QStringLiteral("t"));
    const QChar *begin = sharedClose.constData();
    const QChar *end = begin + sharedClose.size();
    for (const LinkEntry &entry : shared) {
        ASSERT_TRUE(entry.LinkText.data() >= begin && entry.LinkText.data() + entry.LinkText.size() <= end);
        ASSERT_TRUE(entry.URL.data() >= begin && entry.URL.data() < end);
    }
}

// The wide scanner and its tail loop must agree: a marker placed at every offset around
// the block boundaries, split by them, is found exactly once.
TEST(ExtractLinks, FindsMarkersAtEveryOffset)
{
    for (int offset = 0; offset < 40; ++offset) {
        const QString page = QString(offset, QLatin1Char('.')) + QStringLiteral("<a hRef=\"x\">y</A>");
        EXPECT_EQ(linksOf(page), (Links{{"x", "y"}})) << "offset " << offset;
    }
    const QString nonAscii = QString(QChar(0x0161)) + QStringLiteral("<\u0100 href=\"x\">y</a><\u0141>");
    EXPECT_EQ(linksOf(nonAscii), kNothing);
}

TEST(DecodeEscapes, DecodesEachValidEscapeOnce)
{
    struct Case { QString in, expected; };
    const Case cases[] = {
        {"a%20b", "a b"},
        {"%41%42", "AB"},
        {"%2541", "%41"},
        {"%%41", "%A"},
        {"%zz", "%zz"},
        {"%4z", "%4z"},
        {"%z4", "%z4"},
        {"100%", "100%"},
        {"%", "%"},
        {"", ""},
        {"abc%4", QStringLiteral("abc") + QChar(4)},
        {"x%a", "x\n"},
        {"%C3%A9", QStringLiteral("\u00C3\u00A9")},
        {"%80%9D%fF", QStringLiteral("\u20AC\u009D\u00FF")},
        {"%00", QString(QChar(0))},
        {"ftp://h/My%20Song.mp3", "ftp://h/My Song.mp3"},
        {"no escapes", "no escapes"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecodeEscapes(c.in), c.expected) << qPrintable(c.in);
}

TEST(ResultText, DecodesThenEscapesEveryControlAndBidiCharacter)
{
    const struct
    {
        QString address;
        QString shown;
    } cases[] = {
        {"ftp://h/a%20b", "ftp://h/a b"},
        {"ftp://h/x%0Aecho%0D%0A", "ftp://h/x%0Aecho%0D%0A"},
        {"ftp://h/%00%1B%7F%09", "ftp://h/%00%1B%7F%09"},
        {"ftp://h/%81%8D%8F%90%9D", "ftp://h/%81%8D%8F%90%9D"}, // 1252's undefined codes: C1 controls
        {"ftp://h/%80%93%A0%e9", QString::fromUtf8("ftp://h/\xE2\x82\xAC\xE2\x80\x9C\xC2\xA0\xC3\xA9")},
        {QString::fromUtf8("ftp://h/\xE2\x80\xAE" "3pm.exe"), "ftp://h/%E2%80%AE3pm.exe"},
        {QString::fromUtf8("ftp://h/\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9"),
         "ftp://h/%D8%9C%E2%80%8E%E2%80%8F%E2%80%AA%E2%81%A6%E2%81%A9"},
        {QString::fromUtf8("ftp://h/a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\xC2\x85"), "ftp://h/a%E2%80%A8b%E2%80%A9c%85"},
        {QString::fromUtf8("ftp://h/\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x8E\xB5"),
         QString::fromUtf8("ftp://h/\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x8E\xB5")}, // Hebrew and an emoji stay
        {"ftp://h/%2541", "ftp://h/%41"},
        // Invisible format characters: hidden, they make two addresses look alike.
        {QString::fromUtf8("ftp://h/a\xE2\x80\x8B" "b\xE2\x80\x8C" "c\xE2\x80\x8D" "d"), "ftp://h/a%E2%80%8Bb%E2%80%8Cc%E2%80%8Dd"},
        {QString::fromUtf8("ftp://h/\xE2\x81\xA0\xE2\x81\xA4\xEF\xBB\xBF\xE1\xA0\x8E" "x%AD"),
         "ftp://h/%E2%81%A0%E2%81%A4%EF%BB%BF%E1%A0%8Ex%C2%AD"}, // the soft hyphen as UTF-8 too
        // The combining grapheme joiner and the Hangul fillers: blank, they hide a part.
        {QString::fromUtf8("ftp://h/a\xCD\x8F" "b\xE1\x85\x9F" "c\xE3\x85\xA4" "d\xE1\x85\xA0" "e\xEF\xBE\xA0" "f"),
         "ftp://h/a%CD%8Fb%E1%85%9Fc%E3%85%A4d%E1%85%A0e%EF%BE%A0f"},
        {QString::fromUtf8("ftp://h/\xC2\xAD"), "ftp://h/%C2%AD"},
        {QString::fromUtf8("ftp://h/\xEF\xBF\xB9\xEF\xBF\xBA\xEF\xBF\xBB\xEF\xBF\xBC"),
         QString::fromUtf8("ftp://h/%EF%BF%B9%EF%BF%BA%EF%BF%BB\xEF\xBF\xBC")}, // U+FFFC is visible
        {QString::fromUtf8("ftp://h/song\xF3\xA0\x80\x81\xF3\xA0\x81\xBF.mp3"), "ftp://h/song%F3%A0%80%81%F3%A0%81%BF.mp3"},
        {QString::fromUtf8("ftp://h/\xF3\xA0\x82\x80"), QString::fromUtf8("ftp://h/\xF3\xA0\x82\x80")}, // U+E0080: not a tag
        {QString::fromUtf8("ftp://h/\xE2\x80\x8A\xE2\x81\xB0"), QString::fromUtf8("ftp://h/\xE2\x80\x8A\xE2\x81\xB0")}, // neighbours stay
        // The rest of the format block (U+2065, U+206A..U+206F) and the musical format
        // characters (U+1D173..U+1D17A) show nothing either.
        {QString::fromUtf8("ftp://h/\xE2\x81\xA5\xE2\x81\xAA\xE2\x81\xAF\xF0\x9D\x85\xB3\xF0\x9D\x85\xBA\xF0\x9D\x85\xBB"),
         QString::fromUtf8("ftp://h/%E2%81%A5%E2%81%AA%E2%81%AF%F0%9D%85%B3%F0%9D%85%BA\xF0\x9D\x85\xBB")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(harvix::ResultText(c.address), c.shown) << qPrintable(c.address);
        for (const QChar ch : harvix::ResultText(c.address))
            EXPECT_FALSE(harvix::IsUnsafeResultCharacter(ch.unicode())) << qPrintable(c.address);
    }
    EXPECT_EQ(harvix::DecodeEscapes(u"a%0Ab"), QStringLiteral("a\nb")) << "decoding itself is unchanged";
}
