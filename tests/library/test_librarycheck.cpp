#include "clibrarycache.h"
#include "clibrarycheck.h"
#include "cmp3playlist.h"
#include "mcodepage.h"
#include "qtprinters.h"
#include "songvalues.h"
#include "tagbytes.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <fcntl.h>
#include <cstdio>
#include <sys/stat.h>

namespace {
const CodePageId kCyrillic = CodePageByName(u"Windows-1251");

timespec modified(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mtim;
}

void setModified(const QString &path, timespec when)
{
    const timespec times[2] = {{0, UTIME_OMIT}, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Writes over the file's last 128 bytes in place, as a tag editor does.
void overwriteTag(const QString &path, const QByteArray &tag)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(file.size() - 128));
    ASSERT_EQ(file.write(tag), 128);
}

CMP3Playlist scan(const QStringList &folders, CodePageId codePage = kWindows1252)
{
    CMP3Playlist library;
    library.setCodePage(codePage);
    for (const QString &folder : folders)
        library.AddDirectory(folder);
    return library;
}

// How many songs of the new library are the old library's objects.
int sameObjects(const CMP3Playlist &before, const CMP3Playlist &after)
{
    int same = 0;
    for (const CMP3FilePtr &song : after.items()) {
        for (const CMP3FilePtr &old : before.items())
            same += old == song ? 1 : 0;
    }
    return same;
}

bool holds(const CMP3Playlist &library, const CMP3FilePtr &song)
{
    return std::find(library.items().begin(), library.items().end(), song) != library.items().end();
}

CMP3FilePtr songAt(const CMP3Playlist &library, const QString &path)
{
    for (const CMP3FilePtr &song : library.items()) {
        if (song->Filename() == QFile::encodeName(path))
            return song;
    }
    return nullptr;
}
} // namespace

// Files changed by other programs are read again, whatever changed: the modification time
// alone (same size), or the file itself (same size and time, another inode). New files
// come in at their place in the walk, removed ones go; the result is what a scan gives
// now, and the songs that did not change are the same objects, not read again.
TEST(LibraryCheck, ReadsNewAndChangedFilesAndDropsRemovedOnes)
{
    TestDir music;
    const QString keep = music.write(QStringLiteral("a/keep.mp3"), Audio(200) + Tag("Keep"));
    const QString edited = music.write(QStringLiteral("a/edited.mp3"), Audio(200) + Tag("Before"));
    const QString replaced = music.write(QStringLiteral("a/replaced.mp3"), Audio(200) + Tag("Old"));
    const QString removed = music.write(QStringLiteral("b/removed.mp3"), Audio(200) + Tag("Removed"));
    music.write(QStringLiteral("b/untagged.mp3"), Audio(300));
    const QStringList folders = {music.path()};
    const CMP3Playlist before = scan(folders);
    ASSERT_EQ(before.Count(), 5);

    // Edited in place: same size, a new modification time.
    const timespec was = modified(edited);
    overwriteTag(edited, Tag("After"));
    setModified(edited, {was.tv_sec + 1, was.tv_nsec});
    // Replaced by another file of the same size and modification time.
    const timespec replacedAt = modified(replaced);
    const QString other = music.write(QStringLiteral("a/other.tmp"), Audio(200) + Tag("New"));
    setModified(other, replacedAt);
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(replaced).constData()), 0);
    ASSERT_TRUE(QFile::remove(removed));
    music.write(QStringLiteral("b/added.mp3"), Audio(200) + Tag("Added"));

    const CLibraryCheck::Result result = CLibraryCheck(before, folders, kWindows1252).Run();
    EXPECT_EQ(songsOf(result.library, false), songsOf(scan(folders), false));
    EXPECT_EQ(result.read, 3) << "edited, replaced, added";
    EXPECT_EQ(result.dropped, 3) << "the old edited and replaced songs, and the removed one";
    EXPECT_EQ(sameObjects(before, result.library), 2) << "keep and untagged are not read again";
    EXPECT_TRUE(holds(result.library, songAt(before, keep)));
    EXPECT_FALSE(holds(result.library, songAt(before, edited)));
    EXPECT_EQ(songAt(result.library, edited)->ID3Title(), QStringLiteral("After"));
    EXPECT_EQ(songAt(result.library, replaced)->ID3Title(), QStringLiteral("New"));
    EXPECT_TRUE(result.unavailable.empty());
    EXPECT_EQ(result.library.CodePage(), kWindows1252);
}

// The check opens no file whose identity, size, modification and change time are as its
// song recorded them (this is what makes it cheap): a song that shows other tags than the
// file holds, with the file's state, is kept as it is. A change in place that put the
// modification time back moved the change time, and the file is read again.
TEST(LibraryCheck, ReadsAFileOnlyWhenItsStateChanged)
{
    TestDir music;
    const QString quiet = music.write(QStringLiteral("quiet.mp3"), Audio(200) + Tag("Quiet"));
    const CMP3Playlist scanned = scan({music.path()});

    // Recorded with other tags than the file's, its state as the file's.
    CMP3File::Stored stored = scanned.item(1)->Store();
    stored.v1Record = Tag("Recorded").mid(3);
    CMP3Playlist recorded;
    recorded.AddMP3(CMP3File::Restore(stored));
    CLibraryCheck::Result result = CLibraryCheck(recorded, {music.path()}, kWindows1252).Run();
    ASSERT_EQ(result.library.Count(), 1);
    EXPECT_EQ(result.library.item(1), recorded.item(1)) << "not read";
    EXPECT_EQ(result.library.item(1)->ID3Title(), QStringLiteral("Recorded"));
    EXPECT_EQ(result.read, 0);

    // Another program changes the tag in place and puts the modification time back.
    struct stat seen {};
    ASSERT_EQ(::stat(QFile::encodeName(quiet).constData(), &seen), 0);
    overwriteTag(quiet, Tag("Loud"));
    PutTimesBack(QFile::encodeName(quiet), {seen.st_atim, seen.st_mtim}, seen.st_ctim);
    result = CLibraryCheck(scanned, {music.path()}, kWindows1252).Run();
    ASSERT_EQ(result.library.Count(), 1);
    EXPECT_EQ(result.library.item(1)->ID3Title(), QStringLiteral("Loud"));
    EXPECT_EQ(result.read, 1);
}

// Every tag is read again when asked, and when the code page is not the one the songs
// were read with; the result is then exactly a scan with that code page.
TEST(LibraryCheck, ReadsEveryTagAgainWhenAskedOrForAnotherCodePage)
{
    TestDir music;
    music.write(QStringLiteral("1.mp3"), Audio(200) + Tag("One", {}, {}, {}, "\xea\xe8\xed\xee"));
    music.write(QStringLiteral("2.mp3"), Audio(300));
    const QStringList folders = {music.path()};
    const CMP3Playlist before = scan(folders);
    const struct
    {
        const char *what;
        CodePageId codePage;
        CLibraryCheck::Reading reading;
    } cases[] = {
        {"every tag asked for", kWindows1252, CLibraryCheck::Reading::Every},
        {"another code page", kCyrillic, CLibraryCheck::Reading::Changed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const CLibraryCheck::Result result = CLibraryCheck(before, folders, c.codePage, c.reading).Run();
        EXPECT_EQ(songsOf(result.library, false), songsOf(scan(folders, c.codePage), false));
        EXPECT_EQ(sameObjects(before, result.library), 0);
        EXPECT_EQ(result.read, 2);
        EXPECT_EQ(result.library.CodePage(), c.codePage);
    }
}

// A music folder that is gone (an unmounted disk) keeps its songs, unavailable, in their
// place; once it is back they are checked as usual and available again.
TEST(LibraryCheck, SongsOfAMissingMusicFolderAreKeptUnavailableUntilItIsBack)
{
    TestDir root;
    const QString disk = root.mkdir(QStringLiteral("disk"));
    root.write(QStringLiteral("disk/1.mp3"), Audio(200) + Tag("One"));
    const QString two = root.write(QStringLiteral("disk/sub/2.mp3"), Audio(200) + Tag("Two"));
    root.write(QStringLiteral("home/3.mp3"), Audio(200) + Tag("Three"));
    const QStringList folders = {disk + QLatin1Char('/'), QString(), root.file(QStringLiteral("home"))};
    const CMP3Playlist before = scan(folders);
    ASSERT_EQ(before.Count(), 3);

    const QString away = root.file(QStringLiteral("away"));
    ASSERT_TRUE(QDir().rename(disk, away));
    const CLibraryCheck::Result unplugged = CLibraryCheck(before, folders, kWindows1252).Run();
    ASSERT_EQ(unplugged.library.Count(), 3);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(unplugged.library.item(i), before.item(i)) << i;
    EXPECT_TRUE(unplugged.isUnavailable(before.item(1).get()));
    EXPECT_TRUE(unplugged.isUnavailable(before.item(2).get()));
    EXPECT_FALSE(unplugged.isUnavailable(before.item(3).get()));
    EXPECT_EQ(unplugged.read, 0);
    EXPECT_EQ(unplugged.dropped, 0);

    // Back, with one song removed meanwhile: the rest are the songs they were.
    ASSERT_TRUE(QFile::remove(away + QStringLiteral("/sub/2.mp3")));
    ASSERT_TRUE(QDir().rename(away, disk));
    const CLibraryCheck::Result back = CLibraryCheck(unplugged.library, folders, kWindows1252).Run();
    ASSERT_EQ(back.library.Count(), 2);
    EXPECT_EQ(back.library.item(1), before.item(1));
    EXPECT_EQ(back.library.item(2), before.item(3));
    EXPECT_TRUE(back.unavailable.empty());
    EXPECT_EQ(back.dropped, 1);
    EXPECT_FALSE(QFile::exists(two));
}

// A start from the cache: the restored songs are checked against the folders and, with
// nothing changed, none is read again and the library is what a scan gives.
TEST(LibraryCheck, ALibraryFromTheCacheNeedsNoReadWhenNothingChanged)
{
    TestDir music;
    TestDir cacheDir;
    music.write(QStringLiteral("a/1.mp3"), Audio(200) + Tag("One", "Kino", {}, {}, V11Comment("", 4)));
    music.writeNative("Bj\xf6rk/2.mp3", Audio(200) + Tag("Two", "Bj\xf6rk"));
    music.write(QStringLiteral("a/short.mp3"), Audio(50));
    const QStringList folders = {music.path()};
    const CMP3Playlist scanned = scan(folders, kCyrillic);
    CLibraryCache cache(cacheDir.file(QStringLiteral("library.sqlite")));
    ASSERT_TRUE(cache.Save(scanned, folders));

    std::optional<CLibraryCache::Library> loaded = cache.Load();
    ASSERT_TRUE(loaded);
    const CLibraryCheck::Result result = CLibraryCheck(loaded->songs, loaded->folders, kCyrillic).Run();
    EXPECT_EQ(songsOf(result.library, false), songsOf(scanned, false));
    EXPECT_EQ(sameObjects(loaded->songs, result.library), 3);
    EXPECT_EQ(result.read, 0);
}
