#pragma once

#include "csetting.h"

#include <QHash>
#include <QList>
#include <QString>

// An ordered store of settings bound to one file. Names are compared exactly; each name
// keeps the place where it first entered the store. An index from name to place makes a
// load linear in the file and every look-up constant.
class CSettings
{
public:
    QString Filename() const { return mFilename; }
    void setFilename(const QString &filename) { mFilename = filename; }

    // Empties the store, then reads the file; false when it cannot be opened or read.
    bool LoadSettings();
    // Writes one name=value line per entry, replacing the file atomically; false on failure.
    // A file that exists but could not be read by the last load is never replaced, so its
    // contents are not lost to an empty store.
    bool SaveSettings() const;

    ::SettingValue GetSetting(const QString &settingName, const ::SettingValue &defaultValue) const;
    void AddSetting(const QString &settingName, const ::SettingValue &settingValue);
    // The same with the value as bytes (CSetting::SettingValueBytes): what the file holds,
    // a folder's name that is not UTF-8 included.
    QByteArray GetSettingBytes(const QString &settingName, const QByteArray &defaultValue) const;
    void AddSettingBytes(const QString &settingName, const QByteArray &settingValue);
    void ClearSettings();

    // The entries in store order.
    const QList<CSetting> &Settings() const { return mSettings; }

private:
    const CSetting *FindSetting(const QString &settingName) const;
    CSetting *FindSetting(const QString &settingName, bool create);

    QString mFilename;
    QList<CSetting> mSettings;
    QHash<QString, qsizetype> mIndex; // name -> place in mSettings
    // The file began with a byte order mark; a save writes it again.
    bool mByteOrderMark = false;
    // The file the last load found but could not read.
    QString mUnreadableFile;
};
