#pragma once

#include "cmp3file.h"

#include <QtGlobal>

#include <deque>
#include <optional>
#include <vector>

// The saves of this session that can be taken back, newest last: for each save, the
// songs it wrote with the tag bytes their files held just before. At most kDepth saves
// are kept, holding at most budget() bytes together (a save of a few thousand songs
// with big cover pictures holds that many pictures): the oldest saves go first. Every
// kind of entry reports the bytes it holds, so whatever else is made undoable shares the
// one budget.
class CUndoStack
{
public:
    static constexpr int kDepth = 20;
    // What the kept saves may hold together by default: room for a few saves of a large
    // album collection's tags, small beside the memory of a machine that holds one.
    static constexpr qint64 kDefaultBudget = qint64(256) * 1024 * 1024;

    struct Song
    {
        CMP3FilePtr song;
        // The file's tags before the save; nullopt when they could not be read then (the
        // song was written, but cannot be put back).
        std::optional<CMP3File::TagBytes> before;
        qint64 bytes() const { return Footprint(before ? before->v2.size() + before->v1.size() : 0); }
    };
    struct Entry
    {
        std::vector<Song> songs;
        bool empty() const { return songs.empty(); }
        // What the entry holds in memory.
        qint64 bytes() const;
    };
    // What a song's entry holds beside tag bytes of that size.
    static constexpr qint64 Footprint(qint64 tagBytes) { return tagBytes + qint64(sizeof(Song)); }

    explicit CUndoStack(qint64 budget = kDefaultBudget) : mBudget(budget) {}
    qint64 budget() const { return mBudget; }
    // What the kept saves hold now.
    qint64 bytes() const { return mBytes; }

    // Before a save that will hold the bytes: drops the oldest saves until it fits beside
    // the others. False, with nothing dropped, when it alone is larger than the budget.
    bool makeRoom(qint64 bytes);
    // Keeps a save, the oldest ones going while more than kDepth or more bytes than the
    // budget are kept; one that wrote no song is not kept. One larger than the budget alone
    // is not kept, and the saves before it go too: an undo of them would reach past it and
    // put back tags it has changed since.
    void push(Entry entry);
    // The newest save, taken off the stack; an empty entry when there is none.
    Entry takeLast();
    bool canUndo() const { return !mEntries.empty(); }
    int count() const { return int(mEntries.size()); }
    void clear();

private:
    void dropOldest();

    std::deque<Entry> mEntries;
    qint64 mBudget;
    qint64 mBytes = 0;
};
