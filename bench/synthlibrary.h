#pragma once

#include <cstdint>
#include <string>

// A synthetic music library for benchmarks: a nested tree of about `folders` directories
// holding `files` files, about 10% of them not songs; songs are a few hundred bytes to
// 2 KB of filler with an ID3v1 tag (fields padded with spaces or zero bytes), about 5%
// without one. The same seed gives the same tree.
//
// With id3v2PictureBytes >= 0 every song instead starts with an ID3v2.3 tag (title,
// artist, album, year, track, genre, comment, then a picture of that many bytes and 1 KB
// of padding) and ends with an ID3v1 tag, as store downloads carry them. The picture's
// bytes are a hole in the file (the file system stores no data for them; they read as
// zeros), so a big library takes little disk.
struct SynthLibrary
{
    int files = 0;
    int songs = 0;
    int tagged = 0;
    int folders = 0;
    std::uint64_t bytes = 0;
};

SynthLibrary MakeSynthLibrary(const std::string &root, int files, int folders, std::uint32_t seed,
                              int id3v2PictureBytes = -1);

// The floor of a scan, single-threaded C: breadth-first opendir/readdir, and for each mp3
// open, fstat, pread of the last 128 bytes (and, with readHead, of the first 4 KB, where an
// ID3v2 tag's text frames are), close. songs: mp3 files, tags: those tagged.
struct ReferenceWalkResult
{
    long songs = 0;
    long tags = 0;
};
ReferenceWalkResult ReferenceWalk(const std::string &root, bool readHead = false);

// Writes back and drops the page cache (sync; echo 3 > /proc/sys/vm/drop_caches), for a
// cold-disk figure; false where that is not allowed (not root).
bool DropPageCache();
