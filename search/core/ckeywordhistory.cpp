/*
 * Loads and saves the keyword history and caps it at kMaxKeywords entries. A load keeps the file
 * as read in mRead, trimmed to the newest distinct keywords when too long. A save compares each
 * keyword with the line at the same place in mRead and reuses that line's encoding. This keeps
 * bytes unchanged for keywords that did not move. As in the plain version, a save is refused until
 * a load has read the file or found it missing.
 */
#include "ckeywordhistory.h"

#include "mfilelocations.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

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
    // Example: 5,003 lines are walked from the last one. A line whose case-folded text is already
    // in seen is skipped, so an older duplicate gives way to its newer copy. The walk stops after
    // 5,000 distinct keywords.
    if (mRead.lines.size() > kMaxKeywords) {
        // The newest keywords, from the end until there are enough; the lines kept stand
        // for the file as read from now on, so that a save keeps their bytes.
        QSet<QString> seen;
        QList<TextLine> kept;
        for (qsizetype i = mRead.lines.size() - 1; i >= 0 && kept.size() < kMaxKeywords; --i) {
            const qsizetype known = seen.size();
            seen.insert(mRead.lines[i].text.toCaseFolded());
            if (seen.size() > known)
                kept.append(std::move(mRead.lines[i]));
        }
        // The walk collected them newest first; reversing restores the file's order, with the
        // newest last.
        std::reverse(kept.begin(), kept.end());
        mRead.lines = std::move(kept);
    }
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
    lines.reserve(std::min(keywords.size(), kMaxKeywords));
    // Example: 5,200 keywords start at i = 200, so only the newest 5,000 are written.
    for (qsizetype i = std::max<qsizetype>(0, keywords.size() - kMaxKeywords); i < keywords.size(); ++i) {
        // A keyword counts as read only when the line at the same index still holds the same text.
        // Anything inserted or removed before it shifts the places, and the line is written fresh.
        const bool asRead = i < mRead.lines.size() && mRead.lines[i].text == keywords[i];
        lines.append(EncodeTextLine(OneLine(keywords[i]), asRead && mRead.lines[i].ansi));
    }
    return WriteTextLinesAtomically(mPath, lines, mRead.byteOrderMark);
}

} // namespace harvix
