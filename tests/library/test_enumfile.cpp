#include "cenumfile.h"
#include "qtprinters.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {
QStringList walk(const QString &path)
{
    CEnumFile files;
    files.setPath(path);
    return files.Files();
}

// The paths relative to the root, for readable expectations.
QStringList relative(const QStringList &paths, const QString &root)
{
    QStringList names;
    for (const QString &path : paths)
        names.append(path.startsWith(root + '/') ? path.mid(root.size() + 1) : QStringLiteral("?") + path);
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
              QStringList({".hidden", "B", "_x", "a", "b", QStringLiteral(u"caf\u00e9"), // the root's files
                           "r/e", "s/c",                                                  // level 1
                           "r/q/f", "s/t/deep"}));                                         // level 2
}

TEST(EnumFile, RootsAndSeparators)
{
    TestDir one;
    TestDir two;
    one.write("a", "x");
    one.write("sub/b", "x");
    two.write("c", "x");
    const QString a = one.file("a"), b = one.file("sub/b"), c2 = two.file("c");

    struct Case { const char *label; QString path; QStringList expected; };
    const Case cases[] = {
        {"plain root", one.path(), {a, b}},
        {"trailing separator", one.path() + '/', {a, b}},
        {"two roots in order", two.path() + '|' + one.path(), {c2, a, b}},
        {"empty items skipped", '|' + one.path() + "||" + two.path() + '|', {a, b, c2}},
        {"same root twice", one.path() + '|' + one.path(), {a, b, a, b}},
        {"root inside another", one.path() + '|' + one.file("sub"), {a, b, b}},
        {"missing root", one.file("missing"), {}},
        {"missing root beside a real one", one.file("missing") + '|' + two.path(), {c2}},
        {"a file as root", a, {}},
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
    const QStringList before = files.Files();
    ASSERT_EQ(before.size(), 1);

    dir.write("b", "x");
    files.Refresh();
    EXPECT_EQ(files.Files(), QStringList({dir.file("a"), dir.file("b")}));
    EXPECT_EQ(before, QStringList({dir.file("a")})) << "a list taken before keeps its contents";

    files.setFiles({QStringLiteral("given")});
    EXPECT_EQ(files.Files(), QStringList({"given"}));
}

TEST(EnumFile, LinksAreFollowedAndLoopsEnd)
{
    TestDir dir;
    TestDir outside;
    dir.write("a", "x");
    dir.write("sub/b", "x");
    outside.write("o", "x");
    ASSERT_TRUE(link(dir.path(), dir.file("sub/loop")));        // back to the root
    ASSERT_TRUE(link(outside.path(), dir.file("ext")));         // a directory elsewhere
    ASSERT_TRUE(link(dir.file("a"), dir.file("fileLink")));     // a file
    ASSERT_TRUE(link(dir.file("nothing"), dir.file("broken"))); // no target: not a directory

    // Each real directory once; the linked file and the dangling link are entries like files.
    EXPECT_EQ(relative(walk(dir.path()), dir.path()),
              QStringList({"a", "broken", "fileLink", "ext/o", "sub/b"}));

    // A directory that links to itself.
    TestDir self;
    self.write("s/c", "x");
    ASSERT_TRUE(link(self.file("s"), self.file("s/again")));
    EXPECT_EQ(relative(walk(self.path()), self.path()), QStringList({"s/c"}));
}

TEST(EnumFile, DeepTreeWalksIteratively)
{
    TestDir dir;
    QString deep = dir.path();
    for (int level = 0; level < 1000; ++level)
        deep += QStringLiteral("/d");
    ASSERT_TRUE(QDir().mkpath(deep));
    dir.write("top", "x");
    QFile bottom(deep + "/bottom");
    ASSERT_TRUE(bottom.open(QIODevice::WriteOnly));
    bottom.close();

    EXPECT_EQ(walk(dir.path()), QStringList({dir.file("top"), deep + "/bottom"}));
}
