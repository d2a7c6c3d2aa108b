#include "cenumfile.h"

#include "mnativepath.h"

#include <algorithm>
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

bool isDirectory(DIR *dir, const dirent *entry)
{
    if (entry->d_type == DT_DIR)
        return true;
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
        return false;
    // The listing does not say: ask about this one entry (following a link).
    struct stat st {};
    return ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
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
} // namespace

void CEnumFile::setPath(const QString &path)
{
    mPath = path;
    mRoots = path.split(QLatin1Char('|'));
    Refresh();
}

void CEnumFile::Refresh()
{
    mFiles = QByteArrayList(); // a list handed out before keeps its contents
    for (const QString &root : std::as_const(mRoots)) {
        if (!root.isEmpty())
            enumerateRoot(NativePath(root));
    }
}

void CEnumFile::enumerateRoot(const QByteArray &root)
{
    std::deque<QByteArray> queue{root};
    std::set<std::pair<dev_t, ino_t>> walked; // real directories seen in this root's walk
    std::string names;
    std::vector<Entry> entries;
    while (!queue.empty()) {
        const QByteArray directory = std::move(queue.front());
        queue.pop_front();
        DIR *dir = openDirectory(directory);
        if (!dir)
            continue; // missing, not a directory, or not readable: contributes nothing
        struct stat st {};
        if (::fstat(::dirfd(dir), &st) != 0 || !walked.insert({st.st_dev, st.st_ino}).second) {
            ::closedir(dir);
            continue;
        }
        names.clear();
        entries.clear();
        while (const dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            const std::size_t size = std::strlen(name);
            entries.push_back({names.size(), size, isDirectory(dir, entry)});
            names.append(name, size);
        }
        ::closedir(dir);
        const auto nameOf = [&names](const Entry &e) { return std::string_view(names).substr(e.offset, e.size); };
        // Byte order of the names (string_view compares as unsigned bytes).
        std::sort(entries.begin(), entries.end(),
                  [&nameOf](const Entry &a, const Entry &b) { return nameOf(a) < nameOf(b); });
        for (const Entry &entry : entries) {
            QByteArray path = joinPath(directory, nameOf(entry));
            if (entry.directory)
                queue.push_back(std::move(path));
            else
                mFiles.append(std::move(path));
        }
    }
}
