#pragma once

#include "csetting.h"

#include <QList>
#include <QString>

// An ordered store of settings bound to one file. Names are compared exactly; each name
// keeps the place where it first entered the store.
class CSettings
{
public:
    QString Filename() const { return mFilename; }
    void setFilename(const QString &filename) { mFilename = filename; }

    // Empties the store, then reads the file; false when it cannot be opened or read.
    bool LoadSettings();
    // Writes one name=value line per entry, replacing the file atomically; false on failure.
    bool SaveSettings() const;

    ::SettingValue GetSetting(const QString &settingName, const ::SettingValue &defaultValue) const;
    void AddSetting(const QString &settingName, const ::SettingValue &settingValue);
    void ClearSettings() { mSettings.clear(); }

    // The entries in store order.
    const QList<CSetting> &Settings() const { return mSettings; }

private:
    const CSetting *FindSetting(const QString &settingName) const;
    CSetting *FindSetting(const QString &settingName, bool create);

    QString mFilename;
    QList<CSetting> mSettings;
};
