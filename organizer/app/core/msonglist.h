#pragma once

#include "cmp3playlist.h"

#include <QString>

#include <functional>
#include <memory>

// The song list's plain routines: which songs a tree node stands for, a song's text, and
// the count label's line while the library is scanned.

// The display format (setting InterfaceDisplayFormat, read at every call) with "%1"
// replaced by the artist, then "%2" by the title, "%3" by the album, "%4" by the track
// (TrackText) and "%5" by the year, each on the text grown so far.
QString FormatSongText(const CMP3File &song);
// The same text appended to text (a list fill appends every row's to one buffer).
void AppendSongText(const CMP3File &song, QString &text);
// The same with the display format given.
void AppendSongText(const CMP3File &song, QString &text, const QString &format);
// AppendSongText with the display format read once, when it is made: a list fill's formatter.
std::function<void(const CMP3File &, QString &)> SongTextFormatter();

// A track number as the display format shows it: two digits at least ("07", "12", "120"),
// "" for none (0).
QString TrackText(quint8 track);

// The songs of a tree node, by its key's prefix: an artist ("2-", its text), an album of
// an artist ("4-", the artist being its parent's text), an album ("3-"), each as a new
// collection found in the library; for any other node the library itself.
std::shared_ptr<CMP3Playlist> NodeSongs(const std::shared_ptr<CMP3Playlist> &library, const QString &prefix,
                                        const QString &text, const QString &parentText);

// The file name an export suggests for a node's songs: the node's text ("All", an
// artist, an album), an album of an artist as "Artist - Album", with ".m3u" added. A "/"
// (which would name a folder) becomes "-"; a name that would start with "." gets "_".
QString PlaylistFileName(const QString &prefix, const QString &text, const QString &parentText);

// What the song list says while it has no rows: when the music folders changed since the
// last scan, to press "refresh"; with no music folder set up, how to add one; after a
// refresh that found no song, that none was found; otherwise nothing.
QString EmptyListText(bool haveFolders, int librarySongs, int listedSongs, bool foldersChanged = false);
// The line that shows how far a library scan has come: "Scanning… 41,200 songs", the
// number grouped as the user's locale groups digits.
QString ScanProgressText(int songs);

// The same while a check brings the library up to date: "Checking… 41,200 songs".
QString CheckProgressText(int songs);
