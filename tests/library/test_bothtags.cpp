// Songs whose files carry an ID3v2 tag at their start, an ID3v1 tag at their end, both or
// neither: what a song shows, what the library finds, what a save writes into each tag.

#include "cmp3file.h"
#include "cmp3playlist.h"
#include "id3v2bytes.h"
#include "qtprinters.h"
#include "tagbytes.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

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
