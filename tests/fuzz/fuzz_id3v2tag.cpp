// The ID3v2 reader on arbitrary file bytes. Whatever the bytes:
// - no crash, no read out of bounds (the sanitizers watch), no endless loop (libFuzzer's
//   timeout);
// - the tag reads the same from memory, from a file through a descriptor, and from a file
//   whose first bytes (any number of them) the caller passes;
// - its size never exceeds the bytes there are; a version is 0, 2, 3 or 4, and without
//   one there are no values;
// - the reads stay bounded: no byte past the tag is asked for twice, so what is asked is
//   at most the first read plus the file plus the 4-byte looks at what follows a 2.4
//   frame (at most two per frame header of 10 bytes);
// - the values are clean: no outer spaces, a year of at most four digits, a genre shown
//   for the stored value as ID3v2GenreText shows it.
// The last byte also picks how many first bytes the caller passes.
//
// The writer on the same file: a title edit (its length and letters, Latin-1 or not, picked
// by the input's size; a new ID3v1 tag when the file has none) is either refused, with a
// reason, leaving every byte as it was (so is every file starting with "ID3" whose tag the
// reader passes by), or gives a tag that the reader reads in the same version (a 2.2 tag
// stays 2.2) with the new title and every other value it read as before, followed by the
// bytes that followed the old tag, unchanged; putting the old tag back gives the file back
// byte for byte. A file without an ID3v2 tag gets the ID3v1 tag after its bytes, or is
// refused.

#include "fuzzsupport.h"

#include "cid3v2tag.h"
#include "ctagwriter.h"

#include <QFile>

#include <fcntl.h>
#include <type_traits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool clean(const QString &text)
{
    return !text.startsWith(u' ') && !text.endsWith(u' ');
}

bool sameTag(const ID3v2Tag &a, const ID3v2Tag &b)
{
    return a.version == b.version && a.size == b.size && a.unsynchronised == b.unsynchronised && a.footer == b.footer
        && a.fields == b.fields;
}

QString describe(const ID3v2Tag &tag)
{
    const ID3v2Fields &f = tag.fields;
    return QStringLiteral("v%1 size %2: %3 | %4 | %5 | %6 | %7 | %8 | %9/%10")
        .arg(tag.version)
        .arg(tag.size)
        .arg(Printable(f.Title), Printable(f.Artist), Printable(f.Album), Printable(f.Year), Printable(f.Comment),
             Printable(f.Genre))
        .arg(f.Track)
        .arg(f.TrackTotal);
}

ID3v2Tag readFile(const QString &path, qint64 size, QByteArrayView head, ID3v2ReadStats *stats)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0, path);
    const ID3v2Tag tag = ReadID3v2Tag(fd, size, head, stats);
    ::close(fd);
    return tag;
}

// The file at path, open for writing, as WriteTags expects it.
struct OpenFile
{
    int fd;
    explicit OpenFile(const QString &path)
        : fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC))
    {
        FUZZ_CHECK(fd >= 0, path);
    }
    ~OpenFile() { ::close(fd); }
};

void checkWrite(const QString &path, const QByteArray &bytes, const ID3v2Tag &parsed)
{
    WriteScratchFile(path, bytes);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    const QByteArray v1 = "TAG" + QByteArray(124, ' ') + char(255);
    QString title = QString(int(bytes.size() % 97) + 1, QChar(char16_t(u'a' + bytes.size() % 26)));
    if (bytes.size() % 3 == 0)
        title += QChar(0x3a9); // beyond Latin-1: UTF-16 in 2.2 and 2.3, the frame's encoding or UTF-8 in 2.4
    TagWriteResult result;
    {
        OpenFile file(path);
        TagWriteRequest request;
        request.fd = file.fd;
        request.path = QFile::encodeName(path);
        request.size = bytes.size();
        request.v2Size = parsed.size;
        if (parsed.version != 0)
            request.v2.Title = title;
        else
            request.v1 = v1;
        result = WriteTags(request);
    }
    const QByteArray now = ReadScratchFile(path);
    const QString where = describe(parsed) + QStringLiteral(": ") + result.error;
    if (!result.ok) {
        FUZZ_CHECK(!result.error.isEmpty(), where);
        FUZZ_CHECK(now == bytes, where + QStringLiteral(": a refused write changed the file"));
        return;
    }
    FUZZ_CHECK(!bytes.startsWith("ID3") || parsed.version != 0, where + QStringLiteral(": a tag the reader passes by"));
    if (parsed.version == 0) {
        FUZZ_CHECK(now == bytes + v1, where + QStringLiteral(": the ID3v1 tag"));
        return;
    }
    const ID3v2Tag written = ParseID3v2Tag(now);
    FUZZ_CHECK(written.version == parsed.version && written.size == result.v2Size && !written.footer,
               where + QStringLiteral(" became ") + describe(written));
    FUZZ_CHECK(now.sliced(written.size) == bytes.sliced(parsed.size), where + QStringLiteral(": the audio changed"));
    // Every other value read before reads the same (one the reader could not find before
    // may now show: a damaged tag's frame sizes can be read more than one way).
    const ID3v2Fields &was = parsed.fields;
    const ID3v2Fields &is = written.fields;
    const auto kept = [](const auto &before, const auto &after) { return before == std::decay_t<decltype(before)>() || before == after; };
    FUZZ_CHECK(is.Title == title && kept(was.Artist, is.Artist) && kept(was.Album, is.Album) && kept(was.Year, is.Year)
                   && kept(was.Comment, is.Comment) && kept(was.Genre, is.Genre) && kept(was.Track, is.Track)
                   && kept(was.TrackTotal, is.TrackTotal),
               where + QStringLiteral(" reads ") + describe(written));

    // Undo: the old tag back in its place.
    {
        OpenFile file(path);
        TagRestoreRequest restore;
        restore.fd = file.fd;
        restore.path = QFile::encodeName(path);
        restore.size = now.size();
        restore.v2Size = written.size;
        restore.v2 = bytes.first(parsed.size);
        const TagWriteResult undone = RestoreTagBytes(restore);
        FUZZ_CHECK(undone.ok, where + QStringLiteral(": restore: ") + undone.error);
    }
    FUZZ_CHECK(ReadScratchFile(path) == bytes, where + QStringLiteral(": restored, the file differs"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = ScratchFile(QStringLiteral("song.mp3"));
    const QByteArray bytes = FuzzBytes(data, size);
    const qint64 length = qint64(size);

    const ID3v2Tag parsed = ParseID3v2Tag(bytes);
    FUZZ_CHECK(parsed.size >= 0 && parsed.size <= length, describe(parsed));
    FUZZ_CHECK(parsed.version == 0 || (parsed.version >= 2 && parsed.version <= 4), describe(parsed));
    if (parsed.version == 0)
        FUZZ_CHECK(parsed.fields == ID3v2Fields() && parsed.size == 0, describe(parsed));
    const ID3v2Fields &f = parsed.fields;
    for (const QString *text : {&f.Title, &f.Artist, &f.Album, &f.Year, &f.Comment, &f.Genre})
        FUZZ_CHECK(clean(*text), describe(parsed));
    FUZZ_CHECK(f.Year.size() <= 4 && std::all_of(f.Year.begin(), f.Year.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }),
               describe(parsed));
    FUZZ_CHECK(f.Track >= 0 && f.TrackTotal >= 0, describe(parsed));
    FUZZ_CHECK(ID3v2GenreText(f.Genre) == f.Genre || f.Genre.contains(u'('), describe(parsed));

    WriteScratchFile(path, bytes);
    ID3v2ReadStats stats;
    const ID3v2Tag read = readFile(path, length, {}, &stats);
    FUZZ_CHECK(sameTag(read, parsed), describe(read) + QStringLiteral(" from the file, ") + describe(parsed));
    const qint64 frameHeaders = length / 10 + 1;
    FUZZ_CHECK(stats.bytes <= 4096 + length + 8 * frameHeaders,
               QStringLiteral("%1 bytes asked of %2").arg(stats.bytes).arg(length));
    FUZZ_CHECK(stats.reads <= 2 + length / 4096 + 2 * frameHeaders, QStringLiteral("%1 reads").arg(stats.reads));

    const qsizetype head = size > 0 ? qsizetype(data[size - 1]) * 31 % qsizetype(size + 1) : 0;
    ID3v2ReadStats headStats;
    const ID3v2Tag withHead = readFile(path, length, bytes.first(head), &headStats);
    FUZZ_CHECK(sameTag(withHead, parsed), describe(withHead) + QStringLiteral(" with %1 first bytes").arg(head));

    static const QString writePath = ScratchFile(QStringLiteral("written.mp3"));
    checkWrite(writePath, bytes, parsed);
    return 0;
}
