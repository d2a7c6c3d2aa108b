#pragma once

#include "cmp3file.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <set>
#include <utility>
#include <vector>

// An ordered collection of shared songs, counted from 1: the library and every selection.
// Songs are never copied: every collection made from another holds the same objects, so a
// tag change through one holder is seen by all.
class CMP3Playlist
{
public:
    // Makes a song for the path's bytes (reading its tag; its text in the collection's
    // code page), appends it and returns it.
    CMP3FilePtr Add(const QByteArray &filename);
    // Appends the object itself and returns it (a null pointer is not appended).
    CMP3FilePtr AddMP3(CMP3FilePtr song);
    // Room for that many songs in all, so that adding them one by one moves none.
    void reserve(std::size_t songs) { mItems.reserve(songs); }
    // Appends every item of the other collection in its order (a collection added to
    // itself doubles once); returns the other collection.
    const CMP3Playlist &AddMP3Playlist(const CMP3Playlist &other);
    // Called while a scan runs with the number of songs read so far, on the scanning thread.
    using ScanProgress = std::function<void(int songs)>;
    // Appends a song for every file under the roots ("|" between several, the file
    // system's bytes, see mdirectorylist.h) whose name ends in "mp3", letter case ignored,
    // no dot needed (IsSongPath), in the walk's order. Each song keeps the path's bytes as
    // the walk found them, and its root (the music folder, as CEnumFile::RootPath gives it)
    // bounds where its tag may be written. Folders are listed and tags read on a pool of
    // threads (cscanpool.h); the result is the same as reading one after another. The walk
    // removes what killed tag rewrites left in the folders it lists (ctagwriter.h).
    // progress, when given, is called about every 50 ms until the scan ends.
    void AddDirectory(const QByteArray &path, const ScanProgress &progress = {});
    // The same for roots given as text (typed), in the file system's encoding (NativePath).
    void AddDirectory(const QString &path, const ScanProgress &progress = {});

    // The items whose title, artist, album and genre name match every non-empty
    // criterion, ignoring letter case: equal as a whole when exact, contained otherwise.
    // The same objects, in this collection's order.
    CMP3Playlist Find(const QString &title, const QString &artist, const QString &album,
                      const QString &genre, bool exact) const;

    // Keeps the first item of each file and removes the later ones: the same file (device
    // and inode as read; the path where none was read) reached through nested folders or
    // a link. The order of the rest stays. Returns how many went.
    int RemoveRepeatedFiles();
    // The rule RemoveRepeatedFiles keeps, for a caller that knows the songs' files itself:
    // true when the file was seen before (same device and inode, or the same path where no
    // identity was read).
    class SeenFiles
    {
    public:
        bool seenBefore(const CMP3File::FileState &file, const QByteArray &path);

    private:
        std::set<std::pair<quint64, quint64>> mIdentities;
        std::set<QByteArray> mPaths;
    };

    // The item at 1-based index; nullptr when the index is outside 1 to Count.
    CMP3FilePtr item(int index) const;
    // Every item in order, for a pass over a whole collection (counted from 0).
    const std::vector<CMP3FilePtr> &items() const { return mItems; }
    // Removes the item at 1-based index; false (and nothing removed) when outside 1 to Count.
    bool Remove(int index);
    int Count() const { return static_cast<int>(mItems.size()); }
    void Clear() { mItems.clear(); }

    // The code page of the tags of the songs Add and AddDirectory make from now on
    // (Windows-1252 unless set); songs already made keep theirs.
    CodePageId CodePage() const { return mCodePage; }
    void setCodePage(CodePageId codePage) { mCodePage = codePage; }

    // Writes the paths as an M3U file: one line per item, the path's bytes ended by CR LF,
    // no header; an empty collection gives 0 bytes. A path holding a CR or LF is written as
    // a file:// URI with percent escapes, so it stays one entry. The file is written whole
    // to a temporary file and renamed over the target, so a failure leaves any old file as
    // it was. An empty file name asks for one with the save dialog, which starts in
    // initialDir (the toolkit's choice when empty) with suggestedName filled in. False when
    // the dialog was cancelled (nothing written) or the file could not be written
    // completely.
    bool SavePlaylist(const QString &filename, const QString &suggestedName = QString(),
                      const QString &initialDir = QString()) const;
    // The bytes SavePlaylist writes, for a caller that writes them itself.
    QByteArray M3UBytes() const;

private:
    std::vector<CMP3FilePtr> mItems;
    CodePageId mCodePage = kWindows1252;
};
