#include "csettings.h"
#include "mgeneral.h"
#include "msettings.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {
using Entries = QList<QPair<QString, QString>>;

Entries entriesOf(const CSettings &settings)
{
    Entries entries;
    for (const CSetting &s : settings.Settings())
        entries.append({s.SettingName(), s.SettingValue()});
    return entries;
}

// Each test gets a program directory of its own holding the given settings.ini.
class AppSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { SetAppDirectoryOverride(dir.path()); }
    void TearDown() override { SetAppDirectoryOverride(QString()); }
    void load(const QByteArray &ini)
    {
        dir.write(QStringLiteral("settings.ini"), ini);
        LoadAppSettings();
    }
    QByteArray saved()
    {
        SaveAppSettings();
        return ReadBytes(dir.file(QStringLiteral("settings.ini")));
    }
    TestDir dir;
};
} // namespace

TEST(SettingsFile, LinesLoadAndSaveAsTheFormatSays)
{
    struct Case { const char *name; QByteArray file; Entries entries; QByteArray written; };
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
    for (const Case &c : cases) {
        TestDir dir;
        CSettings settings;
        settings.setFilename(dir.write(QStringLiteral("settings.ini"), c.file));
        ASSERT_TRUE(settings.LoadSettings()) << c.name;
        EXPECT_EQ(entriesOf(settings), c.entries) << c.name;
        ASSERT_TRUE(settings.SaveSettings()) << c.name;
        EXPECT_EQ(ReadBytes(settings.Filename()), c.written) << c.name;
    }
}

TEST(SettingsFile, MissingFileGivesAnEmptyStore)
{
    CSettings settings;
    settings.AddSetting(QStringLiteral("stale"), QStringLiteral("x"));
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
    for (int i = 0; i < 200; ++i)
        settings.AddSetting(QStringLiteral("Key%1").arg(i), QString(40, QLatin1Char('v')));

    bool result = true;
    WithFileSizeLimit(100, [&] { result = settings.SaveSettings(); }); // the disk fills part-way
    EXPECT_FALSE(result);
    EXPECT_EQ(ReadBytes(settings.Filename()), previous);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("settings.ini")})
        << "no temporary file is left behind";

    settings.setFilename(dir.file(QStringLiteral("missing/settings.ini")));
    EXPECT_FALSE(settings.SaveSettings());
}

TEST(SettingText, KindsHaveTheirTextForms)
{
    struct Case { SettingValue value; const char *text; };
    const Case cases[] = {
        {true, "True"}, {false, "False"}, {qint16(2), "2"}, {qint32(-70000), "-70000"},
        {7500.0f, "7500"}, {7500.5f, "7500.5"}, {123456.0f, "123456"}, {-15.25f, "-15.25"},
        {QStringLiteral("as is "), "as is "}, {SettingValue(), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SettingText(c.value), QString::fromUtf8(c.text));
}

TEST_F(AppSettingsTest, TableHasFifteenRowsWithLinuxDefaults)
{
    load("");
    const QStringList names = {"Directories", "InterfaceDisplayFormat", "PlayerEXE", "PlayerParamPlay",
                               "PlayerParamEnqueue", "MainWidth", "MainHeight", "MainTop", "MainLeft",
                               "MainWindowState", "MainWindowVisible", "MainLVWSortKey", "MainLVWSortOrder",
                               "MainLVWColumnWidthInfo", "MainLVWColumnWidthFilename"};
    const QStringList defaults = {"", "%1 - [%3] - %2", "/usr/bin/audacious", "\"%1\"", "-e \"%1\"",
                                  "10000", "7500", "0", "0", "0", "True", "1", "0", "4000", "4000"};
    for (int id = 0; id < kAppSettingCount; ++id) {
        EXPECT_EQ(AppSettingName(id), names[id]);
        EXPECT_EQ(GetAppSettingText(id), defaults[id]) << id;
    }
    EXPECT_TRUE(std::holds_alternative<qint16>(AppSettingDefault(MainWidth)));
    EXPECT_TRUE(std::holds_alternative<qint32>(AppSettingDefault(MainLVWSortOrder)));
    EXPECT_TRUE(std::holds_alternative<bool>(AppSettingDefault(MainWindowVisible)));
    EXPECT_EQ(saved(), QByteArray()) << "defaults are never written";
}

TEST_F(AppSettingsTest, NamesMatchExactly)
{
    load(" MainTop =5\r\nmaintop=6\r\nPlayerEXE=\r\nCustom=kept\r\nMainWidth=12000\r\n");
    EXPECT_EQ(GetAppSettingInt16(MainTop), 0) << "blanks and case make other names";
    EXPECT_EQ(GetAppSettingText(PlayerEXE), QString()) << "an empty stored value is not the default";
    EXPECT_EQ(GetAppSettingInt16(MainWidth), 12000);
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
    EXPECT_EQ(AppSettingName(15), QString());
    EXPECT_EQ(AppSettingName(-1), QString());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(GetAppSetting(15)));
    load("=stored under no name\r\n");
    EXPECT_EQ(GetAppSettingText(15), QStringLiteral("stored under no name"));
    EXPECT_EQ(SettingText(AppSettings().GetSetting(QStringLiteral("Directories"), QString())), QString());
}

TEST_F(AppSettingsTest, ValuesThatDoNotConvertCountAsTheDefault)
{
    load("MainWidth=wide\r\nMainHeight=7000.4\r\nMainTop=99999\r\nMainWindowVisible=maybe\r\n"
         "MainWindowState=2\r\nMainLeft=-120\r\n");
    EXPECT_EQ(GetAppSettingInt16(MainWidth), 10000);
    EXPECT_EQ(GetAppSettingSingle(MainWidth), 10000.0f);
    EXPECT_EQ(GetAppSettingSingle(MainHeight), 7000.4f);
    EXPECT_EQ(GetAppSettingInt16(MainTop), 0) << "out of the 16-bit range";
    EXPECT_EQ(GetAppSettingBool(MainWindowVisible), true);
    EXPECT_EQ(GetAppSettingInt16(MainWindowState), 2);
    EXPECT_EQ(GetAppSettingInt16(MainLeft), -120);
    load("MainWindowVisible=False\r\n");
    EXPECT_FALSE(GetAppSettingBool(MainWindowVisible));
}
