#pragma once

#include "cmp3file.h"

#include <deque>
#include <optional>
#include <vector>

// The saves of this session that can be taken back, newest last: for each save, the
// songs it wrote with the tag bytes their files held just before. The oldest save goes
// once more than kDepth are kept.
class CUndoStack
{
public:
    static constexpr int kDepth = 20;

    struct Song
    {
        CMP3FilePtr song;
        // The file's tags before the save; nullopt when they could not be read then (the
        // song was written, but cannot be put back).
        std::optional<CMP3File::TagBytes> before;
    };
    struct Entry
    {
        std::vector<Song> songs;
        bool empty() const { return songs.empty(); }
    };

    // Keeps a save; one that wrote no song is not kept.
    void push(Entry entry);
    // The newest save, taken off the stack; an empty entry when there is none.
    Entry takeLast();
    bool canUndo() const { return !mEntries.empty(); }
    int count() const { return int(mEntries.size()); }
    void clear() { mEntries.clear(); }

private:
    std::deque<Entry> mEntries;
};
