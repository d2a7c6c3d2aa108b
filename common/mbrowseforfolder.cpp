#include "mbrowseforfolder.h"

#include "mfilelocations.h"

#include <QFileDialog>

namespace {
FolderBrowser &folderBrowser()
{
    static FolderBrowser browser;
    return browser;
}
} // namespace

QString BrowseForFolder(QWidget *owner, const QString &prompt, const QString &startDirectory)
{
    if (folderBrowser())
        return folderBrowser()(owner, prompt);
    return QFileDialog::getExistingDirectory(owner, prompt,
                                             startDirectory.isEmpty() ? MusicDirectory() : startDirectory);
}

void SetFolderBrowser(FolderBrowser browser)
{
    folderBrowser() = std::move(browser);
}
