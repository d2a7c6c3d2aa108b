#include "mnativepath.h"

#include "mansi.h"

#include <QFile>
#include <QUrl>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

QByteArray NativePath(QStringView text)
{
    return QFile::encodeName(text.toString());
}

namespace {
bool exists(const QByteArray &path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// The one entry of the folder whose name reads as name does (Qt's reading of bytes as
// UTF-8, U+FFFD where they are not); "" when none or several do.
QByteArray entryReadingAs(const QByteArray &folder, const QByteArray &name)
{
    DIR *dir = ::opendir(folder.isEmpty() ? "/" : folder.constData());
    if (!dir)
        return {};
    const QString wanted = QString::fromUtf8(name);
    QByteArray found;
    int matches = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView entryName(entry->d_name);
        if (QString::fromUtf8(entryName) == wanted && ++matches == 1)
            found = entryName.toByteArray();
    }
    ::closedir(dir);
    return matches == 1 ? found : QByteArray();
}
} // namespace

QByteArray NativePathOfUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    static const QByteArray kReplacement = QStringLiteral(u"\uFFFD").toUtf8();
    if (path.isEmpty() || !path.contains(kReplacement) || exists(path))
        return path;
    QByteArray resolved;
    const QByteArrayList names = path.split('/');
    for (qsizetype i = 0; i < names.size(); ++i) {
        QByteArray next = i == 0 ? names[i] : resolved + '/' + names[i];
        if (names[i].contains(kReplacement) && !exists(next)) {
            const QByteArray entry = entryReadingAs(resolved, names[i]);
            if (entry.isEmpty())
                return path;
            next = resolved + '/' + entry;
        }
        resolved = std::move(next);
    }
    return resolved;
}

QString DisplayPath(QByteArrayView path)
{
    if (path.isValidUtf8())
        return QString::fromUtf8(path);
    QString text;
    text.reserve(path.size() + 20);
    qsizetype start = 0;
    while (start <= path.size()) {
        qsizetype end = path.indexOf('/', start);
        if (end < 0)
            end = path.size();
        text += DecodeUtf8OrAnsi(path.sliced(start, end - start));
        if (end < path.size())
            text += QLatin1Char('/');
        start = end + 1;
    }
    text += QLatin1String(" (invalid encoding)");
    return text;
}

int OpenNativePath(const QByteArray &path, int flags)
{
    flags |= O_CLOEXEC;
    if (path.size() < PATH_MAX)
        return ::open(path.constData(), flags);

    // The longest pieces that end at a separator and fit the limit, each opened relative
    // to the directory of the one before. A name is at most NAME_MAX bytes, so a piece
    // always holds at least one.
    int dir = AT_FDCWD;
    const auto closeDir = [&dir] {
        if (dir != AT_FDCWD) {
            const int saved = errno;
            ::close(dir);
            errno = saved;
        }
    };
    qsizetype start = 0;
    while (path.size() - start >= PATH_MAX) {
        const qsizetype end = path.lastIndexOf('/', start + PATH_MAX - 1);
        if (end <= start && !(end == 0 && start == 0)) {
            closeDir();
            errno = ENAMETOOLONG;
            return -1;
        }
        // The root directory itself when the path begins with the separator.
        const std::string piece = end == 0 ? std::string("/") : path.sliced(start, end - start).toStdString();
        const int next = ::openat(dir, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        closeDir();
        if (next < 0)
            return -1;
        dir = next;
        start = end + 1;
        while (start < path.size() && path[start] == '/')
            ++start;
    }
    // What is left names the file; nothing left (a path ending in separators) is the
    // directory reached.
    const std::string rest = start < path.size() ? path.sliced(start).toStdString() : std::string(".");
    const int fd = ::openat(dir, rest.c_str(), flags);
    closeDir();
    return fd;
}
