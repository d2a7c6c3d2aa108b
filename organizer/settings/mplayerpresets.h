#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The players whose command lines the setup dialog knows: each one's program and its play
// and enqueue parameters ("%1" stands for the playlist handed over).

struct PlayerPreset
{
    QString name;    // as the dialog lists it
    QString program; // in the table the program's file name; once found, its full path
    QString play;
    QString enqueue;

    bool operator==(const PlayerPreset &other) const = default;
};

// Every known player, in the order the dialog lists them.
QList<PlayerPreset> PlayerPresets();
// The known players found installed, each with the full path of its program: looked for in
// the folders given, or on PATH when none are given.
QList<PlayerPreset> InstalledPlayerPresets(const QStringList &folders = {});
// The position in presets of the one whose program and parameters the texts are (the
// program by its path, or by its file name alone when it names no folder); -1 for none.
int MatchingPlayerPreset(const QList<PlayerPreset> &presets, const QString &program, const QString &play,
                         const QString &enqueue);
