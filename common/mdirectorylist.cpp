/*
 * Converts between the "|"-joined directory value and its entries; splitting and then joining
 * gives the value back.
 */
#include "mdirectorylist.h"

QByteArrayList SplitDirectories(QByteArrayView directories)
{
    if (directories.isEmpty())
        return {};
    return directories.toByteArray().split('|');
}

QByteArray JoinDirectories(const QByteArrayList &entries)
{
    return entries.join('|');
}
