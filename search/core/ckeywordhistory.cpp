#include "ckeywordhistory.h"

#include "mfilelocations.h"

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
    if (ReadTextFile(mPath, &mRead))
        mLoaded = true;
    else
        mLoaded = !QFileInfo::exists(mPath);
    QStringList lines;
    lines.reserve(mRead.lines.size());
    for (const TextLine &line : mRead.lines)
        lines.append(line.text);
    return lines;
}

bool CKeywordHistory::SaveKeywordHistory(const QStringList &keywords) const
{
    if (!mLoaded)
        return false;
    QList<QByteArray> lines;
    lines.reserve(keywords.size());
    for (qsizetype i = 0; i < keywords.size(); ++i) {
        const bool asRead = i < mRead.lines.size() && mRead.lines[i].text == keywords[i];
        lines.append(EncodeTextLine(OneLine(keywords[i]), asRead && mRead.lines[i].ansi));
    }
    return WriteTextLinesAtomically(mPath, lines, mRead.byteOrderMark);
}

} // namespace harvix
