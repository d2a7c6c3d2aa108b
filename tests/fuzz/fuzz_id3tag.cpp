// The ID3v1 tag of arbitrary file bytes, in any of the code pages offered. The file is two
// MPEG audio frames followed by the input: only an MP3 file is written, and one that
// starts with an ID3v2 tag shows that tag's values and gets its edits there too (such files
// are fuzzed by fuzz_id3v2tag and the tag writer's tests). Reading gives
// the fields cleaned as the tag rules say (the comment 28 bytes beside a track number).
// After an edit on a copy of the file:
// - the field edited reads back as its value cut to the field's width in whole characters
//   and cleaned; the bytes of the field change only when that reading differs from the one
//   before, and then hold the value's bytes filled up with spaces, never ending in half a
//   character;
// - every other byte of the file stays (the track number too, unless the edit sets it;
//   setting one over a comment of 30 bytes cuts it to 28, dropping a character cut there
//   whole); a tag is appended only to a file without one and only when something changed;
// - a fresh read sees what the object shows.
// Last, every setter given the value its field reads changes no byte.
//
// The input's first bytes also choose the edits: byte 0 the edit (and the
// one of a second edit), byte 1 the length of the value (0-40), byte 2 the genre or track
// number, byte 3 the code page (low 7 bits) and whether the value's bytes are read in it
// or as UTF-8 (else Windows-1252) (high bit); the value is the bytes from offset 4.

#include "fuzzsupport.h"

#include "cmp3file.h"
#include "mansi.h"
#include "mcodepage.h"

#include <QFile>

#include <array>
#include <functional>

namespace {

constexpr qsizetype kTag = 128;

struct Field
{
    const char *name;
    int offset; // in the 125 bytes after "TAG"
    int width;
    QString (CMP3File::*get)() const;
    bool (CMP3File::*set)(const QString &);
};

const std::array<Field, 5> kFields = {{
    {"title", 0, 30, &CMP3File::ID3Title, &CMP3File::setID3Title},
    {"artist", 30, 30, &CMP3File::ID3Artist, &CMP3File::setID3Artist},
    {"album", 60, 30, &CMP3File::ID3Album, &CMP3File::setID3Album},
    {"year", 90, 4, &CMP3File::ID3Year, &CMP3File::setID3Year},
    {"comment", 94, 30, &CMP3File::ID3Comment, &CMP3File::setID3Comment},
}};
constexpr int kComment = 94;
constexpr int kGenre = 124;
constexpr int kEdits = 8; // the five text fields, the genre number, the genre name, the track
constexpr int kTrackEdit = 7;

// The track number a record holds: a zero byte and a number that is not zero.
int trackOf(const QByteArray &record)
{
    return record[kComment + 28] == '\0' && record[kComment + 29] != '\0' ? quint8(record[kComment + 29]) : 0;
}

int widthOf(const Field &field, const QByteArray &record)
{
    return field.offset == kComment && trackOf(record) ? 28 : field.width;
}

// A field as the tag rules read it: every zero byte removed, then the outer blanks (code
// 32 only), then decoded in the code page.
QString cleanField(QByteArray bytes, CodePageId page)
{
    bytes.replace('\0', QByteArray());
    qsizetype first = 0;
    qsizetype last = bytes.size();
    while (first < last && bytes[first] == ' ')
        ++first;
    while (last > first && bytes[last - 1] == ' ')
        --last;
    return DecodeCodePage(page, bytes.mid(first, last - first));
}

QString reading(const Field &field, const QByteArray &record, CodePageId page)
{
    return cleanField(record.sliced(field.offset, widthOf(field, record)), page);
}

// The 125 bytes after the marker, or nothing when the file has no tag to read.
QByteArray tagRecord(const QByteArray &file)
{
    if (file.size() <= kTag || !file.sliced(file.size() - kTag).startsWith("TAG"))
        return {};
    return file.sliced(file.size() - kTag + 3);
}

// What an object shows: its fields against the record's bytes.
void checkShows(const CMP3File &song, const QByteArray &record, CodePageId page, const std::function<QString()> &where)
{
    for (const Field &field : kFields) {
        const QString expected = reading(field, record, page);
        const QString shown = (song.*field.get)();
        FUZZ_CHECK(shown == expected, QStringLiteral("%1 %2 reads %3, expected %4")
                                          .arg(where(), QLatin1String(field.name), Printable(shown), Printable(expected)));
    }
    FUZZ_CHECK(song.ID3Track() == trackOf(record), where() + QStringLiteral(" track"));
    FUZZ_CHECK(song.ID3GenreID() == quint8(record[kGenre]), where() + QStringLiteral(" genre"));
    FUZZ_CHECK(song.ID3Genre() == CMP3File::GetGenreByID(song.ID3GenreID()), where() + QStringLiteral(" genre name"));
}

QByteArray emptyRecord(char fill)
{
    QByteArray record(125, fill);
    record[kGenre] = char(255);
    return record;
}

// Bytes a and b agree outside [from, to).
bool sameOutside(const QByteArray &a, const QByteArray &b, int from, int to)
{
    return a.first(from) == b.first(from) && a.sliced(to) == b.sliced(to);
}

// The value's bytes ending in a whole character: a trailing half would read as cut off.
bool endsWhole(QByteArray bytes, CodePageId page)
{
    while (bytes.endsWith(' '))
        bytes.chop(1);
    return CompleteLength(page, bytes) == bytes.size();
}

// Makes one edit through song and checks the file against the record the file (or, without
// a tag, the object) held before. Returns the file's bytes after it.
QByteArray edit(CMP3File &song, const QString &path, const QByteArray &before, const QByteArray &base, int which,
                const QString &value, quint8 number, CodePageId page)
{
    const auto where = [&] {
        return QStringLiteral("edit %1 with %2 / %3 in %4 on %5 bytes")
            .arg(which)
            .arg(Printable(value))
            .arg(number)
            .arg(CodePageName(page))
            .arg(before.size());
    };
    bool written = false;
    if (which < 5)
        written = (song.*kFields[which].set)(value);
    else if (which == 5)
        written = song.setID3GenreID(number);
    else if (which == 6)
        written = song.setID3Genre(value);
    else
        written = song.setID3Track(number);
    FUZZ_CHECK(written, where());

    const QByteArray after = ReadScratchFile(path);
    const bool hadTag = !tagRecord(before).isEmpty();
    const qsizetype audio = hadTag ? before.size() - kTag : before.size();
    FUZZ_CHECK(after.first(audio) == before.first(audio), where() + QStringLiteral(": bytes before the tag changed"));
    FUZZ_CHECK(after.size() == audio + kTag || (!hadTag && after == before),
               where() + QStringLiteral(": %1 bytes after").arg(after.size()));
    const QByteArray record = after.size() == audio + kTag ? after.sliced(audio + 3) : base;
    FUZZ_CHECK(after.size() == before.size() || record != base, where() + QStringLiteral(": a tag appended for nothing"));
    if (after.size() == audio + kTag)
        FUZZ_CHECK(after.sliced(audio, 3) == "TAG", where());

    const int oldTrack = trackOf(base);
    if (which < 5) {
        const Field &field = kFields[which];
        const int width = widthOf(field, base);
        QString text = value;
        text.remove(QChar(0));
        const QByteArray bytes = EncodeCodePage(page, text, width);
        const QString now = reading(field, base, page);
        // The value as the field reads it now (also with bytes the code page does not define,
        // which read as U+FFFD), or a value that would read so, keeps the bytes.
        QString trimmed = text;
        while (trimmed.startsWith(u' '))
            trimmed.remove(0, 1);
        while (trimmed.endsWith(u' '))
            trimmed.chop(1);
        const bool unchanged = trimmed == now || cleanField(bytes, page) == now;
        const QString wanted = unchanged ? now : cleanField(bytes, page);
        const QByteArray held = record.sliced(field.offset, width);
        FUZZ_CHECK(reading(field, record, page) == wanted, where() + QStringLiteral(": reads %1, expected %2")
                                                                    .arg(Printable(reading(field, record, page)), Printable(wanted)));
        if (unchanged)
            FUZZ_CHECK(record == base, where() + QStringLiteral(": a value that reads as before changed bytes"));
        else
            FUZZ_CHECK(held == bytes + QByteArray(width - bytes.size(), ' '), where() + QStringLiteral(": field bytes"));
        FUZZ_CHECK(sameOutside(record, base, field.offset, field.offset + width), where() + QStringLiteral(": other bytes"));
        FUZZ_CHECK(record == base || endsWhole(held, page), where() + QStringLiteral(": half a character at the end"));
        FUZZ_CHECK(trackOf(record) == oldTrack, where() + QStringLiteral(": the track changed"));
    } else if (which == 5 || which == 6) {
        const quint8 genre = which == 5 ? number : CMP3File::GetGenreID(value);
        FUZZ_CHECK(quint8(record[kGenre]) == genre, where() + QStringLiteral(": genre byte"));
        FUZZ_CHECK(sameOutside(record, base, kGenre, kGenre + 1), where() + QStringLiteral(": other bytes"));
    } else {
        QByteArray expected = base;
        if (number != oldTrack && number != 0 && oldTrack == 0) {
            // The comment's character cut at byte 28 goes whole.
            const qsizetype whole = CompleteLength(page, base.sliced(kComment, 28));
            expected.replace(kComment + whole, 28 - whole, QByteArray(28 - whole, ' '));
            expected[kComment + 28] = '\0';
        }
        if (number != oldTrack)
            expected[kComment + 29] = char(number);
        FUZZ_CHECK(record == expected, where() + QStringLiteral(": track bytes"));
        FUZZ_CHECK(trackOf(record) == number, where() + QStringLiteral(": track"));
        if (number != 0 && oldTrack == 0)
            FUZZ_CHECK(CompleteLength(page, record.sliced(kComment, 28)) == 28,
                       where() + QStringLiteral(": the comment ends in half a character"));
    }

    if (record != base)
        FUZZ_CHECK(song.HasID3(), where());
    checkShows(song, record, page, [&] { return where() + QStringLiteral(", same object,"); });
    CMP3File reader;
    reader.setCodePage(page);
    reader.setFilename(QFile::encodeName(path));
    if (after.size() <= kTag) {
        // No tag, or a file of a tag alone, too short to be examined.
        FUZZ_CHECK(!reader.HasID3(), where());
        return after;
    }
    FUZZ_CHECK(reader.HasID3() == (after.size() == audio + kTag), where());
    if (reader.HasID3())
        checkShows(reader, record, page, [&] { return where() + QStringLiteral(", read again,"); });
    return after;
}

// Every setter given what its field reads leaves every byte as it is.
void setSame(CMP3File &song, const QString &path)
{
    const QByteArray before = ReadScratchFile(path);
    for (const Field &field : kFields)
        FUZZ_CHECK((song.*field.set)((song.*field.get)()), QLatin1String(field.name));
    FUZZ_CHECK(song.setID3GenreID(song.ID3GenreID()), QStringLiteral("genre"));
    FUZZ_CHECK(song.setID3Track(song.ID3Track()), QStringLiteral("track"));
    FUZZ_CHECK(song.setID3Tag({song.ID3Title(), song.ID3Artist(), song.ID3Album(), song.ID3Year(), song.ID3Comment(),
                               song.ID3GenreID(), song.ID3Track()}),
               QStringLiteral("all"));
    FUZZ_CHECK(ReadScratchFile(path) == before, QStringLiteral("a value a field already reads changed the file"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = ScratchFile(QStringLiteral("song.mp3"));
    // MPEG-2 layer III, 8 kbit/s, 24 kHz: frames of 24 bytes.
    static const QByteArray frames = QByteArray("\xff\xf3\x14\xc4", 4) + QByteArray(20, 'a')
        + QByteArray("\xff\xf3\x14\xc4", 4) + QByteArray(20, 'b');
    const QByteArray input = FuzzBytes(data, size);
    const QByteArray file = frames + input;
    WriteScratchFile(path, file);

    const CodePageId page = CodePageId(size > 3 ? (data[3] & 0x7f) % CodePageCount() : 0);

    // Reading.
    CMP3File song;
    song.setCodePage(page);
    song.setFilename(QFile::encodeName(path));
    const QByteArray found = tagRecord(file);
    FUZZ_CHECK(song.HasID3() == !found.isEmpty(), QStringLiteral("%1 bytes").arg(size));
    // A file too short to examine leaves a new object's fields of zero bytes; a longer one
    // without a tag clears them to blanks. Both read as empty.
    const QByteArray shown = !found.isEmpty() ? found : emptyRecord(file.size() <= kTag ? '\0' : ' ');
    checkShows(song, shown, page, [] { return QStringLiteral("read"); });

    // Two edits, the second on the file the first left.
    const int first = size > 0 ? data[0] % kEdits : 0;
    const int second = size > 0 ? (data[0] / kEdits) % kEdits : kTrackEdit;
    const qsizetype length = size > 1 ? data[1] % 41 : 0;
    const QByteArray valueBytes = input.mid(4, length);
    const QString value = size > 3 && (data[3] & 0x80) ? DecodeUtf8OrAnsi(valueBytes) : DecodeCodePage(page, valueBytes);
    const quint8 number = size > 2 ? data[2] : 0;
    const QByteArray once = edit(song, path, file, shown, first, value, number, page);
    // The second edit starts from the tag the file holds now, else from what the object
    // holds (a file too short to be examined keeps being appended to).
    const QByteArray base = !found.isEmpty() || once.size() != file.size() ? once.right(125) : shown;
    edit(song, path, once, base, second, value.mid(1) + value.left(1), number ^ 0x80, page);
    setSame(song, path);
    return 0;
}
