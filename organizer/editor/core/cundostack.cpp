#include "cundostack.h"

void CUndoStack::push(Entry entry)
{
    if (entry.empty())
        return;
    mEntries.push_back(std::move(entry));
    while (int(mEntries.size()) > kDepth)
        mEntries.pop_front();
}

CUndoStack::Entry CUndoStack::takeLast()
{
    if (mEntries.empty())
        return {};
    Entry entry = std::move(mEntries.back());
    mEntries.pop_back();
    return entry;
}
