#include "cmp3file.h"

#include "mansi.h"

#include <QStringEncoder>
#include <QVarLengthArray>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kTagSize = 128;
constexpr const char kMarker[3] = {'T', 'A', 'G'};

// Offsets of the fields in the 125 bytes that follow the marker.
constexpr int kTitle = 0;
constexpr int kArtist = 30;
constexpr int kAlbum = 60;
constexpr int kYear = 90;
constexpr int kComment = 94;
constexpr int kGenre = 124;

// The genre names by number, spelled as the tags in the wild expect them (misspellings
// included: a name is matched letter for letter).
constexpr const char *kGenreText =
    "Blues|Classic Rock|Country|Dance|Disco|Funk|Grunge|Hip-Hop|Jazz|Metal|New Age|Oldies|"
    "Other|Pop|R&B|Rap|Reggae|Rock|Techno|Industrial|Alternative|Ska|Death Metal|Pranks|"
    "Soundtrack|Euro-Techno|Ambient|Trip Hop|Vocal|Jazz+Funk|Fusion|Trance|Classical|"
    "Instrumental|Acid|House|Game|Sound Clip|Gospel|Noise|Alt. Rock|Bass|Soul|Punk|Space|"
    "Meditative|Instrumental Pop|Instrumental Rock|Ethnic|Gothic|Darkwave|Techno-Industrial|"
    "Electronic|Pop-Folk|Eurodance|Dream|Southern Rock|Comedy|Cult|Gangsta Rap|Top 40|"
    "Christian Rap|Pop/Punk|Jungle|Native American|Cabaret|New Wave|Phychedelic|Rave|"
    "Showtunes|Trailer|Lo-Fi|Tribal|Acid Punk|Acid Jazz|Polka|Retro|Musical|Rock & Roll|"
    "Hard Rock|Folk|Folk/Rock|National Folk|Swing|Fast-Fusion|Bebob|Latin|Revival|Celtic|"
    "Blue Grass|Avantegarde|Gothic Rock|Progressive Rock|Psychedelic Rock|Symphonic Rock|"
    "Slow Rock|Big Band|Chorus|Easy Listening|Acoustic|Humour|Speech|Chanson|Opera|"
    "Chamber Music|Sonata|Symphony|Booty Bass|Primus|Porn Groove|Satire|Slow Jam|Club|Tango|"
    "Samba|Folklore|Ballad|power Ballad|Rhythmic Soul|Freestyle|Duet|Punk Rock|Drum Solo|"
    "A Capella|Euro-House|Dance Hall|Goa|Drum & Bass|Club-House|Hardcore|Terror|indie|"
    "Brit Pop|Negerpunk|Polsk Punk|Beat|Christian Gangsta Rap|Heavy Metal|Black Metal|"
    "Crossover|Comteporary Christian|Christian Rock|Merengue|Salsa|Trash Metal|Anime|JPop|"
    "Synth Pop";

// The one table every song shares.
const QStringList &genreTable()
{
    static const QStringList table = QString::fromLatin1(kGenreText).split(QLatin1Char('|'));
    return table;
}

// pread or pwrite until all of size bytes are done, again after an interruption; false when
// the call fails or moves no byte (end of file, full disk).
template <typename Char, typename Call>
bool transferAll(Call call, int fd, Char *buffer, qint64 size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = call(fd, buffer, static_cast<size_t>(size), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer += n;
        size -= n;
        offset += n;
    }
    return true;
}

bool preadAll(int fd, char *buffer, qint64 size, off_t offset) { return transferAll(::pread, fd, buffer, size, offset); }

bool pwriteAll(int fd, const char *buffer, qint64 size, off_t offset)
{
    return transferAll(::pwrite, fd, buffer, size, offset);
}

// The path as the file system encodes names (UTF-8, as QFile::encodeName), ended by a NUL;
// on the stack for usual lengths, since a library scan does this once per song.
class NativePath
{
public:
    explicit NativePath(const QString &path)
    {
        QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        mBytes.resize(encoder.requiredSpace(path.size()) + 1);
        *encoder.appendToBuffer(mBytes.data(), path) = '\0';
    }
    const char *get() const { return mBytes.constData(); }

private:
    QVarLengthArray<char, 1024> mBytes;
};

// Opens a regular file; -1 when there is none or it cannot be opened, and *missing tells
// "no such file" from "there, but cannot be opened". O_NONBLOCK keeps a FIFO that happens
// to carry a song's name from stalling the scan.
int openRegular(const QString &path, int flags, off_t *length, bool *missing)
{
    const NativePath name(path);
    const int fd = ::open(name.get(), flags | O_CLOEXEC | O_NONBLOCK);
    *missing = fd < 0 && (errno == ENOENT || errno == ENOTDIR);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *missing = true; // a directory or device is not a song file
        ::close(fd);
        return -1;
    }
    *length = st.st_size;
    return fd;
}
} // namespace

void CMP3File::setFilename(const QString &filename)
{
    mFilename = filename;
    LoadID3Tag();
}

void CMP3File::LoadID3Tag()
{
    off_t length = 0;
    bool missing = false;
    const int fd = openRegular(mFilename, O_RDONLY, &length, &missing);
    if (fd < 0) {
        if (!missing)
            clearID3Tag(); // exists but cannot be read: untagged
        return;
    }
    if (length <= kTagSize) { // too short to hold a tag beside any audio: not examined
        ::close(fd);
        return;
    }
    // The marker and the record come in one read of the last 128 bytes.
    char tag[kTagSize];
    const bool read = preadAll(fd, tag, kTagSize, length - kTagSize);
    ::close(fd);
    if (!read || std::memcmp(tag, kMarker, sizeof kMarker) != 0) {
        clearID3Tag();
        return;
    }
    std::memcpy(mRecord.data(), tag + sizeof kMarker, mRecord.size());
    mHasID3 = true;
}

void CMP3File::clearID3Tag()
{
    mRecord.fill(' ');
    mRecord[kGenre] = char(255);
    mHasID3 = false;
}

QString CMP3File::textField(int offset, int width) const
{
    // Every zero byte goes wherever it stands, then the outer spaces (code 32 only).
    char clean[kTextWidth];
    int n = 0;
    for (int i = 0; i < width; ++i) {
        const char c = mRecord[offset + i];
        if (c != '\0')
            clean[n++] = c;
    }
    int start = 0;
    while (start < n && clean[start] == ' ')
        ++start;
    while (n > start && clean[n - 1] == ' ')
        --n;
    return DecodeAnsi(QByteArrayView(clean + start, n - start));
}

bool CMP3File::setTextField(int offset, int width, const QString &value)
{
    // Cut to the width, filled up with spaces; one byte per character.
    const QByteArray bytes = EncodeAnsi(value).left(width);
    Record record = mRecord;
    std::memset(record.data() + offset, ' ', width);
    std::memcpy(record.data() + offset, bytes.constData(), bytes.size());
    return writeRecord(record);
}

bool CMP3File::writeRecord(const Record &record)
{
    if (mFilename.isEmpty()) {
        mRecord = record;
        return true;
    }
    off_t length = 0;
    bool missing = false;
    const int fd = openRegular(mFilename, O_RDWR, &length, &missing);
    if (fd < 0)
        return false;

    char tag[kTagSize];
    std::memcpy(tag, kMarker, sizeof kMarker);
    std::memcpy(tag + sizeof kMarker, record.data(), record.size());
    char old[kTagSize];
    bool ok = false;
    bool appended = false;
    if (length > kTagSize && !preadAll(fd, old, kTagSize, length - kTagSize)) {
        ok = false; // cannot tell whether a tag is there: write nothing
    } else if (length > kTagSize && std::memcmp(old, kMarker, sizeof kMarker) == 0) {
        ok = pwriteAll(fd, tag, kTagSize, length - kTagSize) && ::fdatasync(fd) == 0;
        if (!ok) // put back what was there rather than leave half a tag
            pwriteAll(fd, old, kTagSize, length - kTagSize);
    } else {
        ok = pwriteAll(fd, tag, kTagSize, length) && ::fdatasync(fd) == 0;
        if (!ok) // never leave the file longer with a part of a tag
            while (::ftruncate(fd, length) != 0 && errno == EINTR) {}
        appended = ok;
    }
    if (::close(fd) != 0)
        ok = false;
    if (ok) {
        mRecord = record;
        if (appended)
            mHasID3 = true;
    }
    return ok;
}

QString CMP3File::ID3Title() const { return textField(kTitle, kTextWidth); }
QString CMP3File::ID3Artist() const { return textField(kArtist, kTextWidth); }
QString CMP3File::ID3Album() const { return textField(kAlbum, kTextWidth); }
QString CMP3File::ID3Year() const { return textField(kYear, kYearWidth); }
QString CMP3File::ID3Comment() const { return textField(kComment, kTextWidth); }
quint8 CMP3File::ID3GenreID() const { return static_cast<quint8>(mRecord[kGenre]); }
QString CMP3File::ID3Genre() const { return GetGenreByID(ID3GenreID()); }

bool CMP3File::setID3Title(const QString &title) { return setTextField(kTitle, kTextWidth, title); }
bool CMP3File::setID3Artist(const QString &artist) { return setTextField(kArtist, kTextWidth, artist); }
bool CMP3File::setID3Album(const QString &album) { return setTextField(kAlbum, kTextWidth, album); }
bool CMP3File::setID3Year(const QString &year) { return setTextField(kYear, kYearWidth, year); }
bool CMP3File::setID3Comment(const QString &comment) { return setTextField(kComment, kTextWidth, comment); }

bool CMP3File::setID3GenreID(quint8 genreID)
{
    Record record = mRecord;
    record[kGenre] = static_cast<char>(genreID);
    return writeRecord(record);
}

bool CMP3File::setID3Genre(const QString &genre)
{
    return setID3GenreID(GetGenreID(genre));
}

QStringList CMP3File::Genres() const
{
    return genreTable();
}

QString CMP3File::GetGenreByID(quint8 id)
{
    const QStringList &table = genreTable();
    return id < table.size() ? table.at(id) : QString();
}

quint8 CMP3File::GetGenreID(const QString &genre)
{
    const QStringList &table = genreTable();
    for (int i = 0; i < table.size(); ++i) {
        if (table.at(i).compare(genre, Qt::CaseInsensitive) == 0)
            return static_cast<quint8>(i);
    }
    return 255;
}
