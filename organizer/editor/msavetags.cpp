#include "msavetags.h"

#include "ctagsaver.h"
#include "cundostack.h"
#include "mmessage.h"

#include <QCoreApplication>
#include <QProgressDialog>

void RunTagSaver(QWidget *parent, CTagSaver &saver, CUndoStack *undo)
{
    {
        const QString what = saver.restoring() ? QStringLiteral("Undoing the save of %1 songs…")
                                               : QStringLiteral("Saving the tags of %1 songs…");
        QProgressDialog progress(what.arg(saver.count()), QStringLiteral("Cancel"), 0, saver.count(), parent);
        progress.setObjectName(QStringLiteral("dlgSaveProgress"));
        progress.setWindowTitle(QStringLiteral("vamlox"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(500);
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        progress.setValue(0);
        while (!saver.finished()) {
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
    if (undo)
        undo->push(saver.undoEntry());
    const QString failed = saver.failureMessage();
    if (!failed.isEmpty())
        MsgBox(parent, failed, MessageIcon::Warning);
}
