#pragma once

#include <QString>

class QWidget;

// Asks the user for a directory, modal to the owner, starting in startDirectory (the
// user's music folder, or home, when that is empty); "" when cancelled. Asked through the
// installed CUserInteraction.
QString BrowseForFolder(QWidget *owner, const QString &prompt, const QString &startDirectory = QString());
