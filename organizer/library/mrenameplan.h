#pragma once

#include "mrenamename.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <sys/types.h>

// Which songs of a rename can go to their new names, and in which order: every check that
// can be made before a file is touched. The plan's outcome never depends on the order the
// songs are given in: a refusal is decided on the whole set.

struct RenameRequest
{
    QByteArray oldPath;      // the song's file, as the scan found it (absolute)
    QByteArray root;         // the music folder it was found under
    QByteArray newPath;      // the new path relative to root (FileNameFromTags); empty: none
    QList<RenameMark> marks; // the new name's marks, carried into the row
};

enum class RenameState : quint8 {
    Ready,     // to be renamed
    Unchanged, // the new path is the old one
    Refused,   // kept at its old path: the marks say why
};

struct RenameRow
{
    QByteArray oldPath;
    QByteArray root;    // without a "/" at its end
    QByteArray newPath; // absolute: root, "/", the new relative path; "" when none could be made
    RenameState state = RenameState::Refused;
    QList<RenameMark> marks;
    // The file at the old path when planned: the rename goes on only while it is still there.
    dev_t device = 0;
    ino_t inode = 0;
};

struct RenamePlan
{
    QList<RenameRow> rows; // one per request, in the requests' order
    // The Ready rows in the order to rename them: a song whose new name is another song's
    // old one comes after that song (a chain). Songs taking each other's names (a swap or
    // a ring) are refused, as no order frees a name for the first of them.
    QList<int> order;
};

// Plans the renames. Refused (the reasons among the marks):
// - no new path (BadPattern), one with an empty, "." or ".." name or an absolute one
//   (OutsideFolder), a song not inside its music folder (NotInFolder), no file at its path
//   (Missing), the same song twice (DuplicateSong);
// - two songs to the same new path, as bytes, and with options.safeForWindows also told
//   apart by letter case alone (SameNewName: all of them; Blocked when one of them keeps
//   its name);
// - a new path where something stands (lstat) that is not a song of this plan leaving
//   that very path (Exists), or where a song stands that keeps its name (Blocked), also
//   one refused here; a chain that closes on itself (Cycle).
// A new path equal to the old one is Unchanged. The music folder's bytes are kept as given
// (a folder name need not be UTF-8). Looks at the disk (two lstat a song), writes nothing.
RenamePlan PlanRenames(const QList<RenameRequest> &requests, const FileNameOptions &options = {});

// The names of path below the folder root (a "/" at root's end or not), in order: false
// when path does not lie below root or has an empty, "." or ".." name, or a NUL byte.
bool NamesBelowFolder(QByteArrayView root, QByteArrayView path, QList<QByteArrayView> *names);
