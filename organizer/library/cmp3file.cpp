#include "cmp3file.h"

#include "cid3v2tag.h"
#include "ctagwriter.h"
#include "mfilebytes.h"
#include "mmusicfolder.h"
#include "mnativepath.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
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

// The ID3v2 values a song keeps, in one block: this header, then the six texts' UTF-8 bytes
// one after another (title, artist, album, year, comment, genre). One allocation per song,
// and no string per field, since a library holds a million of them.
struct V2Header
{
    qint64 tagSize;
    quint16 track;
    quint16 total;
    quint16 length[6];
    quint8 version;
};
enum V2Field { V2Title, V2Artist, V2Album, V2Year, V2Comment, V2Genre, V2FieldCount };

V2Header v2Header(const QByteArray &blob)
{
    V2Header header;
    std::memset(&header, 0, sizeof header);
    if (blob.size() >= qsizetype(sizeof header)) {
        const char *bytes = blob.constData();
        std::copy(bytes, bytes + sizeof header, reinterpret_cast<char *>(&header));
    }
    return header;
}

QByteArrayView v2Text(const QByteArray &blob, int field)
{
    if (blob.isEmpty())
        return {};
    const V2Header header = v2Header(blob);
    qsizetype at = sizeof header;
    for (int i = 0; i < field; ++i)
        at += header.length[i];
    return QByteArrayView(blob.constData() + at, header.length[field]);
}

// UTF-8 bytes cut to at most limit, at a character's end.
QByteArray utf8Within(const QString &text, qsizetype limit)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= limit)
        return bytes;
    qsizetype n = limit;
    while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
        --n;
    bytes.truncate(n);
    return bytes;
}

QByteArray packV2(const ID3v2Tag &tag)
{
    if (tag.version == 0)
        return {};
    const ID3v2Fields &f = tag.fields;
    const QByteArray texts[V2FieldCount] = {utf8Within(f.Title, 0xFFFF),   utf8Within(f.Artist, 0xFFFF),
                                            utf8Within(f.Album, 0xFFFF),   utf8Within(f.Year, 0xFFFF),
                                            utf8Within(f.Comment, 0xFFFF), utf8Within(f.Genre, 0xFFFF)};
    V2Header header;
    std::memset(&header, 0, sizeof header);
    header.tagSize = tag.size;
    header.track = quint16(std::clamp(f.Track, 0, 0xFFFF));
    header.total = quint16(std::clamp(f.TrackTotal, 0, 0xFFFF));
    header.version = quint8(tag.version);
    qsizetype size = sizeof header;
    for (int i = 0; i < V2FieldCount; ++i) {
        header.length[i] = quint16(texts[i].size());
        size += texts[i].size();
    }
    QByteArray blob;
    blob.reserve(size);
    blob.append(reinterpret_cast<const char *>(&header), sizeof header);
    for (const QByteArray &text : texts)
        blob.append(text);
    return blob;
}

// Whether a blob is one packV2 made (a cache gives it back).
bool validV2(const QByteArray &blob)
{
    if (blob.isEmpty())
        return true;
    if (blob.size() < qsizetype(sizeof(V2Header)))
        return false;
    const V2Header header = v2Header(blob);
    qsizetype size = sizeof header;
    for (quint16 length : header.length)
        size += length;
    return size == blob.size() && header.version >= 2 && header.version <= 4 && header.tagSize > 0;
}

// The text a value is stored as: without zero characters and outer spaces.
QString storedText(const QString &value)
{
    QString text = value;
    text.remove(QChar(0));
    return trimmedOfSpaces(text).toString();
}

// A path resolved (links, "..", "."); "" when it cannot be.
QByteArray resolvedPath(const QByteArray &path)
{
    char *resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return {};
    QByteArray result(resolved);
    std::free(resolved);
    return result;
}

// The new ID3v2 values of an edit: the fields whose text differs from what the tag holds.
ID3v2Edit v2EditOf(const ID3TagEdit &edit, const ID3v2Fields &now)
{
    ID3v2Edit v2;
    const auto text = [](const std::optional<QString> &value, const QString &held, std::optional<QString> &out) {
        if (value && storedText(*value) != held)
            out = storedText(*value);
    };
    text(edit.Title, now.Title, v2.Title);
    text(edit.Artist, now.Artist, v2.Artist);
    text(edit.Album, now.Album, v2.Album);
    text(edit.Year, now.Year, v2.Year);
    text(edit.Comment, now.Comment, v2.Comment);
    if (edit.Genre)
        text(edit.Genre, now.Genre, v2.Genre);
    else if (edit.GenreID)
        text(CMP3File::GetGenreByID(*edit.GenreID), now.Genre, v2.Genre);
    if (edit.Track) {
        const int total = edit.TrackTotal.value_or(now.TrackTotal);
        if (*edit.Track != now.Track || (*edit.Track != 0 && total != now.TrackTotal)) {
            v2.Track = *edit.Track;
            v2.TrackTotal = *edit.Track ? total : 0;
        }
    }
    return v2;
}

qint64 mtimeOf(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Why a write the tag writer refused failed.
CMP3File::WriteError writeErrorOf(const TagWriteResult &result)
{
    if (result.hardLinked)
        return CMP3File::WriteError::HardLinked;
    if (result.unreadableTag)
        return CMP3File::WriteError::UnreadableTag;
    if (result.notMpeg)
        return CMP3File::WriteError::NotMp3;
    return CMP3File::WriteError::Failed;
}

// Why a write stopped at the read of the ID3v1 tag (errno of that read).
QString unreadableV1(int error)
{
    return QStringLiteral("its ID3v1 tag could not be read (%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
}

qint64 ctimeOf(const struct stat &st)
{
    return qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

// The file's ID3v1 tag at its end, read through fd: false when it cannot be read.
bool readV1(int fd, off_t length, char (&tag)[kTagSize], bool *tagged)
{
    *tagged = false;
    if (length <= kTagSize)
        return true;
    if (!PreadAll(fd, tag, kTagSize, length - kTagSize))
        return false;
    *tagged = std::memcmp(tag, kMarker, sizeof kMarker) == 0;
    return true;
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
        if (!missing) { // exists but cannot be read: untagged
            clearID3Tag();
            mV2.clear();
        }
        return;
    }
    mIdentity = {st.st_dev, st.st_ino};
    mHasIdentity = true;
    mSize = st.st_size;
    mMtimeNs = mtimeOf(st);
    mCtimeNs = ctimeOf(st);
    const off_t length = st.st_size;
    // The file's first bytes hold an ID3v2 tag's header and, mostly, its text frames; a
    // small file's ID3v1 tag comes with them.
    char head[4096];
    const qsizetype headSize = std::min<qsizetype>(qsizetype(sizeof head), qsizetype(length));
    const bool headRead = PreadAll(fd, head, headSize, 0);
    mV2 = headRead ? packV2(ReadID3v2Tag(fd, length, QByteArrayView(head, headSize))) : QByteArray();
    if (length <= kTagSize) { // too short to hold an ID3v1 tag beside any audio: not examined
        ::close(fd);
        return;
    }
    // The marker and the record come in one read of the last 128 bytes.
    char tag[kTagSize];
    bool read = false;
    if (length <= headSize && headRead) {
        std::memcpy(tag, head + length - kTagSize, kTagSize);
        read = true;
    } else {
        read = PreadAll(fd, tag, kTagSize, length - kTagSize);
    }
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
    const QByteArrayView v2 = v2Text(mV2, int(field));
    if (!v2.isEmpty()) {
        FieldBytes bytes;
        bytes.utf8 = true;
        bytes.text = v2;
        return bytes;
    }
    return v1FieldBytes(field);
}

CMP3File::FieldBytes CMP3File::v1FieldBytes(TextField field) const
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
    // The ID3v1 comment's width follows the ID3v1 tag's own track, whatever TRCK says.
    return cleanField(kComment, commentWidth(trackOf(mRecord.data())));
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

    if (edit.Genre) {
        // A name among the 148 gives its number, none gives 255; any other text keeps the byte.
        const quint8 id = GetGenreID(*edit.Genre);
        if (id != 255 || storedText(*edit.Genre).isEmpty())
            record[kGenre] = static_cast<char>(id);
    } else if (edit.GenreID) {
        record[kGenre] = static_cast<char>(*edit.GenreID);
    }
}

bool CMP3File::setID3Tag(const ID3TagEdit &edit)
{
    mWriteError = WriteError::None;
    mWriteFailure.reset();
    Record wanted = mRecord;
    applyEdit(wanted, edit, mCodePage);
    const bool v2Changes = !mV2.isEmpty() && !v2EditOf(edit, shownV2()).empty();
    if (wanted == mRecord && !v2Changes)
        return true; // nothing changes: no file is opened
    if (mFilename.isEmpty()) {
        mRecord = wanted;
        return true;
    }
    struct stat st {};
    QByteArray target;
    const int fd = openForWrite(&st, &target);
    if (fd < 0)
        return false;
    return mV2.isEmpty() ? writeV1(fd, st, edit) : writeBoth(fd, st, target, edit);
}

int CMP3File::openForWrite(struct stat *st, QByteArray *target)
{
    if (!mHasIdentity) {
        mWriteError = WriteError::NotTheFile; // the read found no file here: nothing to write to
        return -1;
    }
    // The folder that really holds the file, reached through every link and ".." on the
    // way: what is checked below is that open folder and the name in it, and the file is
    // then opened there without following a link, so a link swapped in after the checks
    // fails the open instead of leading elsewhere.
    const RealPlace place(mFilename);
    if (place.folder() < 0) {
        const int error = place.error();
        const bool gone = error == ENOENT || error == ENOTDIR || error == ELOOP || error == EISDIR;
        mWriteError = gone ? WriteError::NotTheFile : WriteError::Failed;
        return -1;
    }
    struct stat named {};
    if (::fstatat(place.folder(), place.name().constData(), &named, AT_SYMLINK_NOFOLLOW) != 0
        || named.st_dev != mIdentity.device || named.st_ino != mIdentity.inode) {
        mWriteError = WriteError::NotTheFile; // gone, or another file stands there now
        return -1;
    }
    // A song of a music folder is written only as an MP3 file inside it; one made outside
    // any library where its path leads, through a link only to an MP3 file.
    const WriteError outside = place.throughLink() ? WriteError::LinkOutside : WriteError::Outside;
    const auto refuseOutside = [&] {
        mWriteError = outside;
        if (outside == WriteError::LinkOutside)
            setWriteReason(QStringLiteral("it is a link to %1, which is not an MP3 file inside its music folder")
                               .arg(DisplayPath(LinkTarget())));
        return -1;
    };
    if ((place.throughLink() || !mRoot.isEmpty()) && !IsSongPath(place.name()))
        return refuseOutside();
    if (!mRoot.isEmpty()) {
        const std::optional<FolderId> root = FolderIdAt(mRoot);
        if (!root || !LiesWithin(place.folder(), *root))
            return refuseOutside();
    }
    *target = place.throughLink() ? LinkTarget() : mFilename;
    bool missing = false;
    const int fd = openRegular(mFilename, O_RDWR | O_NOFOLLOW, st, &missing, place.folder(), place.name().constData());
    if (fd < 0) {
        const int error = errno;
        mWriteError = missing || error == ELOOP ? WriteError::NotTheFile : WriteError::Failed;
        if (mWriteError == WriteError::Failed) {
            struct stat owner {};
            const bool otherOwner = ::stat(target->constData(), &owner) == 0 && owner.st_uid != ::geteuid();
            setWriteReason(SystemErrorReason(error, otherOwner));
        }
        return -1;
    }
    if (st->st_dev != mIdentity.device || st->st_ino != mIdentity.inode) {
        ::close(fd);
        mWriteError = WriteError::NotTheFile;
        return -1;
    }
    // Only a file as the song last read or wrote it is written: what another program put
    // there since is neither overwritten nor mixed with an edit made on older values. The
    // song shows the file's tags as they are now instead.
    if (!ReadFileState().matches(*st)) {
        ::close(fd);
        LoadID3Tag();
        mWriteError = WriteError::ChangedOnDisk;
        return -1;
    }
    return fd;
}

QByteArray CMP3File::LinkTarget() const
{
    if (mFilename.isEmpty())
        return {};
    const int fd = OpenNativePath(mFilename, O_PATH | O_NOFOLLOW);
    if (fd < 0)
        return {};
    struct stat st {};
    const bool link = ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode);
    ::close(fd);
    if (!link)
        return {};
    const QByteArray resolved = resolvedPath(mFilename);
    // A link that cannot be resolved leads nowhere a tag may go: its own path stands in,
    // and it ends in no music folder.
    return resolved.isEmpty() ? mFilename : resolved;
}

void CMP3File::setWriteReason(const QString &reason)
{
    if (reason.isEmpty()) {
        mWriteFailure.reset();
        return;
    }
    // Words that follow the file's name: a sentence's capital goes ("The file is
    // read-only" reads "the file is read-only"), a name's stays ("ID3v2").
    QString words = reason;
    if (words.size() > 1 && words[0].isUpper() && words[1].isLower())
        words[0] = words[0].toLower();
    if (words.endsWith(QLatin1Char('.')))
        words.chop(1);
    mWriteFailure = new WriteFailure;
    mWriteFailure->reason = words;
}

QString CMP3File::LastWriteReason() const
{
    if (mWriteError == WriteError::None)
        return QString();
    return mWriteFailure ? mWriteFailure->reason : WriteErrorReason(mWriteError);
}

QString CMP3File::WriteErrorReason(WriteError error)
{
    switch (error) {
    case WriteError::None:
        return QString();
    case WriteError::NotTheFile:
        return QStringLiteral("the file is gone or was replaced");
    case WriteError::ChangedOnDisk:
        return QStringLiteral("the file was changed on disk; its tags were read again");
    case WriteError::LinkOutside:
        return QStringLiteral("a link to a file outside the music folder");
    case WriteError::Outside:
        return QStringLiteral("the file lies outside its music folder (a folder link or \"..\" on its path leads "
                              "out of it), or is not an MP3 file");
    case WriteError::HardLinked:
        return QStringLiteral("the tag would have to grow and the file has several hard links");
    case WriteError::UnreadableTag:
        return QStringLiteral("the ID3v2 tag cannot be read");
    case WriteError::NotMp3:
        return QStringLiteral("not an MP3 file");
    case WriteError::Failed:
        break;
    }
    return QStringLiteral("the file could not be written");
}

QString CMP3File::SystemErrorReason(int error, bool otherOwner)
{
    switch (error) {
    case EACCES:
    case EPERM: // an immutable or append-only file
        return otherOwner ? QStringLiteral("the file is owned by another user")
                          : QStringLiteral("the file is read-only");
    case EROFS:
        return QStringLiteral("the disk is read-only");
    case ENOSPC:
        return QStringLiteral("the disk is full");
    case EDQUOT:
        return QStringLiteral("the disk quota is used up");
    case EFBIG:
        return QStringLiteral("the file would grow past the largest size allowed");
    default:
        break;
    }
    return QStringLiteral("the file could not be written (%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
}

void CMP3File::noteWritten(int fd)
{
    struct stat st {};
    // The write itself moved the change time on: the state recorded is the one it left.
    if (::fstat(fd, &st) == 0) {
        mSize = st.st_size;
        mMtimeNs = mtimeOf(st);
        mCtimeNs = ctimeOf(st);
    }
}

bool CMP3File::writeV1(int fd, const struct stat &st, const ID3TagEdit &edit)
{
    const off_t length = st.st_size;

    char old[kTagSize];
    bool tagged = false;
    if (!readV1(fd, length, old, &tagged)) {
        const int error = errno;
        ::close(fd); // cannot tell whether a tag is there: write nothing
        mWriteError = WriteError::Failed;
        setWriteReason(unreadableV1(error));
        return false;
    }
    // Not a file whose ID3v2 tag the read passed by (it would keep showing the old values),
    // nor one that is no MP3 file.
    const TagWriteResult allowed = CheckSongFile(fd, length);
    if (!allowed.ok) {
        ::close(fd);
        mWriteError = writeErrorOf(allowed);
        setWriteReason(allowed.error);
        return false;
    }
    // The fields not given keep what the file holds now; without a tag in the file, what
    // the object shows.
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
    int error = 0; // of the step that failed, before putting back changes it
    if (tagged) {
        ok = PwriteAll(fd, tag, kTagSize, length - kTagSize) && ::fdatasync(fd) == 0;
        error = errno;
        if (!ok) // put back what was there rather than leave half a tag
            PwriteAll(fd, old, kTagSize, length - kTagSize);
    } else {
        ok = PwriteAll(fd, tag, kTagSize, length) && ::fdatasync(fd) == 0;
        error = errno;
        if (!ok) // never leave the file longer with a part of a tag
            while (::ftruncate(fd, length) != 0 && errno == EINTR) {}
    }
    if (ok)
        noteWritten(fd);
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) {
        mRecord = record;
        mHasID3 = true;
    } else {
        mWriteError = WriteError::Failed;
        setWriteReason(SystemErrorReason(error));
    }
    return ok;
}

bool CMP3File::writeBoth(int fd, const struct stat &st, const QByteArray &target, const ID3TagEdit &edit)
{
    const off_t length = st.st_size;
    // Both tags as the file holds them now.
    const ID3v2Tag now = ReadID3v2Tag(fd, length);
    if (now.version == 0)
        return writeV1(fd, st, edit); // its ID3v2 tag is gone since the read
    char old[kTagSize];
    bool tagged = false;
    if (!readV1(fd, length, old, &tagged)) {
        const int error = errno;
        ::close(fd);
        mWriteError = WriteError::Failed;
        setWriteReason(unreadableV1(error));
        return false;
    }
    TagWriteRequest request;
    request.fd = fd;
    request.path = target;
    request.size = length;
    request.links = st.st_nlink;
    request.v2Size = now.size;
    request.v2 = v2EditOf(edit, now.fields);
    // A file with an ID3v1 tag gets the edit there too; one without gets none.
    if (tagged) {
        Record held;
        std::memcpy(held.data(), old + sizeof kMarker, held.size());
        Record record = held;
        applyEdit(record, edit, mCodePage);
        if (record != held) {
            request.v1 = QByteArray(kMarker, sizeof kMarker) + QByteArray(record.data(), qsizetype(record.size()));
            request.v1InFile = true;
        }
    }
    if (request.v2.empty() && !request.v1) {
        ::close(fd); // the file already holds the edit
        return true;
    }
    const TagWriteResult result = WriteTags(request);
    ::close(fd);
    if (!result.ok) {
        mWriteError = writeErrorOf(result);
        setWriteReason(result.error);
        return false;
    }
    // What the file holds now, read back: the writer may have moved it to a new file.
    LoadID3Tag();
    return true;
}

ID3v2Fields CMP3File::shownV2() const
{
    ID3v2Fields fields;
    if (mV2.isEmpty())
        return fields;
    const V2Header header = v2Header(mV2);
    fields.Title = QString::fromUtf8(v2Text(mV2, V2Title));
    fields.Artist = QString::fromUtf8(v2Text(mV2, V2Artist));
    fields.Album = QString::fromUtf8(v2Text(mV2, V2Album));
    fields.Year = QString::fromUtf8(v2Text(mV2, V2Year));
    fields.Comment = QString::fromUtf8(v2Text(mV2, V2Comment));
    fields.Genre = QString::fromUtf8(v2Text(mV2, V2Genre));
    fields.Track = header.track;
    fields.TrackTotal = header.total;
    return fields;
}

QString CMP3File::shownText(int v2Field, int offset, int width) const
{
    const QByteArrayView v2 = v2Text(mV2, v2Field);
    if (!v2.isEmpty())
        return QString::fromUtf8(v2);
    return textField(offset, width);
}

// Each field shows the ID3v2 tag's value where it has a non-empty one, else the ID3v1 tag's.
QString CMP3File::ID3Title() const { return shownText(V2Title, kTitle, kTextWidth); }
QString CMP3File::ID3Artist() const { return shownText(V2Artist, kArtist, kTextWidth); }
QString CMP3File::ID3Album() const { return shownText(V2Album, kAlbum, kTextWidth); }
QString CMP3File::ID3Year() const { return shownText(V2Year, kYear, kYearWidth); }
QString CMP3File::ID3Comment() const
{
    return shownText(V2Comment, kComment, commentWidth(trackOf(mRecord.data())));
}

quint8 CMP3File::ID3GenreID() const
{
    const QByteArrayView v2 = v2Text(mV2, V2Genre);
    if (mHasID3 || v2.isEmpty())
        return static_cast<quint8>(mRecord[kGenre]);
    return GetGenreID(QString::fromUtf8(v2));
}

QString CMP3File::ID3Genre() const
{
    const QByteArrayView v2 = v2Text(mV2, V2Genre);
    if (!v2.isEmpty())
        return QString::fromUtf8(v2);
    return GetGenreByID(static_cast<quint8>(mRecord[kGenre]));
}

quint8 CMP3File::ID3Track() const
{
    // A number above 255 cannot be shown as one byte: the ID3v1 tag's, if any, stands.
    const quint16 v2 = mV2.isEmpty() ? 0 : v2Header(mV2).track;
    if (v2 > 0 && v2 <= 255)
        return quint8(v2);
    return trackOf(mRecord.data());
}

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
    return mV2.isEmpty() ? 0 : v2Header(mV2).version;
}

qint64 CMP3File::ID3v2Size() const
{
    return mV2.isEmpty() ? 0 : v2Header(mV2).tagSize;
}

QString CMP3File::TagSummary() const
{
    QStringList tags;
    if (!mV2.isEmpty())
        tags.append(QStringLiteral("ID3v2.%1").arg(ID3v2Version()));
    if (mHasID3)
        tags.append(trackOf(mRecord.data()) ? QStringLiteral("ID3v1.1") : QStringLiteral("ID3v1"));
    return tags.join(QStringLiteral(" + "));
}

QString CMP3File::ID3v1Text(int field) const
{
    return DecodeCodePage(mCodePage, v1FieldBytes(TextField(field)).view());
}

bool CMP3File::FileState::matches(const struct stat &st) const
{
    return hasIdentity && S_ISREG(st.st_mode) && device == quint64(st.st_dev) && inode == quint64(st.st_ino)
        && size == qint64(st.st_size) && mtimeNs == mtimeOf(st) && ctimeNs == ctimeOf(st);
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
    stored.ctimeNs = mCtimeNs;
    stored.v1Record = QByteArray(mRecord.data(), qsizetype(mRecord.size()));
    stored.hasV1 = mHasID3;
    stored.codePage = mCodePage;
    stored.v2 = mV2;
    return stored;
}

std::shared_ptr<CMP3File> CMP3File::Restore(const Stored &stored)
{
    if (stored.v1Record.size() != qsizetype(sizeof(Record)) || !validV2(stored.v2)
        || stored.codePage >= CodePageCount())
        return nullptr;
    auto song = std::make_shared<CMP3File>();
    song->mFilename = stored.path;
    song->mRoot = stored.root;
    song->mHasIdentity = stored.hasIdentity;
    song->mIdentity = {dev_t(stored.device), ino_t(stored.inode)};
    song->mSize = stored.size;
    song->mMtimeNs = stored.mtimeNs;
    song->mCtimeNs = stored.ctimeNs;
    if (stored.v1Record.size() == qsizetype(song->mRecord.size()))
        std::memcpy(song->mRecord.data(), stored.v1Record.constData(), song->mRecord.size());
    song->mHasID3 = stored.hasV1;
    song->mCodePage = stored.codePage;
    song->mV2 = stored.v2;
    return song;
}

std::optional<CMP3File::TagBytes> CMP3File::ReadTagBytes() const
{
    if (mFilename.isEmpty() || !mHasIdentity)
        return std::nullopt;
    struct stat st {};
    bool missing = false;
    const int fd = openRegular(mFilename, O_RDONLY, &st, &missing);
    if (fd < 0)
        return std::nullopt;
    std::optional<TagBytes> bytes;
    // An undo keeps a save's old tags in memory: a tag of pictures past this is not kept.
    constexpr qint64 kMostKept = 64 * 1024 * 1024;
    const ID3v2Tag v2 = ReadID3v2Tag(fd, st.st_size);
    char v1[kTagSize];
    bool tagged = false;
    if (st.st_dev == mIdentity.device && st.st_ino == mIdentity.inode && v2.size <= kMostKept
        && readV1(fd, st.st_size, v1, &tagged)) {
        TagBytes read;
        read.v2.resize(v2.size);
        if (PreadAll(fd, read.v2.data(), v2.size, 0)) {
            if (tagged)
                read.v1 = QByteArray(v1, kTagSize);
            bytes = std::move(read);
        }
    }
    ::close(fd);
    return bytes;
}

bool CMP3File::RestoreTagBytes(const TagBytes &bytes)
{
    mWriteError = WriteError::None;
    mWriteFailure.reset();
    if (bytes.v1.size() != 0 && bytes.v1.size() != kTagSize) {
        mWriteError = WriteError::Failed;
        setWriteReason(QStringLiteral("the ID3v1 tag to put back is not 128 bytes long"));
        return false;
    }
    struct stat st {};
    QByteArray target;
    const int fd = openForWrite(&st, &target);
    if (fd < 0)
        return false;
    char old[kTagSize];
    bool tagged = false;
    if (!readV1(fd, st.st_size, old, &tagged)) {
        const int error = errno;
        ::close(fd);
        mWriteError = WriteError::Failed;
        setWriteReason(unreadableV1(error));
        return false;
    }
    TagRestoreRequest request;
    request.fd = fd;
    request.path = target;
    request.size = st.st_size;
    request.links = st.st_nlink;
    request.v2Size = ReadID3v2Tag(fd, st.st_size).size;
    request.v1InFile = tagged;
    request.v2 = bytes.v2;
    request.v1 = bytes.v1;
    const TagWriteResult result = ::RestoreTagBytes(request);
    ::close(fd);
    if (!result.ok) {
        mWriteError = writeErrorOf(result);
        setWriteReason(result.error);
        return false;
    }
    LoadID3Tag();
    return true;
}
