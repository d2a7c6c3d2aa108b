/*
 * Tests the ID3v2 reader: ReadID3v2Tag, which reads from a file descriptor and may be handed the
 * file's first bytes, ParseID3v2Tag, which reads from memory, and the genre formatter
 * ID3v2GenreText. Each case builds a tag with ID3v2Bytes from a list of frames and writes it to a
 * temporary file. The case is then read back through the descriptor, with and without the first
 * bytes, and through memory, and every path must give the same fields. ID3v2ReadStats counts the
 * reads and bytes each file read costs, so tests can bound how much is read. The last part
 * generates a corpus of versions, encodings and tag shapes and compares the reader with TagLib,
 * field by field, using a per-case bit mask of fields where TagLib is expected to read
 * differently.
 */
#include "cid3v2tag.h"
#include "id3v2bytes.h"
#include "qtprinters.h"
#include "tagbytes.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

using namespace id3v2;

// Lets gtest print ID3v2Fields on one line in failure messages, with the track written as
// Track/TrackTotal.
inline void PrintTo(const ID3v2Fields &f, std::ostream *os)
{
    *os << "{title " << f.Title.toStdString() << " | artist " << f.Artist.toStdString() << " | album "
        << f.Album.toStdString() << " | year " << f.Year.toStdString() << " | comment " << f.Comment.toStdString()
        << " | genre " << f.Genre.toStdString() << " | track " << f.Track << '/' << f.TrackTotal << '}';
}

namespace {

// The frames of a usual song in a version and encoding, holding `values`.
QList<ID3v2Frame> songFrames(int version, TextEncoding encoding, const ID3v2Fields &values,
                             const QString &genre = QStringLiteral("(17)"), const QString &track = QStringLiteral("3/12"))
{
    // The frame order is relied on below: 0 title, 1 artist, 2 album, 3 year, 4 comment, 5 track,
    // 6 genre. generatedCorpus replaces index 6 and index 3, and ReadsOnlyWhatIsNeeded removes
    // index 4. The year frame is TDRC for version 4 and TYER otherwise. The comment has an empty
    // description, which is the one the reader takes.
    return {TextFrame(version, "TIT2", {values.Title}, encoding),
            TextFrame(version, "TPE1", {values.Artist}, encoding),
            TextFrame(version, "TALB", {values.Album}, encoding),
            TextFrame(version, version == 4 ? "TDRC" : "TYER", {values.Year}, encoding),
            CommentFrame(version, "", values.Comment, encoding),
            TextFrame(version, "TRCK", {track}, encoding),
            TextFrame(version, "TCON", {genre}, encoding)};
}

// The arguments follow the positional order of ID3v2Fields. A track or total of 0 stands for no
// number, which is also what the reader gives for a missing or non-numeric TRCK.
ID3v2Fields fields(const QString &title, const QString &artist, const QString &album, const QString &year,
                   const QString &comment, const QString &genre, int track = 0, int total = 0)
{
    return {title, artist, album, year, comment, genre, track, total};
}

// Plain ASCII values with track 3 of 12. They match the "3/12" default track of songFrames but not
// its "(17)" genre, so they serve as expected values only where genre is not compared, or where it
// is set separately.
const ID3v2Fields kAscii = fields("Title", "Artist", "Album", "2003", "Comment", "Rock", 3, 12);
// Latin-1 letters, $FF among them (unsynchronisation escapes it).
const ID3v2Fields kLatin1 = fields(u"Caf\u00e9 \u00ff\u00ff"_qs, u"M\u00f6tley"_qs, u"\u00c0 la"_qs, "1999",
                                   u"d\u00e9j\u00e0"_qs, "Rock", 3, 12);
// Beyond Latin-1: Cyrillic, CJK and a character outside the BMP (a surrogate pair).
const ID3v2Fields kUnicode = fields(u"\u0414\u043e\u0440\u043e\u0433\u0430 \u6771\u4eac"_qs, u"\u00dfand \U0001F3B5"_qs,
                                    u"\u00ff\u00fe album"_qs, "2010", u"\u65e5\u672c"_qs, "Rock", 3, 12);

// Latin-1 text frames cannot hold the Cyrillic, CJK or astral characters of kUnicode, so that
// encoding gets kLatin1. Every other encoding gets kUnicode.
ID3v2Fields valuesFor(TextEncoding encoding)
{
    return encoding == TextEncoding::Latin1 ? kLatin1 : kUnicode;
}

// With padding 0, the last frame ends exactly at the tag's declared end, and the reader must stop
// there without finding a zero byte.
QByteArray tagBytes(int version, const QList<ID3v2Frame> &frames, int padding = 0)
{
    ID3v2Bytes tag;
    tag.version = version;
    tag.frames = frames;
    tag.padding = padding;
    return tag.bytes();
}

// The tag read from a file holding bytes, through a descriptor; head: how many first bytes
// the caller passes (0: none).
ID3v2Tag readFile(const QByteArray &bytes, ID3v2ReadStats *stats = nullptr, qsizetype head = 0)
{
    // The TestDir is local, so the file only has to live while ReadID3v2Tag runs; the descriptor
    // is closed before the tag is returned.
    TestDir dir;
    const QString path = dir.write(QStringLiteral("song.mp3"), bytes);
    // EXPECT rather than ASSERT: a failed open is reported, but the read is still attempted with
    // the bad descriptor.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    // The head is clamped to the file's length. For example, head 4096 on a 900-byte file passes
    // all 900 bytes, and head 0 passes an empty view, which makes the reader fetch everything
    // itself. The file's size is passed as bytes.size().
    const ID3v2Tag tag = ReadID3v2Tag(fd, bytes.size(), QByteArrayView(bytes).first(std::min(head, bytes.size())), stats);
    ::close(fd);
    return tag;
}

// One expected reading. version defaults to 3 because most hand-built cases are 2.3 tags; 2.2 and
// 2.4 cases set it explicitly.
struct ReadCase
{
    const char *label;
    QByteArray bytes;
    ID3v2Fields want;
    int version = 3;
};

// Reads each case from a file (without and with the first bytes given) and from memory.
void expectReads(const ReadCase &c)
{
    SCOPED_TRACE(c.label);
    // 700 audio bytes and a trailing Tag("v1 title") follow the ID3v2 tag. The reader must stop at
    // the tag's size, and the title must come from the frames, not from anything after them.
    const QByteArray file = c.bytes + Audio(700) + Tag("v1 title");
    const ID3v2Tag fromFile = readFile(file);
    // The version is checked only on this first read; the other two paths compare fields alone.
    EXPECT_EQ(fromFile.fields, c.want);
    EXPECT_EQ(fromFile.version, c.version);
    // A head of 4096 holds all of most of these tags, so this path usually reads from the given
    // bytes instead of the descriptor.
    EXPECT_EQ(readFile(file, nullptr, 4096).fields, c.want);
    EXPECT_EQ(ParseID3v2Tag(file).fields, c.want);
}

} // namespace

TEST(ID3v2Read, VersionsAndEncodings)
{
    QList<ReadCase> cases;
    // 3 versions × 4 encodings = 12 cases, each with 64 bytes of padding. The encodings beyond
    // Latin-1 and UTF-16 are tried in 2.2 and 2.3 tags too, and are expected to read the same.
    for (const int version : {2, 3, 4}) {
        for (const TextEncoding encoding :
             {TextEncoding::Latin1, TextEncoding::Utf16, TextEncoding::Utf16BE, TextEncoding::Utf8}) {
            const ID3v2Fields values = valuesFor(encoding);
            cases.append({"version and encoding", tagBytes(version, songFrames(version, encoding, values), 64), values,
                          version});
        }
    }
    // UTF-16 with a big-endian byte order mark.
    ID3v2Frame bigEndianTitle = TextFrame(3, "TIT2", {});
    // The title, encoded by EncodeText with its last argument set, is appended after that byte.
    bigEndianTitle.content += EncodeText(kUnicode.Title, TextEncoding::Utf16, true);
    // The encoding byte is then set to Utf16, so the frame declares UTF-16 with a byte order mark
    // while the text carries the big-endian mark named in the label.
    bigEndianTitle.content[0] = char(TextEncoding::Utf16);
    cases.append({"UTF-16, big-endian mark", tagBytes(3, {bigEndianTitle}), fields(kUnicode.Title, "", "", "", "", "")});

    for (const ReadCase &c : cases) {
        // Adds the version to each failure message, on top of the label that expectReads traces.
        SCOPED_TRACE(c.version);
        expectReads(c);
    }
}

TEST(ID3v2Read, TagLayouts)
{
    // Builds the Latin-1 song with a 3000 picture frame inserted at index 2, before the album, and
    // 32 bytes of padding by default. change then sets the layout flags under test before the
    // bytes are produced.
    const auto with = [](int version, auto change, int padding = 32) {
        ID3v2Bytes tag;
        tag.version = version;
        tag.frames = songFrames(version, TextEncoding::Latin1, kLatin1);
        tag.frames.insert(2, PictureFrame(version, 3000));
        tag.padding = padding;
        change(tag);
        return tag.bytes();
    };
    // A 2.4 frame of 256 content bytes with its size written plain, 00 00 01 00: bytes that
    // also read as a valid syncsafe size (128), so only what follows the frame tells.
    const QString long256 = QString(256 - 5, u'x');
    // The original comment is dropped and the long one goes last. After it there is only padding,
    // the tag's end or a footer, which are the three cases below that make the plain and syncsafe
    // readings diverge.
    const auto plainLast = [&](ID3v2Bytes &tag) {
        tag.plainSizes = true;
        tag.frames.removeIf([](const ID3v2Frame &f) { return f.id == "COMM"; });
        tag.frames.append(CommentFrame(4, "", long256));
    };
    // Same as kLatin1 except for the comment, which is now the 251-character text.
    ID3v2Fields withLong = kLatin1;
    withLong.Comment = long256;
    const ReadCase cases[] = {
        {"2.2 unsynchronised", with(2, [](ID3v2Bytes &t) { t.unsync = true; }), kLatin1, 2},
        {"2.3 unsynchronised", with(3, [](ID3v2Bytes &t) { t.unsync = true; }), kLatin1, 3},
        {"2.3 unsynchronised, no padding", with(3, [](ID3v2Bytes &t) { t.unsync = true; }, 0), kLatin1, 3},
        {"2.4 tag flag, frames flagged", with(4, [](ID3v2Bytes &t) { t.unsync = true; }), kLatin1, 4},
        {"2.4 tag flag alone", with(4, [](ID3v2Bytes &t) { t.unsync = true; t.frameFlags = false; }), kLatin1, 4},
        {"2.4 frame flags alone", with(4, [](ID3v2Bytes &t) { t.frameUnsync = true; }), kLatin1, 4},
        {"2.4 data length indicators", with(4, [](ID3v2Bytes &t) { t.dataLength = true; }), kLatin1, 4},
        {"2.4 unsynchronised with data lengths",
         with(4, [](ID3v2Bytes &t) { t.frameUnsync = t.dataLength = true; }), kLatin1, 4},
        {"2.3 extended header", with(3, [](ID3v2Bytes &t) { t.extendedHeader = true; }), kLatin1, 3},
        {"2.3 extended header, unsynchronised",
         with(3, [](ID3v2Bytes &t) { t.extendedHeader = t.unsync = true; }), kLatin1, 3},
        {"2.4 extended header", with(4, [](ID3v2Bytes &t) { t.extendedHeader = true; }), kLatin1, 4},
        {"2.4 footer", with(4, [](ID3v2Bytes &t) { t.footer = true; }), kLatin1, 4},
        {"2.4 footer and extended header", with(4, [](ID3v2Bytes &t) { t.footer = t.extendedHeader = true; }),
         kLatin1, 4},
        {"2.4 plain sizes", with(4, [](ID3v2Bytes &t) { t.plainSizes = true; }), kLatin1, 4},
        {"2.4 plain sizes, unsynchronised frames",
         with(4, [](ID3v2Bytes &t) { t.plainSizes = t.frameUnsync = true; }), kLatin1, 4},
        {"2.4 plain size 256 before the padding", with(4, plainLast), withLong, 4},
        {"2.4 plain size 256 at the tag's end", with(4, plainLast, 0), withLong, 4},
        {"2.4 plain size 256 before the footer",
         with(4, [&](ID3v2Bytes &t) { plainLast(t); t.footer = true; }), withLong, 4},
    };
    for (const ReadCase &c : cases)
        expectReads(c);

    // The tag's own description of itself.
    ID3v2Bytes footer;
    footer.version = 4;
    footer.footer = footer.unsync = true;
    footer.frames = {TextFrame(4, "TIT2", {"x"})};
    const QByteArray bytes = footer.bytes();
    const ID3v2Tag tag = ParseID3v2Tag(bytes + Audio(100));
    // The size counts everything bytes() produced, the footer included, but none of the 100 audio
    // bytes after it.
    EXPECT_EQ(tag.size, bytes.size());
    EXPECT_TRUE(tag.footer);
    EXPECT_TRUE(tag.unsynchronised);
}

// A footer counts only where its "3DI" is: a 2.4 header whose footer flag is set over
// frames and padding with no footer after them ends where its size says, and the audio's
// first ten bytes are not taken into the tag (a write would put zero bytes over them).
TEST(ID3v2Read, FooterFlagWithoutAFooter)
{
    // The padding matters: the header will claim a footer, but the tag's end is zero padding, not
    // "3DI".
    ID3v2Bytes flagged;
    flagged.version = 4;
    flagged.frames = {TextFrame(4, "TIT2", {"Title"})};
    flagged.padding = 64;
    QByteArray bytes = flagged.bytes();
    // Byte 5 is the header's flags byte; 0x10 is the 2.4 footer flag, set here with no footer
    // written.
    bytes[5] = char(0x10);
    // Head 0 makes the reader fetch the start itself; a head 100 bytes longer than the tag is
    // clamped by readFile to the whole file. Both paths are checked.
    for (const qsizetype head : {qsizetype(0), bytes.size() + qsizetype(100)}) {
        SCOPED_TRACE(head);
        // After the tag come 300 audio bytes, a two-byte "3D" that starts like a footer but ends
        // the file, or nothing at all.
        for (const QByteArray &audio : {Audio(300), QByteArray("3D"), QByteArray()}) {
            const ID3v2Tag tag = readFile(bytes + audio, nullptr, head);
            EXPECT_EQ(tag.size, bytes.size());
            EXPECT_FALSE(tag.footer);
            EXPECT_EQ(tag.fields.Title, u"Title");
            EXPECT_EQ(ParseID3v2Tag(bytes + audio).size, bytes.size());
        }
    }
    // With the footer there, it is part of the tag.
    const QByteArray footer = "3DI" + bytes.mid(3, 7);
    EXPECT_EQ(ParseID3v2Tag(bytes + footer + Audio(300)).size, bytes.size() + 10);
    EXPECT_TRUE(ParseID3v2Tag(bytes + footer + Audio(300)).footer);
}

TEST(ID3v2Read, FrameContents)
{
    // tag3 and tag4 pad with 16 bytes; the other helpers fill one field and leave the rest empty,
    // so each case checks one field at a time.
    const auto tag3 = [](const QList<ID3v2Frame> &frames) { return tagBytes(3, frames, 16); };
    const auto tag4 = [](const QList<ID3v2Frame> &frames) { return tagBytes(4, frames, 16); };
    const auto title = [](const QString &t) { return fields(t, "", "", "", "", ""); };
    const auto comment = [](const QString &c) { return fields("", "", "", "", c, ""); };
    const auto genre = [](const QString &g) { return fields("", "", "", "", "", g); };
    ID3v2Frame compressed = TextFrame(3, "TIT2", {"zipped"});
    // 0x0080 is the 2.3 compression flag. The frame must be skipped, so the title comes from the
    // plain frame after it.
    compressed.flags = 0x0080;
    ID3v2Frame encrypted = TextFrame(4, "TIT2", {"secret"});
    // 0x0004 is the 2.4 encryption flag; the frame is skipped the same way.
    encrypted.flags = 0x0004;
    ID3v2Frame grouped3 = TextFrame(3, "TIT2", {});
    // 0x0020 is the 2.3 grouping flag. Its content gains one group byte, 0x07, before the text,
    // and the reader must step over that byte. In 2.4 the same flag is 0x0040.
    grouped3.flags = 0x0020;
    grouped3.content = "\x07" + TextFrame(3, "TIT2", {"grouped"}).content;
    ID3v2Frame grouped4 = grouped3;
    grouped4.flags = 0x0040;
    // A wanted frame longer than what is read of it, in a tag unsynchronised as a whole:
    // the part read stays intact while the rest is streamed past.
    const QString longTitle = QString(150000, u't') + QStringLiteral("end");
    ID3v2Bytes longFrame;
    longFrame.unsync = true;
    longFrame.frames = {TextFrame(3, "TIT2", {longTitle}), TextFrame(3, "TPE1", {"Artist"})};
    const ID3v2Tag longRead = readFile(longFrame.bytes());
    EXPECT_EQ(longRead.fields.Artist, "Artist");
    // On failure, prints the last 20 characters of what was read.
    EXPECT_TRUE(!longRead.fields.Title.isEmpty() && longTitle.startsWith(longRead.fields.Title)) << longRead.fields.Title.right(20).toStdString();

    // The text terminator case replaces "AB" with "A\0", two bytes for two, so no frame or tag
    // size changes. A comment with only a description yields an empty comment, because only a
    // comment without a description is taken. For TRCK, "07" gives 7 and "A1" gives 0 of 0. For
    // the year, TDRC's "2003-05-01T10:00" gives "2003", and TYER is trimmed.
    const ReadCase cases[] = {
        {"outer spaces trimmed", tag3({TextFrame(3, "TIT2", {"  Spaced  "})}), title("Spaced")},
        {"text ends at its terminator", tag3({TextFrame(3, "TIT2", {"AB"})}) .replace("AB", QByteArray("A\0", 2)),
         title("A")},
        {"2.4 several values: the first", tag4({TextFrame(4, "TIT2", {"One", "Two"}, TextEncoding::Utf16)}),
         title("One"), 4},
        {"the first of two title frames", tag3({TextFrame(3, "TIT2", {"First"}), TextFrame(3, "TIT2", {"Second"})}),
         title("First")},
        {"compressed frame skipped", tag3({compressed, TextFrame(3, "TIT2", {"plain"})}), title("plain")},
        {"encrypted frame skipped", tag4({encrypted, TextFrame(4, "TIT2", {"plain"})}), title("plain"), 4},
        {"2.3 group id", tag3({grouped3}), title("grouped")},
        {"2.4 group id", tag4({grouped4}), title("grouped"), 4},
        {"unknown frames skipped",
         tag3({{"XYZW", "junk"}, {"PRIV", QByteArray(5000, 'p')}, TextFrame(3, "TIT2", {"after"})}), title("after")},
        {"comment with a description first",
         tag3({CommentFrame(3, "iTunNORM", " 0000 0001"), CommentFrame(3, "", "the comment", TextEncoding::Utf16)}),
         comment("the comment")},
        {"comment with a description only", tag3({CommentFrame(3, "encoder", "LAME")}), comment("")},
        {"comment's language ignored", tag3({CommentFrame(3, "", "text", TextEncoding::Latin1, QByteArray(3, '\0'))}),
         comment("text")},
        {"2.2 comment", tagBytes(2, {CommentFrame(2, "x", "no"), CommentFrame(2, "", "yes")}), comment("yes"), 2},
        {"date gives the year", tag4({TextFrame(4, "TDRC", {"2003-05-01T10:00"})}),
         fields("", "", "", "2003", "", ""), 4},
        {"2.3 TYER", tag3({TextFrame(3, "TYER", {" 1987 "})}), fields("", "", "", "1987", "", "")},
        {"track alone", tag3({TextFrame(3, "TRCK", {"07"})}), fields("", "", "", "", "", "", 7, 0)},
        {"track of a total", tag4({TextFrame(4, "TRCK", {"3/12"})}), fields("", "", "", "", "", "", 3, 12), 4},
        {"track not a number", tag3({TextFrame(3, "TRCK", {"A1"})}), fields("", "", "", "", "", "", 0, 0)},
        {"genre number", tag3({TextFrame(3, "TCON", {"(17)"})}), genre("Rock")},
        {"genre references and refinement", tag3({TextFrame(3, "TCON", {"(17)(18)Acid House"})}),
         genre("Rock / Techno / Acid House")},
        {"2.4 genre values", tag4({TextFrame(4, "TCON", {"17", "Shoegaze", "RX"}, TextEncoding::Utf16)}),
         genre("Rock / Shoegaze / Remix"), 4},
        {"2.2 genre", tagBytes(2, {TextFrame(2, "TCON", {"(CR)"})}), genre("Cover"), 2},
    };
    // Each case runs through all three read paths in expectReads.
    for (const ReadCase &c : cases)
        expectReads(c);
}

TEST(ID3v2Read, GenreText)
{
    // Stored TCON text and how it is shown. The table pins the formatter's rules: "(n)" and a bare
    // n name a genre, RX and CR name Remix and Cover, "((" stands for a literal "(", a refinement
    // that repeats the name is dropped, and several values are joined with " / ". A NUL separates
    // values, so a trailing one leaves nothing, and malformed references such as "(17", "()" and
    // "(999)" are kept as written.
    const struct
    {
        QString stored;
        QString shown;
    } cases[] = {
        {"(17)", "Rock"},
        {"17", "Rock"},
        {"(17)Rock", "Rock"},
        {"Rock", "Rock"},
        {"(RX)", "Remix"},
        {"(CR)", "Cover"},
        {"RX", "Remix"},
        {"(51)(39)", "Techno-Industrial / Noise"},
        {"(4)Eurodisco", "Disco / Eurodisco"},
        {"((Parens) inside", "(Parens) inside"},
        {"(17)((Parens)", "Rock / (Parens)"},
        {"(67)", "Phychedelic"},
        {"(200)", "200"},
        {"(999)", "(999)"},
        {"(17", "(17"},
        {"()", "()"},
        {"(abc)Rock", "(abc)Rock"},
        {" Shoegaze ", "Shoegaze"},
        {QStringLiteral("17") + QChar(0) + QStringLiteral("Electronic"), "Rock / Electronic"},
        {QStringLiteral("Rock") + QChar(0), "Rock"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ID3v2GenreText(c.stored), c.shown) << c.stored.toStdString();
}

TEST(ID3v2Read, NoTag)
{
    // A valid one-frame 2.3 tag, used as the base for the broken variants below.
    const QByteArray frames = tagBytes(3, {TextFrame(3, "TIT2", {"x"})});
    QByteArray badSize = frames;
    // Byte 6 is the first size byte; 0x80 sets its high bit, which a syncsafe size may not have.
    badSize[6] = char(0x80);
    QByteArray version5 = frames;
    // Byte 3 is the major version; 5 is outside the 2, 3 and 4 that are read.
    version5[3] = 5;
    QByteArray compressed22 = tagBytes(2, {TextFrame(2, "TIT2", {"x"})});
    // In a 2.2 header, flag 0x40 marks the whole tag compressed. The reader still reports version
    // 2 but gives no fields.
    compressed22[5] = 0x40;
    const struct
    {
        const char *label;
        QByteArray bytes;
        int version;
    } cases[] = {
        {"no tag", Audio(5000), 0},
        {"empty file", {}, 0},
        {"marker alone", "ID3", 0},
        {"size byte with its high bit", badSize, 0},
        {"version 5", version5, 0},
        {"2.2 compressed tag: its size, no fields", compressed22, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const ID3v2Tag tag = readFile(c.bytes);
        // Version 0 means no tag was recognised; either way, the fields must all be empty.
        EXPECT_EQ(tag.version, c.version);
        EXPECT_EQ(tag.fields, ID3v2Fields());
        EXPECT_EQ(ParseID3v2Tag(c.bytes).version, c.version);
    }
}

// Sizes that run past the tag or the file, and tags that claim more than they hold: what
// lies before is read, nothing past the file is asked for, nothing crashes or hangs.
TEST(ID3v2Read, HostileSizes)
{
    const auto title = [](const QString &t) { return fields(t, "", "", "", "", ""); };
    // In these 2.3 tags the four bytes after a frame id are a plain 32-bit size, which the cases
    // overwrite.
    const QList<ID3v2Frame> titleThenArtist = {TextFrame(3, "TIT2", {"Title"}), TextFrame(3, "TPE1", {"Artist"})};
    QByteArray pastTag = tagBytes(3, titleThenArtist);
    // TPE1 claims 0x7fffffff bytes in a tag far smaller. The title before it must still be read.
    pastTag.replace(pastTag.indexOf("TPE1") + 4, 4, BigEndian(0x7fffffff, 4));
    QByteArray pastFile = tagBytes(3, titleThenArtist, 200);
    // TPE1 claims 150 bytes, but the file is cut 40 bytes after its id, which leaves 200 bytes of
    // padding unwritten.
    pastFile.replace(pastFile.indexOf("TPE1") + 4, 4, BigEndian(150, 4));
    ID3v2Bytes claims;
    claims.version = 4;
    claims.frames = {TextFrame(4, "TIT2", {"Title"}), PictureFrame(4, 100000)};
    // 0x0fffffff is the largest 28-bit syncsafe size. The tag claims it while holding only a title
    // and a 100000 picture frame.
    claims.claimedSize = 0x0fffffff; // 256 MB
    ID3v2Bytes unsyncClaims = claims;
    unsyncClaims.version = 3;
    unsyncClaims.unsync = true;
    // 20 bytes of 0xFF in an unsynchronised tag, so each one is followed by an inserted zero byte.
    // The frame's size is then set near 2 GB.
    unsyncClaims.frames = {TextFrame(3, "TIT2", {"Title"}), {"APIC", QByteArray(20, '\xff')}};
    QByteArray unsyncHuge = unsyncClaims.bytes();
    unsyncHuge.replace(unsyncHuge.indexOf("APIC") + 4, 4, BigEndian(0x7ffffff0, 4));
    ID3v2Bytes extHuge;
    extHuge.extendedHeader = true;
    extHuge.frames = {TextFrame(3, "TIT2", {"Title"})};
    QByteArray extHugeBytes = extHuge.bytes();
    // Bytes 10 to 13 follow the 10-byte header and hold the extended header's size, set to
    // 0xfffffff0. The title after it is not expected to be read.
    extHugeBytes.replace(10, 4, BigEndian(0xfffffff0, 4));
    // A TXXX frame with no content precedes the title; a size of 0 must not stop the walk or loop
    // on the same position.
    QByteArray zeroSize = tagBytes(3, {{"TXXX", {}}, TextFrame(3, "TIT2", {"Title"})});
    QByteArray tinyFrames;
    // Each frame is 4 id bytes + 4 size bytes + 2 flag bytes + 1 content byte = 11 bytes, so 22000
    // bytes for 2000 frames.
    for (int i = 0; i < 2000; ++i)
        tinyFrames += "XXXX" + BigEndian(1, 4) + QByteArray(3, '\0');
    // The header is built by hand: major version 3, revision and flags 0, and a syncsafe size of
    // 22030, which is 30 more than the frames.
    tinyFrames = "ID3\x03" + QByteArray(2, '\0') + Syncsafe(quint32(tinyFrames.size() + 30)) + tinyFrames;
    // Only a 16-byte TIT2 frame follows, so the size claims 14 bytes that are never there, and the
    // title sits after all 2000 tiny frames.
    tinyFrames += "TIT2" + BigEndian(6, 4) + QByteArray(2, '\0') + QByteArray("\0Title", 6);
    const QByteArray whole = tagBytes(4, {TextFrame(4, "TIT2", {"Title"}), TextFrame(4, "TPE1", {"Artist"})});

    const struct
    {
        const char *label;
        QByteArray bytes;
        ID3v2Fields want;
    } cases[] = {
        {"frame past the tag", pastTag, title("Title")},
        {"frame past the file", pastFile.left(pastFile.indexOf("TPE1") + 40), title("Title")},
        {"tag of 256 MB in a small file", claims.bytes(), title("Title")},
        {"unsynchronised tag, frame of 2 GB", unsyncHuge + Audio(3000), title("Title")},
        {"extended header of 4 GB", extHugeBytes, title("")},
        {"a frame of size 0", zeroSize, title("Title")},
        {"2000 tiny frames", tinyFrames, title("Title")},
        {"cut in a frame header", whole.left(whole.indexOf("TPE1") + 6), title("Title")},
        {"cut in the header", whole.left(7), title("")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ID3v2ReadStats stats;
        EXPECT_EQ(readFile(c.bytes, &stats).fields, c.want);
        // Whatever the sizes claim, the bytes counted stay within the file's length plus one
        // 4096-byte read.
        EXPECT_LE(stats.bytes, c.bytes.size() + 4096);
        const ID3v2Tag parsed = ParseID3v2Tag(c.bytes);
        EXPECT_EQ(parsed.fields, c.want);
        // The parsed size never runs past the buffer, even when the header claims more.
        EXPECT_LE(parsed.size, c.bytes.size());
    }
}

// A big frame is skipped by its size, never read; a frame needed past the first bytes
// costs one more read.
TEST(ID3v2Read, ReadsOnlyWhatIsNeeded)
{
    // A 2 MiB picture, far larger than the 4096 bytes fetched first, so reading it would show in
    // the counts.
    const int picture = 2 * 1024 * 1024;
    const QList<ID3v2Frame> text = songFrames(3, TextEncoding::Utf16, kUnicode);
    // Reads the tag followed by 1000 audio bytes, checks the fields, and returns the counts for
    // each block to bound.
    const auto cost = [](const QByteArray &tag, ID3v2Fields want) {
        ID3v2ReadStats stats;
        EXPECT_EQ(readFile(tag + Audio(1000), &stats).fields, want);
        return stats;
    };
    {
        SCOPED_TRACE("picture first");
        const ID3v2ReadStats stats = cost(tagBytes(3, QList<ID3v2Frame>{PictureFrame(3, picture)} + text, 1024), kUnicode);
        // One read of the first 4096 bytes finds the picture's size, and one more read starts
        // after the picture; together they are at most 8192 bytes.
        EXPECT_EQ(stats.reads, 2);
        EXPECT_LE(stats.bytes, 2 * 4096);
    }
    {
        SCOPED_TRACE("picture last: every field found before it, nothing more is read");
        const ID3v2ReadStats stats = cost(tagBytes(3, text + QList<ID3v2Frame>{PictureFrame(3, picture)}, 1024), kUnicode);
        // All seven fields come before the picture in the first 4096 bytes, so no second read is
        // made.
        EXPECT_EQ(stats.reads, 1);
        EXPECT_LE(stats.bytes, 4096);
    }
    {
        SCOPED_TRACE("picture last, no comment: what follows the picture is looked at");
        ID3v2Fields want = kUnicode;
        want.Comment.clear();
        QList<ID3v2Frame> noComment = text;
        // Index 4 is the comment in songFrames order. Without it, the reader has to look past the
        // picture, and that second read is bounded by the 1024 bytes of padding.
        noComment.removeAt(4);
        const ID3v2ReadStats stats = cost(tagBytes(3, noComment + QList<ID3v2Frame>{PictureFrame(3, picture)}, 1024), want);
        EXPECT_EQ(stats.reads, 2);
        EXPECT_LE(stats.bytes, 4096 + 1024);
    }
    {
        SCOPED_TRACE("2.4, plain sizes, picture first");
        ID3v2Bytes tag;
        tag.version = 4;
        tag.plainSizes = true;
        tag.frames = QList<ID3v2Frame>{PictureFrame(4, picture + 7)} + songFrames(4, TextEncoding::Utf8, kUnicode);
        const ID3v2ReadStats stats = cost(tag.bytes(), kUnicode);
        // The picture size, given as picture + 7 in a 2.4 tag whose sizes are written plain, must
        // still be skipped, not read.
        EXPECT_LE(stats.bytes, 3 * 4096);
    }
    {
        SCOPED_TRACE("a comment of 20 KB after the picture");
        const QString longComment(20000, u'c');
        const ID3v2Fields want = fields(kAscii.Title, "", "", "", longComment, "");
        const ID3v2ReadStats stats = cost(
            tagBytes(3, {PictureFrame(3, picture), TextFrame(3, "TIT2", {kAscii.Title}), CommentFrame(3, "", longComment)}),
            want);
        // Three reads: the first 4096 bytes, then one after the picture, then the rest of the
        // 20000-character comment, which outgrows that second read.
        EXPECT_EQ(stats.reads, 3);
        EXPECT_LE(stats.bytes, 4096 + 4096 + 20000 + 100);
    }
    {
        SCOPED_TRACE("the first bytes given by the caller");
        ID3v2ReadStats stats;
        const QByteArray file = tagBytes(3, text, 100) + Audio(5000);
        EXPECT_EQ(readFile(file, &stats, 4096).fields, kUnicode);
        // The whole tag is in the 4096 bytes given, so the descriptor is never read.
        EXPECT_EQ(stats.reads, 0);
    }
    {
        SCOPED_TRACE("unsynchronised: streamed in bounded pieces");
        ID3v2Bytes tag;
        tag.unsync = true;
        tag.frames = QList<ID3v2Frame>{PictureFrame(3, picture)} + text;
        const QByteArray bytes = tag.bytes();
        const ID3v2ReadStats stats = cost(bytes, kUnicode);
        EXPECT_LE(stats.bytes, bytes.size() + 4096);
        // An unsynchronised tag cannot be skipped by frame sizes, so it is streamed whole. The
        // bound requires pieces of about 32 KiB or more: for about 2 MiB, at most around 68 reads.
        EXPECT_LE(stats.reads, bytes.size() / 32768 + 4);
    }
}

// ---- The reader against TagLib, on a generated corpus ----

namespace {

QString fromTagLib(const TagLib::String &text)
{
    // Passing true to toCString asks TagLib for UTF-8, which fromUtf8 then decodes.
    return QString::fromUtf8(text.toCString(true));
}

// Removes only ASCII spaces at each end, the same trimming the expected fields assume; other
// whitespace is kept.
QString trimSpaces(QString text)
{
    while (text.startsWith(u' '))
        text.remove(0, 1);
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

// What TagLib reads, put the way the program shows it: the first value of a text frame,
// outer spaces trimmed; the first comment without a description; genre numbers by the
// program's 148 names (TagLib's own table spells some otherwise), values joined by " / ".
ID3v2Fields readWithTagLib(const QString &path)
{
    // false skips reading audio properties. ID3v2Tag(false) returns null rather than creating a
    // tag when the file has none.
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag(false);
    if (tag == nullptr)
        return {};
    const TagLib::ID3v2::FrameListMap &frames = tag->frameListMap();
    // Values of the first frame with the id, and only if it is a text frame; later frames with the
    // same id are ignored, as the reader does.
    const auto values = [&](const char *id) {
        QStringList list;
        const auto found = frames.find(id);
        if (found == frames.end() || found->second.isEmpty())
            return list;
        if (const auto *text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame *>(found->second.front()))
            for (const TagLib::String &value : text->fieldList())
                list.append(fromTagLib(value));
        return list;
    };
    const auto first = [&](const char *id) { return trimSpaces(values(id).value(0)); };

    ID3v2Fields read;
    read.Title = first("TIT2");
    read.Artist = first("TPE1");
    read.Album = first("TALB");
    // TagLib's year() gives 0 when there is none, which becomes an empty year.
    read.Year = tag->year() ? QString::number(tag->year()) : QString();
    const auto comments = frames.find("COMM");
    // The first comment with an empty description is taken; described ones such as iTunNORM are
    // passed over.
    if (comments != frames.end())
        for (TagLib::ID3v2::Frame *frame : comments->second)
            if (const auto *comment = dynamic_cast<TagLib::ID3v2::CommentsFrame *>(frame))
                if (comment->description().isEmpty()) {
                    read.Comment = trimSpaces(fromTagLib(comment->text()));
                    break;
                }
    const QString track = first("TRCK");
    // "3/12" gives 3 and 12. "7" gives 7, and its missing second section converts to 0.
    read.Track = track.section(u'/', 0, 0).toInt();
    read.TrackTotal = track.section(u'/', 1, 1).toInt();
    QStringList genres;
    // Numbers 0 to 147 are named by the program's own formatter, so spelling differences in
    // TagLib's table do not count as disagreements. Other values are kept as TagLib gives them,
    // and empty ones are dropped.
    for (const QString &value : values("TCON")) {
        bool number = false;
        const int id = value.toInt(&number);
        if (!value.isEmpty())
            genres.append(number && id >= 0 && id < 148 ? ID3v2GenreText(value) : value);
    }
    read.Genre = genres.join(QStringLiteral(" / "));
    return read;
}

// The fields compared, as texts, in this order; bit i of a mask stands for field i.
QStringList parts(const ID3v2Fields &f)
{
    // Index i here is bit i of the masks and entry i of kPartNames. The track is compared as one
    // text, "Track/TrackTotal".
    return {f.Title, f.Artist, f.Album, f.Year, f.Comment, f.Genre, QStringLiteral("%1/%2").arg(f.Track).arg(f.TrackTotal)};
}
const char *const kPartNames[] = {"title", "artist", "album", "year", "comment", "genre", "track"};
// Bit 5 is the genre and bit 6 the track, by parts order; kAllBits is 127, all seven fields.
constexpr int kGenreBit = 1 << 5;
constexpr int kTrackBit = 1 << 6;
constexpr int kAllBits = (1 << 7) - 1;

struct CorpusCase
{
    QString label;
    QByteArray tag;
    ID3v2Fields expected; // as the ID3v2 documents read the tag
    // A mask of parts bits. For each set bit, TagLib must read the field differently from
    // expected.
    int taglibDiffers = 0; // fields TagLib reads otherwise (see AgreesWithTagLib)
};

struct GenreCase
{
    // The TCON values as written: more than one only in 2.4 "several values" cases.
    QStringList stored;
    QString shown;
    // Set where the stored value uses RX or CR, which TagLib keeps as written.
    bool taglibDiffers = false;
};

// The track frame moved to the tag's end, short ("7" in ISO-8859-1), with no padding after it.
void shortTrackLast(ID3v2Bytes &tag, ID3v2Fields &values)
{
    // The old track frame is removed so there is only one. The new one is a single character, and
    // with padding 0 it ends the tag, which is the frame TagLib drops in the extended header and
    // footer shapes.
    tag.frames.removeIf([](const ID3v2Frame &f) { return f.id == "TRCK"; });
    tag.frames.append(TextFrame(tag.version, "TRCK", {"7"}));
    tag.padding = 0;
    values.Track = 7;
    values.TrackTotal = 0;
}

QList<CorpusCase> generatedCorpus()
{
    // Genre entries are picked by the case number modulo the list length, so consecutive cases use
    // different genres.
    const QList<GenreCase> genres = {
        {{"(17)"}, "Rock"}, {{"17"}, "Rock"}, {{"(17)Rock"}, "Rock"}, {{"Rock"}, "Rock"},
        {{"(4)Eurodisco"}, "Disco / Eurodisco"}, {{"(RX)"}, "Remix", true}, {{"(CR)"}, "Cover", true},
        {{"(17)(18)"}, "Rock / Techno"}, {{"Shoegaze"}, "Shoegaze"}, {{"(67)"}, "Phychedelic"},
    };
    const QList<GenreCase> genres24 = {{{"17", "Electronic"}, "Rock / Electronic"}, {{"RX"}, "Remix", true},
                                       {{"Shoegaze", "(CR)"}, "Shoegaze / Cover", true}};
    struct Shape
    {
        const char *name;
        // The lowest major version the shape is generated for.
        int fromVersion;
        // Changes the tag's layout or frames, and the expected values when the frames change them.
        std::function<void(ID3v2Bytes &, ID3v2Fields &)> apply;
        int taglibDiffers = 0; // fields TagLib reads otherwise in 2.2 / 2.3 tags, and in 2.4 tags
        int taglibDiffers24 = 0;
    };
    const QList<Shape> shapes = {
        {"plain", 2, [](ID3v2Bytes &, ID3v2Fields &) {}},
        {"unsynchronised", 2, [](ID3v2Bytes &t, ID3v2Fields &) { t.unsync = true; }},
        {"picture first", 2, [](ID3v2Bytes &t, ID3v2Fields &) { t.frames.prepend(PictureFrame(t.version, 150000)); }},
        {"picture last", 2, [](ID3v2Bytes &t, ID3v2Fields &) { t.frames.append(PictureFrame(t.version, 20000)); }},
        {"unsynchronised, picture first", 2,
         [](ID3v2Bytes &t, ID3v2Fields &) {
             t.unsync = true;
             t.frames.prepend(PictureFrame(t.version, 30000));
         }},
        {"described comment first", 2,
         [](ID3v2Bytes &t, ID3v2Fields &) { t.frames.prepend(CommentFrame(t.version, "iTunNORM", " 00000A2B 0000091C")); }},
        {"extended header", 3,
         [](ID3v2Bytes &t, ID3v2Fields &v) {
             t.extendedHeader = true;
             shortTrackLast(t, v);
         },
         kAllBits, kTrackBit},
        {"extended header, unsynchronised", 3,
         [](ID3v2Bytes &t, ID3v2Fields &v) {
             t.extendedHeader = t.unsync = true;
             shortTrackLast(t, v);
         },
         kAllBits, kTrackBit},
        {"footer", 4,
         [](ID3v2Bytes &t, ID3v2Fields &v) {
             t.footer = true;
             shortTrackLast(t, v);
         },
         0, kTrackBit},
        {"frames unsynchronised with data lengths", 4,
         [](ID3v2Bytes &t, ID3v2Fields &) {
             t.frameUnsync = t.dataLength = true;
             t.frames.insert(1, PictureFrame(4, 5000));
         }},
        {"plain sizes", 4,
         [](ID3v2Bytes &t, ID3v2Fields &) {
             t.plainSizes = true;
             t.frames.prepend(PictureFrame(4, 3000));
             // Content of 256 bytes, so its plain size 00 00 01 00 also reads as syncsafe 128. It
             // goes first, ahead of the picture, so the next size the reader meets comes right
             // after it.
             t.frames.prepend({"PRIV", QByteArray(256 - 10, 'p') + QByteArray(10, '\0')});
         }},
        {"several values", 4, [](ID3v2Bytes &, ID3v2Fields &) {}},
    };

    QList<CorpusCase> corpus;
    int n = 0;
    // Versions 2 and 3 get 6 and 8 shapes with two encodings, and version 4 gets all 12 with four:
    // 12 + 16 + 48 = 76 cases.
    for (const int version : {2, 3, 4}) {
        QList<TextEncoding> encodings = {TextEncoding::Latin1, TextEncoding::Utf16};
        if (version == 4)
            encodings += {TextEncoding::Utf16BE, TextEncoding::Utf8};
        for (const TextEncoding encoding : encodings) {
            for (const Shape &shape : shapes) {
                if (version < shape.fromVersion)
                    continue;
                // n counts cases from 1 and drives the variations below, so each case differs from
                // its neighbours.
                ++n;
                const bool several = QByteArray(shape.name) == "several values";
                // 2.4 "several values" cases take from genres24, the only list with more than one
                // stored value.
                const GenreCase genre = several ? genres24[n % genres24.size()] : genres[n % genres.size()];
                ID3v2Fields values = valuesFor(encoding);
                // Appends the case number, so every title is distinct.
                values.Title += QStringLiteral(" %1").arg(n);
                // The track runs from 1 to 20. Every third case has no total and its frame holds
                // just the number, for example n = 3 gives "4".
                values.Track = n % 20 + 1;
                values.TrackTotal = n % 3 == 0 ? 0 : 20;
                values.Genre = genre.shown;
                ID3v2Bytes tag;
                tag.version = version;
                // Odd cases get 300 bytes of padding and even ones none, so frames alternately end
                // the tag.
                tag.padding = n % 2 ? 300 : 0;
                // The genre passed here is empty because index 6 is replaced just below with the
                // case's stored values.
                tag.frames = songFrames(version, encoding, values, {},
                                        values.TrackTotal ? QStringLiteral("%1/%2").arg(values.Track).arg(values.TrackTotal)
                                                          : QString::number(values.Track));
                tag.frames[6] = TextFrame(version, "TCON", genre.stored, encoding);
                // Second values are written, but only the first is expected, so expected stays
                // unchanged.
                if (several) {
                    tag.frames[0] = TextFrame(version, "TIT2", {values.Title, "Second title"}, encoding);
                    tag.frames[1] = TextFrame(version, "TPE1", {values.Artist, "Featured"}, encoding);
                }
                // Odd 2.4 cases store a full date; the expected year stays the four-digit year.
                if (version == 4 && n % 2)
                    tag.frames[3] = TextFrame(4, "TDRC", {values.Year + "-05-01"}, encoding);
                // Applied last, so shapes see the final frames and can change the expected values,
                // as shortTrackLast does.
                shape.apply(tag, values);
                int differs = version == 4 ? shape.taglibDiffers24 : shape.taglibDiffers;
                // Combined with the shape's mask, so a genre difference and a layout difference
                // can both be expected in one case.
                if (genre.taglibDiffers)
                    differs |= kGenreBit;
                // The label gives version, encoding number, shape and stored genre, joined with
                // '|', so a failing case can be identified.
                corpus.append({QStringLiteral("2.%1 %2 %3 genre %4")
                                   .arg(version)
                                   .arg(int(encoding))
                                   .arg(QLatin1String(shape.name), genre.stored.join(u'|')),
                               tag.bytes(), values, differs});
            }
        }
    }
    return corpus;
}

} // namespace

// Every generated tag reads as the ID3v2 documents say, and as TagLib reads it, except
// where TagLib departs from the documents (then it must still read otherwise, so that
// this list stays true):
// - genre references "(RX)" / "(CR)" (2.3) and "RX" / "CR" (2.4) are Remix and Cover;
//   TagLib keeps "RX" / "CR";
// - the 2.3 extended header's size does not count its own 4 bytes and is a plain
//   integer; TagLib skips 4 bytes too few and reads no frame of such a tag;
// - 2.4: the tag size excludes the footer and includes the extended header; TagLib takes
//   both off again and drops a frame that ends the tag within those last bytes (here a
//   short track frame with no padding after it).
TEST(ID3v2Read, AgreesWithTagLib)
{
    // Holds the files TagLib opens by path. readFile writes its own copy in a separate directory.
    TestDir dir;
    const QList<CorpusCase> corpus = generatedCorpus();
    for (int i = 0; i < corpus.size(); ++i) {
        const CorpusCase &c = corpus[i];
        SCOPED_TRACE(c.label.toStdString());
        const QByteArray file = c.tag + Audio(2000);
        const QString path = dir.write(QStringLiteral("song%1.mp3").arg(i), file);
        // The reader must match the documented fields exactly, whatever TagLib does.
        EXPECT_EQ(readFile(file).fields, c.expected);
        const QStringList expected = parts(c.expected);
        const QStringList taglib = parts(readWithTagLib(path));
        for (int field = 0; field < expected.size(); ++field) {
            // A set bit requires disagreement, so if TagLib ever reads the field as documented,
            // the failure points at the entry that is no longer true.
            if (c.taglibDiffers & (1 << field)) {
                EXPECT_NE(taglib[field], expected[field]) << kPartNames[field] << ": TagLib now reads it as documented";
            } else {
                EXPECT_EQ(taglib[field], expected[field]) << kPartNames[field];
            }
        }
    }
    // Guards against the loops generating too few cases; as built, there are 76.
    EXPECT_GT(corpus.size(), 60);
}
