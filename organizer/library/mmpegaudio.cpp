#include "mmpegaudio.h"

#include <cstring>
#include <limits>

namespace {

// kbit/s by [MPEG 1 or not][layer - 1][bitrate index]; index 0 (free format) and 15
// (invalid) are 0.
constexpr short kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};

// MPEG 1's rates; MPEG 2 has half of each, MPEG 2.5 a quarter.
constexpr int kSampleRates[3] = {44100, 48000, 32000};

quint32 bigEndian32(const uchar *p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

// The next frame's header agrees in what a stream keeps from frame to frame.
bool sameStream(const MpegFrameHeader &a, const MpegFrameHeader &b)
{
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

struct VbrFields
{
    MpegVbrHeader kind = MpegVbrHeader::None;
    qint64 frames = -1; // -1: not given
    qint64 bytes = -1;
    int delay = 0;      // samples the encoder added before and after the audio (LAME tag)
    int padding = 0;
};

// LAME's tag after a Xing or Info header's fields: a 9-byte version ("LAME3.100",
// "L3.99r", or FFmpeg's "Lavf"/"Lavc" in the same layout), and 21 bytes after its start
// the encoder's delay and padding, 12 bits each. Versions before 3.90 wrote no such tag.
void readLameTag(const uchar *frame, qsizetype available, qsizetype at, VbrFields *fields)
{
    if (at + 24 > available)
        return;
    const char *version = reinterpret_cast<const char *>(frame + at);
    const bool lame = std::memcmp(version, "LAME", 4) == 0 || std::memcmp(version, "L3.99", 5) == 0;
    if (!lame && std::memcmp(version, "Lavf", 4) != 0 && std::memcmp(version, "Lavc", 4) != 0)
        return;
    if (std::memcmp(version, "LAME3.", 6) == 0) {
        int minor = 0;
        for (int i = 6; i < 9 && version[i] >= '0' && version[i] <= '9'; ++i)
            minor = minor * 10 + (version[i] - '0');
        if (minor < 90)
            return;
    }
    const uchar *p = frame + at + 21;
    fields->delay = p[0] << 4 | p[1] >> 4;
    fields->padding = (p[1] & 0x0F) << 8 | p[2];
}

// A Xing/Info header at offset at of the frame starting at frame (bytes available).
bool readXing(const uchar *frame, qsizetype available, int at, VbrFields *out)
{
    if (at + 8 > available)
        return false;
    const uchar *p = frame + at;
    MpegVbrHeader kind;
    if (std::memcmp(p, "Xing", 4) == 0)
        kind = MpegVbrHeader::Xing;
    else if (std::memcmp(p, "Info", 4) == 0)
        kind = MpegVbrHeader::Info;
    else
        return false;
    const quint32 flags = bigEndian32(p + 4);
    qsizetype field = at + 8;
    VbrFields fields;
    fields.kind = kind;
    if (flags & 1) {
        if (field + 4 > available)
            return false;
        fields.frames = bigEndian32(frame + field);
        field += 4;
    }
    if (flags & 2) {
        if (field + 4 > available)
            return false;
        fields.bytes = bigEndian32(frame + field);
        field += 4;
    }
    field += (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0); // seek table, quality
    readLameTag(frame, available, field, &fields);
    *out = fields;
    return true;
}

// The VBRI header of Fraunhofer's encoder: 32 bytes after the frame header, whatever the
// channel mode; its byte count at +10 and frame count at +14.
bool readVbri(const uchar *frame, qsizetype available, VbrFields *out)
{
    constexpr int at = 36;
    if (at + 18 > available || std::memcmp(frame + at, "VBRI", 4) != 0)
        return false;
    out->kind = MpegVbrHeader::Vbri;
    out->bytes = bigEndian32(frame + at + 10);
    out->frames = bigEndian32(frame + at + 14);
    return true;
}

// The VBR header of the frame starting at frame, when it has one.
VbrFields vbrHeaderOf(const MpegFrameHeader &header, const uchar *frame, qsizetype available)
{
    VbrFields fields;
    available = qMin<qsizetype>(available, header.frameBytes);
    if (header.layer != 3)
        return fields;
    if (readXing(frame, available, header.xingOffset(), &fields))
        return fields;
    if (header.crc && readXing(frame, available, header.xingOffset() + 2, &fields))
        return fields;
    readVbri(frame, available, &fields);
    return fields;
}

qint64 roundedDivision(qint64 numerator, qint64 denominator)
{
    return (numerator + denominator / 2) / denominator;
}

} // namespace

int MpegFrameHeader::xingOffset() const
{
    const bool mono = channelMode == 3;
    if (version == MpegVersion::Mpeg1)
        return 4 + (mono ? 17 : 32);
    return 4 + (mono ? 9 : 17);
}

std::optional<MpegFrameHeader> ParseMpegFrameHeader(QByteArrayView bytes)
{
    if (bytes.size() < 4)
        return std::nullopt;
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    const int emphasis = p[3] & 3;
    if (versionBits == 1 || layerBits == 0 || rateIndex == 3 || emphasis == 2)
        return std::nullopt;
    MpegFrameHeader header;
    header.version = versionBits == 3 ? MpegVersion::Mpeg1 : versionBits == 2 ? MpegVersion::Mpeg2 : MpegVersion::Mpeg25;
    header.layer = 4 - layerBits;
    const bool mpeg1 = header.version == MpegVersion::Mpeg1;
    header.bitrateKbps = kBitrates[mpeg1 ? 0 : 1][header.layer - 1][bitrateIndex];
    if (header.bitrateKbps == 0)
        return std::nullopt;
    header.sampleRate = kSampleRates[rateIndex] >> (mpeg1 ? 0 : header.version == MpegVersion::Mpeg2 ? 1 : 2);
    header.crc = (p[1] & 1) == 0;
    header.padding = (p[2] >> 1) & 1;
    header.channelMode = p[3] >> 6;
    const int bitrate = header.bitrateKbps * 1000;
    if (header.layer == 1) {
        header.samplesPerFrame = 384;
        header.frameBytes = (12 * bitrate / header.sampleRate + header.padding) * 4;
    } else {
        // Layer III in MPEG 2 and 2.5 has half the samples a frame, hence half the bytes.
        header.samplesPerFrame = header.layer == 3 && !mpeg1 ? 576 : 1152;
        header.frameBytes = header.samplesPerFrame / 8 * bitrate / header.sampleRate + header.padding;
    }
    return header;
}

std::optional<MpegFrame> FindMpegFrame(QByteArrayView bytes, qsizetype lastStart)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype size = bytes.size();
    if (lastStart < 0)
        lastStart = size;
    qsizetype firstNonZero = 0; // bytes before it are all zero
    while (firstNonZero < size && data[firstNonZero] == 0)
        ++firstNonZero;
    for (qsizetype at = 0; at + 4 <= size && at <= lastStart; ++at) {
        if (data[at] != 0xFF) {
            const void *sync = std::memchr(data + at, 0xFF, size_t(size - at - 3));
            if (!sync)
                break;
            at = static_cast<const uchar *>(sync) - data;
            if (at > lastStart)
                break;
        }
        // Runs of 0xFF (padding some writers leave) fail here, before the whole header is read.
        if ((data[at + 1] & 0xE0) != 0xE0 || (data[at + 2] & 0xF0) == 0xF0)
            continue;
        const std::optional<MpegFrameHeader> header = ParseMpegFrameHeader(bytes.sliced(at, 4));
        if (!header)
            continue;
        const qsizetype next = at + header->frameBytes;
        if (next + 4 <= size) {
            const std::optional<MpegFrameHeader> following = ParseMpegFrameHeader(bytes.sliced(next, 4));
            if (following && sameStream(*header, *following))
                return MpegFrame{at, *header};
            continue;
        }
        if (at <= firstNonZero || vbrHeaderOf(*header, data + at, size - at).kind != MpegVbrHeader::None)
            return MpegFrame{at, *header};
    }
    return std::nullopt;
}

qint64 FindMpegAudio(QByteArrayView bytes, qint64 audioEnd)
{
    const std::optional<MpegFrame> frame = FindMpegFrame(bytes.first(qBound<qint64>(0, audioEnd, bytes.size())), kMpegAudioSearch);
    return frame ? frame->offset : -1;
}

bool HoldsMpegAudio(QByteArrayView bytes)
{
    return FindMpegAudio(bytes, bytes.size()) >= 0;
}

std::optional<MpegAudioInfo> ReadMpegAudioInfo(QByteArrayView head, qint64 audioSize)
{
    const std::optional<MpegFrame> frame = FindMpegFrame(head);
    if (!frame)
        return std::nullopt;
    const MpegFrameHeader &header = frame->header;
    MpegAudioInfo info;
    info.sampleRate = header.sampleRate;
    info.channels = header.channels();
    info.audioOffset = frame->offset;
    const qint64 audioBytes = qMax<qint64>(0, audioSize - frame->offset);

    const VbrFields vbr = vbrHeaderOf(header, reinterpret_cast<const uchar *>(head.data()) + frame->offset,
                                      head.size() - frame->offset);
    info.vbrHeader = vbr.kind;
    if (vbr.frames > 0) {
        const qint64 samples = vbr.frames * header.samplesPerFrame;
        // The bitrate over every frame counted; the length without what the encoder added
        // (a delay and padding larger than the audio are wrong, and left out).
        const qint64 played = vbr.delay + vbr.padding < samples ? samples - vbr.delay - vbr.padding : samples;
        info.lengthMs = int(qMin<qint64>(roundedDivision(played * 1000, header.sampleRate), std::numeric_limits<int>::max()));
        // A Xing or Info header's frame holds no audio, but its byte count includes it.
        qint64 bytes = vbr.bytes > 0 ? vbr.bytes : audioBytes;
        if (vbr.kind != MpegVbrHeader::Vbri)
            bytes = qMax<qint64>(0, bytes - header.frameBytes);
        info.bitrateKbps = int(roundedDivision(bytes * 8 * header.sampleRate, samples * 1000));
        return info;
    }
    info.estimated = true;
    info.bitrateKbps = header.bitrateKbps;
    info.lengthMs = int(qMin<qint64>(roundedDivision(audioBytes * 8, header.bitrateKbps), std::numeric_limits<int>::max()));
    return info;
}
