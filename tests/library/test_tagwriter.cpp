#include "ctagwriter.h"
#include "cid3v2tag.h"
#include "mmpegaudio.h"
#include "qtprinters.h"
#include "tagbytes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfile.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// Writing ID3v2 and ID3v1 tags into real files: what changes, what stays byte for byte, and
// that a failure leaves every file as it was.

namespace {

// ---- Raw ID3v2 bytes for the test files ----------------------------------------------

enum Encoding : char { Latin1 = 0, Utf16 = 1, Utf16BE = 2, Utf8 = 3 };

QByteArray sizeBytes(quint32 size, bool syncsafe)
{
    QByteArray out;
    for (int i = 3; i >= 0; --i)
        out.append(char(syncsafe ? (size >> (7 * i)) & 0x7f : (size >> (8 * i)) & 0xff));
    return out;
}

// A frame as a writer of that version lays it out (2.4 with syncsafe sizes unless told).
QByteArray frame(int version, const QByteArray &id, const QByteArray &payload, quint16 flags = 0,
                 bool plainSize = false)
{
    if (version == 2) {
        const quint32 n = quint32(payload.size());
        return id + char(n >> 16) + char(n >> 8) + char(n) + payload;
    }
    return id + sizeBytes(quint32(payload.size()), version == 4 && !plainSize) + char(flags >> 8) + char(flags)
        + payload;
}

// The encoding byte and the text (UTF-16 little-endian after its byte order mark, as TagLib
// writes it), without a terminator.
QByteArray text(Encoding encoding, const QString &value)
{
    QByteArray out(1, encoding);
    switch (encoding) {
    case Latin1:
        return out + value.toLatin1();
    case Utf8:
        return out + value.toUtf8();
    case Utf16:
        out += "\xff\xfe";
        for (QChar c : value)
            out += char(c.unicode() & 0xff) + QByteArray(1, char(c.unicode() >> 8));
        return out;
    case Utf16BE:
        for (QChar c : value)
            out += char(c.unicode() >> 8) + QByteArray(1, char(c.unicode() & 0xff));
        return out;
    }
    return out;
}

// Unsynchronisation: a zero byte after every 0xFF that is followed by 0xE0 or more, by a
// zero byte, or that ends the data.
QByteArray unsynchronise(const QByteArray &data)
{
    QByteArray out;
    for (qsizetype i = 0; i < data.size(); ++i) {
        out += data[i];
        if (quint8(data[i]) == 0xff && (i + 1 == data.size() || quint8(data[i + 1]) >= 0xe0 || data[i + 1] == '\0'))
            out += '\0';
    }
    return out;
}

QByteArray tag(int version, const QByteArray &frames, int padding, quint8 flags = 0, bool footer = false)
{
    QByteArray body = frames + QByteArray(padding, '\0');
    if (version <= 3 && (flags & 0x80))
        body = unsynchronise(body);
    const quint32 size = quint32(body.size());
    QByteArray out = "ID3" + QByteArray(1, char(version)) + '\0' + char(flags) + sizeBytes(size, true) + body;
    if (footer)
        out += "3DI" + QByteArray(1, char(version)) + '\0' + char(flags) + sizeBytes(size, true);
    return out;
}

// Picture bytes with the patterns unsynchronisation changes (0xFF before 0x00 and 0xE0).
QByteArray pictureData()
{
    QByteArray data("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 300; ++i)
        data += char(i * 37) + QByteArray(i % 5 ? "\xff\xe0" : "\xff\x00", 2);
    return data;
}

QByteArray picture(int version)
{
    if (version == 2)
        return frame(2, "PIC", QByteArray("\0PNG\x03", 5) + QByteArray("cover\0", 6) + pictureData());
    return frame(version, "APIC", QByteArray("\0image/png\0\x03", 12) + QByteArray("cover\0", 6) + pictureData());
}

// Frames no edit may change: a picture, private data, an unknown frame, a comment with a
// description, an encrypted frame and a read-only one (2.4 frame sizes plain integers when
// told, as a known encoder fault writes them).
QByteArray keptFrames(int version, bool plainSizes = false)
{
    QByteArray out = picture(version);
    if (version == 2)
        return out + frame(2, "COM", QByteArray("\0eng", 4) + QByteArray("iTunNORM\0 0000", 14));
    if (plainSizes)
        out = frame(4, "APIC", QByteArray("\0image/png\0\x03", 12) + QByteArray("cover\0", 6) + pictureData(), 0, true);
    const quint16 encrypted = version == 3 ? 0x0040 : 0x0004;
    const quint16 readOnly = version == 3 ? 0x2000 : 0x1000;
    out += frame(version, "PRIV", QByteArray("com.example.owner\0\x01\x02\xff\x00", 22), 0, plainSizes);
    out += frame(version, "XYZA", QByteArray("unknown \x00\xff data", 15), 0, plainSizes);
    out += frame(version, "COMM", QByteArray("\0eng", 4) + QByteArray("iTunNORM\0 00000A", 16), 0, plainSizes);
    out += frame(version, "PRIV", QByteArray("\x80secret", 7), encrypted, plainSizes);
    out += frame(version, "TXXX", QByteArray("\0signed\0value", 13), readOnly, plainSizes);
    if (version == 3) // dropped by TagLib when it renders a 2.3 tag
        out += frame(3, "RVAD", QByteArray("\x03\x10\x01\x02\x03\x04", 6));
    return out;
}

// Audio stand-in that looks like MPEG frames (0xFF 0xFB ...) and holds no tag marker.
QByteArray audio()
{
    QByteArray bytes;
    for (int i = 0; i < 6000; ++i)
        bytes += (i % 417 == 0) ? QByteArray("\xff\xfb\x90\x00", 4) : QByteArray(1, char('a' + i % 23));
    return bytes;
}

// MPEG audio frames of a header, each `length` bytes long (MPEG-1 layer III, 128 kbit/s,
// 44.1 kHz: 417 bytes).
QByteArray mpegFrames(int count, const char *header = "\xff\xfb\x90\x00", int length = 417)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += QByteArray(header, 4) + QByteArray(length - 4, '\x55');
    return bytes;
}

QByteArray digest(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// ---- Reading results -----------------------------------------------------------------

class MemoryFile : public TagLib::File
{
public:
    explicit MemoryFile(TagLib::IOStream *stream) : TagLib::File(stream) {}
    TagLib::Tag *tag() const override { return nullptr; }
    TagLib::AudioProperties *audioProperties() const override { return nullptr; }
    bool save() override { return false; }
};

QString qs(const TagLib::String &s)
{
    return QString::fromStdString(s.to8Bit(true));
}

// What TagLib reads from the tag bytes: title, artist, album, the comment without a
// description, the picture's data, and the ids of all frames.
struct Read
{
    QString title, artist, album, comment;
    QByteArray picture;
    QStringList ids;
};

Read readWithTagLib(const QByteArray &bytes)
{
    TagLib::ByteVector vector(bytes.constData(), unsigned(bytes.size()));
    TagLib::ByteVectorStream stream(vector);
    MemoryFile file(&stream);
    TagLib::ID3v2::Tag tag(&file, 0);
    Read read{qs(tag.title()), qs(tag.artist()), qs(tag.album()), {}, {}, {}};
    for (TagLib::ID3v2::Frame *frame : tag.frameList()) {
        read.ids << QString::fromLatin1(frame->frameID().data(), 4);
        if (auto *comment = dynamic_cast<TagLib::ID3v2::CommentsFrame *>(frame); comment && comment->description().isEmpty())
            read.comment = qs(comment->text());
        if (auto *pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame))
            read.picture = QByteArray(pic->picture().data(), pic->picture().size());
    }
    return read;
}

// The size of the ID3v2 tag at the start of bytes, a footer included where there is one.
qint64 tagSize(const QByteArray &bytes)
{
    if (!bytes.startsWith("ID3"))
        return 0;
    qint64 size = 10 + (qint64(bytes[6] & 0x7f) << 21 | qint64(bytes[7] & 0x7f) << 14 | qint64(bytes[8] & 0x7f) << 7
                        | qint64(bytes[9] & 0x7f));
    return (quint8(bytes[5]) & 0x10) && bytes.mid(size, 3) == "3DI" ? size + 10 : size;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Opens the song as a caller does and fills in what it read.
struct OpenSong
{
    int fd = -1;
    TagWriteRequest request;
    OpenSong(const QString &path, int flags = O_RDWR)
    {
        fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
        struct stat st {};
        ::fstat(fd, &st);
        const QByteArray bytes = readAll(path);
        request.fd = fd;
        request.path = QFile::encodeName(path);
        request.size = st.st_size;
        request.links = st.st_nlink;
        request.v2Size = tagSize(bytes);
        request.v1InFile = bytes.size() >= 128 && bytes.right(128).startsWith("TAG");
    }
    ~OpenSong()
    {
        if (fd >= 0)
            ::close(fd);
    }
    TagRestoreRequest restore(const QByteArray &v2, const QByteArray &v1) const
    {
        TagRestoreRequest r;
        r.fd = fd;
        r.path = request.path;
        r.size = request.size;
        r.links = request.links;
        r.v2Size = request.v2Size;
        r.v1InFile = request.v1InFile;
        r.v2 = v2;
        r.v1 = v1;
        return r;
    }
};

class TagWriter : public ::testing::Test
{
protected:
    QTemporaryDir mDir;
    QString path(const QString &name) const { return mDir.filePath(name); }
};

// ---- The table -----------------------------------------------------------------------

struct WriteCase
{
    const char *name;
    int version;
    QByteArray edited;  // the song's own frames before the edit (beside keptFrames)
    int padding;
    quint8 flags;       // tag header flags
    bool footer;
    bool plainSizes;    // 2.4 frame sizes written as plain integers
    ID3v2Edit edit;
    bool withV1;        // the file ends with an ID3v1 tag
    bool newV1;         // the request carries a new ID3v1 tag
    bool rewritten;     // the tag must grow: a new file renamed over the old one
    int newVersion;
    QList<QByteArray> expected; // frames that the new tag holds byte for byte
    QList<QByteArray> gone;     // bytes no longer in the tag
    Read read;                  // what TagLib reads from the new tag ("" fields not checked)
};

ID3v2Edit titleEdit(const QString &title)
{
    ID3v2Edit edit;
    edit.Title = title;
    return edit;
}

std::vector<WriteCase> writeCases()
{
    const QString omega = QStringLiteral("\u03a9mega \U0001F3B5");
    ID3v2Edit all;
    all.Title = QStringLiteral("New Title");
    all.Artist = QStringLiteral("New Artist");
    all.Album = QStringLiteral("New Album");
    all.Year = QStringLiteral("1999");
    all.Comment = QStringLiteral("new comment");
    all.Genre = QStringLiteral("17");
    all.Track = 3;
    all.TrackTotal = 12;
    ID3v2Edit cleared;
    cleared.Title = QString();
    cleared.Comment = QString();
    cleared.Track = 0;
    ID3v2Edit totalOnly;
    totalOnly.TrackTotal = 9;

    // Frames in the old numeric genre form and a two-digit year: TagLib rewrites both when
    // it renders a whole 2.3 tag.
    const QByteArray v3Odd = frame(3, "TCON", text(Latin1, "(17)Rock")) + frame(3, "TYER", text(Latin1, "99"));
    const QByteArray titleV3 = frame(3, "TIT2", text(Latin1, "Old")) + frame(3, "COMM", QByteArray("\0XXX\0old", 8));
    std::vector<WriteCase> cases;
    cases.push_back({"v23 fits, every field", 3, frame(3, "TIT2", text(Latin1, "Old title")) + frame(3, "TCON", text(Latin1, "Rock")),
                     512, 0, false, false, all, true, true, false, 3,
                     {frame(3, "TIT2", text(Latin1, "New Title")), frame(3, "TPE1", text(Latin1, "New Artist")),
                      frame(3, "TALB", text(Latin1, "New Album")), frame(3, "TYER", text(Latin1, "1999")),
                      frame(3, "COMM", QByteArray("\0XXX\0new comment", 16)), frame(3, "TCON", text(Latin1, "17")),
                      frame(3, "TRCK", text(Latin1, "3/12"))},
                     {"Rock\0"},
                     {"New Title", "New Artist", "New Album", "new comment", {}, {}}});
    cases.push_back({"v23 grows", 3, frame(3, "TIT2", text(Latin1, "Old")) + v3Odd, 0, 0, false, false,
                     titleEdit("A longer title"), true, false, true, 3,
                     {frame(3, "TIT2", text(Latin1, "A longer title")) + v3Odd}, {}, {}});
    cases.push_back({"v23 Latin-1 frame, text beyond Latin-1: UTF-16", 3, frame(3, "TIT2", text(Latin1, "Old")), 256, 0,
                     false, false, titleEdit(omega), false, false, false, 3, {frame(3, "TIT2", text(Utf16, omega))}, {},
                     {omega, {}, {}, {}, {}, {}}});
    cases.push_back({"v23 UTF-16 frame keeps UTF-16", 3, frame(3, "TIT2", text(Utf16, "Old")), 256, 0, false, false,
                     titleEdit("Plain"), false, false, false, 3, {frame(3, "TIT2", text(Utf16, "Plain"))}, {}, {}});
    cases.push_back({"v23 unsynchronised tag", 3, titleV3, 256, 0x80, false, false, titleEdit("Synced"), true, true,
                     false, 3, {frame(3, "TIT2", text(Latin1, "Synced"))}, {}, {}});
    cases.push_back({"v23 extended header dropped", 3, QByteArray("\0\0\0\x06\0\0\0\0\0\0", 10) + titleV3, 256, 0x40,
                     false, false, titleEdit("Ext"), true, false, false, 3, {frame(3, "TIT2", text(Latin1, "Ext"))}, {},
                     {}});
    cases.push_back({"v23 fields removed", 3,
                     frame(3, "TIT2", text(Latin1, "Old")) + frame(3, "COMM", QByteArray("\0eng\0c1", 7))
                         + frame(3, "COMM", QByteArray("\0deu\0c2", 7)) + frame(3, "TRCK", text(Latin1, "4/9")),
                     64, 0, false, false, cleared, true, true, false, 3, {},
                     {"TIT2", "TRCK", QByteArray("eng\0c1", 6), QByteArray("deu\0c2", 6)}, {}});
    cases.push_back({"v23 track total alone keeps the number", 3, frame(3, "TRCK", text(Latin1, "4")), 64, 0, false,
                     false, totalOnly, false, false, false, 3, {frame(3, "TRCK", text(Latin1, "4/9"))}, {}, {}});
    cases.push_back({"v24 UTF-8 fits", 4, frame(4, "TIT2", text(Utf8, "Old")) + frame(4, "TDRC", text(Latin1, "1998-05-01")),
                     256, 0, false, false, all, true, true, false, 4,
                     {frame(4, "TIT2", text(Utf8, "New Title")), frame(4, "TDRC", text(Latin1, "1999")),
                      frame(4, "TCON", text(Latin1, "17")), frame(4, "COMM", QByteArray("\0XXX\0new comment", 16))},
                     {"TYER"},
                     {"New Title", "New Artist", "New Album", "new comment", {}, {}}});
    cases.push_back({"v24 Latin-1 frame, text beyond Latin-1: UTF-8", 4, frame(4, "TIT2", text(Latin1, "Old")), 0, 0,
                     false, false, titleEdit(omega), false, true, true, 4, {frame(4, "TIT2", text(Utf8, omega))}, {},
                     {omega, {}, {}, {}, {}, {}}});
    cases.push_back({"v24 UTF-16BE frame keeps its encoding", 4, frame(4, "TIT2", text(Utf16BE, "Old")), 128, 0, false,
                     false, titleEdit(omega), true, false, false, 4, {frame(4, "TIT2", text(Utf16BE, omega))}, {}, {}});
    cases.push_back({"v24 footer: padding instead", 4, frame(4, "TIT2", text(Latin1, "A long old title")), 0, 0x10, true,
                     false, titleEdit("Short"), true, true, false, 4, {frame(4, "TIT2", text(Latin1, "Short"))}, {"3DI"},
                     {}});
    cases.push_back({"v24 plain-integer frame sizes", 4,
                     frame(4, "TIT2", text(Latin1, "Old"), 0, true)
                         + frame(4, "TXXX", QByteArray(1, '\0') + "long\0" + QByteArray(200, 'x'), 0, true),
                     64, 0, false, true, titleEdit("New"), true, true, false, 4,
                     {frame(4, "TIT2", text(Latin1, "New")) + frame(4, "TXXX", QByteArray(1, '\0') + "long\0" + QByteArray(200, 'x'))},
                     {}, {}});
    // A 2.2 tag stays 2.2: its edited frames are written in its own layout.
    const QByteArray v2Own = frame(2, "TT2", text(Latin1, "Old")) + frame(2, "TP1", text(Latin1, "Artist"))
        + frame(2, "COM", QByteArray("\0eng\0old comment", 16));
    cases.push_back({"v22 stays v22, every field", 2, v2Own, 512, 0, false, false, all, true, true, false, 2,
                     {frame(2, "TT2", text(Latin1, "New Title")) + frame(2, "TP1", text(Latin1, "New Artist"))
                          + frame(2, "COM", QByteArray("\0eng\0new comment", 16)),
                      frame(2, "TAL", text(Latin1, "New Album")), frame(2, "TYE", text(Latin1, "1999")),
                      frame(2, "TCO", text(Latin1, "17")), frame(2, "TRK", text(Latin1, "3/12"))},
                     {"TIT2", "TYER", "COMM", "old comment"},
                     {"New Title", "New Artist", "New Album", "new comment", {}, {}}});
    cases.push_back({"v22 grows, text beyond Latin-1: UTF-16", 2, v2Own, 0, 0, false, false, titleEdit(omega), true,
                     false, true, 2,
                     {frame(2, "TT2", text(Utf16, omega)) + frame(2, "TP1", text(Latin1, "Artist"))}, {"TIT2"},
                     {omega, "Artist", {}, "old comment", {}, {}}});
    cases.push_back({"v22 unsynchronised tag", 2, v2Own, 256, 0x80, false, false, titleEdit("Synced"), true, true, false,
                     2, {frame(2, "TT2", text(Latin1, "Synced"))}, {}, {"Synced", "Artist", {}, "old comment", {}, {}}});
    ID3v2Edit newComment;
    newComment.Comment = omega;
    cases.push_back({"v22 new comment in UTF-16", 2, frame(2, "TT2", text(Latin1, "Old")), 64, 0, false, false,
                     newComment, false, false, false, 2,
                     {frame(2, "COM", QByteArray("\x01XXX\xff\xfe\0\0", 8) + text(Utf16, omega).mid(1))}, {},
                     {"Old", {}, {}, omega, {}, {}}});
    return cases;
}

TEST_F(TagWriter, WritesTheEditAndKeepsEverythingElse)
{
    for (const WriteCase &c : writeCases()) {
        SCOPED_TRACE(c.name);
        const QByteArray kept = keptFrames(c.version, c.plainSizes);
        // The song's own frames after the kept ones, so a replaced frame keeps its place.
        // An extended header comes first.
        const QByteArray frames = (c.flags & 0x40) ? c.edited + kept : kept + c.edited;
        const QByteArray oldTag = tag(c.version, frames, c.padding, c.flags, c.footer);
        const QByteArray oldV1 = Tag("Old title", "Old artist", "Old album", "1998", "old", 17);
        const QByteArray file = oldTag + audio() + (c.withV1 ? oldV1 : QByteArray());
        const QString song = path(QString::fromLatin1(c.name).replace(u' ', u'_').remove(u':').remove(u',') + ".mp3");
        ASSERT_TRUE(writeAll(song, file));
        ASSERT_EQ(::chmod(QFile::encodeName(song).constData(), 0640), 0);
        const struct stat before = statOf(song);
        // An extended attribute, where the file system keeps them, stays with the song.
        const bool attribute = ::setxattr(QFile::encodeName(song).constData(), "user.vamlox", "kept", 4, 0) == 0;

        const QByteArray newV1 = Tag("New Title", "New Artist", "New Album", "1999", "new", 17);
        TagWriteResult result;
        {
            OpenSong open(song);
            ASSERT_EQ(open.request.v2Size, oldTag.size());
            open.request.v2 = c.edit;
            if (c.newV1)
                open.request.v1 = newV1;
            result = WriteTags(open.request);
        }
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        const QByteArray now = readAll(song);
        const struct stat after = statOf(song);
        EXPECT_EQ(result.rewritten, c.rewritten);
        EXPECT_EQ(after.st_ino != before.st_ino, c.rewritten);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        if (attribute) {
            char value[8] = {};
            EXPECT_EQ(::getxattr(QFile::encodeName(song).constData(), "user.vamlox", value, sizeof value), 4);
            EXPECT_STREQ(value, "kept");
        }
        EXPECT_EQ(result.inode, after.st_ino);
        EXPECT_EQ(result.size, now.size());
        EXPECT_EQ(result.v2Version, c.newVersion);

        const qint64 newTagSize = tagSize(now);
        EXPECT_EQ(result.v2Size, newTagSize);
        if (!c.rewritten) {
            EXPECT_EQ(newTagSize, oldTag.size()) << "in place: the audio does not move";
        }
        const QByteArray newTag = now.left(newTagSize);
        EXPECT_EQ(int(quint8(newTag[3])), c.newVersion);
        EXPECT_EQ(quint8(newTag[5]) & 0xd0, 0) << "neither unsynchronised, extended header nor footer";

        // The audio byte for byte, and the ID3v1 tag as asked.
        const qint64 v1Bytes = (c.withV1 || c.newV1) ? 128 : 0;
        EXPECT_EQ(digest(QByteArrayView(now).sliced(newTagSize, now.size() - newTagSize - v1Bytes)), digest(audio()));
        if (c.newV1) {
            EXPECT_EQ(now.right(128), newV1);
        } else if (c.withV1) {
            EXPECT_EQ(now.right(128), oldV1);
        }

        // The edited frames, and every other frame as it was.
        for (const QByteArray &expected : c.expected)
            EXPECT_TRUE(newTag.contains(expected)) << expected.toHex().toStdString();
        const Read read = readWithTagLib(newTag);
        for (const QByteArray &bytes : c.gone)
            EXPECT_FALSE(newTag.contains(bytes)) << bytes.toStdString();
        EXPECT_EQ(read.picture, pictureData());
        // The kept frames stand in the new tag as they stood in the old one, flags and all
        // (a 2.4 tag keeps them in its frame layout; a 2.2 or 2.3 tag once unsynchronised,
        // decoded).
        EXPECT_TRUE(newTag.contains(keptFrames(c.version))) << "kept frames changed";
        const auto expectRead = [](const QString &got, const QString &wanted) {
            if (!wanted.isEmpty()) {
                EXPECT_EQ(got, wanted);
            }
        };
        expectRead(read.title, c.read.title);
        expectRead(read.artist, c.read.artist);
        expectRead(read.album, c.read.album);
        expectRead(read.comment, c.read.comment);

        // A tag that grew got room to spare: the next edit of that size fits in place.
        if (c.rewritten) {
            OpenSong open(song);
            open.request.v2 = titleEdit(QStringLiteral("Next, a little longer than the last title was"));
            const TagWriteResult next = WriteTags(open.request);
            EXPECT_TRUE(next.ok && !next.rewritten) << next.error.toStdString();
        }
    }
}

// A 2.4 tag whose header says every frame is unsynchronised, its frames not saying so
// themselves: the new header has no such flag, so each kept frame carries it.
TEST_F(TagWriter, UnsynchronisedV24TagKeepsItsFramesReadable)
{
    const QByteArray pictureContent = QByteArray("\0image/png\0\x03", 12) + QByteArray("cover\0", 6) + pictureData();
    const QByteArray apic = frame(4, "APIC", unsynchronise(pictureContent));
    const QByteArray oldTag = tag(4, apic + frame(4, "TIT2", text(Latin1, "Old")), 128, 0x80);
    const QString song = path(QStringLiteral("song.mp3"));
    ASSERT_TRUE(writeAll(song, oldTag + audio()));
    {
        OpenSong open(song);
        open.request.v2 = titleEdit(QStringLiteral("New"));
        const TagWriteResult result = WriteTags(open.request);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_FALSE(result.rewritten);
    }
    const QByteArray now = readAll(song);
    const QByteArray newTag = now.left(tagSize(now));
    EXPECT_EQ(quint8(newTag[5]), 0);
    EXPECT_TRUE(newTag.contains(frame(4, "APIC", unsynchronise(pictureContent), 0x0002)));
    EXPECT_TRUE(newTag.contains(frame(4, "TIT2", text(Latin1, "New"))));
    EXPECT_EQ(readWithTagLib(newTag).picture, pictureData());
    EXPECT_EQ(now.mid(newTag.size()), audio());
}

// 2.4 frame sizes written as plain integers whose bytes also read as a syncsafe size: read
// so, a 256-byte frame would end at 128 bytes, on zero bytes that look like padding, and
// every frame after it would be lost.
TEST_F(TagWriter, PlainIntegerSizesThatLookSyncsafe)
{
    const QByteArray payload = QByteArray("\0long\0", 6) + QByteArray(122, 'x') + QByteArray(128, '\0');
    ASSERT_EQ(payload.size(), 256);
    const QByteArray frames = frame(4, "TXXX", payload, 0, true) + frame(4, "TPE1", text(Latin1, "Artist"), 0, true)
        + frame(4, "TIT2", text(Latin1, "Old"), 0, true);
    const QString song = path(QStringLiteral("song.mp3"));
    ASSERT_TRUE(writeAll(song, tag(4, frames, 64) + audio()));
    {
        OpenSong open(song);
        open.request.v2 = titleEdit(QStringLiteral("New"));
        const TagWriteResult result = WriteTags(open.request);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
    }
    const QByteArray now = readAll(song);
    EXPECT_TRUE(now.contains(frame(4, "TXXX", payload) + frame(4, "TPE1", text(Latin1, "Artist"))
                             + frame(4, "TIT2", text(Latin1, "New"))));
}

// A song with a 2.3 tag of the given padding and an ID3v1 tag.
QByteArray songBytes(int padding)
{
    return tag(3, keptFrames(3) + frame(3, "TIT2", text(Latin1, "Old")), padding) + audio()
        + Tag("Old title", "Old artist");
}

TEST_F(TagWriter, HardLinkedFileIsNotRewritten)
{
    const QString song = path(QStringLiteral("song.mp3"));
    const QString second = path(QStringLiteral("second name.mp3"));
    const QByteArray bytes = songBytes(0);
    ASSERT_TRUE(writeAll(song, bytes));
    ASSERT_EQ(::link(QFile::encodeName(song).constData(), QFile::encodeName(second).constData()), 0);
    {
        OpenSong open(song);
        open.request.v2 = titleEdit(QStringLiteral("A title that needs more room"));
        open.request.v1 = Tag("A title that needs more room");
        const TagWriteResult result = WriteTags(open.request);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.hardLinked);
        EXPECT_FALSE(result.error.isEmpty());
    }
    EXPECT_EQ(readAll(song), bytes);
    EXPECT_EQ(statOf(song).st_ino, statOf(second).st_ino);
    EXPECT_EQ(QDir(mDir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // A tag that fits is written in place, seen through both names.
    ASSERT_TRUE(writeAll(song, songBytes(256)));
    {
        OpenSong open(song);
        open.request.v2 = titleEdit(QStringLiteral("Fits"));
        const TagWriteResult result = WriteTags(open.request);
        EXPECT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_FALSE(result.rewritten);
    }
    EXPECT_TRUE(readAll(second).contains(frame(3, "TIT2", text(Latin1, "Fits"))));
}

TEST_F(TagWriter, ReadOnlyFileStaysAsItWas)
{
    const QString song = path(QStringLiteral("song.mp3"));
    for (const int padding : {0, 256}) { // must grow; fits
        for (const int flags : {O_RDWR, O_RDONLY}) {
            SCOPED_TRACE(padding);
            SCOPED_TRACE(flags);
            ::chmod(QFile::encodeName(song).constData(), 0644);
            const QByteArray bytes = songBytes(padding);
            ASSERT_TRUE(writeAll(song, bytes));
            ASSERT_EQ(::chmod(QFile::encodeName(song).constData(), 0444), 0);
            OpenSong open(song, flags);
            if (open.fd < 0)
                continue; // not root: the caller cannot open it for writing at all
            open.request.v2 = titleEdit(QStringLiteral("A title that needs more room"));
            open.request.v1 = Tag("New");
            EXPECT_FALSE(WriteTags(open.request).ok);
            EXPECT_EQ(readAll(song), bytes);
            EXPECT_EQ(QDir(mDir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        }
    }
}

// A file that changed since the caller read it (its size no longer the one read) is not
// written: the tag sizes the caller gave may no longer hold.
TEST_F(TagWriter, FileChangedSinceReadIsNotWritten)
{
    const QString song = path(QStringLiteral("song.mp3"));
    const QByteArray bytes = songBytes(256);
    ASSERT_TRUE(writeAll(song, bytes));
    OpenSong open(song);
    open.request.size -= 1;
    open.request.v2 = titleEdit(QStringLiteral("New"));
    EXPECT_FALSE(WriteTags(open.request).ok);
    EXPECT_EQ(readAll(song), bytes);
}

// A damaged tag is not rewritten: the bytes that cannot be read as frames would be lost.
TEST_F(TagWriter, DamagedTagIsNotWritten)
{
    const QByteArray title2 = frame(2, "TT2", text(Latin1, "Old"));
    const QByteArray title3 = frame(3, "TIT2", text(Latin1, "Old"));
    struct Case
    {
        const char *name;
        QByteArray tag;
    };
    // A 2.4 tag damaged after its artist: read with plain sizes its frames split otherwise,
    // the picture swallowing the artist, which an edit would then hide.
    const QByteArray twoWays = frame(4, "APIC", QByteArray(332 - 128, 'p')).replace(4, 4, QByteArray("\0\0\x01\x4c", 4))
        + frame(4, "TPE1", text(Latin1, "Artist")) + QByteArray("u\0m\0", 4) + QByteArray(107, 'x')
        + frame(4, "TCON", text(Latin1, "Rock"));
    const Case cases[] = {
        {"2.4: frames that split two ways", tag(4, twoWays, 64)},
        {"a frame that runs past the tag", tag(3, title3.left(7) + char(100) + title3.mid(8), 0)},
        {"bytes after the frames", tag(3, title3 + QByteArray("\0\0junk", 6), 0)},
        {"an invalid frame name", tag(4, frame(4, "T!T2", text(Latin1, "Old")) + title3, 0)},
        {"2.2: a frame that runs past the tag", tag(2, title2.left(5) + char(100) + title2.mid(6), 0)},
        {"2.2: bytes after the frames", tag(2, title2 + QByteArray("\0\0junk", 6), 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString song = path(QStringLiteral("song.mp3"));
        const QByteArray bytes = c.tag + audio();
        ASSERT_TRUE(writeAll(song, bytes));
        OpenSong open(song);
        open.request.v2 = titleEdit(QStringLiteral("New"));
        const TagWriteResult result = WriteTags(open.request);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.unreadableTag);
        EXPECT_TRUE(result.error.startsWith(u"the ID3v2 tag cannot be read: ")) << result.error.toStdString();
        EXPECT_EQ(readAll(song), bytes);
    }
}

// The path is a link in another folder: the new file takes the target's place, and the
// link still points to it.
TEST_F(TagWriter, LinkedSongIsRewrittenInItsTargetsFolder)
{
    ASSERT_TRUE(QDir(mDir.path()).mkdir(QStringLiteral("music")));
    ASSERT_TRUE(QDir(mDir.path()).mkdir(QStringLiteral("links")));
    const QString target = path(QStringLiteral("music/song.mp3"));
    const QString link = path(QStringLiteral("links/song.mp3"));
    ASSERT_TRUE(writeAll(target, songBytes(0)));
    ASSERT_EQ(::symlink("../music/song.mp3", QFile::encodeName(link).constData()), 0);
    {
        OpenSong open(link);
        open.request.v2 = titleEdit(QStringLiteral("A title that needs more room"));
        const TagWriteResult result = WriteTags(open.request);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_TRUE(result.rewritten);
        EXPECT_EQ(result.inode, statOf(target).st_ino);
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(readAll(link).contains(frame(3, "TIT2", text(Latin1, "A title that needs more room"))));
    EXPECT_EQ(QDir(path(QStringLiteral("links"))).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
    EXPECT_EQ(QDir(path(QStringLiteral("music"))).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Undoing a save puts the file back byte for byte: after a write that grew the tag (a new
// file) and after one in place; also when the write added the ID3v1 tag.
TEST_F(TagWriter, RestoreGivesTheFileBackByteForByte)
{
    struct Case
    {
        const char *name;
        int padding;
        bool withV1;
    };
    for (const Case &c : {Case{"grown", 0, true}, Case{"in place", 512, true}, Case{"ID3v1 added", 512, false},
                          Case{"grown, ID3v1 added", 0, false}}) {
        SCOPED_TRACE(c.name);
        const QString song = path(QStringLiteral("song.mp3"));
        const QByteArray oldTag = tag(4, keptFrames(4) + frame(4, "TIT2", text(Latin1, "Old")), c.padding);
        const QByteArray oldV1 = c.withV1 ? Tag("Old") : QByteArray();
        const QByteArray original = oldTag + audio() + oldV1;
        ASSERT_TRUE(writeAll(song, original));
        const ino_t inode = statOf(song).st_ino;
        {
            OpenSong open(song);
            open.request.v2 = titleEdit(QStringLiteral("A title that needs a little more room"));
            open.request.v1 = Tag("New");
            const TagWriteResult result = WriteTags(open.request);
            ASSERT_TRUE(result.ok) << result.error.toStdString();
            EXPECT_EQ(result.rewritten, c.padding == 0);
        }
        ASSERT_NE(readAll(song), original);
        {
            OpenSong open(song);
            const TagWriteResult result = RestoreTagBytes(open.restore(oldTag, oldV1));
            ASSERT_TRUE(result.ok) << result.error.toStdString();
            EXPECT_EQ(result.size, original.size());
            EXPECT_EQ(result.v2Size, oldTag.size());
        }
        EXPECT_EQ(readAll(song), original);
        if (c.padding > 0) {
            EXPECT_EQ(statOf(song).st_ino, inode) << "in place both ways";
        }
        ASSERT_TRUE(QFile::remove(song));
    }
}

// A full file system: the new file cannot be written, and the old one stays whole with no
// temporary file left beside it.
TEST_F(TagWriter, FullDiskLeavesTheOldFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a file system needs root";
    const QByteArray mountPoint = QFile::encodeName(path(QStringLiteral("small")));
    ASSERT_TRUE(QDir(mDir.path()).mkdir(QStringLiteral("small")));
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount
    {
        QByteArray point;
        ~Unmount() { ::umount2(point.constData(), MNT_DETACH); }
    } unmount{mountPoint};

    // One song whose tag must grow (a new file), one whose tag fits but that gets an ID3v1
    // tag appended past its last page (in place, needing one more page).
    const QString grows = path(QStringLiteral("small/grows.mp3"));
    const QString appends = path(QStringLiteral("small/appends.mp3"));
    const QByteArray growing = songBytes(0);
    QByteArray appending = tag(3, keptFrames(3) + frame(3, "TIT2", text(Latin1, "Old")), 256) + audio();
    appending += QByteArray(4096 - appending.size() % 4096, 'z');
    ASSERT_TRUE(writeAll(grows, growing));
    ASSERT_TRUE(writeAll(appends, appending));
    {
        QFile filler(path(QStringLiteral("small/filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {}
    }
    for (const QString &song : {grows, appends}) {
        SCOPED_TRACE(song.toStdString());
        OpenSong open(song);
        open.request.v2 = titleEdit(QStringLiteral("A title that needs more room"));
        if (song == appends)
            open.request.v2 = titleEdit(QStringLiteral("Fits"));
        open.request.v1 = Tag("New");
        const TagWriteResult result = WriteTags(open.request);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.isEmpty());
    }
    EXPECT_EQ(readAll(grows), growing);
    EXPECT_EQ(readAll(appends), appending);
    EXPECT_EQ(QDir(QString::fromLocal8Bit(mountPoint)).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// A 2.2 tag is edited as 2.2: every frame but the edited one keeps its bytes and its place
// (those that have no 2.3 form, TSI, TDA, TIM, TRD, RVA, EQU, CRM, and unknown ones too),
// whether the tag fits in its space or grows, and undoing the save gives the file back
// byte for byte.
TEST_F(TagWriter, V22TagKeepsEveryFrame)
{
    const QByteArray before = frame(2, "TSI", text(Latin1, "123456")) + frame(2, "TDA", text(Latin1, "0105"))
        + frame(2, "TIM", text(Latin1, "1230")) + frame(2, "TRD", text(Latin1, "May 1st"));
    const QByteArray after = frame(2, "RVA", QByteArray("\x03\x10\x01\x02\x03\x04", 6))
        + frame(2, "EQU", QByteArray("\x10\x80\x40\x00\x10", 5))
        + frame(2, "CRM", QByteArray("owner\0explanation\0\x01\x02\xff", 21)) + frame(2, "XYZ", "unknown data")
        + picture(2);
    for (const int padding : {256, 0}) {
        SCOPED_TRACE(padding);
        const QString song = path(QStringLiteral("song.mp3"));
        const QByteArray oldTag = tag(2, before + frame(2, "TT2", text(Latin1, "Old")) + after, padding);
        const QByteArray original = oldTag + audio() + Tag("Old");
        ASSERT_TRUE(writeAll(song, original));
        {
            OpenSong open(song);
            open.request.v2 = titleEdit(QStringLiteral("New title"));
            open.request.v1 = Tag("New title");
            const TagWriteResult result = WriteTags(open.request);
            ASSERT_TRUE(result.ok) << result.error.toStdString();
            EXPECT_EQ(result.v2Version, 2);
            EXPECT_EQ(result.rewritten, padding == 0);
        }
        const QByteArray now = readAll(song);
        const QByteArray frames = before + frame(2, "TT2", text(Latin1, "New title")) + after;
        const qint64 newSize = tagSize(now);
        ASSERT_GE(newSize, 10 + frames.size());
        EXPECT_EQ(now.left(10 + frames.size()), "ID3\x02" + QByteArray(2, '\0') + sizeBytes(newSize - 10, true) + frames);
        EXPECT_EQ(now.mid(10 + frames.size(), newSize - 10 - frames.size()), QByteArray(newSize - 10 - frames.size(), '\0'));
        EXPECT_EQ(now.mid(newSize), audio() + Tag("New title"));
        EXPECT_EQ(ParseID3v2Tag(now).fields.Title, u"New title");
        {
            OpenSong open(song);
            const TagWriteResult result = RestoreTagBytes(open.restore(oldTag, Tag("Old")));
            ASSERT_TRUE(result.ok) << result.error.toStdString();
        }
        EXPECT_EQ(readAll(song), original);
    }
}

// A tag may hold a field in several frames (two titles, a year in both TYER and TDRC, a
// comment without description in two languages): an edit puts the new value in place of
// the first and removes the others, which a player could show instead; every other frame
// keeps its bytes.
TEST_F(TagWriter, AnEditReplacesEveryFrameOfItsField)
{
    const auto t = [](int version, const char *id, const char *value) {
        return frame(version, id, text(Latin1, QString::fromLatin1(value)));
    };
    const QByteArray described = frame(3, "COMM", QByteArray("\0engdesc\0kept", 13));
    ID3v2Edit year;
    year.Year = QStringLiteral("1999");
    ID3v2Edit comment;
    comment.Comment = QStringLiteral("new");
    ID3v2Edit genre;
    genre.Genre = QStringLiteral("Jazz");
    ID3v2Edit track;
    track.Track = 5;
    ID3v2Edit artist;
    artist.Artist = QString();
    struct Case
    {
        const char *name;
        int version;
        QByteArray frames;
        ID3v2Edit edit;
        QByteArray expected;
    };
    const Case cases[] = {
        {"2.3: two titles", 3, t(3, "TIT2", "First") + t(3, "TPE1", "Artist") + t(3, "TIT2", "Second"),
         titleEdit(QStringLiteral("New")), t(3, "TIT2", "New") + t(3, "TPE1", "Artist")},
        {"2.2: two titles", 2, t(2, "TT2", "First") + t(2, "TP1", "Artist") + t(2, "TT2", "Second"),
         titleEdit(QStringLiteral("New")), t(2, "TT2", "New") + t(2, "TP1", "Artist")},
        {"2.4: a year in TYER, then TDRC", 4, t(4, "TYER", "1998") + t(4, "TPE1", "Artist") + t(4, "TDRC", "1998-05-01"),
         year, t(4, "TDRC", "1999") + t(4, "TPE1", "Artist")},
        {"2.3: a year in TDRC, then TYER", 3, t(3, "TDRC", "1998") + t(3, "TYER", "1998"), year, t(3, "TYER", "1999")},
        {"2.3: comments without description in two languages", 3,
         frame(3, "COMM", QByteArray("\0eng\0one", 8)) + described + frame(3, "COMM", QByteArray("\0deu\0zwei", 9)),
         comment, frame(3, "COMM", QByteArray("\0eng\0new", 8)) + described},
        {"2.4: two genres", 4, t(4, "TCON", "Rock") + t(4, "TCON", "Pop"), genre, t(4, "TCON", "Jazz")},
        {"2.3: two track frames", 3, t(3, "TRCK", "1") + t(3, "TIT2", "Title") + t(3, "TRCK", "2/9"), track,
         t(3, "TRCK", "5") + t(3, "TIT2", "Title")},
        {"2.3: two artists removed", 3, t(3, "TPE1", "One") + t(3, "TIT2", "Title") + t(3, "TPE1", "Two"), artist,
         t(3, "TIT2", "Title")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString song = path(QStringLiteral("song.mp3"));
        ASSERT_TRUE(writeAll(song, tag(c.version, c.frames, 256) + audio()));
        {
            OpenSong open(song);
            open.request.v2 = c.edit;
            const TagWriteResult result = WriteTags(open.request);
            ASSERT_TRUE(result.ok) << result.error.toStdString();
            EXPECT_FALSE(result.rewritten);
        }
        const QByteArray now = readAll(song);
        const qint64 size = tagSize(now);
        EXPECT_EQ(now.mid(10, size - 10), c.expected + QByteArray(size - 10 - c.expected.size(), '\0'));
        EXPECT_EQ(now.mid(size), audio());
    }
}

// A 2.4 header whose footer flag is set with no footer after the frames: the tag ends where
// its size says. A caller that counts ten bytes of footer for the flag alone is refused
// (ten bytes of audio would have become padding), and an edit, in place or grown, leaves
// every audio byte as it was.
TEST_F(TagWriter, FooterFlagWithoutAFooterLeavesTheAudio)
{
    const QByteArray oldTag = tag(4, frame(4, "TIT2", text(Latin1, "Old title")), 64, 0x10);
    const QString song = path(QStringLiteral("song.mp3"));
    const QByteArray original = oldTag + audio();
    ASSERT_TRUE(writeAll(song, original));
    {
        OpenSong open(song);
        ASSERT_EQ(open.request.v2Size, oldTag.size());
        open.request.v2Size += 10;
        open.request.v2 = titleEdit(QStringLiteral("New"));
        EXPECT_FALSE(WriteTags(open.request).ok);
    }
    EXPECT_EQ(readAll(song), original);
    for (const QString &title : {QStringLiteral("New"), QString(200, u'x')}) {
        SCOPED_TRACE(title.size());
        OpenSong open(song);
        open.request.v2 = titleEdit(title);
        const TagWriteResult result = WriteTags(open.request);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        const QByteArray now = readAll(song);
        EXPECT_EQ(now.mid(result.v2Size), audio());
        EXPECT_EQ(ParseID3v2Tag(now).fields.Title, title);
    }
}

// A file that starts with an ID3v2 tag the reader passes by (a header that is none, frames
// that cannot be told apart) is not written, not even its ID3v1 tag: the ID3v2 values players
// show would stay as they were. The reason names the tag.
TEST_F(TagWriter, UnreadableTagRefusesTheWrite)
{
    QByteArray revision = tag(3, frame(3, "TIT2", text(Latin1, "Old")), 64);
    revision[4] = char(0xff);
    QByteArray highBit = tag(3, frame(3, "TIT2", text(Latin1, "Old")), 64);
    highBit[9] = char(highBit[9] | 0x80);
    QByteArray version5 = tag(3, frame(3, "TIT2", text(Latin1, "Old")), 64);
    version5[3] = 5;
    QByteArray pastEnd = tag(3, frame(3, "TIT2", text(Latin1, "Old")), 64);
    pastEnd.replace(6, 4, sizeBytes(0x0fffff00, true));
    const QByteArray compressed22 = tag(2, frame(2, "TT2", text(Latin1, "Old")), 64, 0x40);
    const QByteArray end = audio() + Tag("Old");
    struct Case
    {
        const char *name;
        QByteArray tag;
        qint64 v2Size;      // the tag's size as the reader gives it
        bool headerRefused; // refused by its header alone
    };
    for (const Case &c : {Case{"revision byte 0xFF", revision, 0, true}, Case{"a size byte with the high bit", highBit, 0, true},
                          Case{"version 2.5", version5, 0, true},
                          Case{"past the file's end", pastEnd, pastEnd.size() + end.size(), true},
                          Case{"a compressed 2.2 tag", compressed22, compressed22.size(), false}}) {
        SCOPED_TRACE(c.name);
        const QString song = path(QStringLiteral("song.mp3"));
        const QByteArray bytes = c.tag + end;
        ASSERT_TRUE(writeAll(song, bytes));
        ASSERT_EQ(ParseID3v2Tag(bytes).size, c.v2Size);
        OpenSong open(song);
        open.request.v2Size = c.v2Size;
        open.request.v2 = titleEdit(QStringLiteral("New"));
        open.request.v1 = Tag("New");
        const TagWriteResult result = WriteTags(open.request);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.unreadableTag);
        EXPECT_TRUE(result.error.startsWith(u"the ID3v2 tag cannot be read: ")) << result.error.toStdString();
        EXPECT_EQ(readAll(song), bytes);
        EXPECT_EQ(CheckSongFile(open.fd, bytes.size()).ok, !c.headerRefused);
    }
}

// A file that is no MP3 (a picture named ".mp3") gets no tag appended; one whose audio
// starts after junk or zero bytes, or that holds frames and an ID3v1 tag alone, does.
TEST_F(TagWriter, OnlyMp3FilesAreWritten)
{
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + pictureData() + pictureData();
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool mp3;
    };
    const QByteArray frames = mpegFrames(6);
    for (const Case &c : {Case{"a PNG", png, false}, Case{"text", QByteArray(3000, 'x'), false},
                          Case{"frames", frames, true}, Case{"zero bytes, then frames", QByteArray(700, '\0') + frames, true},
                          Case{"frames and an ID3v1 tag", frames + Tag("Old"), true}}) {
        SCOPED_TRACE(c.name);
        const QString song = path(QStringLiteral("song.mp3"));
        ASSERT_TRUE(writeAll(song, c.bytes));
        OpenSong open(song);
        open.request.v1 = Tag("New");
        const TagWriteResult result = WriteTags(open.request);
        EXPECT_EQ(result.ok, c.mp3) << result.error.toStdString();
        EXPECT_EQ(result.notMpeg, !c.mp3);
        if (c.mp3) {
            EXPECT_EQ(readAll(song).right(128), Tag("New"));
        } else {
            EXPECT_TRUE(result.error.startsWith(u"not an MP3 file")) << result.error.toStdString();
            EXPECT_EQ(readAll(song), c.bytes);
        }
    }
}

// Where MPEG audio is found: a frame header whose next frame follows at its length, after
// junk or zero bytes; never a sync word with a field no frame has, two headers that do not
// follow each other, or a frame only past the first 16 KB.
TEST(MpegAudio, FindsTheFirstFrame)
{
    const auto run = [](const char *header, int length) { return mpegFrames(3, header, length); };
    const QByteArray mp3 = mpegFrames(3);
    const QByteArray riff = QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) + QByteArray(40, '\x01');
    struct Case
    {
        const char *name;
        QByteArray bytes;
        qint64 found;
        qint64 audioEnd = -1; // -1: the bytes' end
    };
    const Case cases[] = {
        {"MPEG-1 layer III", mp3, 0},
        {"padded frames of 418 bytes", run("\xff\xfb\x92\x00", 418), 0},
        {"MPEG-1 layer II, 192 kbit/s, 48 kHz", run("\xff\xfd\xa4\x00", 576), 0},
        {"MPEG-1 layer I, 384 kbit/s, 44.1 kHz", run("\xff\xff\xc0\x00", 416), 0},
        {"MPEG-2 layer III, 64 kbit/s, 22.05 kHz", run("\xff\xf3\x80\x00", 208), 0},
        {"MPEG-2.5 layer III, 8 kbit/s, 8 kHz", run("\xff\xe3\x18\x00", 72), 0},
        {"zero bytes first", QByteArray(1000, '\0') + mp3, 1000},
        {"a wrapper's header first", riff + mp3, riff.size()},
        {"a false sync word before the frames", QByteArray("\xff\xfb\x90\x00junk", 8) + mp3, 8},
        {"one frame that the audio ends in", mp3.left(300), 0},
        {"zero bytes, then one frame", QByteArray(20, '\0') + mp3.left(300), 20},
        {"one frame, the ID3v1 tag's place after it", mp3.left(417) + QByteArray(128, 'T'), 0, 417},
        {"junk, then one frame", QByteArray(20, 'j') + mp3.left(300), -1},
        {"reserved version", run("\xff\xeb\x90\x00", 417), -1},
        {"reserved layer", run("\xff\xf9\x90\x00", 417), -1},
        {"bitrate index 15", run("\xff\xfb\xf0\x00", 417), -1},
        {"free-format bitrate", run("\xff\xfb\x00\x00", 417), -1},
        {"reserved sample rate", run("\xff\xfb\x9c\x00", 417), -1},
        {"headers not a frame apart", run("\xff\xfb\x90\x00", 400), -1},
        {"the next frame at another sample rate", mp3.left(417) + run("\xff\xfb\x94\x00", 417), -1},
        {"frames after 16 KB of junk", QByteArray(kMpegAudioSearch + 1, 'j') + mp3, -1},
        {"frames within 16 KB", QByteArray(kMpegAudioSearch, 'j') + mp3, kMpegAudioSearch},
        {"nothing", QByteArray(), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindMpegAudio(c.bytes, c.audioEnd < 0 ? c.bytes.size() : c.audioEnd), c.found);
    }
}

// A tag that must grow makes a new file, which must get exactly what the old one had: the
// folder's default access list must not open a file that had no list of its own to another
// user, and a file's own list goes with it as it was.
TEST_F(TagWriter, RewriteKeepsTheExactAccessList)
{
    const QString setfacl = QStandardPaths::findExecutable(QStringLiteral("setfacl"));
    ASSERT_FALSE(setfacl.isEmpty()) << "setfacl (package acl) is needed";
    const QString folder = path(QStringLiteral("music"));
    ASSERT_TRUE(QDir(mDir.path()).mkdir(QStringLiteral("music")));
    const auto acl = [&](const QStringList &arguments) {
        QProcess process;
        process.start(setfacl, arguments);
        return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    };
    if (!acl({QStringLiteral("-d"), QStringLiteral("-m"), QStringLiteral("u:nobody:rwx"), folder}))
        GTEST_SKIP() << "the file system here keeps no access control lists";
    const auto accessList = [](const QString &file) {
        QByteArray value(1024, '\0');
        const ssize_t n = ::getxattr(QFile::encodeName(file).constData(), "system.posix_acl_access", value.data(),
                                     size_t(value.size()));
        return n < 0 ? QByteArray() : value.left(n);
    };
    struct Case
    {
        const char *name;
        mode_t mode;
        QString own; // the file's own access list entries ("" for none)
    };
    for (const Case &c : {Case{"no list of its own", 0660, {}}, Case{"a list of its own", 0640, "u:daemon:r,m::r"}}) {
        SCOPED_TRACE(c.name);
        const QString song = folder + QStringLiteral("/song.mp3");
        QFile::remove(song);
        ASSERT_TRUE(writeAll(song, songBytes(0)));
        ASSERT_TRUE(acl({QStringLiteral("-b"), song})); // the default list it was created with goes
        ASSERT_EQ(::chmod(QFile::encodeName(song).constData(), c.mode), 0);
        if (!c.own.isEmpty()) {
            ASSERT_TRUE(acl({QStringLiteral("-m"), c.own, song}));
        }
        const QByteArray list = accessList(song);
        const struct stat before = statOf(song);
        EXPECT_EQ(list.isEmpty(), c.own.isEmpty());
        {
            OpenSong open(song);
            open.request.v2 = titleEdit(QStringLiteral("A title that needs more room"));
            const TagWriteResult result = WriteTags(open.request);
            ASSERT_TRUE(result.ok) << result.error.toStdString();
            ASSERT_TRUE(result.rewritten);
        }
        const struct stat after = statOf(song);
        EXPECT_NE(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(accessList(song), list) << "the access list as it was, nobody added";
    }
}

} // namespace
