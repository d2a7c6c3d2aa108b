#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>

// Where vamlox and harvix keep their files. Two modes:
//
// Portable (the build tree, or any folder of its own): every file lies beside the
// executable, in AppDirectory().
//
// Installed: the executable lies in an install tree, which the program knows by the
// default site list that the install puts at share/harvix/harvix.dat beside its bin/
// (the relative place is compiled in). A settings.ini beside the executable still makes
// it portable. The test looks only at what exists, so it gives the same answer for root.
// Files then follow the XDG base directories:
//   settings.ini             $XDG_CONFIG_HOME/vamlox/   (default ~/.config/vamlox/)
//   harvix.ini, harvix.dat   $XDG_CONFIG_HOME/harvix/   (harvix.dat copied there from
//                                                        share/harvix/ when missing)
//   hand-over playlists      $XDG_RUNTIME_DIR/vamlox/, or $XDG_CACHE_HOME/vamlox/
//                            (default ~/.cache/vamlox/) where XDG_RUNTIME_DIR is unset
//                            or unusable (see HandOverDirectory)
//   library.sqlite           $XDG_CACHE_HOME/vamlox/    (the library cache)
// The directories are made (owner-only) when asked for. Tests move everything by
// pointing AppDirectory() at a directory of their own.

// True when the program runs from an install tree (see above).
bool IsInstalled();

// The directory that holds both programs: vamlox starts harvix from it. AppDirectory()
// in both modes.
QString ProgramDirectory();

// The folder of one program's settings ("vamlox" or "harvix"): AppDirectory() when
// portable, $XDG_CONFIG_HOME/<program> when installed.
QString SettingsDirectory(const QString &program);

// The folder for the playlists handed to the player: AppDirectory() when portable;
// when installed $XDG_RUNTIME_DIR/vamlox, or $XDG_CACHE_HOME/vamlox without a runtime
// directory. The runtime directory counts only when it is the user's own and closed to
// others (so not "/" or /tmp). Either vamlox folder is used only when it is the user's own:
// a real directory (not a link), owned by the user, mode 0700; a missing one is made so.
// Another user who made it first, or a link in its place, makes the next one be used.
// "" when neither can be used.
QString HandOverDirectory();

// The default site list the install ships (share/harvix/harvix.dat); "" when portable.
QString DefaultSiteListPath();

// The files themselves.
QString SettingsIniPath();    // vamlox's settings.ini
QString HarvixIniPath();      // harvix's keyword history
// vamlox's library cache: beside the program when portable, $XDG_CACHE_HOME/vamlox/
// (default ~/.cache/vamlox/) when installed, on the hand-over folder's terms: a real
// directory owned by the user, mode 0700 (a missing one is made so); "" when it is not
// (another user's folder, a link), and then there is no cache. Only a copy of what a scan
// finds: losing it costs one scan.
QString LibraryCachePath();
// harvix's site list. When installed and the user has none yet, the default one is
// copied there first; an existing one is never replaced.
QString HarvixDatPath();

// Where the program's file and folder dialogs start: the user's music folder (XDG
// MUSIC, usually ~/Music) when it exists, otherwise the home folder.
QString MusicDirectory();
// The playlists handed to the player: each hand-over writes a file of its own,
// "temp-XXXXXX.m3u" in HandOverDirectory() (X a letter or digit), so a later hand-over
// never changes what an earlier one gave its player. A file is removed once it is older
// than kHandOverLifetime, by the next hand-over or when vamlox ends: a player reads its
// playlist when it starts or receives it, well within that time.
constexpr std::chrono::minutes kHandOverLifetime{10};

// Writes the bytes as a new hand-over file, under a name no other file (or link) has,
// owner-only, through the descriptor that made it (the name is never opened again), and
// returns its path; "" when none could be written whole (nothing is then left).
QString WriteHandOverPlaylist(const QByteArray &bytes);
// Makes the file `name` in the open folder, owner-only, and writes the bytes through that
// descriptor. Fails (errno EEXIST) when anything, a link included, stands at the name, and
// removes its file again when the bytes could not all be written (errno says why).
bool WriteNewFileAt(int folder, const QByteArray &name, const QByteArray &bytes);
// Removes the hand-over files last written more than `age` ago from the folder opened
// once: only the user's own regular files named as above, never what a link points at.
void RemoveOldHandOverPlaylists(std::chrono::seconds age = kHandOverLifetime);
// The same for a program's own files of another kind in a folder: the user's own regular
// files whose names isOurs takes, last written more than `age` ago.
void RemoveOldOwnFiles(const QString &folder, bool (*isOurs)(QByteArrayView), std::chrono::seconds age);
