/*
 * Tests for the settings store, which reads settings.ini line by line into name/value pairs and
 * writes them back. The first cases use CSettings directly, through ExpectLoadsAndSaves, to check
 * how lines are split, merged, decoded and written again. The fixture cases use the program-wide
 * store, whose table of named settings has typed defaults, on a settings.ini in a temporary
 * program directory. Together they check that unchanged lines come back byte for byte, that a
 * changed value is written as UTF-8, and that line breaks never reach the file. They also check
 * that a failed save or read never replaces the existing file.
 */
#include "csettings.h"
#include "mgeneral.h"
#include "msettings.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {
using Entries = QList<QPair<QString, QString>>;

// Lists the entries in store order, so a test checks ordering and how duplicates were merged, not
// just lookups.
Entries entriesOf(const CSettings &settings)
{
    Entries entries;
    for (const CSetting &s : settings.Settings())
        entries.append({s.SettingName(), s.SettingValue()});
    return entries;
}

// Loads the file, compares what was read, saves it again and compares what was written.
void ExpectLoadsAndSaves(const char *name, const QByteArray &file, const Entries &entries, const QByteArray &written)
{
    // Each call has its own directory. An ASSERT failure returns only from this helper, so the
    // loop over cases goes on with the next one.
    TestDir dir;
    CSettings settings;
    settings.setFilename(dir.write(QStringLiteral("settings.ini"), file));
    ASSERT_TRUE(settings.LoadSettings()) << name;
    EXPECT_EQ(entriesOf(settings), entries) << name;
    ASSERT_TRUE(settings.SaveSettings()) << name;
    // Reads the path the store reports, so the check is on the file that was actually written.
    EXPECT_EQ(ReadBytes(settings.Filename()), written) << name;
}

// Each test gets a program directory of its own holding the given settings.ini.
class AppSettingsTest : public ::testing::Test
{
protected:
    // Points the program directory at the temporary one so LoadAppSettings and SaveAppSettings use
    // its settings.ini. TearDown clears this so no later test sees a removed directory.
    void SetUp() override { SetAppDirectoryOverride(dir.path()); }
    void TearDown() override { SetAppDirectoryOverride(QString()); }
    // The file must be written before LoadAppSettings, which replaces the whole program-wide store
    // with what it reads.
    void load(const QByteArray &ini)
    {
        dir.write(QStringLiteral("settings.ini"), ini);
        LoadAppSettings();
    }
    QByteArray saved()
    {
        // Saves the program-wide store first, so the bytes returned are what it writes now.
        SaveAppSettings();
        return ReadBytes(dir.file(QStringLiteral("settings.ini")));
    }
    TestDir dir;
};
} // namespace

TEST(SettingsFile, LinesLoadAndSaveAsTheFormatSays)
{
    struct Case { const char *name; QByteArray file; Entries entries; QByteArray written; };
    // Only the first equals sign splits a line, so "Cmd=a=b" gives name Cmd and value a=b. Blank
    // lines become an empty name with an empty value. The two blank lines here are duplicates, so
    // they merge into the first one's place and are written as "=".
    const Case cases[] = {
        {"two equals signs", "Cmd=a=b\r\n", {{"Cmd", "a=b"}}, "Cmd=a=b\r\n"},
        {"no equals sign", "loose\r\n", {{"loose", ""}}, "loose=\r\n"},
        {"empty lines make one entry", "\r\nx=1\r\n\r\n", {{"", ""}, {"x", "1"}}, "=\r\nx=1\r\n"},
        {"blanks stay in names and values", " MainTop = 5\r\n", {{" MainTop ", " 5"}}, " MainTop = 5\r\n"},
        {"a later duplicate replaces the value in place", "MainTop=1\r\nOther=z\r\nMainTop=2\r\n",
         {{"MainTop", "2"}, {"Other", "z"}}, "MainTop=2\r\nOther=z\r\n"},
        {"lone LF and lone CR end lines", "a=1\nb=2\rc=3", {{"a", "1"}, {"b", "2"}, {"c", "3"}},
         "a=1\r\nb=2\r\nc=3\r\n"},
        {"UTF-8 kept", "Directories=/m\xC3\xBAsica\r\n", {{"Directories", QString::fromUtf8("/m\xC3\xBAsica")}},
         "Directories=/m\xC3\xBAsica\r\n"},
        {"empty file", "", {}, ""},
    };
    for (const Case &c : cases)
        ExpectLoadsAndSaves(c.name, c.file, c.entries, c.written);
}

TEST(SettingsFile, MissingFileGivesAnEmptyStore)
{
    CSettings settings;
    settings.AddSetting(QStringLiteral("stale"), QStringLiteral("x"));
    // The directory does not exist, so loading fails. The failed load also drops the earlier
    // "stale" entry, so the lookup falls back to its default.
    settings.setFilename(QStringLiteral("/nonexistent/settings.ini"));
    EXPECT_FALSE(settings.LoadSettings());
    EXPECT_TRUE(settings.Settings().isEmpty());
    EXPECT_EQ(SettingText(settings.GetSetting(QStringLiteral("stale"), QStringLiteral("dflt"))), QStringLiteral("dflt"));
}

TEST(SettingsFile, FailedSaveLeavesThePreviousFileWhole)
{
    TestDir dir;
    const QByteArray previous = "Directories=/music\r\nPlayerEXE=/usr/bin/audacious\r\n";
    CSettings settings;
    settings.setFilename(dir.write(QStringLiteral("settings.ini"), previous));
    ASSERT_TRUE(settings.LoadSettings());
    // Each added line is at least 47 bytes ("Key0=", 40 characters, CRLF), so the 200 lines are
    // far past the 100-byte limit used below.
    for (int i = 0; i < 200; ++i)
        settings.AddSetting(QStringLiteral("Key%1").arg(i), QString(40, QLatin1Char('v')));

    bool result = true;
    WithFileSizeLimit(100, [&] { result = settings.SaveSettings(); }); // the disk fills part-way
    EXPECT_FALSE(result);
    // The earlier bytes must survive and no other file may remain, so a partial write must not
    // touch settings.ini.
    EXPECT_EQ(ReadBytes(settings.Filename()), previous);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("settings.ini")})
        << "no temporary file is left behind";

    // A directory that does not exist makes saving fail rather than being created.
    settings.setFilename(dir.file(QStringLiteral("missing/settings.ini")));
    EXPECT_FALSE(settings.SaveSettings());
}

TEST(SettingText, KindsHaveTheirTextForms)
{
    struct Case { SettingValue value; const char *text; };
    // A whole float is written with no decimal point, and 123456 with no exponent. A value holding
    // nothing is written as empty text.
    const Case cases[] = {
        {true, "True"}, {false, "False"}, {qint16(2), "2"}, {qint32(-70000), "-70000"},
        {7500.0f, "7500"}, {7500.5f, "7500.5"}, {123456.0f, "123456"}, {-15.25f, "-15.25"},
        {QStringLiteral("as is "), "as is "}, {SettingValue(), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SettingText(c.value), QString::fromUtf8(c.text));
}

TEST_F(AppSettingsTest, TableHasSixteenRowsWithLinuxDefaults)
{
    // An empty file stores nothing, so every read gives the table default.
    load("");
    const QStringList names = {"Directories", "InterfaceDisplayFormat", "PlayerEXE", "PlayerParamPlay",
                               "PlayerParamEnqueue", "MainWidth", "MainHeight", "MainTop", "MainLeft",
                               "MainWindowState", "MainWindowVisible", "MainLVWSortKey", "MainLVWSortOrder",
                               "MainLVWColumnWidthInfo", "MainLVWColumnWidthFilename", "ID3Encoding"};
    const QStringList defaults = {"", "%1 - [%3] - %2", "/usr/bin/audacious", "\"%1\"", "-e \"%1\"",
                                  "10000", "7500", "0", "0", "0", "True", "1", "0", "4000", "4000",
                                  "Windows-1252"};
    // Asserted first, so names[id] and defaults[id] stay in range in the loop.
    ASSERT_EQ(kAppSettingCount, names.size());
    for (int id = 0; id < kAppSettingCount; ++id) {
        EXPECT_EQ(AppSettingName(id), names[id]);
        EXPECT_EQ(GetAppSettingText(id), defaults[id]) << id;
    }
    EXPECT_TRUE(std::holds_alternative<qint16>(AppSettingDefault(MainWidth)));
    EXPECT_TRUE(std::holds_alternative<qint32>(AppSettingDefault(MainLVWSortOrder)));
    EXPECT_TRUE(std::holds_alternative<bool>(AppSettingDefault(MainWindowVisible)));
    // Reading a default does not store it, so nothing is written.
    EXPECT_EQ(saved(), QByteArray()) << "defaults are never written";
}

TEST_F(AppSettingsTest, NamesMatchExactly)
{
    // " MainTop " and "maintop" are different names from MainTop, so MainTop keeps its default 0.
    // PlayerEXE has an empty stored value, which is returned as is.
    load(" MainTop =5\r\nmaintop=6\r\nPlayerEXE=\r\nCustom=kept\r\nMainWidth=12000\r\n");
    EXPECT_EQ(GetAppSettingInt16(MainTop), 0) << "blanks and case make other names";
    EXPECT_EQ(GetAppSettingText(PlayerEXE), QString()) << "an empty stored value is not the default";
    EXPECT_EQ(GetAppSettingInt16(MainWidth), 12000);
    // MainLeft is new and goes at the end. MainWidth already exists, so its value is replaced on
    // its own line, with 9000.0f written as "9000".
    SetAppSetting(MainLeft, 300.0f);
    SetAppSetting(MainWidth, 9000.0f);
    EXPECT_EQ(saved(), QByteArray(" MainTop =5\r\nmaintop=6\r\nPlayerEXE=\r\nCustom=kept\r\nMainWidth=9000\r\n"
                                  "MainLeft=300\r\n"))
        << "unknown names kept in place; new names at the end";
}

TEST_F(AppSettingsTest, SetValuesReadBackAsText)
{
    load("");
    SetAppSetting(MainWindowVisible, true);
    SetAppSetting(MainLVWSortKey, qint16(2));
    EXPECT_EQ(GetAppSettingText(MainWindowVisible), QStringLiteral("True"));
    EXPECT_EQ(GetAppSettingText(MainLVWSortKey), QStringLiteral("2"));
    EXPECT_EQ(saved(), QByteArray("MainWindowVisible=True\r\nMainLVWSortKey=2\r\n"));
}

TEST_F(AppSettingsTest, NumberOutsideTheTableAsksForTheEmptyName)
{
    load("");
    // Ids outside 0 to 15 give the empty name.
    EXPECT_EQ(AppSettingName(16), QString());
    EXPECT_EQ(AppSettingName(-1), QString());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(GetAppSetting(16)));
    // So id 16 reads whatever entry has the empty name, here the line that starts with "=".
    load("=stored under no name\r\n");
    EXPECT_EQ(GetAppSettingText(16), QStringLiteral("stored under no name"));
    EXPECT_EQ(SettingText(AppSettings().GetSetting(QStringLiteral("Directories"), QString())), QString());
}

TEST_F(AppSettingsTest, ValuesThatDoNotConvertCountAsTheDefault)
{
    // "wide" does not convert, so MainWidth gives its default 10000, and 99999 does not fit in 16
    // bits, so MainTop gives 0. "7000.4" still reads as a single-precision value.
    load("MainWidth=wide\r\nMainHeight=7000.4\r\nMainTop=99999\r\nMainWindowVisible=maybe\r\n"
         "MainWindowState=2\r\nMainLeft=-120\r\n");
    EXPECT_EQ(GetAppSettingInt16(MainWidth), 10000);
    EXPECT_EQ(GetAppSettingSingle(MainWidth), 10000.0f);
    EXPECT_EQ(GetAppSettingSingle(MainHeight), 7000.4f);
    EXPECT_EQ(GetAppSettingInt16(MainTop), 0) << "out of the 16-bit range";
    // "maybe" is not a truth value, so the default True is returned. "False" below converts and
    // gives false.
    EXPECT_EQ(GetAppSettingBool(MainWindowVisible), true);
    EXPECT_EQ(GetAppSettingInt16(MainWindowState), 2);
    EXPECT_EQ(GetAppSettingInt16(MainLeft), -120);
    load("MainWindowVisible=False\r\n");
    EXPECT_FALSE(GetAppSettingBool(MainWindowVisible));
}

// Each line is decoded on its own, so a stray byte in one line changes nothing about the
// others, and a file that was not changed is written back byte for byte, its byte order
// mark and its lines that are not UTF-8 included.
TEST(SettingsFile, EveryUnchangedLineComesBackByteIdentical)
{
    const QString bjork = QString::fromUtf8("/music/Bj\xC3\xB6rk");
    const QString ros = QString::fromUtf8("/music/Sigur R\xC3\xB3s");
    struct Case { const char *name; QByteArray file; Entries entries; };
    // Each line is decoded on its own: one that is not valid UTF-8 is read as Windows-1252 while
    // its neighbours stay UTF-8.
    const Case cases[] = {
        {"one stray byte among UTF-8 lines",
         "Directories=/music/Bj\xC3\xB6rk|/music/Sigur R\xC3\xB3s\r\nStray=caf\xE9\r\nPlayerEXE=/usr/bin/audacious\r\n",
         {{"Directories", bjork + "|" + ros}, {"Stray", QString::fromUtf8("caf\xC3\xA9")},
          {"PlayerEXE", "/usr/bin/audacious"}}},
        {"a byte order mark before Latin-1", "\xEF\xBB\xBF" "Directories=/music/Bj\xF6rk\r\nMainTop=5\r\n",
         {{"Directories", bjork}, {"MainTop", "5"}}},
        {"a byte order mark before UTF-8", "\xEF\xBB\xBF" "Directories=/music/Bj\xC3\xB6rk\r\n", {{"Directories", bjork}}},
        {"1252 bytes that would read as UTF-8 if alone", "N\xC3\xA9=\xFF\r\n",
         {{QString::fromUtf8("N\xC3\x83\xC2\xA9"), QString::fromUtf8("\xC3\xBF")}}},
    };
    // Nothing was changed, so the written file must equal the input, including any byte order
    // mark.
    for (const Case &c : cases)
        ExpectLoadsAndSaves(c.name, c.file, c.entries, c.file);
}

TEST(SettingsFile, AChangedLineIsWrittenAsUtf8AndTheOthersStayAsTheyWere)
{
    TestDir dir;
    CSettings settings;
    // A's second line replaces the first in place, and B's two identical 1252 lines merge into
    // one. C is set below, so only C is written as newly encoded UTF-8.
    settings.setFilename(dir.write(QStringLiteral("settings.ini"),
                                   "A=caf\xE9\r\nB=th\xE9\r\nC=\xC3\xBC\r\nA=\xC3\xB6\r\nB=th\xE9\r\n"));
    ASSERT_TRUE(settings.LoadSettings());
    EXPECT_EQ(SettingText(settings.GetSetting(QStringLiteral("A"), QString())), QString::fromUtf8("\xC3\xB6"));
    settings.AddSetting(QStringLiteral("C"), QString::fromUtf8("\xC3\xA9t\xC3\xA9"));
    ASSERT_TRUE(settings.SaveSettings());
    // A's value came from a later UTF-8 line, B's again from a 1252 line.
    EXPECT_EQ(ReadBytes(settings.Filename()), QByteArray("A=\xC3\xB6\r\nB=th\xE9\r\nC=\xC3\xA9t\xC3\xA9\r\n"));
}

// The music folders are the file's bytes: a line that is not UTF-8 gives each folder its
// own (a UTF-8 folder beside a Latin-1 one too), folders set are written as their bytes,
// and a value set to the text it has keeps the bytes it was read from.
TEST_F(AppSettingsTest, TheMusicFoldersAreTheFilesBytes)
{
    // The folder line mixes a Latin-1 byte with UTF-8 bytes and has an empty folder between "||".
    const QByteArray file = "Directories=/music/Bj\xF6rk|/music/R\xC3\xB3s||/x\r\n"
                            "PlayerEXE=/opt/Bj\xF6rk/player\r\nMainTop=5\r\n";
    load(file);
    EXPECT_EQ(MusicFolders(), (QByteArrayList{"/music/Bj\xF6rk", "/music/R\xC3\xB3s", "", "/x"}));
    // Setting a value to the same list or text counts as no change, so the original bytes are
    // kept.
    setMusicFolders(MusicFolders());
    SetAppSetting(PlayerEXE, GetAppSettingText(PlayerEXE));
    EXPECT_EQ(saved(), file) << "stored again as they were";
    // Only the MainTop line changes; every other line keeps its bytes.
    SetAppSetting(MainTop, 6);
    EXPECT_EQ(saved(), QByteArray(file).replace("MainTop=5", "MainTop=6"));

    const struct
    {
        QByteArrayList folders;
        QByteArray line;
        QString text; // the setting as text
    } cases[] = {
        {{"/a", "/b c"}, "Directories=/a|/b c\r\n", "/a|/b c"},
        {{"/caf\xE9", "/R\xC3\xB3s"}, "Directories=/caf\xE9|/R\xC3\xB3s\r\n", QString::fromUtf8("/caf\xC3\xA9|/R\xC3\x83\xC2\xB3s")},
        {{"/R\xC3\xB3s", ""}, "Directories=/R\xC3\xB3s|\r\n", QString::fromUtf8("/R\xC3\xB3s|")},
        {{}, "Directories=\r\n", ""},
    };
    for (const auto &c : cases) {
        setMusicFolders(c.folders);
        EXPECT_EQ(MusicFolders(), c.folders);
        EXPECT_EQ(GetAppSettingText(Directories), c.text);
        // Directories is the first line of the loaded file, so its line starts the written output.
        EXPECT_TRUE(saved().startsWith(c.line)) << c.line.constData();
        // Reloading from disk shows the folders survive the round trip, not just the copy in
        // memory.
        LoadAppSettings();
        EXPECT_EQ(MusicFolders(), c.folders) << "read back";
    }
    // A CRLF pair becomes a single blank, as do a lone LF and a lone CR.
    setMusicFolders({"/a\nb", "/c\r\nd"});
    EXPECT_EQ(MusicFolders(), (QByteArrayList{"/a b", "/c d"})) << "a line break is a blank, as in any value";
}

// Nothing may write a line break into settings.ini: it would make other lines of it.
TEST_F(AppSettingsTest, LineBreaksInValuesAreStoredAsBlanks)
{
    load("Directories=/music\r\n");
    SetAppSetting(InterfaceDisplayFormat, QStringLiteral("%1\r\n%2"));
    // Without the blank, the break would start a separate PlayerEXE line in the file.
    SetAppSetting(PlayerParamPlay, QStringLiteral("\"%1\"\nPlayerEXE=/bin/evil"));
    SetAppSetting(Directories, QStringLiteral("/music|/a\rb"));
    // The name keeps its line break in memory, as the lookup below shows; it becomes a blank only
    // when written.
    AppSettings().AddSetting(QStringLiteral("Odd\nName"), QStringLiteral("x"));
    EXPECT_EQ(GetAppSettingText(PlayerParamPlay), QStringLiteral("\"%1\" PlayerEXE=/bin/evil"));
    EXPECT_EQ(SettingText(AppSettings().GetSetting(QStringLiteral("Odd\nName"), QString())), QStringLiteral("x"));
    EXPECT_EQ(saved(), QByteArray("Directories=/music|/a b\r\nInterfaceDisplayFormat=%1 %2\r\n"
                                  "PlayerParamPlay=\"%1\" PlayerEXE=/bin/evil\r\nOdd Name=x\r\n"));
    LoadAppSettings();
    // PlayerEXE comes back as its default, so no line was added to the file by the value above.
    EXPECT_EQ(GetAppSettingText(PlayerEXE), QStringLiteral("/usr/bin/audacious")) << "no line was injected";
}

// A settings.ini that exists but cannot be read is left as it is: saving an empty store
// over it would lose the user's directories and player.
TEST_F(AppSettingsTest, AFileThatCannotBeReadIsNeverReplaced)
{
    const QByteArray previous = "Directories=/music\r\nPlayerEXE=/opt/player\r\n";
    const QString file = dir.write(QStringLiteral("settings.ini"), previous);
    {
        UnreadableFile unreadable(file);
        // The test is skipped where the file cannot be made unreadable.
        if (!unreadable.ok())
            GTEST_SKIP() << "cannot make a file unreadable here";
        LoadAppSettings();
        // The failed read leaves the store empty, so the default is returned.
        EXPECT_EQ(GetAppSettingText(PlayerEXE), QStringLiteral("/usr/bin/audacious"));
        SetAppSetting(MainWidth, 9000.0f);
        // After a failed read, saving leaves the file alone, and a direct save reports failure.
        SaveAppSettings();
        EXPECT_FALSE(AppSettings().SaveSettings());
    }
    EXPECT_EQ(ReadBytes(file), previous);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("settings.ini")});

    // Once it reads again, saving works as before; a missing file is simply created.
    LoadAppSettings();
    SetAppSetting(MainWidth, 9000.0f);
    SaveAppSettings();
    // Once the file reads again, its lines are kept and only the new setting is added.
    EXPECT_EQ(ReadBytes(file), previous + "MainWidth=9000\r\n");
    // A missing file is not treated like an unreadable one: loading and saving create it, even
    // with nothing stored.
    QFile::remove(file);
    LoadAppSettings();
    SaveAppSettings();
    EXPECT_TRUE(QFile::exists(file));
}
