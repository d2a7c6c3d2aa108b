#include "mfilelocations.h"

#include "mgeneral.h"

#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTemporaryFile>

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

// The hand-over files' names: QTemporaryFile puts six letters or digits for the Xs.
const QString kHandOverTemplate = QStringLiteral("temp-XXXXXX.m3u");

bool isHandOverName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^temp-[A-Za-z0-9]{6}\\.m3u$"));
    return pattern.match(name).hasMatch();
}

QString installedHandOverDirectory()
{
    // The runtime directory is the session's own; it is never made here.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString base = QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()
                             ? runtime
                             : xdgDirectory("XDG_CACHE_HOME", QStringLiteral(".cache"));
    return base + QStringLiteral("/vamlox");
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

namespace {
// The folder of the player hand-over files; made (owner-only) when asked to.
QString handOverDirectory(bool make)
{
    if (!IsInstalled())
        return AppDirectory();
    return make ? madePath(installedHandOverDirectory()) : installedHandOverDirectory();
}
} // namespace

QString HandOverDirectory()
{
    return handOverDirectory(true);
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
    return PathJoin(name, madePath(xdgDirectory("XDG_CACHE_HOME", QStringLiteral(".cache")) + QStringLiteral("/vamlox")));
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

QString NewHandOverPlaylist()
{
    // O_EXCL creation: the name is this hand-over's alone. The file stays when the object goes.
    QTemporaryFile file(PathJoin(kHandOverTemplate, HandOverDirectory()));
    file.setAutoRemove(false);
    if (!file.open())
        return QString();
    return file.fileName();
}

void RemoveOldHandOverPlaylists(std::chrono::seconds age)
{
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-age.count());
    // Looked at, not made: there is nothing to remove where no hand-over went.
    QDir dir(handOverDirectory(false));
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("temp-*.m3u")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &file : files) {
        if (isHandOverName(file.fileName()) && file.lastModified().toUTC() < before)
            QFile::remove(file.filePath());
    }
}
