#include "cid3v2tag.h"

#include "cmp3file.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr qsizetype kHeader = 10;      // tag header, and the 2.4 footer
constexpr qsizetype kFirstRead = 4096; // what the first pread asks for
constexpr qsizetype kChunk = 4096;     // least a later pread asks for
constexpr qsizetype kSkipChunk = 32768; // de-unsynchronising a skipped frame, at most this at a time
constexpr qsizetype kMaxFrame = 65536; // a wanted frame's content beyond this is not read

quint32 bigEndian(const uchar *p, int n)
{
    quint32 v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

quint32 syncsafe(const uchar *p)
{
    return quint32(p[0] & 0x7f) << 21 | quint32(p[1] & 0x7f) << 14 | quint32(p[2] & 0x7f) << 7 | (p[3] & 0x7f);
}

// Undoes unsynchronisation in place ($FF $00 becomes $FF); afterFF carries the state from
// one piece of a stream to the next. Returns the bytes left.
qsizetype deunsync(char *data, qsizetype n, bool &afterFF)
{
    qsizetype out = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = data[i];
        if (afterFF && c == '\0') {
            afterFF = false;
            continue;
        }
        afterFF = uchar(c) == 0xff;
        data[out++] = c;
    }
    return out;
}

// The file's bytes: its first bytes held in memory, the rest through pread.
class Source
{
public:
    Source(int fd, qint64 size, QByteArrayView head, ID3v2ReadStats *stats)
        : mFd(fd), mSize(std::max<qint64>(size, 0)), mHead(head.first(std::clamp<qint64>(size, 0, head.size()))),
          mStats(stats)
    {
    }

    qint64 size() const { return mSize; }
    qint64 headSize() const { return mHead.size(); }

    // Copies up to n bytes at offset into dst; fewer at the file's end or when a read fails.
    qint64 read(qint64 offset, char *dst, qint64 n)
    {
        n = std::clamp<qint64>(mSize - offset, 0, n);
        qint64 done = 0;
        if (offset < mHead.size()) {
            done = std::min<qint64>(n, mHead.size() - offset);
            std::memcpy(dst, mHead.data() + offset, size_t(done));
        }
        while (done < n && mFd >= 0) {
            if (mStats) {
                ++mStats->reads;
                mStats->bytes += n - done;
            }
            const ssize_t got = ::pread(mFd, dst + done, size_t(n - done), off_t(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += got;
        }
        return done;
    }

private:
    int mFd;
    qint64 mSize;
    QByteArrayView mHead;
    ID3v2ReadStats *mStats;
};

// The bytes of a tag's frames in order, de-unsynchronised when the whole tag is (2.2, 2.3).
// Only what is read is buffered; skipped bytes are passed over by their count (or, when the
// tag is unsynchronised, streamed through in bounded pieces and dropped).
class FrameStream
{
public:
    FrameStream(Source &source, qint64 begin, qint64 end, bool unsync)
        : mSource(source), mRaw(begin), mEnd(std::min(end, source.size())), mUnsync(unsync)
    {
    }

    // The next n bytes, moved past; nullptr when the tag ends first. Valid until the next call.
    char *read(qsizetype n)
    {
        if (!fill(n))
            return nullptr;
        char *data = mBuffer.data() + mBegin;
        mBegin += n;
        return data;
    }

    bool skip(qint64 n)
    {
        const qsizetype buffered = mFilled - mBegin;
        if (n <= buffered) {
            mBegin += n;
            return true;
        }
        n -= buffered;
        mBegin = mFilled = 0;
        if (!mUnsync) {
            if (n > mEnd - mRaw)
                return false;
            mRaw += n;
            return true;
        }
        while (n > 0) {
            fill(1, kSkipChunk);
            const qsizetype take = qsizetype(std::min<qint64>(n, mFilled - mBegin));
            if (take == 0)
                return false;
            mBegin += take;
            n -= take;
        }
        return true;
    }

    // Up to n bytes starting `ahead` bytes after the next byte, not moved past; for a tag
    // that is not unsynchronised as a whole.
    qsizetype peek(qint64 ahead, char *dst, qsizetype n)
    {
        const qint64 position = mRaw - (mFilled - mBegin) + ahead;
        n = qsizetype(std::clamp<qint64>(mEnd - position, 0, n));
        if (position + n <= mRaw) {
            std::memcpy(dst, mBuffer.data() + mBegin + ahead, size_t(n));
            return n;
        }
        return qsizetype(mSource.read(position, dst, n));
    }

    // Bytes the frames may still take (exact when the tag is not unsynchronised as a whole).
    qint64 left() const { return mEnd - mRaw + (mFilled - mBegin); }

private:
    // At least n bytes buffered, loaded at least `chunk` bytes at a time; false when the
    // tag ends first.
    bool fill(qsizetype n, qsizetype chunk = kChunk)
    {
        if (mFilled - mBegin >= n)
            return true;
        if (mBegin > 0) {
            std::memmove(mBuffer.data(), mBuffer.data() + mBegin, size_t(mFilled - mBegin));
            mFilled -= mBegin;
            mBegin = 0;
        }
        while (mFilled < n && mRaw < mEnd) {
            const qsizetype want = n - mFilled;
            qint64 load = std::max(want, chunk);
            // Bytes held in memory first: no pread for a few bytes past them.
            if (mRaw < mSource.headSize() && mRaw + want <= mSource.headSize())
                load = std::min(load, mSource.headSize() - mRaw);
            load = std::min(load, mEnd - mRaw);
            if (mBuffer.size() < mFilled + load)
                mBuffer.resize(mFilled + load);
            const qint64 got = mSource.read(mRaw, mBuffer.data() + mFilled, load);
            if (got <= 0) {
                mEnd = mRaw;
                break;
            }
            mRaw += got;
            mFilled += mUnsync ? deunsync(mBuffer.data() + mFilled, got, mAfterFF) : got;
        }
        return mFilled >= n;
    }

    Source &mSource;
    qint64 mRaw; // next byte of the file to load
    qint64 mEnd; // end of the frames' bytes (the tag's or the file's end)
    bool mUnsync;
    bool mAfterFF = false;
    QVarLengthArray<char, 2 * kChunk> mBuffer;
    qsizetype mBegin = 0;
    qsizetype mFilled = 0;
};

enum Field : quint8 { Title, Artist, Album, Year, Comment, Track, Genre, FieldCount, None = FieldCount };
constexpr quint8 kAllFields = (1 << FieldCount) - 1;

struct FrameName
{
    char id[5];
    Field field;
};

// The frames read, by version: 2.2 ids, then 2.3 / 2.4 ids.
constexpr FrameName kNames22[] = {{"TT2", Title}, {"TP1", Artist}, {"TAL", Album}, {"TYE", Year},
                                  {"COM", Comment}, {"TRK", Track}, {"TCO", Genre}};
constexpr FrameName kNames23[] = {{"TIT2", Title}, {"TPE1", Artist}, {"TALB", Album}, {"TYER", Year},
                                  {"TDRC", Year}, {"COMM", Comment}, {"TRCK", Track}, {"TCON", Genre}};

Field fieldOf(const uchar *id, int version)
{
    if (version == 2) {
        for (const FrameName &name : kNames22)
            if (std::memcmp(id, name.id, 3) == 0)
                return name.field;
    } else {
        for (const FrameName &name : kNames23)
            if (std::memcmp(id, name.id, 4) == 0)
                return name.field;
    }
    return None;
}

bool validId(const uchar *id, int length)
{
    for (int i = 0; i < length; ++i)
        if (!((id[i] >= 'A' && id[i] <= 'Z') || (id[i] >= '0' && id[i] <= '9')))
            return false;
    return true;
}

// One string of a text field in its encoding, up to its terminator or the end; data
// moves past it and its terminator.
QString takeString(QByteArrayView &data, uchar encoding)
{
    if (encoding == 1 || encoding == 2) {
        const qsizetype units = data.size() / 2;
        qsizetype end = 0;
        while (end < units && (data[2 * end] != '\0' || data[2 * end + 1] != '\0'))
            ++end;
        const auto *p = reinterpret_cast<const uchar *>(data.data());
        qsizetype first = 0;
        bool little = false; // without a byte order mark: big-endian
        if (encoding == 1 && end > 0 && ((p[0] == 0xff && p[1] == 0xfe) || (p[0] == 0xfe && p[1] == 0xff))) {
            little = p[0] == 0xff;
            first = 1;
        }
        QString text(end - first, Qt::Uninitialized);
        QChar *out = text.data();
        for (qsizetype i = first; i < end; ++i)
            *out++ = QChar(little ? p[2 * i] | p[2 * i + 1] << 8 : p[2 * i] << 8 | p[2 * i + 1]);
        data = data.sliced(std::min(data.size(), 2 * end + 2));
        return text;
    }
    qsizetype end = data.indexOf('\0');
    const QByteArrayView bytes = data.first(end < 0 ? data.size() : end);
    data = data.sliced(end < 0 ? data.size() : end + 1);
    return encoding == 3 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

// Outer spaces (code 32 only) removed, as the ID3v1 fields are read.
QString trimmed(QString text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == u' ')
        ++first;
    while (last > first && text[last - 1] == u' ')
        --last;
    return first == 0 && last == text.size() ? text : text.sliced(first, last - first);
}

QStringView trimmedView(QStringView text)
{
    while (!text.isEmpty() && text.front() == u' ')
        text = text.sliced(1);
    while (!text.isEmpty() && text.back() == u' ')
        text.chop(1);
    return text;
}

// The name a genre reference stands for: a number (0-255) gives its name among the 148
// (a number without a name stays the number), "RX" Remix, "CR" Cover; "" for anything else.
QString genreReference(QStringView ref)
{
    if (ref == u"RX")
        return QStringLiteral("Remix");
    if (ref == u"CR")
        return QStringLiteral("Cover");
    if (ref.isEmpty() || ref.size() > 3)
        return {};
    int number = 0;
    for (QChar c : ref) {
        if (c < u'0' || c > u'9')
            return {};
        number = number * 10 + (c.unicode() - '0');
    }
    if (number > 255)
        return {};
    const QString name = CMP3File::GetGenreByID(quint8(number));
    return name.isEmpty() ? QString::number(number) : name;
}

void appendGenre(QString &shown, const QString &name)
{
    if (name.isEmpty())
        return;
    if (!shown.isEmpty())
        shown += QLatin1String(" / ");
    shown += name;
}

// One stored genre value: references "(17)(RX)" then a refinement, a bare number or
// "RX"/"CR", or a name. A refinement that repeats the last reference's name is dropped.
void appendGenreValue(QString &shown, QStringView value)
{
    value = trimmedView(value);
    QString last;
    while (value.startsWith(u'(') && !value.startsWith(u"((")) {
        const qsizetype close = value.indexOf(u')');
        const QString name = close > 0 ? genreReference(value.sliced(1, close - 1)) : QString();
        if (name.isEmpty())
            break;
        appendGenre(shown, name);
        last = name;
        value = value.sliced(close + 1);
    }
    if (value.startsWith(u"(("))
        value = value.sliced(1); // a refinement that begins with "("
    value = trimmedView(value);
    if (value.isEmpty() || value == last)
        return;
    const QString name = genreReference(value);
    appendGenre(shown, name.isEmpty() ? value.toString() : name);
}

// Year: its leading digits, at most four.
QString yearOf(const QString &text)
{
    qsizetype n = 0;
    while (n < std::min<qsizetype>(text.size(), 4) && text[n] >= u'0' && text[n] <= u'9')
        ++n;
    return text.first(n);
}

// "3" or "3/12": the number and the total.
void trackOf(const QString &text, ID3v2Fields &fields)
{
    qsizetype i = 0;
    const auto number = [&] {
        int value = 0;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            value = std::min(value * 10 + (text[i].unicode() - '0'), 100000000);
            ++i;
        }
        return value;
    };
    fields.Track = number();
    while (i < text.size() && text[i] == u' ')
        ++i;
    if (i < text.size() && text[i] == u'/') {
        ++i;
        while (i < text.size() && text[i] == u' ')
            ++i;
        fields.TrackTotal = number();
    }
}

// Takes a frame's content into its field; false when it does not count as that field
// (a comment with a description).
bool takeFrame(Field field, QByteArrayView data, ID3v2Fields &fields)
{
    if (data.isEmpty())
        return field != Comment;
    const uchar encoding = uchar(data[0]);
    data = data.sliced(1);
    if (field == Comment) {
        if (data.size() < 3)
            return false;
        data = data.sliced(3); // the language
        if (!takeString(data, encoding).isEmpty())
            return false;
        fields.Comment = trimmed(takeString(data, encoding));
        return true;
    }
    if (field == Genre) {
        while (!data.isEmpty())
            appendGenreValue(fields.Genre, takeString(data, encoding));
        return true;
    }
    const QString text = trimmed(takeString(data, encoding));
    switch (field) {
    case Title: fields.Title = text; break;
    case Artist: fields.Artist = text; break;
    case Album: fields.Album = text; break;
    case Year: fields.Year = yearOf(text); break;
    case Track: trackOf(text, fields); break;
    default: break;
    }
    return true;
}

// Where a frame of `size` content bytes would end: on the tag's end, padding or another
// frame's id (for a 2.4 frame size read both ways).
bool landsWell(FrameStream &frames, qint64 size)
{
    uchar next[4];
    const qsizetype n = frames.peek(size, reinterpret_cast<char *>(next), 4);
    if (n == 0)
        return size == frames.left();
    if (next[0] == '\0')
        return std::all_of(next, next + n, [](uchar c) { return c == 0; });
    return n == 4 && validId(next, 4);
}

// A 2.4 frame's size: syncsafe as written, unless the bytes cannot be one or only the plain
// reading lands on what follows a frame (an encoder fault writes plain integers).
quint32 frameSize24(FrameStream &frames, const uchar *bytes)
{
    const quint32 plain = bigEndian(bytes, 4);
    if ((plain & 0x80808080u) != 0)
        return plain;
    const quint32 safe = syncsafe(bytes);
    if (safe == plain || landsWell(frames, safe) || !landsWell(frames, plain))
        return safe;
    return plain;
}

void readFrames(FrameStream &frames, int version, bool unsyncFrames, ID3v2Fields &fields)
{
    const int idLength = version == 2 ? 3 : 4;
    const int headerLength = version == 2 ? 6 : 10;
    quint8 found = 0;
    while (found != kAllFields) {
        const auto *header = reinterpret_cast<const uchar *>(frames.read(headerLength));
        if (header == nullptr || header[0] == '\0' || !validId(header, idLength))
            return; // the end, padding, or not a frame
        const Field field = fieldOf(header, version);
        quint32 size = 0;
        uchar flags = 0;
        if (version == 2)
            size = bigEndian(header + 3, 3);
        else if (version == 3)
            size = bigEndian(header + 4, 4);
        else
            size = frameSize24(frames, header + 4);
        if (version > 2)
            flags = header[9];

        // Compressed or encrypted content is not read.
        const bool unreadable = version == 3 ? (flags & 0xc0) : version == 4 ? (flags & 0x0c) : false;
        if (field == None || (found & (1 << field)) || unreadable) {
            if (!frames.skip(size))
                return;
            continue;
        }
        const qsizetype wanted = qsizetype(std::min<quint32>(size, kMaxFrame));
        char *content = frames.read(wanted);
        QByteArray longFrame; // the part read of a longer frame, kept while the rest is passed
        if (content != nullptr && size > quint32(wanted)) {
            longFrame = QByteArray(content, wanted);
            content = frames.skip(size - wanted) ? longFrame.data() : nullptr;
        }
        if (content == nullptr)
            return;
        qsizetype length = wanted;
        qsizetype skip = 0;
        if (version == 3) {
            skip = (flags & 0x20) ? 1 : 0; // group id
        } else if (version == 4) {
            bool afterFF = false;
            if (unsyncFrames || (flags & 0x02))
                length = deunsync(content, length, afterFF);
            skip = ((flags & 0x40) ? 1 : 0) + ((flags & 0x01) ? 4 : 0); // group id, data length
        }
        if (skip > length)
            continue;
        if (takeFrame(field, QByteArrayView(content + skip, length - skip), fields))
            found |= quint8(1 << field);
    }
}

ID3v2Tag readTag(Source &source)
{
    ID3v2Tag tag;
    uchar header[kHeader];
    if (source.read(0, reinterpret_cast<char *>(header), kHeader) != kHeader || std::memcmp(header, "ID3", 3) != 0
        || header[3] < 2 || header[3] > 4 || header[4] == 0xff || (bigEndian(header + 6, 4) & 0x80808080u) != 0)
        return tag;
    const int version = header[3];
    const uchar flags = header[5];
    const qint64 end = kHeader + syncsafe(header + 6);
    tag.version = version;
    tag.unsynchronised = flags & 0x80;
    // A footer counts only where one is: a flag without "3DI" after the frames would take
    // ten bytes of the audio into the tag.
    if (version == 4 && (flags & 0x10)) {
        char marker[3];
        tag.footer = source.read(end, marker, 3) == 3 && std::memcmp(marker, "3DI", 3) == 0;
    }
    tag.size = std::min(end + (tag.footer ? kHeader : 0), source.size()); // a file cut short ends it
    if (version == 2 && (flags & 0x40))
        return tag; // a compressed 2.2 tag: no scheme was ever defined, so it is not read

    FrameStream frames(source, kHeader, end, version < 4 && tag.unsynchronised);
    if (flags & 0x40) {
        // The extended header: 2.3 gives its size without the size's own 4 bytes, 2.4
        // (syncsafe) with them.
        const auto *size = reinterpret_cast<const uchar *>(frames.read(4));
        if (size == nullptr)
            return tag;
        const qint64 rest = version == 3 ? qint64(bigEndian(size, 4)) : qint64(syncsafe(size)) - 4;
        if (rest < 0 || !frames.skip(rest))
            return tag;
    }
    readFrames(frames, version, version == 4 && tag.unsynchronised, tag.fields);
    return tag;
}

} // namespace

ID3v2Tag ReadID3v2Tag(int fd, qint64 fileSize, QByteArrayView head, ID3v2ReadStats *stats)
{
    char first[kFirstRead];
    if (head.size() < std::min<qint64>(kHeader, fileSize)) {
        Source start(fd, fileSize, {}, stats);
        head = QByteArrayView(first, start.read(0, first, kFirstRead));
    }
    Source source(fd, fileSize, head, stats);
    return readTag(source);
}

ID3v2Tag ParseID3v2Tag(QByteArrayView bytes)
{
    Source source(-1, bytes.size(), bytes, nullptr);
    return readTag(source);
}

QString ID3v2GenreText(const QString &stored)
{
    QString shown;
    for (QStringView value : QStringView(stored).split(u'\0'))
        appendGenreValue(shown, value);
    return shown;
}
