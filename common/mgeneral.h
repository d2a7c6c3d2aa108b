#pragma once

#include <QString>
#include <QStringList>

// Small platform helpers shared by vamlox and harvix that need no window: paths, files,
// the process launcher, the version. The shell and the window manager are reached through
// mdesktopshell.h (ShellOpen, SetTopmost), which links the window toolkit.

// The maker's addresses, shown in the about box and opened from the toolbar.
inline constexpr const char *kWebAddress = "https://vamlox.example.org/";
inline constexpr const char *kEmailAddress = "vamlox@example.org";

// The directory, the separator, then the name; no second separator when the directory
// already ends in one. Note the argument order: the file name comes first.
QString PathJoin(const QString &fileName, const QString &directory);

// True when the path names a file (hidden and read-only files included); a directory,
// a missing path or a path through a missing directory gives false. A path whose last
// part holds wildcards is true when any file matches it.
bool FileExists(const QString &path);

// Starts the program named at the head of the command line with the rest as its
// arguments, split as a shell splits double-quoted words but never run through a shell.
// Returns 32 when the program started, 2 when it could not be started.
int RunCommandLine(const QString &commandLine, int showState);

// Starts the program (a path, or a name looked up on PATH) with the arguments, each handed
// over as it stands (no shell), and does not wait for it: 32 when it started, 2 when it
// could not be started.
int StartProgram(const QString &program, const QStringList &arguments = {});

// Major, minor and revision joined by full stops, for example "1.1.0".
QString VersionString();

// The directory that holds the running program. Which files live there, and where they
// live when the program is installed, mfilelocations.h says.
QString AppDirectory();
// The one setting of where the program runs: AppDirectory() answers this directory instead
// of the executable's; "" goes back to the executable's. Tests, benchmarks and the
// screenshot tool run in a directory of their own this way; it is a place, not a question
// to the user, so it is no part of CUserInteraction.
void SetAppDirectoryOverride(const QString &directory);
