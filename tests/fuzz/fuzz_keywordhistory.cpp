// The keyword history from arbitrary file bytes: one keyword per line, each line decoded on
// its own; saving what was loaded writes every line back byte for byte (a byte order mark
// too); a keyword with line breaks added to it reads back as one keyword. (A history of
// kMaxKeywords lines or more is cut to its newest keywords; its own test covers that.)

#include "fuzzsupport.h"

#include "ckeywordhistory.h"

#include <QFile>

using harvix::CKeywordHistory;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString original = ScratchFile(QStringLiteral("harvix.ini"));
    static const QString saved = ScratchFile(QStringLiteral("saved.ini"));
    const QByteArray bytes = FuzzBytes(data, size);
    WriteScratchFile(original, bytes);

    CKeywordHistory history(original);
    const QStringList keywords = history.LoadKeywordHistory();
    FUZZ_CHECK(history.Loaded(), QString());
    bool marked = false;
    const QList<QByteArray> lines = ReferenceLineBytes(bytes, &marked);
    if (lines.size() >= CKeywordHistory::kMaxKeywords)
        return 0;
    QStringList expected;
    for (const QByteArray &line : lines)
        expected.append(ReferenceLineText(line));
    FUZZ_CHECK(keywords == expected, QStringLiteral("%1 keywords, %2 expected; first %3 / %4")
                                         .arg(keywords.size()).arg(expected.size())
                                         .arg(Printable(keywords.value(0)), Printable(expected.value(0))));

    // Saved unchanged: the same lines, byte for byte, each ended by CR LF.
    QByteArray normalized = marked ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    for (const QByteArray &line : lines)
        normalized += line + "\r\n";
    WriteScratchFile(saved, bytes);
    CKeywordHistory copy(saved);
    FUZZ_CHECK(copy.LoadKeywordHistory() == keywords, QString());
    FUZZ_CHECK(copy.SaveKeywordHistory(keywords), QString());
    FUZZ_CHECK(ReadScratchFile(saved) == normalized,
               QStringLiteral("written %1, expected %2")
                   .arg(QString::fromLatin1(ReadScratchFile(saved).toHex()), QString::fromLatin1(normalized.toHex())));

    // A keyword holding line breaks (the input itself, as one text) stays one keyword.
    const QString pasted = QString::fromUtf8(bytes);
    FUZZ_CHECK(copy.SaveKeywordHistory(keywords + QStringList{pasted}), QString());
    const QStringList reloaded = CKeywordHistory(saved).LoadKeywordHistory();
    FUZZ_CHECK(reloaded.size() == keywords.size() + 1,
               QStringLiteral("%1 keywords saved, %2 read back").arg(keywords.size() + 1).arg(reloaded.size()));
    FUZZ_CHECK(reloaded.mid(0, keywords.size()) == keywords, QString());
    QFile::remove(saved);
    return 0;
}
