#include "mfilelocations.h"
#include "mgeneral.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace {
const char *const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"};
constexpr QFileDevice::Permissions kOwner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                             | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// A scratch root holding a program directory, flat or in an install tree (bin/ with the
// default site list under share/harvix/), and HOME; the XDG variables as each case sets
// them, restored afterwards.
class FileLocations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *name : kVariables)
            saved.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        setVariable("HOME", root.mkdir(QStringLiteral("home")));
    }
    void TearDown() override
    {
        SetAppDirectoryOverride(QString());
        for (std::size_t i = 0; i < saved.size(); ++i) {
            if (saved[i])
                qputenv(kVariables[i], *saved[i]);
            else
                qunsetenv(kVariables[i]);
        }
    }
    static void setVariable(const char *name, const QString &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }
    // The program directory: root/usr/bin of an install tree, or a plain root/portable.
    QString useProgramDirectory(bool installTree)
    {
        QString bin;
        if (installTree) {
            bin = root.mkdir(QStringLiteral("usr/bin"));
            root.write(QStringLiteral("usr/share/harvix/harvix.dat"), "[all]\r\nhttp://shipped/*\r\n");
        } else {
            bin = root.mkdir(QStringLiteral("portable"));
        }
        SetAppDirectoryOverride(bin);
        return bin;
    }
    QString at(const QString &name) const { return root.file(name); }

    TestDir root;
    std::vector<std::optional<QByteArray>> saved;
};
} // namespace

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
        if (c.settingsBeside)
            root.write(QDir(root.path()).relativeFilePath(bin) + QStringLiteral("/settings.ini"), "");
        setVariable("XDG_CONFIG_HOME", at(QStringLiteral("config")));
        setVariable("XDG_RUNTIME_DIR", root.mkdir(QStringLiteral("run")));

        EXPECT_FALSE(IsInstalled());
        EXPECT_EQ(ProgramDirectory(), bin);
        EXPECT_EQ(SettingsIniPath(), bin + QStringLiteral("/settings.ini"));
        EXPECT_EQ(HandOverDirectory(), bin);
        EXPECT_EQ(HarvixIniPath(), bin + QStringLiteral("/harvix.ini"));
        EXPECT_EQ(HarvixDatPath(), bin + QStringLiteral("/harvix.dat"));
        EXPECT_EQ(LibraryCachePath(), bin + QStringLiteral("/library.sqlite"));
        EXPECT_FALSE(QFileInfo::exists(bin + QStringLiteral("/harvix.dat"))) << "nothing is copied";
        EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("config")))) << "no folder is made";
        EXPECT_TRUE(QDir(at(QStringLiteral("run"))).isEmpty());
    }
}

TEST_F(FileLocations, InstalledProgramsUseTheXdgDirectories)
{
    struct Case
    {
        const char *what;
        const char *configHome; // nullptr: unset
        const char *runtimeDir;
        const char *cacheHome;
        const char *settingsDir; // expected, under the scratch root
        const char *handOverDir;
        const char *cacheDir;
    };
    const Case cases[] = {
        {"all set", "config", "run", "cache", "config", "run/vamlox", "cache/vamlox"},
        {"none set", nullptr, nullptr, nullptr, "home/.config", "home/.cache/vamlox", "home/.cache/vamlox"},
        {"no runtime directory", "config", nullptr, "cache", "config", "cache/vamlox", "cache/vamlox"},
        {"a runtime directory that does not exist", "config", "gone", nullptr, "config", "home/.cache/vamlox",
         "home/.cache/vamlox"},
        {"relative paths count as unset", "rel/config", "rel/run", "rel/cache", "home/.config",
         "home/.cache/vamlox", "home/.cache/vamlox"},
    };
    const QString bin = useProgramDirectory(true);
    root.mkdir(QStringLiteral("run"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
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
        const QString handOver = NewHandOverPlaylist();
        EXPECT_EQ(QFileInfo(handOver).path(), handOverDir);
        QFile::remove(handOver);
        EXPECT_EQ(DefaultSiteListPath(), at(QStringLiteral("usr/share/harvix/harvix.dat")));
        EXPECT_EQ(LibraryCachePath(), cacheDir + QStringLiteral("/library.sqlite"));
        // The folders are there to be written to, and only their owner can enter them.
        for (const QString &dir : {settingsDir + QStringLiteral("/vamlox"), settingsDir + QStringLiteral("/harvix"),
                                   handOverDir, cacheDir}) {
            EXPECT_TRUE(QFileInfo(dir).isDir()) << qPrintable(dir);
            EXPECT_EQ(QFile::permissions(dir) & (kOwner | kOthers), kOwner) << qPrintable(dir);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("gone")))) << "a runtime directory is never made";
    EXPECT_EQ(QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList())
        << "nothing beside the installed program";
}

TEST_F(FileLocations, TheDefaultSiteListIsCopiedOnceAndTheUsersOwnIsKept)
{
    useProgramDirectory(true);
    setVariable("XDG_CONFIG_HOME", at(QStringLiteral("config")));
    const QString shipped = at(QStringLiteral("usr/share/harvix/harvix.dat"));

    const QString path = HarvixDatPath();
    EXPECT_EQ(ReadBytes(path), ReadBytes(shipped)) << "the first start finds the default list";

    root.write(QStringLiteral("config/harvix/harvix.dat"), "[all]\r\nhttp://mine/*\r\n");
    root.write(QStringLiteral("usr/share/harvix/harvix.dat"), "[all]\r\nhttp://updated/*\r\n");
    EXPECT_EQ(HarvixDatPath(), path);
    EXPECT_EQ(ReadBytes(path), "[all]\r\nhttp://mine/*\r\n") << "the user's list is never replaced";
    EXPECT_EQ(QDir(at(QStringLiteral("config/harvix"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("harvix.dat")})
        << "no temporary file is left";
}

// File and folder dialogs start in the user's music folder (the XDG one where the user
// named it), otherwise at home.
TEST(MusicDirectory, IsTheUsersMusicFolderOrHome)
{
    const struct
    {
        const char *what;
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
        TestDir home;
        ScopedEnvironment environment;
        environment.set("HOME", home.path());
        environment.set("XDG_CONFIG_HOME", home.file(QStringLiteral(".config")));
        if (c.userDirs)
            home.write(QStringLiteral(".config/user-dirs.dirs"), c.userDirs);
        if (c.made)
            home.mkdir(QString::fromLatin1(c.made));
        EXPECT_EQ(MusicDirectory(), home.path() + QString::fromLatin1(c.expected)) << c.what;
    }
}

// Every hand-over gets a file of its own; the old ones go, and nothing else does.
TEST_F(FileLocations, HandOverFilesAreNewEachTimeAndOnlyOldOnesAreRemoved)
{
    const QString bin = useProgramDirectory(false);
    const QString first = NewHandOverPlaylist();
    const QString second = NewHandOverPlaylist();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
    for (const QString &made : {first, second}) {
        EXPECT_EQ(QFileInfo(made).path(), bin);
        EXPECT_TRUE(QFileInfo(made).fileName().contains(QRegularExpression(QStringLiteral("^temp-[A-Za-z0-9]{6}\\.m3u$"))))
            << qPrintable(made);
        EXPECT_EQ(QFileInfo(made).size(), 0);
        EXPECT_EQ(QFile::permissions(made) & kOthers, QFileDevice::Permissions()) << "the owner's alone";
    }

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
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_TRUE(file.setFileTime(now.addSecs(-60 * c.minutesOld), QFileDevice::FileModificationTime));
    }
    // A folder and a link named like a hand-over file are not touched either.
    const QByteArray folder = QFile::encodeName(root.mkdir(QStringLiteral("portable/temp-Folder.m3u")));
    const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.constData(), anHourAgo, 0), 0);
    ASSERT_TRUE(QFile::link(bin + QStringLiteral("/settings.ini"), bin + QStringLiteral("/temp-Linked.m3u")));

    RemoveOldHandOverPlaylists();
    for (const auto &c : cases)
        EXPECT_NE(QFileInfo::exists(bin + QLatin1Char('/') + c.name), c.removed) << qPrintable(c.name);
    EXPECT_TRUE(QFileInfo(bin + QStringLiteral("/temp-Folder.m3u")).isDir());
    EXPECT_TRUE(QFileInfo(bin + QStringLiteral("/temp-Linked.m3u")).isSymLink());
}
