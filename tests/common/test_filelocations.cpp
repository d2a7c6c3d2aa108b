/*
 * Tests the functions that decide where the program keeps its settings, site lists, hand-over
 * playlists and library cache. They run against a scratch tree whose environment variables are set
 * case by case. Fixture tests call useProgramDirectory first to plant a program directory, then
 * query the paths and check what was or was not created on disk. Several cases build hostile
 * layouts, such as links, folders open to others and folders owned by another uid, and expect the
 * code to fall back or refuse. Cases that need chown to another user are skipped unless the tests
 * run as root.
 */
#include "mfilelocations.h"
#include "mgeneral.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The order matters: SetUp pushes one saved entry per name in this order, and TearDown restores by
// the same index.
const char *const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"};
// Permission checks mask with kOwner | kOthers and expect exactly kOwner, which is the owner-only
// rwx layout (0700).
constexpr QFileDevice::Permissions kOwner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                             | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// A scratch root holding a program directory, flat or in an install tree (bin/ with the
// default site list under share/harvix/), and HOME; the XDG variables as each case sets
// them, restored afterwards.
class FileLocations : public ::testing::Test
{
protected:
    // Each variable's prior value is stored as an optional, so an unset variable (nullopt) is told
    // apart from one set to an empty string.
    void SetUp() override
    {
        for (const char *name : kVariables)
            saved.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        // HOME points into the scratch root, so fallbacks such as home/.config and
        // home/.cache/vamlox land where the test can inspect them.
        setVariable("HOME", root.mkdir(QStringLiteral("home")));
    }
    void TearDown() override
    {
        // Drops the program-directory override that useProgramDirectory set, before the
        // environment is put back.
        SetAppDirectoryOverride(QString());
        for (std::size_t i = 0; i < saved.size(); ++i) {
            // saved[i] belongs to kVariables[i] because SetUp filled it in array order.
            if (saved[i])
                qputenv(kVariables[i], *saved[i]);
            else
                qunsetenv(kVariables[i]);
        }
    }
    static void setVariable(const char *name, const QString &value)
    {
        // A null QString stands for "unset", so callers can clear a variable by passing QString().
        // An empty but non-null value would still be set.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }
    // The program directory: root/usr/bin of an install tree, or a plain root/portable.
    QString useProgramDirectory(bool installTree)
    {
        // Both branches create the folder; only the install tree also gets a shipped site list two
        // levels up, under share/harvix.
        QString bin;
        if (installTree) {
            bin = root.mkdir(QStringLiteral("usr/bin"));
            // This is the file DefaultSiteListPath is expected to find, and the one HarvixDatPath
            // copies on first use.
            root.write(QStringLiteral("usr/share/harvix/harvix.dat"), "[all]\r\nhttp://shipped/*\r\n");
        } else {
            bin = root.mkdir(QStringLiteral("portable"));
        }
        // The tests then expect ProgramDirectory() to return exactly this path.
        SetAppDirectoryOverride(bin);
        return bin;
    }
    // Only names a path under the root; the portable test expects such a path (config) not to
    // exist afterwards.
    QString at(const QString &name) const { return root.file(name); }

    TestDir root;
    std::vector<std::optional<QByteArray>> saved;
};
} // namespace

// Two layouts count as not installed: a plain folder, and an install tree with settings.ini beside
// the program. Every path resolves into the program folder, and nothing is created elsewhere.
TEST_F(FileLocations, PortableProgramsKeepEveryFileBesideThemselves)
{
    struct Case
    {
        const char *what;
        bool installTree;
        bool settingsBeside;
    };
    const Case cases[] = {
        {"the build tree or a folder of its own", false, false},
        {"an install tree with settings.ini beside the program", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString bin = useProgramDirectory(c.installTree);
        // root.write takes a path relative to the root, so bin is converted back; for root/usr/bin
        // this writes usr/bin/settings.ini.
        if (c.settingsBeside)
            root.write(QDir(root.path()).relativeFilePath(bin) + QStringLiteral("/settings.ini"), "");
        // Both XDG variables point at places that must stay untouched: config is never made, and
        // run is made but must stay empty.
        setVariable("XDG_CONFIG_HOME", at(QStringLiteral("config")));
        setVariable("XDG_RUNTIME_DIR", root.mkdir(QStringLiteral("run")));

        EXPECT_FALSE(IsInstalled());
        EXPECT_EQ(ProgramDirectory(), bin);
        EXPECT_EQ(SettingsIniPath(), bin + QStringLiteral("/settings.ini"));
        EXPECT_EQ(HandOverDirectory(), bin);
        EXPECT_EQ(HarvixIniPath(), bin + QStringLiteral("/harvix.ini"));
        EXPECT_EQ(HarvixDatPath(), bin + QStringLiteral("/harvix.dat"));
        EXPECT_EQ(LibraryCachePath(), bin + QStringLiteral("/library.sqlite"));
        // In the install-tree case the shipped list exists under share, yet it is not copied
        // beside the program.
        EXPECT_FALSE(QFileInfo::exists(bin + QStringLiteral("/harvix.dat"))) << "nothing is copied";
        EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("config")))) << "no folder is made";
        EXPECT_TRUE(QDir(at(QStringLiteral("run"))).isEmpty());
    }
}

// Checks the installed layout under each mix of XDG variables, including the fallbacks under HOME
// and the owner-only mode of every folder it makes.
TEST_F(FileLocations, InstalledProgramsUseTheXdgDirectories)
{
    struct Case
    {
        const char *what;
        // A null pointer here turns into a null QString in the lambda below and so unsets the
        // variable.
        const char *configHome; // nullptr: unset
        const char *runtimeDir;
        const char *cacheHome;
        // Expected folders are given relative to the scratch root and resolved with at().
        const char *settingsDir; // expected, under the scratch root
        const char *handOverDir;
        const char *cacheDir;
    };
    // The hand-over folder is runtime/vamlox only when the runtime directory is absolute, exists
    // and is owner-only; otherwise it falls back to the cache folder. For example, "gone" with no
    // cache home gives home/.cache/vamlox.
    const Case cases[] = {
        {"all set", "config", "run", "cache", "config", "run/vamlox", "cache/vamlox"},
        {"none set", nullptr, nullptr, nullptr, "home/.config", "home/.cache/vamlox", "home/.cache/vamlox"},
        {"no runtime directory", "config", nullptr, "cache", "config", "cache/vamlox", "cache/vamlox"},
        {"a runtime directory that does not exist", "config", "gone", nullptr, "config", "home/.cache/vamlox",
         "home/.cache/vamlox"},
        {"a runtime directory others may enter", "config", "shared", "cache", "config", "cache/vamlox",
         "cache/vamlox"},
        {"relative paths count as unset", "rel/config", "rel/run", "rel/cache", "home/.config",
         "home/.cache/vamlox", "home/.cache/vamlox"},
    };
    // One install tree serves every case; only the variables change between cases.
    const QString bin = useProgramDirectory(true);
    // A runtime directory is the user's own and closed to others; a shared one is no such.
    ASSERT_EQ(::chmod(QFile::encodeName(root.mkdir(QStringLiteral("run"))).constData(), 0700), 0);
    // 01777 is world-writable with the sticky bit, like a shared temporary folder, so it must not
    // be taken as a runtime directory.
    ASSERT_EQ(::chmod(QFile::encodeName(root.mkdir(QStringLiteral("shared"))).constData(), 01777), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Values starting with "rel/" are passed through unchanged so they stay relative paths;
        // all others become absolute under the root.
        const auto variable = [&](const char *value) {
            if (!value)
                return QString();
            return QByteArray(value).startsWith("rel/") ? QString::fromLatin1(value) : at(QString::fromLatin1(value));
        };
        setVariable("XDG_CONFIG_HOME", variable(c.configHome));
        setVariable("XDG_RUNTIME_DIR", variable(c.runtimeDir));
        setVariable("XDG_CACHE_HOME", variable(c.cacheHome));
        const QString settingsDir = at(QString::fromLatin1(c.settingsDir));
        const QString handOverDir = at(QString::fromLatin1(c.handOverDir));
        const QString cacheDir = at(QString::fromLatin1(c.cacheDir));

        EXPECT_TRUE(IsInstalled());
        EXPECT_EQ(ProgramDirectory(), bin) << "vamlox starts the harvix beside it";
        EXPECT_EQ(SettingsIniPath(), settingsDir + QStringLiteral("/vamlox/settings.ini"));
        EXPECT_EQ(HarvixIniPath(), settingsDir + QStringLiteral("/harvix/harvix.ini"));
        EXPECT_EQ(HarvixDatPath(), settingsDir + QStringLiteral("/harvix/harvix.dat"));
        // The hand-over folder is observed by writing a real playlist; the file is removed
        // afterwards so it does not outlive the case.
        const QString handOver = WriteHandOverPlaylist("song.mp3\r\n");
        EXPECT_EQ(QFileInfo(handOver).path(), handOverDir);
        EXPECT_EQ(ReadBytes(handOver), "song.mp3\r\n");
        QFile::remove(handOver);
        // The default list is found through the program's install tree, at usr/share/harvix
        // relative to usr/bin.
        EXPECT_EQ(DefaultSiteListPath(), at(QStringLiteral("usr/share/harvix/harvix.dat")));
        EXPECT_EQ(LibraryCachePath(), cacheDir + QStringLiteral("/library.sqlite"));
        // The folders are there to be written to, and only their owner can enter them.
        for (const QString &dir : {settingsDir + QStringLiteral("/vamlox"), settingsDir + QStringLiteral("/harvix"),
                                   handOverDir, cacheDir}) {
            EXPECT_TRUE(QFileInfo(dir).isDir()) << qPrintable(dir);
            // Group and other bits must all be clear while the owner has full access, whether the
            // folder was made in this case or in an earlier one.
            EXPECT_EQ(QFile::permissions(dir) & (kOwner | kOthers), kOwner) << qPrintable(dir);
        }
    }
    // Checked after all cases: the case naming a missing runtime directory must not have created
    // it.
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("gone")))) << "a runtime directory is never made";
    // An installed program writes nothing into its own folder.
    EXPECT_EQ(QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList())
        << "nothing beside the installed program";
}

// The first HarvixDatPath call copies the shipped list into config/harvix. Later changes to either
// copy must leave the user's copy in place and unchanged.
TEST_F(FileLocations, TheDefaultSiteListIsCopiedOnceAndTheUsersOwnIsKept)
{
    useProgramDirectory(true);
    setVariable("XDG_CONFIG_HOME", at(QStringLiteral("config")));
    const QString shipped = at(QStringLiteral("usr/share/harvix/harvix.dat"));

    const QString path = HarvixDatPath();
    EXPECT_EQ(ReadBytes(path), ReadBytes(shipped)) << "the first start finds the default list";

    // The user edits their copy and a newer shipped list arrives; the second call must change
    // neither the path nor the contents.
    root.write(QStringLiteral("config/harvix/harvix.dat"), "[all]\r\nhttp://mine/*\r\n");
    root.write(QStringLiteral("usr/share/harvix/harvix.dat"), "[all]\r\nhttp://updated/*\r\n");
    EXPECT_EQ(HarvixDatPath(), path);
    EXPECT_EQ(ReadBytes(path), "[all]\r\nhttp://mine/*\r\n") << "the user's list is never replaced";
    // QDir::Hidden is included so a dot-named leftover from the copy would also be counted.
    EXPECT_EQ(QDir(at(QStringLiteral("config/harvix"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("harvix.dat")})
        << "no temporary file is left";
}

// File and folder dialogs start in the user's music folder (the XDG one where the user
// named it), otherwise at home.
TEST(MusicDirectory, IsTheUsersMusicFolderOrHome)
{
    // The last case has a Music folder, but since user-dirs.dirs names Songs and Songs is missing,
    // the result is home itself.
    const struct
    {
        const char *what;
        // Written to .config/user-dirs.dirs, where XDG_CONFIG_HOME points for the case.
        const char *userDirs; // user-dirs.dirs; nullptr for none
        const char *made;     // a folder made under home; nullptr for none
        const char *expected; // under home
    } cases[] = {
        {"the usual folder", nullptr, "Music", "/Music"},
        {"no music folder", nullptr, nullptr, ""},
        {"a folder the user named", "XDG_MUSIC_DIR=\"$HOME/Songs\"\n", "Songs", "/Songs"},
        {"a named folder that is gone", "XDG_MUSIC_DIR=\"$HOME/Songs\"\n", "Music", ""},
    };
    for (const auto &c : cases) {
        // A fresh home per case keeps folders made in one case from satisfying another.
        TestDir home;
        ScopedEnvironment environment;
        environment.set("HOME", home.path());
        environment.set("XDG_CONFIG_HOME", home.file(QStringLiteral(".config")));
        if (c.userDirs)
            home.write(QStringLiteral(".config/user-dirs.dirs"), c.userDirs);
        if (c.made)
            home.mkdir(QString::fromLatin1(c.made));
        // An empty expected value means the home folder itself.
        EXPECT_EQ(MusicDirectory(), home.path() + QString::fromLatin1(c.expected)) << c.what;
    }
}

// Every hand-over gets a file of its own; the old ones go, and nothing else does.
TEST_F(FileLocations, HandOverFilesAreNewEachTimeAndOnlyOldOnesAreRemoved)
{
    // In the portable layout the hand-over files go into the program folder, which makes them easy
    // to list here.
    const QString bin = useProgramDirectory(false);
    // Empty contents, so each file is checked for size 0.
    const QString first = WriteHandOverPlaylist(QByteArray());
    const QString second = WriteHandOverPlaylist(QByteArray());
    ASSERT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
    for (const QString &made : {first, second}) {
        EXPECT_EQ(QFileInfo(made).path(), bin);
        // The name must be temp-, then exactly six letters or digits, then .m3u.
        EXPECT_TRUE(QFileInfo(made).fileName().contains(QRegularExpression(QStringLiteral("^temp-[A-Za-z0-9]{6}\\.m3u$"))))
            << qPrintable(made);
        EXPECT_EQ(QFileInfo(made).size(), 0);
        EXPECT_EQ(QFile::permissions(made) & kOthers, QFileDevice::Permissions()) << "the owner's alone";
    }

    // The age cut-off lies between 9 and 11 minutes. Only names that fully match the pattern are
    // removed: four random characters, a stray "!", a .bak suffix or another prefix keep the file.
    const struct
    {
        QString name;
        int minutesOld;
        bool removed;
    } cases[] = {
        {QFileInfo(first).fileName(), 11, true},
        {QFileInfo(second).fileName(), 9, false},
        {QStringLiteral("temp-Ab3dE9.m3u"), 60 * 24, true},
        {QStringLiteral("temp.m3u"), 60, false},
        {QStringLiteral("temp-Ab3dE9.m3u.bak"), 60, false},
        {QStringLiteral("temp-Ab3d.m3u"), 60, false},
        {QStringLiteral("temp-Ab3dE9!.m3u"), 60, false},
        {QStringLiteral("mine-Ab3dE9.m3u"), 60, false},
        {QStringLiteral("settings.ini"), 60, false},
    };
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto &c : cases) {
        QFile file(bin + QLatin1Char('/') + c.name);
        // Append creates the names that do not exist and leaves first and second without
        // truncating them.
        ASSERT_TRUE(file.open(QIODevice::Append));
        // The modification time is moved back by the case's minutes; 11 minutes is past the
        // cut-off, 9 is not.
        ASSERT_TRUE(file.setFileTime(now.addSecs(-60 * c.minutesOld), QFileDevice::FileModificationTime));
    }
    // A folder and a link named like a hand-over file are not touched either.
    const QByteArray folder = QFile::encodeName(root.mkdir(QStringLiteral("portable/temp-Folder.m3u")));
    const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.constData(), anHourAgo, 0), 0);
    // The link's own name matches the pattern, and it leads to settings.ini, which was just made
    // an hour old; neither the link nor its target may be removed.
    ASSERT_TRUE(QFile::link(bin + QStringLiteral("/settings.ini"), bin + QStringLiteral("/temp-Linked.m3u")));

    RemoveOldHandOverPlaylists();
    for (const auto &c : cases)
        EXPECT_NE(QFileInfo::exists(bin + QLatin1Char('/') + c.name), c.removed) << qPrintable(c.name);
    EXPECT_TRUE(QFileInfo(bin + QStringLiteral("/temp-Folder.m3u")).isDir());
    EXPECT_TRUE(QFileInfo(bin + QStringLiteral("/temp-Linked.m3u")).isSymLink());
}

// Another local user who makes the hand-over folder first, or puts a link in its place,
// gets nothing: the playlist goes to the next folder that is the user's own, and the
// clean-up touches nothing in the foreign one (nor where its link leads).
TEST_F(FileLocations, TheHandOverFolderIsUsedOnlyWhenItIsTheUsersOwn)
{
    // RuntimeFolder uses run, RootFolder sets XDG_RUNTIME_DIR to "/", and SharedFolder uses a
    // sticky world-writable folder.
    enum Runtime { RuntimeFolder, RootFolder, SharedFolder };
    const struct
    {
        const char *what;
        Runtime runtime;
        const char *vamlox; // how run/vamlox stands before: "missing", "own", "link", "0777", "other owner"
        bool usesRuntime;
    } cases[] = {
        {"missing: made owner-only", RuntimeFolder, "missing", true},
        {"already the user's own", RuntimeFolder, "own", true},
        {"a link to another folder", RuntimeFolder, "link", false},
        {"open to everyone", RuntimeFolder, "0777", false},
        {"owned by another user", RuntimeFolder, "other owner", false},
        {"XDG_RUNTIME_DIR=/", RootFolder, "missing", false},
        {"XDG_RUNTIME_DIR a shared folder", SharedFolder, "missing", false},
    };
    useProgramDirectory(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // chown to another uid only works as root, so that case is reported and skipped for other
        // users.
        if (QByteArray(c.vamlox) == "other owner" && ::geteuid() != 0) {
            std::printf("  (skipped \"%s\": giving a folder away needs root)\n", c.what);
            continue;
        }
        // Each case gets its own tree, so a link or mode from one case does not carry into the
        // next.
        TestDir scratch;
        const QString run = scratch.mkdir(QStringLiteral("run"));
        const QString shared = scratch.mkdir(QStringLiteral("shared"));
        const QString victim = scratch.mkdir(QStringLiteral("victim"));
        ASSERT_EQ(::chmod(QFile::encodeName(run).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        setVariable("XDG_RUNTIME_DIR", c.runtime == RootFolder     ? QStringLiteral("/")
                                       : c.runtime == SharedFolder ? shared
                                                                   : run);
        setVariable("XDG_CACHE_HOME", scratch.file(QStringLiteral("cache")));
        // The runtime candidate is always <runtime>/vamlox; for RootFolder it is run/vamlox, so
        // nothing is planted in /.
        const QString folder = (c.runtime == SharedFolder ? shared : run) + QStringLiteral("/vamlox");
        const QByteArray native = QFile::encodeName(folder);
        const QByteArray kind(c.vamlox);
        if (kind == "link") {
            ASSERT_TRUE(QFile::link(victim, folder));
        } else if (kind != "missing") {
            ASSERT_EQ(::mkdir(native.constData(), 0700), 0);
            ASSERT_EQ(::chmod(native.constData(), kind == "0777" ? 0777 : 0700), 0);
            if (kind == "other owner") {
                // Any uid and gid other than the running user's serve here; as root the effective
                // uid is 0, so this folder is foreign.
                ASSERT_EQ(::chown(native.constData(), 4321, 4321), 0);
            }
        }
        // An old hand-over file where the foreign folder leads: the clean-up must leave it.
        const QString decoy = (kind == "link" ? victim : folder) + QStringLiteral("/temp-Old123.m3u");
        if (kind != "missing") {
            QFile file(decoy);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // A day old, well past the clean-up's age limit, so only the folder check can save it.
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
        }

        // When the runtime candidate is refused, the playlist must land in cache/vamlox instead.
        const QString expected = c.usesRuntime ? folder : scratch.file(QStringLiteral("cache/vamlox"));
        EXPECT_EQ(HandOverDirectory(), expected);
        const QString playlist = WriteHandOverPlaylist("/music/song.mp3\r\n");
        EXPECT_EQ(QFileInfo(playlist).path(), expected);
        EXPECT_EQ(ReadBytes(playlist), "/music/song.mp3\r\n");
        struct stat st {};
        // lstat rather than stat, so a link left at the expected path would fail the directory
        // check instead of reporting its target.
        ASSERT_EQ(::lstat(QFile::encodeName(expected).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());

        RemoveOldHandOverPlaylists();
        if (kind != "missing") {
            // The decoy goes only when the folder was accepted as the user's own; in every refused
            // case it must remain.
            EXPECT_EQ(QFileInfo::exists(decoy), !c.usesRuntime) << "only the user's own folder is cleaned";
        }
        // No playlist is ever written through the link: the victim holds only the planted decoy,
        // or nothing.
        EXPECT_EQ(QDir(victim).entryList(QDir::Files), kind == "link" ? QStringList{QStringLiteral("temp-Old123.m3u")}
                                                                       : QStringList());
        if (c.runtime == RootFolder) {
            EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/vamlox"))) << "nothing is made in /";
        }
    }
}

// The library cache's folder is held to the hand-over folder's terms: a cache another
// user could write would show, play and tag files of that user's choosing. A folder that
// is a link, open to others or another user's gives no cache path at all.
TEST_F(FileLocations, TheLibraryCacheFolderIsUsedOnlyWhenItIsTheUsersOwn)
{
    // Unlike the hand-over folder, a refused cache folder has no fallback: the path is empty. Here
    // 0755 already counts as open to others.
    const struct
    {
        const char *what;
        const char *vamlox; // how cache/vamlox stands before: "missing", "own", "link", "0755", "other owner"
        bool used;
    } cases[] = {
        {"missing: made owner-only", "missing", true},
        {"already the user's own", "own", true},
        {"a link to another folder", "link", false},
        {"open to others", "0755", false},
        {"owned by another user", "other owner", false},
    };
    useProgramDirectory(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray kind(c.vamlox);
        if (kind == "other owner" && ::geteuid() != 0) {
            std::printf("  (skipped \"%s\": giving a folder away needs root)\n", c.what);
            continue;
        }
        TestDir scratch;
        const QString victim = scratch.mkdir(QStringLiteral("victim"));
        setVariable("XDG_CACHE_HOME", scratch.file(QStringLiteral("cache")));
        const QString folder = scratch.file(QStringLiteral("cache/vamlox"));
        const QByteArray native = QFile::encodeName(folder);
        if (kind == "link") {
            scratch.mkdir(QStringLiteral("cache"));
            ASSERT_TRUE(QFile::link(victim, folder));
        } else if (kind != "missing") {
            scratch.mkdir(QStringLiteral("cache/vamlox"));
            ASSERT_EQ(::chmod(native.constData(), kind == "0755" ? 0755 : 0700), 0);
            if (kind == "other owner") {
                ASSERT_EQ(::chown(native.constData(), 4321, 4321), 0);
            }
        }
        // An empty string is the refusal; a missing folder is created and then accepted.
        EXPECT_EQ(LibraryCachePath(), c.used ? folder + QStringLiteral("/library.sqlite") : QString());
        struct stat st {};
        // lstat succeeds in every case, because the folder was either made by LibraryCachePath or
        // planted beforehand; for the link it inspects the link itself.
        ASSERT_EQ(::lstat(native.constData(), &st), 0);
        if (c.used) {
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            EXPECT_EQ(st.st_uid, ::geteuid());
        }
        EXPECT_TRUE(QDir(victim).isEmpty());
    }
}

// With both folders foreign no hand-over is written at all.
TEST_F(FileLocations, NoHandOverWhenNeitherFolderIsTheUsersOwn)
{
    // Both candidates, run/vamlox and cache/vamlox, are links to the same victim folder, so no
    // acceptable folder remains.
    useProgramDirectory(true);
    const QString victim = root.mkdir(QStringLiteral("victim"));
    const QString run = root.mkdir(QStringLiteral("run"));
    ASSERT_EQ(::chmod(QFile::encodeName(run).constData(), 0700), 0);
    root.mkdir(QStringLiteral("cache"));
    ASSERT_TRUE(QFile::link(victim, run + QStringLiteral("/vamlox")));
    ASSERT_TRUE(QFile::link(victim, at(QStringLiteral("cache/vamlox"))));
    setVariable("XDG_RUNTIME_DIR", run);
    setVariable("XDG_CACHE_HOME", at(QStringLiteral("cache")));

    EXPECT_EQ(HandOverDirectory(), QString());
    // An empty return means no playlist was written anywhere.
    EXPECT_EQ(WriteHandOverPlaylist("/music/song.mp3\r\n"), QString());
    EXPECT_TRUE(QDir(victim).isEmpty());
}

// A new file is made only where nothing stands: a file or a link already at the name is
// never opened, and the file it leads to keeps its bytes.
TEST_F(FileLocations, ANewFileIsNeverWrittenThroughWhatStandsAtItsName)
{
    // WriteNewFileAt takes an open directory descriptor and a bare name. Whatever already stands
    // at the name, even a link to nothing, makes it fail with EEXIST without touching any file.
    const QString folder = root.mkdir(QStringLiteral("folder"));
    const QString target = root.write(QStringLiteral("precious.txt"), "keep me");
    const struct
    {
        const char *what;
        const char *name;
        bool link; // a link to precious.txt; else a file of its own
        bool dangling;
    } cases[] = {
        {"a file", "temp-File01.m3u", false, false},
        {"a link to a file", "temp-Link01.m3u", true, false},
        {"a link to nothing yet", "temp-Link02.m3u", true, true},
    };
    // One O_DIRECTORY descriptor serves every case and is closed at the end of the test.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder + QLatin1Char('/') + QLatin1String(c.name);
        const QString pointsAt = c.dangling ? root.file(QStringLiteral("not-yet.txt")) : target;
        if (c.link)
            ASSERT_TRUE(QFile::link(pointsAt, path));
        else
            root.write(QStringLiteral("folder/") + QLatin1String(c.name), "mine");
        // errno is cleared so the EEXIST checked next can only come from this call.
        errno = 0;
        EXPECT_FALSE(WriteNewFileAt(fd, c.name, "/music/song.mp3\r\n"));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(ReadBytes(target), "keep me");
        // The dangling link must not bring its target into being.
        EXPECT_FALSE(QFileInfo::exists(root.file(QStringLiteral("not-yet.txt"))));
        if (!c.link) {
            EXPECT_EQ(ReadBytes(path), "mine");
        }
    }
    // With nothing at the name, the file is created and holds exactly the bytes given.
    EXPECT_TRUE(WriteNewFileAt(fd, "temp-Free01.m3u", "/music/song.mp3\r\n"));
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("/temp-Free01.m3u")), "/music/song.mp3\r\n");
    ::close(fd);
}
