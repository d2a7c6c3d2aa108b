// A song's display text from an arbitrary display format and tag fields: the same text as
// replacing "%1", then "%2", then "%3" one after the other on the whole text grown so far,
// and a format without "%" comes back unchanged.
//
// The input, as UTF-8 (else Windows-1252), is the artist, the title and the album, each
// ended by a line feed, then the format (which may hold further line feeds).

#include "fuzzsupport.h"

#include "cmp3file.h"
#include "mansi.h"
#include "msettings.h"
#include "msonglist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString rest = DecodeUtf8OrAnsi(FuzzBytes(data, size));
    QString fields[3];
    for (QString &field : fields) {
        const qsizetype end = rest.indexOf(u'\n');
        if (end < 0)
            break;
        field = rest.left(end);
        rest.remove(0, end + 1);
    }
    const QString format = rest;

    // A song without a path holds its tag in memory only.
    CMP3File song;
    FUZZ_CHECK(song.setID3Artist(fields[0]) && song.setID3Title(fields[1]) && song.setID3Album(fields[2]), QString());
    SetAppSetting(InterfaceDisplayFormat, format);

    const QString text = FormatSongText(song);
    QString expected = format;
    expected.replace(QStringLiteral("%1"), song.ID3Artist())
        .replace(QStringLiteral("%2"), song.ID3Title())
        .replace(QStringLiteral("%3"), song.ID3Album());
    FUZZ_CHECK(text == expected, QStringLiteral("format %1, artist %2, title %3, album %4 gave %5, expected %6")
                                     .arg(Printable(format), Printable(song.ID3Artist()), Printable(song.ID3Title()),
                                          Printable(song.ID3Album()), Printable(text), Printable(expected)));
    if (!format.contains(u'%'))
        FUZZ_CHECK(text == format, Printable(format));
    return 0;
}
