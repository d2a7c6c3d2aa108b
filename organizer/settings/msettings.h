#pragma once

#include "csettings.h"

#include <QByteArrayList>

// The organizer's one settings store, kept in settings.ini (mfilelocations.h says
// where), and its fixed table of settings addressed by number.

enum AppSettingID : int {
    Directories = 0,
    InterfaceDisplayFormat = 1,
    PlayerEXE = 2,
    PlayerParamPlay = 3,
    PlayerParamEnqueue = 4,
    MainWidth = 5,
    MainHeight = 6,
    MainTop = 7,
    MainLeft = 8,
    MainWindowState = 9,
    MainWindowVisible = 10,
    MainLVWSortKey = 11,
    MainLVWSortOrder = 12,
    MainLVWColumnWidthInfo = 13,
    MainLVWColumnWidthFilename = 14,
    ID3Encoding = 15,
};
inline constexpr int kAppSettingCount = 16;

// The program-wide text holding one double quote; the default player parameters use it.
inline const QString kQuote = QStringLiteral("\"");

QString AppSettingsFile();
void LoadAppSettings();
// False when settings.ini could not be written (the old file then stays as it was).
bool SaveAppSettings();

// The store itself, for asking by name ("Directories" with the default "").
CSettings &AppSettings();

QString AppSettingName(int id);
SettingValue AppSettingDefault(int id);
SettingValue GetAppSetting(int id);
void SetAppSetting(int id, const SettingValue &value);

// The music folders (setting Directories, see mdirectorylist.h) as the file system's
// bytes: a folder whose name is not UTF-8 keeps its bytes from settings.ini to the scan
// and back.
QByteArrayList MusicFolders();
void setMusicFolders(const QByteArrayList &folders);

// A setting as the kind a caller needs; a stored text that does not convert counts as the
// table's default.
QString GetAppSettingText(int id);
qint16 GetAppSettingInt16(int id);
qint32 GetAppSettingInt32(int id);
bool GetAppSettingBool(int id);
float GetAppSettingSingle(int id);

// Whether "refresh" reads every song's tag again instead of only those of new and changed
// files (Shift+click on "refresh" does so once). Stored as RefreshReadsEveryTag outside the
// table above, and only once the user has turned it on: a settings file that never had it
// stays as it was.
bool RefreshReadsEveryTag();
void setRefreshReadsEveryTag(bool everyTag);
