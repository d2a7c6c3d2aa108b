/*
 * Tests CSiteList, which parses [all] and [leech] sections from lines or from harvix.dat, and
 * CKeywordHistory, which loads and saves harvix.ini with CR LF line ends. AppDirectoryOverride
 * points the program directory at a TestDir, so the default paths resolve there. The keyword tests
 * fix byte-level rules: a line left in its place keeps its exact bytes, kMaxKeywords keeps the
 * newest entries, and a history is written only after a load that succeeded or found no file.
 */
#include "ckeywordhistory.h"
#include "csitelist.h"
#include "mgeneral.h"
#include "testfiles.h"

#include <gtest/gtest.h>

using harvix::CKeywordHistory;
using harvix::CSiteList;

namespace {

// What a section with no entries holds: one empty string, not an empty list. The search engine
// turns it into one empty address.
const QStringList kOneEmpty{QString()};

// Points "the program's directory" at a test directory for the test's lifetime.
class AppDirectoryOverride
{
public:
    // Cleared with an empty string in the destructor, so the override ends even when a fatal
    // assertion leaves the test early.
    explicit AppDirectoryOverride(const QString &dir) { SetAppDirectoryOverride(dir); }
    ~AppDirectoryOverride() { SetAppDirectoryOverride(QString()); }
};

} // namespace

TEST(SiteList, ParsesSectionsAndEntries)
{
    struct Case { const char *name; QStringList lines, all, leech; };
    // The cases show that a header must be exactly [all] or [leech] once blanks are trimmed and
    // case is ignored, so "[ all ]" and "[other]" are entries. Lines before any header are
    // dropped, and a section opened again appends to its earlier entries.
    const Case cases[] = {
        {"no lines", {}, kOneEmpty, kOneEmpty},
        {"headers in capitals and blanks, entries lower-cased",
         {"  [ALL]  ", "  HTTP://Site.COM/Find?Q=*  ", " [Leech] ", "FTP://X/*"},
         {"http://site.com/find?q=*"}, {"ftp://x/*"}},
        {"lines before the first header and blank lines ignored",
         {"http://before/", "", "[all]", "", "    ", "a"}, {"a"}, kOneEmpty},
        {"sections opened again continue", {"[all]", "a", "[leech]", "b", "[all]", "c"}, {"a", "c"}, {"b"}},
        {"only the two headers are headers, duplicates stay",
         {"[all]", "[other]", "a", "a", "[ all ]"}, {"[other]", "a", "a", "[ all ]"}, kOneEmpty},
        {"leech only", {"[leech]", "x"}, kOneEmpty, {"x"}},
        {"only blanks are stripped", {"[all]", "\ta\t"}, {"\ta\t"}, kOneEmpty},
    };
    for (const Case &c : cases) {
        // A fresh list for each case, so no entries carry over from the case before.
        CSiteList list;
        list.ParseSiteList(c.lines);
        EXPECT_EQ(list.SitesAll(), c.all) << c.name;
        EXPECT_EQ(list.SitesLeech(), c.leech) << c.name;
    }
}

TEST(SiteList, LoadsTheFileBesideTheProgram)
{
    TestDir dir;
    AppDirectoryOverride appDir(dir.path());
    EXPECT_EQ(CSiteList::SiteListPath(), dir.path() + QStringLiteral("/harvix.dat"));

    CSiteList list;
    // The entries set here show that a failed load clears the list back to kOneEmpty rather than
    // keeping the old entries.
    list.ParseSiteList({"[all]", "stale"});
    EXPECT_FALSE(list.LoadSiteList()) << "missing file";
    EXPECT_EQ(list.SitesAll(), kOneEmpty);

    // CR LF, a lone CR and a lone LF each end a line; a last line without an end counts.
    dir.write(QStringLiteral("harvix.dat"), "[ALL]\r\nhttp://a/*\rhttp://b/*\n[leech]\r\nhttp://c/*");
    ASSERT_TRUE(list.LoadSiteList());
    EXPECT_EQ(list.SitesAll(), (QStringList{"http://a/*", "http://b/*"}));
    EXPECT_EQ(list.SitesLeech(), (QStringList{"http://c/*"}));
}

TEST(SiteList, ADirectoryOfThatNameIsNoSiteList)
{
    TestDir dir;
    dir.mkdir(QStringLiteral("harvix.dat"));
    CSiteList list;
    // A directory at the path makes the load fail instead of counting as an empty file, and the
    // entries still end up as kOneEmpty.
    EXPECT_FALSE(list.LoadSiteList(dir.file(QStringLiteral("harvix.dat"))));
    EXPECT_EQ(list.SitesAll(), kOneEmpty);
}

TEST(KeywordHistory, ReadsAndWritesLinesUnchanged)
{
    TestDir dir;
    AppDirectoryOverride appDir(dir.path());
    EXPECT_EQ(CKeywordHistory::KeywordFilePath(), dir.path() + QStringLiteral("/harvix.ini"));

    // Unlike the site list, blank lines, surrounding spaces and letter case are all kept, and CR
    // LF, lone LF and lone CR each end one line.
    dir.write(QStringLiteral("harvix.ini"), "abba\r\n\r\n  Spaced  \r\nABBA\nlone lf\rlone cr\r\nb\xc3\xb6rk");
    CKeywordHistory history;
    const QStringList keywords = history.LoadKeywordHistory();
    const QStringList expected{"abba", "", "  Spaced  ", "ABBA", "lone lf", "lone cr", QStringLiteral("b\u00f6rk")};
    EXPECT_EQ(keywords, expected);

    // Every keyword is written followed by CR LF, whatever line end it had when read, the last one
    // included.
    ASSERT_TRUE(history.SaveKeywordHistory(keywords + QStringList{"new"}));
    EXPECT_EQ(ReadBytes(history.Path()),
              QByteArray("abba\r\n\r\n  Spaced  \r\nABBA\r\nlone lf\r\nlone cr\r\nb\xc3\xb6rk\r\nnew\r\n"));

    ASSERT_TRUE(history.SaveKeywordHistory({}));
    EXPECT_EQ(ReadBytes(history.Path()), QByteArray()) << "an empty list writes an empty file";
}

// Each line is read on its own; the keywords read keep their bytes while they stay in their
// places (a line that is not UTF-8 is not re-encoded), and a keyword holding a line break
// is written as one line.
TEST(KeywordHistory, UnchangedLinesKeepTheirBytesAndALineBreakBecomesABlank)
{
    TestDir dir;
    // Each case rewrites the same file, loads it, saves the case's list and loads it again. The
    // file's leading bytes survive in every case. A keyword kept in its place keeps its bytes,
    // while a moved keyword is written from its text as UTF-8, and each CR LF pair or lone LF
    // inside a keyword becomes one blank.
    const QByteArray file = "\xEF\xBB\xBF" "caf\xE9\r\nb\xC3\xB6rk\r\n";
    const QString cafe = QString::fromUtf8("caf\xC3\xA9");
    const QString bjork = QString::fromUtf8("b\xC3\xB6rk");
    const struct
    {
        const char *name;
        QStringList saved;
        QByteArray written;
        QStringList reloaded;
    } cases[] = {
        {"unchanged", {cafe, bjork}, file, {cafe, bjork}},
        {"a pasted keyword added", {cafe, bjork, "pasted\r\nkey\nword"},
         file + "pasted key word\r\n", {cafe, bjork, "pasted key word"}},
        {"moved to other places", {bjork, cafe}, "\xEF\xBB\xBF" "b\xC3\xB6rk\r\ncaf\xC3\xA9\r\n", {bjork, cafe}},
    };
    for (const auto &c : cases) {
        const QString path = dir.write(QStringLiteral("harvix.ini"), file);
        CKeywordHistory history(path);
        EXPECT_EQ(history.LoadKeywordHistory(), (QStringList{cafe, bjork})) << c.name;
        ASSERT_TRUE(history.SaveKeywordHistory(c.saved)) << c.name;
        EXPECT_EQ(ReadBytes(path), c.written) << c.name;
        EXPECT_EQ(CKeywordHistory(path).LoadKeywordHistory(), c.reloaded) << c.name;
    }
}

// A history grown past kMaxKeywords lines (a file of any length) keeps its newest
// keywords, each once whatever its letter case, in the file's order; a keyword kept keeps
// its bytes (a line that is not UTF-8 too), and a save of more than kMaxKeywords writes the
// newest. A file of kMaxKeywords lines or fewer stays as it is, duplicates included.
TEST(KeywordHistory, KeepsTheNewestKeywordsOfABigFile)
{
    TestDir dir;
    constexpr qsizetype max = CKeywordHistory::kMaxKeywords;
    const auto numbered = [](qsizetype from, qsizetype to) {
        QByteArray bytes;
        for (qsizetype i = from; i < to; ++i)
            bytes += "keyword " + QByteArray::number(i) + "\r\n";
        return bytes;
    };
    // Oldest first: old keywords, then the newest ones with repeats among them.
    const QByteArray newest = numbered(0, max - 4) + "ABBA\r\ncaf\xE9\r\nabba\r\nkeyword 7\r\nlast\r\n";
    // The file holds 2*max old lines, then max+1 newer ones. Among the newer lines, ABBA and the
    // first keyword 7 repeat later lines, which leaves max-1 distinct. The one slot left goes to
    // the newest old line, keyword 1000000+2*max-1.
    const QString path = dir.write(QStringLiteral("harvix.ini"), numbered(1000000, 1000000 + 2 * max) + newest);
    CKeywordHistory history(path);
    const QStringList keywords = history.LoadKeywordHistory();
    ASSERT_EQ(keywords.size(), max);
    const QString oldest = QStringLiteral("keyword %1").arg(1000000 + 2 * max - 1);
    EXPECT_EQ(keywords.first(), oldest) << "filled up from the old ones";
    EXPECT_EQ(keywords.mid(1, 7), (QStringList{"keyword 0", "keyword 1", "keyword 2", "keyword 3", "keyword 4",
                                                "keyword 5", "keyword 6"}));
    EXPECT_EQ(keywords.mid(max - 5), (QStringList{QStringLiteral("keyword %1").arg(max - 5), QStringLiteral(u"caf\u00e9"),
                                                   "abba", "keyword 7", "last"}))
        << "ABBA and the first keyword 7 gave way to their newer lines";

    ASSERT_TRUE(history.SaveKeywordHistory(keywords));
    const QByteArray written = ReadBytes(path);
    EXPECT_TRUE(written.startsWith(oldest.toLatin1() + "\r\nkeyword 0\r\n"));
    EXPECT_TRUE(written.endsWith("\r\ncaf\xE9\r\nabba\r\nkeyword 7\r\nlast\r\n")) << "caf\\xE9 keeps its byte";
    // Exactly max lines are written, each ended by one CR LF.
    EXPECT_EQ(written.count('\n'), max);

    // max+2 keywords exceed the cap by two, so the two at the front go: the old entry and keyword
    // 0.
    ASSERT_TRUE(history.SaveKeywordHistory(keywords + QStringList{"new 1", "new 2"}));
    const QStringList reloaded = CKeywordHistory(path).LoadKeywordHistory();
    ASSERT_EQ(reloaded.size(), max);
    EXPECT_EQ(reloaded.first(), QStringLiteral("keyword 1")) << "the two oldest went";
    EXPECT_EQ(reloaded.mid(max - 3), (QStringList{"last", "new 1", "new 2"}));
    EXPECT_TRUE(ReadBytes(path).contains("\r\ncaf\xE9\r\n")) << "still in the place it was read from";

    // Exactly max lines, abba and ABBA included: at the cap, so both stay and a save writes the
    // same bytes back.
    const QByteArray small = numbered(0, max - 2) + "abba\r\nABBA\r\n";
    dir.write(QStringLiteral("harvix.ini"), small);
    CKeywordHistory whole(path);
    EXPECT_EQ(whole.LoadKeywordHistory().size(), max);
    ASSERT_TRUE(whole.SaveKeywordHistory(CKeywordHistory(path).LoadKeywordHistory()));
    EXPECT_EQ(ReadBytes(path), small);
}

TEST(KeywordHistory, MissingFileGivesAnEmptyHistoryThatCanBeSaved)
{
    TestDir dir;
    CKeywordHistory history(dir.file(QStringLiteral("harvix.ini")));
    EXPECT_TRUE(history.LoadKeywordHistory().isEmpty());
    // A missing file counts as loaded, so the first save creates it.
    EXPECT_TRUE(history.Loaded());
    ASSERT_TRUE(history.SaveKeywordHistory({"x"}));
    EXPECT_EQ(ReadBytes(history.Path()), QByteArray("x\r\n"));
}

TEST(KeywordHistory, AHistoryNeverReadIsNeverWritten)
{
    TestDir dir;
    const QString path = dir.write(QStringLiteral("harvix.ini"), "keep\r\nme\r\n");
    CKeywordHistory neverLoaded(path);
    // No load came first, so the save returns false and the file keeps its bytes.
    EXPECT_FALSE(neverLoaded.SaveKeywordHistory({}));
    EXPECT_EQ(ReadBytes(path), QByteArray("keep\r\nme\r\n"));

    // A history that exists but cannot be read is not replaced either.
    dir.mkdir(QStringLiteral("unreadable.ini"));
    CKeywordHistory unreadable(dir.file(QStringLiteral("unreadable.ini")));
    // A directory at the path gives an empty load, and the save afterwards still returns false.
    EXPECT_TRUE(unreadable.LoadKeywordHistory().isEmpty());
    EXPECT_FALSE(unreadable.SaveKeywordHistory({"x"}));
}

TEST(KeywordHistory, AnUnwritableHistoryIsLeftAsItWas)
{
    TestDir dir;
    const QString path = dir.write(QStringLiteral("harvix.ini"), "old\r\n");
    CKeywordHistory history(path);
    history.LoadKeywordHistory();
    UnwritableFile guard(path);
    if (!guard.ok())
        GTEST_SKIP() << "cannot make a file unwritable here";
    // The failed save returns false and leaves the earlier bytes, so nothing empties or shortens
    // the file.
    EXPECT_FALSE(history.SaveKeywordHistory({"new"}));
    EXPECT_EQ(ReadBytes(path), QByteArray("old\r\n"));
}
