#include "cenumfile.h"

#include "cscanpool.h"
#include "ctagwriter.h"
#include "mdirectorylist.h"
#include "mmusicfolder.h"
#include "mnativepath.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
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
    bool link = false; // the name is a link (followed to what it names)
    ino_t inode = 0;   // the listing's inode of the name
};

// What a listing entry is. Only regular files can be songs: FIFOs, devices and sockets are
// left out without being opened, and so is a link that leads nowhere.
enum class EntryKind { File, Directory, Other };

EntryKind kindOf(const struct stat &st)
{
    return S_ISDIR(st.st_mode) ? EntryKind::Directory : S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
}

EntryKind kindOf(DIR *dir, const dirent *entry, bool *link)
{
    *link = entry->d_type == DT_LNK;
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
    // The listing does not say: ask about this one entry, and what a link leads to.
    struct stat st {};
    if (entry->d_type == DT_UNKNOWN) {
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return EntryKind::Other;
        *link = S_ISLNK(st.st_mode);
        if (!*link)
            return kindOf(st);
    }
    if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0)
        return EntryKind::Other;
    return kindOf(st);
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
    // How the walk came here: the root's listing has no root; any other lies inside it.
    // A folder entered through a link, or that is no longer the directory its parent
    // listed (a mount point, or swapped since), is listed only when it lies inside.
    const FolderId *root = nullptr;
    bool throughLink = false;
    FolderId listedAs;
    CEnumFile::Leftovers leftovers = CEnumFile::Leftovers::Keep;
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
    // Else missing, not a directory, not readable, or out of the music folder.
    if (dir && ::fstat(::dirfd(dir), &st) == 0
        && (!listing.root || (!listing.throughLink && listing.listedAs == FolderId{st.st_dev, st.st_ino})
            || LiesWithin(::dirfd(dir), *listing.root))) {
        listing.listed = true;
        listing.device = st.st_dev;
        listing.inode = st.st_ino;
        while (const dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            if (listing.leftovers == CEnumFile::Leftovers::Remove && IsRewriteTemporaryName(name)
                && RemoveRewriteLeftover(::dirfd(dir), name))
                continue;
            bool link = false;
            const EntryKind kind = kindOf(dir, entry, &link);
            if (kind == EntryKind::Other)
                continue;
            const std::size_t size = std::strlen(name);
            listing.entries.push_back({listing.names.size(), size, kind == EntryKind::Directory, link, entry->d_ino});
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
    mRoots = SplitDirectories(NativePath(path));
    Refresh();
}

void CEnumFile::Refresh()
{
    QByteArrayList files; // a list handed out before keeps its contents
    CScanPool pool;
    Walk(mRoots, pool, [&files](const QByteArray &, QByteArray &&path) { files.append(std::move(path)); });
    mFiles = std::move(files);
}

QByteArray CEnumFile::RootPath(const QByteArray &root)
{
    return absoluteRoot(root);
}

void CEnumFile::Walk(const QByteArrayList &roots, CScanPool &pool, const FileFound &onFile,
                     const std::function<void()> &idle, Leftovers leftovers)
{
    constexpr auto kIdleEvery = std::chrono::milliseconds(50);
    for (const QByteArray &root : roots) {
        if (root.isEmpty())
            continue;
        // The folders in the order a one-at-a-time walk lists them; each is listed as soon
        // as the folder holding it has been taken, and taken in this order. A folder is
        // taken unless it was taken before (link loops end), exactly as when the walk opens
        // it at that moment.
        std::deque<Listing> queue;
        std::optional<FolderId> rootId; // known once the root is listed, before any folder below it
        const auto list = [&](QByteArray path, const Listing *parent, const Entry *entry) {
            Listing &listing = queue.emplace_back();
            listing.path = std::move(path);
            listing.leftovers = leftovers;
            if (parent) {
                listing.root = &*rootId;
                listing.throughLink = entry->link;
                listing.listedAs = {parent->device, entry->inode};
            }
            pool.submit([&listing] { listDirectory(listing); }, true);
        };
        std::set<std::pair<dev_t, ino_t>> walked; // real directories seen in this root's walk
        list(RootPath(root), nullptr, nullptr);
        while (!queue.empty()) {
            const Listing &listing = queue.front();
            while (!pool.waitFor(kIdleEvery, [&listing] { return listing.done.load(std::memory_order_acquire); })) {
                if (idle)
                    idle();
            }
            if (listing.listed && !rootId)
                rootId = FolderId{listing.device, listing.inode};
            if (listing.listed && walked.insert({listing.device, listing.inode}).second) {
                for (const Entry &entry : listing.entries) {
                    QByteArray path = joinPath(listing.path, listing.nameOf(entry));
                    if (entry.directory)
                        list(std::move(path), &listing, &entry);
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

QByteArrayList CEnumFile::AbsoluteRoots(const QByteArrayList &roots)
{
    QByteArrayList absolute;
    absolute.reserve(roots.size());
    for (const QByteArray &root : roots)
        absolute.append(root.isEmpty() ? root : absoluteRoot(root));
    return absolute;
}
