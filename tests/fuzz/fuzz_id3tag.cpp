// The ID3v1 tag of arbitrary file bytes. Reading gives the fields cleaned as the tag rules
// say; after a field is set on a copy of the file, reading gives the value cut and cleaned
// as the tag rules say, and only the last 128 bytes changed, or 128 were appended.
//
// The input is the file. Its first bytes also choose the edits: byte 0 the field (and the
// field of a second edit), byte 1 the length of the value (0-40), the value the bytes after
// them (UTF-8, else Windows-1252), byte 2 the genre number where one is set.

#include "fuzzsupport.h"

#include "cmp3file.h"
#include "mansi.h"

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
constexpr int kGenre = 124;
constexpr int kEdits = 7; // the five text fields, the genre number, the genre name

// A field as the tag rules read it: every zero byte removed, then the outer blanks
// (code 32 only), one byte one Windows-1252 character.
QString cleanField(QByteArray bytes)
{
    bytes.replace('\0', QByteArray());
    qsizetype first = 0;
    qsizetype last = bytes.size();
    while (first < last && bytes[first] == ' ')
        ++first;
    while (last > first && bytes[last - 1] == ' ')
        --last;
    return DecodeAnsi(bytes.mid(first, last - first));
}

// The 125 bytes after the marker, or nothing when the file has no tag to read.
QByteArray tagRecord(const QByteArray &file)
{
    if (file.size() <= kTag || !file.sliced(file.size() - kTag).startsWith("TAG"))
        return {};
    return file.sliced(file.size() - kTag + 3);
}

// What an object shows: its fields against the record's bytes.
void checkShows(const CMP3File &song, const QByteArray &record, const std::function<QString()> &where)
{
    for (const Field &field : kFields) {
        const QString expected = cleanField(record.sliced(field.offset, field.width));
        const QString shown = (song.*field.get)();
        FUZZ_CHECK(shown == expected, QStringLiteral("%1 %2 reads %3, expected %4")
                                          .arg(where(), QLatin1String(field.name), Printable(shown), Printable(expected)));
    }
    FUZZ_CHECK(song.ID3GenreID() == quint8(record[kGenre]), where() + QStringLiteral(" genre"));
    FUZZ_CHECK(song.ID3Genre() == CMP3File::GetGenreByID(song.ID3GenreID()), where() + QStringLiteral(" genre name"));
}

QByteArray emptyRecord(char fill)
{
    QByteArray record(125, fill);
    record[kGenre] = char(255);
    return record;
}

// Sets one field through song and checks the file and what is read back. before is the
// file's content and shown the record the object held.
QByteArray edit(CMP3File &song, const QString &path, const QByteArray &before, const QByteArray &shown, int which,
                const QString &value, quint8 genre)
{
    const auto where = [&] {
        return QStringLiteral("edit %1 with %2 on %3 bytes").arg(which).arg(Printable(value)).arg(before.size());
    };
    QByteArray record = shown;
    bool written = false;
    if (which < 5) {
        const Field &field = kFields[which];
        // Cut to the width, filled up with blanks; one byte per character, '?' for what
        // Windows-1252 lacks.
        QByteArray bytes = EncodeAnsi(value).left(field.width);
        bytes.append(QByteArray(field.width - bytes.size(), ' '));
        record.replace(field.offset, field.width, bytes);
        written = (song.*field.set)(value);
    } else if (which == 5) {
        record[kGenre] = char(genre);
        written = song.setID3GenreID(genre);
    } else {
        record[kGenre] = char(CMP3File::GetGenreID(value));
        written = song.setID3Genre(value);
    }
    FUZZ_CHECK(written, where());

    const QByteArray after = ReadScratchFile(path);
    const bool hadTag = !tagRecord(before).isEmpty();
    const qsizetype audio = hadTag ? before.size() - kTag : before.size();
    FUZZ_CHECK(after.size() == audio + kTag, where() + QStringLiteral(": %1 bytes after").arg(after.size()));
    FUZZ_CHECK(after.first(audio) == before.first(audio), where() + QStringLiteral(": bytes before the tag changed"));
    FUZZ_CHECK(after.sliced(audio) == "TAG" + record, where() + QStringLiteral(": tag bytes"));

    FUZZ_CHECK(song.HasID3(), where());
    checkShows(song, record, [&] { return where() + QStringLiteral(", same object,"); });
    CMP3File reader;
    reader.setFilename(QFile::encodeName(path));
    if (after.size() <= kTag) {
        // A file of a tag alone is too short to be examined.
        FUZZ_CHECK(!reader.HasID3(), where());
        checkShows(reader, emptyRecord('\0'), [&] { return where() + QStringLiteral(", read again,"); });
        return after;
    }
    FUZZ_CHECK(reader.HasID3(), where());
    checkShows(reader, record, [&] { return where() + QStringLiteral(", read again,"); });
    if (which < 5) {
        const Field &field = kFields[which];
        const QString expected = cleanField(EncodeAnsi(value).left(field.width));
        FUZZ_CHECK((reader.*field.get)() == expected, where());
    }
    return after;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = ScratchFile(QStringLiteral("song.mp3"));
    const QByteArray file(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    WriteScratchFile(path, file);

    // Reading.
    CMP3File song;
    song.setFilename(QFile::encodeName(path));
    const QByteArray found = tagRecord(file);
    FUZZ_CHECK(song.HasID3() == !found.isEmpty(), QStringLiteral("%1 bytes").arg(size));
    // A file too short to examine leaves a new object's fields of zero bytes; a longer one
    // without a tag clears them to blanks. Both read as empty.
    const QByteArray shown = !found.isEmpty() ? found : emptyRecord(file.size() <= kTag ? '\0' : ' ');
    checkShows(song, shown, [] { return QStringLiteral("read"); });

    // Two edits, the second on the file the first left.
    const int first = size > 0 ? data[0] % kEdits : 0;
    const int second = size > 0 ? (data[0] / kEdits) % kEdits : 1;
    const qsizetype length = size > 1 ? data[1] % 41 : 0;
    const QString value = DecodeUtf8OrAnsi(file.mid(3, length));
    const quint8 genre = size > 2 ? data[2] : 0;
    const QByteArray once = edit(song, path, file, shown, first, value, genre);
    edit(song, path, once, once.right(125), second, value.mid(1) + value.left(1), genre ^ 0x80);
    return 0;
}
