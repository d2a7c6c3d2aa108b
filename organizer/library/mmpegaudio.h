#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// The MPEG audio in an MP3 file: its first frame header, the length and the average bitrate.
//
// A scan reads this for every song, so it works on bytes the caller already holds (the
// first few KB after the ID3v2 tag) and allocates nothing.

enum class MpegVersion : quint8 { Mpeg1, Mpeg2, Mpeg25 };

// One frame header's four bytes, read.
struct MpegFrameHeader
{
    MpegVersion version = MpegVersion::Mpeg1;
    int layer = 0;           // 1, 2 or 3
    int bitrateKbps = 0;     // never 0: a free-format frame is not taken
    int sampleRate = 0;      // Hz
    bool padding = false;
    bool crc = false;        // a 16-bit CRC follows the header
    int channelMode = 0;     // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    int frameBytes = 0;      // the whole frame, header and padding included
    int samplesPerFrame = 0; // 384, 1152 or 576

    int channels() const { return channelMode == 3 ? 1 : 2; }
    // Where a Xing or Info header starts in a layer III frame: after the 4-byte header and
    // the side information (32 or 17 bytes in MPEG 1, 17 or 9 in MPEG 2 and 2.5, the
    // smaller for mono). Decoders look there whether or not a CRC follows the header;
    // ReadMpegAudioInfo also looks 2 bytes further in a frame with a CRC.
    int xingOffset() const;
};

// The header in the first four bytes of bytes; nullopt when they are none: no 11-bit sync,
// a reserved version, layer, sample rate or emphasis, bitrate index 15 (invalid) or 0
// (free format, whose frame length the header does not say).
std::optional<MpegFrameHeader> ParseMpegFrameHeader(QByteArrayView bytes);

struct MpegFrame
{
    qsizetype offset = 0; // where the frame starts in the bytes searched
    MpegFrameHeader header;
};

// The first MPEG audio frame in bytes whose header starts at or before lastStart (by
// default anywhere). A header counts when the next frame's header (same version, layer and
// sample rate) follows where its frame length says. When that lies past the bytes given,
// the frame counts only at offset 0 or after zero bytes alone (the audio starts right
// there), or when it carries a Xing, Info or VBRI header; elsewhere, four bytes that
// merely look like a header are too likely in other data.
std::optional<MpegFrame> FindMpegFrame(QByteArrayView bytes, qsizetype lastStart = -1);

// How far into the audio its first frame is looked for, and the longest MPEG frame.
constexpr qsizetype kMpegAudioSearch = 16384;
constexpr qsizetype kMaxMpegFrameBytes = 2881;

// Where MPEG audio starts: the offset of the first frame FindMpegFrame finds within the
// first kMpegAudioSearch bytes, searched up to audioEnd (where the audio ends, before an
// ID3v1 tag); -1 when there is none. What tells an MP3 file from other data named so, for
// a tag write as for a scan. bytes: the first kMpegAudioSearch + kMaxMpegFrameBytes + 4
// bytes after the ID3v2 tag, or all of a shorter file.
qint64 FindMpegAudio(QByteArrayView bytes, qint64 audioEnd);
// FindMpegAudio's rule over the whole of bytes.
bool HoldsMpegAudio(QByteArrayView bytes);

// How many bytes after the ID3v2 tag a scan reads for the length and bitrate.
constexpr qsizetype kMpegAudioHeadBytes = 4096;

enum class MpegVbrHeader : quint8 { None, Xing, Info, Vbri };

struct MpegAudioInfo
{
    int lengthMs = 0;
    int bitrateKbps = 0;    // average over the audio
    int sampleRate = 0;
    int channels = 0;
    bool estimated = false; // no frame count: length from the audio's size and the first frame's bitrate
    MpegVbrHeader vbrHeader = MpegVbrHeader::None;
    qsizetype audioOffset = 0; // where the first frame starts in head
};

// Length and bitrate of the audio. head: the bytes at the audio's start (right after the
// ID3v2 tag, kMpegAudioHeadBytes of them or what the file has); audioSize: the file's size
// less the ID3v2 tag and, when there is one, the 128-byte ID3v1 tag.
// A Xing or Info header (layer III, in the first frame after its side information) or a
// VBRI header (36 bytes into the first frame) gives the frame count, and with it the
// length, less the encoder's delay and padding that a LAME tag after a Xing or Info
// header names (as gapless players play it); its byte count (else audioSize from the
// first frame on) over the frames gives the bitrate, without the Xing or Info header's own
// frame, which holds no audio. Without such a header, the length is the audio's size from
// the first frame on at the first frame's bitrate, marked estimated. nullopt when head
// holds no MPEG audio frame.
std::optional<MpegAudioInfo> ReadMpegAudioInfo(QByteArrayView head, qint64 audioSize);
