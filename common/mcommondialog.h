#pragma once

#include "cuserinteraction.h"

#include <QString>

class QWidget;

// The ten arguments of the save dialog as one in/out record.
struct SaveDialogArgs
{
    QString FileName;             // in: the name shown at first; out: the full path chosen
    QString FileTitle;            // out: the chosen file's name without its directory
    bool OverwritePrompt = false; // in: ask before replacing an existing file
    QString Filter;               // in: "description|pattern|..." (":" separates too);
                                  // out: the chosen description and pattern joined by a NUL
    int FilterIndex = 0;          // in and out: the selected filter, from 1
    QString InitialDir;           // in: "" for the toolkit's choice
    QString Title;                // in: "" for the toolkit's default
    QString DefaultExt;           // in: added, after a dot, to a typed name without one
    QWidget *Owner = nullptr;     // in: the window the dialog is modal to; nullptr for none
    int Flags = 0;                // in: extra flags; out: the flags the dialog ran with
};

// Shows the save dialog through the installed CUserInteraction. True when the user
// confirmed a file name; otherwise false, and every out field is cleared ("" and 0).
bool ShowSaveDialog(SaveDialogArgs &args);
