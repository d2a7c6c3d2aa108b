// Songs whose files carry an ID3v2 tag at their start, an ID3v1 tag at their end, both or
// neither: what a song shows, what the library finds, what a save writes into each tag.

#include "cmp3file.h"
#include "cid3v2tag.h"
#include "cmp3playlist.h"
#include "id3v2bytes.h"
#include "qtprinters.h"
#include "tagbytes.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace id3v2;
using namespace Qt::Literals::StringLiterals;

namespace {
struct Shown
{
    QString title, artist, album, year, comment, genre;
    int track;
    QString tags;
};

void expectShown(const CMP3File &song, const Shown &want)
{
    EXPECT_EQ(song.ID3Title(), want.title);
    EXPECT_EQ(song.ID3Artist(), want.artist);
    EXPECT_EQ(song.ID3Album(), want.album);
    EXPECT_EQ(song.ID3Year(), want.year);
    EXPECT_EQ(song.ID3Comment(), want.comment);
    EXPECT_EQ(song.ID3Genre(), want.genre);
    EXPECT_EQ(song.ID3Track(), want.track);
    EXPECT_EQ(song.TagSummary(), want.tags);
}

// An ID3v2 tag of a version with the usual frames; empty values make no frame.
QByteArray V2(int version, const QString &title, const QString &artist, const QString &album = {},
              const QString &year = {}, const QString &track = {}, const QString &genre = {},
              const QString &comment = {}, int padding = 0, TextEncoding encoding = TextEncoding::Latin1)
{
    ID3v2Bytes tag;
    tag.version = version;
    const std::pair<const char *, QString> texts[] = {{"TIT2", title}, {"TPE1", artist}, {"TALB", album},
                                                      {version == 4 ? "TDRC" : "TYER", year}, {"TRCK", track},
                                                      {"TCON", genre}};
    for (const auto &[id, value] : texts)
        if (!value.isEmpty())
            tag.frames.append(TextFrame(version, id, {value}, encoding));
    if (!comment.isEmpty())
        tag.frames.append(CommentFrame(version, {}, comment, encoding));
    tag.padding = padding;
    return tag.bytes();
}

CMP3File songAt(const QByteArray &path)
{
    CMP3File song;
    song.setFilename(path);
    return song;
}

QByteArray digest(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

const QString kLong = QStringLiteral("Lift Your Skinny Fists Like Antennas to Heaven");
} // namespace

// Each field shows the ID3v2 value where the ID3v2 tag has a non-empty one, otherwise the
// ID3v1 value; a file without an ID3v2 tag reads as before.
TEST(BothTags, EachFieldShowsTheID3v2ValueElseTheID3v1Value)
{
    struct Case { const char *label; QByteArray bytes; Shown want; };
    const Case cases[] = {
        {"ID3v2.3 only", V2(3, kLong, "Godspeed", "Album", "2000", "3/12", "(17)", "Nice") + Audio(300),
         {kLong, "Godspeed", "Album", "2000", "Nice", "Rock", 3, "ID3v2.3"}},
        {"ID3v2.2 only", V2(2, "Title", "Artist", "Album", "1999", "7", "Shoegaze") + Audio(300),
         {"Title", "Artist", "Album", "1999", "", "Shoegaze", 7, "ID3v2.2"}},
        {"ID3v2.4 in UTF-8", V2(4, u"Jóga"_s, u"Björk"_s, "Homogenic", "1997-09-22", "", "", "", 0, TextEncoding::Utf8) + Audio(300),
         {u"Jóga"_s, u"Björk"_s, "Homogenic", "1997", "", "", 0, "ID3v2.4"}},
        {"both, disagreeing: ID3v2 wins",
         V2(3, kLong, "Godspeed", "Long Album Name") + Audio(300)
             + Tag(kLong.toLatin1().left(30), "GY!BE", "Long Album", "2000", V11Comment("v1 comment", 5), 8),
         {kLong, "Godspeed", "Long Album Name", "2000", "v1 comment", "Jazz", 5, "ID3v2.3 + ID3v1.1"}},
        {"both, ID3v2 empty where ID3v1 is not", V2(3, "", "Artist") + Audio(300) + Tag("V1 Title", "V1 Artist", "V1 Album"),
         {"V1 Title", "Artist", "V1 Album", "", "", "", 0, "ID3v2.3 + ID3v1"}},
        {"ID3v1 only", Audio(300) + Tag("Title", "Artist", "Album", "1999", "", 17),
         {"Title", "Artist", "Album", "1999", "", "Rock", 0, "ID3v1"}},
        {"neither", Audio(300), {"", "", "", "", "", "", 0, ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TestDir dir;
        const CMP3File song = songAt(dir.writeNative("song.mp3", c.bytes));
        expectShown(song, c.want);
    }
}

// The library, the search and the stored state carry the ID3v2 values.
TEST(BothTags, TheLibraryFindsAndKeepsID3v2Values)
{
    TestDir dir;
    dir.writeNative("a/one.mp3", V2(3, "One", kLong, "Album") + Audio(200));
    dir.writeNative("a/two.mp3", V2(4, "Two", "Other", "Album", "", "", "", "", 0, TextEncoding::Utf16) + Audio(200)
                                     + Tag("Two", "Other v1"));
    CMP3Playlist library;
    library.AddDirectory(dir.file("a"));
    ASSERT_EQ(library.Count(), 2);
    EXPECT_EQ(library.Find("", kLong.toLower(), "", "", true).Count(), 1);
    EXPECT_EQ(library.Find("", "", "album", "", true).Count(), 2);
    EXPECT_EQ(library.Find("", "other v1", "", "", true).Count(), 0) << "the ID3v1 copy is not what shows";

    for (const CMP3FilePtr &song : library.items()) {
        const CMP3FilePtr again = CMP3File::Restore(song->Store());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->Filename(), song->Filename());
        EXPECT_EQ(again->Root(), song->Root());
        expectShown(*again, {song->ID3Title(), song->ID3Artist(), song->ID3Album(), song->ID3Year(),
                             song->ID3Comment(), song->ID3Genre(), song->ID3Track(), song->TagSummary()});
    }
    // A damaged state is refused, never shown as some other song.
    CMP3File::Stored damaged = library.item(1)->Store();
    damaged.v2.chop(3);
    EXPECT_FALSE(CMP3File::Restore(damaged));
    damaged = library.item(1)->Store();
    damaged.v1Record.chop(1);
    EXPECT_FALSE(CMP3File::Restore(damaged));
}

namespace {
// The audio between a file's tags: after its ID3v2 tag, before its ID3v1 tag.
QByteArray audioOf(const QByteArray &file)
{
    const qint64 start = ParseID3v2Tag(file).size;
    const qint64 end = file.size() > 128 && file.right(128).startsWith("TAG") ? file.size() - 128 : file.size();
    return file.mid(start, end - start);
}

ino_t inodeOf(const QByteArray &path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 ? st.st_ino : 0;
}
} // namespace

// A save writes each changed field into every tag the file has: the ID3v2 frame and, where
// the file has one, the ID3v1 field (cut to its width); nothing else changes: other frames
// (a picture), the other ID3v1 bytes, the audio.
TEST(BothTags, ASaveWritesEveryTagTheFileHas)
{
    ID3v2Bytes withPicture;
    withPicture.version = 3;
    withPicture.frames = {TextFrame(3, "TIT2", {"Old Title"}), TextFrame(3, "TPE1", {"Artist"}), PictureFrame(3, 20000)};
    withPicture.padding = 2048;
    const QByteArray picture = PictureFrame(3, 20000).content;
    const QByteArray v1 = Tag("Old Title", "Artist", "Album", "1999", V11Comment("v1", 4), 8);

    struct Case { const char *label; QByteArray bytes; ID3TagEdit edit; Shown want; bool v1Kept; bool sameFile; };
    ID3TagEdit title;
    title.Title = kLong;
    ID3TagEdit genre;
    genre.Genre = QStringLiteral("Shoegaze");
    ID3TagEdit rock;
    rock.Genre = QStringLiteral("rock");
    ID3TagEdit grow;
    grow.Comment = QString(3000, u'x');
    const Case cases[] = {
        {"both tags, in the padding", withPicture.bytes() + Audio(700) + v1, title,
         {kLong, "Artist", "Album", "1999", "v1", "Jazz", 4, "ID3v2.3 + ID3v1.1"}, true, true},
        {"ID3v2 only: no ID3v1 tag is added", withPicture.bytes() + Audio(700), title,
         {kLong, "Artist", "", "", "", "", 0, "ID3v2.3"}, false, true},
        {"a genre the 148 names lack: the ID3v1 byte stays", withPicture.bytes() + Audio(700) + v1, genre,
         {"Old Title", "Artist", "Album", "1999", "v1", "Shoegaze", 4, "ID3v2.3 + ID3v1.1"}, true, true},
        {"a genre among them: the ID3v1 byte follows", withPicture.bytes() + Audio(700) + v1, rock,
         {"Old Title", "Artist", "Album", "1999", "v1", "rock", 4, "ID3v2.3 + ID3v1.1"}, true, true},
        {"a tag that must grow: a new file", withPicture.bytes() + Audio(700) + v1, grow,
         {"Old Title", "Artist", "Album", "1999", QString(3000, u'x'), "Jazz", 4, "ID3v2.3 + ID3v1.1"}, true, false},
        {"ID3v2.2 stays 2.2", V2(2, "Old Title", "Artist") + Audio(700), title,
         {kLong, "Artist", "", "", "", "", 0, "ID3v2.2"}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TestDir dir;
        const QByteArray path = dir.writeNative("song.mp3", c.bytes);
        const ino_t inode = inodeOf(path);
        CMP3File song = songAt(path);
        ASSERT_TRUE(song.setID3Tag(c.edit));
        expectShown(song, c.want);
        expectShown(songAt(path), c.want);

        const QByteArray after = ReadNative(path);
        EXPECT_EQ(digest(audioOf(after)), digest(audioOf(c.bytes))) << "the audio is the same";
        if (c.bytes.contains(picture)) {
            EXPECT_TRUE(after.contains(picture)) << "the picture is kept";
        }
        EXPECT_EQ(inodeOf(path) == inode, c.sameFile);
        if (!c.v1Kept) {
            EXPECT_FALSE(after.right(128).startsWith("TAG"));
            continue;
        }
        // The ID3v1 tag: only the edited field (and a genre among the names) changed.
        QByteArray want = v1;
        if (c.edit.Title)
            want.replace(3, 30, Field(c.edit.Title->toLatin1().left(30), 30));
        if (c.edit.Comment)
            want.replace(97, 28, Field(c.edit.Comment->toLatin1().left(28), 28));
        if (c.edit.Genre && *c.edit.Genre == QStringLiteral("rock"))
            want[127] = char(17);
        EXPECT_EQ(after.right(128), want);
    }
}

// A file with several hard links is not rewritten (its other names would keep the old
// file): a tag that must grow is refused and nothing changes; one that fits is written.
TEST(BothTags, AHardLinkedFileWhoseTagMustGrowIsNotWritten)
{
    TestDir dir;
    const QByteArray bytes = V2(3, "Title", "Artist", "", "", "", "", "", 64) + Audio(500) + Tag("Title", "Artist");
    const QByteArray path = dir.writeNative("song.mp3", bytes);
    const QByteArray other = dir.nativeFile("other name.mp3");
    ASSERT_EQ(::link(path.constData(), other.constData()), 0);
    CMP3File song = songAt(path);

    EXPECT_FALSE(song.setID3Comment(QString(500, u'c')));
    EXPECT_EQ(song.LastWriteError(), CMP3File::WriteError::HardLinked);
    EXPECT_EQ(ReadNative(path), bytes);
    EXPECT_EQ(song.ID3Comment(), QString());

    EXPECT_TRUE(song.setID3Title(QStringLiteral("Short")));
    EXPECT_EQ(songAt(other).ID3Title(), QStringLiteral("Short")) << "written in place: both names see it";
}

// Undoing a save puts the file back byte for byte, whether the save wrote in place or made
// a new file; a file changed on disk since is not touched.
TEST(BothTags, TagBytesPutBackGiveTheFileBackByteForByte)
{
    for (const int version : {2, 3})
    for (const bool grows : {false, true}) {
        SCOPED_TRACE(version);
        SCOPED_TRACE(grows ? "the save grew the tag" : "the save fitted");
        TestDir dir;
        const QByteArray bytes = V2(version, "Title", "Artist", "", "", "", "", "", 256) + Audio(500) + Tag("Title", "Artist");
        const QByteArray path = dir.writeNative("song.mp3", bytes);
        CMP3File song = songAt(path);
        const std::optional<CMP3File::TagBytes> before = song.ReadTagBytes();
        ASSERT_TRUE(before);
        ASSERT_TRUE(song.setID3Title(grows ? QString(1000, u't') : QStringLiteral("New")));
        ASSERT_NE(ReadNative(path), bytes);
        ASSERT_TRUE(song.RestoreTagBytes(*before));
        EXPECT_EQ(ReadNative(path), bytes);
        EXPECT_EQ(song.ID3Title(), QStringLiteral("Title"));
    }
    TestDir dir;
    const QByteArray path = dir.writeNative("song.mp3", Audio(500) + Tag("Title"));
    CMP3File song = songAt(path);
    const std::optional<CMP3File::TagBytes> before = song.ReadTagBytes();
    ASSERT_TRUE(before);
    ASSERT_TRUE(song.setID3Title(QStringLiteral("New")));
    const QByteArray theirs = Audio(501) + Tag("Theirs");
    dir.writeNative("song.mp3", theirs); // another program, after the save
    EXPECT_FALSE(song.RestoreTagBytes(*before));
    EXPECT_EQ(song.LastWriteError(), CMP3File::WriteError::ChangedOnDisk);
    EXPECT_EQ(ReadNative(path), theirs);
    EXPECT_EQ(song.ID3Title(), u"Theirs"_s) << "the song reads the file again";

    // The same when the other program changed the tag in place and put back the times the
    // save left: the change time the save recorded (after its own write) tells.
    const std::optional<CMP3File::TagBytes> beforeSave = song.ReadTagBytes();
    ASSERT_TRUE(beforeSave);
    ASSERT_TRUE(song.setID3Title(QStringLiteral("Ours")));
    struct stat saved {};
    ASSERT_EQ(::stat(path.constData(), &saved), 0);
    const QByteArray inPlace = Audio(501) + Tag("In place");
    {
        QFile file(QFile::decodeName(path));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(file.size() - 128));
        ASSERT_EQ(file.write(Tag("In place")), 128);
    }
    PutTimesBack(path, {saved.st_atim, saved.st_mtim}, saved.st_ctim);
    EXPECT_FALSE(song.RestoreTagBytes(*beforeSave));
    EXPECT_EQ(song.LastWriteError(), CMP3File::WriteError::ChangedOnDisk);
    EXPECT_EQ(ReadNative(path), inPlace);
    EXPECT_EQ(song.ID3Title(), u"In place"_s);
}

// A write goes only to a file as the song last read or wrote it. One changed on disk since
// (its size, its modification time to the nanosecond, or its change time, which a program
// that puts the modification time back cannot put back) is left byte for byte as it is;
// the song reads its tags again, shows them, and can be written from there.
TEST(BothTags, AFileChangedOnDiskSinceIsNotWrittenButReadAgain)
{
    const timespec kRead = {1000000000, 500};
    struct Case
    {
        const char *label;
        QByteArray ours;    // the file as the song reads it
        QByteArray theirs;  // what another program writes afterwards ("": nothing)
        timespec theirTime; // the modification time it leaves
        bool oursFirst;     // the song writes the file once before
        Shown shown;        // what the song shows after the refused write
    };
    const QByteArray v1 = Audio(500) + Tag("Ours", "Band");
    const QByteArray v2 = V2(3, u"Ours"_s, u"Band"_s) + Audio(500) + Tag("Ours", "Band");
    const QByteArray theirV2 = V2(3, u"Theirs"_s, u"Band"_s, {}, {}, u"7"_s);
    const Case cases[] = {
        {"unchanged", v1, {}, kRead, false, {}},
        {"written by the song just before", v1, {}, kRead, true, {}},
        {"same size, a nanosecond later", v1, Audio(500) + Tag("Theirs", "Band"), {1000000000, 501}, false,
         {u"Theirs"_s, u"Band"_s, {}, {}, {}, {}, 0, u"ID3v1"_s}},
        {"longer, same time", v1, Audio(501) + Tag("Theirs", "Group"), kRead, false,
         {u"Theirs"_s, u"Group"_s, {}, {}, {}, {}, 0, u"ID3v1"_s}},
        {"same size, the time put back", v1, Audio(500) + Tag("Theirs", "Group"), kRead, false,
         {u"Theirs"_s, u"Group"_s, {}, {}, {}, {}, 0, u"ID3v1"_s}},
        {"ID3v2 tag, same size, later", v2, theirV2 + Audio(int(v2.size() - theirV2.size()) - 128) + Tag("Ours", "Band"),
         {1000000001, 500}, false, {u"Theirs"_s, u"Band"_s, {}, {}, {}, {}, 7, u"ID3v2.3 + ID3v1"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TestDir dir;
        const QByteArray path = dir.writeNative("song.mp3", c.ours);
        const timespec read[2] = {kRead, kRead};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), read, 0), 0);
        CMP3File song = songAt(path);
        if (c.oursFirst) {
            ASSERT_TRUE(song.setID3Artist(u"Ours too"_s));
        }
        struct stat seen {};
        ASSERT_EQ(::stat(path.constData(), &seen), 0);
        if (!c.theirs.isEmpty()) {
            ASSERT_FALSE(c.theirs.size() != c.ours.size()
                         && (c.theirTime.tv_sec != kRead.tv_sec || c.theirTime.tv_nsec != kRead.tv_nsec))
                << "each case changes at most one of size and time";
            dir.writeNative("song.mp3", c.theirs);
            PutTimesBack(path, {c.theirTime, c.theirTime}, seen.st_ctim);
        }
        const QByteArray before = ReadNative(path);

        const bool written = song.setID3Title(u"New"_s);
        if (c.theirs.isEmpty()) {
            EXPECT_TRUE(written);
            EXPECT_EQ(songAt(path).ID3Title(), u"New"_s);
            continue;
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(song.LastWriteError(), CMP3File::WriteError::ChangedOnDisk);
        EXPECT_EQ(digest(ReadNative(path)), digest(before)) << "nothing written";
        expectShown(song, c.shown);
        // Read again, the song knows the file as it is now: the next write goes through.
        EXPECT_TRUE(song.setID3Title(u"New"_s));
        EXPECT_EQ(songAt(path).ID3Title(), u"New"_s);
        EXPECT_EQ(songAt(path).ID3Artist(), c.shown.artist);
    }
}

// A file that starts with an ID3v2 tag the read passes by (its header is none a tag has),
// or one whose tag's frames cannot be told apart, is not written at all: writing the ID3v1
// tag alone would leave the old ID3v2 title that players show.
TEST(BothTags, AFileWhoseID3v2TagCannotBeReadIsNotWritten)
{
    QByteArray revision = V2(3, "Old", "Artist", "", "", "", "", "", 64);
    revision[4] = char(0xff);
    QByteArray highBit = V2(3, "Old", "Artist", "", "", "", "", "", 64);
    highBit[8] = char(highBit[8] | 0x80);
    QByteArray version5 = V2(3, "Old", "Artist", "", "", "", "", "", 64);
    version5[3] = 5;
    QByteArray frames = V2(3, "Old", "Artist", "", "", "", "", "", 64);
    frames.replace(frames.indexOf("TPE1"), 4, "T!E1");
    for (const auto &[label, tag] : {std::pair{"revision byte 0xFF", revision}, std::pair{"a size byte with the high bit", highBit},
                                     std::pair{"version 2.5", version5}, std::pair{"a frame without a name", frames}}) {
        SCOPED_TRACE(label);
        TestDir dir;
        const QByteArray bytes = tag + Audio(500) + Tag("Old v1", "Artist");
        const QByteArray path = dir.writeNative("song.mp3", bytes);
        CMP3File song = songAt(path);
        EXPECT_FALSE(song.setID3Title(u"New"_s));
        EXPECT_EQ(song.LastWriteError(), CMP3File::WriteError::UnreadableTag);
        EXPECT_EQ(ReadNative(path), bytes);
        EXPECT_FALSE(song.setID3Tag({.Title = u"New"_s, .Artist = u"Band"_s, .Track = 3}));
        EXPECT_EQ(ReadNative(path), bytes);
    }
}

// Only an MP3 file gets a tag: a picture or a text named ".mp3" is left as it is, while
// frames after zero bytes or junk, and a file with an ID3v2 tag whatever follows it, are
// written.
TEST(BothTags, OnlyAnMp3FileGetsATag)
{
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + QByteArray(3000, '\x7f');
    const struct
    {
        const char *label;
        QByteArray bytes;
        bool mp3;
    } cases[] = {
        {"a PNG", png, false},
        {"a text", QByteArray("just some words\n").repeated(100), false},
        {"a short text", QByteArray("hello\n"), false},
        {"frames", Audio(500), true},
        {"zero bytes, then frames", QByteArray(300, '\0') + Audio(500), true},
        {"a wrapper's header, then frames", QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) + Audio(500), true},
        {"frames and an ID3v1 tag", Audio(500) + Tag("Old"), true},
        {"an ID3v2 tag, then no frames", V2(3, "Old", "Artist", "", "", "", "", "", 64) + png, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TestDir dir;
        const QByteArray path = dir.writeNative("song.mp3", c.bytes);
        CMP3File song = songAt(path);
        EXPECT_EQ(song.setID3Title(u"New"_s), c.mp3);
        if (c.mp3) {
            EXPECT_EQ(songAt(path).ID3Title(), u"New"_s);
        } else {
            EXPECT_EQ(song.LastWriteError(), CMP3File::WriteError::NotMp3);
            EXPECT_EQ(ReadNative(path), c.bytes);
            EXPECT_EQ(song.ID3Title(), QString());
        }
    }
}

// A 2.4 header whose footer flag is set with no footer after its frames: an edit, in place
// or grown, leaves every audio byte where it was (the ten bytes after the tag were once
// taken for the footer and written over with zero bytes).
TEST(BothTags, AFooterFlagWithoutAFooterKeepsTheAudio)
{
    QByteArray tag = V2(4, "Old title", "Artist", "", "", "", "", "", 64);
    tag[5] = char(0x10);
    for (const QString &title : {u"New"_s, kLong + kLong}) {
        SCOPED_TRACE(title.size());
        TestDir dir;
        const QByteArray path = dir.writeNative("song.mp3", tag + Audio(500) + Tag("Old title"));
        CMP3File song = songAt(path);
        ASSERT_TRUE(song.setID3Title(title));
        const QByteArray now = ReadNative(path);
        const qint64 size = ParseID3v2Tag(now).size;
        EXPECT_EQ(now.mid(size), Audio(500) + Tag(title.toLatin1().left(30)));
        EXPECT_EQ(songAt(path).ID3Title(), title);
    }
}

// The ID3v1 comment's width follows the ID3v1 tag's own track: a TRCK in the ID3v2 tag does
// not cut a 30-byte ID3v1 comment to 28.
TEST(BothTags, TheID3v1CommentKeepsItsWidthBesideAnID3v2Track)
{
    TestDir dir;
    const QByteArray thirty = "abcdefghijklmnopqrstuvwxyz0123";
    const CMP3File song = songAt(dir.writeNative("song.mp3", V2(3, "Title", "", "", "", "7") + Audio(300)
                                                                 + Tag("Title", "", "", "", thirty)));
    EXPECT_EQ(song.ID3Track(), 7);
    EXPECT_EQ(song.ID3Comment(), QString::fromLatin1(thirty));
    EXPECT_EQ(song.ID3v1Text(CMP3File::CommentField), QString::fromLatin1(thirty));
    EXPECT_EQ(song.ID3FieldBytes(CMP3File::CommentField).view(), QByteArrayView(thirty));
}
