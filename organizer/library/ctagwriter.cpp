#include "ctagwriter.h"

#include "mfilebytes.h"

#include "mnativepath.h"

#include <QList>
#include <QRandomGenerator>

#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfile.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
constexpr qint64 kV1Size = 128;
constexpr int kHeaderSize = 10;
// Padding given to a tag that had to grow, so that the next edits fit in place.
constexpr qint64 kRewritePadding = 2048;

// ---------------------------------------------------------------------------------------
// Reading and writing whole byte ranges.

std::optional<QByteArray> readRange(int fd, qint64 offset, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    if (!PreadAll(fd, bytes.data(), size, offset))
        return std::nullopt;
    return bytes;
}

// Copies size bytes from one file to another, in the kernel where it can.
bool copyRange(int from, off_t fromOffset, int to, off_t toOffset, qint64 size)
{
    while (size > 0) {
        loff_t in = fromOffset;
        loff_t out = toOffset;
        const ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<size_t>(size), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            break; // not between these files: copied through a buffer below
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO; // the source ended early
            return false;
        }
        fromOffset += n;
        toOffset += n;
        size -= n;
    }
    QByteArray buffer(qMin<qint64>(size, 1 << 20), Qt::Uninitialized);
    while (size > 0) {
        const qint64 n = qMin<qint64>(size, buffer.size());
        if (!PreadAll(from, buffer.data(), n, fromOffset) || !PwriteAll(to, buffer.constData(), n, toOffset))
            return false;
        fromOffset += n;
        toOffset += n;
        size -= n;
    }
    return true;
}

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// ---------------------------------------------------------------------------------------
// The ID3v2 tag as a list of frames kept as stored.

quint32 syncsafe(const char *p)
{
    const auto b = [p](int i) { return quint32(quint8(p[i])); };
    return (b(0) & 0x7f) << 21 | (b(1) & 0x7f) << 14 | (b(2) & 0x7f) << 7 | (b(3) & 0x7f);
}

bool isSyncsafe(const char *p)
{
    return ((p[0] | p[1] | p[2] | p[3]) & 0x80) == 0;
}

quint32 bigEndian(const char *p)
{
    return quint32(quint8(p[0])) << 24 | quint32(quint8(p[1])) << 16 | quint32(quint8(p[2])) << 8 | quint8(p[3]);
}

void appendSize(QByteArray &out, quint32 size, bool syncsafeSize)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        const quint32 byte = syncsafeSize ? (size >> (shift / 8 * 7)) & 0x7f : (size >> shift) & 0xff;
        out.append(char(byte));
    }
}

// Undoes unsynchronisation: every 0xFF 0x00 becomes 0xFF.
QByteArray resynchronised(QByteArrayView data)
{
    QByteArray out;
    out.reserve(data.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        out.append(data[i]);
        if (quint8(data[i]) == 0xff && i + 1 < data.size() && data[i + 1] == '\0')
            ++i;
    }
    return out;
}

// Frame format flags of 2.3 (second flag byte).
constexpr quint8 kV3Compressed = 0x80;
constexpr quint8 kV3Encrypted = 0x40;
constexpr quint8 kV3Grouped = 0x20;
// Frame format flags of 2.4.
constexpr quint8 kV4Grouped = 0x40;
constexpr quint8 kV4Compressed = 0x08;
constexpr quint8 kV4Encrypted = 0x04;
constexpr quint8 kV4Unsynchronised = 0x02;
constexpr quint8 kV4DataLength = 0x01;
// Tag header flags.
constexpr quint8 kTagUnsynchronised = 0x80;
constexpr quint8 kTagExtendedHeader = 0x40;
constexpr quint8 kV22Compressed = 0x40;
constexpr quint8 kTagExperimental = 0x20;

struct Frame
{
    QByteArray id;
    quint8 status = 0;
    quint8 format = 0;
    QByteArray data; // as stored after the frame's header
};

struct Frames
{
    int version = 0;
    quint8 flags = 0; // the header's flags that still hold for the frames rendered
    QList<Frame> list;
};

bool validId(const char *id)
{
    for (int i = 0; i < 4; ++i) {
        const char c = id[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Splits the frame area into frames; false when a frame does not fit, has no valid name or
// is followed by anything but padding.
bool splitFrames(QByteArrayView body, bool syncsafeSizes, QList<Frame> *frames)
{
    frames->clear();
    qsizetype pos = 0;
    while (pos + kHeaderSize <= body.size() && body[pos] != '\0') {
        const char *header = body.data() + pos;
        if (!validId(header) || (syncsafeSizes && !isSyncsafe(header + 4)))
            return false;
        const qint64 size = syncsafeSizes ? syncsafe(header + 4) : bigEndian(header + 4);
        if (pos + kHeaderSize + size > body.size())
            return false;
        frames->append({QByteArray(header, 4), quint8(header[8]), quint8(header[9]),
                        body.sliced(pos + kHeaderSize, size).toByteArray()});
        pos += kHeaderSize + size;
    }
    // What follows the frames must be padding: bytes that are not zero there mean the sizes
    // were misread (or the tag is damaged), and they would be lost.
    for (; pos < body.size(); ++pos) {
        if (body[pos] != '\0')
            return false;
    }
    return true;
}

// The frames of a 2.3 or 2.4 tag (bytes: the whole tag as the file holds it).
std::optional<Frames> readFrames(QByteArrayView tag)
{
    if (tag.size() < kHeaderSize || !tag.startsWith("ID3") || !isSyncsafe(tag.data() + 6))
        return std::nullopt;
    Frames frames;
    frames.version = quint8(tag[3]);
    const quint8 flags = quint8(tag[5]);
    const qint64 size = syncsafe(tag.data() + 6);
    if ((frames.version != 3 && frames.version != 4) || kHeaderSize + size > tag.size())
        return std::nullopt;
    QByteArray body = tag.sliced(kHeaderSize, size).toByteArray();
    // In 2.3 the whole tag is unsynchronised; in 2.4 the flag means every frame is.
    if (frames.version == 3 && (flags & kTagUnsynchronised))
        body = resynchronised(body);
    qint64 start = 0;
    if (flags & kTagExtendedHeader) {
        if (body.size() < 4)
            return std::nullopt;
        // Its size counts itself in 2.4, not in 2.3. It is not written again: its CRC and
        // restrictions describe the frames as they were.
        start = frames.version == 3 ? qint64(bigEndian(body.constData())) + 4 : qint64(syncsafe(body.constData()));
        if (start > body.size())
            return std::nullopt;
    }
    const QByteArrayView area = QByteArrayView(body).sliced(start);
    // Some encoders write 2.4 frame sizes as plain integers: read as such when the
    // syncsafe reading does not split the tag into frames.
    if (!splitFrames(area, frames.version == 4, &frames.list)
        && !(frames.version == 4 && splitFrames(area, false, &frames.list)))
        return std::nullopt;
    if (frames.version == 4 && (flags & kTagUnsynchronised)) {
        for (Frame &frame : frames.list)
            frame.format |= kV4Unsynchronised;
    }
    frames.flags = flags & kTagExperimental;
    return frames;
}

QByteArray renderFrame(const Frame &frame, int version)
{
    QByteArray out = frame.id;
    appendSize(out, quint32(frame.data.size()), version == 4);
    out.append(char(frame.status));
    out.append(char(frame.format));
    out.append(frame.data);
    return out;
}

// The frames with a header and padding (no footer: padding and a footer exclude each other).
QByteArray renderTag(const Frames &frames, qint64 padding)
{
    QByteArray body;
    for (const Frame &frame : frames.list)
        body.append(renderFrame(frame, frames.version));
    body.append(padding, '\0');
    QByteArray tag("ID3");
    tag.append(char(frames.version));
    tag.append('\0');
    tag.append(char(frames.flags));
    appendSize(tag, quint32(body.size()), true);
    return tag + body;
}

// A frame's content with its grouping byte, data length and unsynchronisation undone;
// nullopt when it is compressed or encrypted.
std::optional<QByteArray> content(const Frame &frame, int version)
{
    QByteArray data = frame.data;
    if (version == 3) {
        if (frame.format & (kV3Compressed | kV3Encrypted))
            return std::nullopt;
        if (frame.format & kV3Grouped)
            data.remove(0, 1);
        return data;
    }
    if (frame.format & (kV4Compressed | kV4Encrypted))
        return std::nullopt;
    if (frame.format & kV4Grouped)
        data.remove(0, 1);
    if (frame.format & kV4DataLength)
        data.remove(0, 4);
    if (frame.format & kV4Unsynchronised)
        data = resynchronised(data);
    return data;
}

TagLib::String::Type encodingOf(const QByteArray &content)
{
    if (content.isEmpty() || quint8(content[0]) > 3)
        return TagLib::String::Latin1;
    return TagLib::String::Type(quint8(content[0]));
}

// A string of the encoding at the start of bytes, up to its terminator.
QString decodeString(TagLib::String::Type encoding, QByteArrayView bytes)
{
    if (encoding == TagLib::String::Latin1 || encoding == TagLib::String::UTF8) {
        const qsizetype end = bytes.indexOf('\0');
        bytes = bytes.first(end < 0 ? bytes.size() : end);
        return encoding == TagLib::String::UTF8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    }
    bool bigEndian = encoding == TagLib::String::UTF16BE;
    if (encoding == TagLib::String::UTF16 && bytes.size() >= 2) {
        if (quint8(bytes[0]) == 0xfe && quint8(bytes[1]) == 0xff) {
            bigEndian = true;
            bytes = bytes.sliced(2);
        } else if (quint8(bytes[0]) == 0xff && quint8(bytes[1]) == 0xfe) {
            bytes = bytes.sliced(2);
        }
    }
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = bigEndian ? char16_t(quint8(bytes[i]) << 8 | quint8(bytes[i + 1]))
                                        : char16_t(quint8(bytes[i + 1]) << 8 | quint8(bytes[i]));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

// A comment frame's language when its description is empty (the song's comment).
std::optional<QByteArray> commentLanguage(const Frame &frame, int version)
{
    if (frame.id != "COMM")
        return std::nullopt;
    const std::optional<QByteArray> data = content(frame, version);
    if (!data || data->size() < 4)
        return std::nullopt;
    if (!decodeString(encodingOf(*data), QByteArrayView(*data).sliced(4)).isEmpty())
        return std::nullopt;
    return data->mid(1, 3);
}

TagLib::String taglibString(const QString &text)
{
    return TagLib::String(text.toUtf8().toStdString(), TagLib::String::UTF8);
}

// TagLib's frames rendered alone in the tag's version: a frame rendered through
// ID3v2::Tag::render would pass through its conversions for 2.3 (a genre "17" becomes
// "(17)", a year shorter than four characters is dropped).
class TextFrame : public TagLib::ID3v2::TextIdentificationFrame
{
public:
    TextFrame(const QByteArray &id, TagLib::String::Type encoding, int version)
        : TextIdentificationFrame(TagLib::ByteVector(id.constData(), 4), encoding)
    {
        header()->setVersion(unsigned(version));
    }
};

class CommentFrame : public TagLib::ID3v2::CommentsFrame
{
public:
    CommentFrame(TagLib::String::Type encoding, int version)
        : CommentsFrame(encoding)
    {
        header()->setVersion(unsigned(version));
    }
};

// TagLib keeps the encoding where it can hold the text; otherwise it picks UTF-16 in 2.3
// and UTF-8 in 2.4 (and UTF-16 for UTF-8 or UTF-16BE, which 2.3 lacks).
Frame fromTagLib(const TagLib::ID3v2::Frame &taglibFrame, int version)
{
    const TagLib::ByteVector bytes = taglibFrame.render();
    const QByteArray rendered(bytes.data(), qsizetype(bytes.size()));
    QList<Frame> frames;
    splitFrames(rendered, version == 4, &frames);
    Q_ASSERT(frames.size() == 1);
    return frames.value(0);
}

Frame textFrame(const QByteArray &id, const QString &text, TagLib::String::Type encoding, int version)
{
    TextFrame frame(id, encoding, version);
    frame.setText(taglibString(text));
    return fromTagLib(frame, version);
}

Frame commentFrame(const QString &text, const QByteArray &language, TagLib::String::Type encoding, int version)
{
    CommentFrame frame(encoding, version);
    frame.setLanguage(TagLib::ByteVector(language.constData(), 3));
    frame.setText(taglibString(text));
    return fromTagLib(frame, version);
}

// Replaces the first frame with the id by the new one (appended when there is none); an
// empty text removes every frame with the id.
void setTextFrame(Frames &frames, const QByteArray &id, QString text)
{
    text.remove(QChar(0));
    const auto first = std::find_if(frames.list.begin(), frames.list.end(),
                                     [&id](const Frame &frame) { return frame.id == id; });
    if (text.isEmpty()) {
        frames.list.removeIf([&id](const Frame &frame) { return frame.id == id; });
        return;
    }
    if (first == frames.list.end()) {
        frames.list.append(textFrame(id, text, TagLib::String::Latin1, frames.version));
        return;
    }
    const std::optional<QByteArray> old = content(*first, frames.version);
    *first = textFrame(id, text, old ? encodingOf(*old) : TagLib::String::Latin1, frames.version);
}

void setComment(Frames &frames, QString text)
{
    text.remove(QChar(0));
    const int version = frames.version;
    if (text.isEmpty()) {
        // Every comment without a description goes: the next one would show otherwise.
        frames.list.removeIf([version](const Frame &frame) { return commentLanguage(frame, version).has_value(); });
        return;
    }
    for (Frame &frame : frames.list) {
        if (const std::optional<QByteArray> language = commentLanguage(frame, version)) {
            frame = commentFrame(text, *language, encodingOf(*content(frame, version)), version);
            return;
        }
    }
    // The language code for "unknown" of the ID3v2 frame documents.
    frames.list.append(commentFrame(text, "XXX", TagLib::String::Latin1, version));
}

// The track number and total of a TRCK frame ("3/12"); 0 for a part it lacks.
std::pair<int, int> trackOf(const Frames &frames)
{
    for (const Frame &frame : frames.list) {
        if (frame.id != "TRCK")
            continue;
        const std::optional<QByteArray> data = content(frame, frames.version);
        if (!data || data->isEmpty())
            return {0, 0};
        const QString text = decodeString(encodingOf(*data), QByteArrayView(*data).sliced(1));
        const qsizetype slash = text.indexOf(QLatin1Char('/'));
        const int number = text.left(slash < 0 ? text.size() : slash).trimmed().toInt();
        const int total = slash < 0 ? 0 : text.mid(slash + 1).trimmed().toInt();
        return {qMax(number, 0), qMax(total, 0)};
    }
    return {0, 0};
}

void applyEdit(Frames &frames, const ID3v2Edit &edit)
{
    if (edit.Title)
        setTextFrame(frames, "TIT2", *edit.Title);
    if (edit.Artist)
        setTextFrame(frames, "TPE1", *edit.Artist);
    if (edit.Album)
        setTextFrame(frames, "TALB", *edit.Album);
    if (edit.Year)
        setTextFrame(frames, frames.version == 3 ? "TYER" : "TDRC", *edit.Year);
    if (edit.Comment)
        setComment(frames, *edit.Comment);
    if (edit.Genre)
        setTextFrame(frames, "TCON", *edit.Genre);
    if (edit.Track || edit.TrackTotal) {
        const auto [oldNumber, oldTotal] = trackOf(frames);
        const int number = edit.Track.value_or(oldNumber);
        const int total = edit.TrackTotal.value_or(oldTotal);
        QString text;
        if (number > 0)
            text = total > 0 ? QStringLiteral("%1/%2").arg(number).arg(total) : QString::number(number);
        setTextFrame(frames, "TRCK", text);
    }
}

// A TagLib file over bytes in memory: TagLib never sees the song's file.
class MemoryFile : public TagLib::File
{
public:
    explicit MemoryFile(TagLib::IOStream *stream)
        : TagLib::File(stream)
    {
    }
    TagLib::Tag *tag() const override { return nullptr; }
    TagLib::AudioProperties *audioProperties() const override { return nullptr; }
    bool save() override { return false; }
};

// A 2.2 tag as 2.3, converted by TagLib (frame names and layouts differ between them).
// True when a 2.2 tag splits into frames (three-letter names, three-byte sizes) followed by
// padding alone: TagLib would drop what it cannot read without a word.
bool wellFormedV22(const QByteArray &tag)
{
    if (tag.size() < kHeaderSize || !isSyncsafe(tag.constData() + 6))
        return false;
    const qint64 size = syncsafe(tag.constData() + 6);
    if (kHeaderSize + size > tag.size())
        return false;
    QByteArray body = tag.mid(kHeaderSize, size);
    if (quint8(tag[5]) & kTagUnsynchronised)
        body = resynchronised(body);
    constexpr int kV22FrameHeader = 6;
    qsizetype pos = 0;
    while (pos + kV22FrameHeader <= body.size() && body[pos] != '\0') {
        for (int i = 0; i < 3; ++i) {
            const char c = body[pos + i];
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                return false;
        }
        const qint64 frameSize = qint64(quint8(body[pos + 3])) << 16 | quint8(body[pos + 4]) << 8 | quint8(body[pos + 5]);
        pos += kV22FrameHeader + frameSize;
    }
    if (pos > body.size())
        return false;
    for (; pos < body.size(); ++pos) {
        if (body[pos] != '\0')
            return false;
    }
    return true;
}

std::optional<QByteArray> convertedFromV22(const QByteArray &tag)
{
    if (!wellFormedV22(tag) || (quint8(tag[5]) & kV22Compressed))
        return std::nullopt; // a compressed 2.2 tag has no defined compression
    TagLib::ByteVector bytes(tag.constData(), unsigned(tag.size()));
    TagLib::ByteVectorStream stream(bytes);
    MemoryFile file(&stream);
    TagLib::ID3v2::Tag parsed(&file, 0);
    const TagLib::ByteVector rendered = parsed.render(TagLib::ID3v2::v3);
    QByteArray converted(rendered.data(), qsizetype(rendered.size()));
    if (converted.size() < kHeaderSize)
        return std::nullopt;
    converted[5] = '\0'; // TagLib writes frames that are neither unsynchronised nor compressed
    return converted;
}

// ---------------------------------------------------------------------------------------
// Putting the new tags into the file.

struct Change
{
    QByteArray v2;              // the new bytes for the file's start
    QByteArray oldV2;           // the bytes they replace (the old tag, as read)
    std::optional<QByteArray> v1; // the end's tag: nullopt leaves the end alone, "" removes it
    bool v1InFile = false;
};

TagWriteResult failure(const QString &error)
{
    TagWriteResult result;
    result.error = error;
    return result;
}

int versionOf(const QByteArray &v2)
{
    if (v2.size() < kHeaderSize || !v2.startsWith("ID3"))
        return 0;
    return quint8(v2[3]);
}

// Writes the change through fd; every byte written is put back when a later step fails.
TagWriteResult writeInPlace(int fd, const struct stat &st, const Change &change)
{
    const qint64 size = st.st_size;
    QByteArray oldV1;
    if (change.v1InFile) {
        const std::optional<QByteArray> read = readRange(fd, size - kV1Size, kV1Size);
        if (!read)
            return failure(systemError("read"));
        oldV1 = *read;
    }
    // Only the bytes that differ are written: a title edited after a big picture leaves the
    // picture's bytes alone.
    qsizetype first = 0;
    qsizetype end = change.v2.size();
    while (first < end && change.v2[first] == change.oldV2[first])
        ++first;
    while (end > first && change.v2[end - 1] == change.oldV2[end - 1])
        --end;
    const bool writeV2 = first < end;
    bool writeV1 = false;
    qint64 newSize = size;
    if (change.v1) {
        if (change.v1->isEmpty()) {
            newSize = change.v1InFile ? size - kV1Size : size;
        } else {
            writeV1 = !change.v1InFile || *change.v1 != oldV1;
            newSize = change.v1InFile ? size : size + kV1Size;
        }
    }
    bool ok = true;
    QString error;
    // Runs the action only while every step before it succeeded.
    const auto step = [&](const auto &action, const char *what) {
        if (ok && !action()) {
            ok = false;
            error = systemError(what);
        }
    };
    if (writeV2)
        step([&] { return PwriteAll(fd, change.v2.constData() + first, end - first, first); }, "write");
    if (writeV1)
        step([&] { return PwriteAll(fd, change.v1->constData(), kV1Size, change.v1InFile ? size - kV1Size : size); }, "write");
    if (newSize < size)
        step([&] { return ::ftruncate(fd, newSize) == 0; }, "truncate");
    if (writeV2 || writeV1 || newSize != size)
        step([&] { return ::fdatasync(fd) == 0; }, "sync");
    if (!ok) {
        // Put back what was there rather than leave half a tag.
        if (writeV2)
            PwriteAll(fd, change.oldV2.constData() + first, end - first, first);
        while (::ftruncate(fd, size) != 0 && errno == EINTR) {}
        if (change.v1InFile)
            PwriteAll(fd, oldV1.constData(), kV1Size, size - kV1Size);
        ::fdatasync(fd);
        return failure(error);
    }
    TagWriteResult result;
    result.ok = true;
    result.device = st.st_dev;
    result.inode = st.st_ino;
    result.size = newSize;
    result.v2Size = change.v2.size();
    result.v2Version = versionOf(change.v2);
    return result;
}

// The folder that holds the open file, and the file's name in it: the target of a link.
bool locate(int fd, const QByteArray &path, QByteArray *folder, QByteArray *name)
{
    QByteArray resolved;
    char buffer[PATH_MAX + 1];
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(self.constData(), buffer, sizeof buffer - 1);
    if (n > 0 && buffer[0] == '/' && n < qsizetype(sizeof buffer - 1)) {
        resolved = QByteArray(buffer, n);
    } else if (char *real = ::realpath(path.constData(), nullptr)) {
        resolved = real;
        std::free(real);
    } else {
        return false;
    }
    const qsizetype slash = resolved.lastIndexOf('/');
    *folder = slash == 0 ? QByteArray("/") : resolved.left(slash);
    *name = resolved.mid(slash + 1);
    return !name->isEmpty();
}

// The extended attributes (access control lists among them) of one file given to another,
// as far as the file system and the user's rights allow.
void copyAttributes(int from, int to)
{
    const ssize_t listSize = ::flistxattr(from, nullptr, 0);
    if (listSize <= 0)
        return;
    QByteArray names(listSize, '\0');
    const ssize_t got = ::flistxattr(from, names.data(), size_t(names.size()));
    if (got <= 0)
        return;
    names.truncate(got);
    for (const QByteArray &name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        const ssize_t valueSize = ::fgetxattr(from, name.constData(), nullptr, 0);
        if (valueSize < 0)
            continue;
        QByteArray value(valueSize, '\0');
        const ssize_t n = ::fgetxattr(from, name.constData(), value.data(), size_t(value.size()));
        if (n >= 0)
            ::fsetxattr(to, name.constData(), value.constData(), size_t(n), 0);
    }
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Writes a complete new file beside the old one and renames it over it.
TagWriteResult rewrite(int fd, const QByteArray &path, const struct stat &st, const Change &change)
{
    if (st.st_nlink > 1) {
        TagWriteResult result = failure(QStringLiteral("The file has several hard links and its tag would have to grow"));
        result.hardLinked = true;
        return result;
    }
    QByteArray folderPath;
    QByteArray name;
    if (!locate(fd, path, &folderPath, &name))
        return failure(systemError("resolve path"));
    const int folder = OpenNativePath(folderPath, O_RDONLY | O_DIRECTORY);
    if (folder < 0)
        return failure(systemError("open folder"));
    struct stat named {};
    if (::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(named, st)) {
        ::close(folder);
        return failure(QStringLiteral("The file is no longer where it was read"));
    }

    QByteArray temporary;
    int out = -1;
    for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
        temporary = ".vamlox-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        out = ::openat(folder, temporary.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST)
            break;
    }
    if (out < 0) {
        // The tag must grow, and only a new file beside the old one can hold it.
        const bool refused = errno == EACCES || errno == EPERM || errno == EROFS;
        const TagWriteResult result =
            failure(refused ? QStringLiteral("The folder is not writable, so the tag could not grow") : systemError("create"));
        ::close(folder);
        return result;
    }

    const qint64 size = st.st_size;
    const qint64 audioEnd = change.v1 && change.v1InFile ? size - kV1Size : size;
    const qint64 audio = audioEnd - change.oldV2.size();
    bool ok = true;
    QString error;
    // Runs the action only while every step before it succeeded.
    const auto step = [&](const auto &action, const char *what) {
        if (ok && !action()) {
            ok = false;
            error = systemError(what);
        }
    };
    // Owner first: changing it clears the set-user-ID bits that the mode then gives back.
    struct stat created {};
    step([&] { return ::fstat(out, &created) == 0; }, "stat");
    if (ok && (created.st_uid != st.st_uid || created.st_gid != st.st_gid)) {
        if (::fchown(out, st.st_uid, st.st_gid) != 0) {
            ok = false;
            error = errno == EPERM && st.st_uid != ::geteuid()
                ? QStringLiteral("The file is owned by another user, so the tag could not grow (a new file would "
                                 "not keep its owner)")
                : systemError("keep the owner");
        }
    }
    step([&] { return ::fchmod(out, st.st_mode & 07777) == 0; }, "keep the mode");
    if (ok)
        copyAttributes(fd, out);
    step([&] { return PwriteAll(out, change.v2.constData(), change.v2.size(), 0); }, "write");
    step([&] { return copyRange(fd, change.oldV2.size(), out, change.v2.size(), audio); }, "copy");
    const qint64 newSize = change.v2.size() + audio + (change.v1 && !change.v1->isEmpty() ? kV1Size : 0);
    if (change.v1 && !change.v1->isEmpty())
        step([&] { return PwriteAll(out, change.v1->constData(), kV1Size, change.v2.size() + audio); }, "write");
    step([&] { return ::fsync(out) == 0; }, "sync");
    // The old file must be the one read, unchanged, right before it is replaced.
    struct stat now {};
    struct stat stillNamed {};
    if (ok && (::fstat(fd, &now) != 0 || now.st_size != st.st_size || now.st_mtim.tv_sec != st.st_mtim.tv_sec
               || now.st_mtim.tv_nsec != st.st_mtim.tv_nsec
               || ::fstatat(folder, name.constData(), &stillNamed, AT_SYMLINK_NOFOLLOW) != 0
               || !sameFile(stillNamed, st))) {
        ok = false;
        error = QStringLiteral("The file changed while it was written");
    }
    step([&] { return ::renameat(folder, temporary.constData(), folder, name.constData()) == 0; }, "rename");
    if (!ok) {
        ::close(out);
        ::unlinkat(folder, temporary.constData(), 0);
        ::close(folder);
        return failure(error);
    }
    // The rename is done; a folder that cannot be synced leaves it to the system.
    ::fsync(folder);
    ::close(folder);
    TagWriteResult result;
    result.ok = true;
    result.rewritten = true;
    result.device = created.st_dev;
    result.inode = created.st_ino;
    result.size = newSize;
    result.v2Size = change.v2.size();
    result.v2Version = versionOf(change.v2);
    ::close(out);
    return result;
}

// Checks the file against what the caller read, then writes the change in place when the
// start keeps its size, else as a new file.
TagWriteResult apply(int fd, const QByteArray &path, qint64 expectedSize, const Change &change)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return failure(systemError("stat"));
    if (!S_ISREG(st.st_mode) || st.st_size != expectedSize)
        return failure(QStringLiteral("The file changed since it was read"));
    if (change.oldV2.size() + (change.v1InFile ? kV1Size : 0) > st.st_size)
        return failure(QStringLiteral("The tags do not fit the file"));
    // A file nobody may write stays as it is, also for a user who could replace it.
    const int access = ::fcntl(fd, F_GETFL);
    if (access < 0 || (access & O_ACCMODE) != O_RDWR || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return failure(QStringLiteral("The file is read-only"));
    if (change.v2.size() == change.oldV2.size())
        return writeInPlace(fd, st, change);
    return rewrite(fd, path, st, change);
}

bool validV1(const QByteArray &v1)
{
    return v1.size() == kV1Size && v1.startsWith("TAG");
}
} // namespace

TagWriteResult WriteTags(const TagWriteRequest &request)
{
    if (request.v1 && !validV1(*request.v1))
        return failure(QStringLiteral("Not an ID3v1 tag"));
    Change change;
    change.v1 = request.v1;
    change.v1InFile = request.v1InFile;
    if (request.v2Size > 0) {
        if (request.v2Size > request.size)
            return failure(QStringLiteral("The file changed since it was read"));
        const std::optional<QByteArray> old = readRange(request.fd, 0, request.v2Size);
        if (!old)
            return failure(systemError("read"));
        change.oldV2 = *old;
        change.v2 = *old;
    }
    if (request.v2Size > 0 && !request.v2.empty()) {
        std::optional<QByteArray> tag = change.oldV2;
        if (tag->size() >= kHeaderSize && quint8((*tag)[3]) == 2)
            tag = convertedFromV22(*tag);
        std::optional<Frames> frames = tag ? readFrames(*tag) : std::nullopt;
        if (!frames || !change.oldV2.startsWith("ID3"))
            return failure(QStringLiteral("The ID3v2 tag cannot be read"));
        applyEdit(*frames, request.v2);
        const QByteArray framesOnly = renderTag(*frames, 0);
        // In the old space when it fits (the audio stays where it is), else with room to spare.
        const qint64 padding = framesOnly.size() <= request.v2Size ? request.v2Size - framesOnly.size() : kRewritePadding;
        change.v2 = renderTag(*frames, padding);
    }
    return apply(request.fd, request.path, request.size, change);
}

TagWriteResult RestoreTagBytes(const TagRestoreRequest &request)
{
    if ((!request.v1.isEmpty() && !validV1(request.v1))
        || (!request.v2.isEmpty() && (request.v2.size() < kHeaderSize || !request.v2.startsWith("ID3"))))
        return failure(QStringLiteral("Not a tag"));
    if (request.v2Size < 0 || request.v2Size > request.size)
        return failure(QStringLiteral("The file changed since it was read"));
    Change change;
    change.v2 = request.v2;
    const std::optional<QByteArray> old = readRange(request.fd, 0, request.v2Size);
    if (!old)
        return failure(systemError("read"));
    change.oldV2 = *old;
    change.v1 = request.v1;
    change.v1InFile = request.v1InFile;
    return apply(request.fd, request.path, request.size, change);
}
