#pragma once

#include "cmp3playlist.h"

#include <QString>

class QWidget;

// Handing songs to the external MP3 player: each hand-over writes them as a playlist file
// of its own in the hand-over directory (mfilelocations.h) and starts the player with the
// play or enqueue parameters, "%1" standing for that file's path.

enum PlayerAction : int {
    LaunchPlayer = 0, // no parameters
    EnqueueSongs = 1, // PlayerParamEnqueue
    PlaySongs = 2,    // PlayerParamPlay
};

// The player's arguments: the parameters split into words as a shell splits double-quoted
// words, then every "%1" in a word replaced by playlistPath as it stands. The path goes in
// after the split, so it always lands inside one argument, whatever characters it holds.
QStringList PlayerArguments(const QString &parameters, const QString &playlistPath);

// Checks the player setting, writes the songs as the temporary playlist and starts the
// player, not waiting for it. Every failure shows one message (owned by parent) and ends
// the command.
void RunPlayer(const CMP3Playlist &songs, int action, QWidget *parent = nullptr);

// Saves the songs where the user picks with the save dialog, which starts in the user's
// music folder (or home) with suggestedName filled in; a cancel or a failed write shows
// "Unable to export playlit!".
void ExportPlaylist(const CMP3Playlist &songs, QWidget *parent = nullptr, const QString &suggestedName = QString());
