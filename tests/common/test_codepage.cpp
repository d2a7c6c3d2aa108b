/*
 * Checks the code-page layer: finding pages by name, decoding and encoding each page, byte limits,
 * replacement characters, CompleteLength and conversion on several threads. page() looks up a name
 * and checks that the page really is offered. hex() turns bytes into spaced hex so that a failed
 * comparison prints readable bytes. The later tests get every page through page(), so they can
 * rely on the first test's lookup rules.
 */
#include "mcodepage.h"
#include "testcodepages.h"

#include <gtest/gtest.h>

#include <QThread>

#include <thread>
#include <vector>

namespace {
// An unknown name falls back to Windows-1252, so without the name check a page that is not offered
// would quietly test the default and still pass.
CodePageId page(const char *name)
{
    const CodePageId id = CodePageByName(QString::fromLatin1(name));
    EXPECT_EQ(CodePageName(id), QString::fromLatin1(name)) << "not offered: " << name;
    return id;
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}
} // namespace

TEST(CodePage, OffersTheCodePagesOfOldCollectionsByName)
{
    const QStringList names = CodePageNames();
    ASSERT_EQ(names.size(), CodePageCount());
    EXPECT_EQ(names.first(), "Windows-1252") << "the default is number 0";
    for (const char *name : {"Windows-1252", "ISO-8859-1", "Windows-1250", "Windows-1251", "KOI8-R", "ISO-8859-2",
                             "Windows-1253", "Windows-1254", "Windows-1257", "Shift_JIS", "GBK", "GB18030", "Big5",
                             "EUC-KR"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
    EXPECT_EQ(CodePageLabel(page("Windows-1251")), "Windows-1251 (Cyrillic)");

    // Lookup ignores letter case and surrounding blanks and knows aliases such as CP932 and UHC.
    // An empty name, an unknown name or "UTF-8" all give Windows-1252, which is page number 0.
    struct Case { const char *asked; const char *found; };
    const Case cases[] = {
        {"windows-1251", "Windows-1251"}, {"CP1251", "Windows-1251"}, {" cp1251 ", "Windows-1251"},
        {"sjis", "Shift_JIS"},            {"CP932", "Shift_JIS"},      {"latin1", "ISO-8859-1"},
        {"cp936", "GBK"},                 {"UHC", "EUC-KR"},           {"", "Windows-1252"},
        {"no such page", "Windows-1252"}, {"UTF-8", "Windows-1252"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CodePageName(CodePageByName(QString::fromLatin1(c.asked))), c.found) << c.asked;
}

// Each code page reads its own bytes and writes them back, byte for byte.
TEST(CodePage, ReadsAndWritesEachCodePage)
{
    struct Case { const char *page; QByteArray bytes; const char16_t *text; };
    const Case cases[] = {
        {"Windows-1252", "\x80 caf\xe9 \x81", u"\u20ac caf\u00e9 \u0081"},
        {"ISO-8859-1", "\x80 caf\xe9", u"\u0080 caf\u00e9"},
        {"ISO-8859-15", "\xa4", u"\u20ac"},
        {"Windows-1250", "\xa3\xf3\x64\x9f", u"\u0141\u00f3d\u017a"}, // Łódź
        {"ISO-8859-2", "\xa3\xf3\x64\xbc", u"\u0141\u00f3d\u017a"},
        {"Windows-1251", "\xca\xe8\xed\xee", u"\u041a\u0438\u043d\u043e"}, // Кино
        {"KOI8-R", "\xeb\xc9\xce\xcf", u"\u041a\u0438\u043d\u043e"},
        {"Windows-1253", "\xc5\xeb\xeb\xdc\xe4\xe1", u"\u0395\u03bb\u03bb\u03ac\u03b4\u03b1"}, // Ελλάδα
        {"Windows-1254", "\xde\xf0", u"\u015e\u011f"},
        {"Windows-1257", "\xc0\xe0", u"\u0104\u0105"},
        {"Shift_JIS", "\x93\x8c\x8b\x9e \\~", u"\u6771\u4eac \\~"}, // 東京, ASCII kept
        {"GBK", "\xd6\xd0\xce\xc4", u"\u4e2d\u6587"}, // 中文
        {"GB18030", "\xd6\xd0\x81\x30\x81\x30", u"\u4e2d\u0080"},
        {"Big5", "\xa4\xa4\xa4\xe5", u"\u4e2d\u6587"},
        {"EUC-KR", "\xc7\xd1\xb1\xb9", u"\ud55c\uad6d"}, // 한국
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        const CodePageId id = page(c.page);
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(DecodeCodePage(id, c.bytes), text);
        EXPECT_EQ(hex(EncodeCodePage(id, text)), hex(c.bytes));
        // Here a page counts as single-byte exactly when it decodes its sample to one UTF-16 unit
        // per byte. The Shift_JIS sample is 7 bytes but decodes to 5 units, so that page is not
        // single-byte.
        EXPECT_EQ(IsSingleByteCodePage(id), DecodeCodePage(id, c.bytes).size() == c.bytes.size());
    }
}

// A limit in bytes keeps whole characters; what a code page cannot hold is '?'; bytes it
// does not define read as U+FFFD.
TEST(CodePage, LimitsInWholeCharactersAndMarksWhatDoesNotFit)
{
    // 15 copies of 東 take 30 bytes in Shift_JIS, exactly the limit of the first case.
    const QString tokyo15 = QString(15, QChar(0x6771)); // 東, two bytes in Shift_JIS
    const QString emoji = QString::fromUtf16(u"\U0001F600");
    // taken counts the UTF-16 units used, and a limit of -1 means no limit. With 'a' and 15 of 東
    // at limit 30, 'a' plus 14 of them fill 29 bytes and a 15th would need 31, so the output stops
    // there with taken 1+14=15. 'a' plus the emoji fills exactly 5 bytes, and taken is 3 because
    // the emoji is two UTF-16 units. An emoji a page cannot hold becomes a single '?'.
    struct Case { const char *page; QString text; int limit; QByteArray bytes; qsizetype taken; };
    const Case cases[] = {
        {"Shift_JIS", tokyo15, 30, QByteArray("\x93\x8c").repeated(15), 15},
        {"Shift_JIS", QLatin1Char('a') + tokyo15, 30, "a" + QByteArray("\x93\x8c").repeated(14), 15},
        {"GBK", QLatin1Char('a') + QString(15, QChar(0x4e2d)), 30, "a" + QByteArray("\xd6\xd0").repeated(14), 15},
        {"GB18030", QStringLiteral("ab") + emoji, 5, "ab", 2}, // four bytes do not fit into three
        {"GB18030", QStringLiteral("a") + emoji, 5, "a\x94\x39\xfc\x36", 3},
        {"Windows-1251", QStringLiteral(u"Bj\u00f6rk \u041a"), -1, "Bj?rk \xca", 7},
        {"Windows-1251", QStringLiteral("a") + emoji + QStringLiteral("b"), -1, "a?b", 4},
        {"Shift_JIS", QStringLiteral(u"\u00f6\u6771"), 2, "?", 1},
        {"Windows-1252", QStringLiteral(u"\u0416\u20ac") + emoji, 30, "?\x80?", 4},
        {"Windows-1252", QString(35, QLatin1Char('x')), 30, QByteArray(30, 'x'), 30},
        {"Windows-1250", QString(35, QLatin1Char('x')), 30, QByteArray(30, 'x'), 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.text.toStdString());
        // taken starts at -1, so a call that never sets it fails the check.
        qsizetype taken = -1;
        EXPECT_EQ(hex(EncodeCodePage(page(c.page), c.text, c.limit, &taken)), hex(c.bytes));
        EXPECT_EQ(taken, c.taken);
    }

    // complete is the number of leading bytes that form whole characters. "\x93\x8c\x93" gives 2
    // because the last character is cut off. An undefined byte in the middle still counts, so
    // "\xa0z" gives 2.
    struct Read { const char *page; QByteArray bytes; const char16_t *text; qsizetype complete; };
    const Read reads[] = {
        {"Windows-1251", "a\x98z", u"a\ufffdz", 3},   // 0x98 is not defined
        {"Shift_JIS", "a\x93", u"a\ufffd", 1},        // a character cut off at the end
        {"Shift_JIS", "\x93\x8c\x93", u"\u6771\ufffd", 2},
        {"GBK", "\xd6\xd0\xd6", u"\u4e2d\ufffd", 2},
        {"GB18030", "a\x81\x30", u"a\ufffd", 1},      // half of a four-byte character
        {"Shift_JIS", "\xa0z", u"\ufffdz", 2},        // an undefined byte: reading goes on
        {"Windows-1252", "a\x93", u"a\u201c", 2},
    };
    for (const Read &r : reads) {
        SCOPED_TRACE(std::string(r.page) + " " + r.bytes.toHex().toStdString());
        EXPECT_EQ(DecodeCodePage(page(r.page), r.bytes), QString::fromUtf16(r.text));
        EXPECT_EQ(CompleteLength(page(r.page), r.bytes), r.complete);
    }
}

// Each thread converts with its own converters: threads that read and write at once all
// get the same results as one thread alone.
TEST(CodePage, ConvertsOnManyThreadsAtOnce)
{
    const CodePageId pages[] = {page("Shift_JIS"), page("GBK"), page("Windows-1251")};
    const QByteArray bytes[] = {"\x93\x8c\x8b\x9e", "\xd6\xd0\xce\xc4", "\xca\xe8\xed\xee"};
    QString expected[3];
    for (int i = 0; i < 3; ++i)
        expected[i] = DecodeCodePage(pages[i], bytes[i]);
    // Each thread counts its mistakes only in its own slot, so the threads never write to a shared
    // counter.
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < 2000; ++n) {
                // Adding t to n means the four threads start on different pages, so all three
                // pages are converted at once.
                const int i = (n + t) % 3;
                if (DecodeCodePage(pages[i], bytes[i]) != expected[i] || EncodeCodePage(pages[i], expected[i]) != bytes[i])
                    ++wrong[t];
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // Comparing the whole vector shows which thread went wrong and how often.
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}
