#pragma once

#include "cmp3playlist.h"
#include "mcodepage.h"

#include <QByteArray>
#include <QByteArrayList>

#include <functional>
#include <unordered_set>
#include <vector>

// Brings a library up to date with its music folders without reading what did not change:
// the folders are walked (CEnumFile::Walk) and each song file is looked at with stat
// alone; only a file that is new, or whose size, modification time, change time or
// identity (device, inode) differs from what its song was read from, has its tag read.
// Songs whose files are gone are dropped. A music folder that is not there at the time of
// the check loses no song: missing, empty (a share not mounted), not to be listed, or a
// mount point whose disk is not mounted (on its parent's device, while its songs were read
// on another). Its songs are kept as they were and marked unavailable, and are checked
// again like any other once the folder is back. A folder that holds other files but no
// longer the songs has lost them. Every song the check makes knows its music folder
// (CMP3File::Root); the walk removes what killed tag rewrites left behind (ctagwriter.h).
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
    CLibraryCheck(const CMP3Playlist &library, const QByteArrayList &folders, CodePageId codePage,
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
        bool hasRoot = false; // the song knows its music folder
    };
    // Whether the music folder at root is there for songs (those the library holds under
    // it, at least one): not when it is missing, cannot be listed, is empty, or is a mount
    // point without its disk (on its parent's device, while the songs were on another).
    static bool folderAvailable(const QByteArray &root, const std::vector<const Known *> &songs);

    std::vector<Known> mKnown;
    QByteArrayList mFolders;
    CodePageId mCodePage;
    Reading mReading;
};
