// Reading one tag field (what the song list does for every row) in each kind of code page:
// Windows-1252 by the program's own table, Windows-1251 by a table built from iconv,
// Shift_JIS and GBK through iconv (and their ASCII text without it); and writing one.
//
//   bench_codepage [benchmark flags]

#include "cmp3file.h"

#include <benchmark/benchmark.h>

namespace {
// A song held in memory whose title fills its 30 bytes in the code page.
CMP3File songWithTitle(const char *codePage, const QString &title)
{
    CMP3File song;
    song.setCodePage(CodePageByName(QString::fromLatin1(codePage)));
    song.setID3Title(title);
    return song;
}

void BM_ReadTitle(benchmark::State &state, const char *codePage, QString title)
{
    const CMP3File song = songWithTitle(codePage, title);
    for (auto _ : state)
        benchmark::DoNotOptimize(song.ID3Title());
    state.SetLabel(song.ID3Title().toStdString());
}

void BM_EncodeTitle(benchmark::State &state, const char *codePage, QString title)
{
    const CodePageId page = CodePageByName(QString::fromLatin1(codePage));
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeCodePage(page, title, CMP3File::kTextWidth));
}

const QString kLatin = QStringLiteral(u"Caf\u00e9 del Mar - Energy 52 mix");
const QString kCyrillic = QStringLiteral(u"\u0417\u0430\u043a\u0440\u043e\u0439 \u0437\u0430 \u043c\u043d\u043e\u0439 "
                                         u"\u0434\u0432\u0435\u0440\u044c \u041a\u0438\u043d\u043e 88");
const QString kJapanese = QString(15, QChar(0x6771));
const QString kChinese = QString(15, QChar(0x4e2d));
const QString kAscii = QStringLiteral("Tokyo Jihen - Gunjou Biyori 04");
} // namespace

BENCHMARK_CAPTURE(BM_ReadTitle, windows1252, "Windows-1252", kLatin);
BENCHMARK_CAPTURE(BM_ReadTitle, windows1251, "Windows-1251", kCyrillic);
BENCHMARK_CAPTURE(BM_ReadTitle, shift_jis, "Shift_JIS", kJapanese);
BENCHMARK_CAPTURE(BM_ReadTitle, shift_jis_ascii, "Shift_JIS", kAscii);
BENCHMARK_CAPTURE(BM_ReadTitle, gbk, "GBK", kChinese);
BENCHMARK_CAPTURE(BM_EncodeTitle, windows1252, "Windows-1252", kLatin);
BENCHMARK_CAPTURE(BM_EncodeTitle, windows1251, "Windows-1251", kCyrillic);
BENCHMARK_CAPTURE(BM_EncodeTitle, shift_jis, "Shift_JIS", kJapanese);

BENCHMARK_MAIN();
