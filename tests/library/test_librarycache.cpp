#include "clibrarycache.h"
#include "cmp3playlist.h"
#include "mcodepage.h"
#include "mnativepath.h"
#include "qtprinters.h"
#include "songvalues.h"
#include "tagbytes.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
const CodePageId kCyrillic = CodePageByName(u"Windows-1251");

// Songs made in memory, as a scan of a big collection would have read them.
CMP3Playlist syntheticLibrary(int count)
{
    CMP3Playlist library;
    for (int i = 0; i < count; ++i) {
        const QByteArray artist = "Artist " + QByteArray::number(i / 120);
        const QByteArray album = "Album " + QByteArray::number(i / 12);
        const QByteArray title = "Song title number " + QByteArray::number(i);
        CMP3File::Stored stored;
        stored.path = "/home/user/Music/" + artist + '/' + album + '/' + QByteArray::number(i % 12) + ' ' + title + ".mp3";
        stored.root = "/home/user/Music";
        stored.hasIdentity = true;
        stored.device = 2049;
        stored.inode = 13000000 + quint64(i) * 7;
        stored.size = 4000000 + i * 131;
        stored.mtimeNs = 1700000000123456789LL + qint64(i) * 1000003;
        stored.v1Record = Tag(title, artist, album, "2004", V11Comment("", quint8(i % 12 + 1)), 17, '\0').mid(3);
        stored.hasV1 = true;
        library.AddMP3(CMP3File::Restore(stored));
    }
    return library;
}

// A music folder of songs with and without tags in two code pages, and a second folder.
struct MusicFolders
{
    TestDir first;
    TestDir second;
    CMP3Playlist library;
    QByteArrayList folders;

    MusicFolders()
    {
        first.write(QStringLiteral("a/1.mp3"), Audio(200) + Tag("One", "Kino", "Gruppa", "1988",
                                                                  V11Comment("\xea\xe8\xed\xee", 7), 17));
        first.write(QStringLiteral("a/2.MP3"), Audio(300));
        first.write(QStringLiteral("a/short.mp3"), Audio(100));
        first.write(QStringLiteral("b/zero.mp3"), Audio(150) + Tag("Zeros", "Z", {}, {}, {}, 200, '\0'));
        first.writeNative("Bj\xf6rk/Hyperballad.mp3", Audio(200) + Tag("Hyperballad", "Bj\xf6rk", "Post"));
        first.write(QStringLiteral("notes.txt"), "x");
        second.write(QStringLiteral("x.mp3"), Audio(250) + Tag("Caf\xe9", "Ana\xefs", "\xc9t\xe9"));
        folders = {first.native(), QByteArray(), second.native()};
        library.setCodePage(kCyrillic);
        library.AddDirectory(first.path());
        library.setCodePage(kWindows1252);
        library.AddDirectory(second.path());
    }
};

// A byte of the file changed in place.
void flipByte(const QString &path, qint64 offset)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(offset));
    char byte = 0;
    ASSERT_TRUE(file.getChar(&byte));
    ASSERT_TRUE(file.seek(offset));
    ASSERT_TRUE(file.putChar(char(byte ^ 0x5a)));
}

// Runs SQL on the cache file as another program would (its header's marks stay).
void alterCache(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char *error = nullptr;
    const int done = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    EXPECT_EQ(done, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}
} // namespace

// A cache read back gives every song as the scan read it (paths, identity, tag bytes and
// what they show, code pages), in the same order, with the folders and the code page, and
// without opening a song file: the songs' files are gone by then.
TEST(LibraryCache, ReadsBackWhatTheScanRead)
{
    TestDir cacheDir;
    CLibraryCache cache(cacheDir.file(QStringLiteral("library.sqlite")));
    MusicFolders music;
    ASSERT_EQ(music.library.Count(), 6);
    ASSERT_TRUE(cache.Save(music.library, music.folders));
    EXPECT_EQ(entries(cacheDir.path()), QStringList{QStringLiteral("library.sqlite")}) << "no temporary file left";
    EXPECT_EQ(QFile::permissions(cache.Path()) & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                                   | QFileDevice::WriteUser),
              QFileDevice::Permissions()) << "it lists the user's files: owner only";

    const std::vector<Song> scanned = songsOf(music.library);
    QDir(music.first.path()).removeRecursively();
    QDir(music.second.path()).removeRecursively();

    const std::optional<CLibraryCache::Library> loaded = cache.Load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(songsOf(loaded->songs), scanned);
    EXPECT_EQ(loaded->folders, music.folders);
    EXPECT_EQ(loaded->songs.CodePage(), kWindows1252);
    const auto kino = std::find_if(loaded->songs.items().begin(), loaded->songs.items().end(),
                                   [](const CMP3FilePtr &song) { return song->Filename().endsWith("/a/1.mp3"); });
    ASSERT_NE(kino, loaded->songs.items().end());
    EXPECT_EQ((*kino)->ID3Comment(), QStringLiteral("\u043a\u0438\u043d\u043e"));
    EXPECT_EQ((*kino)->ID3Track(), 7);

    // An empty library is a cache too (it spares the scan of folders that hold no song).
    ASSERT_TRUE(cache.Save(CMP3Playlist(), {}));
    const std::optional<CLibraryCache::Library> empty = cache.Load();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->songs.Count(), 0);
    EXPECT_TRUE(empty->folders.isEmpty());
}

// A restored song is the file it was read from: it can be written like a scanned one, and
// a file that stands at its path in another's place is not written.
TEST(LibraryCache, RestoredSongsWriteOnlyTheFileTheyWereReadFrom)
{
    TestDir dir;
    CLibraryCache cache(dir.file(QStringLiteral("library.sqlite")));
    const QString kept = dir.write(QStringLiteral("music/kept.mp3"), Audio(200) + Tag("Kept"));
    const QString replaced = dir.write(QStringLiteral("music/replaced.mp3"), Audio(200) + Tag("Old"));
    CMP3Playlist library;
    library.AddDirectory(dir.file(QStringLiteral("music")));
    ASSERT_TRUE(cache.Save(library, {NativePath(dir.file(QStringLiteral("music")))}));
    // Another program puts a new file in place of one.
    const QString other = dir.write(QStringLiteral("other.mp3"), Audio(200) + Tag("Other"));
    ASSERT_TRUE(QFile::remove(replaced));
    ASSERT_TRUE(QFile::rename(other, replaced));
    const QByteArray replacement = ReadBytes(replaced);

    std::optional<CLibraryCache::Library> loaded = cache.Load();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->songs.Count(), 2);
    CMP3FilePtr keptSong = loaded->songs.item(1);
    CMP3FilePtr replacedSong = loaded->songs.item(2);
    ASSERT_EQ(keptSong->ID3Title(), QStringLiteral("Kept"));
    EXPECT_TRUE(keptSong->setID3Title(QStringLiteral("Written")));
    EXPECT_EQ(ReadBytes(kept), Audio(200) + Tag("Written"));
    EXPECT_FALSE(replacedSong->setID3Title(QStringLiteral("Not here")));
    EXPECT_EQ(ReadBytes(replaced), replacement);
}

// The ID3v1 record is kept packed (its padding shrinks); every record, whatever its bytes,
// comes back exactly.
TEST(LibraryCache, KeepsEveryTagRecordExactly)
{
    const QByteArray tagged = Tag("Title", "Artist", "Album", "1999", V11Comment("c", 3), 12).mid(3);
    QByteArray alternating(125, 'a');
    for (int i = 0; i < 125; i += 2)
        alternating[i] = (i / 2) % 2 ? ' ' : '\0';
    QByteArray twos(125, '\0');
    for (int i = 0; i + 1 < 125; i += 4)
        twos[i] = twos[i + 1] = 'x'; // runs of two zero bytes between pairs of letters
    QByteArray bytes(125, '\0');
    for (int i = 0; i < 125; ++i)
        bytes[i] = char(i * 37 + 11);
    const struct
    {
        const char *what;
        QByteArray record;
    } cases[] = {
        {"all zero", QByteArray(125, '\0')},
        {"all spaces", QByteArray(125, ' ')},
        {"cleared: spaces and no genre", QByteArray(124, ' ') + char(255)},
        {"every byte 0xff", QByteArray(125, char(0xff))},
        {"text filled with zero bytes", Tag("A", "B", "C", {}, {}, 3, '\0').mid(3)},
        {"text filled with spaces", tagged},
        {"no padding at all", QByteArray(125, 'q')},
        {"zero bytes and spaces in turn", alternating},
        {"runs of two", twos},
        {"any bytes", bytes},
        {"spaces then zero bytes", QByteArray(70, ' ') + QByteArray(55, '\0')},
    };
    TestDir dir;
    CLibraryCache cache(dir.file(QStringLiteral("library.sqlite")));
    CMP3Playlist library;
    for (const auto &c : cases) {
        CMP3File::Stored stored;
        stored.path = QByteArray("/m/") + c.what + ".mp3";
        stored.root = "/m";
        stored.v1Record = c.record;
        stored.hasV1 = true;
        library.AddMP3(CMP3File::Restore(stored));
    }
    ASSERT_TRUE(cache.Save(library, {"/m"}));
    const std::optional<CLibraryCache::Library> loaded = cache.Load();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->songs.Count(), library.Count());
    for (int i = 1; i <= library.Count(); ++i) {
        SCOPED_TRACE(cases[i - 1].what);
        EXPECT_EQ(loaded->songs.item(i)->Store().v1Record, cases[i - 1].record);
        EXPECT_EQ(loaded->songs.item(i)->ID3Title(), library.item(i)->ID3Title());
    }
}

// Anything but a whole cache of this version loads as no cache, never as other songs.
TEST(LibraryCache, AnythingButAWholeCacheOfThisVersionIsNoCache)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("library.sqlite"));
    const CMP3Playlist library = syntheticLibrary(300);
    const auto fresh = [&] {
        QFile::remove(path);
        ASSERT_TRUE(CLibraryCache(path).Save(library, {"/home/user/Music"}));
    };
    fresh();
    const QByteArray whole = ReadBytes(path);
    ASSERT_TRUE(CLibraryCache(path).Load());
    const qint64 songData = whole.indexOf("/home/user/Music/Artist 1/"); // inside a song's row
    ASSERT_GT(songData, 0);

    const struct
    {
        const char *what;
        std::function<void()> damage;
    } cases[] = {
        {"missing", [&] { QFile::remove(path); }},
        {"empty", [&] { dir.write(QStringLiteral("library.sqlite"), {}); }},
        {"cut to its header", [&] { dir.write(QStringLiteral("library.sqlite"), whole.left(100)); }},
        {"cut in half", [&] { dir.write(QStringLiteral("library.sqlite"), whole.left(whole.size() / 2)); }},
        {"cut by one page", [&] { dir.write(QStringLiteral("library.sqlite"), whole.left(whole.size() - 4096)); }},
        {"random bytes",
         [&] {
             QByteArray noise(whole.size(), '\0');
             QRandomGenerator random(26);
             for (char &byte : noise)
                 byte = char(random.generate());
             dir.write(QStringLiteral("library.sqlite"), noise);
         }},
        {"random bytes behind a database header",
         [&] {
             QByteArray noise = whole;
             QRandomGenerator random(27);
             for (qsizetype i = 100; i < noise.size(); ++i)
                 noise[i] = char(random.generate());
             dir.write(QStringLiteral("library.sqlite"), noise);
         }},
        {"one byte of a song's path changed", [&] { fresh(); flipByte(path, songData + 20); }},
        {"one byte of a song's row changed", [&] { fresh(); flipByte(path, songData - 3); }},
        // The header's version (offset 60) and program mark (offset 68), big-endian.
        {"another format version", [&] { fresh(); flipByte(path, 63); }},
        {"another program's database", [&] { fresh(); flipByte(path, 71); }},
        {"a folder at its path", [&] { QFile::remove(path); dir.mkdir(QStringLiteral("library.sqlite")); }},
        {"an empty order beside no songs",
         [&] {
             QFile::remove(path);
             ASSERT_TRUE(CLibraryCache(path).Save(CMP3Playlist(), {}));
             alterCache(path, "INSERT INTO listorder VALUES(x'', x'');");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        EXPECT_FALSE(CLibraryCache(path).Load());
        QDir(path).removeRecursively();
        QFile::remove(path);
    }

    fresh();
    {
        UnreadableFile unreadable(path);
        if (unreadable.ok()) {
            EXPECT_FALSE(CLibraryCache(path).Load()) << "unreadable";
        }
    }
    EXPECT_TRUE(CLibraryCache(path).Load()) << "the intact cache is read";
}

// A big library is read in parts at once and joined: what comes back is every song in its
// order, with the list's order kept beside; a byte changed in the last part's rows, or an
// order that is not every position once, means no cache.
TEST(LibraryCache, ABigLibraryComesBackWholeAndInOrder)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("library.sqlite"));
    constexpr int kSongs = 70000; // two parts
    const CMP3Playlist library = syntheticLibrary(kSongs);
    CLibraryCache::ListOrder order{"sorted by title", std::vector<int>(kSongs)};
    for (int i = 0; i < kSongs; ++i)
        order.rows[std::size_t(i)] = (i * 7919) % kSongs; // every position once, mixed
    const QByteArrayList folders = {"/home/user/Music"};
    ASSERT_TRUE(CLibraryCache(path).Save(CLibraryCache::Take(library, folders, order)));

    const std::optional<CLibraryCache::Library> loaded = CLibraryCache(path).Load();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->songs.Count(), kSongs);
    int differing = 0;
    for (int i = 1; i <= kSongs; ++i) {
        const CMP3FilePtr &was = library.item(i);
        const CMP3FilePtr &is = loaded->songs.item(i);
        differing += is->Filename() != was->Filename() || is->ID3Title() != was->ID3Title()
            || is->ReadFileState().inode != was->ReadFileState().inode;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(loaded->order, order);

    const QByteArray whole = ReadBytes(path);
    const qint64 lastPart = whole.indexOf("Song title number 69000.mp3");
    ASSERT_GT(lastPart, 0);
    flipByte(path, lastPart + 5);
    EXPECT_FALSE(CLibraryCache(path).Load()) << "a byte changed in the last part";

    std::vector<int> twice = order.rows;
    twice[10] = twice[11];
    ASSERT_TRUE(CLibraryCache(path).Save(CLibraryCache::Take(library, folders, {"sorted by title", twice})));
    EXPECT_FALSE(CLibraryCache(path).Load()) << "a position twice in the order";
    ASSERT_TRUE(CLibraryCache(path).Save(CLibraryCache::Take(library, folders, {"sorted", {1, 0}})));
    const std::optional<CLibraryCache::Library> unordered = CLibraryCache(path).Load();
    ASSERT_TRUE(unordered);
    EXPECT_TRUE(unordered->order.rows.empty()) << "an order of other songs is not kept";
}

// A cache that cannot be written whole leaves the old one as it was, and no other file.
TEST(LibraryCache, AFailedSaveKeepsTheOldCache)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("library.sqlite"));
    const CMP3Playlist small = syntheticLibrary(3);
    ASSERT_TRUE(CLibraryCache(path).Save(small, {"/home/user/Music"}));
    const QByteArray before = ReadBytes(path);

    const CMP3Playlist big = syntheticLibrary(5000);
    WithFileSizeLimit(before.size() + 8192, [&] { EXPECT_FALSE(CLibraryCache(path).Save(big, {})); });
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("library.sqlite")});
    const std::optional<CLibraryCache::Library> loaded = CLibraryCache(path).Load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->songs.Count(), 3);

    EXPECT_FALSE(CLibraryCache(dir.file(QStringLiteral("gone/library.sqlite"))).Save(small, {}));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("gone"))));
}

// An ID3v2.3 tag of text frames (ISO-8859-1), as a ripper writes it before the audio.
QByteArray v23Tag(const QList<std::pair<QByteArray, QByteArray>> &frames)
{
    QByteArray body;
    for (const auto &[id, text] : frames) {
        const qsizetype size = text.size() + 1;
        body += id;
        for (int shift : {24, 16, 8, 0})
            body += char((size >> shift) & 0xff);
        body += QByteArray(2, '\0') + '\0' + text;
    }
    QByteArray tag = QByteArray("ID3\x03\0\0", 6);
    for (int shift : {21, 14, 7, 0})
        tag += char((body.size() >> shift) & 0x7f);
    return tag + body;
}

// Beside its path a song takes at most 250 bytes: songs with both tags, as rippers tag them.
TEST(LibraryCache, KeepsASongInAtMost250BytesBesideItsPath)
{
    TestDir music;
    TestDir dir;
    constexpr int kSongs = 3000;
    for (int i = 0; i < kSongs; ++i) {
        const QByteArray artist = "Artist " + QByteArray::number(i / 120);
        const QByteArray album = "An Album Title " + QByteArray::number(i / 12);
        const QByteArray title = "A song title of some length " + QByteArray::number(i);
        const QByteArray track = QByteArray::number(i % 12 + 1);
        music.write(QString::fromLatin1(artist + '/' + album + '/' + track + ' ' + title + ".mp3"),
                    v23Tag({{"TIT2", title}, {"TPE1", artist}, {"TALB", album}, {"TYER", "2004"},
                            {"TRCK", track + "/12"}, {"TCON", "Rock"}})
                        + Audio(300) + Tag(title, artist, album, "2004", V11Comment("", quint8(i % 12 + 1)), 17));
    }
    CMP3Playlist library;
    library.AddDirectory(music.path());
    ASSERT_EQ(library.Count(), kSongs);
    const QString path = dir.file(QStringLiteral("library.sqlite"));
    // With the list's order, as the window writes it.
    std::vector<int> rows(std::size_t(library.Count()));
    std::iota(rows.begin(), rows.end(), 0);
    ASSERT_TRUE(CLibraryCache(path).Save(CLibraryCache::Take(library, {music.native()}, {"sorted", rows})));
    qint64 paths = 0;
    for (const CMP3FilePtr &song : library.items())
        paths += song->Filename().size();
    const qint64 beside = (QFileInfo(path).size() - paths) / library.Count();
    RecordProperty("BytesPerSongBesidePath", int(beside));
    std::cout << "cache: " << QFileInfo(path).size() << " bytes, " << beside << " a song beside its path (ID3v2 "
              << (library.item(1)->ID3v2Version() ? "read" : "not read") << ")\n";
    EXPECT_LE(beside, 250);
}

namespace {
// A song as a scan of the folder would keep it, with the file's identity where one exists.
CMP3File::Stored storedSong(const QByteArray &path, const QByteArray &root)
{
    CMP3File::Stored stored;
    stored.path = path;
    stored.root = root;
    struct stat st {};
    if (::stat(path.constData(), &st) == 0) {
        stored.hasIdentity = true;
        stored.device = st.st_dev;
        stored.inode = st.st_ino;
        stored.size = st.st_size;
        stored.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        stored.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    }
    stored.v1Record = Tag("Planted").mid(3);
    return stored;
}
} // namespace

// The cache is read only from the user's own regular file that no one else may write: a
// FIFO in its place (which would keep the start waiting for a writer forever), a link, a
// file others may write or another user's file loads as no cache, at once.
TEST(LibraryCache, OnlyTheUsersOwnRegularFileIsRead)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("library.sqlite"));
    const QString elsewhere = dir.file(QStringLiteral("elsewhere.sqlite"));
    const QByteArray native = QFile::encodeName(path);
    ASSERT_TRUE(CLibraryCache(elsewhere).Save(syntheticLibrary(3), {"/home/user/Music"}));
    ASSERT_TRUE(CLibraryCache(elsewhere).Load());
    const struct
    {
        const char *what;
        std::function<void()> make;
        bool needsRoot;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(native.constData(), 0600), 0); }, false},
        {"a link to a whole cache", [&] { ASSERT_TRUE(QFile::link(elsewhere, path)); }, false},
        {"writable by others",
         [&] {
             ASSERT_TRUE(QFile::copy(elsewhere, path));
             ASSERT_EQ(::chmod(native.constData(), 0666), 0);
         },
         false},
        {"writable by the group",
         [&] {
             ASSERT_TRUE(QFile::copy(elsewhere, path));
             ASSERT_EQ(::chmod(native.constData(), 0620), 0);
         },
         false},
        {"another user's",
         [&] {
             ASSERT_TRUE(QFile::copy(elsewhere, path));
             ASSERT_EQ(::chmod(native.constData(), 0600), 0);
             ASSERT_EQ(::chown(native.constData(), 4321, 4321), 0);
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) {
            std::printf("  (skipped \"%s\": giving a file away needs root)\n", c.what);
            continue;
        }
        c.make();
        EXPECT_FALSE(CLibraryCache(path).Load());
        ASSERT_EQ(::unlink(native.constData()), 0);
    }
    ASSERT_TRUE(QFile::copy(elsewhere, path));
    ASSERT_EQ(::chmod(native.constData(), 0600), 0);
    EXPECT_TRUE(CLibraryCache(path).Load()) << "the user's own copy is read";
}

// A cache whose tables are not exactly those this version writes is no cache: no view
// (a recursive one would run forever), trigger, index, other table or other column is
// ever read from or run.
TEST(LibraryCache, OnlyExactlyTheTablesOfThisVersionAreRead)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("library.sqlite"));
    const struct
    {
        const char *what;
        const char *sql;
    } cases[] = {
        {"the songs a recursive view",
         "DROP TABLE songs; CREATE VIEW songs(id, path, root, flags, device, inode, size, mtime, ctime, codepage, v1, v2)"
         " AS WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r)"
         " SELECT x, '/home/user/Music/a.mp3', 0, 0, 0, 0, 0, 0, 0, 0, x'', NULL FROM r;"},
        {"the folders a view", "DROP TABLE folders; CREATE VIEW folders(id, path) AS SELECT 0, '/home/user/Music';"},
        {"an index", "CREATE INDEX byPath ON songs(path);"},
        {"a trigger", "CREATE TRIGGER t AFTER INSERT ON roots BEGIN DELETE FROM songs; END;"},
        {"another table", "CREATE TABLE more(x);"},
        {"another column", "ALTER TABLE songs ADD COLUMN more INTEGER;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        ASSERT_TRUE(CLibraryCache(path).Save(syntheticLibrary(3), {"/home/user/Music"}));
        alterCache(path, c.sql);
        EXPECT_FALSE(CLibraryCache(path).Load());
    }
}

// A value far beyond what a library holds means damage, not a song: a path of 20 MB (which
// once froze the window for half a minute at 1.4 GB) or such a music folder loads as no
// cache. A path of 64 KiB, deeper than the system's path limit, is still a song.
TEST(LibraryCache, AValueBeyondItsBoundIsNoCache)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("library.sqlite"));
    const QByteArray root = "/home/user/Music";
    const QByteArray deep = root + '/' + QByteArray(64 * 1024 - root.size() - 5, 'd') + ".mp3";
    const QByteArray huge = root + '/' + QByteArray(20 * 1024 * 1024, 'x') + ".mp3";
    ASSERT_EQ(deep.size(), 64 * 1024);
    const struct
    {
        const char *what;
        QByteArray songPath;
        QString folder;
        bool loads;
    } cases[] = {
        {"a path of 64 KiB", deep, QString::fromLatin1(root), true},
        {"a path of 64 KiB and a byte", deep + 'x', QString::fromLatin1(root), false},
        {"a path of 20 MB", huge, QString::fromLatin1(root), false},
        {"a music folder of 20 MB", root + "/a.mp3", QString::fromLatin1(root) + QString(20 * 1024 * 1024, u'x'), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CLibraryCache::Contents contents;
        contents.songs.push_back(storedSong(c.songPath, root));
        contents.folders = {NativePath(c.folder), root};
        ASSERT_TRUE(CLibraryCache(path).Save(contents));
        const std::optional<CLibraryCache::Library> loaded = CLibraryCache(path).Load();
        EXPECT_EQ(bool(loaded), c.loads);
        if (loaded && c.loads) {
            ASSERT_EQ(loaded->songs.Count(), 1);
            EXPECT_EQ(loaded->songs.item(1)->Filename(), c.songPath);
        }
    }
}

// A song is read from the cache only when its path lies inside its music folder, one of
// the absolute folders the cache lists, by plain names; any other row is left out (and the
// list's order with it). A row planted to name a file outside, with that file's identity,
// size and times, once made the next save append a tag to it (~/.profile).
TEST(LibraryCache, SongsOutsideTheirMusicFolderAreLeftOut)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("library.sqlite"));
    const QByteArray music = QFile::encodeName(dir.mkdir(QStringLiteral("music")));
    const QByteArray profileBytes = "# ~/.profile\nexport PATH=$HOME/bin:$PATH\n";
    const QByteArray profile = QFile::encodeName(dir.write(QStringLiteral("home/.profile"), profileBytes));
    const QByteArray song = QFile::encodeName(dir.write(QStringLiteral("music/a.mp3"), Audio(200) + Tag("Song")));
    const QByteArray home = QFile::encodeName(dir.file(QStringLiteral("home")));
    const struct
    {
        const char *what;
        QByteArray path;
        QByteArray root;
        bool kept;
    } rows[] = {
        {"inside", song, music, true},
        {"outside, the song's folder named", profile, music, false},
        {"through ..", music + "/../home/.profile", music, false},
        {"through .. to a song's name", music + "/../music/a.mp3", music, false},
        {"through .", music + "/./a.mp3", music, false},
        {"an empty name", music + "//a.mp3", music, false},
        {"a folder that only begins alike", music + "x/a.mp3", music, false},
        {"its folder not a listed one", home + "/b.mp3", home, false},
        {"no folder", music + "/b.mp3", QByteArray(), false},
        {"not a song's name", music + "/notes.txt", music, false},
        {"the folder itself", music, music, false},
        {"a zero byte", music + "/b.mp3" + QByteArray(1, '\0') + "/../../home/.profile", music, false},
        {"inside, not there (yet)", music + "/sub/c.mp3", music, true},
    };
    CLibraryCache::Contents contents;
    for (const auto &row : rows)
        contents.songs.push_back(storedSong(row.path, row.root));
    contents.folders = {music, "music"};
    contents.order.signature = "sorted";
    for (int i = 0; i < int(std::size(rows)); ++i)
        contents.order.rows.push_back(i);
    ASSERT_TRUE(CLibraryCache(path).Save(contents));

    const std::optional<CLibraryCache::Library> loaded = CLibraryCache(path).Load();
    ASSERT_TRUE(loaded);
    QByteArrayList paths;
    for (const CMP3FilePtr &s : loaded->songs.items())
        paths.append(s->Filename());
    QByteArrayList kept;
    for (const auto &row : rows) {
        if (row.kept)
            kept.append(row.path);
    }
    EXPECT_EQ(paths, kept);
    EXPECT_TRUE(loaded->order.rows.empty()) << "an order of songs left out is not kept";

    // What a save of every song shown reaches: the songs inside alone.
    for (const CMP3FilePtr &s : loaded->songs.items())
        s->setID3Genre(QStringLiteral("Rock"));
    EXPECT_EQ(ReadNative(profile), profileBytes);
    CMP3File inside;
    inside.setFilename(song);
    EXPECT_EQ(inside.ID3Genre(), QStringLiteral("Rock"));

    // A relative music folder holds no song: its songs would be other files elsewhere.
    CLibraryCache::Contents relative;
    relative.songs.push_back(storedSong("music/a.mp3", "music"));
    relative.folders = {"music"};
    ASSERT_TRUE(CLibraryCache(path).Save(relative));
    const std::optional<CLibraryCache::Library> fromRelative = CLibraryCache(path).Load();
    ASSERT_TRUE(fromRelative);
    EXPECT_EQ(fromRelative->songs.Count(), 0);
}

// A write of the cache that ended half-way (the program was killed) leaves its temporary
// file; the next start removes such files once they are ten minutes old: only the user's
// own regular files of exactly that name, nothing else in the folder.
TEST(LibraryCache, LeftoversOfAnUnfinishedWriteAreRemovedOnceOld)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("library.sqlite"));
    ASSERT_TRUE(CLibraryCache(path).Save(syntheticLibrary(2), {"/home/user/Music"}));
    // A leftover named as the cache's write names it.
    QTemporaryFile made(path + QStringLiteral(".XXXXXX"));
    ASSERT_TRUE(made.open());
    made.setAutoRemove(false);
    const QString madeName = QFileInfo(made.fileName()).fileName();
    made.close();
    const QString victim = dir.write(QStringLiteral("elsewhere/library.sqlite.Target"), "theirs");
    const struct
    {
        QString name;
        const char *kind; // "file", "folder", "link", "other owner"
        int minutesOld;
        bool removed;
    } cases[] = {
        {madeName, "file", 11, true},
        {QStringLiteral("library.sqlite.Ab3dE9"), "file", 60 * 24, true},
        {QStringLiteral("library.sqlite.aaaaaa"), "file", 9, false},
        {QStringLiteral("library.sqlite"), "file", 60, false},
        {QStringLiteral("library.sqlite.Ab3dE"), "file", 60, false},
        {QStringLiteral("library.sqlite.Ab3dE9x"), "file", 60, false},
        {QStringLiteral("library.sqlite.Ab3-E9"), "file", 60, false},
        {QStringLiteral("library.sqlite-journal"), "file", 60, false},
        {QStringLiteral("xlibrary.sqlite.Ab3dE9"), "file", 60, false},
        {QStringLiteral("settings.ini"), "file", 60, false},
        {QStringLiteral("library.sqlite.Folder"), "folder", 60, false},
        {QStringLiteral("library.sqlite.Linked"), "link", 60, false},
        {QStringLiteral("library.sqlite.Theirs"), "other owner", 60, false},
    };
    for (const auto &c : cases) {
        const QByteArray name = QFile::encodeName(dir.file(c.name));
        const QByteArray kind(c.kind);
        if (kind == "other owner" && ::geteuid() != 0)
            continue;
        if (kind == "folder") {
            ASSERT_EQ(::mkdir(name.constData(), 0700), 0);
        } else if (kind == "link") {
            ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), name.constData()), 0);
        } else if (!QFileInfo::exists(dir.file(c.name))) {
            dir.write(c.name, "x");
        }
        if (kind == "other owner") {
            ASSERT_EQ(::chown(name.constData(), 4321, 4321), 0);
        }
        const timespec old[2] = {{::time(nullptr) - 60 * c.minutesOld, 0}, {::time(nullptr) - 60 * c.minutesOld, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), old, AT_SYMLINK_NOFOLLOW), 0);
    }
    // What the link leads to is old too, and not the program's.
    const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(victim).constData(), old, 0), 0);

    CLibraryCache(path).RemoveLeftovers();
    for (const auto &c : cases) {
        if (QByteArray(c.kind) == "other owner" && ::geteuid() != 0)
            continue;
        struct stat st {};
        const bool there = ::lstat(QFile::encodeName(dir.file(c.name)).constData(), &st) == 0;
        EXPECT_NE(there, c.removed) << qPrintable(c.name);
    }
    EXPECT_EQ(ReadBytes(victim), "theirs");
    EXPECT_TRUE(CLibraryCache(path).Load()) << "the cache itself stays";
}
