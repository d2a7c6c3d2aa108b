// The length and bitrate read from a song's first 4 KB of audio, as a library scan would
// for every file: a CBR stream, a VBR stream with a Xing header, frames behind 3 KB of
// zeros or of 0xFF (the longest searches), and 4 KB holding no audio at all.
//
//   bench_mpegaudio [benchmark flags]

#include "mmpegaudio.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

namespace {
QByteArray frames(const char *header, int frameBytes, int count)
{
    QByteArray frame = QByteArray::fromHex(header);
    frame.append(frameBytes - frame.size(), '\x55');
    return frame.repeated(count);
}

QByteArray head(QByteArray bytes)
{
    bytes.resize(kMpegAudioHeadBytes, '\0');
    return bytes;
}

void BM_ReadMpegAudioInfo(benchmark::State &state, QByteArray bytes)
{
    const QByteArray h = head(bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadMpegAudioInfo(h, 5000000));
    state.SetItemsProcessed(state.iterations());
}

QByteArray xingStream()
{
    QByteArray first = frames("FFFB9000", 417, 1);
    first.replace(36, 16, QByteArray::fromHex("58696e67" "00000003" "00000bb8" "0023dfac"));
    return first + frames("FFFB9000", 417, 10);
}
} // namespace

BENCHMARK_CAPTURE(BM_ReadMpegAudioInfo, cbr, frames("FFFB9000", 417, 10));
BENCHMARK_CAPTURE(BM_ReadMpegAudioInfo, xing, xingStream());
BENCHMARK_CAPTURE(BM_ReadMpegAudioInfo, zeros_3k, QByteArray(3000, '\0') + frames("FFFB9000", 417, 3));
BENCHMARK_CAPTURE(BM_ReadMpegAudioInfo, ff_3k, QByteArray(3000, '\xff') + frames("FFFB9000", 417, 3));
BENCHMARK_CAPTURE(BM_ReadMpegAudioInfo, no_audio, QByteArray(4096, '\x20'));

BENCHMARK_MAIN();
