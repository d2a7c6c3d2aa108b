/*
 * Keeps one process-wide CSettings store behind a function-local static, and maps each numbered
 * setting to its name in settings.ini and its default through a fixed table. Plain getters ask the
 * store by name with the table's default. Typed getters convert the stored value and fall back to
 * converting the default. LoadAppSettings builds a fresh store before loading, so values set
 * earlier but never saved are dropped.
 */
#include "msettings.h"

#include "mdirectorylist.h"
#include "mfilelocations.h"

#include <memory>

namespace {
struct SettingRow
{
    const char *name;
    SettingValue defaultValue;
};

const SettingRow &row(int id)
{
    // The id is the array index, so the rows must follow the order of AppSettingID; more rows than
    // kAppSettingCount would not compile.
    static const SettingRow rows[kAppSettingCount] = {
        {"Directories", QString()},
        {"InterfaceDisplayFormat", QStringLiteral("%1 - [%3] - %2")},
        {"PlayerEXE", QStringLiteral("/usr/bin/audacious")},
        {"PlayerParamPlay", kQuote + QStringLiteral("%1") + kQuote},
        {"PlayerParamEnqueue", QStringLiteral("-e ") + kQuote + QStringLiteral("%1") + kQuote},
        {"MainWidth", qint16(10000)},
        {"MainHeight", qint16(7500)},
        {"MainTop", qint16(0)},
        {"MainLeft", qint16(0)},
        {"MainWindowState", qint16(0)},
        {"MainWindowVisible", true},
        {"MainLVWSortKey", qint16(1)},
        {"MainLVWSortOrder", qint32(0)},
        {"MainLVWColumnWidthInfo", qint16(4000)},
        {"MainLVWColumnWidthFilename", qint16(4000)},
        {"ID3Encoding", QStringLiteral("Windows-1252")}, // the code page of tags (mcodepage.h)
    };
    static const SettingRow none = {"", SettingValue()};
    // An id outside 0 to kAppSettingCount - 1 gets an empty name and an empty default instead of
    // reading past the array.
    return id >= 0 && id < kAppSettingCount ? rows[id] : none;
}

std::unique_ptr<CSettings> &store()
{
    static std::unique_ptr<CSettings> settings = std::make_unique<CSettings>();
    return settings;
}

template <typename T>
T converted(int id, bool (*convert)(const SettingValue &, T *))
{
    T value{};
    // When convert rejects the stored value, the table's default is converted instead; for
    // example, MainWidth then gives 10000. If both are rejected, the result is a value-initialised
    // T, such as 0 or false.
    if (convert(GetAppSetting(id), &value) || convert(AppSettingDefault(id), &value))
        return value;
    return T{};
}
} // namespace

QString AppSettingsFile()
{
    return SettingsIniPath();
}

void LoadAppSettings()
{
    store() = std::make_unique<CSettings>();
    store()->setFilename(AppSettingsFile());
    store()->LoadSettings();
}

bool SaveAppSettings()
{
    store()->setFilename(AppSettingsFile());
    return store()->SaveSettings();
}

CSettings &AppSettings()
{
    return *store();
}

QString AppSettingName(int id)
{
    return QString::fromLatin1(row(id).name);
}

SettingValue AppSettingDefault(int id)
{
    return row(id).defaultValue;
}

SettingValue GetAppSetting(int id)
{
    return AppSettings().GetSetting(AppSettingName(id), AppSettingDefault(id));
}

void SetAppSetting(int id, const SettingValue &value)
{
    AppSettings().AddSetting(AppSettingName(id), value);
}

QByteArrayList MusicFolders()
{
    return SplitDirectories(AppSettings().GetSettingBytes(AppSettingName(Directories), QByteArray()));
}

void setMusicFolders(const QByteArrayList &folders)
{
    AppSettings().AddSettingBytes(AppSettingName(Directories), JoinDirectories(folders));
}

QString GetAppSettingText(int id)
{
    return SettingText(GetAppSetting(id));
}

qint16 GetAppSettingInt16(int id) { return converted<qint16>(id, SettingToInt16); }
qint32 GetAppSettingInt32(int id) { return converted<qint32>(id, SettingToInt32); }
bool GetAppSettingBool(int id) { return converted<bool>(id, SettingToBool); }
float GetAppSettingSingle(int id) { return converted<float>(id, SettingToSingle); }

namespace {
const QString kRefreshReadsEveryTag = QStringLiteral("RefreshReadsEveryTag");
} // namespace

bool RefreshReadsEveryTag()
{
    bool everyTag = false;
    // The setting counts only when it converts and is true; a value that does not convert reads as
    // false.
    return SettingToBool(AppSettings().GetSetting(kRefreshReadsEveryTag, false), &everyTag) && everyTag;
}

void setRefreshReadsEveryTag(bool everyTag)
{
    // Because the new value is compared with the current reading first, turning the setting off
    // while the key is absent reads false already and adds nothing to the store.
    if (everyTag != RefreshReadsEveryTag())
        AppSettings().AddSetting(kRefreshReadsEveryTag, everyTag);
}
