#pragma once

#include "cmp3file.h"
#include "cundostack.h"

#include <QString>

#include <vector>

// Writes the tags of many songs one song at a time, so that a window can show progress,
// stay responsive and stop between two songs: either a save (an edit per song, through
// CMP3File::setID3Tag, with the tag bytes each file held just before kept for undo) or
// the undo of a save (each song's earlier bytes put back through RestoreTagBytes). Every
// song goes through the same checked write as a single save; one that fails is reported
// with its reason and the others go on. A file changed on disk since is left untouched
// either way, and its song reads it again.
class CTagSaver
{
public:
    struct Failure
    {
        CMP3FilePtr song;
        QString reason;
    };
    struct SongEdit
    {
        CMP3FilePtr song;
        ID3TagEdit edit;
    };

    // A save of the edits, in their order.
    explicit CTagSaver(std::vector<SongEdit> edits);
    // The edits that number the songs 1 to N in their order: the ID3v1.1 track byte, and
    // "n/N" in an ID3v2 tag.
    static std::vector<SongEdit> Numbering(const std::vector<CMP3FilePtr> &songs);
    // The undo of a save: its songs get their earlier tags back.
    explicit CTagSaver(CUndoStack::Entry undo);

    bool restoring() const { return mRestoring; }
    int count() const { return int(mRestoring ? mUndo.songs.size() : mEdits.size()); }
    // How many songs were dealt with so far (written or failed).
    int position() const { return mPosition; }
    // True when every song was dealt with, or after cancel().
    bool finished() const { return mCancelled || mPosition >= count(); }
    bool cancelled() const { return mCancelled; }

    // Writes the next song; nothing once finished.
    void writeNext();
    void writeAll();
    // Stops before the next song; those already written stay written.
    void cancel() { mCancelled = true; }

    int written() const { return mWritten; }
    // How many songs were not written because their files were changed on disk since: those
    // read their tags again, so that they too show something new.
    int readAgain() const { return mReadAgain; }
    const std::vector<Failure> &failures() const { return mFailures; }
    // A save: the songs written with their earlier bytes, for the undo stack. An undo: the
    // songs not reached before a cancel, so that the rest can still be undone.
    CUndoStack::Entry undoEntry() const;

    // The bytes a save's undo entry will hold: each song's old tags, as big as its last
    // read found them (no file is read), with its place in the entry.
    qint64 undoBytes() const;
    // Before a save: makes room on the stack for its undo (the oldest saves go) and keeps
    // at most what is left of the budget. False when the save alone is larger than the
    // budget: it then keeps nothing for undo (nor reads the old tags), and the caller says
    // so before writing.
    bool reserveUndo(CUndoStack &undo);
    // Whether the save keeps what it writes for undo (false after a reserveUndo that found
    // no room, or when its old tags grew past the room while it ran).
    bool undoable() const { return mKeeping; }
    // After the run: the save (or the rest of a cancelled undo) onto the stack. A save that
    // wrote songs but could not be kept clears the stack, whose saves cannot be undone
    // past it.
    void keepUndo(CUndoStack &undo) const;

    // The one message after a save or an undo with failures: how many songs could not be
    // written, with their paths (the first 20, then "…") under their reasons as each song's
    // LastWriteReason gives them; "" without failures.
    QString failureMessage() const;

private:
    // Notes a song that was not written, with its reason.
    void fail(const CMP3FilePtr &song);

    bool mRestoring = false;
    std::vector<SongEdit> mEdits;
    CUndoStack::Entry mUndo; // a save: what it wrote; an undo: what it puts back
    int mPosition = 0;
    int mWritten = 0;
    int mReadAgain = 0;
    bool mCancelled = false;
    // A save keeps its songs' old tags for undo while they fit in mUndoRoom bytes.
    bool mKeeping = true;
    qint64 mUndoRoom = CUndoStack::kDefaultBudget;
    qint64 mUndoBytes = 0;
    std::vector<Failure> mFailures;
};
