// The keyword history from arbitrary file bytes: every line comes back unchanged, and
// saving what was loaded and loading it again gives the same keywords.

#include "fuzzsupport.h"

#include "ckeywordhistory.h"
#include "mansi.h"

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
    // One keyword per line end, plus a last line without one; joined by LF they give the
    // text with every CR LF and lone CR made an LF and its final line end dropped.
    QString text = DecodeUtf8OrAnsi(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    const qsizetype lineEnds = text.count(u'\n');
    const bool openLast = !text.isEmpty() && !text.endsWith(u'\n');
    if (text.endsWith(u'\n'))
        text.chop(1);
    FUZZ_CHECK(keywords.size() == lineEnds + (openLast ? 1 : 0),
               QStringLiteral("%1 keywords, %2 line ends").arg(keywords.size()).arg(lineEnds));
    FUZZ_CHECK(keywords.join(u'\n') == text, QStringLiteral("%1 keywords").arg(keywords.size()));

    CKeywordHistory copy(saved);
    copy.LoadKeywordHistory(); // missing: counts as read, so it may be written
    FUZZ_CHECK(copy.SaveKeywordHistory(keywords), QString());
    const QStringList reloaded = copy.LoadKeywordHistory();
    FUZZ_CHECK(reloaded == keywords,
               QStringLiteral("%1 keywords saved, %2 read back; first %3 / %4")
                   .arg(keywords.size()).arg(reloaded.size())
                   .arg(Printable(keywords.value(0)), Printable(reloaded.value(0))));
    QFile::remove(saved);
    return 0;
}
