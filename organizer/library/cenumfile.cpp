#include "cenumfile.h"

#include "mgeneral.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {
struct Entry
{
    std::string name;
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
} // namespace

void CEnumFile::setPath(const QString &path)
{
    mPath = path;
    mRoots = path.split(QLatin1Char('|'));
    Refresh();
}

void CEnumFile::Refresh()
{
    mFiles = QStringList(); // a list handed out before keeps its contents
    for (const QString &root : std::as_const(mRoots)) {
        if (!root.isEmpty())
            enumerateRoot(root);
    }
}

void CEnumFile::enumerateRoot(const QString &root)
{
    std::deque<QString> queue{root};
    std::set<std::pair<dev_t, ino_t>> walked; // real directories seen in this root's walk
    std::vector<Entry> entries;
    while (!queue.empty()) {
        const QString directory = std::move(queue.front());
        queue.pop_front();
        DIR *dir = ::opendir(QFile::encodeName(directory).constData());
        if (!dir)
            continue; // missing, not a directory, or not readable: contributes nothing
        struct stat st {};
        if (::fstat(::dirfd(dir), &st) != 0 || !walked.insert({st.st_dev, st.st_ino}).second) {
            ::closedir(dir);
            continue;
        }
        entries.clear();
        while (const dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            entries.push_back({name, isDirectory(dir, entry)});
        }
        ::closedir(dir);
        std::sort(entries.begin(), entries.end(),
                  [](const Entry &a, const Entry &b) { return a.name < b.name; });
        for (const Entry &entry : entries) {
            QString path = PathJoin(QFile::decodeName(entry.name.c_str()), directory);
            if (entry.directory)
                queue.push_back(std::move(path));
            else
                mFiles.append(std::move(path));
        }
    }
}
