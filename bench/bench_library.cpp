// Scanning a music library: CMP3Playlist::AddDirectory against a plain single-threaded C
// walk that does the least the job needs (breadth-first readdir; per mp3 open, fstat, pread
// of the last 128 bytes, close), on the same synthetic tree, with a cold and a warm cache;
// Find over the whole library; memory per song.
//
//   bench_library [benchmark flags]
//   VAMLOX_BENCH_FILES=111111 (files in the tree: about 100,000 songs), VAMLOX_BENCH_FOLDERS=1000,
//   VAMLOX_BENCH_DIR=<existing tree to reuse instead of generating one in a temp dir; with
//   VAMLOX_BENCH_MAKE=1 it is made there first>
//   VAMLOX_BENCH_THREADS=4,8,16,32,64 (scan thread counts compared; the first figure of
//   each table is the program's own default)
//   VAMLOX_BENCH_COLD_ROUNDS=5 (cold-cache rounds: the page cache is dropped before every
//   single scan, which needs root; without it the cold table is skipped and says so)
//   VAMLOX_BENCH_ROUNDS=7 (warm rounds), VAMLOX_BENCH_ONLY=cold|warm|memory (one part only)
//   VAMLOX_BENCH_ID3V2=150 (songs carry an ID3v2.3 tag with a picture of that many KB and an
//   ID3v1 tag; the floor then also reads each song's first 4 KB, as a reader of both tags must)

#include "cmp3playlist.h"
#include "cscanpool.h"
#include "synthlibrary.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
int envInt(const char *name, int fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

// The picture size of the songs' ID3v2 tags; -1 for songs with an ID3v1 tag only.
int pictureBytes()
{
    const int kb = envInt("VAMLOX_BENCH_ID3V2", -1);
    return kb < 0 ? -1 : kb * 1024;
}

struct Tree
{
    std::unique_ptr<QTemporaryDir> temp;
    std::string root;
    SynthLibrary made;
};

Tree &tree()
{
    static Tree t = [] {
        Tree made;
        if (const char *dir = std::getenv("VAMLOX_BENCH_DIR"); dir && *dir) {
            made.root = dir;
            if (envInt("VAMLOX_BENCH_MAKE", 0) == 0)
                return made;
            made.made = MakeSynthLibrary(made.root, envInt("VAMLOX_BENCH_FILES", 111111),
                                         envInt("VAMLOX_BENCH_FOLDERS", 1000), 20240613, pictureBytes());
            ::sync();
            return made;
        }
        made.temp = std::make_unique<QTemporaryDir>();
        made.root = made.temp->path().toStdString() + "/music";
        made.made = MakeSynthLibrary(made.root, envInt("VAMLOX_BENCH_FILES", 111111),
                                     envInt("VAMLOX_BENCH_FOLDERS", 1000), 20240613, pictureBytes());
        ::sync(); // the new tree's write-back must not run during the timed scans
        std::printf("tree: %s, %d files, %d songs, %d tagged, %d folders, %.1f MB\n", made.root.c_str(),
                    made.made.files, made.made.songs, made.made.tagged, made.made.folders, made.made.bytes / 1e6);
        return made;
    }();
    return t;
}

// The C floor, reading the first 4 KB too when the songs carry ID3v2 tags.
ReferenceWalkResult referenceWalk(const std::string &root)
{
    return ReferenceWalk(root, pictureBytes() >= 0);
}

// Scans into the given collection; the caller drops it outside the timed span.
void addDirectory(const std::string &root, CMP3Playlist &library)
{
    library.AddDirectory(QString::fromStdString(root));
}

double seconds(const std::chrono::steady_clock::time_point &start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ReferenceWalk(benchmark::State &state)
{
    const std::string &root = tree().root;
    ReferenceWalkResult r;
    for (auto _ : state)
        benchmark::DoNotOptimize(r = referenceWalk(root));
    state.counters["songs/s"] = benchmark::Counter(double(r.songs) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_AddDirectory(benchmark::State &state)
{
    const std::string &root = tree().root;
    const long songs = referenceWalk(root).songs;
    for (auto _ : state) {
        CMP3Playlist library;
        addDirectory(root, library);
        benchmark::DoNotOptimize(library.Count());
        state.PauseTiming(); // freeing 100,000 songs is not part of the scan
        library.Clear();
        state.ResumeTiming();
    }
    state.counters["songs/s"] = benchmark::Counter(double(songs) * state.iterations(), benchmark::Counter::kIsRate);
}

const CMP3Playlist &library()
{
    static const CMP3Playlist lib = [] {
        CMP3Playlist l;
        l.AddDirectory(QString::fromStdString(tree().root));
        return l;
    }();
    return lib;
}

void BM_Find(benchmark::State &state, QString title, QString artist, QString album, QString genre, bool exact)
{
    const CMP3Playlist &lib = library();
    int found = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = lib.Find(title, artist, album, genre, exact).Count());
    state.counters["songs"] = lib.Count();
    state.counters["found"] = found;
}

BENCHMARK(BM_ReferenceWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_AddDirectory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK_CAPTURE(BM_Find, exact_artist, "", "Gold Band", "", "", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Find, exact_artist_album, "", "Gold Band", "Neon Iron", "", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Find, partial_title, "night", "", "", "", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Find, exact_genre, "", "", "", "Rock", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Find, no_criteria, "", "", "", "", true)->Unit(benchmark::kMillisecond);

// Both scans in turns on the warm tree; the ratio of the fastest of each.
void pairedScan(int rounds)
{
    const std::string &root = tree().root;
    referenceWalk(root);
    {
        CMP3Playlist warm;
        addDirectory(root, warm);
    }
    double bestRef = 1e9, bestAdd = 1e9;
    std::vector<double> ratios;
    for (int i = 0; i < rounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        referenceWalk(root);
        const double ref = seconds(start);
        CMP3Playlist library;
        start = std::chrono::steady_clock::now();
        addDirectory(root, library);
        const double add = seconds(start);
        bestRef = std::min(bestRef, ref);
        bestAdd = std::min(bestAdd, add);
        ratios.push_back(add / ref);
    }
    std::sort(ratios.begin(), ratios.end());
    const long songs = referenceWalk(root).songs;
    std::printf("paired scan, %d rounds, %ld songs: reference walk best %.1f ms (%.0f songs/s), "
                "AddDirectory best %.1f ms (%.0f songs/s); ratio of bests %.2f, median ratio %.2f\n",
                rounds, songs, bestRef * 1e3, songs / bestRef, bestAdd * 1e3, songs / bestAdd, bestAdd / bestRef,
                ratios[ratios.size() / 2]);
}

std::vector<int> threadCounts()
{
    std::vector<int> counts{CScanPool::DefaultThreads()};
    const char *text = std::getenv("VAMLOX_BENCH_THREADS");
    std::string list = text && *text ? text : "4,8,16,32,64";
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const int n = std::atoi(list.substr(at, comma - at).c_str());
        if (std::find(counts.begin(), counts.end(), n) == counts.end())
            counts.push_back(n);
        at = comma + 1;
    }
    return counts;
}

// Empties the page cache (dentries and inodes too), so the next scan reads from the disk.
bool dropCaches()
{
    ::sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3" << std::flush;
    return bool(drop);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The floor and AddDirectory with each thread count, one after the other in every round
// (the order turned each round), each timed alone; medians and ratios to the floor's.
void compareScans(const char *label, int rounds, bool cold)
{
    const std::string &root = tree().root;
    const std::vector<int> counts = threadCounts();
    const std::size_t contenders = counts.size() + 1; // 0: the floor
    std::vector<std::vector<double>> times(contenders);
    std::vector<std::vector<double>> ratios(contenders);
    long songs = 0;
    if (!cold) { // warm every cache first
        referenceWalk(root);
        CMP3Playlist warm;
        addDirectory(root, warm);
    }
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> roundTimes(contenders);
        for (std::size_t k = 0; k < contenders; ++k) {
            const std::size_t c = (k + std::size_t(round)) % contenders;
            if (cold && !dropCaches()) {
                std::printf("%s: the page cache cannot be dropped here (not root?): no cold figures\n", label);
                return;
            }
            CMP3Playlist library;
            auto start = std::chrono::steady_clock::now();
            if (c == 0) {
                songs = referenceWalk(root).songs;
            } else {
                CScanPool::SetDefaultThreads(counts[c - 1]);
                addDirectory(root, library);
            }
            roundTimes[c] = seconds(start);
            if (c != 0 && library.Count() != songs && songs != 0)
                std::printf("  !! %d threads found %d songs, the floor %ld\n", counts[c - 1], library.Count(), songs);
        }
        for (std::size_t c = 0; c < contenders; ++c) {
            times[c].push_back(roundTimes[c]);
            ratios[c].push_back(roundTimes[c] / roundTimes[0]);
        }
    }
    CScanPool::SetDefaultThreads(-1);
    std::printf("%s, %d rounds, %ld songs (medians; ratio = median of the per-round ratios to the floor):\n",
                label, rounds, songs);
    const double floor = median(times[0]);
    const auto milliseconds = [](const std::vector<double> &values) {
        std::string all;
        for (double t : values) {
            if (!all.empty())
                all += ' ';
            all += std::to_string(int(t * 1e3));
        }
        return all;
    };
    std::printf("  floor (one thread, C)        %8.1f ms  [%s]\n", floor * 1e3, milliseconds(times[0]).c_str());
    for (std::size_t c = 1; c < contenders; ++c) {
        const std::string all = milliseconds(times[c]);
        std::printf("  AddDirectory, %2d threads%s %8.1f ms  ratio %.2f  [%s]\n", counts[c - 1],
                    c == 1 ? " (dflt)" : "       ", median(times[c]) * 1e3, median(ratios[c]), all.c_str());
    }
}

long statusKb(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    }
    return -1;
}

// Heap and peak resident memory of a scanned library, per song, apart from the path text.
void memoryPerSong()
{
    {
        std::vector<CMP3FilePtr> objects;
        objects.reserve(10000);
        const std::size_t reserved = mallinfo2().uordblks;
        for (int i = 0; i < 10000; ++i)
            objects.push_back(std::make_shared<CMP3File>());
        const std::size_t after = mallinfo2().uordblks;
        std::printf("sizeof(CMP3File) %zu bytes; heap per shared song object (control block, malloc "
                    "overhead) %.1f bytes; one collection slot %zu bytes\n",
                    sizeof(CMP3File), double(after - reserved) / 10000, sizeof(CMP3FilePtr));
    }
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak resident size
    const long rssBefore = statusKb("VmRSS:");
    const std::size_t heapBefore = mallinfo2().uordblks;
    CMP3Playlist lib;
    lib.AddDirectory(QString::fromStdString(tree().root));
    const long peak = statusKb("VmHWM:");
    const std::size_t heapAfter = mallinfo2().uordblks;
    double pathBytes = 0;
    for (int i = 1; i <= lib.Count(); ++i) // the path's bytes, their terminator and Qt's 16-byte header
        pathBytes += lib.item(i)->Filename().size() + 1 + 16;
    const double n = lib.Count();
    std::printf("library of %.0f songs: heap kept %.0f bytes/song, of which path text %.0f bytes/song: "
                "%.0f bytes/song beyond the path; peak resident growth during the scan %.0f bytes/song "
                "(%.0f beyond the path)\n",
                n, (heapAfter - heapBefore) / n, pathBytes / n, (heapAfter - heapBefore - pathBytes) / n,
                (peak - rssBefore) * 1024.0 / n, ((peak - rssBefore) * 1024.0 - pathBytes) / n);
}
} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    tree();
    const char *only = std::getenv("VAMLOX_BENCH_ONLY");
    const auto part = [only](const char *name) { return !only || !*only || std::strcmp(only, name) == 0; };
    if (part("memory"))
        memoryPerSong();
    if (part("cold"))
        compareScans("cold cache (page cache dropped before every scan)", envInt("VAMLOX_BENCH_COLD_ROUNDS", 5), true);
    if (part("warm")) {
        compareScans("warm cache, in process", envInt("VAMLOX_BENCH_ROUNDS", 7), false);
        pairedScan(envInt("VAMLOX_BENCH_ROUNDS", 7));
    }
    if (only && *only)
        return 0;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
