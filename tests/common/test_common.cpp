#include "cstopwatch.h"
#include "mansi.h"
#include "mfilelocations.h"
#include "mgeneral.h"
#include "mnativepath.h"
#include "mtextfile.h"
#include "mtwipsmath.h"
#include "mtermination.h"
#include "testfiles.h"
#include "testuserinteraction.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

TEST(PathJoin, PutsExactlyOneSeparatorBetween)
{
    struct Case { const char *file, *dir, *expected; };
    const Case cases[] = {
        {"settings.ini", "/opt/vamlox", "/opt/vamlox/settings.ini"},
        {"settings.ini", "/opt/vamlox/", "/opt/vamlox/settings.ini"},
        {"settings.ini", "/", "/settings.ini"},
        {"settings.ini", "", "/settings.ini"},
        {"/lead", "/dir", "/dir//lead"}, // the name is not normalised
    };
    for (const Case &c : cases)
        EXPECT_EQ(PathJoin(QString::fromUtf8(c.file), QString::fromUtf8(c.dir)), QString::fromUtf8(c.expected))
            << c.file << " in " << c.dir;
}

TEST(FileExists, CountsFilesOnly)
{
    TestDir dir;
    dir.write(QStringLiteral(".hidden"), "x");
    const QString readOnly = dir.write(QStringLiteral("readonly.txt"), "x");
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner);
    dir.mkdir(QStringLiteral("folder"));

    struct Case { QString path; bool expected; };
    const Case cases[] = {
        {dir.file(QStringLiteral(".hidden")), true},
        {readOnly, true},
        {dir.file(QStringLiteral("folder")), false},
        {dir.file(QStringLiteral("missing.txt")), false},
        {dir.file(QStringLiteral("nodir/missing.txt")), false},
        {dir.file(QStringLiteral("*.txt")), true},
        {dir.file(QStringLiteral("*.mp3")), false},
        {QString(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileExists(c.path), c.expected) << qPrintable(c.path);
}

TEST(RunCommandLine, StartsAProgramWhosePathHasBlanksWithQuotedArguments)
{
    TestDir dir;
    const QString out = dir.file(QStringLiteral("args.txt"));
    const QString script = dir.write(QStringLiteral("dir with blanks/fake player"),
                                     "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" '"
                                         + out.toUtf8() + "'\n");
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    EXPECT_EQ(RunCommandLine(QLatin1Char('"') + script + QStringLiteral("\" \"a b.m3u\" -e"), 0), 32);

    // The program runs on its own; wait for what it wrote.
    QDeadlineTimer deadline(30000);
    while (!QFile::exists(out) && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_EQ(ReadBytes(out), QByteArray("a b.m3u\n-e\n"));
}

TEST(RunCommandLine, ReportsAProgramThatCannotStart)
{
    TestDir dir;
    EXPECT_LT(RunCommandLine(QLatin1Char('"') + dir.file(QStringLiteral("no such player")) + QStringLiteral("\" x"), 0), 32);
    EXPECT_LT(RunCommandLine(QString(), 0), 32);
    EXPECT_LT(RunCommandLine(QStringLiteral("\"\" x"), 0), 32);
}

TEST(VersionString, IsMajorMinorRevision)
{
    EXPECT_EQ(VersionString(), QStringLiteral("1.1.0"));
}

class FakeClock : public ::testing::Test
{
protected:
    void SetUp() override { desktop.clock = [this] { return now; }; }
    std::uint32_t now = 0;
    TestUserInteraction desktop;
};

TEST_F(FakeClock, StopwatchMeasuresAcrossTheWrapAndAcrossTwoToThe31)
{
    struct Case { std::uint32_t start, end; std::int32_t elapsed; };
    const Case cases[] = {
        {1000, 1500, 500},
        {0xFFFFFF00u, 0x00000100u, 512},  // the counter wraps to 0
        {0x7FFFFF00u, 0x80000100u, 512},  // the signed reading turns negative
        {0xFFFFFFFFu, 0x7FFFFFFEu, 0x7FFFFFFF},
        {42, 42, 0},
    };
    for (const Case &c : cases) {
        CStopwatch watch;
        now = c.start;
        watch.StartTimer();
        now = c.end;
        EXPECT_EQ(watch.CheckTimer(), c.elapsed) << c.start << " to " << c.end;
        EXPECT_EQ(watch.CheckTimer(), c.elapsed) << "a check leaves the watch running";
        EXPECT_EQ(watch.StopTimer(), c.elapsed);
    }
}

TEST_F(FakeClock, UnstartedOrStoppedWatchReadsTheRawCounterAsSigned)
{
    CStopwatch watch;
    now = 0xFFFFFFFFu;
    EXPECT_EQ(watch.CheckTimer(), -1);
    now = 1234;
    watch.StartTimer();
    now = 1300;
    EXPECT_EQ(watch.StopTimer(), 66);
    EXPECT_EQ(watch.CheckTimer(), 1300);
}

TEST(Stopwatch, RealClockNeverRunsBackwards)
{
    CStopwatch watch;
    watch.StartTimer();
    const std::int32_t first = watch.CheckTimer();
    const std::int32_t second = watch.CheckTimer();
    EXPECT_GE(first, 0);
    EXPECT_GE(second, first);
}

TEST(Ansi, MapsWindows1252BothWays)
{
    EXPECT_EQ(AnsiChar(0x80), QChar(0x20AC));
    EXPECT_EQ(AnsiChar(0x81), QChar(0x81)); // undefined in 1252: as Latin-1
    EXPECT_EQ(AnsiChar(0x9F), QChar(0x178));
    EXPECT_EQ(AnsiChar(0xE9), QChar(0xE9));

    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<char>(i);
    EXPECT_EQ(EncodeAnsi(DecodeAnsi(all)), all) << "every byte round-trips";

    EXPECT_EQ(EncodeAnsi(u"\u0100x"), QByteArray("?x"));
    EXPECT_EQ(EncodeAnsi(u"\U0001F600"), QByteArray("?")) << "one character, one byte";
    EXPECT_EQ(EncodeAnsi(u"\u0080"), QByteArray("?")) << "U+0080 is not in 1252 (0x80 is the euro)";
}

TEST(Ansi, ReadsUtf8AndFallsBackTo1252)
{
    EXPECT_EQ(DecodeUtf8OrAnsi("caf\xC3\xA9"), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(DecodeUtf8OrAnsi("caf\xE9"), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(DecodeUtf8OrAnsi("\x80"), QString(QChar(0x20AC)));
}

TEST(NativePath, ShowsUtf8AsItIsAndMarksWhatIsNot)
{
    struct Case { QByteArray path; const char16_t *shown; };
    const Case cases[] = {
        {"/music/ABBA - SOS.mp3", u"/music/ABBA - SOS.mp3"},
        {"/music/Caf\xc3\xa9.mp3", u"/music/Caf\u00e9.mp3"},
        {"/music/caf\xef\xbf\xbd.mp3", u"/music/caf\ufffd.mp3"}, // a real U+FFFD in the name
        // A name that is not UTF-8 reads as Windows-1252, byte for byte, and is marked.
        {"/music/Bj\xf6rk - J\xf3ga.mp3", u"/music/Bj\u00f6rk - J\u00f3ga.mp3 (invalid encoding)"},
        {"/music/caf\xe9.mp3", u"/music/caf\u00e9.mp3 (invalid encoding)"},
        {"/music/caf\xe8.mp3", u"/music/caf\u00e8.mp3 (invalid encoding)"},
        {"/music/\x80\x81.mp3", u"/music/\u20ac\u0081.mp3 (invalid encoding)"},
        // Each name on its own: a UTF-8 name beside a Latin-1 folder keeps its letters.
        {"/M\xc3\xbasica/Sigur R\xf3s/\xc3\x81g\xc3\xa6tis.mp3",
         u"/M\u00fasica/Sigur R\u00f3s/\u00c1g\u00e6tis.mp3 (invalid encoding)"},
        {"", u""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DisplayPath(c.path), QString::fromUtf16(c.shown)) << c.path.toHex().constData();

    EXPECT_EQ(NativePath(u"/M\u00fasica/a.mp3"), QByteArray("/M\xc3\xbasica/a.mp3"));
}

// What the folder browser hands back, as a URL, becomes the folder's bytes: escapes byte
// for byte, and a name that came as text with U+FFFD for its bytes (all a dialog can give
// once Qt read it) is found again in its folder, when one entry alone reads so.
TEST(NativePath, AFolderPickedComesBackAsItsBytes)
{
    TestDir dir;
    const QByteArray bjork = dir.mkdirNative("Bj\xf6rk");
    const QByteArray inside = dir.mkdirNative("Bj\xf6rk/R\xf3s");
    dir.mkdirNative("caf\xe9");
    dir.mkdirNative("caf\xe8"); // reads as "caf\uFFFD" too
    const QByteArray utf8 = dir.mkdirNative("R\xc3\xb3s");
    const QString base = dir.path();
    const struct
    {
        QUrl url;
        QByteArray bytes;
    } cases[] = {
        {QUrl(QStringLiteral("file://") + base + QStringLiteral("/Bj%F6rk")), bjork},
        {QUrl::fromLocalFile(QFile::decodeName(bjork)), bjork},
        {QUrl::fromLocalFile(QFile::decodeName(inside)), inside},
        {QUrl::fromLocalFile(base + QStringLiteral(u"/R\u00f3s")), utf8},
        {QUrl::fromLocalFile(base + QStringLiteral("/50% off")), NativePath(base + QStringLiteral("/50% off"))},
        {QUrl::fromLocalFile(base + QStringLiteral(u"/caf\uFFFD")), NativePath(base + QStringLiteral(u"/caf\uFFFD"))},
        {QUrl::fromLocalFile(base + QStringLiteral(u"/gone\uFFFD/x")), NativePath(base + QStringLiteral(u"/gone\uFFFD/x"))},
        {QUrl(QStringLiteral("https://example.org/music")), QByteArray()},
        {QUrl(), QByteArray()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NativePathOfUrl(c.url), c.bytes) << qPrintable(c.url.toString());
}

TEST(NativePath, OpensPathsPastTheSystemLimit)
{
    TestDir dir;
    // Long names keep the number of folders small: each costs time to make and remove.
    const QByteArray folder = QByteArray(200, 'f') + "R\xf3s/";
    QByteArray deep;
    for (int level = 0; level < 45; ++level)
        deep += folder;
    const QByteArray file = dir.writeNative(deep + "song.mp3", "content");
    ASSERT_GT(file.size(), 2 * PATH_MAX);

    // The file and its folder, by an absolute path and by one relative to the working
    // directory; what fails says why.
    struct Case { QByteArray path; int flags; bool opens; int error; };
    const Case cases[] = {
        {file, O_RDONLY, true, 0},
        {dir.nativeFile(deep), O_RDONLY | O_DIRECTORY, true, 0},
        {dir.nativeFile(deep + "missing.mp3"), O_RDONLY, false, ENOENT},
        {dir.nativeFile(deep + "song.mp3/x"), O_RDONLY, false, ENOTDIR},
        {dir.nativeFile("gone/" + deep + "song.mp3"), O_RDONLY, false, ENOENT},
    };
    for (const Case &c : cases) {
        errno = 0;
        const int fd = OpenNativePath(c.path, c.flags);
        EXPECT_EQ(fd >= 0, c.opens) << c.path.right(40).constData();
        if (fd >= 0) {
            EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
            ::close(fd);
        } else {
            EXPECT_EQ(errno, c.error) << c.path.right(40).constData();
        }
    }
    char content[16] = {};
    const int fd = OpenNativePath(file, O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::read(fd, content, sizeof content), 7);
    ::close(fd);
    EXPECT_STREQ(content, "content");

    const QByteArray cwd = QFile::encodeName(QDir::currentPath());
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const int relative = OpenNativePath(deep + "song.mp3", O_RDONLY);
    EXPECT_GE(relative, 0);
    if (relative >= 0)
        ::close(relative);
    QDir::setCurrent(QFile::decodeName(cwd));
}

namespace {
QStringList textsOf(const TextFile &file)
{
    QStringList texts;
    for (const TextLine &line : file.lines)
        texts.append(line.text);
    return texts;
}
} // namespace

TEST(TextLines, EveryLineEndCounts)
{
    struct Case { const char *text; QStringList lines; };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"\r\n\r\n", {"", ""}},
        {"\n\r", {"", ""}}, // LF then a lone CR: two line ends
    };
    for (const Case &c : cases)
        EXPECT_EQ(textsOf(DecodeTextFile(c.text)), c.lines) << QByteArray(c.text).toHex().constData();
}

// Each line is read on its own: one that is not UTF-8 is Windows-1252 and changes nothing
// about its neighbours; a byte order mark is the file's own whatever follows it.
TEST(TextLines, EachLineIsDecodedOnItsOwn)
{
    const QString bjork = QString::fromUtf8("Bj\xC3\xB6rk");
    struct Case { const char *name; QByteArray bytes; QStringList lines; QList<bool> ansi; bool mark; };
    const Case cases[] = {
        {"UTF-8 beside Latin-1", "Directories=/music/Bj\xC3\xB6rk\r\nx=Bj\xF6rk\r\n",
         {"Directories=/music/" + bjork, "x=" + bjork}, {false, true}, false},
        {"1252's own codes", "\x80\x93\x81", {QString::fromUtf8("\xE2\x82\xAC\xE2\x80\x9C\xC2\x81")}, {true}, false},
        {"a mark before Latin-1", "\xEF\xBB\xBF" "Directories=/Bj\xF6rk\r\n", {"Directories=/" + bjork}, {true}, true},
        {"a mark before UTF-8", "\xEF\xBB\xBF" "a=\xC3\xB6", {QString::fromUtf8("a=\xC3\xB6")}, {false}, true},
        {"a second mark is text", "\xEF\xBB\xBF\xEF\xBB\xBF" "a\r\n\xEF\xBB\xBF" "b",
         {QChar(0xFEFF) + QStringLiteral("a"), QChar(0xFEFF) + QStringLiteral("b")}, {false, false}, true},
        {"a surrogate in UTF-8 form is not UTF-8", "\xED\xA0\x80", {QString::fromUtf8("\xC3\xAD\xC2\xA0\xE2\x82\xAC")}, {true}, false},
    };
    for (const Case &c : cases) {
        const TextFile file = DecodeTextFile(c.bytes);
        EXPECT_EQ(textsOf(file), c.lines) << c.name;
        QList<bool> ansi;
        for (const TextLine &line : file.lines)
            ansi.append(line.ansi);
        EXPECT_EQ(ansi, c.ansi) << c.name;
        EXPECT_EQ(file.byteOrderMark, c.mark) << c.name;
    }
}

// A line read as Windows-1252 is written back with its own bytes while it is unchanged
// and they still read as that text; everything else is written as UTF-8.
TEST(TextLines, EncodingKeepsTheBytesALineWasReadFrom)
{
    struct Case { QString text; bool ansi; QByteArray bytes; };
    const Case cases[] = {
        {QString::fromUtf8("Bj\xC3\xB6rk"), true, "Bj\xF6rk"},
        {QString::fromUtf8("Bj\xC3\xB6rk"), false, "Bj\xC3\xB6rk"},
        {QString::fromUtf8("\xC3\x83\xC2\xA9"), true, "\xC3\x83\xC2\xA9"}, // 1252 bytes that would read as UTF-8
        {QString::fromUtf8("\xE2\x82\xAC\xC4\x80"), true, "\xE2\x82\xAC\xC4\x80"}, // U+0100 is not in 1252
        {QStringLiteral("plain"), true, "plain"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EncodeTextLine(c.text, c.ansi), c.bytes) << qPrintable(c.text);
}

TEST(TextLines, OneLineMakesEachLineBreakOneBlank)
{
    EXPECT_EQ(OneLine(QStringLiteral("a\r\nb\nc\rd\n\re")), QStringLiteral("a b c d  e"));
    EXPECT_EQ(OneLine(QStringLiteral("no break")), QStringLiteral("no break"));
}

TEST(TextLines, WritesCrLfAndReadsBack)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("lines.txt"));
    ASSERT_TRUE(WriteTextLinesAtomically(path, {QStringLiteral("one"), QString(), QString::fromUtf8("dr\xC3\xA9i")}));
    EXPECT_EQ(ReadBytes(path), QByteArray("one\r\n\r\ndr\xC3\xA9i\r\n"));
    QStringList lines;
    ASSERT_TRUE(ReadTextLines(path, &lines));
    EXPECT_EQ(lines, QStringList({QStringLiteral("one"), QString(), QString::fromUtf8("dr\xC3\xA9i")}));

    ASSERT_TRUE(WriteTextLinesAtomically(path, QStringList()));
    EXPECT_EQ(ReadBytes(path), QByteArray());
    EXPECT_FALSE(ReadTextLines(dir.file(QStringLiteral("missing")), &lines));
    EXPECT_TRUE(lines.isEmpty());
}

// Reading drops a byte order mark at the start of a file (editors write them); a first
// line of our own that begins with U+FEFF must still come back whole.
TEST(TextLines, AFirstLineBeginningWithAByteOrderMarkReadsBackWhole)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("lines.txt"));
    const QString mark(QChar(0xFEFF));
    const QList<QStringList> cases = {
        {mark},
        {mark + mark + QStringLiteral("a=b"), QStringLiteral("c")},
        {QStringLiteral("a"), mark}, // not at the start: written as it is
    };
    for (const QStringList &written : cases) {
        ASSERT_TRUE(WriteTextLinesAtomically(path, written));
        QStringList read;
        ASSERT_TRUE(ReadTextLines(path, &read));
        EXPECT_EQ(read, written) << ReadBytes(path).toHex().constData();
    }
    EXPECT_EQ(ReadBytes(path), QByteArray("a\r\n\xEF\xBB\xBF\r\n"));

    QStringList read;
    ASSERT_TRUE(ReadTextLines(dir.write(QStringLiteral("marked.ini"), "\xEF\xBB\xBFMainTop=3\r\n"), &read));
    EXPECT_EQ(read, QStringList{QStringLiteral("MainTop=3")});

    // Lines of bytes: the mark asked for goes first, once.
    ASSERT_TRUE(WriteTextLinesAtomically(path, QList<QByteArray>{"a", "\xF6"}, true));
    EXPECT_EQ(ReadBytes(path), QByteArray("\xEF\xBB\xBF" "a\r\n\xF6\r\n"));
    ASSERT_TRUE(WriteTextLinesAtomically(path, QList<QByteArray>{"\xEF\xBB\xBF" "a"}, true));
    EXPECT_EQ(ReadBytes(path), QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "a\r\n"));
}

TEST(Twips, PixelsConvertWithHalvesToTheEvenNeighbour)
{
    struct Case { int pixels; double twipsPerPixel; int twips; };
    const Case cases[] = {
        {3, 7.5, 22}, {1, 7.5, 8}, {5, 7.5, 38}, {7, 7.5, 52}, {-3, 7.5, -22},
        {3, 15.0, 45}, {700, 15.0, 10500}, {1, 12.5, 12}, {3, 12.5, 38}, {2, 10.0 / 3, 7},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PixelsToTwips(c.pixels, c.twipsPerPixel), c.twips) << c.pixels << " px at " << c.twipsPerPixel;
}

// Under a file-size limit (ulimit -f) a write that goes past it must fail as a full disk
// does: the old file stays, nothing half-written is left, and the caller shows its
// message. Without the programs' start-up call the kernel's SIGXFSZ ends the process
// instead, which is what each case shows first. Each write runs in a child process of its
// own, so the limit and the signal's handling stay there.
TEST(FileSizeLimit, AWritePastItFailsAndKeepsTheOldFile)
{
    constexpr rlim_t kLimit = 4096;
    const QByteArray big(3 * kLimit, 'x');
    const QByteArray old = "Directories=/music\r\n";
    const struct
    {
        const char *what;
        // Writes past the limit; true when the write reported success.
        std::function<bool(const TestDir &)> write;
        // What must stand afterwards when the write failed.
        std::function<bool(const TestDir &)> intact;
    } cases[] = {
        {"settings save",
         [&](const TestDir &dir) {
             QStringList lines;
             for (int i = 0; i < 1000; ++i)
                 lines << QStringLiteral("Name%1=%2").arg(i).arg(QString(40, QLatin1Char('v')));
             return WriteTextLinesAtomically(dir.file(QStringLiteral("settings.ini")), lines);
         },
         [&](const TestDir &dir) {
             return ReadBytes(dir.file(QStringLiteral("settings.ini"))) == old
                 && QDir(dir.path()).entryList(QDir::Files | QDir::Hidden) == QStringList{QStringLiteral("settings.ini")};
         }},
        {"playlist export over an old one",
         [&](const TestDir &dir) { return WriteFileAtomically(dir.file(QStringLiteral("settings.ini")), big); },
         [&](const TestDir &dir) {
             return ReadBytes(dir.file(QStringLiteral("settings.ini"))) == old
                 && QDir(dir.path()).entryList(QDir::Files | QDir::Hidden) == QStringList{QStringLiteral("settings.ini")};
         }},
        {"hand-over playlist",
         [&](const TestDir &dir) {
             SetAppDirectoryOverride(dir.path());
             return !WriteHandOverPlaylist(big).isEmpty();
         },
         [&](const TestDir &dir) {
             return QDir(dir.path()).entryList({QStringLiteral("temp-*")}, QDir::Files | QDir::Hidden).isEmpty();
         }},
    };
    for (const auto &c : cases) {
        for (const bool startUp : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (startUp ? ", after the start-up call" : ", without it"));
            TestDir dir;
            dir.write(QStringLiteral("settings.ini"), old);
            const ChildEnd end = RunInChild([&] {
                if (startUp)
                    IgnoreFileSizeSignal();
                const rlimit limit{kLimit, kLimit};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    return 10;
                if (c.write(dir))
                    return 11; // success reported for a file that cannot be whole
                return c.intact(dir) ? 0 : 12;
            });
            if (startUp) {
                EXPECT_FALSE(end.signaled) << "killed by signal " << end.signal;
                EXPECT_EQ(end.status, 0) << "10: no limit set, 11: success reported, 12: files not as before";
            } else {
                EXPECT_TRUE(end.signaled && end.signal == SIGXFSZ) << "the fault this guards against";
            }
        }
    }
}
