/*
 * Moves songs' files to new names below their music folder without ever replacing a file, and
 * moves them back. SafeRename checks that the old path still names the expected file, then walks
 * the new path's folders from the root one descriptor at a time without following links, making
 * the missing ones. It renames with RENAME_NOREPLACE, or with a link and an unlink, and removes
 * the folders it made when the move fails. ApplyRenamePlan calls it for each Ready row in the
 * plan's order, keeping undo entries and the folders that songs left. UndoRenames goes through
 * those entries backwards, and a test hook held in an atomic can stand in for the no-replace call.
 */
#include "msaferename.h"

#include "mnativepath.h"

#include <QSet>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Null means the system's renameat2 is used; being atomic, a store from a test and a load during a
// rename do not race.
std::atomic<NoReplaceRenameCall> gNoReplaceRename{nullptr};

int renameNoReplace(int fromDir, const char *from, int toDir, const char *to)
{
    if (const NoReplaceRenameCall call = gNoReplaceRename.load())
        return call(fromDir, from, toDir, to);
    // When the new name is taken this fails with EEXIST; a file system without the flag answers
    // EINVAL, which SafeRename handles with a link instead.
    return ::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE);
}

// Descriptors closed when it goes.
class Descriptors
{
public:
    Descriptors() = default;
    Descriptors(const Descriptors &) = delete;
    Descriptors &operator=(const Descriptors &) = delete;
    ~Descriptors()
    {
        for (const int fd : std::as_const(mFds))
            ::close(fd);
    }
    // Returns fd so that an open can be wrapped in one expression; callers check for a negative fd
    // first, so only real descriptors get closed.
    int add(int fd)
    {
        mFds.append(fd);
        return fd;
    }

private:
    QList<int> mFds;
};

RenameResult failure(RenameError error, int errorNumber = 0)
{
    RenameResult result;
    result.error = error;
    result.errorNumber = errorNumber;
    return result;
}

// NamesBelowFolder's names, each its own NUL-terminated bytes for the system's calls.
bool namesBelow(const QByteArray &root, const QByteArray &path, QList<QByteArray> *names)
{
    QList<QByteArrayView> views;
    if (!NamesBelowFolder(root, path, &views))
        return false;
    names->clear();
    for (const QByteArrayView name : std::as_const(views))
        names->append(name.toByteArray());
    return true;
}

// Opens the folder name in dir without following a link; the error as a rename sees it.
int openFolder(int dir, const QByteArray &name, RenameError *error, int *errorNumber)
{
    const int fd = ::openat(dir, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    *errorNumber = errno;
    struct stat st;
    // With O_DIRECTORY, both a link and a plain file at name give ENOTDIR; fstatat without
    // following tells them apart, a link meaning the path would leave through it. errno is saved
    // first because fstatat may overwrite it.
    if (errno == ENOTDIR && ::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        *error = S_ISLNK(st.st_mode) ? RenameError::OutsideFolder : RenameError::NotAFolder;
    else
        *error = RenameError::Failed;
    return -1;
}

// ENOTEMPTY comes from renaming onto a non-empty folder; ENOENT is taken as the old name having
// gone between the check and the rename.
RenameError errorOfRename(int errorNumber)
{
    switch (errorNumber) {
    case EEXIST:
    case ENOTEMPTY:
        return RenameError::TargetExists;
    case EXDEV:
        return RenameError::OtherDevice;
    case ENOENT:
        return RenameError::SourceChanged;
    default:
        return RenameError::Failed;
    }
}

} // namespace

QString RenameErrorText(const RenameResult &result)
{
    switch (result.error) {
    case RenameError::None:
        return {};
    case RenameError::SourceChanged:
        return QStringLiteral("The file was moved or replaced since");
    case RenameError::TargetExists:
        return QStringLiteral("A file of that name exists");
    case RenameError::OutsideFolder:
        return QStringLiteral("The new name leaves the music folder");
    case RenameError::NotAFolder:
        return QStringLiteral("A file stands where a folder of the new name goes");
    case RenameError::OtherDevice:
        return QStringLiteral("The new name is on another drive");
    case RenameError::NoSafeRename:
        return QStringLiteral("This drive cannot rename without replacing");
    case RenameError::Failed:
        break;
    }
    // Failed, and any value not listed, falls through to the system's text for errorNumber.
    return QString::fromLocal8Bit(std::strerror(result.errorNumber));
}

RenameResult SafeRename(const QByteArray &root, const QByteArray &from, const QByteArray &to, const FileId *expected)
{
    QList<QByteArray> toNames;
    QList<QByteArray> fromNames;
    // Both paths must lie below root with no ".", ".." or empty name before any system call;
    // toNames later drives the walk down from root.
    if (!namesBelow(root, to, &toNames) || !namesBelow(root, from, &fromNames))
        return failure(RenameError::OutsideFolder);

    Descriptors open;
    // The old name's folder as its path leads there.
    const qsizetype slash = from.lastIndexOf('/');
    // For "/music/a/b.mp3" this gives "b.mp3" and the folder "/music/a"; a slash at 0 means the
    // folder is "/".
    const QByteArray fromName = from.sliced(slash + 1);
    const int fromDir = OpenNativePath(slash == 0 ? QByteArray("/") : from.first(slash), O_PATH | O_DIRECTORY);
    if (fromDir < 0)
        return failure(errno == ENOENT || errno == ENOTDIR ? RenameError::SourceChanged : RenameError::Failed, errno);
    open.add(fromDir);
    struct stat st;
    if (::fstatat(fromDir, fromName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return failure(errno == ENOENT ? RenameError::SourceChanged : RenameError::Failed, errno);
    // The device and inode come from the plan, so a different file put at the same path is refused
    // before any folder is made.
    if (expected && !(FileId{st.st_dev, st.st_ino} == *expected))
        return failure(RenameError::SourceChanged);

    // The new name's folders from the music folder down, made where missing.
    const int rootFd = OpenNativePath(root, O_PATH | O_DIRECTORY);
    if (rootFd < 0)
        return failure(RenameError::Failed, errno);
    // levels[k] is the folder holding toNames[k], with levels[0] the root; made[k] says whether
    // toNames[k] was created here. removeMade goes deepest first because a parent is not empty
    // while its child exists.
    QList<int> levels{open.add(rootFd)};
    QList<bool> made;
    const auto removeMade = [&] {
        for (qsizetype k = made.size() - 1; k >= 0; --k) {
            if (made.at(k))
                ::unlinkat(levels.at(k), toNames.at(k).constData(), AT_REMOVEDIR);
        }
    };
    // Every name but the last is a folder: "Artist/Album/01.mp3" opens or makes "Artist" and
    // "Album", and "01.mp3" is the file's new name.
    for (qsizetype k = 0; k + 1 < toNames.size(); ++k) {
        const QByteArray &name = toNames.at(k);
        bool created = false;
        RenameError error = RenameError::None;
        int errorNumber = 0;
        int next = openFolder(levels.last(), name, &error, &errorNumber);
        // Only a missing name is made; a link or a file standing there keeps the error openFolder
        // gave.
        if (next < 0 && errorNumber == ENOENT) {
            // Made here, or by someone else in the meantime: either way opened as above.
            created = ::mkdirat(levels.last(), name.constData(), 0777) == 0;
            // EEXIST means another process made it in between; it is reopened through openFolder,
            // so a link put there is still refused.
            if (created || errno == EEXIST) {
                next = openFolder(levels.last(), name, &error, &errorNumber);
            } else {
                error = RenameError::Failed;
                errorNumber = errno;
            }
        }
        // Appended before the failure check, so a folder that was made but could not be opened is
        // still removed.
        made.append(created);
        if (next < 0) {
            removeMade();
            return failure(error, errorNumber);
        }
        levels.append(open.add(next));
    }

    const int toDir = levels.last();
    const QByteArray &toName = toNames.last();
    RenameResult result;
    if (renameNoReplace(fromDir, fromName.constData(), toDir, toName.constData()) != 0) {
        const int renameErrno = errno;
        // EINVAL or ENOSYS means the flag or the call is not supported; any other error is a real
        // refusal and ends the rename.
        if (renameErrno != EINVAL && renameErrno != ENOSYS) {
            removeMade();
            return failure(errorOfRename(renameErrno), renameErrno);
        }
        // The file system does not take the flag: a second link fails, as the rename
        // should, when the name is taken.
        if (::linkat(fromDir, fromName.constData(), toDir, toName.constData(), 0) != 0) {
            const int linkErrno = errno;
            removeMade();
            // These errors mean no second link can be made, so there is no way to rename without
            // risking a replace.
            if (linkErrno == EPERM || linkErrno == EOPNOTSUPP || linkErrno == EMLINK || linkErrno == ENOSYS)
                return failure(RenameError::NoSafeRename, linkErrno);
            return failure(errorOfRename(linkErrno), linkErrno);
        }
        // After the link, both names lead to the file; if the old name cannot be removed, the new
        // link goes, so the song stays only at its old path.
        if (::unlinkat(fromDir, fromName.constData(), 0) != 0) {
            const int unlinkErrno = errno;
            ::unlinkat(toDir, toName.constData(), 0);
            removeMade();
            return failure(RenameError::Failed, unlinkErrno);
        }
    }
    // The identity is read after the move for the undo entry; if fstatat fails, file keeps its
    // zero defaults.
    if (::fstatat(toDir, toName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        result.file = {st.st_dev, st.st_ino};
    return result;
}

// Example: root "/m" and folder "/m/A/B" give the names A and B; A is opened from root, then B is
// removed from A, then A from root.
int RemoveEmptyFolders(const QByteArray &root, const QByteArray &folder)
{
    QList<QByteArray> names;
    if (!namesBelow(root, folder, &names))
        return 0;
    Descriptors open;
    const int rootFd = OpenNativePath(root, O_PATH | O_DIRECTORY);
    if (rootFd < 0)
        return 0;
    QList<int> levels{open.add(rootFd)};
    for (qsizetype k = 0; k + 1 < names.size(); ++k) {
        RenameError error;
        int errorNumber;
        const int next = openFolder(levels.last(), names.at(k), &error, &errorNumber);
        if (next < 0)
            return 0;
        levels.append(open.add(next));
    }
    // rmdir removes a folder only when it holds nothing, hidden names included.
    int removed = 0;
    for (qsizetype k = names.size() - 1; k >= 0; --k) {
        // A folder that still holds anything refuses removal, and its parents then hold it too, so
        // the climb stops.
        if (::unlinkat(levels.at(k), names.at(k).constData(), AT_REMOVEDIR) != 0)
            break;
        ++removed;
    }
    return removed;
}

namespace {
// "/m/a.mp3" gives "/m"; a path without "/" gives "".
QByteArray folderOf(const QByteArray &path)
{
    return path.first(qMax<qsizetype>(0, path.lastIndexOf('/')));
}

// Removes the folders that the renames done left empty.
int removeLeftFolders(const QList<QPair<QByteArray, QByteArray>> &left)
{
    int removed = 0;
    for (const auto &[root, folder] : left)
        removed += RemoveEmptyFolders(root, folder);
    return removed;
}
} // namespace

RenameRun ApplyRenamePlan(const RenamePlan &plan, const RenameRunOptions &options, const std::function<bool()> &stop)
{
    RenameRun run;
    QList<QPair<QByteArray, QByteArray>> left;
    QSet<QByteArray> leftSeen;
    // The plan's order puts a chain's last song first, so each name is freed before the song that
    // takes it is tried.
    for (const int index : plan.order) {
        if (stop && stop()) {
            run.stopped = true;
            break;
        }
        const RenameRow &row = plan.rows.at(index);
        if (row.state != RenameState::Ready)
            continue;
        const FileId planned{row.device, row.inode};
        const RenameResult result = SafeRename(row.root, row.oldPath, row.newPath, &planned);
        run.outcomes.append({index, result});
        if (!result.ok())
            continue;
        run.undo.append({row.root, row.newPath, row.oldPath, result.file});
        const QByteArray folder = folderOf(row.oldPath);
        // Each old folder is listed once, and removal waits until the loop ends, so a folder that
        // a later song still leaves is not looked at too early.
        if (!leftSeen.contains(folder)) {
            leftSeen.insert(folder);
            left.append({row.root, folder});
        }
    }
    // Runs after a stop too, for the renames that were done.
    if (options.removeEmptyFolders)
        run.removedFolders = removeLeftFolders(left);
    return run;
}

QList<RenameOutcome> UndoRenames(const QList<RenameUndoEntry> &undo, const RenameRunOptions &options)
{
    QList<RenameOutcome> outcomes;
    QList<QPair<QByteArray, QByteArray>> left;
    // Last first: if A went to X and then B took A's old name, B goes back first and so frees the
    // name A returns to.
    for (qsizetype k = undo.size() - 1; k >= 0; --k) {
        const RenameUndoEntry &entry = undo.at(k);
        // The roles swap: the file now at newPath must still have the identity the rename
        // recorded.
        const RenameResult result = SafeRename(entry.root, entry.newPath, entry.oldPath, &entry.file);
        outcomes.append({int(k), result});
        if (result.ok())
            left.append({entry.root, folderOf(entry.newPath)});
    }
    if (options.removeEmptyFolders)
        removeLeftFolders(left);
    return outcomes;
}

// renameNoReplace reads the new value on its next call.
void SetNoReplaceRenameForTesting(NoReplaceRenameCall call)
{
    gNoReplaceRename.store(call);
}
