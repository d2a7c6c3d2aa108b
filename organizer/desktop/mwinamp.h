#pragma once

#include <QDBusConnection>
#include <QString>

// Remote control of a running media player over MPRIS 2 on the D-Bus session bus. Nothing
// is started: with no player on the bus every command does nothing and returns 0.

// The player commands the player toolbar sends.
inline constexpr int kWinampPrevious = 40044;
inline constexpr int kWinampPlay = 40045;
inline constexpr int kWinampPause = 40046;
inline constexpr int kWinampStop = 40047;
inline constexpr int kWinampNext = 40048;

// The bus name of the player to control: one beginning "org.mpris.MediaPlayer2.",
// preferring the configured player's (its program's file name, for example "audacious");
// "" when no player runs or the bus cannot be reached.
QString WinampWindow();
QString WinampWindow(const QDBusConnection &bus);

// Sends the command to the player: 40044 Previous, 40045 Play, 40046 Pause, 40047 Stop,
// 40048 Next. Returns 1 when the player answered the call without an error, 0 with no
// player, an unknown number, an error answer or no answer in time. Where the player does
// not offer Play or Pause, PlayPause stands in (Play never pauses a playing player).
// The whole command, bus look-up included, waits at most one second.
int WinampCommand(int commandId);
int WinampCommand(int commandId, const QDBusConnection &bus);
