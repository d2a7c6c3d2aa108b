#include "mmpegaudio.h"

#include <QByteArray>

#include <gtest/gtest.h>

// The MPEG audio after the tags: frame headers, the first frame found, length and bitrate
// from Xing, Info and VBRI headers or estimated from the size. The streams are built here
// frame by frame; the frame sizes in the tables are the standard's, worked out by hand.

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

QByteArray bigEndian32(quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(bytes, 4);
}

// One frame: the header, then zero bytes (side information and audio) up to its size.
QByteArray frame(const char *header, int frameBytes)
{
    QByteArray out = hex(header);
    out.append(frameBytes - out.size(), '\0');
    return out;
}

// The frame with bytes put in at offset.
QByteArray with(QByteArray frame, int offset, const QByteArray &bytes)
{
    frame.replace(offset, bytes.size(), bytes);
    return frame;
}

// A Xing or Info header with the frame count and byte count (flags 1 and 2).
QByteArray xing(const char *tag, quint32 frames, quint32 bytes)
{
    return QByteArray(tag) + bigEndian32(3) + bigEndian32(frames) + bigEndian32(bytes);
}

// A Xing or Info header with every field, as LAME writes it, and LAME's tag after it: the
// version, and 21 bytes on the encoder's delay and padding (12 bits each).
QByteArray lameXing(const char *tag, quint32 frames, quint32 bytes, const char *version, int delay, int padding)
{
    QByteArray out = QByteArray(tag) + bigEndian32(15) + bigEndian32(frames) + bigEndian32(bytes) + QByteArray(100, '\x10')
        + bigEndian32(57);
    out += QByteArray(version).leftJustified(9, '\0') + QByteArray(12, '\0');
    const char gap[3] = {char(delay >> 4), char((delay & 15) << 4 | padding >> 8), char(padding)};
    return out + QByteArray(gap, 3);
}

// Fraunhofer's VBRI header: version 1, delay, quality, bytes, frames, then an empty table.
QByteArray vbri(quint32 bytes, quint32 frames)
{
    return QByteArray("VBRI") + hex("0001 0000 0050") + bigEndian32(bytes) + bigEndian32(frames) + QByteArray(8, '\0');
}

QByteArray frames(const char *header, int frameBytes, int count)
{
    return frame(header, frameBytes).repeated(count);
}

// Headers used below (frame bytes without padding).
constexpr const char *kMpeg1Stereo = "FFFB9000";   // MPEG 1 layer III, 128 kbit/s, 44100 Hz: 417
constexpr const char *kMpeg1Padded = "FFFB9200";   // the same with padding: 418
constexpr const char *kMpeg1Mono = "FFFB90C0";     // mono: 417
constexpr const char *kMpeg1Crc = "FFFA9000";      // with a CRC after the header: 417
constexpr const char *kMpeg2Mono = "FFF380C0";     // MPEG 2 layer III, 64 kbit/s, 22050 Hz, mono: 208
constexpr const char *kMpeg2Stereo = "FFF38400";   // MPEG 2 layer III, 64 kbit/s, 24000 Hz: 192
constexpr const char *kMpeg25Stereo = "FFE34800";  // MPEG 2.5 layer III, 32 kbit/s, 8000 Hz: 288
constexpr const char *kLayer2 = "FFFDC400";        // MPEG 1 layer II, 256 kbit/s, 48000 Hz: 768
constexpr const char *kLayer1 = "FFFFC000";        // MPEG 1 layer I, 384 kbit/s, 44100 Hz: 416

struct HeaderCase
{
    const char *bytes;
    bool valid;
    MpegVersion version = MpegVersion::Mpeg1;
    int layer = 0;
    int bitrate = 0;
    int sampleRate = 0;
    int channels = 0;
    int frameBytes = 0;
    int samples = 0;
    int xingOffset = 0;
};

TEST(MpegFrameHeader, ReadsEveryVersionAndLayerAndRejectsReservedValues)
{
    const HeaderCase cases[] = {
        {kMpeg1Stereo, true, MpegVersion::Mpeg1, 3, 128, 44100, 2, 417, 1152, 36},
        {kMpeg1Padded, true, MpegVersion::Mpeg1, 3, 128, 44100, 2, 418, 1152, 36},
        {kMpeg1Mono, true, MpegVersion::Mpeg1, 3, 128, 44100, 1, 417, 1152, 21},
        {"FFFB5040", true, MpegVersion::Mpeg1, 3, 64, 44100, 2, 208, 1152, 36},   // joint stereo
        {"FFFBE480", true, MpegVersion::Mpeg1, 3, 320, 48000, 2, 960, 1152, 36},  // dual channel
        {"FFFB1800", true, MpegVersion::Mpeg1, 3, 32, 32000, 2, 144, 1152, 36},
        {kMpeg2Mono, true, MpegVersion::Mpeg2, 3, 64, 22050, 1, 208, 576, 13},
        {kMpeg2Stereo, true, MpegVersion::Mpeg2, 3, 64, 24000, 2, 192, 576, 21},
        {"FFF3E800", true, MpegVersion::Mpeg2, 3, 160, 16000, 2, 720, 576, 21},
        {kMpeg25Stereo, true, MpegVersion::Mpeg25, 3, 32, 8000, 2, 288, 576, 21},
        {"FFE314C0", true, MpegVersion::Mpeg25, 3, 8, 12000, 1, 48, 576, 13},
        {"FFE31000", true, MpegVersion::Mpeg25, 3, 8, 11025, 2, 52, 576, 21},
        {kLayer2, true, MpegVersion::Mpeg1, 2, 256, 48000, 2, 768, 1152, 36},
        {"FFF5E800", true, MpegVersion::Mpeg2, 2, 160, 16000, 2, 1440, 1152, 21}, // MPEG 2 layer II
        {kLayer1, true, MpegVersion::Mpeg1, 1, 384, 44100, 2, 416, 384, 36},
        {"FFFFC200", true, MpegVersion::Mpeg1, 1, 384, 44100, 2, 420, 384, 36},   // padding is 4 bytes
        {"FFF7E000", true, MpegVersion::Mpeg2, 1, 256, 22050, 2, 556, 384, 21},   // MPEG 2 layer I
        {"FFFBF000", false},  // bitrate index 15
        {"FFFB0000", false},  // free format
        {"FFFB9C00", false},  // sample rate index 3
        {"FFEB9000", false},  // version 01 (reserved)
        {"FFF99000", false},  // layer 00 (reserved)
        {"FFFB9002", false},  // emphasis 10 (reserved)
        {"FFDB9000", false},  // 10 sync bits, not 11
        {"FEFB9000", false},
        {"FFFB90", false},    // three bytes
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::optional<MpegFrameHeader> header = ParseMpegFrameHeader(hex(c.bytes));
        ASSERT_EQ(header.has_value(), c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(header->version, c.version);
        EXPECT_EQ(header->layer, c.layer);
        EXPECT_EQ(header->bitrateKbps, c.bitrate);
        EXPECT_EQ(header->sampleRate, c.sampleRate);
        EXPECT_EQ(header->channels(), c.channels);
        EXPECT_EQ(header->frameBytes, c.frameBytes);
        EXPECT_EQ(header->samplesPerFrame, c.samples);
        EXPECT_EQ(header->xingOffset(), c.xingOffset);
    }
}

struct Expected
{
    int lengthMs;
    int bitrate;
    int sampleRate;
    int channels;
    bool estimated;
    MpegVbrHeader vbr;
    qsizetype offset = 0;
};

struct AudioCase
{
    const char *name;
    QByteArray head;
    qint64 audioSize;
    std::optional<Expected> expected;
};

TEST(MpegAudioInfo, LengthAndBitrateFromTheHeadersOrEstimated)
{
    using enum MpegVbrHeader;
    const QByteArray cbr = frames(kMpeg1Stereo, 417, 10);
    const AudioCase cases[] = {
        // 100 frames of 417 bytes at 128 kbit/s: 41700 * 8 / 128 = 2606.25 ms.
        {"CBR without a header: estimated", cbr, 41700, Expected{2606, 128, 44100, 2, true, None}},
        {"padded and unpadded frames alternate", (frame(kMpeg1Padded, 418) + frame(kMpeg1Stereo, 417)).repeated(5),
         41750, Expected{2609, 128, 44100, 2, true, None}},
        // 3000 frames: 3000 * 1152 / 44100 s = 78367 ms; 2351020 bytes over it: 240 kbit/s.
        {"VBR with Xing", with(frame(kMpeg1Stereo, 417), 36, xing("Xing", 3000, 2351020)) + cbr, 2351020,
         Expected{78367, 240, 44100, 2, false, Xing}},
        // LAME's tag: 576 + 1000 samples fewer, 3454424 / 44100 s; the bitrate over all frames.
        {"LAME's delay and padding left out",
         with(frame(kMpeg1Stereo, 417), 36, lameXing("Xing", 3000, 2351020, "LAME3.100", 576, 1000)) + cbr, 2351020,
         Expected{78332, 240, 44100, 2, false, Xing}},
        {"the same from FFmpeg, in MPEG 2.5",
         with(frame(kMpeg25Stereo, 288), 21, lameXing("Info", 100, 28800, "Lavf58.76", 576, 1000)) + frames(kMpeg25Stereo, 288, 3),
         28800, Expected{7003, 32, 8000, 2, false, Info}},
        {"LAME before 3.90 wrote no delay",
         with(frame(kMpeg1Stereo, 417), 36, lameXing("Xing", 3000, 2351020, "LAME3.80 ", 576, 1000)) + cbr, 2351020,
         Expected{78367, 240, 44100, 2, false, Xing}},
        {"a delay and padding longer than the audio are ignored",
         with(frame(kMpeg1Stereo, 417), 36, lameXing("Xing", 1, 2000, "L3.99r", 2000, 2000)) + cbr, 2000,
         Expected{26, 485, 44100, 2, false, Xing}},
        // 10 frames of 417 bytes (4170 bytes over 261 ms) and the header's own frame.
        {"the Info frame itself is not audio", with(frame(kMpeg1Stereo, 417), 36, xing("Info", 10, 4587)) + cbr, 4587,
         Expected{261, 128, 44100, 2, false, Info}},
        // The header's byte count wins over the size the caller gives.
        {"Xing's byte count over audioSize", with(frame(kMpeg1Stereo, 417), 36, xing("Xing", 3000, 2351020)) + cbr,
         9999999, Expected{78367, 240, 44100, 2, false, Xing}},
        // Mono MPEG 1 side information is 17 bytes: the header sits at 21.
        {"CBR with Info, mono", with(frame(kMpeg1Mono, 417), 21, xing("Info", 500, 208917)) + frames(kMpeg1Mono, 417, 3),
         208917, Expected{13061, 128, 44100, 1, false, Info}},
        {"Xing behind a CRC", with(frame(kMpeg1Crc, 417), 38, xing("Xing", 3000, 2351020)) + frames(kMpeg1Crc, 417, 2),
         2351020, Expected{78367, 240, 44100, 2, false, Xing}},
        {"VBRI", with(frame(kMpeg1Stereo, 417), 36, vbri(3000000, 5000)) + cbr, 3000000,
         Expected{130612, 184, 44100, 2, false, Vbri}},
        {"VBRI in a mono frame is still at 36", with(frame(kMpeg1Mono, 417), 36, vbri(3000000, 5000)) + frames(kMpeg1Mono, 417, 2),
         3000000, Expected{130612, 184, 44100, 1, false, Vbri}},
        // MPEG 2 mono: 9 bytes of side information; 576 samples a frame.
        {"MPEG 2 mono Xing", with(frame(kMpeg2Mono, 208), 13, xing("Xing", 1000, 180000)) + frames(kMpeg2Mono, 208, 3),
         180000, Expected{26122, 55, 22050, 1, false, Xing}},
        {"MPEG 2 stereo Xing", with(frame(kMpeg2Stereo, 192), 21, xing("Xing", 2000, 600000)) + frames(kMpeg2Stereo, 192, 3),
         600000, Expected{48000, 100, 24000, 2, false, Xing}},
        {"MPEG 2.5 Xing", with(frame(kMpeg25Stereo, 288), 21, xing("Xing", 100, 28800)) + frames(kMpeg25Stereo, 288, 3),
         28800, Expected{7200, 32, 8000, 2, false, Xing}},
        // A header at another mode's offset is not one.
        {"Xing at the stereo offset of a mono frame", with(frame(kMpeg1Mono, 417), 36, xing("Xing", 3000, 2351020)) + frames(kMpeg1Mono, 417, 2),
         41700, Expected{2606, 128, 44100, 1, true, None}},
        {"Xing at the mono offset of a stereo frame", with(frame(kMpeg1Stereo, 417), 21, xing("Xing", 3000, 2351020)) + cbr,
         41700, Expected{2606, 128, 44100, 2, true, None}},
        {"Xing without a frame count: estimated",
         with(frame(kMpeg1Stereo, 417), 36, QByteArray("Xing") + bigEndian32(2) + bigEndian32(2351020)) + cbr, 41700,
         Expected{2606, 128, 44100, 2, true, Xing}},
        {"layer II", frames(kLayer2, 768, 5), 38400, Expected{1200, 256, 48000, 2, true, None}},
        {"layer I", frames(kLayer1, 416, 5), 20800, Expected{433, 384, 44100, 2, true, None}},
        // What comes before the first frame is not audio: 42400 - 700 bytes remain.
        {"junk before the first frame", QByteArray(300, '\0') + QByteArray(400, 'x') + cbr, 42400,
         Expected{2606, 128, 44100, 2, true, None, 700}},
        {"a sync byte in junk", QByteArray("\xff\xfb\x00\x00\xff\xe0junk", 10) + cbr, 41710,
         Expected{2606, 128, 44100, 2, true, None, 10}},
        // A header-like four bytes whose next frame is garbage is passed over.
        {"a false sync followed by garbage", with(QByteArray(1000, 'g'), 0, hex(kMpeg1Stereo)) + cbr, 42700,
         Expected{2606, 128, 44100, 2, true, None, 1000}},
        {"only a false sync followed by garbage", with(QByteArray(1000, 'g'), 0, hex(kMpeg1Stereo)), 1000, std::nullopt},
        {"the next header at another sample rate", frame(kMpeg1Stereo, 417) + frame("FFFB9400", 384), 801, std::nullopt},
        {"the next header of another layer", frame(kMpeg1Stereo, 417) + frame(kLayer2, 768), 1185, std::nullopt},
        // Cut short: a frame at the very start is taken on its own.
        {"truncated after one header", frame(kMpeg1Stereo, 417).first(100), 41700, Expected{2606, 128, 44100, 2, true, None}},
        {"truncated Xing frame: the header's own tag counts",
         QByteArray(50, 'j') + with(frame(kMpeg1Stereo, 417), 36, xing("Xing", 3000, 2351020)).first(60), 2351070,
         Expected{78367, 240, 44100, 2, false, Xing, 50}},
        {"truncated Xing header: its fields cut off", with(frame(kMpeg1Stereo, 417), 36, xing("Xing", 3000, 2351020)).first(44),
         41700, Expected{2606, 128, 44100, 2, true, None}},
        {"truncated after junk and one header", QByteArray(50, 'j') + frame(kMpeg1Stereo, 417).first(100), 41750, std::nullopt},
        {"three bytes", hex("FFFB90"), 3, std::nullopt},
        {"nothing", QByteArray(), 0, std::nullopt},
        {"zeros", QByteArray(4096, '\0'), 4096, std::nullopt},
    };
    for (const AudioCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<MpegAudioInfo> info = ReadMpegAudioInfo(c.head, c.audioSize);
        ASSERT_EQ(info.has_value(), c.expected.has_value());
        if (!info)
            continue;
        EXPECT_EQ(info->lengthMs, c.expected->lengthMs);
        EXPECT_EQ(info->bitrateKbps, c.expected->bitrate);
        EXPECT_EQ(info->sampleRate, c.expected->sampleRate);
        EXPECT_EQ(info->channels, c.expected->channels);
        EXPECT_EQ(info->estimated, c.expected->estimated);
        EXPECT_EQ(info->vbrHeader, c.expected->vbr);
        EXPECT_EQ(info->audioOffset, c.expected->offset);
    }
}

// Bytes where no MP3 audio starts: a plain scan over pseudo-random bytes must find no
// frame, since a frame counts only with its successor in place.
QByteArray noise(int size, quint32 seed)
{
    QByteArray out(size, '\0');
    for (char &c : out) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    return out;
}

TEST(MpegAudioInfo, HoldsMpegAudioTellsAudioFromOtherData)
{
    const QByteArray cbr = frames(kMpeg1Stereo, 417, 10);
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool holds;
    } cases[] = {
        {"CBR frames", cbr, true},
        {"frames after a little junk", QByteArray(1000, '\0') + cbr, true},
        {"frames past the first 16 KB", QByteArray(kMpegAudioSearch + 1, '\0') + cbr, false},
        {"a WAV file", QByteArray("RIFF\x24\x08\0\0WAVEfmt ", 16) + noise(8000, 1), false},
        {"a FLAC file", QByteArray("fLaC\0\0\0\x22", 8) + noise(8000, 2), false},
        {"noise", noise(65536, 3), false},
        {"a sync at the start, then garbage", with(noise(8000, 4), 0, hex(kMpeg1Stereo)), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HoldsMpegAudio(c.bytes), c.holds);
        // The same rule as the length's: audio where one is found.
        EXPECT_EQ(ReadMpegAudioInfo(c.bytes.first(qMin(c.bytes.size(), kMpegAudioSearch)), c.bytes.size()).has_value(),
                  c.holds);
    }
    // The whole of the bytes is searched when given: the frame past 16 KB is found there.
    const QByteArray late = QByteArray(kMpegAudioSearch + 1, '\0') + cbr;
    ASSERT_TRUE(FindMpegFrame(late));
    EXPECT_EQ(FindMpegFrame(late)->offset, kMpegAudioSearch + 1);
}

} // namespace
