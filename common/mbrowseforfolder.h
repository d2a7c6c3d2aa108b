#pragma once

#include <QString>

#include <functional>

class QWidget;

// Asks the user for a directory, modal to the owner, starting in startDirectory (the
// user's music folder, or home, when that is empty); "" when cancelled.
QString BrowseForFolder(QWidget *owner, const QString &prompt, const QString &startDirectory = QString());

// Replaces the folder dialog (tests answer without a window); an empty function restores it.
using FolderBrowser = std::function<QString(QWidget *owner, const QString &prompt)>;
void SetFolderBrowser(FolderBrowser browser);
