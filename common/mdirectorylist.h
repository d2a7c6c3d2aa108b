#pragma once

#include <QString>
#include <QStringList>

// The music directories as one text: the setting Directories and the path given to a
// library scan hold them joined with "|", with no "|" after the last one. An empty text is
// no directory; an empty part between two "|" is an empty entry, which a scan skips.

QStringList SplitDirectories(const QString &directories);
QString JoinDirectories(const QStringList &entries);
