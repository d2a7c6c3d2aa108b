#include "mrenameplan.h"

#include "mansi.h"

#include <QHash>

#include <algorithm>

#include <cerrno>
#include <sys/stat.h>

namespace {

void refuse(RenameRow &row, RenameReason reason)
{
    row.state = RenameState::Refused;
    const RenameMark mark{reason};
    if (!row.marks.contains(mark))
        row.marks.append(mark);
}

// The folder's path to put a name after: "/" ends it.
QByteArray folderPrefix(const QByteArray &root)
{
    return root.endsWith('/') ? root : root + '/';
}

QByteArray withoutEndSlash(QByteArray root)
{
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    return root;
}

// What two new paths are compared by: their bytes, and with the option letter case
// ignored in the part the pattern made (a name that is not UTF-8 folds as Windows-1252).
QByteArray nameKey(const RenameRow &row, bool ignoreCase)
{
    if (!ignoreCase)
        return row.newPath;
    const qsizetype made = folderPrefix(row.root).size();
    return row.newPath.first(made) + DecodeUtf8OrAnsi(QByteArrayView(row.newPath).sliced(made)).toCaseFolded().toUtf8();
}

} // namespace

bool NamesBelowFolder(QByteArrayView root, QByteArrayView path, QList<QByteArrayView> *names)
{
    names->clear();
    if (root.isEmpty() || !path.startsWith(root))
        return false;
    qsizetype at = root.size();
    if (!root.endsWith('/')) {
        if (path.size() == at || path.at(at) != '/')
            return false;
        ++at;
    }
    if (at == path.size())
        return false;
    while (true) {
        const qsizetype slash = path.indexOf('/', at);
        const QByteArrayView name = path.sliced(at, (slash < 0 ? path.size() : slash) - at);
        if (name.isEmpty() || name == "." || name == ".." || name.contains('\0'))
            return false;
        names->append(name);
        if (slash < 0)
            return true;
        at = slash + 1;
    }
}

RenamePlan PlanRenames(const QList<RenameRequest> &requests, const FileNameOptions &options)
{
    RenamePlan plan;
    const qsizetype count = requests.size();
    plan.rows.resize(count);
    QHash<QByteArray, int> byOldPath;
    byOldPath.reserve(count);
    QList<QByteArrayView> names;
    for (qsizetype i = 0; i < count; ++i) {
        const RenameRequest &request = requests.at(i);
        RenameRow &row = plan.rows[i];
        row.oldPath = request.oldPath;
        row.root = withoutEndSlash(request.root);
        row.marks = request.marks;
        row.state = RenameState::Ready;
        for (const RenameMark &mark : request.marks) {
            if (RefusesRename(mark.reason))
                row.state = RenameState::Refused;
        }
        const QByteArray prefix = folderPrefix(row.root);
        if (request.newPath.isEmpty()) {
            refuse(row, RenameReason::BadPattern);
        } else {
            row.newPath = prefix + request.newPath;
            if (row.root.isEmpty() || !NamesBelowFolder(row.root, row.newPath, &names)) {
                row.newPath.clear();
                refuse(row, RenameReason::OutsideFolder);
            }
        }
        if (!NamesBelowFolder(row.root, row.oldPath, &names))
            refuse(row, RenameReason::NotInFolder);
        struct stat st;
        if (::lstat(row.oldPath.constData(), &st) != 0) {
            refuse(row, RenameReason::Missing);
        } else {
            row.device = st.st_dev;
            row.inode = st.st_ino;
        }
        const auto known = byOldPath.constFind(row.oldPath);
        if (known == byOldPath.cend()) {
            byOldPath.insert(row.oldPath, int(i));
        } else {
            refuse(row, RenameReason::DuplicateSong);
            refuse(plan.rows[known.value()], RenameReason::DuplicateSong);
        }
        if (row.state == RenameState::Ready && row.newPath == row.oldPath)
            row.state = RenameState::Unchanged;
    }

    // Two songs to one name: every one of them keeps its own. A song that keeps its name
    // holds it against the others (told apart by letter case alone, when that counts).
    QHash<QByteArray, QList<int>> byNewName;
    byNewName.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const RenameRow &row = plan.rows.at(i);
        if (row.state != RenameState::Refused)
            byNewName[nameKey(row, options.safeForWindows)].append(int(i));
    }
    for (const QList<int> &rows : std::as_const(byNewName)) {
        if (rows.size() < 2)
            continue;
        const bool kept = std::any_of(rows.cbegin(), rows.cend(),
                                      [&](int i) { return plan.rows.at(i).state == RenameState::Unchanged; });
        for (const int i : rows) {
            if (plan.rows.at(i).state == RenameState::Ready)
                refuse(plan.rows[i], kept ? RenameReason::Blocked : RenameReason::SameNewName);
        }
    }

    // What stands at each new path now: nothing, or a song of this plan that leaves it
    // (the row waits for that one), or anything else.
    QList<int> waitsFor(count, -1);
    for (qsizetype i = 0; i < count; ++i) {
        RenameRow &row = plan.rows[i];
        if (row.state != RenameState::Ready)
            continue;
        struct stat st;
        if (::lstat(row.newPath.constData(), &st) != 0)
            continue; // free (or unreachable: the rename says why)
        // The song's file at that path: the run checks it is still the one planned.
        const int holder = byOldPath.value(row.newPath, -1);
        if (holder < 0)
            refuse(row, RenameReason::Exists);
        else
            waitsFor[i] = holder;
    }

    // Each name is waited for by one song at most (two would share a new name), so the
    // waits form chains and rings. A ring is refused; a chain goes when its last song does,
    // last song first, and stays where that song stays.
    QList<int> chain;
    QList<char> placed(count, 0);
    QList<char> onChain(count, 0);
    for (qsizetype start = 0; start < count; ++start) {
        if (plan.rows.at(start).state != RenameState::Ready || placed.at(start))
            continue;
        chain.clear();
        int at = int(start);
        bool ring = false;
        while (at >= 0 && plan.rows.at(at).state == RenameState::Ready && !placed.at(at)) {
            if (onChain.at(at)) {
                ring = true;
                break;
            }
            onChain[at] = 1;
            chain.append(at);
            at = waitsFor.at(at);
        }
        for (const int k : std::as_const(chain))
            onChain[k] = 0;
        if (ring) {
            // The rows before the ring's first wait for a name no order frees.
            const qsizetype first = chain.indexOf(at);
            for (qsizetype k = 0; k < chain.size(); ++k)
                refuse(plan.rows[chain.at(k)], k >= first ? RenameReason::Cycle : RenameReason::Blocked);
            continue;
        }
        // The chain ends at a free name, at a song placed already, or at one that stays.
        const bool endStays = at >= 0 && plan.rows.at(at).state != RenameState::Ready;
        for (qsizetype k = chain.size() - 1; k >= 0; --k) {
            if (endStays) {
                refuse(plan.rows[chain.at(k)], RenameReason::Blocked);
            } else {
                plan.order.append(chain.at(k));
                placed[chain.at(k)] = 1;
            }
        }
    }
    return plan;
}
