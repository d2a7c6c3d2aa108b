/*
 * Tests two text conversions that touch no file: FileNameFromTags builds a relative path from a
 * pattern of %1 to %5 placeholders and a SongNameFields, and TagsFromFileName reads tag fields
 * back out of a path through the same kind of pattern. Each test walks a table of cases under
 * SCOPED_TRACE and compares the result's path or fields, and also its list of marks. The marks are
 * lists of RenameMark or NameParseMark, and the PrintTo overload lets a failed comparison print a
 * RenameMark as text. The last test feeds the output of FileNameFromTags into TagsFromFileName, so
 * the two pattern rules must agree.
 */
#include "mrenamename.h"
#include "mtagsfromname.h"
#include "qtprinters.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

// File names from tags and tags from file names: pure text, no file touched.

inline void PrintTo(const RenameMark &mark, std::ostream *os)
{
    *os << RenameMarkText(mark).toStdString();
}

namespace {

using enum RenameReason;

// The defaults give every placeholder a value, so a case overrides only the leading fields it
// needs; song("AC/DC") changes the artist alone. Track 7 shows up in the expected paths as "07".
SongNameFields song(const QString &artist = QStringLiteral("Artist"), const QString &title = QStringLiteral("Title"),
                    const QString &album = QStringLiteral("Album"), const QString &year = QStringLiteral("1999"),
                    int track = 7)
{
    // Braces fill SongNameFields in declaration order, so the order of these arguments must match
    // the order of its members.
    return {artist, title, album, year, track};
}

// One row of the table: a pattern, the fields, the extension as raw bytes, the safe flag, and the
// expected path bytes with its marks in order.
struct NameCase
{
    const char *name;
    QString pattern;
    SongNameFields fields;
    QByteArray extension;
    // When true, the rows expect Windows' forbidden characters, device names and a trailing dot or
    // space to be replaced too. When false, only '/', NUL and "." or ".." names are replaced.
    bool safe;
    QByteArray path;
    // Compared as a whole list, so order and count matter: an artist empty in two placeholders
    // still gives one EmptyField mark.
    QList<RenameMark> marks;
};

// Per the rows, %1 is artist, %2 title, %3 album, %4 track padded to two digits and %5 year. Any
// other "%" stays as text, and a placeholder arriving inside a value is not expanded again. An
// empty or blank field becomes "Unknown" and is marked EmptyField. A pattern with an empty folder,
// or a leading or trailing '/', gives an empty path and BadPattern.
TEST(FileNameFromTags, PlaceholdersFoldersAndWhatANameCannotHold)
{
    // A row expects one Replaced or ReservedName mark however many characters or names were
    // changed. "COM10" and "Console" show that only exact device names, or a device name before a
    // dot, count.
    const NameCase cases[] = {
        {"artist - title", "%1 - %2", song(), ".mp3", false, "Artist - Title.mp3", {}},
        {"folders", "%1/%3/%4 %2", song(), ".mp3", false, "Artist/Album/07 Title.mp3", {}},
        {"year and album", "%5 %3/%4. %2", song(), ".mp3", false, "1999 Album/07. Title.mp3", {}},
        {"three-digit track", "%4 %2", song("A", "T", "B", "2000", 120), ".mp3", false, "120 T.mp3", {}},
        {"the extension as the file has it", "%2", song(), ".MP3", false, "Title.MP3", {}},
        {"no extension", "%2", song(), "", false, "Title", {}},
        {"a % before anything else stays", "100% %2 %6 %%1", song(), ".mp3", false, "100% Title %6 %Artist.mp3", {}},
        {"a placeholder inside a value is text", "%1 - %2", song("%2"), ".mp3", false, "%2 - Title.mp3", {}},
        {"empty fields", "%1/%3/%4 %2", song("", "Title", " ", "", 0), ".mp3", false, "Unknown/Unknown/Unknown Title.mp3",
         {{EmptyField, NameField::Artist}, {EmptyField, NameField::Album}, {EmptyField, NameField::Track}}},
        {"an empty field twice is marked once", "%1 %1", song(""), ".mp3", false, "Unknown Unknown.mp3",
         {{EmptyField, NameField::Artist}}},
        {"a / in a value makes no folder", "%1/%2", song("AC/DC"), ".mp3", false, "AC_DC/Title.mp3", {{Replaced}}},
        {"NUL", "%2", song("A", QString(u"a\u0000b"_qs)), ".mp3", false, "a_b.mp3", {{Replaced}}},
        {"Windows' characters kept on Linux", "%2", song("A", "Who? \"Live\" <1> *:|\\\t"), ".mp3", false,
         "Who? \"Live\" <1> *:|\\\t.mp3", {}},
        {"Windows' characters replaced when safe", "%2", song("A", "Who? \"Live\" <1> *:|\\\t"), ".mp3", true,
         "Who_ _Live_ _1_ _____.mp3", {{Replaced}}},
        {"the pattern's own text too", "%1: %2", song(), ".mp3", true, "Artist_ Title.mp3", {{Replaced}}},
        {"a dot or space at a folder's end", "%3/%1/%2", song("Band ", "Title", "Vol."), ".mp3", true,
         "Vol_/Band_/Title.mp3", {{Replaced}}},
        {"kept on Linux", "%3/%1/%2", song("Band ", "Title", "Vol."), ".mp3", false, "Vol./Band /Title.mp3", {}},
        {"a dot at the end of a name without extension", "%2", song("A", "Hits..."), "", true, "Hits___", {{Replaced}}},
        {"device names", "%1/%2", song("aux", "CON"), ".mp3", true, "aux_/CON_.mp3", {{ReservedName}}},
        {"a device name before a dot", "%2", song("A", "Nul.live"), ".mp3", true, "Nul_.live.mp3", {{ReservedName}}},
        {"ports", "%1/%2", song("COM1", "lpt9"), ".mp3", true, "COM1_/lpt9_.mp3", {{ReservedName}}},
        {"not device names", "%1/%2", song("COM10", "Console"), ".mp3", true, "COM10/Console.mp3", {}},
        {"device names are names on Linux", "%1/%2", song("aux", "CON"), ".mp3", false, "aux/CON.mp3", {}},
        {"dot names", "%1/%3/%2", song(".", "Title", ".."), ".mp3", false, "_/__/Title.mp3", {{Replaced}}},
        {"empty pattern", "", song(), ".mp3", false, "", {{BadPattern}}},
        {"empty folder name", "%1//%2", song(), ".mp3", false, "", {{BadPattern}}},
        {"leading /", "/%1", song(), ".mp3", false, "", {{BadPattern}}},
        {"trailing /", "%1/", song(), ".mp3", false, "", {{BadPattern}}},
    };
    for (const NameCase &c : cases) {
        // Names the failing row in gtest's output; without it every row would report the same
        // line.
        SCOPED_TRACE(c.name);
        // The braces build the options from the one flag; the round-trip test leaves them out,
        // which gives the defaults.
        const NewFileName name = FileNameFromTags(c.pattern, c.fields, c.extension, {c.safe});
        EXPECT_EQ(name.path, c.path);
        EXPECT_EQ(name.marks, c.marks);
    }
}

// The Stateless flag makes an incomplete sequence at the end count as an error instead of being
// kept for a later call, so a name cut inside a character is caught.
bool validUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoded text is never used; decoding is needed only so that hasError can be checked.
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

// Each part of the path is held to 255 bytes. In the two-byte row, "ab" plus 130 "é" is 262 bytes;
// 251 bytes are left before ".mp3", and 124 "é" (248 bytes) plus "ab" is 250, since a 125th would
// end at 252. Three-byte: 85 × 3 = 255 exactly. Four-byte: 62 × 4 = 248.
TEST(FileNameFromTags, LongNamesAreCutAtACharactersEnd)
{
    struct Case
    {
        const char *name;
        QString title;
        QByteArray extension;
        QByteArray expected; // the file's name
    } cases[] = {
        // 2 + 2 * 130 bytes; room for 251 before ".mp3" falls inside an "é".
        {"two-byte", u"ab"_qs + QString(130, QChar(0xe9)), ".mp3", "ab" + QString(124, QChar(0xe9)).toUtf8() + ".mp3"},
        {"three-byte, no extension", QString(90, QChar(0x6771)), "", QString(85, QChar(0x6771)).toUtf8()},
        {"four-byte", QString(u"\U0001F3B5"_qs).repeated(70), ".mp3", QString(u"\U0001F3B5"_qs).repeated(62).toUtf8() + ".mp3"},
        {"exactly 255 bytes", QString(251, u'x'), ".mp3", QByteArray(251, 'x') + ".mp3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The title also serves as the artist, so the folder part gets cut too and the loop below
        // checks both parts.
        const NewFileName name = FileNameFromTags(QStringLiteral("%1/%2"), song(c.title, c.title), c.extension);
        const QList<QByteArray> parts = name.path.split('/');
        // ASSERT ends the row here, since at(1) would be out of range if the split found fewer
        // parts.
        ASSERT_EQ(parts.size(), 2);
        EXPECT_EQ(parts.at(1), c.expected);
        for (const QByteArray &part : parts) {
            EXPECT_LE(part.size(), 255);
            EXPECT_TRUE(validUtf8(part));
        }
        // Cut is expected exactly when the name got shorter. For "exactly 255 bytes", 251 + 4
        // equals the expected 255, so no mark is given.
        EXPECT_EQ(name.marks.contains(RenameMark{Cut}), c.expected.size() < c.title.toUtf8().size() + c.extension.size());
    }
}

// Per the rows, the extension comes only from the last part of the path, keeps its dot and letter
// case, and is returned as raw bytes even when they are not UTF-8. A leading dot, a dot in a
// folder, or a dot followed by a long text with spaces gives no extension.
TEST(FileNameFromTags, FileExtension)
{
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"/m/a/song.mp3", ".mp3"},
        {"/m/a/SONG.MP3", ".MP3"},
        {"/m/a/x.y.mp3", ".mp3"},
        {"/m/a/xmp3", ""},            // found by its last three letters, without a dot
        {"/m/a/.mp3", ""},            // a hidden name, not an extension
        {"/m/a.b/song", ""},          // the folder's dot is not the name's
        {"/m/Mr. Blue Sky and Other Songs", ""},
        {"/m/Bj\xf6rk.mp\xb3", ".mp\xb3"},
    };
    for (const auto &[path, extension] : cases)
        EXPECT_EQ(FileExtension(path), extension) << path.constData();
}

// ---- Tags from file names ---------------------------------------------------------

struct Fields
{
    // An unset optional means the parser must leave that field alone. Braces in a case fill
    // artist, title, album, year and track in that order, and {} skips one.
    std::optional<QString> artist = {}, title = {}, album = {}, year = {};
    // quint8, so only tracks from 1 to 255 are set; 0 and 300 leave it unset and give
    // TrackOutOfRange.
    std::optional<quint8> track = {};
};

struct ParseCase
{
    const char *name;
    QString pattern;
    QByteArray path;
    TagsFromNameOptions options;
    // False rows expect no fields at all, with NoMatch, or BadPattern when the pattern itself is
    // unusable.
    bool matched;
    Fields fields;
    QList<NameParseMark> marks;
};

// Per the rows, the pattern's '/'-separated parts match the last parts of the path, and the
// extension is dropped unless the pattern spells it. Text fields take as little as they can, the
// year needs four digits and the track needs digits. A repeated field must read the same each
// time, and the pattern's own text matches regardless of letter case.
TEST(TagsFromFileName, PatternsOverNamesAndFolders)
{
    using enum NameParseMark;
    // Default options; the rows show they trim values and leave underscores as they are.
    const TagsFromNameOptions plain;
    // Both flags set: '_' reads as a space in the name and in the pattern, and values are trimmed.
    const TagsFromNameOptions underscores{true, true};
    // Both flags cleared: values keep their spaces, so "%1-%2" on "Artist - Title" yields "Artist
    // " and " Title".
    const TagsFromNameOptions untrimmed{false, false};
    // In "A - B - A - B - A", the shortest %2 "B" would leave "A - B - A" for the second %1, which
    // differs from "A". So the match tries longer readings until %2 = "B - A - B" leaves "A".
    const ParseCase cases[] = {
        {"track - artist - title", "%4 - %1 - %2", "03 - Artist - Title.mp3", plain, true,
         {"Artist", "Title", {}, {}, 3}, {}},
        {"folders: the last names of the path", "%1/%3/%4 %2", "Music/Artist/Album/03 Title.mp3", plain, true,
         {"Artist", "Title", "Album", {}, 3}, {}},
        {"a text field takes as little as it can", "%1 - %2", "A - B - C.mp3", plain, true, {"A", "B - C"}, {}},
        {"a year must be four digits", "%1 (%5)", "Foo (live) (1999).mp3", plain, true, {"Foo (live)", {}, {}, "1999"}, {}},
        {"a year of two digits does not match", "%1 (%5)", "Foo (99).mp3", plain, false, {}, {NoMatch}},
        {"no digits for the track", "%4 %2", "Intro.mp3", plain, false, {}, {NoMatch}},
        {"digits then text without a separator", "%4%2", "03Title.mp3", plain, true, {{}, "Title", {}, {}, 3}, {}},
        {"the track's digits before a space", "%4 %2", "12 34 Title.mp3", plain, true, {{}, "34 Title", {}, {}, 12}, {}},
        {"underscores", "%4 - %1 - %2", "03_-_Artist_-_Some_Title.mp3", underscores, true,
         {"Artist", "Some Title", {}, {}, 3}, {}},
        {"underscores in the pattern too", "%4_%2", "03_Some_Title.mp3", underscores, true, {{}, "Some Title", {}, {}, 3}, {}},
        {"underscores not asked for", "%4 - %1 - %2", "03_-_Artist_-_Some_Title.mp3", plain, false, {}, {NoMatch}},
        {"trimmed", "%1-%2", "Artist - Title.mp3", plain, true, {"Artist", "Title"}, {}},
        {"not trimmed", "%1-%2", "Artist - Title.mp3", untrimmed, true, {"Artist ", " Title"}, {}},
        {"a value of spaces alone is none", "%1 - %2", "  - Title.mp3", plain, false, {}, {NoMatch}},
        {"only the fields named", "%2", "Just a Title.mp3", plain, true, {{}, "Just a Title"}, {}},
        {"a field twice, the same", "%1/%1 - %2", "Artist/Artist - Title.mp3", plain, true, {"Artist", "Title"}, {}},
        {"a field twice, different", "%1/%1 - %2", "Other/Artist - Title.mp3", plain, false, {}, {NoMatch}},
        {"the field twice picks the reading that agrees", "%1 - %2 - %1", "A - B - A - B - A.mp3", plain, true,
         {"A", "B - A - B"}, {}},
        {"a track past 255", "%4 %2", "300 Title.mp3", plain, true, {{}, "Title"}, {TrackOutOfRange}},
        {"track 0", "%4 %2", "000 Title.mp3", plain, true, {{}, "Title"}, {TrackOutOfRange}},
        {"letter case of the pattern's text", "track%4 %2", "Track07 Song.mp3", plain, true, {{}, "Song", {}, {}, 7}, {}},
        {"the pattern spells the extension", "%1 - %2.mp3", "A - B.mp3", plain, true, {"A", "B"}, {}},
        {"year and album folder", "%5 - %3/%4 %2", "x/1999 - Album/01 Song.mp3", plain, true,
         {{}, "Song", "Album", "1999", 1}, {}},
        {"more names in the pattern than in the path", "%1/%3/%2", "Title.mp3", plain, false, {}, {NoMatch}},
        {"not UTF-8: read as Windows-1252", "%1 - %2", "Bj\xf6rk - J\xf3ga.mp3", plain, true,
         {u"Bj\u00f6rk"_qs, u"J\u00f3ga"_qs}, {NotUtf8}},
        {"a long name that never matches", "%1 - %2 - %3 (%5)", QByteArray("a - ").repeated(60) + "x.mp3", plain, false,
         {}, {NoMatch}},
        {"two text fields side by side", "%1%2", "AB.mp3", plain, false, {}, {BadPattern}},
        {"no field", "Title", "Title.mp3", plain, false, {}, {BadPattern}},
        {"empty pattern", "", "Title.mp3", plain, false, {}, {BadPattern}},
        {"empty folder name", "%1//%2", "a/b/c.mp3", plain, false, {}, {BadPattern}},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The path goes in as bytes; bytes that are not UTF-8 are read as Windows-1252 and marked
        // NotUtf8.
        const TagsFromName tags = TagsFromFileName(c.pattern, c.path, c.options);
        EXPECT_EQ(tags.matched, c.matched);
        EXPECT_EQ(tags.edit.Artist, c.fields.artist);
        EXPECT_EQ(tags.edit.Title, c.fields.title);
        EXPECT_EQ(tags.edit.Album, c.fields.album);
        EXPECT_EQ(tags.edit.Year, c.fields.year);
        EXPECT_EQ(tags.edit.Track, c.fields.track);
        // The patterns have no placeholder for these fields, so a match must never set them.
        EXPECT_FALSE(tags.edit.Comment || tags.edit.Genre || tags.edit.GenreID || tags.edit.TrackTotal);
        EXPECT_EQ(tags.marks, c.marks);
    }
}

// Names made from tags read back into the same tags.
TEST(TagsFromFileName, ReadsBackWhatFileNameFromTagsWrote)
{
    // The pattern uses all five placeholders over three names, and the title holds the " - " that
    // also separates the fields.
    const QString pattern = QStringLiteral("%1/%5 - %3/%4 - %2");
    const SongNameFields fields = song(u"Sigur R\u00f3s"_qs, QStringLiteral("Hoppípolla - Live"), QStringLiteral("Takk..."),
                                       QStringLiteral("2005"), 4);
    const NewFileName name = FileNameFromTags(pattern, fields, ".mp3");
    // The added "/music/" folder checks that names before the pattern's parts are ignored.
    const TagsFromName tags = TagsFromFileName(pattern, "/music/" + name.path);
    ASSERT_TRUE(tags.matched);
    EXPECT_EQ(tags.edit.Artist, fields.Artist);
    EXPECT_EQ(tags.edit.Title, fields.Title);
    EXPECT_EQ(tags.edit.Album, fields.Album);
    EXPECT_EQ(tags.edit.Year, fields.Year);
    // Compared with a plain number, since Track holds a quint8 while the input track was an int.
    EXPECT_EQ(tags.edit.Track, 4);
}

} // namespace
