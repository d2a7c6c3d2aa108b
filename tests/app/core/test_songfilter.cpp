// The song list's filter without a window: the rows' search forms, the words typed, and
// the list model showing the rows that match.
#include "csongfilter.h"
#include "csonglistmodel.h"
#include "memorysong.h"

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QStringList>

#include <random>

namespace {
// Rows of two texts each: a display text and a path.
const QStringList kRows[] = {
    {QStringLiteral("Björk - [Homogenic] - Jóga"), QStringLiteral("/music/Bjork/01 Joga.mp3")},
    {QStringLiteral("BJORK - [Post] - Army of Me"), QStringLiteral("/music/bjork/army.mp3")},
    {QStringLiteral("Édith Piaf - [] - Non"), QStringLiteral("/music/Piaf/non.mp3")},
    {QStringLiteral("Straße - [Ærø] - Øl"), QStringLiteral("/music/x/ab.mp3")},
    {QStringLiteral("ab"), QStringLiteral("cd")},
};

CSongFilter makeFilter()
{
    return CSongFilter(std::size(kRows), 2, [](std::size_t row, int column) { return kRows[row].at(column); });
}

std::vector<int> matching(const CSongFilter &filter, const QString &typed)
{
    std::vector<int> rows;
    const std::vector<char> flags = filter.Match(CSongFilter::WordsOf(typed));
    for (std::size_t row = 0; row < flags.size(); ++row) {
        if (flags[row])
            rows.push_back(int(row));
        EXPECT_EQ(bool(flags[row]), filter.Matches(row, CSongFilter::WordsOf(typed))) << qPrintable(typed);
    }
    return rows;
}
} // namespace

TEST(SongFilter, RowsHoldEveryWordIgnoringCaseAndAccents)
{
    const CSongFilter filter = makeFilter();
    const struct
    {
        const char *typed; // UTF-8
        std::vector<int> rows;
    } cases[] = {
        {"bjork", {0, 1}},
        {"BJÖRK", {0, 1}},
        {"björk joga", {0}},
        {"JÓGA", {0}},
        {"army bjork", {1}},
        {"edith", {2}},
        {"e\xcc\x81" "dith", {2}}, // the accent as a mark of its own
        {"strasse", {3}},
        {"ol", {3}},
        {"piaf non", {2}},          // one word in each text
        {"01", {0}},
        {"bc", {}},                 // a word never spans the two texts
        {"b", {0, 1, 3, 4}},
        {"bjork piaf", {}},
        {"", {0, 1, 2, 3, 4}},
        {" \t ", {0, 1, 2, 3, 4}},
        {"\xcc\x81", {0, 1, 2, 3, 4}}, // a mark alone holds no letter
    };
    for (const auto &c : cases)
        EXPECT_EQ(matching(filter, QString::fromUtf8(c.typed)), c.rows) << c.typed;
}

TEST(SongFilter, OnlyTheRowsGivenAreMatched)
{
    const CSongFilter filter = makeFilter();
    const std::vector<char> within = {0, 1, 1, 0, 1};
    EXPECT_EQ(filter.Match(CSongFilter::WordsOf(QStringLiteral("b")), &within), std::vector<char>({0, 1, 0, 0, 1}));
}

// Many rows across several slices, words common and rare, with and without rows given: the
// rows found are those that hold every word, looked at one by one.
TEST(SongFilter, FindsTheSameRowsWhateverHowManyHoldTheWords)
{
    std::mt19937 random(5);
    const QStringList pieces = {"a", "b", "ab", "Ä", "c", " ", "xyz", "é"};
    const auto piecesText = [&](int most) {
        QString text;
        for (int n = int(random() % most); n > 0; --n)
            text += pieces[int(random() % pieces.size())];
        return text;
    };
    std::vector<QStringList> rows(9000);
    for (QStringList &row : rows)
        row = {piecesText(8), piecesText(4)};
    const CSongFilter filter(rows.size(), 2, [&](std::size_t row, int column) { return rows[row].at(column); });
    std::vector<char> within(rows.size());
    for (char &flag : within)
        flag = random() % 3 == 0;
    for (const char *typed : {"a", "xyz", "ab xyz", "aba", "xyzxyz e", "bb c", "cc", "zx a b"}) {
        const CSongFilter::Words words = CSongFilter::WordsOf(QString::fromUtf8(typed));
        const std::vector<char> all = filter.Match(words);
        const std::vector<char> some = filter.Match(words, &within);
        std::size_t found = 0;
        for (std::size_t row = 0; row < rows.size(); ++row) {
            ASSERT_EQ(bool(all[row]), filter.Matches(row, words)) << typed << " row " << row;
            ASSERT_EQ(bool(some[row]), within[row] && filter.Matches(row, words)) << typed << " row " << row;
            found += std::size_t(all[row]);
        }
        EXPECT_GT(found, 0u) << typed;
    }
}

TEST(SongFilter, AWordWithinAnEarlierOneNarrowsTheFilter)
{
    const auto words = [](const char *typed) { return CSongFilter::WordsOf(QString::fromUtf8(typed)); };
    const struct
    {
        const char *now;
        const char *before;
        bool narrows;
    } cases[] = {
        {"bjo", "bj", true},   {"bjork", "BJÖR", true}, {"bj pi", "bj", true}, {"pi bj", "bj", true},
        {"b", "bj", false},    {"bj", "bj pi", false},  {"xbjx", "bj", true},  {"", "", true},
        {"bj", "", true},      {"", "bj", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CSongFilter::Narrows(words(c.now), words(c.before)), c.narrows) << c.now << " after " << c.before;
}

namespace {
std::shared_ptr<CMP3Playlist> memorySongs(const QStringList &artists)
{
    auto songs = std::make_shared<CMP3Playlist>();
    for (const QString &artist : artists)
        songs->AddMP3(MemorySong(QStringLiteral("t"), artist, QString()));
    return songs;
}

const CSongListModel::Formatter kArtist = [](const CMP3File &song, QString &text) { text += song.ID3Artist(); };

QStringList shownKeys(const CSongListModel &model)
{
    QStringList keys;
    for (int row = 0; row < model.rowCount(); ++row)
        keys.append(model.RowKey(row));
    return keys;
}
} // namespace

// The model shows the matching rows in the sort's order with their keys, keeps the filter
// through a sort and a refill, and hands out the songs shown in the collection's order.
TEST(SongListModelFilter, ShowsTheMatchingRowsSortedWithTheirKeys)
{
    const auto songs = memorySongs({"Delta", "alpha", "Charlie", "Álvaro", "bravo"});
    CSongListModel model;
    model.sort(0, Qt::AscendingOrder);
    model.Fill(songs, kArtist);
    QSignalSpy applied(&model, &CSongListModel::filterApplied);
    model.setFilterText(QStringLiteral("A"));
    EXPECT_EQ(shownKeys(model), QStringList({"IDX2", "IDX4", "IDX5", "IDX3", "IDX1"}));
    model.setFilterText(QStringLiteral("al"));
    EXPECT_EQ(shownKeys(model), QStringList({"IDX2", "IDX4"}));
    EXPECT_EQ(applied.count(), 2);
    EXPECT_TRUE(model.filtering());
    EXPECT_EQ(model.totalRows(), 5);
    EXPECT_EQ(model.RowOfKey(QStringLiteral("IDX4")), 1);
    EXPECT_EQ(model.RowOfKey(QStringLiteral("IDX1")), -1) << "a row not shown";
    EXPECT_EQ(model.index(1, 0).data(CSongListModel::SongRole).value<CMP3FilePtr>(), songs->item(4));

    model.sort(0, Qt::DescendingOrder);
    EXPECT_EQ(shownKeys(model), QStringList({"IDX4", "IDX2"}));
    const CMP3Playlist shown = model.ShownSongs();
    ASSERT_EQ(shown.Count(), 2);
    EXPECT_EQ(shown.item(1), songs->item(2)) << "in the collection's order";
    EXPECT_EQ(shown.item(2), songs->item(4));

    model.Fill(memorySongs({"Alf", "Bob"}), kArtist);
    EXPECT_EQ(shownKeys(model), QStringList({"IDX1"})) << "a refill keeps the filter";
    model.setFilterText(QStringLiteral(" "));
    EXPECT_FALSE(model.filtering());
    EXPECT_EQ(shownKeys(model), QStringList({"IDX2", "IDX1"}));
}

// A row found by its first letters, from a position on, wrapping round.
TEST(SongListModelFilter, FindsARowByItsFirstLetters)
{
    CSongListModel model;
    model.sort(0, Qt::AscendingOrder);
    model.Fill(memorySongs({"Anna", "Ångström", "bob", "Abba"}), kArtist); // Abba, Ångström, Anna, bob
    const struct
    {
        const char *typed;
        int from;
        int row;
    } cases[] = {{"a", 0, 0}, {"a", 1, 1}, {"a", 3, 0}, {"ang", 0, 1}, {"B", 0, 3}, {"bob", 3, 3},
                 {"nn", 0, -1}, {"", 0, -1}};
    for (const bool withForms : {false, true}) {
        if (withForms) // the filter's forms, once made, are looked at instead
            model.setFilterText(QStringLiteral("o a"));
        model.setFilterText(QString());
        for (const auto &c : cases)
            EXPECT_EQ(model.RowStartingWith(QString::fromUtf8(c.typed), c.from), c.row) << c.typed << " " << c.from;
    }
}

// A list too big to filter at once is filtered on another thread: the rows change when
// filterApplied comes, for the text typed last, and selected rows that stay shown stay
// selected.
TEST(SongListModelFilter, ABigListIsFilteredOnAnotherThread)
{
    QStringList artists;
    const int rows = int(CSongListModel::kFilterOnThisThread) + 5;
    for (int i = 0; i < rows; ++i)
        artists.append(i % 1000 == 0 ? QStringLiteral("Zoë %1").arg(i) : QStringLiteral("Band %1").arg(i));
    const auto songs = memorySongs(artists);
    CSongListModel model;
    model.Fill(songs, kArtist);
    QItemSelectionModel selection(&model);
    selection.select(model.index(1000, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection.select(model.index(5, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QSignalSpy applied(&model, &CSongListModel::filterApplied);
    model.setFilterText(QStringLiteral("zo"));
    model.setFilterText(QStringLiteral("ZOE"));
    model.setFilterText(QStringLiteral("zoe 1"));
    ASSERT_TRUE(applied.wait(60000));
    while (model.filterText() != QStringLiteral("zoe 1") || shownKeys(model).size() > 200)
        ASSERT_TRUE(applied.wait(60000));
    QStringList expected;
    for (int i = 0; i < rows; i += 1000) {
        if (QString::number(i).contains(QLatin1Char('1')))
            expected.append(QStringLiteral("IDX%1").arg(i + 1));
    }
    EXPECT_EQ(shownKeys(model), expected);
    EXPECT_EQ(selection.selectedRows(), QModelIndexList({model.index(0, 0)})) << "Zoë 1000 stays selected";
}
