// The library cache on a big synthetic library (about 100,000 songs):
//  - start until the song list shows its rows, with the cache and without, side by side in
//    each round: every start is a process of its own (forked before Qt starts; the clock
//    runs from before the fork), which makes a QApplication, reads settings.ini from a
//    portable program folder, loads the main window and processes its first events;
//  - the check that follows a start from the cache (in that process), and the check of
//    the unchanged library alone against the single-threaded C walk that reads every tag;
//  - the cache's size: bytes per song beside its path, the write and the read.
// Warm rounds, and cold ones (page cache dropped before every timed span) when root.
//
//   bench_librarycache
//   VAMLOX_BENCH_FILES=111111, VAMLOX_BENCH_FOLDERS=1000, VAMLOX_BENCH_DIR=<a tree, made there when missing>
//   VAMLOX_BENCH_ROUNDS=5 (each of warm and cold), VAMLOX_BENCH_ONLY=check|starts (one part),
//   VAMLOX_BENCH_PROGRAM=<the program folder, its settings and kept cache reused by later runs>,
//   VAMLOX_BENCH_STARTS=cached (only the starts from the cache, warm: for a profiler)

#include "clibrarycache.h"
#include "clibrarycheck.h"
#include "fmain.h"
#include "mfilelocations.h"
#include "mgeneral.h"
#include "msettings.h"
#include "songlistview.h"
#include "synthlibrary.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

int envInt(const char *name, int fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

double since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct StartFigures
{
    double rows = 0;  // ms from before the fork until the list has its rows
    double check = 0; // ms of the check after a start from the cache (0: none ran)
    int songs = 0;
    bool fromCache = false;
};

// One start in a process of its own; the steady clock is shared across the fork.
StartFigures startProcess(const QString &appDir, int argc, char **argv, bool waitForCheck = true)
{
    int out[2];
    if (::pipe(out) != 0)
        std::exit(1);
    const Clock::time_point start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        QApplication app(argc, argv);
        SetAppDirectoryOverride(appDir);
        LoadAppSettings();
        StartFigures figures;
        auto window = std::make_unique<vamlox::FMain>();
        window->Load();
        window->show();
        QCoreApplication::processEvents();
        figures.rows = since(start);
        figures.songs = window->findChild<SongListView *>(QStringLiteral("lvwCurrentList"))->model()->rowCount();
        figures.fromCache = window->IsChecking();
        if (!waitForCheck) { // the figures now, without the check and the window's end
            (void)!::write(out[1], &figures, sizeof figures);
            ::_exit(0);
        }
        if (figures.fromCache) {
            const Clock::time_point checking = Clock::now();
            QSignalSpy checked(window.get(), &vamlox::FMain::libraryChecked);
            checked.wait(600000);
            figures.check = since(checking);
        }
        window.reset(); // the cache write ends here
        (void)!::write(out[1], &figures, sizeof figures);
        ::_exit(0);
    }
    ::close(out[1]);
    StartFigures figures;
    if (::read(out[0], &figures, sizeof figures) != sizeof figures)
        std::printf("  !! a start failed\n");
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    return figures;
}

void compareStarts(const QString &appDir, int rounds, bool cold, int argc, char **argv)
{
    const QString cache = appDir + QStringLiteral("/library.sqlite");
    const QString kept = cache + QStringLiteral(".kept");
    std::vector<double> without, with, checks, ratios;
    int songs = 0;
    for (int round = 0; round < rounds; ++round) {
        double times[2] = {};
        for (int k = 0; k < 2; ++k) {
            const bool useCache = (k + round) % 2 == 1; // the order turned each round
            QFile::remove(cache);
            if (useCache)
                QFile::copy(kept, cache);
            if (cold && !DropPageCache()) {
                std::printf("cold starts: the page cache cannot be dropped here (not root?)\n");
                return;
            }
            const StartFigures f = startProcess(appDir, argc, argv);
            if (f.fromCache != useCache)
                std::printf("  !! expected a start %s the cache\n", useCache ? "from" : "without");
            times[useCache] = f.rows;
            if (useCache)
                checks.push_back(f.check);
            songs = f.songs;
        }
        without.push_back(times[0]);
        with.push_back(times[1]);
        ratios.push_back(times[1] / times[0]);
    }
    std::printf("%s starts, %d rounds, %d rows: until rows without cache %.0f ms, with cache %.0f ms "
                "(median ratio %.2f); the check after it %.0f ms\n",
                cold ? "cold" : "warm", rounds, songs, median(without), median(with), median(ratios), median(checks));
}

void compareCheck(const std::string &root, const QByteArrayList &folders, int rounds, bool cold)
{
    CMP3Playlist library;
    library.AddDirectory(folders.first());
    std::vector<double> reference, check, ratios;
    for (int round = 0; round < rounds; ++round) {
        double times[2] = {};
        for (int k = 0; k < 2; ++k) {
            const int which = (k + round) % 2;
            if (cold && !DropPageCache()) {
                std::printf("cold check: the page cache cannot be dropped here (not root?)\n");
                return;
            }
            const Clock::time_point start = Clock::now();
            if (which == 0) {
                ReferenceWalk(root);
            } else {
                const CLibraryCheck::Result result = CLibraryCheck(library, folders, library.CodePage()).Run();
                if (result.read != 0 || result.dropped != 0)
                    std::printf("  !! the unchanged library read %d, dropped %d\n", result.read, result.dropped);
            }
            times[which] = since(start);
        }
        reference.push_back(times[0]);
        check.push_back(times[1]);
        ratios.push_back(times[1] / times[0]);
    }
    std::printf("%s check of the unchanged library (%d songs), %d rounds: C walk reading every tag %.0f ms, "
                "check %.0f ms (median ratio %.2f)\n",
                cold ? "cold" : "warm", library.Count(), rounds, median(reference), median(check), median(ratios));
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int rounds = envInt("VAMLOX_BENCH_ROUNDS", 5);
    const QByteArray only = qgetenv("VAMLOX_BENCH_ONLY"); // "check" or "starts": that part alone
    QTemporaryDir temp;
    std::string root;
    const char *dir = std::getenv("VAMLOX_BENCH_DIR");
    if (dir && *dir && QFileInfo::exists(QString::fromLocal8Bit(dir))) {
        root = dir;
    } else {
        // A folder named that does not exist yet gets the tree, and keeps it for later runs.
        root = dir && *dir ? std::string(dir) : temp.path().toStdString() + "/music";
        const SynthLibrary made = MakeSynthLibrary(root, envInt("VAMLOX_BENCH_FILES", 111111),
                                                   envInt("VAMLOX_BENCH_FOLDERS", 1000), 20240613);
        std::printf("tree: %d files, %d songs, %d folders\n", made.files, made.songs, made.folders);
    }
    const char *program = std::getenv("VAMLOX_BENCH_PROGRAM");
    const QString appDir = program && *program ? QString::fromLocal8Bit(program) : temp.path() + QStringLiteral("/program");
    QDir().mkpath(appDir);
    QFile settings(appDir + QStringLiteral("/settings.ini"));
    if (!settings.open(QIODevice::WriteOnly))
        return 1;
    settings.write("Directories=" + QByteArray::fromStdString(root) + "\r\n");
    settings.close();
    const QByteArrayList folders = {QByteArray::fromStdString(root)};

    // The cache as a start writes it.
    if (only != "starts") {
        QCoreApplication app(argc, argv);
        CMP3Playlist library;
        library.AddDirectory(folders.first());
        const QString path = appDir + QStringLiteral("/library.sqlite.measured");
        Clock::time_point start = Clock::now();
        // With a list order, as the window writes it.
        std::vector<int> rows(std::size_t(library.Count()));
        std::iota(rows.begin(), rows.end(), 0);
        const CLibraryCache::Contents contents = CLibraryCache::Take(library, folders, {"sorted", rows});
        const double take = since(start);
        start = Clock::now();
        CLibraryCache(path).Save(contents);
        const double save = since(start);
        qint64 paths = 0;
        for (const CMP3FilePtr &song : library.items())
            paths += song->Filename().size();
        const qint64 size = QFileInfo(path).size();
        start = Clock::now();
        const std::optional<CLibraryCache::Library> loaded = CLibraryCache(path).Load();
        const double load = since(start);
        std::printf("cache: %d songs, %.1f MB, %lld bytes a song beside its path (paths %.1f bytes on average); "
                    "taken from the songs %.0f ms, written %.0f ms, read back %.0f ms (%d songs)\n",
                    library.Count(), size / 1e6, (long long)((size - paths) / std::max(1, library.Count())),
                    double(paths) / std::max(1, library.Count()), take, save, load,
                    loaded ? loaded->songs.Count() : -1);
        ReferenceWalk(root);
        QFile::remove(path);
        compareCheck(root, folders, rounds, false);
        compareCheck(root, folders, rounds, true);
    }
    if (only != "check") {
        // The cache as the program writes it (the list's order with it): from a start
        // without one.
        const QString kept = appDir + QStringLiteral("/library.sqlite.kept");
        if (!QFileInfo::exists(kept)) {
            QFile::remove(appDir + QStringLiteral("/library.sqlite"));
            startProcess(appDir, argc, argv);
            QFile::rename(appDir + QStringLiteral("/library.sqlite"), kept);
        }
        if (qgetenv("VAMLOX_BENCH_STARTS") == "cached") {
            for (int round = 0; round < rounds; ++round) {
                QFile::remove(appDir + QStringLiteral("/library.sqlite"));
                QFile::copy(appDir + QStringLiteral("/library.sqlite.kept"), appDir + QStringLiteral("/library.sqlite"));
                const StartFigures f = startProcess(appDir, argc, argv, false);
                std::printf("warm start from the cache: %d rows in %.0f ms\n", f.songs, f.rows);
            }
            return 0;
        }
        compareStarts(appDir, rounds, false, argc, argv);
        compareStarts(appDir, rounds, true, argc, argv);
    }
    return 0;
}
