#include "cenumfile.h"
#include "cmp3playlist.h"
#include "cscanpool.h"
#include "mcodepage.h"
#include "qtprinters.h"
#include "tagbytes.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>
#include <vector>

namespace {
// What a scan found, song by song, as plain values.
struct Song
{
    QByteArray path;
    bool hasTag = false;
    QStringList fields;
    quint8 genre = 0;
    quint8 track = 0;
    CodePageId codePage = kWindows1252;
    bool operator==(const Song &) const = default;
};

void PrintTo(const Song &song, std::ostream *os)
{
    *os << testing::PrintToString(song.path) << (song.hasTag ? " tagged " : " untagged ")
        << song.fields.join(QLatin1Char('|')).toStdString() << " genre " << int(song.genre)
        << " track " << int(song.track) << " code page " << int(song.codePage);
}

const CodePageId kCyrillic = CodePageByName(u"Windows-1251");

std::vector<Song> songsOf(const CMP3Playlist &library)
{
    std::vector<Song> songs;
    for (int i = 1; i <= library.Count(); ++i) {
        const CMP3File &s = *library.item(i);
        songs.push_back({s.Filename(), s.HasID3(), {s.ID3Title(), s.ID3Artist(), s.ID3Album(), s.ID3Year(), s.ID3Comment()},
                         s.ID3GenreID(), s.ID3Track(), s.CodePage()});
    }
    return songs;
}

// AddDirectory with that many threads, in a collection of the Windows-1251 code page.
std::vector<Song> scan(const QString &roots, int threads, std::vector<int> *progress = nullptr)
{
    CScanPool::SetDefaultThreads(threads);
    CMP3Playlist library;
    library.setCodePage(kCyrillic);
    library.AddDirectory(roots, [progress](int songs) {
        if (progress)
            progress->push_back(songs);
    });
    CScanPool::SetDefaultThreads(-1);
    return songsOf(library);
}

QByteArrayList walk(const QString &roots, int threads)
{
    CScanPool::SetDefaultThreads(threads);
    CEnumFile files;
    files.setPath(roots);
    CScanPool::SetDefaultThreads(-1);
    return files.Files();
}

// A library as collections grow: folders of artists and albums of mixed sizes, songs with
// and without tags, files that are no songs, and the odd things a music folder may hold.
// Returns the number of songs a scan must find.
int makeLibrary(const TestDir &dir)
{
    int songs = 0;
    for (int artist = 0; artist < 12; ++artist) {
        const QByteArray artistDir = (artist % 4 == 0 ? "Bj\xf6rk " : "Artist ") + QByteArray::number(artist);
        for (int album = 0; album <= artist % 3; ++album) {
            const QByteArray albumDir = artistDir + "/Album " + QByteArray::number(album);
            for (int track = 0; track < 8 + artist; ++track) {
                const QByteArray name = albumDir + '/' + QByteArray::number(track) + (track % 5 == 0 ? ".MP3" : ".mp3");
                const QByteArray title = "Song " + QByteArray::number(track);
                // Tagged, untagged, too short to hold a tag, or tagged with zero bytes.
                switch (track % 4) {
                case 0: // v1.1: a comment in Windows-1251 ("кино") and a track
                    dir.writeNative(name, Audio(200 + track) + Tag(title, artistDir, albumDir, "1999",
                                                                   V11Comment("\xea\xe8\xed\xee", quint8(track + 1)),
                                                                   quint8(track)));
                    break;
                case 1: dir.writeNative(name, Audio(300)); break;
                case 2: dir.writeNative(name, Audio(100)); break;
                default: dir.writeNative(name, Audio(150) + Tag(title, artistDir, {}, {}, {}, 200, '\0')); break;
                }
                ++songs;
            }
            dir.writeNative(albumDir + "/cover.jpg", Audio(50));
            dir.writeNative(albumDir + "/notes.txt", "x");
        }
    }
    dir.writeNative("top.mp3", Audio(300) + Tag("Top"));
    dir.writeNative("xmp3", Audio(300) + Tag("No dot"));
    songs += 2;
    dir.mkdir(QStringLiteral("empty"));
    // An unreadable folder, and one that can be listed but not entered.
    dir.writeNative("locked/hidden.mp3", Audio(300) + Tag("Hidden"));
    ::chmod(dir.nativeFile("locked").constData(), 0);
    dir.writeNative("listonly/seen.mp3", Audio(300) + Tag("Seen"));
    ::chmod(dir.nativeFile("listonly").constData(), 0444);
    ++songs; // listed, read as untagged
    // Links: a loop back to the root, a folder linked to itself, a song linked (a song), a
    // dangling one (no song).
    QFile::link(dir.path(), dir.file(QStringLiteral("Artist 1/loop")));
    QFile::link(dir.file(QStringLiteral("Artist 2")), dir.file(QStringLiteral("Artist 2/again")));
    QFile::link(dir.file(QStringLiteral("top.mp3")), dir.file(QStringLiteral("Artist 3/linked.mp3")));
    QFile::link(dir.file(QStringLiteral("gone.mp3")), dir.file(QStringLiteral("dangling.mp3")));
    songs += 1;
    // FIFOs named like songs: not songs, never opened.
    ::mkfifo(dir.nativeFile("fifo.mp3").constData(), 0644);
    ::mkfifo(dir.nativeFile("Artist 5/Album 0/pipe.mp3").constData(), 0644);
    return songs;
}
} // namespace

// The scan with its pool of threads gives exactly what the serial scan gives: the same
// songs in the same order with the same tags, whatever the number of threads and however
// the work interleaves.
TEST(ParallelScan, GivesExactlyTheSerialResult)
{
    TestDir dir;
    TestDir second;
    const int expected = makeLibrary(dir);
    second.write(QStringLiteral("other.mp3"), Audio(300) + Tag("Other"));
    const QString roots = dir.path() + QLatin1Char('|') + second.path() + QStringLiteral("||") + dir.file("Artist 5");

    PermissionsHoldForRoot permissions;
    const std::vector<Song> serial = scan(roots, 0);
    const QByteArrayList serialFiles = walk(roots, 0);
    // Today's serial scan: the walk's files, each read by Add.
    CMP3Playlist oneByOne;
    oneByOne.setCodePage(kCyrillic);
    for (const QByteArray &file : serialFiles) {
        if (file.toLower().endsWith("mp3"))
            oneByOne.Add(file);
    }
    EXPECT_EQ(serial, songsOf(oneByOne));

    // The serial result itself: every song once per root, nothing from the locked folder.
    const int fromArtist5 = (8 + 5) * (5 % 3 + 1); // its FIFO is no song
    ASSERT_EQ(int(serial.size()), expected + 1 + fromArtist5);
    int tagged = 0;
    int tracks = 0;
    for (const Song &song : serial) {
        EXPECT_EQ(song.codePage, kCyrillic);
        if (song.track != 0) {
            ++tracks;
            EXPECT_EQ(song.fields[4], QString::fromUtf8("\u043a\u0438\u043d\u043e")) << "the comment in Windows-1251";
        }
        EXPECT_FALSE(song.path.contains("locked/")) << testing::PrintToString(song.path);
        EXPECT_FALSE(song.path.contains("/loop/") || song.path.contains("/again/")) << testing::PrintToString(song.path);
        tagged += song.hasTag;
    }
    EXPECT_EQ(serial.front().path, dir.nativeFile("top.mp3")) << "the dangling link and the FIFO before it are no songs";
    EXPECT_GT(tagged, 50);
    EXPECT_GT(tracks, 20);

    for (const int threads : {1, 2, 16, 64}) {
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(testing::Message() << threads << " threads, round " << round);
            std::vector<int> progress;
            EXPECT_EQ(scan(roots, threads, &progress), serial);
            EXPECT_EQ(walk(roots, threads), serialFiles);
            // Progress, when it came, only grew and never passed the songs there are.
            for (std::size_t i = 0; i < progress.size(); ++i) {
                EXPECT_LE(progress[i], int(serial.size()));
                EXPECT_GE(progress[i], i > 0 ? progress[i - 1] : 0);
            }
        }
    }
    ::chmod(dir.nativeFile("locked").constData(), 0755);
    ::chmod(dir.nativeFile("listonly").constData(), 0755);
}
