/*
 * Keeps undo entries in a deque, oldest at the front, with mBytes the running sum of their
 * bytes(). Every add and every removal changes mBytes by that same entry's bytes(), which keeps
 * the sum exact.
 */
#include "cundostack.h"

qint64 CUndoStack::Entry::bytes() const
{
    qint64 total = 0;
    for (const Song &song : songs)
        total += song.bytes();
    return total;
}

bool CUndoStack::makeRoom(qint64 bytes)
{
    if (bytes > mBudget)
        return false;
    // With a budget of 100, 80 held and 30 asked for, old entries go until 70 or less is held.
    while (!mEntries.empty() && mBytes + bytes > mBudget)
        dropOldest();
    return true;
}

void CUndoStack::push(Entry entry)
{
    if (entry.empty())
        return;
    const qint64 bytes = entry.bytes();
    if (!makeRoom(bytes)) {
        // The older entries go as well, since their undo would reach past this save.
        clear();
        return;
    }
    mEntries.push_back(std::move(entry));
    mBytes += bytes;
    while (int(mEntries.size()) > kDepth)
        dropOldest();
}

CUndoStack::Entry CUndoStack::takeLast()
{
    if (mEntries.empty())
        return {};
    Entry entry = std::move(mEntries.back());
    mEntries.pop_back();
    mBytes -= entry.bytes();
    return entry;
}

void CUndoStack::clear()
{
    mEntries.clear();
    mBytes = 0;
}

void CUndoStack::dropOldest()
{
    mBytes -= mEntries.front().bytes();
    mEntries.pop_front();
}
