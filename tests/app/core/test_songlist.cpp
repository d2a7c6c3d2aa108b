// The song list's logic without a window: a song's display text, the list model's sort
// and row keys, the name an export suggests.
#include "csonglistmodel.h"
#include "mcodepage.h"
#include "mcollation.h"
#include "memorysong.h"
#include "msettings.h"
#include "msonglist.h"
#include "testcodepages.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <numeric>
#include <random>

TEST(FormatSongText, ReplacesThePlaceholdersOneAfterTheOther)
{
    LoadAppSettings();
    const struct
    {
        const char *format; // nullptr: the default
        const char *title;
        const char *artist;
        const char *album;
        const char *shown;
    } cases[] = {
        {nullptr, "Beta", "Alpha", "Gamma", "Alpha - [Gamma] - Beta"},
        {nullptr, "", "", "", " - [] - "},
        {"No placeholders", "Beta", "Alpha", "Gamma", "No placeholders"},
        {"%1", "Beta", "Al%2pha", "Gamma", "AlBetapha"},          // a "%2" in the artist is replaced too
        {"%2 / %1", "T%3", "A", "Z", "TZ / A"},                    // and a "%3" in the title
        {"%1%1 %6 %%1 100%", "t", "A", "b", "AA %6 %A 100%"},      // every "%1", nothing else
        {"%3%2%1", "%1", "%2", "%3", "%3%1%1"},                    // a "%1" brought in later stays
    };
    for (const auto &c : cases) {
        if (c.format)
            SetAppSetting(InterfaceDisplayFormat, QString::fromLatin1(c.format));
        else
            LoadAppSettings();
        const CMP3FilePtr s = MemorySong(QString::fromLatin1(c.title), QString::fromLatin1(c.artist),
                                         QString::fromLatin1(c.album));
        EXPECT_EQ(FormatSongText(*s), QString::fromLatin1(c.shown)) << (c.format ? c.format : "default");
    }
    LoadAppSettings();
}

// "%4" is the track in two digits (nothing without one), "%5" the year, replaced after
// the first three; the same in a code page of one byte a character and in another.
TEST(FormatSongText, ShowsTheTrackAndTheYear)
{
    const struct
    {
        const char *format; // nullptr: the default
        const char *artist;
        const char *title;
        int track;
        const char *year;
        const char *shown;
    } cases[] = {
        {"%4. %2", "A", "Beta", 7, "", "07. Beta"},
        {"%4. %2", "A", "Beta", 0, "", ". Beta"},
        {"%4. %2", "A", "Beta", 120, "", "120. Beta"},
        {"%5 %1", "Alpha", "B", 3, "1999", "1999 Alpha"},
        {"%5 %1", "Alpha", "B", 3, "", " Alpha"},
        {"%4%5%3", "A", "B", 12, "2001", "122001"},
        {"%1 / %2", "%4", "%5", 9, "1970", "09 / 1970"},   // placeholders in the fields come later
        {"%5", "A", "B", 1, "19%1", "19%1"},               // a "%1" brought in by the year stays
        {"%6 %45", "A", "B", 5, "1980", "%6 055"},
        {nullptr, "Alpha", "Beta", 4, "1999", "Alpha - [] - Beta"}, // the default shows neither
    };
    for (const char *codePage : {"Windows-1252", "Windows-1251"}) {
        for (const auto &c : cases) {
            if (c.format)
                SetAppSetting(InterfaceDisplayFormat, QString::fromLatin1(c.format));
            else
                LoadAppSettings();
            auto s = std::make_shared<CMP3File>();
            s->setCodePage(CodePageByName(QString::fromLatin1(codePage)));
            s->setID3Artist(QString::fromLatin1(c.artist));
            s->setID3Title(QString::fromLatin1(c.title));
            s->setID3Track(quint8(c.track));
            s->setID3Year(QString::fromLatin1(c.year));
            EXPECT_EQ(FormatSongText(*s), QString::fromLatin1(c.shown)) << (c.format ? c.format : "default") << " " << codePage;
        }
    }
    LoadAppSettings();
}

TEST(SongListModel, SortsStablyIgnoringLetterCaseAndKeepsRowKeys)
{
    auto songs = std::make_shared<CMP3Playlist>();
    for (const char *title : {"b", "A", "a", "C", "B", "ä"})
        songs->AddMP3(MemorySong(QString::fromUtf8(title), QString(), QString()));
    CSongListModel model;
    model.Fill(songs, [](const CMP3File &s, QString &text) { text += s.ID3Title(); });
    auto shown = [&model] {
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts.append(model.index(row, 0).data().toString() + QLatin1Char('=') + model.RowKey(row));
        return texts;
    };
    EXPECT_EQ(shown(), QStringList({"b=IDX1", "A=IDX2", "a=IDX3", "C=IDX4", "B=IDX5", "ä=IDX6"}));
    model.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(shown(), QStringList({"A=IDX2", "a=IDX3", "ä=IDX6", "b=IDX1", "B=IDX5", "C=IDX4"}));
    model.sort(0, Qt::DescendingOrder);
    EXPECT_EQ(shown(), QStringList({"C=IDX4", "b=IDX1", "B=IDX5", "ä=IDX6", "A=IDX2", "a=IDX3"}));
    EXPECT_EQ(model.RowOfKey("IDX4"), 0);
    EXPECT_EQ(model.RowOfKey("IDX7"), -1);
    EXPECT_EQ(model.RowOfKey("X4"), -1);
    EXPECT_EQ(model.index(1, 0).data(CSongListModel::SongRole).value<CMP3FilePtr>(), songs->item(1));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, CSongListModel::HeaderIconKeyRole).toString(), QStringLiteral("down"));
    EXPECT_TRUE(model.headerData(1, Qt::Horizontal, CSongListModel::HeaderIconKeyRole).isNull());
    EXPECT_TRUE(model.headerData(0, Qt::Horizontal, Qt::DecorationRole).isNull()) << "pictures are the window's";
    // Greyed rows are told as plain data; the window picks the colour.
    model.setUnavailable([&songs](const CMP3File &s) { return &s == songs->item(6).get(); });
    EXPECT_TRUE(model.index(3, 0).data(CSongListModel::UnavailableRole).toBool()); // "ä"
    EXPECT_FALSE(model.index(2, 0).data(CSongListModel::UnavailableRole).toBool());
    EXPECT_FALSE(model.index(3, 0).data(Qt::ForegroundRole).isValid());
}

// A fill given the order a sort made before shows the rows in it without keying a text,
// and hands it on as its own; a sort asked for afterwards keys the texts as usual.
TEST(SongListModel, AFillTakesAKnownOrderAndSortsAnewWhenAsked)
{
    auto songs = std::make_shared<CMP3Playlist>();
    for (const char *title : {"b", "c", "a"})
        songs->AddMP3(MemorySong(QString::fromUtf8(title), QString(), QString()));
    int keyed = 0;
    const auto format = [&keyed](const CMP3File &s, QString &text) {
        ++keyed;
        text += s.ID3Title();
    };
    const auto shown = [](const CSongListModel &model) {
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts.append(model.index(row, 0).data().toString());
        return texts;
    };
    CSongListModel sorted;
    sorted.sort(0, Qt::AscendingOrder);
    sorted.Fill(songs, format);
    ASSERT_NE(sorted.SortedRows(), nullptr);
    EXPECT_EQ(*sorted.SortedRows(), std::vector<int>({2, 0, 1}));

    CSongListModel model;
    model.sort(0, Qt::AscendingOrder);
    keyed = 0;
    model.Fill(songs, format, {1, 2, 0}); // as given, even when the texts say otherwise
    EXPECT_EQ(keyed, 0);
    EXPECT_EQ(shown(model), QStringList({"c", "a", "b"}));
    ASSERT_NE(model.SortedRows(), nullptr);
    EXPECT_EQ(*model.SortedRows(), std::vector<int>({1, 2, 0}));
    model.sort(0, Qt::DescendingOrder);
    EXPECT_EQ(shown(model), QStringList({"c", "b", "a"}));

    model.Fill(songs, format, {0, 1}); // not an order of these songs: sorted as usual
    EXPECT_EQ(shown(model), QStringList({"c", "b", "a"}));
    model.sort(-1);
    EXPECT_EQ(model.SortedRows(), nullptr) << "not sorted by a column";
}

// Long texts that share long beginnings, texts that begin other texts, texts equal but for
// letter case: the list sorts them as a plain stable sort by the collator's comparison
// does, in both directions.
TEST(SongListModel, SortsLikeAStableSortOfTheTexts)
{
    std::mt19937 random(7);
    const QStringList pieces = {"a", "A", "b", "ab", "Ab", "0", " ", "xxxxxxxxxxxxxxxx", "é", "É"};
    const auto piecesText = [&] {
        QString text;
        for (int n = int(random() % 6); n > 0; --n)
            text += pieces[int(random() % pieces.size())];
        return text;
    };
    auto songs = std::make_shared<CMP3Playlist>();
    QStringList texts[2]; // titles, paths
    for (int i = 0; i < 12000; ++i) { // enough for the big lists' way of sorting
        QString title = (i % 3 == 0 ? QStringLiteral("the same long beginning ") : QString()) + piecesText();
        title.truncate(CMP3File::kTextWidth);
        const CMP3FilePtr song = songs->AddMP3(MemorySong(title, QString(), QString()));
        // A path that names no file keeps the tag.
        song->setFilename(QFile::encodeName(QStringLiteral("/nonexistent/") + piecesText() + QStringLiteral(".mp3")));
        texts[0].append(song->ID3Title()); // as the tag keeps it: 30 characters, trimmed
        texts[1].append(song->DisplayFilename());
    }
    CSongListModel model;
    const auto format = [](const CMP3File &s, QString &text) { text += s.ID3Title(); };
    model.Fill(songs, format);
    const QCollator collator = TextCollator();
    const auto expectSorted = [&](int column, Qt::SortOrder order, const char *when) {
        std::vector<int> expected(std::size_t(texts[column].size()));
        std::iota(expected.begin(), expected.end(), 0);
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            const int c = collator.compare(texts[column][a], texts[column][b]);
            return order == Qt::AscendingOrder ? c < 0 : c > 0;
        });
        std::vector<int> shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown.push_back(model.RowKey(row).mid(3).toInt() - 1);
        EXPECT_EQ(shown, expected) << "column " << column << (order == Qt::AscendingOrder ? " ascending" : " descending") << when;
    };
    for (const int column : {0, 1}) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            model.sort(column, order);
            expectSorted(column, order, "");
        }
    }
    // A refill sorts by the column sorted last.
    model.Fill(songs, format);
    expectSorted(1, Qt::DescendingOrder, " after a refill");
}

TEST(PlaylistFileName, NamesTheNodeWithoutMakingAFolderOrAHiddenFile)
{
    const struct
    {
        const char *prefix, *text, *parent, *name;
    } cases[] = {
        {"1-", "All", "", "All.m3u"},
        {"2-", "Nina Blue", "Artists", "Nina Blue.m3u"},
        {"3-", "Kind of Blue", "Albums", "Kind of Blue.m3u"},
        {"4-", "Kind of Blue", "Miles Ahead", "Miles Ahead - Kind of Blue.m3u"},
        {"2-", "AC/DC", "Artists", "AC-DC.m3u"},
        {"3-", "../up", "Albums", "_..-up.m3u"},
        {"", "", "", "playlist.m3u"},
        {"2-", "\xc3\x89" "dith Piaf", "Artists", "\xc3\x89" "dith Piaf.m3u"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PlaylistFileName(QString::fromUtf8(c.prefix), QString::fromUtf8(c.text), QString::fromUtf8(c.parent)),
                  QString::fromUtf8(c.name)) << c.text;
}

// Both columns sort in the language's order with letter case ignored: accented names
// among their letters, not after "Z".
TEST(SongListModel, SortsInTheLanguagesOrder)
{
    const QStringList fillOrder = {"The Beatles", "\u00c9dith Piaf", "zz top", "\u00c1g\u00e6tis byrjun",
                                   "ABBA", "Abba", "\u00d6zdemir", "edith", "Zucchero", "\u00e9dith piaf", "2Pac"};
    const QStringList ascending = {"2Pac", "ABBA", "Abba", "\u00c1g\u00e6tis byrjun", "edith", "\u00c9dith Piaf",
                                   "\u00e9dith piaf", "\u00d6zdemir", "The Beatles", "Zucchero", "zz top"};
    auto songs = std::make_shared<CMP3Playlist>();
    for (const QString &artist : fillOrder) {
        auto song = MemorySong(QStringLiteral("t"), artist, QString());
        song->setFilename(QFile::encodeName(QStringLiteral("/music/") + artist));
        songs->AddMP3(song);
    }
    CSongListModel model;
    model.Fill(songs, [](const CMP3File &s, QString &text) { text += s.ID3Artist(); });
    for (int column : {0, 1}) {
        model.sort(column, Qt::AscendingOrder);
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown.append(model.index(row, 0).data().toString());
        EXPECT_EQ(shown, ascending) << column;
    }
}
