/*
 * Exercises the planning and carrying out of file renames on real folders under a temporary
 * directory. PlanRenames turns requests into rows with a state, refusal marks and an order for the
 * ready rows. ApplyRenamePlan runs that order through SafeRename and returns outcomes plus an undo
 * list, which UndoRenames walks back. The RenameTest fixture makes a Music folder and songs whose
 * bytes are their own path, so after any run a test can read where each song went. RenameCallGuard
 * swaps in fake rename calls to drive the fallback and failure paths, and restores the real one
 * when it goes out of scope.
 */
#include "mrenameplan.h"
#include "msaferename.h"
#include "qtprinters.h"
#include "testfiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Planning renames over real folders, and carrying them out: what is refused, that no
// file is ever replaced, and that every song ends at its old or its new path.

namespace {

using enum RenameReason;

// A music folder in a temporary directory, and what lies in it.
class RenameTest : public ::testing::Test
{
protected:
    TestDir mDir; // removes names that are not UTF-8 too
    // mTop must be declared before mRoot, because mRoot is built from it during member
    // initialisation.
    QByteArray mTop = mDir.native();
    QByteArray mRoot = mTop + "/Music";

    // A failed assert here stops the test before any case runs against a missing folder.
    void SetUp() override { ASSERT_EQ(::mkdir(mRoot.constData(), 0755), 0); }

    QByteArray at(const QByteArray &relative) const { return mRoot + '/' + relative; }

    // A file whose bytes are its own name, so each song can be told where it went.
    void make(const QByteArray &path, const QByteArray &content = {}) const
    {
        // Makes each missing parent below mTop and ignores mkdir failures for folders that already
        // exist. For mTop/Music/x/y.mp3 the search starts past mTop's own slash, so it makes
        // mTop/Music, then mTop/Music/x.
        for (qsizetype slash = path.indexOf('/', mTop.size() + 1); slash > 0; slash = path.indexOf('/', slash + 1))
            ::mkdir(path.first(slash).constData(), 0755);
        // With O_EXCL the open fails on an existing file, so make never overwrites a file a test
        // wants kept.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path.constData();
        const QByteArray bytes = content.isEmpty() ? path : content;
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
    }
    void makeSong(const QByteArray &relative) const { make(at(relative)); }

    static QByteArray content(const QByteArray &path)
    {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        // Returns "(none)" for a file that cannot be opened, so an expectation shows a missing
        // song plainly rather than as empty content.
        if (fd < 0)
            return "(none)";
        char buffer[4096];
        // A single read of up to 4096 bytes is enough for these paths; a read error gives an empty
        // result.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        return QByteArray(buffer, qMax<ssize_t>(0, n));
    }
    static bool exists(const QByteArray &path)
    {
        struct stat st;
        // lstat counts a symbolic link as present itself, dangling or not, and never follows it.
        return ::lstat(path.constData(), &st) == 0;
    }

    // The request holds the old path under the Music folder, that folder as root, the new name
    // relative to it, and no marks from a pattern.
    RenameRequest request(const QByteArray &from, const QByteArray &to) const { return {at(from), mRoot, to, {}}; }
};

// The reasons among a row's marks that keep it.
QList<RenameReason> refusals(const RenameRow &row)
{
    QList<RenameReason> reasons;
    for (const RenameMark &mark : row.marks) {
        // Marks whose reason does not refuse are left out, so expectations list only refusals.
        if (RefusesRename(mark.reason))
            reasons.append(mark.reason);
    }
    return reasons;
}

struct Expect
{
    RenameState state;
    // Empty by default, for a row expected to have no refusing marks.
    QList<RenameReason> reasons = {};
};

struct PlanCase
{
    const char *name;
    QList<std::pair<QByteArray, QByteArray>> renames; // relative old path, new path
    QList<Expect> rows;
    // Passed to PlanRenames as its option. The cases show that with it set, names differing only
    // in letter case collide.
    bool safe = false;
    // Indexes into rows; each pair must appear in that order in plan.order.
    QList<std::pair<int, int>> before = {}; // row a is renamed before row b
};

TEST_F(RenameTest, PlanRefusesWhatCannotBeDoneWhateverTheOrder)
{
    using enum RenameState;
    // taken.mp3 is in no request, so it is a file outside the plan.
    for (const char *song : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "x/y.mp3", "taken.mp3"})
        makeSong(song);
    // Take the chain whose end is refused: b and d both want c9, so both are refused and b stays
    // put, and a, whose target is b, is blocked behind it. A swap is a cycle: since no file is
    // ever replaced, neither song can go first.
    const PlanCase cases[] = {
        {"into a new folder", {{"a.mp3", "A/new.mp3"}}, {{Ready}}},
        {"unchanged", {{"a.mp3", "a.mp3"}}, {{Unchanged}}},
        {"two songs to one name", {{"a.mp3", "same.mp3"}, {"b.mp3", "same.mp3"}}, {{Refused, {SameNewName}}, {Refused, {SameNewName}}}},
        {"letter case tells names apart", {{"a.mp3", "Same.mp3"}, {"b.mp3", "same.mp3"}}, {{Ready}, {Ready}}},
        {"unless safe for Windows", {{"a.mp3", "Same.mp3"}, {"b.mp3", "same.mp3"}}, {{Refused, {SameNewName}}, {Refused, {SameNewName}}}, true},
        {"safe: a song keeping its name holds it", {{"a.mp3", "a.mp3"}, {"b.mp3", "A.mp3"}}, {{Unchanged}, {Refused, {Blocked}}}, true},
        {"a file that is no song of the plan", {{"a.mp3", "taken.mp3"}}, {{Refused, {Exists}}}},
        {"a folder", {{"a.mp3", "x"}}, {{Refused, {Exists}}}},
        {"a song not renamed", {{"a.mp3", "b.mp3"}}, {{Refused, {Exists}}}},
        {"a chain goes last song first", {{"a.mp3", "b.mp3"}, {"b.mp3", "c2.mp3"}}, {{Ready}, {Ready}}, false, {{1, 0}}},
        {"a longer chain", {{"a.mp3", "b.mp3"}, {"c.mp3", "sub/e.mp3"}, {"b.mp3", "c.mp3"}}, {{Ready}, {Ready}, {Ready}}, false,
         {{1, 2}, {2, 0}}},
        {"a swap", {{"a.mp3", "b.mp3"}, {"b.mp3", "a.mp3"}}, {{Refused, {Cycle}}, {Refused, {Cycle}}}},
        {"a ring of three", {{"a.mp3", "b.mp3"}, {"b.mp3", "c.mp3"}, {"c.mp3", "a.mp3"}},
         {{Refused, {Cycle}}, {Refused, {Cycle}}, {Refused, {Cycle}}}},
        {"the name of a song that keeps it", {{"a.mp3", "b.mp3"}, {"b.mp3", "b.mp3"}}, {{Refused, {Blocked}}, {Unchanged}}},
        {"the name of a song refused", {{"a.mp3", "b.mp3"}, {"b.mp3", "taken.mp3"}}, {{Refused, {Blocked}}, {Refused, {Exists}}}},
        {"a chain whose end is refused", {{"a.mp3", "b.mp3"}, {"b.mp3", "c9.mp3"}, {"d.mp3", "c9.mp3"}},
         {{Refused, {Blocked}}, {Refused, {SameNewName}}, {Refused, {SameNewName}}}},
        {"..", {{"a.mp3", "../out.mp3"}}, {{Refused, {OutsideFolder}}}},
        {". in a folder", {{"a.mp3", "x/./a.mp3"}}, {{Refused, {OutsideFolder}}}},
        {"absolute", {{"a.mp3", "/tmp/a.mp3"}}, {{Refused, {OutsideFolder}}}},
        {"empty folder name", {{"a.mp3", "x//a.mp3"}}, {{Refused, {OutsideFolder}}}},
        {"no new name", {{"a.mp3", ""}}, {{Refused, {BadPattern}}}},
        {"the file is gone", {{"gone.mp3", "n.mp3"}}, {{Refused, {Missing}}}},
        {"the same song twice", {{"a.mp3", "n1.mp3"}, {"a.mp3", "n2.mp3"}}, {{Refused, {DuplicateSong}}, {Refused, {DuplicateSong}}}},
    };
    for (const PlanCase &c : cases) {
        SCOPED_TRACE(c.name);
        QList<RenameRequest> requests;
        for (const auto &[from, to] : c.renames)
            requests.append(request(from, to));
        // The same songs in the opposite order must give each the same row.
        QList<RenameRequest> reversed(requests.crbegin(), requests.crend());
        const RenamePlan plan = PlanRenames(requests, {c.safe});
        const RenamePlan reversedPlan = PlanRenames(reversed, {c.safe});
        ASSERT_EQ(plan.rows.size(), c.rows.size());
        for (qsizetype i = 0; i < c.rows.size(); ++i) {
            SCOPED_TRACE(i);
            const RenameRow &row = plan.rows.at(i);
            // Row i of the plan is row n - 1 - i of the reversed plan.
            const RenameRow &same = reversedPlan.rows.at(c.rows.size() - 1 - i);
            EXPECT_EQ(row.state, c.rows.at(i).state);
            EXPECT_EQ(refusals(row), c.rows.at(i).reasons);
            EXPECT_EQ(same.state, row.state);
            EXPECT_EQ(same.marks, row.marks);
            // Exactly the Ready rows are scheduled.
            EXPECT_EQ(plan.order.contains(int(i)), row.state == Ready);
        }
        for (const auto &[first, second] : c.before) {
            EXPECT_LT(plan.order.indexOf(first), plan.order.indexOf(second));
            // Maps the pair into the reversed plan: with three rows n is 2, so the pair (1, 2)
            // becomes (1, 0).
            const int n = int(c.rows.size()) - 1;
            EXPECT_LT(reversedPlan.order.indexOf(n - first), reversedPlan.order.indexOf(n - second));
        }
    }
    // Nothing was touched.
    EXPECT_FALSE(exists(at("A")));
    EXPECT_EQ(content(at("a.mp3")), at("a.mp3"));
}

TEST_F(RenameTest, PlanTakesAMusicFolderOnlyForItsOwnSongs)
{
    make(mTop + "/Other/a.mp3");
    makeSong("b.mp3");
    // Plans one request and returns its row, taking optional marks as a name pattern would give
    // them.
    const auto plan = [](const QByteArray &old, const QByteArray &root, const QByteArray &to, QList<RenameMark> marks = {}) {
        return PlanRenames({{old, root, to, marks}}).rows.at(0);
    };
    // The song lies in Other, beside Music rather than in it.
    EXPECT_EQ(refusals(plan(mTop + "/Other/a.mp3", mRoot, "a.mp3")), QList<RenameReason>{NotInFolder});
    // A root spelled with .. is not taken as the Music folder, though it names the same place.
    EXPECT_EQ(refusals(plan(at("b.mp3"), mRoot + "/../Music", "c.mp3")), QList<RenameReason>{NotInFolder});
    // A "/" after the folder is the same folder.
    const RenameRow slash = plan(at("b.mp3"), mRoot + '/', "B/b.mp3");
    EXPECT_EQ(slash.state, RenameState::Ready);
    EXPECT_EQ(slash.newPath, at("B/b.mp3"));
    // The row's root comes back without the trailing slash.
    EXPECT_EQ(slash.root, mRoot);
    // A name's refusal from the pattern is carried into the row.
    EXPECT_EQ(refusals(plan(at("b.mp3"), mRoot, "", {{BadPattern}})), QList<RenameReason>{BadPattern});
}

// ---- SafeRename -------------------------------------------------------------------

// Puts the system's rename back when a test that replaced it ends.
struct RenameCallGuard
{
    // Installs the fake for the whole test. The destructor resets to nullptr, which returns to the
    // system call even when an assertion ends the test early.
    explicit RenameCallGuard(NoReplaceRenameCall call) { SetNoReplaceRenameForTesting(call); }
    ~RenameCallGuard() { SetNoReplaceRenameForTesting(nullptr); }
};

int withoutTheFlag(int, const char *, int, const char *)
{
    // EINVAL is what renameat2 reports where the no-replace flag is not supported, which sends
    // SafeRename down its link-and-unlink path.
    errno = EINVAL;
    return -1;
}

int refusedByTheSystem(int, const char *, int, const char *)
{
    // Every rename fails with permission denied, so only SafeRename's error path runs.
    errno = EACCES;
    return -1;
}

TEST_F(RenameTest, SafeRenameNeverReplacesNorLeavesTheFolder)
{
    makeSong("a.mp3");
    makeSong("b.mp3");
    makeSong("file.mp3");
    ASSERT_EQ(::mkdir((mTop + "/outside").constData(), 0755), 0);
    // A link inside Music that leads out of it.
    ASSERT_EQ(::symlink((mTop + "/outside").constData(), at("link").constData()), 0);
    struct Case
    {
        const char *name;
        QByteArray to;
        RenameError error;
    } cases[] = {
        {"a file stands at the new name", at("b.mp3"), RenameError::TargetExists},
        {"a link on the way", at("link/a.mp3"), RenameError::OutsideFolder},
        {"a file where a folder goes", at("file.mp3/a.mp3"), RenameError::NotAFolder},
        {"..", at("x/../../a.mp3"), RenameError::OutsideFolder},
        {"outside the music folder", mTop + "/outside/a.mp3", RenameError::OutsideFolder},
        {"the music folder's name as a prefix", mRoot + "2/a.mp3", RenameError::OutsideFolder},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case fails with its own error, and a.mp3 stays at its name with its bytes.
        EXPECT_EQ(SafeRename(mRoot, at("a.mp3"), c.to).error, c.error);
        EXPECT_EQ(content(at("a.mp3")), at("a.mp3"));
    }
    EXPECT_EQ(content(at("b.mp3")), at("b.mp3"));
    // No case left anything behind: no file outside, no folder x from the .. case, and no Music2.
    EXPECT_FALSE(exists(mTop + "/outside/a.mp3"));
    EXPECT_FALSE(exists(at("x")));
    EXPECT_FALSE(exists(mRoot + "2"));
}

TEST_F(RenameTest, SafeRenameMakesFoldersAsTheUmaskSaysAndGivesTheNewIdentity)
{
    makeSong("a.mp3");
    struct stat before;
    ASSERT_EQ(::lstat(at("a.mp3").constData(), &before), 0);
    // With umask 027, new folders get 0777 & ~027 = 0750, which is checked at the end. The old
    // mask is restored before any assert can end the test.
    const mode_t mask = ::umask(027);
    // The identity the plan would have recorded; SafeRename checks the source against it.
    const FileId expected{before.st_dev, before.st_ino};
    const RenameResult result = SafeRename(mRoot, at("a.mp3"), at("New/Deeper/a2.mp3"), &expected);
    ::umask(mask);
    ASSERT_TRUE(result.ok()) << RenameErrorText(result).toStdString();
    // A rename keeps device and inode, so the reported identity equals the old one.
    EXPECT_EQ(result.file, expected);
    EXPECT_EQ(content(at("New/Deeper/a2.mp3")), at("a.mp3"));
    EXPECT_FALSE(exists(at("a.mp3")));
    struct stat folder;
    ASSERT_EQ(::stat(at("New/Deeper").constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0750u);
}

TEST_F(RenameTest, SafeRenameRefusesAnotherFileThanThePlannedOne)
{
    makeSong("a.mp3");
    // Assumed to differ from the song's device and inode.
    const FileId someOther{1, 1};
    EXPECT_EQ(SafeRename(mRoot, at("a.mp3"), at("n.mp3"), &someOther).error, RenameError::SourceChanged);
    // A missing file, or one under a missing folder, also counts as changed.
    EXPECT_EQ(SafeRename(mRoot, at("gone.mp3"), at("n.mp3")).error, RenameError::SourceChanged);
    EXPECT_EQ(SafeRename(mRoot, at("gone/a.mp3"), at("n.mp3")).error, RenameError::SourceChanged);
    EXPECT_TRUE(exists(at("a.mp3")));
    EXPECT_FALSE(exists(at("n.mp3")));
}

TEST_F(RenameTest, WithoutTheNoReplaceFlagALinkAndAnUnlinkDoTheRename)
{
    makeSong("a.mp3");
    makeSong("b.mp3");
    RenameCallGuard guard(withoutTheFlag);
    struct stat before;
    ASSERT_EQ(::lstat(at("a.mp3").constData(), &before), 0);
    // A name that is taken stays as it is.
    EXPECT_EQ(SafeRename(mRoot, at("a.mp3"), at("b.mp3")).error, RenameError::TargetExists);
    EXPECT_EQ(content(at("b.mp3")), at("b.mp3"));
    EXPECT_EQ(content(at("a.mp3")), at("a.mp3"));
    const RenameResult result = SafeRename(mRoot, at("a.mp3"), at("sub/a2.mp3"));
    ASSERT_TRUE(result.ok()) << RenameErrorText(result).toStdString();
    EXPECT_FALSE(exists(at("a.mp3")));
    struct stat after;
    ASSERT_EQ(::lstat(at("sub/a2.mp3").constData(), &after), 0);
    // Same inode and a single link: the file was linked at the new name and its old name removed,
    // with no copy and no stray link left.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 1u);
}

TEST_F(RenameTest, AFailedRenameRemovesTheFoldersItMade)
{
    makeSong("a.mp3");
    // Have exists before the call, so only New and Deeper are made by SafeRename.
    ASSERT_EQ(::mkdir(at("Have").constData(), 0755), 0);
    RenameCallGuard guard(refusedByTheSystem);
    const RenameResult result = SafeRename(mRoot, at("a.mp3"), at("Have/New/Deeper/a.mp3"));
    EXPECT_EQ(result.error, RenameError::Failed);
    // The errno of the failed call is kept, and the error text is strerror's text for it.
    EXPECT_EQ(result.errorNumber, EACCES);
    EXPECT_EQ(RenameErrorText(result), QString::fromLocal8Bit(std::strerror(EACCES)));
    // The folders SafeRename made are removed again; the one that was already there stays.
    EXPECT_FALSE(exists(at("Have/New")));
    EXPECT_TRUE(exists(at("Have")));
    EXPECT_TRUE(exists(at("a.mp3")));
}

TEST_F(RenameTest, AFileIsNeverCopiedToAnotherFileSystem)
{
    // A song found through a link to a folder on another file system (/dev/shm is a tmpfs).
    QTemporaryDir shm(QStringLiteral("/dev/shm/vamlox-rename-XXXXXX"));
    struct stat here, there;
    // Skips unless /dev/shm can be used and lies on a different device from Music.
    if (!shm.isValid() || ::stat(mRoot.constData(), &here) != 0 || ::stat(shm.path().toUtf8().constData(), &there) != 0
        || here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    make(shm.path().toUtf8() + "/a.mp3");
    ASSERT_EQ(::symlink(shm.path().toUtf8().constData(), at("elsewhere").constData()), 0);
    // The rename would cross devices, so it is refused rather than done by copying.
    EXPECT_EQ(SafeRename(mRoot, at("elsewhere/a.mp3"), at("a.mp3")).error, RenameError::OtherDevice);
    EXPECT_TRUE(exists(shm.path().toUtf8() + "/a.mp3"));
    EXPECT_FALSE(exists(at("a.mp3")));
}

// ---- Running a plan, undoing it ----------------------------------------------------

TEST_F(RenameTest, APlanRunsInItsOrder)
{
    makeSong("a.mp3");
    makeSong("b.mp3");
    // Given with the chain's first song first: b must go before a can take its name.
    const RenamePlan plan = PlanRenames({request("a.mp3", "b.mp3"), request("b.mp3", "sub/e.mp3")});
    const RenameRun run = ApplyRenamePlan(plan);
    ASSERT_EQ(run.outcomes.size(), 2);
    for (const RenameOutcome &outcome : run.outcomes)
        EXPECT_TRUE(outcome.result.ok()) << RenameErrorText(outcome.result).toStdString();
    // b.mp3 now holds a's bytes, and b's own bytes are at sub/e.mp3, so b went first.
    EXPECT_EQ(content(at("b.mp3")), at("a.mp3"));
    EXPECT_EQ(content(at("sub/e.mp3")), at("b.mp3"));
    EXPECT_FALSE(exists(at("a.mp3")));
    EXPECT_FALSE(run.stopped);

    // Undone, the last rename first.
    const QList<RenameOutcome> undone = UndoRenames(run.undo);
    ASSERT_EQ(undone.size(), 2);
    for (const RenameOutcome &outcome : undone)
        EXPECT_TRUE(outcome.result.ok()) << RenameErrorText(outcome.result).toStdString();
    EXPECT_EQ(content(at("a.mp3")), at("a.mp3"));
    EXPECT_EQ(content(at("b.mp3")), at("b.mp3"));
    EXPECT_FALSE(exists(at("sub/e.mp3")));
}

// Each song at its old path or its new one, with its own bytes.
void expectEachSongAtOneOfItsPaths(const RenamePlan &plan, const RenameRun &run)
{
    for (const RenameOutcome &outcome : run.outcomes) {
        const RenameRow &row = plan.rows.at(outcome.row);
        struct stat st;
        // A song counts as present only if the inode the plan recorded is at that path, so another
        // file at the same name does not count.
        const bool atOld = ::lstat(row.oldPath.constData(), &st) == 0 && st.st_ino == row.inode;
        const bool atNew = ::lstat(row.newPath.constData(), &st) == 0 && st.st_ino == row.inode;
        EXPECT_NE(atOld, atNew) << row.oldPath.constData();
        // The song is at the new path exactly when the rename reported success.
        EXPECT_EQ(atNew, outcome.result.ok()) << row.oldPath.constData();
    }
}

TEST_F(RenameTest, AFailureHalfWayLeavesEverySongAtOneOfItsPaths)
{
    for (const char *song : {"a.mp3", "b.mp3", "c.mp3"})
        makeSong(song);
    const RenamePlan plan = PlanRenames({request("a.mp3", "n/a.mp3"), request("b.mp3", "n/b.mp3"), request("c.mp3", "n/c.mp3")});
    // All three were planned as Ready while n/b.mp3 did not exist.
    ASSERT_EQ(plan.order.size(), 3);
    // Between the plan and the run, another program puts a file at the middle song's new name.
    make(at("n/b.mp3"), "stranger");
    const RenameRun run = ApplyRenamePlan(plan);
    ASSERT_EQ(run.outcomes.size(), 3);
    EXPECT_TRUE(run.outcomes.at(0).result.ok());
    // The stranger blocks only b: a and c still move, and the stranger's bytes survive.
    EXPECT_EQ(run.outcomes.at(1).result.error, RenameError::TargetExists);
    EXPECT_TRUE(run.outcomes.at(2).result.ok());
    EXPECT_EQ(content(at("n/b.mp3")), "stranger");
    EXPECT_EQ(content(at("b.mp3")), at("b.mp3"));
    // Only the two renames that happened are recorded for undo.
    EXPECT_EQ(run.undo.size(), 2);
    expectEachSongAtOneOfItsPaths(plan, run);
}

TEST_F(RenameTest, AFolderThatRefusesChangesStopsOnlyItsOwnSongs)
{
    // As root, writing into a 0555 folder succeeds, so this failure could not be produced.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder; the test above fails a rename another way";
    makeSong("a.mp3");
    makeSong("ro/b.mp3");
    makeSong("c.mp3");
    const RenamePlan plan = PlanRenames({request("a.mp3", "n/a.mp3"), request("ro/b.mp3", "n/b.mp3"), request("c.mp3", "n/c.mp3")});
    // The folder is made read-only after planning, so the plan sees nothing wrong. Moving b out of
    // ro needs write access to ro.
    ASSERT_EQ(::chmod(at("ro").constData(), 0555), 0);
    const RenameRun run = ApplyRenamePlan(plan);
    ::chmod(at("ro").constData(), 0755);
    ASSERT_EQ(run.outcomes.size(), 3);
    EXPECT_TRUE(run.outcomes.at(0).result.ok());
    EXPECT_EQ(run.outcomes.at(1).result.error, RenameError::Failed);
    EXPECT_EQ(run.outcomes.at(1).result.errorNumber, EACCES);
    EXPECT_TRUE(run.outcomes.at(2).result.ok());
    expectEachSongAtOneOfItsPaths(plan, run);
}

TEST_F(RenameTest, AStopBetweenSongsLeavesTheRestWhereTheyAre)
{
    for (const char *song : {"a.mp3", "b.mp3", "c.mp3"})
        makeSong(song);
    const RenamePlan plan = PlanRenames({request("a.mp3", "a2.mp3"), request("b.mp3", "b2.mp3"), request("c.mp3", "c2.mp3")});
    int asked = 0;
    // The stop check answers false the first time and true the second, so one rename is done and
    // then the run stops.
    const RenameRun run = ApplyRenamePlan(plan, {}, [&asked] { return ++asked > 1; });
    EXPECT_TRUE(run.stopped);
    ASSERT_EQ(run.outcomes.size(), 1);
    EXPECT_TRUE(exists(at("a2.mp3")));
    EXPECT_TRUE(exists(at("b.mp3")));
    EXPECT_TRUE(exists(at("c.mp3")));
}

TEST_F(RenameTest, UndoPutsBackOnlyTheFilesStillAtTheirNewPaths)
{
    for (const char *song : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"})
        makeSong(song);
    const RenamePlan plan = PlanRenames({request("a.mp3", "A/a.mp3"), request("b.mp3", "B/b.mp3"),
                                         request("c.mp3", "C/c.mp3"), request("d.mp3", "D/d.mp3")});
    const RenameRun run = ApplyRenamePlan(plan);
    // All four renames happened, so all four are in the undo list.
    ASSERT_EQ(run.undo.size(), 4);
    // Since: a moved on by another program; b's new name holds another file now (same
    // bytes, another inode, as an editor's save leaves it); d's old name was taken.
    ASSERT_EQ(::rename(at("A/a.mp3").constData(), at("A/moved.mp3").constData()), 0);
    make(at("B/saved.tmp"), at("b.mp3"));
    ASSERT_EQ(::rename(at("B/saved.tmp").constData(), at("B/b.mp3").constData()), 0);
    make(at("d.mp3"), "newcomer");

    const QList<RenameOutcome> undone = UndoRenames(run.undo);
    ASSERT_EQ(undone.size(), 4);
    QHash<QByteArray, RenameError> errors;
    // outcome.row indexes the undo list, so each error is keyed by the old path it tried to
    // restore.
    for (const RenameOutcome &outcome : undone)
        errors.insert(run.undo.at(outcome.row).oldPath, outcome.result.error);
    // a's file is no longer at A/a.mp3, and b's name now holds another inode, so both count as
    // changed. c comes back. d's old name is taken by the newcomer, which is kept.
    EXPECT_EQ(errors.value(at("a.mp3")), RenameError::SourceChanged);
    EXPECT_EQ(errors.value(at("b.mp3")), RenameError::SourceChanged);
    EXPECT_EQ(errors.value(at("c.mp3")), RenameError::None);
    EXPECT_EQ(errors.value(at("d.mp3")), RenameError::TargetExists);
    EXPECT_EQ(content(at("c.mp3")), at("c.mp3"));
    EXPECT_EQ(content(at("A/moved.mp3")), at("a.mp3"));
    EXPECT_FALSE(exists(at("a.mp3")));
    EXPECT_TRUE(exists(at("B/b.mp3")));
    EXPECT_FALSE(exists(at("b.mp3")));
    EXPECT_EQ(content(at("d.mp3")), "newcomer");
    EXPECT_EQ(content(at("D/d.mp3")), at("d.mp3"));
}

TEST_F(RenameTest, NamesThatAreNotUtf8AreKept)
{
    // A music folder and a song named in Latin-1, as old collections are.
    const QByteArray root = mTop + "/M\xfcsik";
    ASSERT_EQ(::mkdir(root.constData(), 0755), 0);
    const QByteArray song = root + "/Alt/Bj\xf6rk - J\xf3ga.MP3";
    make(song);
    // The tag text fills the %1/%2 pattern, and the song keeps its .MP3 extension.
    const NewFileName name = FileNameFromTags(QStringLiteral("%1/%2"), {u"Bj\u00f6rk"_qs, u"J\u00f3ga"_qs}, FileExtension(song));
    const RenamePlan plan = PlanRenames({{song, root, name.path, name.marks}});
    ASSERT_EQ(plan.rows.at(0).state, RenameState::Ready);
    // The new part is UTF-8 from the tag text, while the root keeps its Latin-1 bytes.
    EXPECT_EQ(plan.rows.at(0).newPath, root + "/Bj\xc3\xb6rk/J\xc3\xb3ga.MP3");
    // {true} asks for emptied folders to go, so Alt, left empty, is removed.
    const RenameRun run = ApplyRenamePlan(plan, {true});
    ASSERT_EQ(run.outcomes.size(), 1);
    EXPECT_TRUE(run.outcomes.at(0).result.ok());
    EXPECT_EQ(content(root + "/Bj\xc3\xb6rk/J\xc3\xb3ga.MP3"), song);
    EXPECT_FALSE(exists(root + "/Alt"));
    ASSERT_EQ(UndoRenames(run.undo).size(), 1);
    // Undo brings the song back to its Latin-1 path, with Alt recreated.
    EXPECT_EQ(content(song), song);
}

TEST_F(RenameTest, EmptiedFoldersGoOnlyWhenAskedAndNeverTheMusicFolder)
{
    for (const char *song : {"old/inner/a.mp3", "old/b.mp3", "keep/c.mp3", "z.mp3"})
        makeSong(song);
    // The hidden file stops keep from counting as empty.
    make(at("keep/.hidden"), "x");
    const QList<RenameRequest> requests{request("old/inner/a.mp3", "new/a.mp3"), request("old/b.mp3", "new/b.mp3"),
                                        request("keep/c.mp3", "new/c.mp3"), request("z.mp3", "new/z.mp3")};

    RenameRun run = ApplyRenamePlan(PlanRenames(requests));
    EXPECT_EQ(run.outcomes.size(), 4);
    // Without the option nothing is removed. The undo then restores the starting state for the
    // second run.
    EXPECT_EQ(run.removedFolders, 0);
    EXPECT_TRUE(exists(at("old/inner")));
    UndoRenames(run.undo);

    run = ApplyRenamePlan(PlanRenames(requests), {true});
    // old/inner and old are removed. keep still holds .hidden, and the Music folder is never
    // removed.
    EXPECT_EQ(run.removedFolders, 2);
    EXPECT_FALSE(exists(at("old")));
    EXPECT_TRUE(exists(at("keep/.hidden")));
    EXPECT_TRUE(exists(mRoot));
    // Undone with the option: the folders come back, "new" goes.
    const QList<RenameOutcome> undone = UndoRenames(run.undo, {true});
    for (const RenameOutcome &outcome : undone)
        EXPECT_TRUE(outcome.result.ok()) << RenameErrorText(outcome.result).toStdString();
    EXPECT_TRUE(exists(at("old/inner/a.mp3")));
    EXPECT_FALSE(exists(at("new")));

    // The music folder itself, a folder above it, a folder reached through a link: never.
    ASSERT_EQ(::mkdir(at("empty").constData(), 0755), 0);
    ASSERT_EQ(::mkdir((mTop + "/outside").constData(), 0755), 0);
    ASSERT_EQ(::mkdir((mTop + "/outside/e").constData(), 0755), 0);
    ASSERT_EQ(::symlink((mTop + "/outside").constData(), at("link").constData()), 0);
    // RemoveEmptyFolders returns how many folders it removed. It removes none for the Music folder
    // itself, for mTop above it, or for a folder reached through link, even though outside/e is
    // empty.
    EXPECT_EQ(RemoveEmptyFolders(mRoot, mRoot), 0);
    EXPECT_EQ(RemoveEmptyFolders(mRoot, mTop), 0);
    EXPECT_EQ(RemoveEmptyFolders(mRoot, at("link/e")), 0);
    EXPECT_TRUE(exists(mTop + "/outside/e"));
    // The empty folder inside Music is the only case that gets removed.
    EXPECT_EQ(RemoveEmptyFolders(mRoot, at("empty")), 1);
    EXPECT_TRUE(exists(mRoot));
}

} // namespace
