#pragma once

#include "mrenameplan.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <sys/types.h>

// Moving songs' files to new names inside their music folder: never over another file,
// never out of the folder, and each song at its old or its new path whatever fails.

struct FileId
{
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const FileId &) const = default;
};

enum class RenameError : quint8 {
    None,
    SourceChanged, // no file at the old path, or not the one expected
    TargetExists,  // something stands at the new path
    OutsideFolder, // a path not inside the music folder, a "." or ".." name, or a link on the way
    NotAFolder,    // a file stands where a folder of the new path goes
    OtherDevice,   // the new path is on another file system: a file is never copied
    NoSafeRename,  // the file system can neither rename without replacing nor link
    Failed,        // the system refused: errorNumber says why (permission, read-only, full disk...)
};

struct RenameResult
{
    RenameError error = RenameError::None;
    int errorNumber = 0; // errno of the call that failed
    FileId file;         // the file at its new path, after a rename

    bool ok() const { return error == RenameError::None; }
};

// Why, for a message: "A file of that name exists", "Permission denied"...
QString RenameErrorText(const RenameResult &result);

// Renames the file at from to the path to, both inside the music folder root. The folders
// of to are reached from root one at a time without following a link (a link on the way
// refuses the rename), and those missing are made (mode 0777 less the umask) and removed
// again when the rename fails. from is reached as its path says (the scan may have come
// to it through a link) and must be the file expected, when given. The rename never
// replaces anything: renameat2 with RENAME_NOREPLACE, or, on a file system that does not
// take that flag, a link at the new name and the old name's removal (the link removed
// again when that fails); never a plain rename.
RenameResult SafeRename(const QByteArray &root, const QByteArray &from, const QByteArray &to,
                        const FileId *expected = nullptr);

// Removes folder, then each folder above it below root, while they hold nothing at all;
// never root itself, never through a link. Returns how many were removed.
int RemoveEmptyFolders(const QByteArray &root, const QByteArray &folder);

struct RenameRunOptions
{
    bool removeEmptyFolders = false; // the folders a song left empty
};

// A rename done, to be undone: the file now at newPath (FileId as the rename left it).
struct RenameUndoEntry
{
    QByteArray root;
    QByteArray newPath;
    QByteArray oldPath;
    FileId file;
};

struct RenameOutcome
{
    int row = -1; // index in the plan's rows (or the undo list's entries)
    RenameResult result;
};

struct RenameRun
{
    QList<RenameOutcome> outcomes; // each song tried, in the order tried; the others kept their paths
    QList<RenameUndoEntry> undo;   // the renames done, in the order done
    int removedFolders = 0;
    bool stopped = false;          // stop() answered true before every song was tried
};

// Renames the plan's songs in its order, one at a time, each by SafeRename with the file
// planned: a song that fails stays at its old path and the others go on. stop is asked
// before each song.
RenameRun ApplyRenamePlan(const RenamePlan &plan, const RenameRunOptions &options = {},
                          const std::function<bool()> &stop = {});

// Puts the songs back, the last rename first: only a file still at its new path with the
// identity the rename left (a file moved, replaced or gone since is listed with
// SourceChanged), and only to an old path that is free (else TargetExists). The old path's
// folders are made again where they were removed, by SafeRename's rules: an old path that
// went through a link inside the music folder is not gone back to (OutsideFolder). One
// outcome for each entry, row being its index in undo.
QList<RenameOutcome> UndoRenames(const QList<RenameUndoEntry> &undo, const RenameRunOptions &options = {});

// For tests: the call that renames without replacing (renameat2 with RENAME_NOREPLACE);
// nullptr puts the system's back.
using NoReplaceRenameCall = int (*)(int fromDir, const char *from, int toDir, const char *to);
void SetNoReplaceRenameForTesting(NoReplaceRenameCall call);
