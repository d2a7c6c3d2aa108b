#pragma once

#include "cmp3playlist.h"
#include "mcodepage.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <unordered_set>
#include <vector>

// Brings a library up to date with its music folders without reading what did not change:
// the folders are walked (CEnumFile::Walk) and each song file is looked at with stat
// alone; only a file that is new, or whose size, modification time, change time or
// identity (device, inode) differs from what its song was read from, has its tag read. Songs whose files
// are gone are dropped. A music folder that does not exist at the time of the check (an
// unmounted disk, a missing share) loses no song: its songs are kept as they were and
// marked unavailable, and are checked again like any other once the folder is back.
//
// The result is a new library in the order a scan of the folders gives; a song that did
// not change is the very same object, a changed or new one a new object. The constructor
// takes what the check compares from the songs, on the thread that owns them; Run may then
// be called on another thread while the songs are used (and edited) on theirs.
class CLibraryCheck
{
public:
    enum class Reading {
        Changed, // tags of new and changed files only
        Every,   // every tag read again
    };

    // folders as the setting lists them (empty pieces are skipped); songs are read with
    // codePage (a song read with another is read again).
    CLibraryCheck(const CMP3Playlist &library, const QStringList &folders, CodePageId codePage,
                  Reading reading = Reading::Changed);

    struct Result
    {
        CMP3Playlist library;
        // Songs kept because their music folder is missing; they stand in library too.
        std::unordered_set<const CMP3File *> unavailable;
        int read = 0;    // songs whose tags were read (new or changed files)
        int dropped = 0; // songs of the old library not in the new one
        bool isUnavailable(const CMP3File *song) const { return unavailable.count(song) != 0; }
    };
    // progress, when given, gets the number of songs checked so far, about every 50 ms,
    // on the thread that runs the check.
    Result Run(const CMP3Playlist::ScanProgress &progress = {}) const;

private:
    // What a song was read from: compared with what stat says now.
    struct Known
    {
        CMP3FilePtr song;
        QByteArray path;
        CMP3File::FileState file;
        CodePageId codePage = kWindows1252;
    };

    std::vector<Known> mKnown;
    QStringList mFolders;
    CodePageId mCodePage;
    Reading mReading;
};
