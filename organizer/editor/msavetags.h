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
