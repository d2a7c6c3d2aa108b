#include "clibrarycache.h"
#include "clibrarycheck.h"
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

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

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

CMP3Playlist scan(const QByteArrayList &folders, CodePageId codePage = kWindows1252)
{
    CMP3Playlist library;
    library.setCodePage(codePage);
    for (const QByteArray &folder : folders)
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
    const QByteArrayList folders = {music.native()};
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
    const CMP3Playlist scanned = scan({music.native()});

    // Recorded with other tags than the file's, its state as the file's.
    CMP3File::Stored stored = scanned.item(1)->Store();
    stored.v1Record = Tag("Recorded").mid(3);
    CMP3Playlist recorded;
    recorded.AddMP3(CMP3File::Restore(stored));
    CLibraryCheck::Result result = CLibraryCheck(recorded, {music.native()}, kWindows1252).Run();
    ASSERT_EQ(result.library.Count(), 1);
    EXPECT_EQ(result.library.item(1), recorded.item(1)) << "not read";
    EXPECT_EQ(result.library.item(1)->ID3Title(), QStringLiteral("Recorded"));
    EXPECT_EQ(result.read, 0);

    // Another program changes the tag in place and puts the modification time back.
    struct stat seen {};
    ASSERT_EQ(::stat(QFile::encodeName(quiet).constData(), &seen), 0);
    overwriteTag(quiet, Tag("Loud"));
    PutTimesBack(QFile::encodeName(quiet), {seen.st_atim, seen.st_mtim}, seen.st_ctim);
    result = CLibraryCheck(scanned, {music.native()}, kWindows1252).Run();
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
    const QByteArrayList folders = {music.native()};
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
    const QByteArrayList folders = {NativePath(disk + QLatin1Char('/')), QByteArray(), NativePath(root.file(QStringLiteral("home")))};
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

// A music folder that is there but holds nothing (a share not mounted), cannot be listed,
// or is a mount point without its disk (a file of its own there, on its parent's device,
// while the songs were read on another) keeps its songs unavailable, as a missing one
// does: a check once dropped them all. One that holds other files but no longer the songs
// has lost them.
TEST(LibraryCheck, AnEmptyOrUnmountedMusicFolderKeepsItsSongsUnavailable)
{
    struct Case
    {
        const char *label;
        // Takes the songs away; false when it cannot be done here.
        std::function<bool(const QString &folder)> away;
        bool unavailable;
        std::function<void(const QString &folder)> back = {};
    };
    const auto removeAll = [](const QString &folder) {
        return QDir(folder).removeRecursively() && QDir().mkdir(folder);
    };
    const Case cases[] = {
        {"emptied", removeAll, true},
        {"other files left", [&](const QString &folder) {
             return removeAll(folder) && QFile(folder + QStringLiteral("/notes.txt")).open(QIODevice::WriteOnly);
         },
         false},
        {"an empty folder left below it", [&](const QString &folder) {
             return removeAll(folder) && QDir().mkdir(folder + QStringLiteral("/sub"));
         },
         false},
        {"cannot be listed", [](const QString &folder) { return QFile::setPermissions(folder, QFile::ExeOwner); }, true,
         [](const QString &folder) { QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TestDir root;
        const QString folder = root.mkdir(QStringLiteral("music"));
        root.write(QStringLiteral("music/1.mp3"), Audio(200) + Tag("One"));
        root.write(QStringLiteral("music/sub/2.mp3"), Audio(200) + Tag("Two"));
        root.write(QStringLiteral("home/3.mp3"), Audio(200) + Tag("Three"));
        const QByteArrayList folders = {NativePath(folder), NativePath(root.file(QStringLiteral("home")))};
        const CMP3Playlist before = scan(folders);
        ASSERT_EQ(before.Count(), 3);

        ASSERT_TRUE(c.away(folder));
        PermissionsHoldForRoot permissions;
        const CLibraryCheck::Result result = CLibraryCheck(before, folders, kWindows1252).Run();
        if (c.back)
            c.back(folder);
        EXPECT_EQ(result.isUnavailable(before.item(1).get()), c.unavailable);
        EXPECT_EQ(result.isUnavailable(before.item(2).get()), c.unavailable);
        EXPECT_FALSE(result.isUnavailable(before.item(3).get()));
        EXPECT_EQ(result.library.Count(), c.unavailable ? 3 : 1);
        EXPECT_EQ(result.dropped, c.unavailable ? 0 : 2);
    }
}

TEST(LibraryCheck, AMountPointWithoutItsDiskKeepsItsSongsUnavailable)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "mounting a file system needs root";
    TestDir root;
    const QString folder = root.mkdir(QStringLiteral("disk"));
    const QByteArray mountPoint = QFile::encodeName(folder);
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1048576,mode=0700") != 0)
        GTEST_SKIP() << "no tmpfs could be mounted here";
    root.write(QStringLiteral("disk/1.mp3"), Audio(200) + Tag("One"));
    root.write(QStringLiteral("disk/sub/2.mp3"), Audio(200) + Tag("Two"));
    const QByteArrayList folders = {NativePath(folder)};
    const CMP3Playlist before = scan(folders);
    ASSERT_EQ(::umount(mountPoint.constData()), 0);
    ASSERT_EQ(before.Count(), 2);
    // The folder under the mount point holds a file of its own: not empty.
    root.write(QStringLiteral("disk/NOT MOUNTED"), "x");

    const CLibraryCheck::Result unmounted = CLibraryCheck(before, folders, kWindows1252).Run();
    ASSERT_EQ(unmounted.library.Count(), 2);
    EXPECT_TRUE(unmounted.isUnavailable(before.item(1).get()));
    EXPECT_TRUE(unmounted.isUnavailable(before.item(2).get()));
    EXPECT_EQ(unmounted.dropped, 0);

    // Songs that were on the folder's own device went for real.
    TestDir plain;
    plain.write(QStringLiteral("music/1.mp3"), Audio(200) + Tag("One"));
    const QByteArrayList plainFolders = {NativePath(plain.file(QStringLiteral("music")))};
    const CMP3Playlist plainBefore = scan(plainFolders);
    ASSERT_TRUE(QFile::remove(plain.file(QStringLiteral("music/1.mp3"))));
    plain.write(QStringLiteral("music/notes.txt"), "x");
    const CLibraryCheck::Result gone = CLibraryCheck(plainBefore, plainFolders, kWindows1252).Run();
    EXPECT_EQ(gone.library.Count(), 0);
    EXPECT_EQ(gone.dropped, 1);
}

// Every song of a scan or a check knows the music folder it was found under, as the walk
// takes it (absolute); a song without one (from an older cache) is read again to get it.
TEST(LibraryCheck, EverySongKnowsItsMusicFolder)
{
    TestDir music;
    music.write(QStringLiteral("a/1.mp3"), Audio(200) + Tag("One"));
    music.write(QStringLiteral("2.mp3"), Audio(200) + Tag("Two"));
    const QByteArrayList folders = {NativePath(music.path() + QLatin1Char('/'))};
    const QByteArray root = QFile::encodeName(music.path()) + '/';
    const CMP3Playlist scanned = scan(folders);
    for (const CMP3FilePtr &song : scanned.items())
        EXPECT_EQ(song->Root(), root);

    CMP3Playlist rootless;
    rootless.Add(QFile::encodeName(music.file(QStringLiteral("2.mp3"))));
    rootless.Add(QFile::encodeName(music.file(QStringLiteral("a/1.mp3"))));
    const CLibraryCheck::Result first = CLibraryCheck(rootless, folders, kWindows1252).Run();
    EXPECT_EQ(first.read, 2);
    ASSERT_EQ(first.library.Count(), 2);
    for (const CMP3FilePtr &song : first.library.items())
        EXPECT_EQ(song->Root(), root);
    const CLibraryCheck::Result second = CLibraryCheck(first.library, folders, kWindows1252).Run();
    EXPECT_EQ(second.read, 0);
    EXPECT_EQ(sameObjects(first.library, second.library), 2);
}

// A tag rewrite killed half-way leaves its new file beside the song. The next scan or
// check removes such files in the folders it lists anyway, and nothing else: the exact
// name, a regular file, the user's own, not written for 10 minutes (a rewrite may still
// be writing a newer one). Folders out of the music folder are not walked, so not swept.
TEST(LibraryWalk, RemovesOnlyTheRewritesOwnOldLeftovers)
{
    const bool root = ::getuid() == 0;
    struct Entry
    {
        const char *name;
        bool removed;
        bool folder = false;
        bool young = false;
        bool otherOwner = false; // made only when running as root
        const char *linkTo = nullptr;
    };
    const Entry entries[] = {
        {"music/.vamlox-3w5e11264sgsf.tmp", true},
        {"music/sub/.vamlox-0.tmp", true},
        {"music/.vamlox-k2.tmp.mp3", false},
        {"music/.vamlox-K2.tmp", false},   // not a number the writer names
        {"music/.vamlox-.tmp", false},
        {"music/x.vamlox-k2.tmp", false},
        {"music/.vamlox-k3.tmp", false, false, true},       // recent
        {"music/.vamlox-k4.tmp", false, true},              // a folder
        {"music/.vamlox-k5.tmp", false, false, false, false, "../outside/.vamlox-k6.tmp"}, // a link
        {"music/.vamlox-k7.tmp", false, false, false, true}, // someone else's
        {"outside/.vamlox-k6.tmp", false},
        {"outside/.vamlox-k8.tmp", false},                   // reached only through a link out
    };
    for (const bool check : {false, true}) {
        SCOPED_TRACE(check ? "check" : "scan");
        TestDir dir;
        dir.write(QStringLiteral("music/song.mp3"), Audio(200) + Tag("Song"));
        ASSERT_TRUE(QFile::link(QStringLiteral("../outside"), dir.file(QStringLiteral("music/elsewhere"))));
        const QByteArrayList folders = {NativePath(dir.file(QStringLiteral("music")))};
        const CMP3Playlist before = check ? scan(folders) : CMP3Playlist();
        std::vector<const Entry *> made;
        for (const Entry &e : entries) {
            const QString path = dir.file(QString::fromLatin1(e.name));
            const QByteArray native = QFile::encodeName(path);
            if (e.otherOwner && !root)
                continue; // a file of another user cannot be made
            if (e.folder) {
                dir.mkdir(QString::fromLatin1(e.name));
            } else if (e.linkTo) {
                ASSERT_EQ(::symlink(e.linkTo, native.constData()), 0);
            } else {
                dir.write(QString::fromLatin1(e.name), "half a song");
            }
            if (e.otherOwner) {
                ASSERT_EQ(::lchown(native.constData(), 65534, 65534), 0);
            }
            if (!e.young) {
                const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, native.constData(), hourAgo, AT_SYMLINK_NOFOLLOW), 0);
            }
            made.push_back(&e);
        }

        if (check)
            CLibraryCheck(before, folders, kWindows1252).Run();
        else
            scan(folders);
        for (const Entry *e : made) {
            struct stat st {};
            const bool there = ::lstat(QFile::encodeName(dir.file(QString::fromLatin1(e->name))).constData(), &st) == 0;
            EXPECT_EQ(there, !e->removed) << e->name;
        }
    }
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
    const QByteArrayList folders = {music.native()};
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
