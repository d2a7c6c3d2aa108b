#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Builds the raw bytes of ID3v2 tags (versions 2.2, 2.3, 2.4) for test files: frames in
// each of the four text encodings, unsynchronisation (of the whole tag or of each frame),
// the extended header, the 2.4 footer, frame sizes written as plain integers (an encoder
// fault of 2.4 tags), padding. Only the byte layout is built here; no check of the content.
//
//     ID3v2Bytes tag;
//     tag.version = 4;
//     tag.frames = {TextFrame(4, "TIT2", {"Song"}, TextEncoding::Utf8), PictureFrame(4, 150000)};
//     tag.padding = 512;
//     QByteArray file = tag.bytes() + audio;

namespace id3v2 {

enum class TextEncoding : quint8 { Latin1 = 0, Utf16 = 1, Utf16BE = 2, Utf8 = 3 };

inline QByteArray BigEndian(quint32 value, int width)
{
    QByteArray bytes(width, '\0');
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        bytes[i] = char(value & 0xff);
    return bytes;
}

// 28 bits in four bytes of 7 bits each.
inline QByteArray Syncsafe(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 3; i >= 0; --i, value >>= 7)
        bytes[i] = char(value & 0x7f);
    return bytes;
}

// $FF followed by a byte of %111xxxxx or $00 gets a $00 between; a $FF at the end too.
inline QByteArray Unsynchronise(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size() + data.size() / 16 + 1);
    for (qsizetype i = 0; i < data.size(); ++i) {
        out += data[i];
        if (uchar(data[i]) == 0xff && (i + 1 == data.size() || uchar(data[i + 1]) >= 0xe0 || data[i + 1] == '\0'))
            out += '\0';
    }
    return out;
}

// A text in an encoding, without terminator. Utf16 starts with a byte order mark and is
// little-endian unless bigEndianUtf16.
inline QByteArray EncodeText(const QString &text, TextEncoding encoding, bool bigEndianUtf16 = false)
{
    switch (encoding) {
    case TextEncoding::Latin1:
        return text.toLatin1();
    case TextEncoding::Utf8:
        return text.toUtf8();
    case TextEncoding::Utf16:
    case TextEncoding::Utf16BE: {
        const bool big = encoding == TextEncoding::Utf16BE || bigEndianUtf16;
        QByteArray bytes;
        if (encoding == TextEncoding::Utf16)
            bytes += big ? QByteArray("\xfe\xff", 2) : QByteArray("\xff\xfe", 2);
        for (QChar c : text) {
            const char high = char(c.unicode() >> 8);
            const char low = char(c.unicode() & 0xff);
            bytes += big ? high : low;
            bytes += big ? low : high;
        }
        return bytes;
    }
    }
    return {};
}

inline QByteArray Terminator(TextEncoding encoding)
{
    return encoding == TextEncoding::Utf16 || encoding == TextEncoding::Utf16BE ? QByteArray(2, '\0')
                                                                                 : QByteArray(1, '\0');
}

// The id a frame has in a version: 2.2 ids for the 2.3/2.4 ones the tests use.
inline QByteArray FrameId(int version, const QByteArray &id)
{
    if (version != 2)
        return id;
    static const QList<std::pair<QByteArray, QByteArray>> ids = {
        {"TIT2", "TT2"}, {"TPE1", "TP1"}, {"TALB", "TAL"}, {"TYER", "TYE"}, {"TRCK", "TRK"},
        {"TCON", "TCO"}, {"COMM", "COM"}, {"APIC", "PIC"}, {"TCOM", "TCM"}, {"PRIV", "PRV"}};
    for (const auto &[newer, older] : ids)
        if (newer == id)
            return older;
    return id;
}

struct ID3v2Frame
{
    QByteArray id;      // 3 characters in 2.2, 4 in 2.3 / 2.4
    QByteArray content; // as the frame holds it before frame-level unsynchronisation
    // The two flag bytes (2.3 / 2.4); in 2.4 the unsynchronisation (0x0002) and data length
    // (0x0001) bits are set by ID3v2Bytes when it applies them.
    quint16 flags = 0;
};

// A text frame: the encoding byte, then the values, separated (2.4) by the terminator.
inline ID3v2Frame TextFrame(int version, const QByteArray &id, const QStringList &values,
                            TextEncoding encoding = TextEncoding::Latin1)
{
    QByteArray content(1, char(encoding));
    for (qsizetype i = 0; i < values.size(); ++i)
        content += (i > 0 ? Terminator(encoding) : QByteArray()) + EncodeText(values[i], encoding);
    return {FrameId(version, id), content};
}

// A comment: encoding, language, description, then the text.
inline ID3v2Frame CommentFrame(int version, const QString &description, const QString &text,
                               TextEncoding encoding = TextEncoding::Latin1, const QByteArray &language = "eng")
{
    return {FrameId(version, "COMM"), char(encoding) + language.left(3) + EncodeText(description, encoding)
                                          + Terminator(encoding) + EncodeText(text, encoding)};
}

// Picture-like content of n bytes that has $FF bytes an unsynchronisation must escape.
inline QByteArray PictureData(int n)
{
    QByteArray data(n, '\0');
    quint32 seed = 12345;
    for (int i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        data[i] = i % 97 == 0 ? char(0xff) : char(seed >> 16);
    }
    return data;
}

// A cover picture (APIC, or PIC in 2.2) whose frame content is about `size` bytes.
inline ID3v2Frame PictureFrame(int version, int size)
{
    const QByteArray head = version == 2 ? QByteArray("\0JPG\x03\0", 6) : QByteArray("\0image/jpeg\0\x03\0", 14);
    return {FrameId(version, "APIC"), head + PictureData(std::max(0, size - int(head.size())))};
}

struct ID3v2Bytes
{
    int version = 3; // 2, 3 or 4
    QList<ID3v2Frame> frames;
    int padding = 0;
    // Tag-level unsynchronisation flag. 2.2 / 2.3: the whole tag after its header is
    // unsynchronised. 2.4: every frame is unsynchronised (and flagged so, unless
    // frameFlags is false).
    bool unsync = false;
    // 2.4: each frame unsynchronised with its own flag (tag flag clear unless unsync).
    bool frameUnsync = false;
    bool frameFlags = true;
    // 2.4: each frame gets a data length indicator.
    bool dataLength = false;
    bool extendedHeader = false; // 2.3: 10 bytes with a CRC; 2.4: 12 bytes, with a CRC
    bool footer = false;         // 2.4
    bool plainSizes = false;     // 2.4 frame sizes written as plain integers (the fault)
    // A tag size to write instead of the real one (for tags that claim more than they hold).
    qint64 claimedSize = -1;

    QByteArray frameBytes(const ID3v2Frame &frame) const
    {
        if (version == 2)
            return frame.id.left(3) + BigEndian(quint32(frame.content.size()), 3) + frame.content;
        QByteArray content = frame.content;
        quint16 flags = frame.flags;
        if (version == 4) {
            const bool unsynchronised = unsync || frameUnsync;
            if (dataLength)
                flags |= 0x0001;
            if (unsynchronised && (frameFlags || frameUnsync))
                flags |= 0x0002;
            QByteArray body = unsynchronised ? Unsynchronise(content) : content;
            content = (dataLength ? Syncsafe(quint32(content.size())) : QByteArray()) + body;
        }
        const quint32 size = quint32(content.size());
        const QByteArray sizeBytes = version == 4 && !plainSizes ? Syncsafe(size) : BigEndian(size, 4);
        return frame.id.left(4) + sizeBytes + BigEndian(flags, 2) + content;
    }

    QByteArray bytes() const
    {
        QByteArray body;
        if (extendedHeader)
            body += version == 3 ? BigEndian(6 + 4, 4) + QByteArray("\x80\0", 2) + BigEndian(quint32(padding), 4)
                                       + BigEndian(0xdeadbeef, 4)
                                 : Syncsafe(12) + QByteArray("\x01\x20\x05\x01\x02\x03\x04\x05", 8);
        for (const ID3v2Frame &frame : frames)
            body += frameBytes(frame);
        if (!footer)
            body += QByteArray(padding, '\0');
        if (unsync && version < 4)
            body = Unsynchronise(body);
        char flags = 0;
        if (unsync)
            flags |= char(0x80);
        if (extendedHeader)
            flags |= 0x40;
        if (footer)
            flags |= 0x10;
        const quint32 size = claimedSize >= 0 ? quint32(claimedSize) : quint32(body.size());
        const QByteArray tail = QByteArray(1, char(version)) + '\0' + flags + Syncsafe(size);
        return "ID3" + tail + body + (footer ? "3DI" + tail : QByteArray());
    }
};

} // namespace id3v2
