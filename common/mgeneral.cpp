/*
 * Implements the window-free helpers: joining paths, testing for a file with optional wildcards,
 * starting detached programs, the version text, and the program's directory with an override kept
 * in one function-local static.
 */
#include "mgeneral.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {
// A function-local static exists from its first use onward and does not depend on the order in
// which globals are constructed.
QString &appDirectoryOverride()
{
    static QString directory;
    return directory;
}
} // namespace

QString PathJoin(const QString &fileName, const QString &directory)
{
    const QChar sep = QDir::separator();
    if (directory.endsWith(sep))
        return directory + fileName;
    return directory + sep + fileName;
}

bool FileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (info.isFile())
        return true;
    // Only the last part is matched as a pattern; a wildcard in a directory part makes the
    // directory missing, so the result is false.
    const QString name = info.fileName();
    if (!name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?')))
        return false;
    const QDir dir = info.dir();
    if (!dir.exists())
        return false;
    return !dir.entryList({name}, QDir::Files | QDir::Hidden | QDir::System).isEmpty();
}

int RunCommandLine(const QString &commandLine, int showState)
{
    Q_UNUSED(showState); // a started program chooses its own window state here
    QStringList args = QProcess::splitCommand(commandLine);
    // An empty or blank line splits to nothing, and an empty quoted first word names no program;
    // both count as failing to start.
    if (args.isEmpty() || args.first().isEmpty())
        return 2;
    const QString program = args.takeFirst();
    return QProcess::startDetached(program, args) ? 32 : 2;
}

int StartProgram(const QString &program, const QStringList &arguments)
{
    if (program.isEmpty())
        return 2;
    return QProcess::startDetached(program, arguments) ? 32 : 2;
}

QString VersionString()
{
    return QStringLiteral("%1.%2.%3")
        .arg(VAMLOX_VERSION_MAJOR)
        .arg(VAMLOX_VERSION_MINOR)
        .arg(VAMLOX_VERSION_PATCH);
}

QString AppDirectory()
{
    if (!appDirectoryOverride().isEmpty())
        return appDirectoryOverride();
    return QCoreApplication::applicationDirPath();
}

void SetAppDirectoryOverride(const QString &directory)
{
    appDirectoryOverride() = directory;
}
