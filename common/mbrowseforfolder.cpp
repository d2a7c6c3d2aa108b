#include "mbrowseforfolder.h"

#include <QFileDialog>

namespace {
FolderBrowser &folderBrowser()
{
    static FolderBrowser browser;
    return browser;
}
} // namespace

QString BrowseForFolder(QWidget *owner, const QString &prompt)
{
    if (folderBrowser())
        return folderBrowser()(owner, prompt);
    return QFileDialog::getExistingDirectory(owner, prompt);
}

void SetFolderBrowser(FolderBrowser browser)
{
    folderBrowser() = std::move(browser);
}
