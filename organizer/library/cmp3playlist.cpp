#include "cmp3playlist.h"

#include "cenumfile.h"
#include "mcommondialog.h"
#include "mdirectorylist.h"
#include "mmusicfolder.h"

#include "cscanpool.h"
#include "mnativepath.h"
#include "mtextfile.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <deque>
#include <set>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The field is read only for a criterion that is set: reading one decodes it.
template <typename Field>
bool matches(Field field, const QString &criterion, bool exact)
{
    if (criterion.isEmpty())
        return true;
    if (exact)
        return field().compare(criterion, Qt::CaseInsensitive) == 0;
    return field().contains(criterion, Qt::CaseInsensitive);
}

// One M3U line for a path. A CR or LF would end the line inside the path (a player then
// reads two entries, the second a relative path beside the playlist), so such a path goes
// as a file:// URI: every byte but the unreserved ones and "/" percent-escaped, which
// players read as one entry and decode back to the same bytes. Any other path stays its
// own bytes.
QByteArray m3uLine(const QByteArray &path)
{
    if (!path.contains('\r') && !path.contains('\n'))
        return path;
    // A URI names an absolute path: a relative one is taken from the working directory, as
    // the walk that found it took it.
    const QByteArray absolute = path.startsWith('/') ? path : QFile::encodeName(QDir::currentPath()) + '/' + path;
    return "file://" + absolute.toPercentEncoding("/");
}
} // namespace

CMP3FilePtr CMP3Playlist::Add(const QByteArray &filename)
{
    auto song = std::make_shared<CMP3File>();
    song->setCodePage(mCodePage);
    song->setFilename(filename);
    mItems.push_back(song);
    return song;
}

CMP3FilePtr CMP3Playlist::AddMP3(CMP3FilePtr song)
{
    if (song) // a collection holds songs only, so every item can be read
        mItems.push_back(song);
    return song;
}

const CMP3Playlist &CMP3Playlist::AddMP3Playlist(const CMP3Playlist &other)
{
    const std::size_t count = other.mItems.size(); // taken once: adding itself ends
    mItems.reserve(mItems.size() + count);
    for (std::size_t i = 0; i < count; ++i)
        mItems.push_back(other.mItems[i]);
    return other;
}

void CMP3Playlist::AddDirectory(const QString &path, const ScanProgress &progress)
{
    AddDirectory(NativePath(path), progress);
}

void CMP3Playlist::AddDirectory(const QByteArray &path, const ScanProgress &progress)
{
    // The walk hands the songs' paths over in its order; their tags are read on the pool's
    // threads, a batch at a time, each batch filling its own songs. The songs join the
    // collection here, in the walk's order, once every batch is done.
    constexpr std::size_t kBatch = 64;
    struct Batch
    {
        QByteArray root;      // the music folder the songs were found under
        QByteArray directory; // every song of a batch lies in this folder
        std::vector<QByteArray> paths;
        std::vector<CMP3FilePtr> songs;
        bool submitted = false;
        std::atomic<bool> done{false};
    };
    std::deque<Batch> batches;
    std::atomic<int> read{0};
    CScanPool pool;
    const auto dispatch = [&] {
        if (batches.empty() || batches.back().submitted)
            return;
        Batch &batch = batches.back();
        batch.submitted = true;
        pool.submit([&batch, &read, codePage = mCodePage] {
            std::vector<CMP3FilePtr> songs;
            songs.reserve(batch.paths.size());
            // Each song is opened by its name in the open folder; should the folder be gone
            // by now, by its path (which then fails the same way).
            const int directory = OpenNativePath(batch.directory, O_PATH | O_DIRECTORY);
            const qsizetype nameAt = batch.directory.size() + (batch.directory.endsWith('/') ? 0 : 1);
            for (const QByteArray &file : batch.paths) {
                auto song = std::make_shared<CMP3File>();
                song->setCodePage(codePage); // as Add gives it
                song->setRoot(batch.root);
                if (directory >= 0)
                    song->setFilename(file, directory, file.constData() + nameAt);
                else
                    song->setFilename(file);
                songs.push_back(std::move(song));
                read.fetch_add(1, std::memory_order_relaxed);
            }
            if (directory >= 0)
                ::close(directory);
            batch.songs = std::move(songs);
            batch.done.store(true, std::memory_order_release);
        });
    };

    using Clock = std::chrono::steady_clock;
    constexpr auto kProgressEvery = std::chrono::milliseconds(50);
    Clock::time_point reported = Clock::now();
    const auto idle = [&] {
        if (!progress || Clock::now() - reported < kProgressEvery)
            return;
        progress(read.load(std::memory_order_relaxed));
        reported = Clock::now();
    };

    // One root at a time, so that each song knows the music folder it was found under.
    for (const QByteArray &root : SplitDirectories(path)) {
        if (root.isEmpty())
            continue;
        const QByteArray rootBytes = CEnumFile::RootPath(root);
        CEnumFile::Walk(
            {root}, pool,
            [&](const QByteArray &directory, QByteArray &&file) {
                if (!IsSongPath(file))
                    return;
                if (!batches.empty() && !batches.back().directory.isSharedWith(directory))
                    dispatch(); // another folder: another batch
                if (batches.empty() || batches.back().submitted) {
                    Batch &batch = batches.emplace_back();
                    batch.directory = directory;
                    batch.root = root;
                }
                Batch &batch = batches.back();
                batch.paths.push_back(std::move(file));
                if (batch.paths.size() == kBatch)
                    dispatch();
            },
            [&] {
                dispatch(); // the walk waits for the disk: let the songs found so far be read meanwhile
                idle();
            },
            CEnumFile::Leftovers::Remove);
        dispatch();
    }

    std::size_t songs = 0;
    for (Batch &batch : batches) {
        while (!pool.waitFor(kProgressEvery, [&batch] { return batch.done.load(std::memory_order_acquire); }))
            idle();
        songs += batch.songs.size();
        idle();
    }
    mItems.reserve(mItems.size() + songs);
    for (Batch &batch : batches) {
        for (CMP3FilePtr &song : batch.songs)
            mItems.push_back(std::move(song));
    }
}

CMP3Playlist CMP3Playlist::Find(const QString &title, const QString &artist, const QString &album,
                                const QString &genre, bool exact) const
{
    CMP3Playlist results;
    for (const CMP3FilePtr &song : mItems) {
        const CMP3File &s = *song;
        if (matches([&s] { return s.ID3Title(); }, title, exact) && matches([&s] { return s.ID3Artist(); }, artist, exact)
            && matches([&s] { return s.ID3Album(); }, album, exact) && matches([&s] { return s.ID3Genre(); }, genre, exact))
            results.mItems.push_back(song);
    }
    return results;
}

CMP3FilePtr CMP3Playlist::item(int index) const
{
    if (index < 1 || index > Count())
        return nullptr;
    return mItems[static_cast<std::size_t>(index - 1)];
}

bool CMP3Playlist::Remove(int index)
{
    if (index < 1 || index > Count())
        return false;
    mItems.erase(mItems.begin() + (index - 1));
    return true;
}

bool CMP3Playlist::SavePlaylist(const QString &filename, const QString &suggestedName,
                                const QString &initialDir) const
{
    QString path = filename;
    if (path.isEmpty()) {
        SaveDialogArgs args;
        args.FileName = suggestedName;
        args.InitialDir = initialDir;
        args.OverwritePrompt = true;
        args.Filter = QStringLiteral("M3U Files (*.m3u)|*.m3u");
        args.FilterIndex = 1;
        args.Title = QStringLiteral("Save file");
        args.DefaultExt = QStringLiteral("m3u");
        if (!ShowSaveDialog(args))
            return false;
        path = args.FileName;
    }
    // A new file replaces the old one only when it is whole: a full disk leaves the old.
    return WriteFileAtomically(path, M3UBytes());
}

QByteArray CMP3Playlist::M3UBytes() const
{
    // Each path's bytes as the file system gave them, so the player finds the very file.
    QByteArray bytes;
    for (const CMP3FilePtr &song : mItems) {
        bytes += m3uLine(song->Filename());
        bytes += "\r\n";
    }
    return bytes;
}

int CMP3Playlist::RemoveRepeatedFiles()
{
    SeenFiles seen;
    const std::size_t before = mItems.size();
    std::erase_if(mItems,
                  [&seen](const CMP3FilePtr &song) { return seen.seenBefore(song->ReadFileState(), song->Filename()); });
    return int(before - mItems.size());
}

bool CMP3Playlist::SeenFiles::seenBefore(const CMP3File::FileState &file, const QByteArray &path)
{
    if (file.hasIdentity)
        return !mIdentities.insert({file.device, file.inode}).second;
    return !mPaths.insert(path).second;
}
