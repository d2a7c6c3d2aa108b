#include "cmp3file.h"
#include "cmp3playlist.h"
#include "qtprinters.h"
#include "tagbytes.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct Fields
{
    bool hasID3;
    QString title, artist, album, year, comment;
    int genreID;
    QString genre;
};

void expectFields(const CMP3File &song, const Fields &want, const char *label)
{
    SCOPED_TRACE(label);
    EXPECT_EQ(song.HasID3(), want.hasID3);
    EXPECT_EQ(song.ID3Title(), want.title);
    EXPECT_EQ(song.ID3Artist(), want.artist);
    EXPECT_EQ(song.ID3Album(), want.album);
    EXPECT_EQ(song.ID3Year(), want.year);
    EXPECT_EQ(song.ID3Comment(), want.comment);
    EXPECT_EQ(song.ID3GenreID(), want.genreID);
    EXPECT_EQ(song.ID3Genre(), want.genre);
}

CMP3File songAt(const QByteArray &path)
{
    CMP3File song;
    song.setFilename(path);
    return song;
}

CMP3File songAt(const QString &path)
{
    return songAt(QFile::encodeName(path));
}

// The 128 bytes at the end of the file.
QByteArray tagOf(const QString &path)
{
    return ReadBytes(path).right(128);
}
} // namespace

TEST(MP3FileRead, CleansAndDecodesFields)
{
    const Fields untagged{false, "", "", "", "", "", 255, ""};
    struct Case { const char *label; QByteArray bytes; Fields want; };
    const Case cases[] = {
        {"plain tag", Audio(500) + Tag("Title", "Artist", "Album", "1999", "Comment", 17),
         {true, "Title", "Artist", "Album", "1999", "Comment", 17, "Rock"}},
        {"lower-case marker", Audio(500) + "tag" + Tag("Title").mid(3), untagged},
        {"128-byte file that is only a tag", Tag("Title", "Artist", "Album", "1999", "", 17), untagged},
        {"129-byte file is examined", Audio(1) + Tag("Title"), {true, "Title", "", "", "", "", 255, ""}},
        {"zero bytes at the end", Audio(200) + Tag("Hello", "", "", "", "", 0, '\0'),
         {true, "Hello", "", "", "", "", 0, "Blues"}},
        {"zero byte inside, spaces after", Audio(200) + Tag(QByteArray("He\0llo", 6)),
         {true, "Hello", "", "", "", "", 255, ""}},
        {"outer spaces go, tabs stay", Audio(200) + Tag("  two  words ", "\tx"),
         {true, "two  words", "\tx", "", "", "", 255, ""}},
        {"comment ending in NUL and 5: a track number", Audio(200) + Tag("", "", "", "", Field("c", 28) + QByteArray("\0\5", 2)),
         {true, "", "", "", "", "c", 255, ""}},
        {"genre 200 has no name", Audio(200) + Tag("T", "", "", "", "", 200), {true, "T", "", "", "", "", 200, ""}},
        {"Windows-1252", Audio(200) + Tag("\x80 caf\xe9", "\x9f"),
         {true, QStringLiteral(u"\u20ac caf\u00e9"), QStringLiteral(u"\u0178"), "", "", "", 255, ""}},
    };
    TestDir dir;
    for (const Case &c : cases)
        expectFields(songAt(dir.write("song.mp3", c.bytes)), c.want, c.label);
}

TEST(MP3FileRead, NewObjectAndMissingFile)
{
    expectFields(CMP3File(), {false, "", "", "", "", "", 255, ""}, "new object");

    TestDir dir;
    const QString missing = dir.file("gone.mp3");
    expectFields(songAt(missing), {false, "", "", "", "", "", 255, ""}, "missing file");
    EXPECT_FALSE(QFileInfo::exists(missing)) << "a read creates nothing";

    // A path naming no song file changes nothing the object already holds.
    CMP3File song = songAt(dir.write("a.mp3", Audio(300) + Tag("Kept", "", "", "", "", 3)));
    const Fields kept{true, "Kept", "", "", "", "", 3, "Dance"};
    song.setFilename(QFile::encodeName(missing));
    expectFields(song, kept, "then a missing file");
    song.setFilename(QFile::encodeName(dir.mkdir("folder.mp3")));
    expectFields(song, kept, "then a directory");
    song.setFilename(QFile::encodeName(dir.write("short.mp3", Audio(128))));
    expectFields(song, kept, "then a short file");
    EXPECT_EQ(song.Filename(), QFile::encodeName(dir.file("short.mp3")));
    // A FIFO with a song's name neither stalls the read nor takes a tag.
    const QString fifo = dir.file("pipe.mp3");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    song.setFilename(QFile::encodeName(fifo));
    expectFields(song, kept, "then a FIFO");
    EXPECT_FALSE(song.setID3Title(QStringLiteral("New")));

    // A file without a tag clears them.
    song.setFilename(QFile::encodeName(dir.write("b.mp3", Audio(300))));
    expectFields(song, {false, "", "", "", "", "", 255, ""}, "then an untagged file");
}

TEST(MP3FileWrite, StoresFieldsCutAndFilledWithSpaces)
{
    TestDir dir;
    const QString path = dir.write("song.mp3", Audio(1000) + Tag("Old", "Artist", "", "", "", 200, '\0'));
    CMP3File song = songAt(path);

    const QString title35 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789");
    ASSERT_TRUE(song.setID3Title(title35));
    EXPECT_EQ(song.ID3Title(), title35.left(30));
    ASSERT_TRUE(song.setID3Year(QStringLiteral(" 99 ")));
    EXPECT_EQ(song.ID3Year(), "99");
    ASSERT_TRUE(song.setID3Album(QStringLiteral(u"\u20ac \u2603")));

    QByteArray want = Tag("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", "Artist", "\x80 ?", " 99 ", "", 200, '\0');
    want.replace(63 + 3, 27, QByteArray(27, ' ')); // a field that was set is filled with spaces
    EXPECT_EQ(tagOf(path), want) << "the artist keeps its zero bytes, genre 200 stays";
    EXPECT_EQ(ReadBytes(path).size(), 1128);
    EXPECT_EQ(ReadBytes(path).left(1000), Audio(1000));

    // What a fresh read sees is what was written.
    expectFields(songAt(path), {true, title35.left(30), "Artist", QStringLiteral(u"\u20ac ?"), "99", "", 200, ""},
                 "read back");
}

TEST(MP3FileWrite, GenreByNameAndNumber)
{
    TestDir dir;
    const QString path = dir.write("song.mp3", Audio(300) + Tag("T"));
    CMP3File song = songAt(path);

    struct Case { QString name; quint8 stored; QString reads; };
    const Case cases[] = {
        {"rock", 17, "Rock"},
        {"Psychedelic", 255, ""}, // the table spells it "Phychedelic"
        {"phychedelic", 67, "Phychedelic"},
        {"", 255, ""},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(song.setID3Genre(c.name));
        EXPECT_EQ(song.ID3GenreID(), c.stored) << qPrintable(c.name);
        EXPECT_EQ(song.ID3Genre(), c.reads) << qPrintable(c.name);
        EXPECT_EQ(static_cast<quint8>(tagOf(path).at(127)), c.stored) << qPrintable(c.name);
    }
    ASSERT_TRUE(song.setID3GenreID(200));
    ASSERT_TRUE(song.setID3Comment(QStringLiteral("other field")));
    EXPECT_EQ(static_cast<quint8>(tagOf(path).at(127)), 200);
}

TEST(MP3FileWrite, AppendsATagOnceThenOverwritesIt)
{
    // An untagged file read as such holds spaces; a file too short to be examined keeps
    // the new object's zero bytes in the fields that were not set.
    struct Case { const char *label; QByteArray bytes; char fill; };
    const Case cases[] = {
        {"4000 bytes, no tag", Audio(4000), ' '},
        {"lower-case marker", Audio(3872) + "tag" + Tag("x").mid(3), ' '},
        {"128 bytes, too short to be examined", Audio(128), '\0'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TestDir dir;
        const QString path = dir.write("song.mp3", c.bytes);
        CMP3File song = songAt(path);
        EXPECT_FALSE(song.HasID3());
        ASSERT_TRUE(song.setID3Artist(QStringLiteral("Artist")));
        EXPECT_TRUE(song.HasID3());
        EXPECT_EQ(QFileInfo(path).size(), c.bytes.size() + 128);
        ASSERT_TRUE(song.setID3Title(QStringLiteral("Title")));
        const QByteArray bytes = ReadBytes(path);
        ASSERT_EQ(bytes.size(), c.bytes.size() + 128) << "the second write overwrites the appended tag";
        EXPECT_EQ(bytes.left(c.bytes.size()), c.bytes) << "the old bytes are untouched";
        EXPECT_EQ(bytes.right(128),
                  "TAG" + Field("Title", 30) + Field("Artist", 30) + QByteArray(64, c.fill) + '\xff');
    }
}

TEST(MP3FileWrite, NoPathKeepsTheValueInMemoryOnly)
{
    CMP3File song;
    EXPECT_TRUE(song.setID3Title(QStringLiteral("In memory")));
    EXPECT_TRUE(song.setID3Genre(QStringLiteral("Jazz")));
    EXPECT_EQ(song.ID3Title(), "In memory");
    EXPECT_EQ(song.ID3GenreID(), 8);
    EXPECT_FALSE(song.HasID3());
    EXPECT_FALSE(QFileInfo::exists(QString())) << "nothing created";
}

// Every failed write: reported, the file byte for byte as before, the object unchanged.
TEST(MP3FileWrite, FailureLeavesFileAndObjectUnchanged)
{
    TestDir dir;
    const QByteArray tagged = Audio(3000) + Tag("Old");
    const QByteArray untagged = Audio(4000);

    for (const QByteArray &original : {tagged, untagged}) {
        const QString path = dir.write("readonly.mp3", original);
        CMP3File song = songAt(path);
        UnwritableFile guard(path);
        if (!guard.ok())
            GTEST_SKIP() << "cannot make a file read-only here";
        EXPECT_FALSE(song.setID3Title(QStringLiteral("New")));
        EXPECT_EQ(ReadBytes(path), original);
        EXPECT_EQ(song.ID3Title(), original == tagged ? "Old" : "");
        EXPECT_EQ(song.HasID3(), original == tagged);
    }

    // A full disk stops the append before it starts, or part of the way through.
    for (const qint64 room : {0, 50, 127}) {
        SCOPED_TRACE(room);
        const QString path = dir.write("full.mp3", untagged);
        CMP3File song = songAt(path);
        bool result = true;
        WithFileSizeLimit(untagged.size() + room, [&] { result = song.setID3Title(QStringLiteral("New")); });
        EXPECT_FALSE(result);
        EXPECT_EQ(ReadBytes(path), untagged);
        EXPECT_EQ(song.ID3Title(), "");
        EXPECT_FALSE(song.HasID3());
    }

    // The file went away after it was read.
    const QString gone = dir.write("gone.mp3", tagged);
    CMP3File song = songAt(gone);
    QFile::remove(gone);
    EXPECT_FALSE(song.setID3Title(QStringLiteral("New")));
    EXPECT_EQ(song.ID3Title(), "Old");
    EXPECT_FALSE(QFileInfo::exists(gone)) << "a write creates nothing";
}

TEST(Genres, TableAsSpelledAndLookups)
{
    const QStringList genres = CMP3File().Genres();
    ASSERT_EQ(genres.size(), 148);
    const std::pair<int, const char *> spot[] = {
        {0, "Blues"}, {17, "Rock"}, {67, "Phychedelic"}, {90, "Avantegarde"}, {117, "power Ballad"},
        {131, "indie"}, {140, "Comteporary Christian"}, {144, "Trash Metal"}, {147, "Synth Pop"},
    };
    for (const auto &[id, name] : spot) {
        EXPECT_EQ(genres.at(id), name);
        EXPECT_EQ(CMP3File::GetGenreByID(static_cast<quint8>(id)), name);
    }
    for (int id = 0; id < 148; ++id) // names are unique, so each finds its own number
        EXPECT_EQ(CMP3File::GetGenreID(genres.at(id)), id) << qPrintable(genres.at(id));
    for (const int id : {148, 200, 254, 255})
        EXPECT_EQ(CMP3File::GetGenreByID(static_cast<quint8>(id)), "") << id;

    struct Case { const char *name; int id; };
    const Case lookups[] = {{"ROCK", 17}, {"hip-hop", 7}, {"Rock ", 255}, {" Rock", 255}, {"Roc", 255}, {"", 255}};
    for (const Case &c : lookups)
        EXPECT_EQ(CMP3File::GetGenreID(QString::fromUtf8(c.name)), c.id) << c.name;

    // The list handed out is the caller's own.
    QStringList copy = CMP3File().Genres();
    copy[17] = QStringLiteral("changed");
    EXPECT_EQ(CMP3File::GetGenreByID(17), "Rock");
}

// A song's path is the bytes of its name: one that is not UTF-8 is read and written like
// any other, and shows as readable text.
TEST(MP3FileNames, ReadAndWriteTheFileTheBytesName)
{
    struct Case { QByteArray name; const char16_t *shownName; };
    const Case cases[] = {
        {"Bj\xf6rk - J\xf3ga.mp3", u"Bj\u00f6rk - J\u00f3ga.mp3 (invalid encoding)"},
        {"Sigur R\xf3s/Hopp\xedpolla.mp3", u"Sigur R\u00f3s/Hopp\u00edpolla.mp3 (invalid encoding)"},
        {"caf\xef\xbf\xbd.mp3", u"caf\ufffd.mp3"},
        {"Caf\xc3\xa9.mp3", u"Caf\u00e9.mp3"},
        {"tab\tand\x7f.mp3", u"tab\tand\x7f.mp3"},
    };
    TestDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toHex().toStdString());
        const QByteArray path = dir.writeNative(c.name, Audio(400) + Tag("Old", "Artist", "", "", "", 17));
        CMP3File song = songAt(path);
        EXPECT_EQ(song.Filename(), path);
        EXPECT_EQ(song.DisplayFilename(), dir.path() + '/' + QString::fromUtf16(c.shownName));
        EXPECT_TRUE(song.HasID3());
        EXPECT_EQ(song.ID3Title(), "Old");

        ASSERT_TRUE(song.setID3Title(QStringLiteral("New")));
        EXPECT_EQ(ReadNative(path), Audio(400) + Tag("New", "Artist", "", "", "", 17));
    }
}

// A write goes only to the file whose tag was read. Whatever stands at the path when the
// tag is saved (another file, a link to one, something else), the save fails and every
// file keeps its bytes.
TEST(MP3FileWrite, ReachesOnlyTheFileThatWasRead)
{
    TestDir dir;
    TestDir outside;
    const QByteArray song = Audio(500) + Tag("Song", "Artist");
    const QByteArray other = QByteArray("12,813 bytes of someone's notes\n").repeated(20);
    struct Case { const char *label; std::function<void(const QByteArray &path, const QByteArray &otherPath)> swap; };
    const Case cases[] = {
        {"a link to another file", [](const QByteArray &path, const QByteArray &otherPath) {
             ASSERT_EQ(::symlink(otherPath.constData(), path.constData()), 0);
         }},
        {"another file renamed over it", [](const QByteArray &path, const QByteArray &otherPath) {
             ASSERT_EQ(::rename(otherPath.constData(), path.constData()), 0);
         }},
        {"a hard link to another file", [](const QByteArray &path, const QByteArray &otherPath) {
             ASSERT_EQ(::link(otherPath.constData(), path.constData()), 0);
         }},
        {"a FIFO", [](const QByteArray &path, const QByteArray &) { ASSERT_EQ(::mkfifo(path.constData(), 0644), 0); }},
        {"a directory", [](const QByteArray &path, const QByteArray &) { ASSERT_EQ(::mkdir(path.constData(), 0755), 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QByteArray path = dir.writeNative("caf\xe9.mp3", song);
        const QByteArray otherPath = outside.writeNative("notes.txt", other);
        const QByteArray movedPath = dir.nativeFile("moved.mp3");
        CMP3File scanned = songAt(path);
        ASSERT_EQ(scanned.ID3Title(), "Song");
        // The scanned file is moved aside (kept, to see that it is untouched too).
        ASSERT_EQ(::rename(path.constData(), movedPath.constData()), 0);
        c.swap(path, otherPath);

        ID3TagEdit edit;
        edit.Title = QStringLiteral("New");
        edit.Year = QStringLiteral("2001");
        EXPECT_FALSE(scanned.setID3Tag(edit));
        EXPECT_FALSE(scanned.setID3Comment(QStringLiteral("one field")));
        EXPECT_EQ(ReadNative(movedPath), song);
        EXPECT_EQ(ReadNative(QFileInfo::exists(QFile::decodeName(otherPath)) ? otherPath : path), other);
        EXPECT_EQ(scanned.ID3Title(), "Song") << "the object shows what its file holds";
        EXPECT_EQ(scanned.ID3Year(), "");

        for (const QByteArray &p : {path, movedPath, otherPath}) {
            ::unlink(p.constData());
            ::rmdir(p.constData());
        }
    }
}

// The link is followed when the tag is read: the song is its target, and the tag is
// written there.
TEST(MP3FileWrite, ALinkedSongThatWasReadAsSuchStaysEditable)
{
    TestDir dir;
    TestDir outside;
    const QByteArray target = outside.writeNative("real \xe9.mp3", Audio(500) + Tag("Song"));
    const QByteArray path = dir.nativeFile("link.mp3");
    ASSERT_EQ(::symlink(target.constData(), path.constData()), 0);

    CMP3File song = songAt(path);
    EXPECT_EQ(song.ID3Title(), "Song");
    ID3TagEdit edit;
    edit.Title = QStringLiteral("New");
    edit.GenreID = 8;
    ASSERT_TRUE(song.setID3Tag(edit));
    EXPECT_EQ(ReadNative(target), Audio(500) + Tag("New", "", "", "", "", 8));
    EXPECT_TRUE(QFileInfo(QFile::decodeName(path)).isSymLink()) << "the link stays a link";
}

// One write of several fields: those given are set, the others keep the bytes the file
// holds. A file changed on disk since the read is not written at all, also when the change
// kept the size and put the modification time back (the change time tells): the song
// reads it again, and the next write keeps the other program's bytes.
TEST(MP3FileWrite, SeveralFieldsInOneWrite)
{
    TestDir dir;
    const QByteArray path = dir.writeNative("song.mp3", Audio(500) + Tag("Title", "Artist", "Album", "1999", "", 17, '\0'));
    CMP3File song = songAt(path);
    struct stat read {};
    ASSERT_EQ(::stat(path.constData(), &read), 0);
    // Another program changes the comment and the genre, and puts the time back.
    dir.writeNative("song.mp3", Audio(500) + Tag("Title", "Artist", "Album", "1999", "Theirs", 8, '\0'));
    PutTimesBack(path, {read.st_atim, read.st_mtim}, read.st_ctim);

    ID3TagEdit edit;
    edit.Title = QStringLiteral("New Title");
    edit.Artist = QStringLiteral("New Artist");
    edit.Year = QStringLiteral("2001");
    EXPECT_FALSE(song.setID3Tag(edit));
    EXPECT_EQ(song.LastWriteError(), CMP3File::WriteError::ChangedOnDisk);
    EXPECT_EQ(ReadNative(path), Audio(500) + Tag("Title", "Artist", "Album", "1999", "Theirs", 8, '\0'));
    expectFields(song, {true, "Title", "Artist", "Album", "1999", "Theirs", 8, "Jazz"}, "read again");
    ASSERT_TRUE(song.setID3Tag(edit));
    QByteArray want = Tag("New Title", "New Artist", "Album", "2001", "Theirs", 8, '\0');
    want.replace(3, 60, Field("New Title", 30) + Field("New Artist", 30)); // set fields: filled with spaces
    EXPECT_EQ(ReadNative(path), Audio(500) + want);
    expectFields(song, {true, "New Title", "New Artist", "Album", "2001", "Theirs", 8, "Jazz"}, "the object");

    // Nothing given: the tag is written back as the file holds it.
    ASSERT_TRUE(song.setID3Tag(ID3TagEdit()));
    EXPECT_EQ(ReadNative(path), Audio(500) + want);
}

// A song found in a music folder that is a link is written through only when the link's
// target is an MP3 file inside that folder; otherwise the write fails, says why, and no
// file changes. A song made outside any library (no music folder) may follow a link to
// any MP3 file.
TEST(MP3FileWrite, ALinkIsWrittenThroughOnlyToAnMp3FileInsideTheMusicFolder)
{
    struct Case { const char *label; QByteArray target; bool written; };
    const Case cases[] = {
        {"an MP3 file in the folder", "album/real.MP3", true},
        {"a file of another kind in the folder", "album/notes.txt", false},
        {"an MP3 file outside the folder", "../elsewhere/real.mp3", false},
        {"a profile outside the folder", "../.profile", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TestDir dir;
        const QByteArray song = Audio(400) + Tag("Song", "Artist");
        dir.writeNative("music/album/real.MP3", song);
        dir.writeNative("music/album/notes.txt", song);
        dir.writeNative("elsewhere/real.mp3", song);
        dir.writeNative(".profile", song);
        const QByteArray link = dir.nativeFile("music/intro.mp3");
        ASSERT_EQ(::symlink(c.target.constData(), link.constData()), 0);

        CMP3Playlist library;
        library.AddDirectory(dir.file("music"));
        CMP3FilePtr linked;
        for (const CMP3FilePtr &s : library.items())
            if (s->Filename() == link)
                linked = s;
        ASSERT_TRUE(linked);
        const bool ok = linked->setID3Title(QStringLiteral("New"));
        EXPECT_EQ(ok, c.written);
        for (const char *name : {"music/album/real.MP3", "music/album/notes.txt", "elsewhere/real.mp3", ".profile"}) {
            const bool isTarget = dir.nativeFile("music/") + c.target == dir.nativeFile(name)
                || QFileInfo(QFile::decodeName(dir.nativeFile("music/") + c.target)).canonicalFilePath()
                    == QFileInfo(QFile::decodeName(dir.nativeFile(name))).canonicalFilePath();
            EXPECT_EQ(ReadNative(dir.nativeFile(name)), isTarget && c.written ? Audio(400) + Tag("New", "Artist") : song)
                << name;
        }
        if (!c.written) {
            EXPECT_EQ(linked->LastWriteError(), CMP3File::WriteError::LinkOutside);
            EXPECT_EQ(linked->ID3Title(), QStringLiteral("Song")) << "the object shows what its file holds";
        }
        EXPECT_TRUE(QFileInfo(QFile::decodeName(link)).isSymLink());
    }
}

namespace {
// Every file below a folder (links not followed) with its bytes: what must not change.
QMap<QByteArray, QByteArray> filesBelow(const QByteArray &folder)
{
    QMap<QByteArray, QByteArray> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder.toStdString())) {
        const QByteArray path = QByteArray::fromStdString(entry.path().string());
        files.insert(path, entry.is_symlink() ? "link to " + QByteArray::fromStdString(std::filesystem::read_symlink(entry.path()).string())
                           : entry.is_regular_file() ? QCryptographicHash::hash(ReadNative(path), QCryptographicHash::Sha256)
                                                     : QByteArray("folder"));
    }
    return files;
}
} // namespace

// Whatever made a song (a scan, the cache, a caller with its music folder), its tag goes
// only into an MP3 file whose real place, every link and ".." on the way resolved, lies
// inside that folder; an undo goes the same way. A folder link inside the music folder
// that leads out of it once let an edit reach MP3 files outside every music folder, and a
// path holding ".." was written as given. Nothing outside changes, and the song says why.
TEST(MP3FileWrite, ReachesNoFileOutsideItsMusicFolder)
{
    using E = CMP3File::WriteError;
    enum class Made { ByCaller, ByCache, ByScan };
    const auto symlink = [](const TestDir &dir, const char *target, const char *at) {
        ASSERT_EQ(::symlink(target, dir.nativeFile(at).constData()), 0) << at;
    };
    const auto rename = [](const TestDir &dir, const char *from, const char *to) {
        ASSERT_EQ(::rename(dir.nativeFile(from).constData(), dir.nativeFile(to).constData()), 0) << from;
    };
    struct Case
    {
        const char *label;
        std::function<void(const TestDir &)> before; // the layout the song is made in
        const char *song;                            // its path
        Made made;
        std::function<void(const TestDir &)> after;  // what changes before the write
        std::optional<E> refused;                    // nullopt: written
        const char *written = "";                    // the file that then holds the edit
        const char *root = "music";
    };
    const Case cases[] = {
        {"a folder link out (a song of an older scan)",
         [&](const TestDir &d) { symlink(d, "../../outside", "music/album/extras"); }, "music/album/extras/x.mp3",
         Made::ByCaller, {}, E::Outside},
        {"the same, from the cache", [&](const TestDir &d) { symlink(d, "../../outside", "music/album/extras"); },
         "music/album/extras/x.mp3", Made::ByCache, {}, E::Outside},
        {"a folder link to the top", [&](const TestDir &d) { symlink(d, "/", "music/top"); }, "", Made::ByCaller, {},
         E::Outside},
        {"'..' out of the folder", {}, "music/album/../../outside/x.mp3", Made::ByCaller, {}, E::Outside},
        {"'..' out and back in", {}, "music/album/../../music/album/song.mp3", Made::ByCaller, {}, std::nullopt,
         "music/album/song.mp3"},
        {"a file link out, found by the scan", [&](const TestDir &d) { symlink(d, "../outside/x.mp3", "music/out.mp3"); },
         "music/out.mp3", Made::ByScan, {}, E::LinkOutside},
        {"a file link through a folder link out", [&](const TestDir &d) {
             symlink(d, "../../outside", "music/album/extras");
             symlink(d, "album/extras/x.mp3", "music/hop.mp3");
         },
         "music/hop.mp3", Made::ByScan, {}, E::LinkOutside},
        {"a file that is no MP3 file, in the folder", {}, "music/album/notes.txt", Made::ByCaller, {}, E::Outside},
        {"a folder swapped for a link out after the scan", {}, "music/album/song.mp3", Made::ByScan,
         [&](const TestDir &d) {
             rename(d, "music/album", "music/was");
             symlink(d, "../outside", "music/album");
         },
         E::NotTheFile},
        {"the same, the file outside being the very file (a hard link)", {}, "music/album/song.mp3", Made::ByScan,
         [&](const TestDir &d) {
             ASSERT_EQ(::unlink(d.nativeFile("outside/song.mp3").constData()), 0);
             ASSERT_EQ(::link(d.nativeFile("music/album/song.mp3").constData(), d.nativeFile("outside/song.mp3").constData()), 0);
             rename(d, "music/album", "music/was");
             symlink(d, "../outside", "music/album");
         },
         E::Outside},
        {"a folder link inside", [&](const TestDir &d) { symlink(d, "album", "music/alias"); }, "music/alias/song.mp3",
         Made::ByCaller, {}, std::nullopt, "music/album/song.mp3"},
        {"a file link inside, from the cache", [&](const TestDir &d) { symlink(d, "album/song.mp3", "music/in.mp3"); },
         "music/in.mp3", Made::ByCache, {}, std::nullopt, "music/album/song.mp3"},
        {"a music folder that is a link", [&](const TestDir &d) { symlink(d, "music", "linked"); },
         "linked/album/song.mp3", Made::ByScan, {}, std::nullopt, "music/album/song.mp3", "linked"},
    };
    const QByteArray song = Audio(400) + Tag("Song", "Artist");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TestDir dir;
        dir.writeNative("music/album/song.mp3", song);
        dir.writeNative("music/album/notes.txt", song);
        dir.writeNative("outside/x.mp3", song);
        dir.writeNative("outside/song.mp3", song);
        if (c.before)
            c.before(dir);
        const QByteArray root = dir.nativeFile(c.root);
        // The top of the file system stands for everything outside; one file there is enough.
        const QByteArray path = *c.song ? dir.nativeFile(c.song) : dir.nativeFile("music/top") + dir.native() + "/outside/x.mp3";
        CMP3FilePtr s;
        if (c.made == Made::ByScan) {
            CMP3Playlist library;
            library.AddDirectory(QFile::decodeName(root));
            for (const CMP3FilePtr &found : library.items()) {
                if (found->Filename() == path)
                    s = found;
            }
            ASSERT_TRUE(s) << "the scan lists it";
            EXPECT_EQ(s->Root(), root);
        } else {
            s = std::make_shared<CMP3File>();
            s->setRoot(root);
            s->setFilename(path);
            if (c.made == Made::ByCache)
                s = CMP3File::Restore(s->Store());
        }
        ASSERT_EQ(s->ID3Title(), "Song");
        if (c.after)
            c.after(dir);
        const QMap<QByteArray, QByteArray> outside = filesBelow(dir.nativeFile("outside"));
        const std::optional<CMP3File::TagBytes> old = s->ReadTagBytes();

        const bool written = s->setID3Title(QStringLiteral("New"));
        EXPECT_EQ(written, !c.refused);
        EXPECT_EQ(s->LastWriteError(), c.refused.value_or(E::None));
        if (written) {
            EXPECT_EQ(ReadNative(dir.nativeFile(c.written)), Audio(400) + Tag("New", "Artist"));
            ASSERT_TRUE(old);
            EXPECT_TRUE(s->RestoreTagBytes(*old)) << "undo";
            EXPECT_EQ(ReadNative(dir.nativeFile(c.written)), song);
        } else {
            EXPECT_EQ(s->ID3Title(), "Song");
            // An undo of an earlier save goes no further.
            EXPECT_FALSE(s->RestoreTagBytes({QByteArray(), Tag("Undone")}));
            EXPECT_EQ(s->LastWriteError(), *c.refused);
        }
        EXPECT_EQ(filesBelow(dir.nativeFile("outside")), outside) << "nothing outside changes";
        EXPECT_EQ(ReadNative(dir.nativeFile("outside/x.mp3")), song);
    }
}
