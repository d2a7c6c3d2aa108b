#include "cmp3file.h"

#include "mnativepath.h"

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
// ID3v1.1: a zero here, then a track number that is not zero.
constexpr int kTrackMark = kComment + CMP3File::kCommentWidthWithTrack;
constexpr int kTrack = kTrackMark + 1;

quint8 trackOf(const char *record)
{
    return record[kTrackMark] == '\0' && record[kTrack] != '\0' ? static_cast<quint8>(record[kTrack]) : 0;
}

int commentWidth(quint8 track)
{
    return track ? CMP3File::kCommentWidthWithTrack : CMP3File::kTextWidth;
}

// The text without its outer spaces (code 32 only), as a field reads.
QStringView trimmedOfSpaces(QStringView text)
{
    while (!text.isEmpty() && text.front() == u' ')
        text = text.sliced(1);
    while (!text.isEmpty() && text.back() == u' ')
        text.chop(1);
    return text;
}

// A field's bytes as they read.
CMP3File::FieldBytes cleanBytes(const char *bytes, int width)
{
    // Every zero byte goes wherever it stands, then the outer spaces (code 32 only). No code
    // page uses these two bytes inside a character.
    CMP3File::FieldBytes field;
    int n = 0;
    const void *zero = std::memchr(bytes, '\0', std::size_t(width));
    const int text = zero ? int(static_cast<const char *>(zero) - bytes) : width;
    // Most tags are text filled up with zero bytes or spaces: copied at once.
    bool onlyZerosAfter = true;
    for (int i = text; i < width && onlyZerosAfter; ++i)
        onlyZerosAfter = bytes[i] == '\0';
    if (onlyZerosAfter) {
        std::memcpy(field.data.data(), bytes, std::size_t(text));
        n = text;
    } else {
        for (int i = 0; i < width; ++i) {
            if (bytes[i] != '\0')
                field.data[std::size_t(n++)] = bytes[i];
        }
    }
    int start = 0;
    while (start < n && field.data[start] == ' ')
        ++start;
    while (n > start && field.data[n - 1] == ' ')
        --n;
    if (start > 0)
        std::memmove(field.data.data(), field.data.data() + start, std::size_t(n - start));
    field.size = n - start;
    return field;
}

// A field's text in the code page.
QString fieldText(const char *field, int width, CodePageId codePage)
{
    return DecodeCodePage(codePage, cleanBytes(field, width).view());
}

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

// Opens the song file at the path's bytes, of any length; -1 when there is no regular file
// or it cannot be opened, and *missing tells "no such file" (or no regular file) from
// "there, but cannot be opened". O_NONBLOCK keeps a FIFO that carries a song's name from
// stalling the scan, O_NOCTTY a terminal from becoming the program's.
// directory and name: the same file opened by its name in its open folder (-1: by the path).
int openRegular(const QByteArray &path, int flags, struct stat *st, bool *missing, int directory = -1,
                const char *name = nullptr)
{
    flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = directory >= 0 ? ::openat(directory, name, flags) : OpenNativePath(path, flags);
    *missing = fd < 0 && (errno == ENOENT || errno == ENOTDIR);
    if (fd < 0)
        return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        *missing = true; // a directory or device is not a song file
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

void CMP3File::setFilename(const QByteArray &filename)
{
    mFilename = filename;
    LoadID3Tag();
}

QString CMP3File::DisplayFilename() const
{
    return DisplayPath(mFilename);
}

void CMP3File::setFilename(const QByteArray &filename, int directory, const char *name)
{
    mFilename = filename;
    loadID3Tag(directory, name);
}

void CMP3File::LoadID3Tag()
{
    loadID3Tag(-1, nullptr);
}

void CMP3File::loadID3Tag(int directory, const char *name)
{
    struct stat st {};
    bool missing = false;
    const int fd = openRegular(mFilename, O_RDONLY, &st, &missing, directory, name);
    if (fd < 0) {
        mHasIdentity = false; // no file of this path can be written
        if (!missing)
            clearID3Tag(); // exists but cannot be read: untagged
        return;
    }
    mIdentity = {st.st_dev, st.st_ino};
    mHasIdentity = true;
    mSize = st.st_size;
    mMtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    const off_t length = st.st_size;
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

CMP3File::FieldBytes CMP3File::cleanField(int offset, int width) const
{
    return cleanBytes(mRecord.data() + offset, width);
}

QString CMP3File::textField(int offset, int width) const
{
    return DecodeCodePage(mCodePage, cleanField(offset, width).view());
}

CMP3File::FieldBytes CMP3File::ID3FieldBytes(TextField field) const
{
    switch (field) {
    case TitleField:
        return cleanField(kTitle, kTextWidth);
    case ArtistField:
        return cleanField(kArtist, kTextWidth);
    case AlbumField:
        return cleanField(kAlbum, kTextWidth);
    case YearField:
        return cleanField(kYear, kYearWidth);
    case CommentField:
        break;
    }
    return cleanField(kComment, commentWidth(ID3Track()));
}

void CMP3File::applyEdit(Record &record, const ID3TagEdit &edit, CodePageId codePage)
{
    const Record before = record;
    const quint8 oldTrack = trackOf(before.data());
    const quint8 newTrack = edit.Track.value_or(oldTrack);

    // A text field that is set is cut to its width in bytes (whole characters) and filled
    // up with spaces, unless the value is the text it reads now, or would read as that
    // text: then it keeps its bytes (also bytes the code page does not define).
    const auto setText = [&](int offset, int oldWidth, int newWidth, const std::optional<QString> &value) {
        if (!value)
            return;
        QString text = *value;
        text.remove(QChar(0));
        const QString now = fieldText(before.data() + offset, oldWidth, codePage);
        if (trimmedOfSpaces(text) == now)
            return;
        QByteArray bytes = EncodeCodePage(codePage, text, newWidth);
        bytes.append(newWidth - bytes.size(), ' ');
        if (fieldText(bytes.constData(), newWidth, codePage) == now)
            return;
        std::memcpy(record.data() + offset, bytes.constData(), std::size_t(newWidth));
    };
    setText(kTitle, kTextWidth, kTextWidth, edit.Title);
    setText(kArtist, kTextWidth, kTextWidth, edit.Artist);
    setText(kAlbum, kTextWidth, kTextWidth, edit.Album);
    setText(kYear, kYearWidth, kYearWidth, edit.Year);

    // The track first: the comment's width follows it.
    if (oldTrack == 0 && newTrack != 0) {
        // The comment loses its last two bytes; a character they would cut goes whole.
        const qsizetype whole = CompleteLength(codePage, QByteArrayView(record.data() + kComment, kCommentWidthWithTrack));
        std::memset(record.data() + kComment + whole, ' ', std::size_t(kCommentWidthWithTrack - whole));
        record[kTrackMark] = '\0';
        record[kTrack] = static_cast<char>(newTrack);
    } else if (newTrack != oldTrack) {
        // A new number is one byte; so is none: the comment's 28 bytes stay, followed by two
        // zero bytes that it reads without.
        record[kTrack] = static_cast<char>(newTrack);
    }
    setText(kComment, commentWidth(oldTrack), commentWidth(newTrack), edit.Comment);

    if (edit.GenreID)
        record[kGenre] = static_cast<char>(*edit.GenreID);
}

bool CMP3File::setID3Tag(const ID3TagEdit &edit)
{
    Record wanted = mRecord;
    applyEdit(wanted, edit, mCodePage);
    if (wanted == mRecord)
        return true; // nothing changes: no file is opened
    if (mFilename.isEmpty()) {
        mRecord = wanted;
        return true;
    }
    if (!mHasIdentity)
        return false; // the read found no file here: nothing to write to
    // One open, never creating: the file must still be the one whose tag was read.
    struct stat st {};
    bool missing = false;
    const int fd = openRegular(mFilename, O_RDWR, &st, &missing);
    if (fd < 0)
        return false;
    if (st.st_dev != mIdentity.device || st.st_ino != mIdentity.inode) {
        ::close(fd);
        return false;
    }
    const off_t length = st.st_size;

    char old[kTagSize];
    if (length > kTagSize && !preadAll(fd, old, kTagSize, length - kTagSize)) {
        ::close(fd); // cannot tell whether a tag is there: write nothing
        return false;
    }
    const bool tagged = length > kTagSize && std::memcmp(old, kMarker, sizeof kMarker) == 0;
    // The fields not given keep what the file holds now, also when it changed since the
    // read; without a tag in the file, what the object shows.
    Record held = mRecord;
    if (tagged)
        std::memcpy(held.data(), old + sizeof kMarker, held.size());
    Record record = held;
    applyEdit(record, edit, mCodePage);
    if (tagged && record == held) { // the file already holds the edit
        ::close(fd);
        mRecord = record;
        mHasID3 = true;
        return true;
    }
    char tag[kTagSize];
    std::memcpy(tag, kMarker, sizeof kMarker);
    std::memcpy(tag + sizeof kMarker, record.data(), record.size());

    bool ok = false;
    if (tagged) {
        ok = pwriteAll(fd, tag, kTagSize, length - kTagSize) && ::fdatasync(fd) == 0;
        if (!ok) // put back what was there rather than leave half a tag
            pwriteAll(fd, old, kTagSize, length - kTagSize);
    } else {
        ok = pwriteAll(fd, tag, kTagSize, length) && ::fdatasync(fd) == 0;
        if (!ok) // never leave the file longer with a part of a tag
            while (::ftruncate(fd, length) != 0 && errno == EINTR) {}
    }
    if (::close(fd) != 0)
        ok = false;
    if (ok) {
        mRecord = record;
        mHasID3 = true;
    }
    return ok;
}

QString CMP3File::ID3Title() const { return textField(kTitle, kTextWidth); }
QString CMP3File::ID3Artist() const { return textField(kArtist, kTextWidth); }
QString CMP3File::ID3Album() const { return textField(kAlbum, kTextWidth); }
QString CMP3File::ID3Year() const { return textField(kYear, kYearWidth); }
QString CMP3File::ID3Comment() const { return textField(kComment, commentWidth(ID3Track())); }
quint8 CMP3File::ID3GenreID() const { return static_cast<quint8>(mRecord[kGenre]); }
QString CMP3File::ID3Genre() const { return GetGenreByID(ID3GenreID()); }
quint8 CMP3File::ID3Track() const { return trackOf(mRecord.data()); }

namespace {
// An edit of the one field given.
template <typename Value>
ID3TagEdit oneField(std::optional<Value> ID3TagEdit::*field, const Value &value)
{
    ID3TagEdit edit;
    edit.*field = value;
    return edit;
}
} // namespace

bool CMP3File::setID3Title(const QString &title) { return setID3Tag(oneField(&ID3TagEdit::Title, title)); }
bool CMP3File::setID3Artist(const QString &artist) { return setID3Tag(oneField(&ID3TagEdit::Artist, artist)); }
bool CMP3File::setID3Album(const QString &album) { return setID3Tag(oneField(&ID3TagEdit::Album, album)); }
bool CMP3File::setID3Year(const QString &year) { return setID3Tag(oneField(&ID3TagEdit::Year, year)); }
bool CMP3File::setID3Comment(const QString &comment) { return setID3Tag(oneField(&ID3TagEdit::Comment, comment)); }
bool CMP3File::setID3GenreID(quint8 genreID) { return setID3Tag(oneField(&ID3TagEdit::GenreID, genreID)); }
bool CMP3File::setID3Track(quint8 track) { return setID3Tag(oneField(&ID3TagEdit::Track, track)); }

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

int CMP3File::ID3v2Version() const
{
    return 0;
}

QString CMP3File::TagSummary() const
{
    if (!mHasID3)
        return QString();
    return ID3Track() ? QStringLiteral("ID3v1.1") : QStringLiteral("ID3v1");
}

QString CMP3File::ID3v1Text(int field) const
{
    switch (field) {
    case TitleField:
        return textField(kTitle, kTextWidth);
    case ArtistField:
        return textField(kArtist, kTextWidth);
    case AlbumField:
        return textField(kAlbum, kTextWidth);
    case YearField:
        return textField(kYear, kYearWidth);
    default:
        return textField(kComment, commentWidth(trackOf(mRecord.data())));
    }
}

CMP3File::Stored CMP3File::Store() const
{
    Stored stored;
    stored.path = mFilename;
    stored.root = mRoot;
    stored.hasIdentity = mHasIdentity;
    stored.device = quint64(mIdentity.device);
    stored.inode = quint64(mIdentity.inode);
    stored.size = mSize;
    stored.mtimeNs = mMtimeNs;
    stored.v1Record = QByteArray(mRecord.data(), qsizetype(mRecord.size()));
    stored.hasV1 = mHasID3;
    stored.codePage = mCodePage;
    return stored;
}

std::shared_ptr<CMP3File> CMP3File::Restore(const Stored &stored)
{
    auto song = std::make_shared<CMP3File>();
    song->mFilename = stored.path;
    song->mRoot = stored.root;
    song->mHasIdentity = stored.hasIdentity;
    song->mIdentity = {dev_t(stored.device), ino_t(stored.inode)};
    song->mSize = stored.size;
    song->mMtimeNs = stored.mtimeNs;
    if (stored.v1Record.size() == qsizetype(song->mRecord.size()))
        std::memcpy(song->mRecord.data(), stored.v1Record.constData(), song->mRecord.size());
    song->mHasID3 = stored.hasV1;
    song->mCodePage = stored.codePage;
    return song;
}

std::optional<CMP3File::TagBytes> CMP3File::ReadTagBytes() const
{
    return std::nullopt; // placeholder: lands with the ID3v2 write path
}

bool CMP3File::RestoreTagBytes(const TagBytes &)
{
    return false; // placeholder: lands with the ID3v2 write path
}
