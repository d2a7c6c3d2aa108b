/*
 * Reads and writes the keyword history as text lines at one path, and refuses a save until a load
 * has either read the file or found it missing.
 */
#include "ckeywordhistory.h"

#include "mfilelocations.h"
#include "mtextfile.h"

#include <QFileInfo>

namespace harvix {

CKeywordHistory::CKeywordHistory(const QString &path)
    : mPath(path)
{
}

QString CKeywordHistory::KeywordFilePath()
{
    return HarvixIniPath();
}

QStringList CKeywordHistory::LoadKeywordHistory()
{
    QStringList lines;
    // A file that exists but cannot be read leaves mLoaded false, so a later save cannot replace
    // it.
    if (ReadTextLines(mPath, &lines))
        mLoaded = true;
    else
        mLoaded = !QFileInfo::exists(mPath);
    return lines;
}

bool CKeywordHistory::SaveKeywordHistory(const QStringList &keywords) const
{
    if (!mLoaded)
        return false;
    return WriteTextLinesAtomically(mPath, keywords);
}

} // namespace harvix
