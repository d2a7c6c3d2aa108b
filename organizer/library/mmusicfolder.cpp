#include "mmusicfolder.h"

#include "mnativepath.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// Links followed for one name, as the system follows them (its MAXSYMLINKS).
constexpr int kMostLinks = 40;
// Parents looked at above a directory: far more than any real tree, and an end should the
// file system ever give a cycle.
constexpr int kMostLevels = 1 << 16;

// A path split at its last separator: the folder ("." without one, "/" for a name just
// below the top) and the name (empty when the path ends in a separator).
std::pair<QByteArray, QByteArray> splitPath(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {QByteArray("."), path};
    return {slash == 0 ? QByteArray("/") : path.left(slash), path.mid(slash + 1)};
}
} // namespace

bool IsSongPath(QByteArrayView path)
{
    return path.size() >= 3 && qstrnicmp(path.constData() + path.size() - 3, "mp3", 3) == 0;
}

std::optional<FolderId> FolderIdOf(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FolderId{st.st_dev, st.st_ino};
}

std::optional<FolderId> FolderIdAt(const QByteArray &path)
{
    const int fd = OpenNativePath(path, kDirectoryFlags);
    if (fd < 0)
        return std::nullopt;
    const std::optional<FolderId> id = FolderIdOf(fd);
    ::close(fd);
    return id;
}

bool LiesWithin(int directory, const FolderId &folder)
{
    std::optional<FolderId> here = FolderIdOf(directory);
    if (!here)
        return false;
    if (*here == folder)
        return true;
    // ".." of an open directory is its parent as the file system holds it (across a mount
    // to the folder it is mounted on); the top is its own parent.
    int current = ::openat(directory, "..", kDirectoryFlags);
    for (int level = 0; current >= 0 && level < kMostLevels; ++level) {
        const std::optional<FolderId> parent = FolderIdOf(current);
        if (!parent || *parent == *here)
            break; // the top, passed without meeting the folder
        if (*parent == folder) {
            ::close(current);
            return true;
        }
        here = parent;
        const int next = ::openat(current, "..", kDirectoryFlags);
        ::close(current);
        current = next;
    }
    if (current >= 0)
        ::close(current);
    return false;
}

RealPlace::RealPlace(const QByteArray &path)
{
    mError = resolve(path);
    if (mError != 0 && mFolder >= 0) {
        ::close(mFolder);
        mFolder = -1;
    }
}

RealPlace::~RealPlace()
{
    if (mFolder >= 0)
        ::close(mFolder);
}

int RealPlace::resolve(const QByteArray &path)
{
    auto [folder, name] = splitPath(path);
    mFolder = OpenNativePath(folder, kDirectoryFlags);
    if (mFolder < 0)
        return errno;
    mName = std::move(name);
    for (int links = 0;; ++links) {
        if (mName.isEmpty() || mName == "." || mName == "..")
            return EISDIR;
        struct stat st {};
        if (::fstatat(mFolder, mName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        if (links == kMostLinks)
            return ELOOP;
        // The link's target is taken from the directory the link lies in, as the system
        // takes it.
        char target[PATH_MAX];
        const ssize_t n = ::readlinkat(mFolder, mName.constData(), target, sizeof target);
        if (n <= 0 || n == ssize_t(sizeof target))
            return n < 0 ? errno : ENAMETOOLONG;
        auto [targetFolder, targetName] = splitPath(QByteArray(target, n));
        const int next = targetFolder.startsWith('/') ? OpenNativePath(targetFolder, kDirectoryFlags)
                                                      : ::openat(mFolder, targetFolder.constData(), kDirectoryFlags);
        if (next < 0)
            return errno;
        ::close(mFolder);
        mFolder = next;
        mName = std::move(targetName);
        mThroughLink = true;
    }
}
