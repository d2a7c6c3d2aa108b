#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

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

// Shows the save dialog. True when the user confirmed a file name; otherwise false, and
// every out field is cleared ("" and 0).
bool ShowSaveDialog(SaveDialogArgs &args);

// What the dialog is asked to show, in the toolkit's terms.
struct SaveDialogRequest
{
    QWidget *owner = nullptr;
    QString title;
    QString directory;
    QString fileName;
    QStringList nameFilters; // "Description (pattern)" entries
    int filterIndex = 0;     // from 1; 0 when there are no filters
    QString defaultSuffix;
    bool confirmOverwrite = false;
};

// What the user confirmed: the full path and the filter selected at the end (from 1).
struct SaveDialogAnswer
{
    QString path;
    int filterIndex = 0;
};

// The routine that shows the dialog and waits for the user; nullopt when cancelled.
// Tests replace it to answer without a window; an empty function restores the dialog.
using SaveDialogRoutine = std::function<std::optional<SaveDialogAnswer>(const SaveDialogRequest &)>;
void SetSaveDialogRoutine(SaveDialogRoutine routine);

