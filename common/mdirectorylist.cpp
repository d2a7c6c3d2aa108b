#include "mdirectorylist.h"

QStringList SplitDirectories(const QString &directories)
{
    if (directories.isEmpty())
        return {};
    return directories.split(QLatin1Char('|'));
}

QString JoinDirectories(const QStringList &entries)
{
    return entries.join(QLatin1Char('|'));
}
