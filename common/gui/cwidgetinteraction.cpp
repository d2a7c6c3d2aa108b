/*
 * Answers the desktop requests with Qt Widgets dialogs and message boxes, each run modally with
 * exec and turned into the plain values of cuserinteraction.h.
 */
#include "cwidgetinteraction.h"

#include "mfilelocations.h"
#include "mnativepath.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QUrl>

std::optional<SaveDialogAnswer> CWidgetInteraction::askSaveFile(const SaveDialogRequest &request)
{
    // A plain QCoreApplication has no widgets, so the dialog is reported as cancelled.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return std::nullopt; // no window system to ask with: a failed dialog
    QFileDialog dialog(request.owner, request.title, request.directory);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The toolkit's own dialog: the same everywhere, also without a desktop session.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The option is on when confirmOverwrite is false, which turns off Qt's own overwrite
    // question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    if (!request.nameFilters.isEmpty()) {
        dialog.setNameFilters(request.nameFilters);
        // filterIndex counts from 1; value returns an empty string for an index out of range, such
        // as -1 when filterIndex is 0.
        dialog.selectNameFilter(request.nameFilters.value(request.filterIndex - 1));
    }
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    // An accepted dialog with no selection, or an empty one, is also reported as cancelled.
    if (files.isEmpty() || files.first().isEmpty())
        return std::nullopt;
    // indexOf gives -1 for a filter not in the list, which becomes 0, the value for no filters;
    // the second of two filters gives 2.
    return SaveDialogAnswer{files.first(),
                            static_cast<int>(request.nameFilters.indexOf(dialog.selectedNameFilter())) + 1};
}

void CWidgetInteraction::showMessage(QWidget *parent, const ShownMessage &message)
{
    const QMessageBox::Icon icon = message.icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon;
    QMessageBox box(icon, message.title, message.text, QMessageBox::Ok, parent);
    box.exec();
}

bool CWidgetInteraction::askQuestion(QWidget *parent, const ShownMessage &question)
{
    const QMessageBox::Icon icon = question.icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::Question;
    const bool yesNo = question.buttons == MessageButtons::YesNo;
    const QMessageBox::StandardButton go = yesNo ? QMessageBox::Yes : QMessageBox::Ok;
    const QMessageBox::StandardButton stop = yesNo ? QMessageBox::No : QMessageBox::Cancel;
    QMessageBox box(icon, question.title, question.text, go | stop, parent);
    // Enter or Escape keeps to what does nothing.
    box.setDefaultButton(stop);
    box.setEscapeButton(stop);
    // exec returns the standard button that was pressed; Escape or closing the box yields stop, so
    // only go answers true.
    return box.exec() == go;
}

QByteArray CWidgetInteraction::askFolder(QWidget *owner, const QString &prompt, const QString &startDirectory)
{
    // As a URL, whose escapes can carry a name that is not UTF-8 (NativePathOfUrl).
    return NativePathOfUrl(QFileDialog::getExistingDirectoryUrl(owner, prompt, QUrl::fromLocalFile(startDirectory)));
}

QString CWidgetInteraction::askProgram(QWidget *owner, const QString &title, const QString &current)
{
    const QFileInfo info(current);
    // Beside the current program, else in the user's music folder or home.
    QFileDialog dialog(owner, title, info.dir().exists() && !current.isEmpty() ? info.absolutePath() : MusicDirectory());
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Folders stay listed so the user can move through them, while only executable files are
    // offered; NoDot hides the entry for the current folder.
    dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDot);
    if (info.isFile())
        dialog.selectFile(info.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void CWidgetInteraction::showPopup(QMenu *menu, const QPoint &globalPos)
{
    menu->exec(globalPos);
}

bool CWidgetInteraction::hasTray()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}
