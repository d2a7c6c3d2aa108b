#include "cenumfile.h"
#include "cscanpool.h"
#include "qtprinters.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
QByteArrayList walk(const QString &path)
{
    CEnumFile files;
    files.setPath(path);
    return files.Files();
}

QByteArray bytes(const QString &path)
{
    return QFile::encodeName(path);
}

// The paths relative to the root, for readable expectations.
QByteArrayList relative(const QByteArrayList &paths, const QString &root)
{
    const QByteArray prefix = bytes(root) + '/';
    QByteArrayList names;
    for (const QByteArray &path : paths)
        names.append(path.startsWith(prefix) ? path.mid(prefix.size()) : "?" + path);
    return names;
}

bool link(const QString &target, const QString &linkPath)
{
    return QFile::link(target, linkPath);
}
} // namespace

TEST(EnumFile, BreadthFirstInByteOrderOfNames)
{
    TestDir dir;
    for (const char *name : {"b", "a", "B", "_x", "caf\xc3\xa9", ".hidden", "s/t/deep", "s/c", "r/e", "r/q/f"})
        dir.write(QString::fromUtf8(name), "x");
    dir.mkdir("empty");

    EXPECT_EQ(relative(walk(dir.path()), dir.path()),
              QByteArrayList({".hidden", "B", "_x", "a", "b", "caf\xc3\xa9", // the root's files
                              "r/e", "s/c",                                 // level 1
                              "r/q/f", "s/t/deep"}));                        // level 2
}

// Names are bytes: whatever the listing gives is kept, valid UTF-8 or not, and a folder
// with such a name is walked like any other.
TEST(EnumFile, KeepsTheBytesOfEveryName)
{
    TestDir dir;
    const QByteArray names[] = {
        "Bj\xf6rk - J\xf3ga.mp3",                   // Latin-1
        "caf\xe9.mp3", "caf\xe8.mp3", "caf\xef\xbf\xbd.mp3", // two Latin-1 names and a real U+FFFD
        "caf\xc3\xa9.mp3",                          // UTF-8
        "Sigur R\xf3s/Hopp\xedpolla.mp3",            // a Latin-1 folder
        "Sigur R\xf3s/\xc1g\xe6tis/Sv\xef" "efn.mp3",  // and one below it
        "tab\there/ctl\x01\x7f.mp3",
    };
    for (const QByteArray &name : names)
        dir.writeNative(name, "x");

    EXPECT_EQ(relative(walk(dir.path()), dir.path()),
              QByteArrayList({"Bj\xf6rk - J\xf3ga.mp3", "caf\xc3\xa9.mp3", "caf\xe8.mp3", "caf\xe9.mp3",
                              "caf\xef\xbf\xbd.mp3", "Sigur R\xf3s/Hopp\xedpolla.mp3",
                              "tab\there/ctl\x01\x7f.mp3", "Sigur R\xf3s/\xc1g\xe6tis/Sv\xef" "efn.mp3"}));
    // The root itself is text from the settings, in the file system's encoding.
    const QString root = QString::fromUtf8(dir.mkdirNative("M\xc3\xbasica"));
    dir.writeNative("M\xc3\xbasica/\xe9t\xe9.mp3", "x");
    EXPECT_EQ(walk(root), QByteArrayList({dir.nativeFile("M\xc3\xbasica/\xe9t\xe9.mp3")}));
}

TEST(EnumFile, RootsAndSeparators)
{
    TestDir one;
    TestDir two;
    one.write("a", "x");
    one.write("sub/b", "x");
    two.write("c", "x");
    const QByteArray a = bytes(one.file("a")), b = bytes(one.file("sub/b")), c2 = bytes(two.file("c"));

    struct Case { const char *label; QString path; QByteArrayList expected; };
    const Case cases[] = {
        {"plain root", one.path(), {a, b}},
        {"trailing separator", one.path() + '/', {a, b}},
        {"two roots in order", two.path() + '|' + one.path(), {c2, a, b}},
        {"empty items skipped", '|' + one.path() + "||" + two.path() + '|', {a, b, c2}},
        {"same root twice", one.path() + '|' + one.path(), {a, b, a, b}},
        {"root inside another", one.path() + '|' + one.file("sub"), {a, b, b}},
        {"missing root", one.file("missing"), {}},
        {"missing root beside a real one", one.file("missing") + '|' + two.path(), {c2}},
        {"a file as root", one.file("a"), {}},
        {"empty", "", {}},
        {"separators only", "|||", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(walk(c.path), c.expected) << c.label;
}

TEST(EnumFile, PathRefreshAndEarlierLists)
{
    TestDir dir;
    dir.write("a", "x");
    CEnumFile files;
    files.setPath(dir.path() + "||");
    EXPECT_EQ(files.Path(), dir.path() + "||");
    const QByteArrayList before = files.Files();
    ASSERT_EQ(before.size(), 1);

    dir.write("b", "x");
    files.Refresh();
    EXPECT_EQ(files.Files(), QByteArrayList({bytes(dir.file("a")), bytes(dir.file("b"))}));
    EXPECT_EQ(before, QByteArrayList({bytes(dir.file("a"))})) << "a list taken before keeps its contents";

    files.setFiles({"given"});
    EXPECT_EQ(files.Files(), QByteArrayList({"given"}));
}

TEST(EnumFile, LinksAreFollowedAndLoopsEnd)
{
    TestDir dir;
    TestDir outside;
    dir.write("a", "x");
    dir.write("sub/b", "x");
    outside.write("o", "x");
    ASSERT_TRUE(link(dir.path(), dir.file("sub/loop")));        // back to the root
    ASSERT_TRUE(link(outside.path(), dir.file("ext")));         // a directory elsewhere: not entered
    ASSERT_TRUE(link(dir.file("a"), dir.file("fileLink")));     // a file
    ASSERT_TRUE(link(dir.file("nothing"), dir.file("broken"))); // no target: left out

    // Each real directory once; the linked file is an entry like a file.
    EXPECT_EQ(relative(walk(dir.path()), dir.path()), QByteArrayList({"a", "fileLink", "sub/b"}));

    // A directory that links to itself.
    TestDir self;
    self.write("s/c", "x");
    ASSERT_TRUE(link(self.file("s"), self.file("s/again")));
    EXPECT_EQ(relative(walk(self.path()), self.path()), QByteArrayList({"s/c"}));
}

// A folder link is entered only when it leads to a folder inside the root, whatever way it
// is written (relative, absolute, through "..", through another link); one inside is
// walked once however many ways lead to it. A link to "/" inside a music folder once made
// a scan list the whole machine. A file link is an entry like a file, wherever it leads
// (its tag is never written outside: see the tag writes' tests).
TEST(EnumFile, FolderLinksOutOfTheRootAreNotEntered)
{
    TestDir dir;
    dir.write("music/a.mp3", "x");
    dir.write("music/album/b.mp3", "x");
    dir.write("music/album/cd2/c.mp3", "x");
    dir.write("outside/o.mp3", "x");
    dir.write("outside/deep/p.mp3", "x");
    dir.write("musicals/m.mp3", "x"); // a sibling whose name begins like the root's
    const struct
    {
        const char *link;
        QByteArray target;
    } links[] = {
        {"music/album/extras", "../../outside"},         // relative, out
        {"music/abs", bytes(dir.file("outside"))},       // absolute, out
        {"music/top", "/"},                              // the whole machine
        {"music/sibling", "../musicals"},                // a sibling named alike
        {"music/hop", "album/extras"},                   // a link to a link that leads out
        // Inside: each folder is walked once, under the first path met (these names sort
        // after the real folders').
        {"music/album/zround", "../../music/album/cd2"}, // out and back in
        {"music/zalias", "album"},
        {"music/zabs", bytes(dir.file("music/album"))}, // absolute
        {"music/album/cd2/loop", ".."},                  // a loop
        {"music/album/root", "../.."},                   // above the root
        {"music/out.mp3", "../outside/o.mp3"},           // a file link out: an entry
        {"music/in.mp3", "album/b.mp3"},                 // a file link in
    };
    for (const auto &l : links)
        ASSERT_EQ(::symlink(l.target.constData(), bytes(dir.file(QString::fromLatin1(l.link))).constData()), 0) << l.link;
    const QByteArrayList expected{"a.mp3", "in.mp3", "out.mp3", "album/b.mp3", "album/cd2/c.mp3"};
    EXPECT_EQ(relative(walk(dir.file("music")), dir.file("music")), expected);

    // A link inside that the walk meets first is the path its folder is walked under.
    ASSERT_EQ(::symlink("album", bytes(dir.file("music/0first")).constData()), 0);
    EXPECT_EQ(relative(walk(dir.file("music")), dir.file("music")),
              QByteArrayList({"a.mp3", "in.mp3", "out.mp3", "0first/b.mp3", "0first/cd2/c.mp3"}));
    ASSERT_EQ(::unlink(bytes(dir.file("music/0first")).constData()), 0);

    // A root that is a link itself: its target is the folder the links are measured by.
    ASSERT_TRUE(link(dir.file("music"), dir.file("linked")));
    EXPECT_EQ(relative(walk(dir.file("linked")), dir.file("linked")), expected);
    // A link inside a root's subfolder to that root's sibling: out of the root, whatever
    // lies above both.
    EXPECT_EQ(relative(walk(dir.file("music/album")), dir.file("music/album")), QByteArrayList({"b.mp3", "cd2/c.mp3"}));
}

// A folder listed as a plain folder and swapped for a link out of the root before the walk
// opens it is not entered: what is listed is the folder opened, checked as such. With no
// pool threads every folder is listed the moment its parent's entry is taken, after the
// parent's files are handed over, so the swap comes in between.
TEST(EnumFile, AFolderSwappedForALinkOutBeforeItIsOpenedIsNotEntered)
{
    TestDir dir;
    dir.write("music/a.mp3", "x");
    dir.write("music/sub/b.mp3", "x");
    dir.write("outside/o.mp3", "x");
    const QByteArray sub = bytes(dir.file("music/sub"));
    CScanPool pool(0);
    QByteArrayList found;
    CEnumFile::Walk({bytes(dir.file("music"))}, pool, [&](const QByteArray &, QByteArray &&path) {
        if (path.endsWith("/a.mp3")) {
            EXPECT_EQ(::rename(sub.constData(), bytes(dir.file("was")).constData()), 0);
            EXPECT_EQ(::symlink("../outside", sub.constData()), 0);
        }
        found.append(path);
    });
    EXPECT_EQ(relative(found, dir.file("music")), QByteArrayList({"a.mp3"}));
}

TEST(EnumFile, DeepTreeWalksIteratively)
{
    // 1,000 folders deep within the system's path limit, and fewer, longer names far past
    // it (a song 1,000 folders deep past the limit is in the library's tests).
    struct Case { QByteArray folder; int depth; bool pastTheLimit; };
    const Case cases[] = {{"d", 1000, false}, {QByteArray(240, 'f') + "Sigur R\xf3s", 40, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth);
        TestDir dir;
        QByteArray deep;
        for (int level = 0; level < c.depth; ++level)
            deep += c.folder + '/';
        const QByteArray bottom = dir.writeNative(deep + "bottom", "x");
        dir.write("top", "x");
        EXPECT_EQ(bottom.size() > PATH_MAX, c.pastTheLimit);

        EXPECT_EQ(walk(dir.path()), QByteArrayList({bytes(dir.file("top")), bottom}));
    }
}

// Only regular files can be songs: a FIFO named like one would block the tag read, a
// device would be read from, a link that leads nowhere cannot be read at all.
TEST(EnumFile, OnlyRegularFilesAreListed)
{
    TestDir dir;
    dir.write("song.mp3", "x");
    const struct
    {
        const char *name;
        std::function<bool(const QByteArray &path)> make; // false: cannot be made here
        bool listed;
    } cases[] = {
        {"fifo.mp3", [](const QByteArray &p) { return ::mkfifo(p.constData(), 0600) == 0; }, false},
        {"device.mp3", [](const QByteArray &p) { return ::mknod(p.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0; }, false},
        {"socket.mp3",
         [](const QByteArray &p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             if (fd < 0 || std::size_t(p.size()) >= sizeof address.sun_path)
                 return false;
             std::memcpy(address.sun_path, p.constData(), std::size_t(p.size()));
             const bool made = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
             ::close(fd);
             return made;
         },
         false},
        {"dangling.mp3", [](const QByteArray &p) { return ::symlink("/nonexistent/x.mp3", p.constData()) == 0; }, false},
        {"to-fifo.mp3", [&dir](const QByteArray &p) { return ::symlink(bytes(dir.file("fifo.mp3")).constData(), p.constData()) == 0; }, false},
        {"to-song.mp3", [&dir](const QByteArray &p) { return ::symlink(bytes(dir.file("song.mp3")).constData(), p.constData()) == 0; }, true},
    };
    QByteArrayList expected{"song.mp3"};
    for (const auto &c : cases) {
        if (!c.make(bytes(dir.file(QString::fromLatin1(c.name))))) {
            std::printf("  (%s could not be made here: not tried)\n", c.name);
            continue;
        }
        if (c.listed)
            expected.append(c.name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(relative(walk(dir.path()), dir.path()), expected);
}

// A relative root is taken from the working directory at the walk: every path found is
// absolute, so a playlist made from them plays wherever it lies.
TEST(EnumFile, RelativeRootsGiveAbsolutePaths)
{
    TestDir dir;
    dir.write("lib/music/a.mp3", "x");
    dir.write("lib/music/sub/b.mp3", "x");
    char *saved = ::getcwd(nullptr, 0);
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(::chdir(bytes(dir.path()).constData()), 0);
    const QByteArray cwd = bytes(QDir::currentPath());
    const QByteArrayList music{cwd + "/lib/music/a.mp3", cwd + "/lib/music/sub/b.mp3"};
    const struct
    {
        const char *root;
        QByteArrayList expected;
    } cases[] = {
        {"lib/music", music},
        {"lib/music/", music},
        {"./lib/music", music},
        {"lib", {cwd + "/lib/music/a.mp3", cwd + "/lib/music/sub/b.mp3"}},
        {".", {cwd + "/lib/music/a.mp3", cwd + "/lib/music/sub/b.mp3"}},
        {"missing", {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(walk(QString::fromLatin1(c.root)), c.expected) << c.root;
        // Made absolute first (as the window does once for the scan, the check and the
        // cache), a root finds the same paths, and is their very beginning.
        const QByteArrayList absolute = CEnumFile::AbsoluteRoots({QByteArray(c.root)});
        ASSERT_EQ(absolute.size(), 1);
        EXPECT_TRUE(absolute.first().startsWith('/')) << c.root;
        EXPECT_EQ(walk(QFile::decodeName(absolute.first())), c.expected) << c.root;
        for (const QByteArray &path : c.expected)
            EXPECT_TRUE(path.startsWith(absolute.first())) << c.root;
    }
    EXPECT_EQ(CEnumFile::AbsoluteRoots({QByteArray(), "/abs"}), QByteArrayList({QByteArray(), "/abs"}))
        << "an empty entry stays empty (and is skipped)";
    ASSERT_EQ(::chdir(saved), 0);
    std::free(saved);
}
