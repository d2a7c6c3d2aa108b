#include "mfilelocations.h"

#include "mgeneral.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QRandomGenerator>

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr QFileDevice::Permissions kOwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Makes every missing folder of the path, owner-only as the XDG base directories ask.
// Failures stay silent: the write that follows fails silently as well.
QString madePath(const QString &path)
{
    QStringList missing;
    QString existing = QDir::cleanPath(path);
    while (!existing.isEmpty() && !QFileInfo(existing).exists()) {
        missing.prepend(QFileInfo(existing).fileName());
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            break;
        existing = parent;
    }
    QDir dir(existing);
    for (const QString &name : std::as_const(missing)) {
        if (!dir.mkdir(name, kOwnerOnly) && !dir.exists(name))
            break;
        dir.setPath(dir.filePath(name));
    }
    return path;
}

// An XDG base directory: the variable where it holds an absolute path (a relative one is
// ignored, as the XDG base directory rules ask), else the default under HOME.
QString xdgDirectory(const char *variable, const QString &defaultUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + QLatin1Char('/') + defaultUnderHome;
}

bool isHandOverName(QByteArrayView name)
{
    static const QRegularExpression pattern(QStringLiteral("^temp-[A-Za-z0-9]{6}\\.m3u$"));
    return pattern.match(QString::fromLatin1(name)).hasMatch();
}

// Removes from the open folder the user's own regular files whose names isOurs takes and
// that were last written before `before`; never what a link points at. Takes the descriptor.
void removeOldOwnFilesAt(int folder, bool (*isOurs)(QByteArrayView), std::time_t before)
{
    DIR *dir = ::fdopendir(folder);
    if (!dir) {
        ::close(folder);
        return;
    }
    const int fd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        struct stat st {};
        if (!isOurs(QByteArrayView(entry->d_name)) || ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_mtime < before)
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

// The vamlox folder in the cache home: $XDG_CACHE_HOME/vamlox (default ~/.cache/vamlox).
QString cacheFolder()
{
    return xdgDirectory("XDG_CACHE_HOME", QStringLiteral(".cache")) + QStringLiteral("/vamlox");
}

// The runtime directory when it can hold the hand-over folder: an absolute path to a
// directory of the user's own that no one else may enter, as the XDG rules give it ("/" or
// a shared folder such as /tmp is not one); "" otherwise.
QString runtimeDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!QDir::isAbsolutePath(runtime) || ::stat(QFile::encodeName(runtime).constData(), &st) != 0)
        return QString();
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return QString();
    return runtime;
}

// Opens the folder as the user's own: a real directory (a link is refused, not followed),
// owned by the user, mode 0700. When make, a missing one is made so first. Returns the
// descriptor, or -1 when the folder is missing or not the user's own. Every later step
// goes through the descriptor, so a swap of the name afterwards changes nothing.
int openOwnFolder(const QString &path, bool make)
{
    const QByteArray native = QFile::encodeName(path);
    const bool made = make && ::mkdir(native.constData(), 0700) == 0;
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    bool own = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    // A folder made just now may have lost bits to the umask: it is ours to set.
    if (own && made && (st.st_mode & 07777) != 0700)
        own = ::fchmod(fd, 0700) == 0 && ::fstat(fd, &st) == 0;
    if (!own || (st.st_mode & 07777) != 0700) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The hand-over folder, open: its path and descriptor (-1 when there is none to use).
struct HandOverFolder
{
    QString path;
    int fd = -1;

    HandOverFolder() = default;
    HandOverFolder(const HandOverFolder &) = delete;
    HandOverFolder &operator=(const HandOverFolder &) = delete;
    ~HandOverFolder()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Portable: the program's directory. Installed: $XDG_RUNTIME_DIR/vamlox where the runtime
// directory is usable and that folder is the user's own (or can be made so), else
// $XDG_CACHE_HOME/vamlox on the same terms. Without make nothing is made, and a folder
// that does not exist yet ends the search: a write would make it there.
void openHandOverFolder(HandOverFolder &folder, bool make)
{
    if (!IsInstalled()) {
        folder.path = AppDirectory();
        folder.fd = ::open(QFile::encodeName(folder.path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return;
    }
    QStringList candidates;
    const QString runtime = runtimeDirectory();
    if (!runtime.isEmpty())
        candidates << runtime + QStringLiteral("/vamlox");
    candidates << cacheFolder();
    for (const QString &candidate : std::as_const(candidates)) {
        if (make && candidate == candidates.last())
            madePath(QFileInfo(candidate).path()); // the cache home itself may not exist yet
        const int fd = openOwnFolder(candidate, make);
        if (fd >= 0) {
            folder.path = candidate;
            folder.fd = fd;
            return;
        }
        struct stat st {};
        if (!make && ::lstat(QFile::encodeName(candidate).constData(), &st) != 0)
            return;
    }
}

// Writes all the bytes, or fails.
bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, std::size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

QString installedSiteList()
{
    return QDir::cleanPath(AppDirectory() + QLatin1Char('/') + QStringLiteral(VAMLOX_BIN_TO_DATA)
                           + QStringLiteral("/harvix/harvix.dat"));
}

} // namespace

bool IsInstalled()
{
    if (QFileInfo(PathJoin(QStringLiteral("settings.ini"), AppDirectory())).exists())
        return false;
    return QFileInfo(installedSiteList()).isFile();
}

QString ProgramDirectory()
{
    return AppDirectory();
}

QString SettingsDirectory(const QString &program)
{
    if (!IsInstalled())
        return AppDirectory();
    return madePath(xdgDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")) + QLatin1Char('/') + program);
}

QString HandOverDirectory()
{
    HandOverFolder folder;
    openHandOverFolder(folder, true);
    return folder.fd >= 0 ? folder.path : QString();
}

QString DefaultSiteListPath()
{
    return IsInstalled() ? installedSiteList() : QString();
}

QString SettingsIniPath()
{
    return PathJoin(QStringLiteral("settings.ini"), SettingsDirectory(QStringLiteral("vamlox")));
}

QString HarvixIniPath()
{
    return PathJoin(QStringLiteral("harvix.ini"), SettingsDirectory(QStringLiteral("harvix")));
}

QString LibraryCachePath()
{
    const QString name = QStringLiteral("library.sqlite");
    if (!IsInstalled())
        return PathJoin(name, AppDirectory());
    // The folder on the hand-over folder's terms: a cache another user could write would
    // make this program show, play and tag files of that user's choosing.
    const QString folder = cacheFolder();
    madePath(QFileInfo(folder).path());
    const int fd = openOwnFolder(folder, true);
    if (fd < 0)
        return QString();
    ::close(fd);
    return PathJoin(name, folder);
}

QString HarvixDatPath()
{
    const QString path = PathJoin(QStringLiteral("harvix.dat"), SettingsDirectory(QStringLiteral("harvix")));
    const QString defaults = DefaultSiteListPath();
    // QFile::copy writes the copy to a temporary file renamed into place, and never
    // replaces a file that exists.
    if (!defaults.isEmpty() && !QFileInfo::exists(path))
        QFile::copy(defaults, path);
    return path;
}

QString MusicDirectory()
{
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir())
        return music;
    return QDir::homePath();
}

bool WriteNewFileAt(int folder, const QByteArray &name, const QByteArray &bytes)
{
    // O_EXCL with O_NOFOLLOW: no file, and no link, may stand at the name.
    const int fd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool written = writeAll(fd, bytes);
    const int writeError = errno;
    if (::close(fd) != 0)
        written = false;
    if (!written) { // no half file is left
        ::unlinkat(folder, name.constData(), 0);
        errno = writeError == EEXIST ? EIO : writeError;
    }
    return written;
}

QString WriteHandOverPlaylist(const QByteArray &bytes)
{
    HandOverFolder folder;
    openHandOverFolder(folder, true);
    if (folder.fd < 0)
        return QString();
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = "temp-";
        for (int i = 0; i < 6; ++i)
            name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
        name += ".m3u";
        if (WriteNewFileAt(folder.fd, name, bytes))
            return PathJoin(QString::fromLatin1(name), folder.path);
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

void RemoveOldHandOverPlaylists(std::chrono::seconds age)
{
    // Looked at, not made: there is nothing to remove where no hand-over went.
    HandOverFolder folder;
    openHandOverFolder(folder, false);
    if (folder.fd < 0)
        return;
    const int fd = std::exchange(folder.fd, -1); // the listing owns it now
    removeOldOwnFilesAt(fd, isHandOverName, std::time(nullptr) - std::time_t(age.count()));
}

void RemoveOldOwnFiles(const QString &folder, bool (*isOurs)(QByteArrayView), std::chrono::seconds age)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        removeOldOwnFilesAt(fd, isOurs, std::time(nullptr) - std::time_t(age.count()));
}
