#include "csettings.h"

#include "mtextfile.h"

bool CSettings::LoadSettings()
{
    ClearSettings();
    QStringList lines;
    if (!ReadTextLines(mFilename, &lines))
        return false;
    for (const QString &line : lines) {
        CSetting parsed;
        parsed.setData(line);
        AddSetting(parsed.SettingName(), parsed.SettingValue());
    }
    return true;
}

bool CSettings::SaveSettings() const
{
    QStringList lines;
    lines.reserve(mSettings.size());
    for (const CSetting &setting : mSettings)
        lines.append(setting.Data());
    return WriteTextLinesAtomically(mFilename, lines);
}

SettingValue CSettings::GetSetting(const QString &settingName, const SettingValue &defaultValue) const
{
    if (const CSetting *setting = FindSetting(settingName))
        return setting->SettingValue();
    return defaultValue;
}

void CSettings::AddSetting(const QString &settingName, const SettingValue &settingValue)
{
    FindSetting(settingName, true)->setSettingValue(settingValue);
}

const CSetting *CSettings::FindSetting(const QString &settingName) const
{
    for (const CSetting &setting : mSettings) {
        if (setting.SettingName() == settingName)
            return &setting;
    }
    return nullptr;
}

CSetting *CSettings::FindSetting(const QString &settingName, bool create)
{
    if (const CSetting *found = std::as_const(*this).FindSetting(settingName))
        return const_cast<CSetting *>(found);
    if (!create)
        return nullptr;
    mSettings.append(CSetting(settingName, QString()));
    return &mSettings.last();
}
