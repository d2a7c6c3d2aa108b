#pragma once

class CTagSaver;
class CUndoStack;
class QWidget;

// Runs a save or an undo of many songs on the user-interface thread, one song at a time.
// When it takes longer than half a second a progress dialog shows, modal to parent, whose
// Cancel stops before the next song; until then only non-input events are processed, so
// nothing else can start meanwhile. At the end: one warning listing the songs that could
// not be written (nothing when all were), and the undo stack gets the save (or, after a
// cancelled undo, the songs it did not reach).
void RunTagSaver(QWidget *parent, CTagSaver &saver, CUndoStack *undo);

// Before a save (a single song's too): room for it on the undo stack. A save whose old
// tags alone pass the stack's budget cannot be undone: the user is told before anything
// is written and answers whether to save all the same. False when not.
bool ReserveUndo(QWidget *parent, CTagSaver &saver, CUndoStack *undo);
