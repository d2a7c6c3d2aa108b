/*
 * Replaces an empty start directory with the music folder, then asks through CUserInteraction.
 */
#include "mbrowseforfolder.h"

#include "cuserinteraction.h"
#include "mfilelocations.h"

QByteArray BrowseForFolder(QWidget *owner, const QString &prompt, const QString &startDirectory)
{
    return UserInteraction().askFolder(owner, prompt, startDirectory.isEmpty() ? MusicDirectory() : startDirectory);
}
