// Renaming songs from their tags: the new names of 10,000 songs, the plan over them (two
// lstat a song, the collision and chain checks), and the renames themselves done and
// undone, in 100 folders of 100 files under the temporary directory.
//
//   bench_renameplan [benchmark flags]

#include "mrenamename.h"
#include "mrenameplan.h"
#include "msaferename.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// 100 folders of 100 songs give the 10,000 files that every items count here is reckoned against.
constexpr int kFolders = 100;
constexpr int kPerFolder = 100;

// Holds each file's path and its tag fields at the same index, so the requests can pair them.
struct Library
{
    QTemporaryDir dir;
    QByteArray root;
    QList<QByteArray> paths;
    QList<SongNameFields> fields;

    Library()
    {
        // The Music folder is the root of every rename request.
        root = dir.path().toUtf8() + "/Music";
        ::mkdir(root.constData(), 0755);
        for (int f = 0; f < kFolders; ++f) {
            const QByteArray folder = root + "/Folder " + QByteArray::number(f);
            ::mkdir(folder.constData(), 0755);
            for (int s = 0; s < kPerFolder; ++s) {
                const QByteArray path = folder + "/track" + QByteArray::number(s) + ".mp3";
                ::close(::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
                paths.append(path);
                // Artist and album follow the folder: album f % 7 makes seven album names recur.
                // The title holds a non-ASCII letter, and the track runs 1 to 20.
                fields.append({QStringLiteral("Artist %1").arg(f), QStringLiteral(u"Title \u00e9 %1").arg(s),
                               QStringLiteral("Album %1").arg(f % 7), QStringLiteral("2001"), s % 20 + 1});
            }
        }
    }

    // One request per song from the pattern and its tags, keeping the file's own extension.
    // BM_FileNamesFromTags times this alone.
    QList<RenameRequest> requests() const
    {
        QList<RenameRequest> out;
        out.reserve(paths.size());
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const NewFileName name = FileNameFromTags(QStringLiteral("%1/%3/%4 - %2 (%5)"), fields.at(i),
                                                      FileExtension(paths.at(i)), {true});
            out.append({paths.at(i), root, name.path, name.marks});
        }
        return out;
    }
};

// A function-local static, so the files are made by the first benchmark that asks and shared by
// all three.
Library &library()
{
    static Library instance;
    return instance;
}

void BM_FileNamesFromTags(benchmark::State &state)
{
    Library &lib = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.requests());
    state.SetItemsProcessed(state.iterations() * lib.paths.size());
}

void BM_PlanRenames(benchmark::State &state)
{
    Library &lib = library();
    const QList<RenameRequest> requests = lib.requests();
    int ready = 0;
    for (auto _ : state) {
        const RenamePlan plan = PlanRenames(requests, {true});
        // ready counts the renames the plan put in its order.
        ready = int(plan.order.size());
        benchmark::DoNotOptimize(plan);
    }
    state.counters["ready"] = ready;
    state.SetItemsProcessed(state.iterations() * requests.size());
}

// Undoing right after applying puts every file back at its path, so each iteration starts from the
// same tree.
void BM_ApplyAndUndo(benchmark::State &state)
{
    Library &lib = library();
    const RenamePlan plan = PlanRenames(lib.requests(), {true});
    for (auto _ : state) {
        const RenameRun run = ApplyRenamePlan(plan, {true});
        const QList<RenameOutcome> undone = UndoRenames(run.undo, {true});
        // A run that recorded or undid fewer renames than the plan holds is reported as an error.
        if (run.undo.size() != plan.order.size() || undone.size() != run.undo.size())
            state.SkipWithError("a rename failed");
    }
    // Doubled because each song is renamed twice: once forward, once back.
    state.SetItemsProcessed(state.iterations() * plan.order.size() * 2);
}
} // namespace

BENCHMARK(BM_FileNamesFromTags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanRenames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyAndUndo)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
