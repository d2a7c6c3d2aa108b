// Track numbers (ID3v1.1), writes that change only what changed, and tags in other code
// pages, on real files.

#include "cmp3file.h"
#include "cmp3playlist.h"
#include "qtprinters.h"
#include "tagbytes.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {
// Offsets in the 128 bytes of a tag.
constexpr int kTitleAt = 3;
// The comment takes bytes 97 to 126 of the ID3v1 tag. In ID3v1.1, byte 125 is zero and byte 126
// holds the track, which leaves the comment 28 bytes.
constexpr int kCommentAt = 97;
constexpr int kTrackMarkAt = 125;

// The tag with bytes put in at an offset.
QByteArray With(QByteArray tag, int offset, const QByteArray &bytes)
{
    // tag is taken by value, so the shared constants stay unchanged. Replacing bytes.size() bytes
    // with as many keeps the tag 128 bytes long.
    return tag.replace(offset, bytes.size(), bytes);
}

// The default page is the one the tests later use to decode raw bytes when they compare.
CMP3File songAt(const QString &path, CodePageId codePage = kWindows1252)
{
    CMP3File song;
    song.setCodePage(codePage);
    song.setFilename(QFile::encodeName(path));
    return song;
}

QString text(const char16_t *utf16)
{
    return QString::fromUtf16(utf16);
}

// Fills all 30 comment bytes, so no zero byte is left to mark a track.
const QByteArray kThirty = "abcdefghijklmnopqrstuvwxyz0123";
// A ripper's ID3v1.1 tag (zero bytes after each text) and a tag with a 30-byte comment.
const QByteArray kV11 = Tag("Old", "Artist", "Album", "1999", V11Comment("ripped", 2), 17, '\0');
// The same fields as kV11, but the comment runs to byte 126, so this tag carries no track. 17 is
// the genre, as the GenreID row in ChangesOnlyWhatChanged shows.
const QByteArray kV10 = Tag("Old", "Artist", "Album", "1999", kThirty, 17, '\0');
// Padded with spaces, so byte 125 is a space and no track is read.
const QByteArray kV10Spaces = Tag("Old", "Artist", "Album", "1999", "ripped", 17, ' ');
} // namespace

// A track is read only when byte 125 is zero and byte 126 is not. Two zero bytes give track 0, and
// a space at 125 makes byte 126 part of the comment, which then keeps its inner spaces and ends in
// character 5.
TEST(TagTrack, ReadsTheTrackBehindAZeroByte)
{
    struct Case { const char *label; QByteArray comment; QString reads; int track; };
    const Case cases[] = {
        {"v1.1 with zero bytes", V11Comment("ripped", 2), "ripped", 2},
        {"v1.1 with spaces", V11Comment("ripped", 12, ' '), "ripped", 12},
        {"v1.1 of 28 characters", V11Comment(kThirty.left(28), 255), QString::fromLatin1(kThirty.left(28)), 255},
        {"two zero bytes: no track", Field("ripped", 30, '\0'), "ripped", 0},
        {"30 characters: no track", kThirty, QString::fromLatin1(kThirty), 0},
        {"a space before the last byte: no track", Field("ripped", 29, ' ') + '\5', QStringLiteral("ripped") + QString(23, u' ') + QChar(5), 0},
    };
    TestDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Each row writes song.mp3 afresh: 200 bytes of audio, then the tag.
        const CMP3File song = songAt(dir.write("song.mp3", Audio(200) + Tag("T", "", "", "", c.comment)));
        EXPECT_EQ(song.ID3Comment(), c.reads);
        EXPECT_EQ(song.ID3Track(), c.track);
    }
    // An object with no file reads track 0.
    EXPECT_EQ(CMP3File().ID3Track(), 0) << "a new object";
}

// Each edit changes the bytes of what it changes and no other: the rest of the tag stays as
// the file holds it, zero bytes and the track number included.
TEST(TagWrite, ChangesOnlyWhatChanged)
{
    struct Case { const char *label; QByteArray before; ID3TagEdit edit; QByteArray after; QString comment; int track; };
    // Beside a track the comment holds 28 bytes, so 29 characters are cut to 28. A track set on a
    // 30-byte comment cuts it to 28, and clearing a track rewrites only byte 126, since byte 125
    // is already zero.
    const Case cases[] = {
        {"title on a v1.1 tag", kV11, {.Title = QStringLiteral("New")}, With(kV11, kTitleAt, Field("New", 30)), "ripped", 2},
        {"title on a tag with a 30-byte comment", kV10, {.Title = QStringLiteral("New")},
         With(kV10, kTitleAt, Field("New", 30)), QString::fromLatin1(kThirty), 0},
        {"comment beside a track", kV11, {.Comment = QStringLiteral("fixed")},
         With(kV11, kCommentAt, Field("fixed", 28)), "fixed", 2},
        {"29 characters beside a track: cut to 28", kV11, {.Comment = QString::fromLatin1(kThirty.left(29))},
         With(kV11, kCommentAt, kThirty.left(28)), QString::fromLatin1(kThirty.left(28)), 2},
        {"track set on a tag without one", kV10Spaces, {.Track = 7}, With(kV10Spaces, kTrackMarkAt, "\0\7"_qba), "ripped", 7},
        {"track set on a 30-byte comment cuts it to 28", kV10, {.Track = 7},
         With(kV10, kTrackMarkAt, "\0\7"_qba), QString::fromLatin1(kThirty.left(28)), 7},
        {"track changed", kV11, {.Track = 9}, With(kV11, kTrackMarkAt + 1, "\x09"), "ripped", 9},
        {"track cleared: one byte", kV11, {.Track = 0}, With(kV11, kTrackMarkAt + 1, "\0"_qba), "ripped", 0},
        {"track cleared with a 30-byte comment", kV11, {.Comment = QString::fromLatin1(kThirty), .Track = 0},
         With(kV11, kCommentAt, kThirty), QString::fromLatin1(kThirty), 0},
        {"comment and track together", kV10Spaces, {.Comment = QStringLiteral("new"), .Track = 3},
         With(kV10Spaces, kCommentAt, Field("new", 28) + "\0\3"_qba), "new", 3},
        {"values that read as the fields do", kV11,
         {.Title = QStringLiteral("  Old "), .Artist = QStringLiteral("Artist"), .Comment = QStringLiteral("ripped"),
          .GenreID = 17, .Track = 2},
         kV11, "ripped", 2},
        {"zero characters are left out", kV11, {.Title = QStringLiteral("Ne") + QChar(0) + QStringLiteral("w")},
         With(kV11, kTitleAt, Field("New", 30)), "ripped", 2},
        {"a comment never gains a track from a zero character", kV10,
         {.Comment = QString::fromLatin1(kThirty.left(28)) + QChar(0) + QChar(5)},
         With(kV10, kCommentAt, kThirty.left(28) + "\5 "), QString::fromLatin1(kThirty.left(28)) + QChar(5), 0},
    };
    TestDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = dir.write("song.mp3", Audio(400) + c.before);
        CMP3File song = songAt(path);
        ASSERT_TRUE(song.setID3Tag(c.edit));
        EXPECT_EQ(ReadBytes(path), Audio(400) + c.after);
        // Checks both the object that wrote and a fresh one reading the file, so a value kept in
        // memory cannot hide a wrong write.
        for (const CMP3File &shown : {song, songAt(path)}) {
            EXPECT_EQ(shown.ID3Comment(), c.comment);
            EXPECT_EQ(shown.ID3Track(), c.track);
        }
    }
    // The ripper's example through the single setter: the track's two bytes stay.
    const QString path = dir.write("ripped.mp3", Audio(400) + kV11);
    CMP3File song = songAt(path);
    ASSERT_TRUE(song.setID3Title(QStringLiteral("Fixed title")));
    // right(128) is the tag; bytes 125 and 126 must still be 00 and 02 after a title change.
    EXPECT_EQ(ReadBytes(path).right(128).mid(kTrackMarkAt, 2).toHex(), "0002");
    EXPECT_EQ(songAt(path).ID3Comment(), "ripped");
}

// Every setter given the value its field reads leaves the file as it is: same bytes, same
// time of change, and it is not even opened (so it works on a file that cannot be written).
TEST(TagWrite, ValuesAlreadyThereLeaveTheFileUntouched)
{
    struct Case { const char *label; QByteArray bytes; const char *page = "Windows-1252"; };
    const Case cases[] = {
        {"zero-filled v1.1 tag", Audio(400) + kV11},
        {"space-filled tag", Audio(400) + kV10Spaces},
        {"30-byte comment, genre 200", Audio(400) + Tag("Old", " x ", "", "99", kThirty, 200, '\0')},
        {"no tag", Audio(400)},
        {"bytes Windows-1251 leaves undefined", Audio(400) + Tag("\xca\x98", "\x98", "", "", V11Comment("\x98", 1)), "Windows-1251"},
        {"half a character in GBK", Audio(400) + Tag("\xd6", "a\xff\xff", "", "\xd6\xd0\xd6", kThirty.left(29) + "\xd6"), "GBK"},
    };
    TestDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = dir.write("song.mp3", c.bytes);
        const QByteArray sum = QCryptographicHash::hash(ReadBytes(path), QCryptographicHash::Sha256);
        // Sets both times to a fixed second, so that any write would change st_mtim.
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0), 0);
        CMP3File song = songAt(path, CodePageByName(QString::fromLatin1(c.page)));
        UnwritableFile guard(path); // where it cannot be made so, the bytes still tell

        EXPECT_TRUE(song.setID3Title(song.ID3Title()));
        EXPECT_TRUE(song.setID3Artist(song.ID3Artist()));
        EXPECT_TRUE(song.setID3Album(song.ID3Album()));
        EXPECT_TRUE(song.setID3Year(song.ID3Year()));
        EXPECT_TRUE(song.setID3Comment(song.ID3Comment()));
        EXPECT_TRUE(song.setID3GenreID(song.ID3GenreID()));
        EXPECT_TRUE(song.setID3Track(song.ID3Track()));
        // The braces follow ID3TagEdit's order: title, artist, album, year, comment, genre ID,
        // track.
        EXPECT_TRUE(song.setID3Tag({song.ID3Title(), song.ID3Artist(), song.ID3Album(), song.ID3Year(),
                                    song.ID3Comment(), song.ID3GenreID(), song.ID3Track()}));
        // An empty edit names no field, so it must write nothing.
        EXPECT_TRUE(song.setID3Tag({}));

        // Compared as hex, so a failure prints readable text.
        EXPECT_EQ(QCryptographicHash::hash(ReadBytes(path), QCryptographicHash::Sha256).toHex(), sum.toHex());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    }
}

// The title is 30 bytes: "a" plus 15 two-byte characters would be 31, so the 15th is dropped whole
// and the 29 bytes are padded. A character the page lacks is written as "?" and reads back as "?".
TEST(TagCodePage, ReadsAndWritesTheSongsCodePage)
{
    const QString tokyo = QString(15, QChar(0x6771)); // 東: two bytes in Shift_JIS
    const QString middle = QString(15, QChar(0x4e2d)); // 中: two bytes in GBK
    struct Case { const char *page; QString title; QByteArray bytes; QString reads; };
    const Case cases[] = {
        {"Windows-1251", text(u"\u041a\u0438\u043d\u043e"), "\xca\xe8\xed\xee", text(u"\u041a\u0438\u043d\u043e")},
        {"Windows-1250", text(u"\u0141\u00f3d\u017a"), "\xa3\xf3\x64\x9f", text(u"\u0141\u00f3d\u017a")},
        {"Shift_JIS", text(u"\u6771\u4eac\u4e8b\u5909"), "\x93\x8c\x8b\x9e\x8e\x96\x95\xcf", text(u"\u6771\u4eac\u4e8b\u5909")},
        {"GBK", text(u"\u4e2d\u6587\u6b4c\u66f2"), "\xd6\xd0\xce\xc4\xb8\xe8\xc7\xfa", text(u"\u4e2d\u6587\u6b4c\u66f2")},
        // The 15th character would end at byte 31: it is left out, not cut.
        {"Shift_JIS", QLatin1Char('a') + tokyo, "a" + QByteArray("\x93\x8c").repeated(14), QLatin1Char('a') + tokyo.left(14)},
        {"GBK", QLatin1Char('a') + middle, "a" + QByteArray("\xd6\xd0").repeated(14), QLatin1Char('a') + middle.left(14)},
        {"Windows-1251", text(u"Bj\u00f6rk"), "Bj?rk", "Bj?rk"},
    };
    TestDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.title.toStdString());
        const CodePageId page = CodePageByName(QString::fromLatin1(c.page));
        ASSERT_EQ(CodePageName(page), c.page);
        const QString path = dir.write("song.mp3", Audio(300) + kV11);
        CMP3File song = songAt(path, page);
        ASSERT_TRUE(song.setID3Title(c.title));
        EXPECT_EQ(ReadBytes(path), Audio(300) + With(kV11, kTitleAt, Field(c.bytes, 30)));
        EXPECT_EQ(song.ID3Title(), c.reads);
        EXPECT_EQ(songAt(path, page).ID3Title(), c.reads) << "read back";
        // Reading the same bytes with the default page must give what DecodeCodePage gives, which
        // shows the page was applied only when asked for.
        EXPECT_EQ(songAt(path).ID3Title(), DecodeCodePage(kWindows1252, c.bytes)) << "the same bytes in Windows-1252";
        // Writing back what was read must leave the bytes exactly as they were.
        EXPECT_TRUE(song.setID3Title(c.reads));
        EXPECT_EQ(ReadBytes(path), Audio(300) + With(kV11, kTitleAt, Field(c.bytes, 30))) << "unchanged";
    }

    // Beside a track the comment has 28 bytes: a two-byte character at bytes 28 and 29 is
    // left out; one that a new track would cut there goes whole.
    const CodePageId sjis = CodePageByName(u"Shift_JIS");
    // Beside track 2 there are 28 bytes: "a" plus 13 pairs fills 27, and a 14th pair would end at
    // byte 28, so it is dropped. After clearing the track, 30 bytes hold 14 pairs plus a space.
    // Setting track 4 needs byte 28 for the zero, so the 14th pair goes whole.
    const QString path = dir.write("comment.mp3", Audio(300) + kV11);
    CMP3File song = songAt(path, sjis);
    ASSERT_TRUE(song.setID3Comment(QLatin1Char('a') + tokyo));
    EXPECT_EQ(ReadBytes(path).right(128).mid(kCommentAt, 30), Field("a" + QByteArray("\x93\x8c").repeated(13), 28) + "\0\2"_qba);
    ASSERT_TRUE(song.setID3Track(0));
    ASSERT_TRUE(song.setID3Comment(QLatin1Char('a') + tokyo));
    EXPECT_EQ(ReadBytes(path).right(128).mid(kCommentAt, 30), "a" + QByteArray("\x93\x8c").repeated(14) + ' ');
    ASSERT_TRUE(song.setID3Track(4));
    EXPECT_EQ(ReadBytes(path).right(128).mid(kCommentAt, 30), Field("a" + QByteArray("\x93\x8c").repeated(13), 28) + "\0\4"_qba);
    EXPECT_EQ(song.ID3Comment(), QLatin1Char('a') + tokyo.left(13));
}

// A collection reads the songs it makes with its code page from then on; songs made before
// keep the one they were read with.
TEST(TagCodePage, CollectionsGiveTheirSongsTheirCodePage)
{
    TestDir dir;
    const QString path = dir.write("kino.mp3", Audio(300) + Tag("\xca\xe8\xed\xee"));
    CMP3Playlist library;
    // Added before the page is changed, so this song keeps the default page.
    const CMP3FilePtr before = library.Add(QFile::encodeName(path));
    library.setCodePage(CodePageByName(u"Windows-1251"));
    const CMP3FilePtr after = library.Add(QFile::encodeName(path));
    // The same tag bytes give different text through the two pages.
    EXPECT_EQ(before->ID3Title(), text(u"\u00ca\u00e8\u00ed\u00ee"));
    EXPECT_EQ(after->ID3Title(), text(u"\u041a\u0438\u043d\u043e"));
    EXPECT_EQ(after->CodePage(), library.CodePage());

    // Songs found through AddDirectory also use the collection's current page.
    library.AddDirectory(dir.path());
    EXPECT_EQ(library.item(3)->ID3Title(), text(u"\u041a\u0438\u043d\u043e"));
}
