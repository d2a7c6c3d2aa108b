#include "cid3v2tag.h"

// Placeholder until the reader lands: no file has a tag.
ID3v2Tag ReadID3v2Tag(int, qint64, QByteArrayView, ID3v2ReadStats *)
{
    return {};
}

ID3v2Tag ParseID3v2Tag(QByteArrayView)
{
    return {};
}

QString ID3v2GenreText(const QString &stored)
{
    return stored;
}
