#include "ckeywordhistory.h"

#include "mgeneral.h"
#include "mtextfile.h"

#include <QFileInfo>

namespace harvix {

CKeywordHistory::CKeywordHistory(const QString &path)
    : mPath(path)
{
}

QString CKeywordHistory::KeywordFilePath()
{
    return PathJoin(QStringLiteral("harvix.ini"), AppDirectory());
}

QStringList CKeywordHistory::LoadKeywordHistory()
{
    QStringList lines;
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
