#include "mplayer.h"

#include "mfilelocations.h"
#include "mgeneral.h"
#include "mmessage.h"
#include "msettings.h"

#include <QFile>
#include <QProcess>

QStringList PlayerArguments(const QString &parameters, const QString &playlistPath)
{
    QStringList arguments = QProcess::splitCommand(parameters);
    for (QString &argument : arguments)
        argument.replace(QLatin1String("%1"), playlistPath);
    return arguments;
}

void RunPlayer(const CMP3Playlist &songs, int action, QWidget *parent)
{
    const QString playerExe = GetAppSettingText(PlayerEXE);
    QString parameters;
    if (action == EnqueueSongs)
        parameters = GetAppSettingText(PlayerParamEnqueue);
    else if (action == PlaySongs)
        parameters = GetAppSettingText(PlayerParamPlay);

    if (playerExe.isEmpty()) {
        MsgBox(parent, QStringLiteral("Enter a path to your MP3 player!"));
        return;
    }
    if (!FileExists(playerExe)) {
        MsgBox(parent, QStringLiteral("MP3 player not found!"));
        return;
    }
    // A file of this hand-over's own: a player that reads it late still finds these songs.
    RemoveOldHandOverPlaylists();
    const QString playlist = WriteHandOverPlaylist(songs.M3UBytes());
    if (playlist.isEmpty()) {
        MsgBox(parent, QStringLiteral("Unable to export playlist!"));
        return;
    }
    // The player is started directly, never through a shell; its path is one word as it
    // stands, quotes and blanks included.
    if (StartProgram(playerExe, PlayerArguments(parameters, playlist)) != 32) {
        QFile::remove(playlist); // no player will read it
        MsgBox(parent, QStringLiteral("Unable to execute MP3 player!"), MessageIcon::Warning);
    }
}

void ExportPlaylist(const CMP3Playlist &songs, QWidget *parent, const QString &suggestedName)
{
    if (!songs.SavePlaylist(QString(), suggestedName, MusicDirectory()))
        MsgBox(parent, QStringLiteral("Unable to export playlit!"), MessageIcon::Warning);
}
