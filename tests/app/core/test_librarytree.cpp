// The library tree's nodes without a window, and the scan's count line.
#include "clibrarytreemodel.h"
#include "cmp3playlist.h"
#include "mcodepage.h"
#include "mcollation.h"
#include "memorysong.h"
#include "msettings.h"
#include "msonglist.h"
#include "testcodepages.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QLocale>
#include <QStringList>

#include <array>
#include <random>

namespace {
// The tree built from songs held in memory.
class LibraryTree : public ::testing::Test
{
protected:
    // Every song gets the title "t" and the given artist and album, and all are added before one
    // Build, so each test sees the tree of exactly these songs in this order.
    void build(std::initializer_list<std::array<const char *, 2>> artistAlbum)
    {
        for (const auto &[artist, album] : artistAlbum)
            library.AddMP3(MemorySong(QStringLiteral("t"), QString::fromUtf8(artist), QString::fromUtf8(album)));
        model.Build(library);
    }
    QStringList children(const QString &key)
    {
        const QModelIndex parent = key.isEmpty() ? QModelIndex() : model.indexOfKey(key);
        QStringList texts;
        for (int row = 0; row < model.rowCount(parent); ++row)
            texts.append(CLibraryTreeModel::Key(model.index(row, 0, parent)));
        return texts;
    }
    CMP3Playlist library;
    CLibraryTreeModel model;
};
} // namespace

TEST_F(LibraryTree, SongsMakeNodesOnlyForTheValuesTheyHave)
{
    // An artist of two spaces and an album of "\0", which fromUtf8 reads as empty, make no node,
    // so only Solo and Loose join the three top nodes, five in all.
    build({{"", ""}, {"Solo", ""}, {"", "Loose"}, {"  ", "\0"}});
    EXPECT_EQ(children(""), QStringList({"1-All", "1-Artists", "1-Albums"}));
    EXPECT_EQ(children("1-All"), QStringList());
    EXPECT_EQ(children("1-Artists"), QStringList({"2-Solo"}));
    EXPECT_EQ(children("2-Solo"), QStringList()) << "an artist without an album has no album node";
    EXPECT_EQ(children("1-Albums"), QStringList({"3-Loose"}));
    EXPECT_EQ(model.nodeCount(), 5);
}

TEST_F(LibraryTree, AnAlbumNameSharedByTwoArtistsHasOneAlbumNodeAndOneUnderEach)
{
    // Alpha's second identical pair adds nothing, and Alpha sorts before Beta though Beta came
    // first.
    build({{"Beta", "Greatest Hits"}, {"Alpha", "Greatest Hits"}, {"Alpha", "Greatest Hits"}});
    EXPECT_EQ(children("1-Albums"), QStringList({"3-Greatest Hits"}));
    EXPECT_EQ(children("1-Artists"), QStringList({"2-Alpha", "2-Beta"}));
    EXPECT_EQ(children("2-Alpha"), QStringList({"4-Alpha - Greatest Hits"}));
    EXPECT_EQ(children("2-Beta"), QStringList({"4-Beta - Greatest Hits"}));
    EXPECT_EQ(CLibraryTreeModel::Text(model.indexOfKey("4-Beta - Greatest Hits")), QStringLiteral("Greatest Hits"));
}

TEST_F(LibraryTree, TheFirstPairToFormAnArtistAlbumKeyTakesIt)
{
    // "P - Q" with "R" and "P" with "Q - R" both form "4-P - Q - R".
    build({{"P - Q", "R"}, {"P", "Q - R"}});
    // Both pairs form the same "4-" key; the first song's artist keeps it, while artist P and both
    // albums still get their own nodes.
    EXPECT_EQ(children("2-P - Q"), QStringList({"4-P - Q - R"}));
    EXPECT_EQ(children("2-P"), QStringList()) << "the second pair's key is taken";
    EXPECT_EQ(children("1-Albums"), QStringList({"3-Q - R", "3-R"}));
}

TEST_F(LibraryTree, KeysIgnoreLetterCaseAndTheFirstSongNamesTheNode)
{
    build({{"ABBA", "Gold"}, {"Abba", "GOLD"}, {"abba", "Arrival"}});
    EXPECT_EQ(children("1-Artists"), QStringList({"2-ABBA"}));
    // A lookup in another letter case finds the node, and its text is the spelling of the first
    // song, "ABBA".
    EXPECT_EQ(CLibraryTreeModel::Text(model.indexOfKey("2-abba")), QStringLiteral("ABBA"));
    // Each "4-" key keeps the spelling of the song that first formed it, so Arrival, first met
    // with "abba", is keyed "4-abba - Arrival".
    EXPECT_EQ(children("2-ABBA"), QStringList({"4-abba - Arrival", "4-ABBA - Gold"}));
    EXPECT_EQ(children("1-Albums"), QStringList({"3-Arrival", "3-Gold"}));
    EXPECT_TRUE(model.NodeExists("3-gOLD"));
    // A key must match whole apart from case; a longer text with the same start is another node.
    EXPECT_FALSE(model.NodeExists("3-Golden"));
    EXPECT_FALSE(model.indexOfKey("2-Nobody").isValid());
}

TEST_F(LibraryTree, ChildrenAreSortedByTextWhateverTheLibraryOrder)
{
    build({{"zed", "3"}, {"Mike", "b"}, {"alpha", "C"}, {"Mike", "A"}, {"Ömer", "x"}});
    EXPECT_EQ(children("1-Artists"), QStringList({"2-alpha", "2-Mike", "2-Ömer", "2-zed"}));
    EXPECT_EQ(children("2-Mike"), QStringList({"4-Mike - A", "4-Mike - b"}));
    // The collator puts digits before letters and ignores case, giving 3, A, b, C, x, and places
    // Ömer among the O's where code-unit order would put it after zed.
    EXPECT_EQ(children("1-Albums"), QStringList({"3-3", "3-A", "3-b", "3-C", "3-x"}));
    // Every index knows its place: parent() and index() agree.
    const QModelIndex mikeB = model.indexOfKey("4-Mike - b");
    // index() rebuilt from row and parent must equal the node itself, so the tree can be walked
    // both ways.
    EXPECT_EQ(model.index(mikeB.row(), 0, mikeB.parent()), mikeB);
    EXPECT_EQ(CLibraryTreeModel::Key(mikeB.parent()), QStringLiteral("2-Mike"));
    EXPECT_EQ(CLibraryTreeModel::NodeKeyPrefix(mikeB), QStringLiteral("4-"));
}

TEST_F(LibraryTree, ARebuildStartsFromNothing)
{
    build({{"Old", "Gone"}});
    // The library is emptied between the builds, so a node still found could only come from the
    // model's earlier build.
    library.Clear();
    build({{"New", ""}});
    EXPECT_FALSE(model.NodeExists("2-Old"));
    EXPECT_FALSE(model.NodeExists("3-Gone"));
    EXPECT_EQ(children("1-Artists"), QStringList({"2-New"}));
}

// The tree and the list texts are made from the tags' bytes: each song's bytes read in its
// own code page, so equal bytes in two code pages are two names.
TEST_F(LibraryTree, NodesAndListTextsReadEachSongInItsCodePage)
{
    LoadAppSettings();
    const CodePageId cyrillic = CodePageByName(u"Windows-1251");
    const CodePageId japanese = CodePageByName(u"Shift_JIS");
    const struct
    {
        CodePageId codePage;
        const char *artist;
        const char *album;
        const char *title;
    } songs[] = {
        {cyrillic, "Кино", "Группа крови", "Звезда"},
        {kWindows1252, "Êèíî", "Ãðóïïà êðîâè", "Çâåçäà"}, // the same bytes as the song above
        {japanese, "東京事変", "教育", "群青日和"},
        {cyrillic, "кино", "Группа крови", "Кукушка"}, // the first song's nodes, case ignored
        {japanese, "東京", "教育", "%1"},
    };
    // Each song's code page is set before its tags, and every setter must report success for these
    // texts.
    for (const auto &song : songs) {
        auto made = std::make_shared<CMP3File>();
        made->setCodePage(song.codePage);
        EXPECT_TRUE(made->setID3Artist(QString::fromUtf8(song.artist)));
        EXPECT_TRUE(made->setID3Album(QString::fromUtf8(song.album)));
        EXPECT_TRUE(made->setID3Title(QString::fromUtf8(song.title)));
        library.AddMP3(made);
    }
    // Songs 1 and 2 hold the same artist bytes, so any difference in their nodes comes from the
    // code page alone; item() counts from 1.
    EXPECT_EQ(library.item(1)->ID3FieldBytes(CMP3File::ArtistField).view(),
              library.item(2)->ID3FieldBytes(CMP3File::ArtistField).view());
    model.Build(library);
    QStringList artists = children("1-Artists");
    // Sorted by code unit here, as only which nodes exist is checked, not the collator's order
    // across scripts.
    artists.sort();
    EXPECT_EQ(artists, QStringList({"2-Êèíî", "2-Кино", "2-東京", "2-東京事変"}));
    QStringList albums = children("1-Albums");
    albums.sort();
    EXPECT_EQ(albums, QStringList({"3-Ãðóïïà êðîâè", "3-Группа крови", "3-教育"}));
    EXPECT_EQ(children("2-Кино"), QStringList({"4-Кино - Группа крови"}));
    EXPECT_EQ(children("2-東京"), QStringList({"4-東京 - 教育"}));
    // Three top nodes, four artists (the fourth song's кино folds into Кино), three albums and
    // four artist-album pairs.
    EXPECT_EQ(model.nodeCount(), 3 + 4 + 3 + 4);

    // The list's texts: each as the song's getters read, straight into one buffer.
    QString texts;
    QString expected;
    for (int i = 1; i <= library.Count(); ++i) {
        const CMP3File &song = *library.item(i);
        // AppendSongText adds to the end of the same buffer with no separator between songs, and
        // the title "%1" must come through as typed.
        AppendSongText(song, texts);
        expected += song.ID3Artist() + QStringLiteral(" - [") + song.ID3Album() + QStringLiteral("] - ")
            + song.ID3Title();
    }
    EXPECT_EQ(texts, QStringLiteral("Кино - [Группа крови] - Звезда"
                                    "Êèíî - [Ãðóïïà êðîâè] - Çâåçäà"
                                    "東京事変 - [教育] - 群青日和"
                                    "кино - [Группа крови] - Кукушка"
                                    "東京 - [教育] - %1"));
    EXPECT_EQ(texts, expected);
}

// A library far bigger than the build's look-ahead, in a shuffled order, with names that
// differ only in letter case or accents, empty fields, and two code pages: the tree is the
// one a plain reading of the rules gives, song after song.
TEST_F(LibraryTree, ABigLibraryGivesWhatTheRulesGiveSongBySong)
{
    const QStringList names = {"Abba", "ABBA", "abba", "Mötley", "Motley", "MÖTLEY", "Zed", "zed", "Édith", "Edith",
                               "", "Gold", "GOLD", "Arrival", "Alpha - Beta", "Alpha", "Beta - Gold", "Ümit"};
    // A fixed seed makes the 3000 songs the same on each run; about one song in four gets the
    // Cyrillic code page.
    std::mt19937 random(5);
    const CodePageId cyrillic = CodePageByName(u"Windows-1251");
    for (int i = 0; i < 3000; ++i) {
        auto song = std::make_shared<CMP3File>();
        song->setCodePage(random() % 4 == 0 ? cyrillic : kWindows1252);
        song->setID3Artist(names[int(random() % names.size())]);
        song->setID3Album(names[int(random() % names.size())]);
        library.AddMP3(song);
    }
    model.Build(library);

    // The rules: keys ignore letter case, the first song to bring a key names its node, an
    // album goes under the artist of the first song to form its "4-" key, and children are
    // sorted by the collator, equal texts in the order they came.
    struct Expected
    {
        QString key;
        QString text;
        QString parent;
    };
    std::vector<Expected> nodes;
    QHash<QString, qsizetype> nodeOfKey; // case-folded key -> place in nodes
    const auto add = [&](const QString &key, const QString &text, const QString &parent) {
        // A key already known in any letter case returns the stored node's key, so a later
        // spelling makes no node and a "4-" node's parent is the first spelling of its artist, as
        // in the model.
        if (nodeOfKey.contains(key.toCaseFolded()))
            return nodes[std::size_t(nodeOfKey.value(key.toCaseFolded()))].key;
        nodeOfKey.insert(key.toCaseFolded(), qsizetype(nodes.size()));
        nodes.push_back({key, text, parent});
        return key;
    };
    for (const CMP3FilePtr &song : library.items()) {
        // The expected tree is read back through the getters, so whatever each code page kept of a
        // name is what the rules see.
        const QString artist = song->ID3Artist();
        const QString album = song->ID3Album();
        const QString artistKey = artist.isEmpty() ? QString() : add("2-" + artist, artist, "1-Artists");
        if (!album.isEmpty())
            add("3-" + album, album, "1-Albums");
        if (!artist.isEmpty() && !album.isEmpty())
            add("4-" + artist + " - " + album, album, artistKey);
    }
    const QCollator collator = TextCollator();
    for (const QString parent : {"1-Artists", "1-Albums"}) {
        QStringList wanted;
        std::vector<const Expected *> kids;
        for (const Expected &node : nodes) {
            if (node.parent == parent)
                kids.push_back(&node);
        }
        // stable_sort keeps texts the collator finds equal in the order their nodes were first
        // added, which the model must match.
        std::stable_sort(kids.begin(), kids.end(),
                         [&](const Expected *a, const Expected *b) { return collator.compare(a->text, b->text) < 0; });
        for (const Expected *kid : kids) {
            wanted.append(kid->key);
            if (parent != "1-Artists")
                continue;
            // The artist's albums.
            std::vector<const Expected *> albums;
            for (const Expected &node : nodes) {
                if (node.parent == kid->key)
                    albums.push_back(&node);
            }
            std::stable_sort(albums.begin(), albums.end(),
                             [&](const Expected *a, const Expected *b) { return collator.compare(a->text, b->text) < 0; });
            QStringList wantedAlbums;
            for (const Expected *album : albums)
                wantedAlbums.append(album->key);
            EXPECT_EQ(children(kid->key), wantedAlbums) << qPrintable(kid->key);
            EXPECT_EQ(CLibraryTreeModel::Text(model.indexOfKey(kid->key)), kid->text);
        }
        EXPECT_EQ(children(parent), wanted);
    }
    // The model must hold no node beyond the three top ones and those the rules made.
    EXPECT_EQ(model.nodeCount(), 3 + int(nodes.size()));
}

TEST(ScanProgressText, CountsTheSongsInTheUsersLanguage)
{
    // The default locale is saved and put back at the end; a failed EXPECT does not stop the test,
    // so the restore runs and later tests keep their locale.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(ScanProgressText(0), QStringLiteral(u"Scanning\u2026 0 songs"));
    EXPECT_EQ(ScanProgressText(1), QStringLiteral(u"Scanning\u2026 1 song"));
    // One song is singular and zero or more are plural, and the count is grouped as the locale
    // writes it: a comma in US English, a dot in German.
    EXPECT_EQ(ScanProgressText(41200), QStringLiteral(u"Scanning\u2026 41,200 songs"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ScanProgressText(1000000), QStringLiteral(u"Scanning\u2026 1.000.000 songs"));
    QLocale::setDefault(before);
}
