/*
 * Two helpers share one CTagSaver for a save or undo of many songs. ReserveUndo goes first and
 * checks, before anything is written, that the old tags fit the undo stack, asking the user when
 * they do not. RunTagSaver then writes one song per loop pass, letting events run between songs,
 * and afterwards gives the result to the undo stack and shows any failure.
 */
#include "msavetags.h"

#include "ctagsaver.h"
#include "cundostack.h"
#include "mmessage.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProgressDialog>

bool ReserveUndo(QWidget *parent, CTagSaver &saver, CUndoStack *undo)
{
    // With no stack there is nothing to keep, so the save may always go on.
    if (!undo || saver.reserveUndo(*undo))
        return true;
    const QLocale locale;
    const auto size = [&locale](qint64 bytes) {
        // Sizes below 10 GiB show no decimals and larger ones show one: 5 GiB gives "5 GB", 12 GiB
        // gives "12.0 GB".
        return locale.formattedDataSize(bytes, bytes < qint64(10) * 1024 * 1024 * 1024 ? 0 : 1,
                                        QLocale::DataSizeTraditionalFormat);
    };
    const QString songs = saver.count() == 1 ? QStringLiteral("1 song") : QStringLiteral("%1 songs").arg(saver.count());
    const QString text =
        QStringLiteral("This save cannot be undone: the tags of its %1 take %2 as they are now, more than the %3 "
                       "that undo keeps.%4\n\nSave all the same?")
            .arg(songs, size(saver.undoBytes()), size(undo->budget()),
                 undo->canUndo() ? QStringLiteral(" The saves before it can then no longer be undone either.")
                                 : QString());
    return MsgBoxAsk(parent, text, MessageButtons::YesNo, MessageIcon::Warning);
}

void RunTagSaver(QWidget *parent, CTagSaver &saver, CUndoStack *undo)
{
    {
        const QString what = saver.restoring() ? QStringLiteral("Undoing the save of %1 songs…")
                                               : QStringLiteral("Saving the tags of %1 songs…");
        // The dialog belongs to this block, so it is destroyed before keepUndo runs and before any
        // warning shows.
        QProgressDialog progress(what.arg(saver.count()), QStringLiteral("Cancel"), 0, saver.count(), parent);
        progress.setObjectName(QStringLiteral("dlgSaveProgress"));
        progress.setWindowTitle(QStringLiteral("vamlox"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(500);
        // Without auto close or reset, reaching the maximum leaves the dialog alone; the reset
        // below closes it once.
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        progress.setValue(0);
        while (!saver.finished()) {
            // Cancel is checked only between songs, so a song already being written is always
            // finished.
            if (progress.wasCanceled()) {
                saver.cancel();
                break;
            }
            saver.writeNext();
            // Shows the dialog once the estimate passes half a second; while it shows it
            // blocks the window, so the user's events may run (Cancel among them).
            progress.setValue(saver.position());
            QCoreApplication::processEvents(progress.isVisible() ? QEventLoop::AllEvents
                                                                 : QEventLoop::ExcludeUserInputEvents);
        }
        // Also stops the timer that would show a dialog not shown yet (under the message).
        progress.reset();
    }
    // This also runs after a cancel, so the work done up to the cancel still reaches the stack.
    if (undo)
        saver.keepUndo(*undo);
    const QString failed = saver.failureMessage();
    if (!failed.isEmpty())
        MsgBox(parent, failed, MessageIcon::Warning);
}
