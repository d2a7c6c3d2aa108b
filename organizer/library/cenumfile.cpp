#include "cenumfile.h"

#include "cscanpool.h"
#include "mdirectorylist.h"
#include "mnativepath.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
// One directory's listing: the names side by side in one buffer, so a listing costs no
// allocation per entry.
struct Entry
{
    std::size_t offset = 0;
    std::size_t size = 0;
    bool directory = false;
};

// What a listing entry is. Only regular files can be songs: FIFOs, devices and sockets are
// left out without being opened, and so is a link that leads nowhere.
enum class EntryKind { File, Directory, Other };

EntryKind kindOf(DIR *dir, const dirent *entry)
{
    switch (entry->d_type) {
    case DT_DIR:
        return EntryKind::Directory;
    case DT_REG:
        return EntryKind::File;
    case DT_UNKNOWN:
    case DT_LNK:
        break;
    default:
        return EntryKind::Other;
    }
    // The listing does not say: ask about this one entry (following a link).
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0)
        return EntryKind::Other;
    return S_ISDIR(st.st_mode) ? EntryKind::Directory : S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
}

// The directory, one separator unless it already ends in one, then the name: what
// PathJoin gives, on bytes, in a single allocation.
QByteArray joinPath(const QByteArray &directory, std::string_view name)
{
    const bool needSeparator = !directory.endsWith('/');
    QByteArray path;
    path.reserve(directory.size() + (needSeparator ? 1 : 0) + qsizetype(name.size()));
    path += directory;
    if (needSeparator)
        path += '/';
    path.append(name.data(), qsizetype(name.size()));
    return path;
}

// A relative root taken from the working directory as it is now: every path found below
// it is absolute, so a playlist line names the song wherever the playlist lies.
QByteArray absoluteRoot(QByteArray root)
{
    if (root.startsWith('/'))
        return root;
    while (root.startsWith("./"))
        root.remove(0, 2);
    char *cwd = ::getcwd(nullptr, 0);
    if (!cwd)
        return root; // no working directory to name: the walk finds nothing there either
    QByteArray absolute(cwd);
    ::free(cwd);
    if (root.isEmpty() || root == ".")
        return absolute;
    return joinPath(absolute, std::string_view(root.constData(), std::size_t(root.size())));
}

// The directory's listing, opened through its path of any length; nullptr when it cannot
// be listed. O_DIRECTORY refuses a FIFO or any other file without opening it.
DIR *openDirectory(const QByteArray &path)
{
    const int fd = OpenNativePath(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    DIR *dir = ::fdopendir(fd);
    if (!dir)
        ::close(fd);
    return dir;
}

// One folder's listing, made on a pool thread: whether it could be listed, which directory
// it is, and its entries in byte order of their names. done is set last, when the rest
// may be read by the walking thread.
struct Listing
{
    QByteArray path;
    bool listed = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string names; // side by side in one buffer, so a listing costs no allocation per entry
    std::vector<Entry> entries;
    std::atomic<bool> done{false};

    std::string_view nameOf(const Entry &e) const { return std::string_view(names).substr(e.offset, e.size); }
};

void listDirectory(Listing &listing)
{
    DIR *dir = openDirectory(listing.path);
    struct stat st {};
    if (dir && ::fstat(::dirfd(dir), &st) == 0) { // else missing, not a directory, or not readable
        listing.listed = true;
        listing.device = st.st_dev;
        listing.inode = st.st_ino;
        while (const dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            const EntryKind kind = kindOf(dir, entry);
            if (kind == EntryKind::Other)
                continue;
            const std::size_t size = std::strlen(name);
            listing.entries.push_back({listing.names.size(), size, kind == EntryKind::Directory});
            listing.names.append(name, size);
        }
        // Byte order of the names (string_view compares as unsigned bytes).
        std::sort(listing.entries.begin(), listing.entries.end(),
                  [&listing](const Entry &a, const Entry &b) { return listing.nameOf(a) < listing.nameOf(b); });
    }
    if (dir)
        ::closedir(dir);
    listing.done.store(true, std::memory_order_release);
}
} // namespace

void CEnumFile::setPath(const QString &path)
{
    mPath = path;
    mRoots = SplitDirectories(path);
    Refresh();
}

void CEnumFile::Refresh()
{
    QByteArrayList files; // a list handed out before keeps its contents
    CScanPool pool;
    Walk(mRoots, pool, [&files](const QByteArray &, QByteArray &&path) { files.append(std::move(path)); });
    mFiles = std::move(files);
}

void CEnumFile::Walk(const QStringList &roots, CScanPool &pool, const FileFound &onFile,
                     const std::function<void()> &idle)
{
    constexpr auto kIdleEvery = std::chrono::milliseconds(50);
    for (const QString &root : roots) {
        if (root.isEmpty())
            continue;
        // The folders in the order a one-at-a-time walk lists them; each is listed as soon
        // as the folder holding it has been taken, and taken in this order. A folder is
        // taken unless it was taken before (link loops end), exactly as when the walk opens
        // it at that moment.
        std::deque<Listing> queue;
        const auto list = [&queue, &pool](QByteArray path) {
            Listing &listing = queue.emplace_back();
            listing.path = std::move(path);
            pool.submit([&listing] { listDirectory(listing); }, true);
        };
        std::set<std::pair<dev_t, ino_t>> walked; // real directories seen in this root's walk
        list(absoluteRoot(NativePath(root)));
        while (!queue.empty()) {
            const Listing &listing = queue.front();
            while (!pool.waitFor(kIdleEvery, [&listing] { return listing.done.load(std::memory_order_acquire); })) {
                if (idle)
                    idle();
            }
            if (listing.listed && walked.insert({listing.device, listing.inode}).second) {
                for (const Entry &entry : listing.entries) {
                    QByteArray path = joinPath(listing.path, listing.nameOf(entry));
                    if (entry.directory)
                        list(std::move(path));
                    else
                        onFile(listing.path, std::move(path));
                }
            }
            queue.pop_front();
            if (idle)
                idle();
        }
    }
}

QStringList CEnumFile::AbsoluteRoots(const QStringList &roots)
{
    QStringList absolute;
    absolute.reserve(roots.size());
    for (const QString &root : roots)
        absolute.append(root.isEmpty() ? root : QFile::decodeName(absoluteRoot(NativePath(root))));
    return absolute;
}
