/*
 * Keeps a settings file as an ordered list of CSetting entries plus a hash from name to list
 * position. LoadSettings fills both from the file, FindSetting looks entries up through the hash,
 * and SaveSettings writes every entry's DataBytes back in list order. Each new entry is added by
 * inserting its position (the list size) into mIndex and then appending it to mSettings, so the
 * two stay in step.
 */
#include "csettings.h"

#include "mtextfile.h"

#include <QFileInfo>

bool CSettings::LoadSettings()
{
    ClearSettings();
    // Resets what the previous load found, so a failed load leaves no stale flag or file name
    // behind.
    mByteOrderMark = false;
    mUnreadableFile.clear();
    TextFile file;
    if (!ReadTextFile(mFilename, &file)) {
        // A file that does not exist is not recorded, so a first save can create it.
        if (QFileInfo::exists(mFilename))
            mUnreadableFile = mFilename;
        return false;
    }
    mByteOrderMark = file.byteOrderMark;
    mSettings.reserve(file.lines.size());
    mIndex.reserve(file.lines.size());
    for (const TextLine &line : file.lines) {
        CSetting parsed;
        parsed.setDataLine(line);
        // A name that occurs again replaces the value in the place of its first line.
        const auto place = mIndex.constFind(parsed.SettingName());
        if (place != mIndex.cend()) {
            // The entry keeps its first line's name, bytes and place, and takes the later line's
            // value together with its bytes.
            mSettings[*place].setSettingValueFrom(parsed);
        } else {
            // The position is the list size before the append, which is the index the entry then
            // gets.
            mIndex.insert(parsed.SettingName(), mSettings.size());
            mSettings.append(std::move(parsed));
        }
    }
    return true;
}

bool CSettings::SaveSettings() const
{
    // Compared as QFileInfo objects rather than as path strings.
    if (!mUnreadableFile.isEmpty() && QFileInfo(mUnreadableFile) == QFileInfo(mFilename))
        return false;
    QList<QByteArray> lines;
    lines.reserve(mSettings.size());
    for (const CSetting &setting : mSettings)
        lines.append(setting.DataBytes());
    return WriteTextLinesAtomically(mFilename, lines, mByteOrderMark);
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

QByteArray CSettings::GetSettingBytes(const QString &settingName, const QByteArray &defaultValue) const
{
    if (const CSetting *setting = FindSetting(settingName))
        return setting->SettingValueBytes();
    return defaultValue;
}

void CSettings::AddSettingBytes(const QString &settingName, const QByteArray &settingValue)
{
    FindSetting(settingName, true)->setSettingValueBytes(settingValue);
}

void CSettings::ClearSettings()
{
    mSettings.clear();
    mIndex.clear();
}

const CSetting *CSettings::FindSetting(const QString &settingName) const
{
    // Names are stored with their line breaks made blanks, so they are looked up that way.
    const auto found = mIndex.constFind(OneLine(settingName));
    // The pointer stays valid only until mSettings is changed.
    return found == mIndex.cend() ? nullptr : &mSettings[*found];
}

CSetting *CSettings::FindSetting(const QString &settingName, bool create)
{
    // Reuses the const lookup. Casting away const is allowed because this object is not const
    // here.
    if (const CSetting *found = std::as_const(*this).FindSetting(settingName))
        return const_cast<CSetting *>(found);
    if (!create)
        return nullptr;
    // A new entry has empty text as its value and goes at the end of the store. Its index key is
    // the name as the constructor stored it, the same form the lookup uses.
    CSetting setting(settingName, QString());
    mIndex.insert(setting.SettingName(), mSettings.size());
    mSettings.append(std::move(setting));
    return &mSettings.last();
}
