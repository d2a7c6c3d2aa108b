/*
 * Checks CMP3Playlist against real files in a TestDir: which names AddDirectory keeps and in what
 * order, that name bytes survive tag edits and saved playlists untouched, how 1-based positions
 * and shared song objects behave, how Find matches, and how SavePlaylist writes, fails, encodes
 * awkward names and asks for a target. The helpers turn a collection into plain lists of pointers
 * or path bytes, so one expectation compares a whole result. Songs built by song() have no file,
 * so the tests of positions and Find touch no disk.
 */
#include "cmp3playlist.h"
#include "mcommondialog.h"
#include "qtprinters.h"
#include "tagbytes.h"
#include "testfiles.h"
#include "testuserinteraction.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <climits>

namespace {
// A song held in memory only (no path): its fields are set without a file.
CMP3FilePtr song(const QString &title, const QString &artist, const QString &album, quint8 genre)
{
    // Held through a shared pointer, so the same object can sit in several collections at once,
    // which PlaylistItems relies on.
    auto s = std::make_shared<CMP3File>();
    s->setID3Title(title);
    s->setID3Artist(artist);
    s->setID3Album(album);
    s->setID3GenreID(genre);
    return s;
}

std::vector<CMP3File *> objects(const CMP3Playlist &list)
{
    // Raw pointers compare by identity, so an expectation can tell a shared song from an equal
    // copy.
    std::vector<CMP3File *> result;
    for (int i = 1; i <= list.Count(); ++i)
        result.push_back(list.item(i).get());
    return result;
}

// Gives the path bytes each song holds, in collection order; item() counts from 1, hence the loop
// bounds.
QByteArrayList filenames(const CMP3Playlist &list)
{
    QByteArrayList names;
    for (int i = 1; i <= list.Count(); ++i)
        names.append(list.item(i)->Filename());
    return names;
}

// Answers the dialog instead of the user while it lives.
struct DialogAnswer : TestUserInteraction
{
    // The routine receives the SaveDialogRequest and returns the chosen answer, or an empty
    // optional, which SavePlaylist takes as a cancel.
    explicit DialogAnswer(decltype(saveFile) routine) { saveFile = std::move(routine); }
};
} // namespace

TEST(PlaylistAddDirectory, KeepsNamesEndingInMp3AndReadsTheirTags)
{
    TestDir dir;
    dir.write("song.MP3", Audio(300) + Tag("Song", "Artist"));
    dir.write("notes.txt", "x");
    dir.write("xmp3", Audio(300));
    dir.write("song.mp3.bak", Audio(300));
    dir.write("x.mp3/inner.txt", "x"); // a directory with a song's name
    dir.write("sub/deep.mp3", Audio(300));

    CMP3Playlist library;
    library.AddDirectory(dir.path());
    // The order shows how the walk goes: the folder's own files come first (song.MP3, then xmp3),
    // then what lies in sub. xmp3 is kept because it ends in mp3, though it has no dot;
    // song.mp3.bak, notes.txt and the folder x.mp3 are left out.
    EXPECT_EQ(filenames(library), QByteArrayList({dir.nativeFile("song.MP3"), dir.nativeFile("xmp3"),
                                                 dir.nativeFile("sub/deep.mp3")}));
    ASSERT_EQ(library.Count(), 3);
    EXPECT_EQ(library.item(1)->ID3Artist(), "Artist");
    EXPECT_TRUE(library.item(1)->HasID3());
    // xmp3 holds audio only, so it reads as untagged but is still listed.
    EXPECT_FALSE(library.item(2)->HasID3());

    // Nothing is de-duplicated: the same root again, or one inside it, adds its songs again.
    library.AddDirectory(dir.file("sub") + '|' + dir.file("missing"));
    // Roots are split on '|'. The missing one adds nothing and does not stop the rest, so 3 + 1 =
    // 4.
    EXPECT_EQ(library.Count(), 4);
    EXPECT_EQ(library.item(4)->Filename(), dir.nativeFile("sub/deep.mp3"));
    // Compares the shared pointers, not their contents: both entries have the same path, yet they
    // are two objects.
    EXPECT_NE(library.item(4), library.item(3)) << "a new object per file found";
}

// Names that are not UTF-8, in files and folders: found, their tags read and saved, and
// written into a playlist byte for byte.
TEST(PlaylistAddDirectory, KeepsTheBytesOfNamesThatAreNotUtf8)
{
    TestDir dir;
    struct Case { QByteArray name; QByteArray title; };
    const Case cases[] = {
        {"Bj\xf6rk - J\xf3ga.mp3", "Joga"},
        {"Sigur R\xf3s/Hopp\xedpolla.mp3", "Hoppipolla"},
        {"Sigur R\xf3s/\xc1g\xe6tis byrjun/Sv\xef" "efn-g-englar.mp3", "Svefn"},
    };
    for (const Case &c : cases)
        dir.writeNative(c.name, Audio(300) + Tag(c.title));

    CMP3Playlist library;
    library.AddDirectory(dir.path());
    ASSERT_EQ(library.Count(), 3);
    QByteArray m3u;
    for (int i = 1; i <= 3; ++i) {
        const Case &c = cases[i - 1];
        const CMP3FilePtr song = library.item(i);
        EXPECT_EQ(song->Filename(), dir.nativeFile(c.name));
        EXPECT_EQ(song->ID3Title(), QString::fromLatin1(c.title));
        // The edit is written to the file at once. The last 128 bytes, where the tag lies, must
        // then hold the old title beside the new artist.
        ASSERT_TRUE(song->setID3Artist(QStringLiteral("Saved")));
        EXPECT_EQ(ReadNative(song->Filename()).right(128), Tag(c.title, "Saved"));
        // The expected playlist line is the raw native bytes plus CRLF, with no re-encoding of the
        // Latin-1 characters.
        m3u += dir.nativeFile(c.name) + "\r\n";
    }
    ASSERT_TRUE(library.SavePlaylist(dir.file("out.m3u")));
    EXPECT_EQ(ReadBytes(dir.file("out.m3u")), m3u);
}

// Names that decode alike are still different files: each song keeps its own tag, and an
// edit of one reaches that file alone.
TEST(PlaylistAddDirectory, TwinNamesAreDifferentSongs)
{
    TestDir dir;
    // Decoded as UTF-8, each of the first two lone bytes would become U+FFFD, the very character
    // the third name spells in valid UTF-8. All three would collide if names were kept as text.
    const QByteArray names[] = {"caf\xe9.mp3", "caf\xe8.mp3", "caf\xef\xbf\xbd.mp3"};
    const QByteArray titles[] = {"Latin-1 e acute", "Latin-1 e grave", "Replacement char"};
    // Keeps each file's full bytes from before the edit, to prove afterwards that the other two
    // were not touched.
    QByteArray before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = ReadNative(dir.writeNative(names[i], Audio(300) + Tag(titles[i])));

    CMP3Playlist library;
    library.AddDirectory(dir.path());
    ASSERT_EQ(library.Count(), 3);
    // Byte order: \xe8 < \xe9 < \xef.
    const int position[] = {2, 1, 3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(library.item(position[i])->Filename(), dir.nativeFile(names[i]));
        EXPECT_EQ(library.item(position[i])->ID3Title(), QString::fromLatin1(titles[i]));
    }

    ID3TagEdit edit;
    edit.Title = QStringLiteral("Edited");
    edit.Artist = QStringLiteral("Someone");
    // setID3Tag writes the whole tag, so fields the edit leaves out come out empty, as the
    // expected Tag below shows.
    ASSERT_TRUE(library.item(position[0])->setID3Tag(edit));
    EXPECT_EQ(ReadNative(dir.nativeFile(names[0])), Audio(300) + Tag("Edited", "Someone"));
    EXPECT_EQ(ReadNative(dir.nativeFile(names[1])), before[1]);
    EXPECT_EQ(ReadNative(dir.nativeFile(names[2])), before[2]);
    // The other songs' objects still report their own titles, not the edited one.
    EXPECT_EQ(library.item(position[1])->ID3Title(), QString::fromLatin1(titles[1]));
    EXPECT_EQ(library.item(position[2])->ID3Title(), QString::fromLatin1(titles[2]));
}

// A song 1,000 folders deep, its path three times the system's limit: found, read, edited.
TEST(PlaylistAddDirectory, ReachesASongPastThePathLimit)
{
    TestDir dir;
    QByteArray deep;
    // Each level adds 10 bytes, so 1,000 levels make 10,000 bytes before the file name.
    for (int level = 0; level < 1000; ++level)
        deep += "Sigur R\xf3s/";
    const QByteArray path = dir.writeNative(deep + "song.mp3", Audio(300) + Tag("Deep"));
    // Guards the premise: whatever PATH_MAX is here, the path must exceed it more than twice, or
    // the test proves nothing.
    ASSERT_GT(path.size(), 2 * PATH_MAX);
    dir.writeNative("top.mp3", Audio(300) + Tag("Top"));

    CMP3Playlist library;
    library.AddDirectory(dir.path());
    // top.mp3 comes first because a folder's own files precede what its subfolders hold, even
    // though the folder name sorts before it by bytes.
    ASSERT_EQ(filenames(library), QByteArrayList({dir.nativeFile("top.mp3"), path}));
    const CMP3FilePtr song = library.item(2);
    EXPECT_EQ(song->ID3Title(), "Deep");
    ASSERT_TRUE(song->setID3Title(QStringLiteral("Edited")));
    EXPECT_EQ(ReadNative(path), Audio(300) + Tag("Edited"));

    ASSERT_TRUE(library.SavePlaylist(dir.file("deep.m3u")));
    // The 10,000-byte path goes into the playlist whole, on a single CRLF line.
    EXPECT_EQ(ReadBytes(dir.file("deep.m3u")), dir.nativeFile("top.mp3") + "\r\n" + path + "\r\n");
}

TEST(PlaylistItems, PositionsCountFromOneAndOutsideIsAnError)
{
    CMP3Playlist list;
    // AddMP3 returns the pointer it stored, which the later checks compare by identity.
    const CMP3FilePtr a = list.AddMP3(song("a", "", "", 255));
    const CMP3FilePtr b = list.AddMP3(song("b", "", "", 255));
    const CMP3FilePtr c = list.AddMP3(song("c", "", "", 255));
    // A null song is refused: nullptr comes back and the count stays at 3.
    EXPECT_EQ(list.AddMP3(nullptr), nullptr);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.item(1), a);
    EXPECT_EQ(list.item(3), c);
    // Values on both sides of the 1..3 range, the int extremes included, give a null item and a
    // failed Remove, with no change.
    for (const int outside : {0, -1, 4, INT_MAX, INT_MIN}) {
        EXPECT_EQ(list.item(outside), nullptr) << outside;
        EXPECT_FALSE(list.Remove(outside)) << outside;
    }
    EXPECT_EQ(list.Count(), 3);

    // Removing position 2 drops b and moves c down to position 2.
    EXPECT_TRUE(list.Remove(2));
    EXPECT_EQ(objects(list), (std::vector<CMP3File *>{a.get(), c.get()}));

    // The same objects are shared: a collection added to itself doubles once.
    const CMP3Playlist &returned = list.AddMP3Playlist(list);
    // AddMP3Playlist returns the collection it appended to, here the same one.
    EXPECT_EQ(&returned, &list);
    EXPECT_EQ(objects(list), (std::vector<CMP3File *>{a.get(), c.get(), a.get(), c.get()}));

    CMP3Playlist other;
    other.AddMP3Playlist(list);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // Clear drops only this collection's hold: other still has a, c, a, c.
    EXPECT_EQ(other.item(1), a) << "cleared songs live on where they are held";
    // A change made through a is seen at other's position 3, which holds the same object as
    // position 1.
    a->setID3Title(QStringLiteral("changed"));
    EXPECT_EQ(other.item(3)->ID3Title(), "changed");
}

TEST(PlaylistFind, CriteriaIgnoreCaseAndKeepLibraryOrder)
{
    CMP3Playlist library;
    // The genres are 13, 17 twice, 255, 200 and 79. The cases below show 17 matching Rock exactly,
    // 79 matching only in part, and 255 and 200 matching no genre text.
    const CMP3FilePtr s1 = library.AddMP3(song("Waterloo", "ABBA", "Waterloo", 13));
    const CMP3FilePtr s2 = library.AddMP3(song("Money", "Abbacadabra", "Gold", 17));
    const CMP3FilePtr s3 = library.AddMP3(song("SOS", "abba", "ABBA", 17));
    const CMP3FilePtr s4 = library.AddMP3(song("Untitled", "Other", "", 255));
    const CMP3FilePtr s5 = library.AddMP3(song("Odd", "Other", "", 200));
    const CMP3FilePtr s6 = library.AddMP3(song("Hard", "Other", "Gold", 79));

    using Songs = std::vector<CMP3File *>;
    struct Case { const char *label; QString title, artist, album, genre; bool exact; Songs expected; };
    // An empty criterion constrains nothing. In the all-criteria case, exact artist abba leaves s1
    // and s3, exact album abba leaves s3, and s3's genre 17 matches rock, so only s3 remains.
    const Case cases[] = {
        {"exact artist in lower case", "", "abba", "", "", true, {s1.get(), s3.get()}},
        {"partial artist", "", "abba", "", "", false, {s1.get(), s2.get(), s3.get()}},
        {"exact title", "waterloo", "", "", "", true, {s1.get()}},
        {"partial title is not exact", "water", "", "", "", true, {}},
        {"exact album", "", "", "GOLD", "", true, {s2.get(), s6.get()}},
        {"exact genre skips 255 and 200", "", "", "", "Rock", true, {s2.get(), s3.get()}},
        {"partial genre", "", "", "", "rock", false, {s2.get(), s3.get(), s6.get()}},
        {"every criterion must hold", "", "abba", "abba", "rock", true, {s3.get()}},
        {"no criteria: everything in order", "", "", "", "", true,
         {s1.get(), s2.get(), s3.get(), s4.get(), s5.get(), s6.get()}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(objects(library.Find(c.title, c.artist, c.album, c.genre, c.exact)), c.expected) << c.label;
    EXPECT_EQ(library.Count(), 6) << "the library itself is unchanged";
}

TEST(SavePlaylist, WritesOnePathPerLineWithCrLf)
{
    TestDir dir;
    CMP3Playlist list;
    // The name's bytes are UTF-8 and must appear in the playlist exactly as they are on disk.
    list.Add(dir.writeNative("Caf\xc3\xa9.mp3", Audio(300)));
    list.Add(dir.writeNative("b c.mp3", Audio(300)));
    const QString target = dir.file("out.m3u");
    ASSERT_TRUE(list.SavePlaylist(target));
    // Lines hold absolute paths, built here from the folder's encoded name.
    const QByteArray root = QFile::encodeName(dir.path());
    EXPECT_EQ(ReadBytes(target), root + "/Caf\xc3\xa9.mp3\r\n" + root + "/b c.mp3\r\n");

    // An empty collection replaces the file with an empty one.
    ASSERT_TRUE(CMP3Playlist().SavePlaylist(target));
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_EQ(QFileInfo(target).size(), 0);
}

TEST(SavePlaylist, FailuresReturnFalse)
{
    TestDir dir;
    CMP3Playlist list;
    list.Add(dir.writeNative("a.mp3", Audio(300)));
    // A target in a folder that does not exist fails, and the folder is not created along the way.
    EXPECT_FALSE(list.SavePlaylist(dir.file("missing/out.m3u")));
    EXPECT_FALSE(QFileInfo::exists(dir.file("missing")));
    // mkdir returns the folder's path, so the target is a directory named like a playlist.
    EXPECT_FALSE(list.SavePlaylist(dir.mkdir("folder.m3u")));

    bool result = true;
    // A 5-byte file size limit is smaller than the one path line to be written, so the write runs
    // short.
    WithFileSizeLimit(5, [&] { result = list.SavePlaylist(dir.file("full.m3u")); });
    EXPECT_FALSE(result) << "a full disk is not success";
}

// A line break inside a name cannot stand in an M3U line: such a path goes as a file://
// URI that decodes to the very bytes, and every other path stays as it is.
TEST(SavePlaylist, ANameWithALineBreakIsOneEntryAsAFileUri)
{
    TestDir dir;
    const struct
    {
        QByteArray name;
        bool uri;
    } cases[] = {
        {"a\nb.mp3", true},
        {"c\rd.mp3", true},
        {"crlf\r\n.mp3", true},
        {"Bj\xf6rk\n%41 #1?.mp3", true},                 // not UTF-8, and characters a URI treats specially
        {"line\nfolder/inner.mp3", true},                // the break in a folder's name
        {"plain %41 #1?.mp3", false},
        {"Caf\xc3\xa9.mp3", false},
    };
    // Every file exists with its audio, so at the end each line can be opened back to its content.
    for (const auto &c : cases)
        dir.writeNative(c.name, Audio(300));
    CMP3Playlist list;
    for (const auto &c : cases)
        list.Add(dir.nativeFile(c.name));
    ASSERT_TRUE(list.SavePlaylist(dir.file("out.m3u")));
    const QByteArray bytes = ReadBytes(dir.file("out.m3u"));

    ASSERT_TRUE(bytes.endsWith("\r\n"));
    // The last entry ends in CRLF. Chopping the final \n and splitting on \n gives one piece per
    // entry, each still ending in \r, provided no entry holds a raw break.
    const QByteArrayList lines = bytes.chopped(1).split('\n');
    ASSERT_EQ(lines.size(), list.Count()) << testing::PrintToString(bytes);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray path = dir.nativeFile(cases[i].name);
        ASSERT_TRUE(lines[i].endsWith('\r')) << testing::PrintToString(lines[i]);
        const QByteArray line = lines[i].chopped(1);
        // A lone \r inside an entry would also break the line for a player.
        EXPECT_FALSE(line.contains('\r')) << testing::PrintToString(line);
        if (!cases[i].uri) {
            EXPECT_EQ(line, path);
            continue;
        }
        // What a player does with the line: a file URL whose path decodes to the bytes.
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        ASSERT_TRUE(url.isValid()) << testing::PrintToString(line);
        EXPECT_TRUE(url.isLocalFile()) << testing::PrintToString(line);
        // Comparing the percent-decoded path bytes, rather than a QString, lets names that are not
        // UTF-8 be checked.
        EXPECT_EQ(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()), path) << testing::PrintToString(line);
        // toLocalFile decodes as UTF-8, so it can only match names that are valid UTF-8.
        if (path.isValidUtf8()) {
            EXPECT_EQ(url.toLocalFile(), QString::fromUtf8(path)) << testing::PrintToString(line);
        }
        EXPECT_EQ(ReadNative(QByteArray::fromPercentEncoding(line.mid(7))), Audio(300)) << "names the file";
    }
}

// A playlist replaced on a disk that fills up stays as it was, and no partial file is left.
TEST(SavePlaylist, AFullDiskLeavesTheOldPlaylistAsItWas)
{
    TestDir dir;
    CMP3Playlist old;
    old.Add(dir.writeNative("old.mp3", Audio(300)));
    CMP3Playlist bigger;
    // The paths need not exist. At about 68 bytes a line with CRLF, 400 of them make some 27,000
    // bytes, far past the 1000-byte limit below.
    for (int i = 0; i < 400; ++i)
        bigger.Add("/music/a folder with a long name/" + QByteArray::number(i) + " - a song with a long title.mp3");

    for (const bool realDisk : {true, false}) {
        SCOPED_TRACE(realDisk ? "a small file system filled up" : "the file size limit");
        SmallFileSystem disk(64 * 1024);
        if (realDisk && !disk.ok())
            continue; // not root: the file size limit below stands in
        const QString folder = realDisk ? disk.path() : dir.mkdir(QStringLiteral("limited"));
        const QString target = folder + QStringLiteral("/list.m3u");
        // Saved first, so there is an old playlist for the failed save to leave alone.
        ASSERT_TRUE(old.SavePlaylist(target));
        const QByteArray before = ReadBytes(target);
        ASSERT_FALSE(before.isEmpty());

        bool saved = true;
        if (realDisk) {
            // fill() leaves the disk with no free space, held by the file named filler that is
            // listed below.
            ASSERT_TRUE(disk.fill());
            saved = bigger.SavePlaylist(target);
        } else {
            WithFileSizeLimit(1000, [&] { saved = bigger.SavePlaylist(target); });
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(ReadBytes(target), before);
        // Hidden entries are listed too, so a temporary file named with a leading dot would also
        // show.
        const QStringList expected = realDisk ? QStringList{"filler", "list.m3u"} : QStringList{"list.m3u"};
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), expected)
            << "no temporary file is left";
    }
}

TEST(SavePlaylist, EmptyNameAsksWithTheSaveDialog)
{
    TestDir dir;
    CMP3Playlist list;
    list.Add(dir.writeNative("a.mp3", Audio(300)));

    SaveDialogRequest asked;
    {
        DialogAnswer answer([&](const SaveDialogRequest &request) {
            asked = request;
            // Picks chosen.m3u with filter 1, as a user confirming the dialog would.
            return std::optional<SaveDialogAnswer>({dir.file("chosen.m3u"), 1});
        });
        // An empty name opens the dialog instead of writing anywhere.
        ASSERT_TRUE(list.SavePlaylist(QString()));
    }
    EXPECT_EQ(asked.title, "Save file");
    EXPECT_EQ(asked.nameFilters, QStringList({"M3U Files (*.m3u)"}));
    EXPECT_EQ(asked.filterIndex, 1);
    EXPECT_EQ(asked.defaultSuffix, "m3u");
    EXPECT_TRUE(asked.confirmOverwrite);
    // No name is proposed: the dialog opens with an empty file name and no owner window.
    EXPECT_EQ(asked.fileName, "");
    EXPECT_EQ(asked.owner, nullptr);
    EXPECT_EQ(ReadBytes(dir.file("chosen.m3u")), QFile::encodeName(dir.file("a.mp3")) + "\r\n");

    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    {
        // An empty optional is a cancel, so SavePlaylist returns false.
        DialogAnswer cancel([](const SaveDialogRequest &) { return std::optional<SaveDialogAnswer>(); });
        EXPECT_FALSE(list.SavePlaylist(QString()));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before) << "nothing written";
}
