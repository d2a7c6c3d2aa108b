#include "ctagwriter.h"

#include "cid3v2tag.h"

#include "mfilebytes.h"
#include "mmpegaudio.h"

#include "mnativepath.h"

#include <QList>
#include <QRandomGenerator>

#include <taglib/commentsframe.h>
#include <taglib/textidentificationframe.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
constexpr qint64 kV1Size = 128;
constexpr int kHeaderSize = 10;
// Padding given to a tag that had to grow, so that the next edits fit in place.
constexpr qint64 kRewritePadding = 2048;
// The name of a rewrite's new file beside the song: these around a random number.
constexpr char kTemporaryPrefix[] = ".vamlox-";
constexpr char kTemporarySuffix[] = ".tmp";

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

// A big-endian number of n bytes.
quint32 bigEndian(const char *p, int n = 4)
{
    quint32 value = 0;
    for (int i = 0; i < n; ++i)
        value = value << 8 | quint8(p[i]);
    return value;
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
constexpr quint8 kV24Footer = 0x10;
// The most a 2.2 frame (three size bytes) and a tag (28 bits) can hold.
constexpr qint64 kMaxV22Frame = 0xffffff;
constexpr qint64 kMaxTag = 0x0fffffff;

struct Frame
{
    QByteArray id;      // three letters in 2.2, four in 2.3 and 2.4
    quint8 status = 0;  // the two flag bytes (2.3 and 2.4; 2.2 frames have none)
    quint8 format = 0;
    QByteArray data; // as stored after the frame's header
};

struct Frames
{
    int version = 0;
    quint8 flags = 0; // the header's flags that still hold for the frames rendered
    QList<Frame> list;
};

int idLength(int version)
{
    return version == 2 ? 3 : 4;
}

int frameHeaderLength(int version)
{
    return version == 2 ? 6 : 10;
}

bool validId(const char *id, int length)
{
    for (int i = 0; i < length; ++i) {
        const char c = id[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Splits the frame area into frames (2.2: three-letter names and three-byte sizes, no
// flags); false, with the reason, when a frame does not fit, has no valid name or is
// followed by anything but padding.
bool splitFrames(QByteArrayView body, int version, bool syncsafeSizes, QList<Frame> *frames, QString *why)
{
    frames->clear();
    const int idSize = idLength(version);
    const int headerSize = frameHeaderLength(version);
    qsizetype pos = 0;
    while (pos + headerSize <= body.size() && body[pos] != '\0') {
        const char *header = body.data() + pos;
        if (!validId(header, idSize)) {
            *why = QStringLiteral("a frame has no valid name at byte %1 of its frames").arg(pos);
            return false;
        }
        if (syncsafeSizes && !isSyncsafe(header + 4)) {
            *why = QStringLiteral("the size of frame %1 is not syncsafe").arg(QLatin1String(header, idSize));
            return false;
        }
        const qint64 size = version == 2 ? bigEndian(header + 3, 3)
            : syncsafeSizes              ? syncsafe(header + 4)
                                         : bigEndian(header + 4);
        if (pos + headerSize + size > body.size()) {
            *why = QStringLiteral("frame %1 runs past the tag's end").arg(QLatin1String(header, idSize));
            return false;
        }
        Frame frame;
        frame.id = QByteArray(header, idSize);
        if (version > 2) {
            frame.status = quint8(header[8]);
            frame.format = quint8(header[9]);
        }
        frame.data = body.sliced(pos + headerSize, size).toByteArray();
        frames->append(frame);
        pos += headerSize + size;
    }
    // What follows the frames must be padding: bytes that are not zero there mean the sizes
    // were misread (or the tag is damaged), and they would be lost.
    for (; pos < body.size(); ++pos) {
        if (body[pos] != '\0') {
            *why = QStringLiteral("bytes other than padding follow its frames");
            return false;
        }
    }
    return true;
}

// The frames of a tag (bytes: the whole tag as the file holds it, its header valid);
// nullopt, with the reason, when they cannot be told apart.
std::optional<Frames> readFrames(QByteArrayView tag, QString *why)
{
    Frames frames;
    frames.version = quint8(tag[3]);
    const quint8 flags = quint8(tag[5]);
    const qint64 size = syncsafe(tag.data() + 6);
    if (kHeaderSize + size > tag.size()) {
        *why = QStringLiteral("it runs past the file's end");
        return std::nullopt;
    }
    if (frames.version == 2 && (flags & kV22Compressed)) {
        *why = QStringLiteral("it is a compressed 2.2 tag, a form no scheme was ever defined for");
        return std::nullopt;
    }
    QByteArray body = tag.sliced(kHeaderSize, size).toByteArray();
    // In 2.2 and 2.3 the whole tag is unsynchronised; in 2.4 the flag means every frame is.
    if (frames.version < 4 && (flags & kTagUnsynchronised))
        body = resynchronised(body);
    qint64 start = 0;
    if (frames.version > 2 && (flags & kTagExtendedHeader)) {
        // Its size counts itself in 2.4, not in 2.3. It is not written again: its CRC and
        // restrictions describe the frames as they were.
        if (body.size() >= 4)
            start = frames.version == 3 ? qint64(bigEndian(body.constData())) + 4 : qint64(syncsafe(body.constData()));
        if (body.size() < 4 || start > body.size()) {
            *why = QStringLiteral("its extended header runs past its end");
            return std::nullopt;
        }
    }
    const QByteArrayView area = QByteArrayView(body).sliced(start);
    // Some encoders write 2.4 frame sizes as plain integers: read as such when the
    // syncsafe reading does not split the tag into frames.
    QString plainWhy;
    if (!splitFrames(area, frames.version, frames.version == 4, &frames.list, why)
        && !(frames.version == 4 && splitFrames(area, 4, false, &frames.list, &plainWhy)))
        return std::nullopt;
    if (frames.version == 4 && (flags & kTagUnsynchronised)) {
        for (Frame &frame : frames.list)
            frame.format |= kV4Unsynchronised;
    }
    frames.flags = frames.version == 2 ? 0 : flags & kTagExperimental;
    return frames;
}

QByteArray renderFrame(const Frame &frame, int version)
{
    QByteArray out = frame.id;
    if (version == 2) {
        const quint32 size = quint32(frame.data.size());
        out.append(char(size >> 16));
        out.append(char(size >> 8));
        out.append(char(size));
    } else {
        appendSize(out, quint32(frame.data.size()), version == 4);
        out.append(char(frame.status));
        out.append(char(frame.format));
    }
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
    if (version == 2)
        return data;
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
    bool bigEndianText = encoding == TagLib::String::UTF16BE;
    if (encoding == TagLib::String::UTF16 && bytes.size() >= 2) {
        if (quint8(bytes[0]) == 0xfe && quint8(bytes[1]) == 0xff) {
            bigEndianText = true;
            bytes = bytes.sliced(2);
        } else if (quint8(bytes[0]) == 0xff && quint8(bytes[1]) == 0xfe) {
            bytes = bytes.sliced(2);
        }
    }
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = bigEndianText ? char16_t(quint8(bytes[i]) << 8 | quint8(bytes[i + 1]))
                                            : char16_t(quint8(bytes[i + 1]) << 8 | quint8(bytes[i]));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

// The fields an edit sets, and the frames that hold each in a version: the reader's frames
// of that field, the first being the one a new value is written as.
enum class Field { Title, Artist, Album, Year, Genre, Track };

QList<QByteArray> idsOf(Field field, int version)
{
    if (version == 2) {
        switch (field) {
        case Field::Title: return {"TT2"};
        case Field::Artist: return {"TP1"};
        case Field::Album: return {"TAL"};
        case Field::Year: return {"TYE"};
        case Field::Genre: return {"TCO"};
        case Field::Track: return {"TRK"};
        }
    }
    switch (field) {
    case Field::Title: return {"TIT2"};
    case Field::Artist: return {"TPE1"};
    case Field::Album: return {"TALB"};
    case Field::Year: return version == 3 ? QList<QByteArray>{"TYER", "TDRC"} : QList<QByteArray>{"TDRC", "TYER"};
    case Field::Genre: return {"TCON"};
    case Field::Track: return {"TRCK"};
    }
    return {};
}

QByteArray commentId(int version)
{
    return version == 2 ? "COM" : "COMM";
}

// A comment frame's language when its description is empty (the song's comment).
std::optional<QByteArray> commentLanguage(const Frame &frame, int version)
{
    if (frame.id != commentId(version))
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
    QString why;
    splitFrames(rendered, version, version == 4, &frames, &why);
    Q_ASSERT(frames.size() == 1);
    return frames.value(0);
}

// 2.2 frames are rendered here (TagLib writes 2.3 and 2.4 only). 2.2 knows two encodings:
// Latin-1, kept where the frame had it and the text fits, else UTF-16 with a byte order mark.
bool v22Latin1(const QString &text, TagLib::String::Type encoding)
{
    return encoding == TagLib::String::Latin1
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xff; });
}

QByteArray v22String(const QString &text, bool latin1)
{
    if (latin1)
        return text.toLatin1();
    QByteArray bytes("\xff\xfe", 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

Frame textFrame(const QByteArray &id, const QString &text, TagLib::String::Type encoding, int version)
{
    if (version == 2) {
        const bool latin1 = v22Latin1(text, encoding);
        return {id, 0, 0, char(latin1 ? 0 : 1) + v22String(text, latin1)};
    }
    TextFrame frame(id, encoding, version);
    frame.setText(taglibString(text));
    return fromTagLib(frame, version);
}

// A comment without a description: encoding, language, the empty description, the text.
Frame commentFrame(const QString &text, const QByteArray &language, TagLib::String::Type encoding, int version)
{
    if (version == 2) {
        const bool latin1 = v22Latin1(text, encoding);
        const QByteArray description = latin1 ? QByteArray(1, '\0') : QByteArray("\xff\xfe\0\0", 4);
        return {commentId(2), 0, 0, char(latin1 ? 0 : 1) + language + description + v22String(text, latin1)};
    }
    CommentFrame frame(encoding, version);
    frame.setLanguage(TagLib::ByteVector(language.constData(), 3));
    frame.setText(taglibString(text));
    return fromTagLib(frame, version);
}

// Keeps the frame at `kept` of those that match and removes the others.
template <typename Match>
void removeOthers(Frames &frames, qsizetype kept, Match match)
{
    for (qsizetype i = frames.list.size() - 1; i >= 0; --i) {
        if (i != kept && match(frames.list[i]))
            frames.list.removeAt(i);
    }
}

// Puts the new text in place of the field's first frame (appended when there is none) and
// removes every other frame of the field: a player that shows another of them would show
// the old value. An empty text removes them all.
void setTextFrame(Frames &frames, Field field, QString text)
{
    text.remove(QChar(0));
    const QList<QByteArray> ids = idsOf(field, frames.version);
    const auto ofField = [&ids](const Frame &frame) { return ids.contains(frame.id); };
    const qsizetype first = std::find_if(frames.list.begin(), frames.list.end(), ofField) - frames.list.begin();
    if (text.isEmpty()) {
        frames.list.removeIf(ofField);
        return;
    }
    if (first == frames.list.size()) {
        frames.list.append(textFrame(ids.first(), text, TagLib::String::Latin1, frames.version));
        return;
    }
    const std::optional<QByteArray> old = content(frames.list[first], frames.version);
    frames.list[first] = textFrame(ids.first(), text, old ? encodingOf(*old) : TagLib::String::Latin1, frames.version);
    removeOthers(frames, first, ofField);
}

// The same for the comment: every comment without a description is the song's comment.
void setComment(Frames &frames, QString text)
{
    text.remove(QChar(0));
    const int version = frames.version;
    const auto songComment = [version](const Frame &frame) { return commentLanguage(frame, version).has_value(); };
    if (text.isEmpty()) {
        frames.list.removeIf(songComment);
        return;
    }
    for (qsizetype i = 0; i < frames.list.size(); ++i) {
        if (const std::optional<QByteArray> language = commentLanguage(frames.list[i], version)) {
            frames.list[i] = commentFrame(text, *language, encodingOf(*content(frames.list[i], version)), version);
            removeOthers(frames, i, songComment);
            return;
        }
    }
    // The language code for "unknown" of the ID3v2 frame documents.
    frames.list.append(commentFrame(text, "XXX", TagLib::String::Latin1, version));
}

// The track number and total of a track frame ("3/12"); 0 for a part it lacks.
std::pair<int, int> trackOf(const Frames &frames)
{
    const QList<QByteArray> ids = idsOf(Field::Track, frames.version);
    for (const Frame &frame : frames.list) {
        if (!ids.contains(frame.id))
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
        setTextFrame(frames, Field::Title, *edit.Title);
    if (edit.Artist)
        setTextFrame(frames, Field::Artist, *edit.Artist);
    if (edit.Album)
        setTextFrame(frames, Field::Album, *edit.Album);
    if (edit.Year)
        setTextFrame(frames, Field::Year, *edit.Year);
    if (edit.Comment)
        setComment(frames, *edit.Comment);
    if (edit.Genre)
        setTextFrame(frames, Field::Genre, *edit.Genre);
    if (edit.Track || edit.TrackTotal) {
        const auto [oldNumber, oldTotal] = trackOf(frames);
        const int number = edit.Track.value_or(oldNumber);
        const int total = edit.TrackTotal.value_or(oldTotal);
        QString text;
        if (number > 0)
            text = total > 0 ? QStringLiteral("%1/%2").arg(number).arg(total) : QString::number(number);
        setTextFrame(frames, Field::Track, text);
    }
}

// Whether the new tag shows every value the old one showed, but for the edited ones (a
// value the old one hid may appear). A damaged 2.4 tag whose frames split into frames with
// plain sizes otherwise than the reader reads them would hide one behind another frame.
bool showsTheSame(const ID3v2Fields &before, const ID3v2Fields &after, const ID3v2Edit &edit)
{
    const auto same = [](const auto &was, const auto &is, bool edited) {
        return edited || was == std::decay_t<decltype(was)>() || was == is;
    };
    const bool track = edit.Track || edit.TrackTotal;
    return same(before.Title, after.Title, bool(edit.Title)) && same(before.Artist, after.Artist, bool(edit.Artist))
        && same(before.Album, after.Album, bool(edit.Album)) && same(before.Year, after.Year, bool(edit.Year))
        && same(before.Comment, after.Comment, bool(edit.Comment)) && same(before.Genre, after.Genre, bool(edit.Genre))
        && same(before.Track, after.Track, track) && same(before.TrackTotal, after.TrackTotal, track);
}

// A frame too big for its version's size field (a 2.2 frame of 16 MB) cannot be written.
bool fitsItsVersion(const Frames &frames)
{
    return frames.version != 2
        || std::all_of(frames.list.begin(), frames.list.end(),
                       [](const Frame &frame) { return frame.data.size() <= kMaxV22Frame; });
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

TagWriteResult unreadableTag(const QString &why)
{
    TagWriteResult result = failure(QStringLiteral("the ID3v2 tag cannot be read: ") + why);
    result.unreadableTag = true;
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

constexpr const char kAccessAcl[] = "system.posix_acl_access";

bool unsupported(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP;
}

// The old file's extended attributes given to the new one, its access control list
// exactly: the new file may have inherited one from the folder's default list, which would
// let others in that the old file kept out, so it goes when the old file had none. False
// when the access list cannot be made the same; the other attributes are copied as far as
// the file system and the user's rights allow.
bool copyAttributes(int from, int to)
{
    QByteArray names;
    for (;;) {
        const ssize_t listSize = ::flistxattr(from, nullptr, 0);
        if (listSize < 0)
            return unsupported(errno); // no attributes here, so no list either
        names.resize(listSize);
        const ssize_t got = listSize == 0 ? 0 : ::flistxattr(from, names.data(), size_t(names.size()));
        if (got >= 0) {
            names.truncate(got);
            break;
        }
        if (errno != ERANGE) // ERANGE: the list grew meanwhile
            return false;
    }
    bool hadAcl = false;
    for (const QByteArray &name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        const bool acl = name == kAccessAcl;
        hadAcl = hadAcl || acl;
        const ssize_t valueSize = ::fgetxattr(from, name.constData(), nullptr, 0);
        QByteArray value(std::max<ssize_t>(valueSize, 0), '\0');
        const ssize_t n = valueSize < 0 ? -1 : ::fgetxattr(from, name.constData(), value.data(), size_t(value.size()));
        const bool copied = n >= 0 && ::fsetxattr(to, name.constData(), value.constData(), size_t(n), 0) == 0;
        if (acl && !copied)
            return false;
    }
    return hadAcl || ::fremovexattr(to, kAccessAcl) == 0 || errno == ENODATA || unsupported(errno);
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
        temporary = kTemporaryPrefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36)
            + kTemporarySuffix;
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
    // The access list before the mode: the mode then sets the permission bits exactly.
    step([&] { return copyAttributes(fd, out); }, "keep the access control list");
    step([&] { return ::fchmod(out, st.st_mode & 07777) == 0; }, "keep the mode");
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

// The ID3v2 tag at the file's start as it really is: its size (header, frames, padding,
// and a 2.4 footer only where "3DI" follows the frames), 0 without a tag; refused when its
// header cannot be read (the reader passes such a tag by, so an edit would leave it stale).
TagWriteResult tagExtent(int fd, qint64 fileSize)
{
    char header[kHeaderSize];
    const qint64 n = std::min<qint64>(fileSize, kHeaderSize);
    if (n > 0 && !PreadAll(fd, header, n, 0))
        return failure(systemError("read"));
    TagWriteResult result;
    result.ok = true;
    if (n < 3 || std::memcmp(header, "ID3", 3) != 0)
        return result;
    if (n < kHeaderSize)
        return unreadableTag(QStringLiteral("its header is cut short"));
    const int version = quint8(header[3]);
    if (version < 2 || version > 4)
        return unreadableTag(QStringLiteral("its version 2.%1 is not one there is").arg(version));
    if (quint8(header[4]) == 0xff)
        return unreadableTag(QStringLiteral("its revision byte is 0xFF"));
    if (!isSyncsafe(header + 6))
        return unreadableTag(QStringLiteral("a byte of its size has the high bit set"));
    qint64 size = kHeaderSize + syncsafe(header + 6);
    char marker[3];
    if (version == 4 && (quint8(header[5]) & kV24Footer) && size + 3 <= fileSize) {
        if (!PreadAll(fd, marker, 3, size))
            return failure(systemError("read"));
        if (std::memcmp(marker, "3DI", 3) == 0)
            size += kHeaderSize;
    }
    if (size > fileSize)
        return unreadableTag(QStringLiteral("it runs past the file's end"));
    result.v2Size = size;
    result.v2Version = version;
    return result;
}

} // namespace

TagWriteResult CheckSongFile(int fd, qint64 fileSize)
{
    TagWriteResult result = tagExtent(fd, fileSize);
    if (!result.ok || result.v2Size > 0)
        return result;
    // Without an ID3v2 tag, MPEG audio near the start: a picture or a text named ".mp3"
    // gets no tag appended.
    const std::optional<QByteArray> head = readRange(fd, 0, std::min<qint64>(fileSize, kMpegAudioSearch + kMaxMpegFrameBytes + 4));
    char marker[3] = {};
    if (!head || (fileSize > kV1Size && !PreadAll(fd, marker, 3, fileSize - kV1Size)))
        return failure(systemError("read"));
    const bool v1 = fileSize > kV1Size && std::memcmp(marker, "TAG", 3) == 0;
    if (FindMpegAudio(*head, v1 ? fileSize - kV1Size : fileSize) < 0) {
        result = failure(QStringLiteral("not an MP3 file: neither an ID3v2 tag nor MPEG audio frames at its start"));
        result.notMpeg = true;
    }
    return result;
}

TagWriteResult WriteTags(const TagWriteRequest &request)
{
    if (request.v1 && !validV1(*request.v1))
        return failure(QStringLiteral("Not an ID3v1 tag"));
    const TagWriteResult song = CheckSongFile(request.fd, request.size);
    if (!song.ok)
        return song;
    // The tag as it really is: a size that differs would write outside it, or leave a part.
    if (song.v2Size != request.v2Size)
        return failure(QStringLiteral("The file changed since it was read"));
    Change change;
    change.v1 = request.v1;
    change.v1InFile = request.v1InFile;
    if (request.v2Size > 0) {
        const std::optional<QByteArray> old = readRange(request.fd, 0, request.v2Size);
        if (!old)
            return failure(systemError("read"));
        change.oldV2 = *old;
        change.v2 = *old;
    }
    if (request.v2Size > 0 && !request.v2.empty()) {
        // Every frame is kept as it is, in the tag's own version (a 2.2 tag stays 2.2).
        QString why;
        std::optional<Frames> frames = readFrames(change.oldV2, &why);
        if (!frames)
            return unreadableTag(why);
        applyEdit(*frames, request.v2);
        const QByteArray framesOnly = renderTag(*frames, 0);
        if (!fitsItsVersion(*frames) || framesOnly.size() - kHeaderSize + kRewritePadding > kMaxTag)
            return failure(QStringLiteral("The edited tag would be too big for ID3v2.%1").arg(frames->version));
        // In the old space when it fits (the audio stays where it is), else with room to spare.
        const qint64 padding = framesOnly.size() <= request.v2Size ? request.v2Size - framesOnly.size() : kRewritePadding;
        change.v2 = renderTag(*frames, padding);
        if (!showsTheSame(ParseID3v2Tag(change.oldV2).fields, ParseID3v2Tag(change.v2).fields, request.v2))
            return unreadableTag(QStringLiteral("its frames split into other frames than the song was read from"));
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
    // Only the tag as it really is gets replaced: never a byte of the audio after it.
    const TagWriteResult now = tagExtent(request.fd, request.size);
    if (!now.ok)
        return now;
    if (now.v2Size != request.v2Size)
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

bool IsRewriteTemporaryName(QByteArrayView name)
{
    const QByteArrayView prefix(kTemporaryPrefix);
    const QByteArrayView suffix(kTemporarySuffix);
    // A 64-bit number in base 36 has 1 to 13 digits.
    const qsizetype digits = name.size() - prefix.size() - suffix.size();
    if (digits < 1 || digits > 13 || !name.startsWith(prefix) || !name.endsWith(suffix))
        return false;
    const QByteArrayView number = name.sliced(prefix.size(), digits);
    return std::all_of(number.begin(), number.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

bool RemoveRewriteLeftover(int folder, const char *name)
{
    constexpr time_t kLeftAfter = 10 * 60;
    struct stat st {};
    if (!IsRewriteTemporaryName(name) || ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    const time_t now = ::time(nullptr);
    if (st.st_mtim.tv_sec > now - kLeftAfter)
        return false; // recent (or dated ahead): a rewrite may still be writing it
    return ::unlinkat(folder, name, 0) == 0;
}
