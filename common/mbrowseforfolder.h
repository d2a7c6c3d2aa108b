#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

// Asks the user for a directory, modal to the owner, starting in startDirectory (the
// user's music folder, or home, when that is empty): the folder as the file system's
// bytes, "" when cancelled. Asked through the installed CUserInteraction.
QByteArray BrowseForFolder(QWidget *owner, const QString &prompt, const QString &startDirectory = QString());
