// FormatSongText on arbitrary display formats and tags: the same text as replacing "%1",
// then "%2", "%3", "%4" (the track) and "%5" (the year) over the whole growing text, and a
// format without "%" unchanged. A setting never holds a line break, so the format is the
// one stored: each break a blank. The input is the format, the artist, the title, the
// album, the year and the track (its first character's code), separated by byte 1.

#include "fuzzsupport.h"

#include "cmp3file.h"
#include "mansi.h"
#include "msettings.h"
#include "msonglist.h"
#include "mtextfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts = DecodeUtf8OrAnsi(FuzzBytes(data, size)).split(QChar(1));
    const auto part = [&parts](int i) { return i < parts.size() ? parts[i] : QString(); };

    CMP3File song; // no path: the fields are kept in memory only
    song.setID3Artist(part(1));
    song.setID3Title(part(2));
    song.setID3Album(part(3));
    song.setID3Year(part(4));
    song.setID3Track(part(5).isEmpty() ? 0 : quint8(part(5).at(0).unicode()));
    const QString format = OneLine(part(0));
    SetAppSetting(InterfaceDisplayFormat, part(0));

    const QString text = FormatSongText(song);
    QString expected = format;
    expected.replace(QStringLiteral("%1"), song.ID3Artist());
    expected.replace(QStringLiteral("%2"), song.ID3Title());
    expected.replace(QStringLiteral("%3"), song.ID3Album());
    expected.replace(QStringLiteral("%4"), TrackText(song.ID3Track()));
    expected.replace(QStringLiteral("%5"), song.ID3Year());
    const auto where = [&] {
        return QStringLiteral("format %1 gave %2, expected %3").arg(Printable(format), Printable(text), Printable(expected));
    };
    FUZZ_CHECK(text == expected, where());
    if (!format.contains(u'%'))
        FUZZ_CHECK(text == format, where());
    return 0;
}
