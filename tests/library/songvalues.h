/*
 * Turns each song of a CMP3Playlist into a plain Song value, so tests can compare whole libraries
 * with == and gtest can print one readably. songsOf copies the fields of each song's Store() and
 * its shown texts, in the playlist's item order.
 */
#pragma once

#include "cmp3playlist.h"
#include "mcodepage.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <ostream>
#include <vector>

// Everything a song was read from and shows, as plain values (the music folder left out
// when asked: a check and a scan may name it differently).
struct Song
{
    QByteArray path;
    QByteArray root;
    bool hasIdentity = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    QByteArray record;
    bool hasTag = false;
    QByteArray v2;
    CodePageId codePage = kWindows1252;
    // Title, artist, album, year, comment, genre, track as decimal text, then display filename, in
    // the order songsOf fills them.
    QStringList shown;
    // The defaulted equality compares every field, so identity, times, tag bytes and shown texts
    // must all match.
    bool operator==(const Song &) const = default;
};

// Prints only some fields (not root, record, v2 or device) for failure messages.
inline void PrintTo(const Song &song, std::ostream *os)
{
    *os << testing::PrintToString(song.path) << (song.hasTag ? " tagged " : " untagged ")
        << song.shown.join(QLatin1Char('|')).toStdString() << " code page " << int(song.codePage) << " size "
        << song.size << " mtime " << song.mtimeNs << " ctime " << song.ctimeNs << " inode " << song.inode;
}

inline std::vector<Song> songsOf(const CMP3Playlist &library, bool withRoot = true)
{
    std::vector<Song> songs;
    for (const CMP3FilePtr &s : library.items()) {
        CMP3File::Stored stored = s->Store();
        // A cleared root lets songs compare equal when only the music folder's name differs.
        if (!withRoot)
            stored.root.clear();
        songs.push_back({stored.path, stored.root, stored.hasIdentity, stored.device, stored.inode, stored.size,
                         stored.mtimeNs, stored.ctimeNs, stored.v1Record, stored.hasV1, stored.v2, stored.codePage,
                         {s->ID3Title(), s->ID3Artist(), s->ID3Album(), s->ID3Year(), s->ID3Comment(),
                          s->ID3Genre(), QString::number(s->ID3Track()), s->DisplayFilename()}});
    }
    return songs;
}

