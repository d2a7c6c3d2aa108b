#pragma once

#include "cmp3file.h"
#include "cmp3playlist.h"
#include "mcodepage.h"

#include <QString>
#include <QByteArrayList>

#include <chrono>
#include <optional>
#include <vector>

// The library kept in one file between runs, so that a start shows it without opening a
// song file: every song's stored state (CMP3File::Store: path, music folder, identity,
// size, modification time, tag bytes, code page), the music folders the library was
// scanned from and the code page it was read with.
//
// The file is an SQLite database, written whole into a new file beside the old one, made
// durable (fsync) and renamed over it, so a reader finds the old cache or the new one,
// never a mix. It carries a format version and a checksum over everything it holds: a
// missing, unreadable, truncated, damaged, foreign or other-version file loads as no
// cache (the caller then scans), never as songs that differ from what was saved.
//
// The file is read as data that may be hostile: only the user's own regular file (never a
// FIFO, device or link, so a read cannot wait forever), only with exactly the tables this
// version writes (no view or trigger is ever run), with bounded work (a read that takes
// far more steps than a cache of its size needs is stopped) and bounded values (a path of
// more than 64 KiB, more than ten million songs or ten thousand folders is damage). Each
// of these means no cache. A song whose path does not lie inside its music folder, one of
// the absolute folders the cache lists, by plain names (no "." or ".."), is left out.
class CLibraryCache
{
public:
    // Raised whenever what the file holds, or how, changes.
    static constexpr int kFormatVersion = 3;

    // The song list's order of the whole library, kept so that a start need not sort it
    // again: positions in the library's order, sorted as the signature says (what the
    // window sorted by, with what texts and collation). Empty when none is kept.
    struct ListOrder
    {
        QByteArray signature;
        std::vector<int> rows;
        bool operator==(const ListOrder &) const = default;
    };

    explicit CLibraryCache(const QString &path) : mPath(path) {}
    QString Path() const { return mPath; }

    // What a cache holds. Taken from the songs in one pass on the thread that owns them,
    // so it can be written on another while the songs are edited.
    struct Contents
    {
        std::vector<CMP3File::Stored> songs;
        QByteArrayList folders; // as the setting lists them, the file system's bytes
        CodePageId codePage = kWindows1252;
        ListOrder order;
    };
    static Contents Take(const CMP3Playlist &library, const QByteArrayList &folders, ListOrder order = {});

    // Replaces the cache by the contents. False when it could not be written completely;
    // the old cache is then left as it was and no other file remains.
    bool Save(const Contents &contents) const;
    bool Save(const CMP3Playlist &library, const QByteArrayList &folders) const
    {
        return Save(Take(library, folders));
    }

    // The library as saved, its songs restored without opening their files (the
    // collection's code page the one saved); nullopt when there is no usable cache.
    struct Library
    {
        CMP3Playlist songs;
        QByteArrayList folders;
        ListOrder order; // empty, or rows that are every position of songs once
    };
    std::optional<Library> Load() const;

    // Removes what cache writes that ended half-way (the program was killed) left beside the
    // cache: the user's own regular files of the temporary file's name ("library.sqlite."
    // and six letters or digits) last written more than age ago. Nothing else.
    void RemoveLeftovers(std::chrono::seconds age = std::chrono::minutes(10)) const;

private:
    QString mPath;
};
