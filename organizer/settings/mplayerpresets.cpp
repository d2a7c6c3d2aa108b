/*
 * Holds the table of known players and their play and enqueue parameters, narrows it to the
 * players whose programs can be found, and finds which entry a stored program and its two
 * parameters correspond to. InstalledPlayerPresets swaps each program's file name for the full
 * path that findExecutable returns, so MatchingPlayerPreset compares against that path.
 */
#include "mplayerpresets.h"

#include <QStandardPaths>

QList<PlayerPreset> PlayerPresets()
{
    // The switches as each player's own --help gives them.
    return {
        {QStringLiteral("Audacious"), QStringLiteral("audacious"), QStringLiteral("\"%1\""), QStringLiteral("-e \"%1\"")},
        {QStringLiteral("VLC"), QStringLiteral("vlc"), QStringLiteral("--one-instance \"%1\""),
         QStringLiteral("--one-instance --playlist-enqueue \"%1\"")},
        {QStringLiteral("Strawberry"), QStringLiteral("strawberry"), QStringLiteral("-l \"%1\" -p"),
         QStringLiteral("-a \"%1\"")},
        {QStringLiteral("Clementine"), QStringLiteral("clementine"), QStringLiteral("-l \"%1\" -p"),
         QStringLiteral("-a \"%1\"")},
        {QStringLiteral("SMPlayer"), QStringLiteral("smplayer"), QStringLiteral("\"%1\""),
         QStringLiteral("-add-to-playlist \"%1\"")},
    };
}

QList<PlayerPreset> InstalledPlayerPresets(const QStringList &folders)
{
    QList<PlayerPreset> installed;
    // The loop variable is a copy, so overwriting program leaves the table untouched; an empty
    // result from findExecutable means the program was not found, and that player is left out.
    for (PlayerPreset preset : PlayerPresets()) {
        preset.program = QStandardPaths::findExecutable(preset.program, folders);
        if (!preset.program.isEmpty())
            installed.append(preset);
    }
    return installed;
}

int MatchingPlayerPreset(const QList<PlayerPreset> &presets, const QString &program, const QString &play,
                         const QString &enqueue)
{
    for (qsizetype i = 0; i < presets.size(); ++i) {
        const PlayerPreset &preset = presets[i];
        // For example, "audacious" names no folder, so it matches "/usr/bin/audacious" by the last
        // section; "/opt/bin/audacious" must equal the found path exactly.
        const bool sameProgram = program.contains(QLatin1Char('/'))
            ? program == preset.program
            : program == preset.program.section(QLatin1Char('/'), -1);
        if (sameProgram && play == preset.play && enqueue == preset.enqueue)
            return int(i);
    }
    return -1;
}
