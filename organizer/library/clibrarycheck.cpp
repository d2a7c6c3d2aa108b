#include "clibrarycheck.h"

#include "cenumfile.h"
#include "cscanpool.h"
#include "mmusicfolder.h"
#include "mnativepath.h"

#include <QHash>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Whether the folder holds any entry besides "." and "..": nullopt when it cannot be listed.
std::optional<bool> holdsAnything(int folder)
{
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    bool any = false;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            any = true;
            break;
        }
    }
    ::closedir(dir);
    return any;
}
} // namespace

bool CLibraryCheck::folderAvailable(const QByteArray &root, const std::vector<const Known *> &songs)
{
    const int folder = OpenNativePath(root, O_PATH | O_DIRECTORY);
    if (folder < 0)
        return false; // missing
    struct stat here {};
    struct stat parent {};
    const int up = ::openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const bool sameDeviceAsParent =
        ::fstat(folder, &here) == 0 && up >= 0 && ::fstat(up, &parent) == 0 && here.st_dev == parent.st_dev;
    if (up >= 0)
        ::close(up);
    const std::optional<bool> holds = holdsAnything(folder);
    ::close(folder);
    // Empty, or not to be listed: whatever is meant to be there is not (a disk not
    // mounted on it, a share not there, a folder the user may no longer read). A folder
    // holding anything else has truly lost the songs it no longer holds.
    if (!holds || !*holds)
        return false;
    // A mount point whose disk is not mounted: the folder is on its parent's device again,
    // while every song was read on another one.
    if (sameDeviceAsParent) {
        bool anyIdentity = false;
        for (const Known *known : songs) {
            if (!known->file.hasIdentity)
                continue;
            if (known->file.device == quint64(here.st_dev))
                return true;
            anyIdentity = true;
        }
        return !anyIdentity;
    }
    return true;
}

CLibraryCheck::CLibraryCheck(const CMP3Playlist &library, const QByteArrayList &folders, CodePageId codePage,
                             Reading reading)
    : mFolders(folders), mCodePage(codePage), mReading(reading)
{
    // Kept short: this runs on the thread that owns the songs (the window's), the rest in Run.
    mKnown.reserve(library.items().size());
    for (const CMP3FilePtr &song : library.items())
        mKnown.push_back({song, song->Filename(), song->ReadFileState(), song->CodePage(), !song->Root().isEmpty()});
}

CLibraryCheck::Result CLibraryCheck::Run(const CMP3Playlist::ScanProgress &progress) const
{
    // As a scan: the walk hands the songs' paths over in its order, a batch per folder;
    // each batch is looked at (and its changed songs read) on the pool's threads, and the
    // songs join the result here, in the walk's order, once every batch is done.
    constexpr std::size_t kBatch = 64;
    struct Batch
    {
        QByteArray root;
        QByteArray directory;
        std::vector<QByteArray> paths;
        std::vector<CMP3FilePtr> songs; // or, for a missing music folder, its songs as they were
        // Each song's file as the check knows it, without asking the song: an unchanged one
        // is used on its own thread meanwhile.
        std::vector<CMP3File::FileState> files;
        int read = 0;
        bool unavailable = false;
        bool submitted = false;
        std::atomic<bool> done{false};
    };
    std::deque<Batch> batches;
    std::atomic<int> checked{0};
    CScanPool pool;
    QHash<QByteArray, int> byPath; // where a path's (last) song is in mKnown
    byPath.reserve(qsizetype(mKnown.size()));
    for (std::size_t i = 0; i < mKnown.size(); ++i)
        byPath.insert(mKnown[i].path, int(i));

    const auto look = [this, &checked, &byPath](Batch &batch) {
        std::vector<CMP3FilePtr> songs;
        songs.reserve(batch.paths.size());
        batch.files.reserve(batch.paths.size());
        int read = 0;
        const int directory = OpenNativePath(batch.directory, O_PATH | O_DIRECTORY);
        const qsizetype nameAt = batch.directory.size() + (batch.directory.endsWith('/') ? 0 : 1);
        for (const QByteArray &file : batch.paths) {
            const char *name = file.constData() + nameAt;
            struct stat st {};
            const auto known = byPath.constFind(file);
            if (mReading == Reading::Changed && known != byPath.cend() && directory >= 0
                && ::fstatat(directory, name, &st, 0) == 0) {
                const Known &was = mKnown[std::size_t(*known)];
                // A song without its music folder (made before songs kept one) is read again
                // to get it: its folder bounds where its tag may be written.
                if (was.file.matches(st) && was.codePage == mCodePage && was.hasRoot) {
                    songs.push_back(was.song);
                    batch.files.push_back(was.file);
                    checked.fetch_add(1, std::memory_order_relaxed);
                    continue;
                }
            }
            auto song = std::make_shared<CMP3File>();
            song->setCodePage(mCodePage);
            song->setRoot(batch.root);
            if (directory >= 0)
                song->setFilename(file, directory, name);
            else
                song->setFilename(file);
            batch.files.push_back(song->ReadFileState()); // a new song: this thread's alone
            songs.push_back(std::move(song));
            ++read;
            checked.fetch_add(1, std::memory_order_relaxed);
        }
        if (directory >= 0)
            ::close(directory);
        batch.read = read;
        batch.songs = std::move(songs);
        batch.done.store(true, std::memory_order_release);
    };
    const auto dispatch = [&] {
        if (batches.empty() || batches.back().submitted)
            return;
        Batch &batch = batches.back();
        batch.submitted = true;
        pool.submit([&look, &batch] { look(batch); });
    };

    using Clock = std::chrono::steady_clock;
    constexpr auto kProgressEvery = std::chrono::milliseconds(50);
    Clock::time_point reported = Clock::now();
    const auto idle = [&] {
        if (!progress || Clock::now() - reported < kProgressEvery)
            return;
        progress(checked.load(std::memory_order_relaxed));
        reported = Clock::now();
    };

    for (const QByteArray &folder : mFolders) {
        if (folder.isEmpty())
            continue;
        const QByteArray root = CEnumFile::RootPath(folder);
        const QByteArray prefix = root.endsWith('/') ? root : root + '/';
        std::vector<const Known *> under;
        for (const Known &known : mKnown) {
            if (known.path.startsWith(prefix))
                under.push_back(&known);
        }
        if (!under.empty() && !folderAvailable(root, under)) {
            // Not there now: its songs stay as they were, unavailable.
            Batch &kept = batches.emplace_back();
            kept.unavailable = kept.submitted = true;
            for (const Known *known : under) {
                kept.songs.push_back(known->song);
                kept.paths.push_back(known->path);
                kept.files.push_back(known->file);
            }
            checked.fetch_add(int(kept.songs.size()), std::memory_order_relaxed);
            kept.done = true;
            continue;
        }
        CEnumFile::Walk(
            {root}, pool,
            [&](const QByteArray &directory, QByteArray &&file) {
                if (!IsSongPath(file))
                    return;
                if (!batches.empty() && !batches.back().directory.isSharedWith(directory))
                    dispatch(); // another folder: another batch
                if (batches.empty() || batches.back().submitted) {
                    Batch &batch = batches.emplace_back();
                    batch.root = root;
                    batch.directory = directory;
                }
                Batch &batch = batches.back();
                batch.paths.push_back(std::move(file));
                if (batch.paths.size() == kBatch)
                    dispatch();
            },
            [&] {
                dispatch(); // the walk waits for the disk: let the songs found so far be looked at
                idle();
            },
            CEnumFile::Leftovers::Remove);
        dispatch();
    }

    Result result;
    std::size_t count = 0;
    for (Batch &batch : batches) {
        while (!pool.waitFor(kProgressEvery, [&batch] { return batch.done.load(std::memory_order_acquire); }))
            idle();
        count += batch.songs.size();
        idle();
    }
    // Nested folders, or a link to a song inside the library, find a file twice: the first
    // stays, as after a scan.
    CMP3Playlist::SeenFiles seen;
    std::unordered_set<const CMP3File *> carried;
    carried.reserve(count);
    result.library.reserve(count);
    for (Batch &batch : batches) {
        result.read += batch.read;
        for (std::size_t i = 0; i < batch.songs.size(); ++i) {
            if (seen.seenBefore(batch.files[i], batch.paths[i]))
                continue;
            CMP3FilePtr &song = batch.songs[i];
            carried.insert(song.get());
            if (batch.unavailable)
                result.unavailable.insert(song.get());
            result.library.AddMP3(std::move(song));
        }
    }
    std::unordered_set<const CMP3File *> dropped;
    for (const Known &known : mKnown) {
        if (!carried.count(known.song.get()))
            dropped.insert(known.song.get());
    }
    result.dropped = int(dropped.size());
    result.library.setCodePage(mCodePage);
    return result;
}
