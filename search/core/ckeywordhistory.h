#pragma once

#include "mtextfile.h"

#include <QString>
#include <QStringList>

namespace harvix {

// The keyword history, harvix.ini (mfilelocations.h says where): one keyword per line,
// kept exactly as typed, the newest last. A history is written back only after it has been
// read, so a run that ended before reading it can never replace the file with an empty
// list. It holds at most kMaxKeywords keywords, so that the box it fills opens and completes
// at once whatever the file has grown to.
class CKeywordHistory
{
public:
    static constexpr qsizetype kMaxKeywords = 5000;

    explicit CKeywordHistory(const QString &path = KeywordFilePath());

    // harvix.ini where harvix keeps it.
    static QString KeywordFilePath();
    QString Path() const { return mPath; }

    // Every line unchanged, empty lines and duplicates included; CR LF, LF or CR end a
    // line. A file of more than kMaxKeywords lines gives its newest kMaxKeywords keywords
    // that differ (ignoring letter case, as the box does), each at the place of its newest
    // line. A missing file gives an empty history. A file that exists but cannot be read
    // also gives an empty history, and saving stays refused so the file is kept.
    QStringList LoadKeywordHistory();

    // Writes each keyword followed by CR LF through a temporary file renamed over the old
    // one, the newest kMaxKeywords of them. False, and nothing written, when the history
    // was never read or the write fails.
    // A keyword holding a line break (pasted) is written with each break made a blank, so
    // it reads back as one keyword. The keywords read from the file that are still in their
    // places keep their bytes (a line that was not UTF-8 stays as it was), and so does a
    // byte order mark at the start.
    bool SaveKeywordHistory(const QStringList &keywords) const;

    // True once a load has read the file or found it missing.
    bool Loaded() const { return mLoaded; }

private:
    QString mPath;
    bool mLoaded = false;
    TextFile mRead; // the file as last read
};

} // namespace harvix
