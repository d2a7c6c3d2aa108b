#include "msonglist.h"

#include "mansi.h"
#include "mcodepage.h"
#include "msettings.h"

#include <QLocale>

#include <algorithm>
#include <cstdio>

namespace {
// Replaces every "%" digit, left to right and not overlapping (as QString::replace does),
// asking for the value only when the text holds the placeholder: a list fill runs this
// three times for every song.
template <typename Value>
void replacePlaceholder(QString &text, char16_t digit, Value value)
{
    QString result;
    bool replaced = false;
    qsizetype done = 0;
    for (qsizetype at = text.indexOf(u'%'); at >= 0 && at + 1 < text.size(); at = text.indexOf(u'%', at + 1)) {
        if (text.at(at + 1) != digit)
            continue;
        if (!replaced)
            result.reserve(text.size() + 32);
        replaced = true;
        result += QStringView(text).mid(done, at - done);
        result += value();
        done = at + 2;
        ++at;
    }
    if (!replaced)
        return;
    result += QStringView(text).mid(done);
    text = std::move(result);
}
} // namespace

QString FormatSongText(const CMP3File &song)
{
    QString text;
    AppendSongText(song, text);
    return text;
}

void AppendSongText(const CMP3File &song, QString &text)
{
    AppendSongText(song, text, GetAppSettingText(InterfaceDisplayFormat));
}

std::function<void(const CMP3File &, QString &)> SongTextFormatter()
{
    return [format = GetAppSettingText(InterfaceDisplayFormat)](const CMP3File &song, QString &text) {
        AppendSongText(song, text, format);
    };
}

void AppendSongText(const CMP3File &song, QString &text, const QString &format)
{
    // A list fill formats every song, so the usual case is done in one pass straight into
    // the text: a format whose every "%" begins a placeholder, and fields without "%".
    // Then no replacement can bring in or join up a placeholder for a later one, and
    // replacing all five at once gives what replacing them one after another gives.
    constexpr int kFields = 5;
    bool onePass = true;
    bool used[kFields] = {};
    for (qsizetype at = format.indexOf(u'%'); onePass && at >= 0; at = format.indexOf(u'%', at + 2)) {
        const char16_t next = at + 1 < format.size() ? format.at(at + 1).unicode() : u'\0';
        onePass = next >= u'1' && next <= u'5';
        if (onePass)
            used[next - u'1'] = true;
    }
    // In the placeholders' order: artist, title, album, track, year. Only the fields the
    // format shows are read.
    CMP3File::FieldBytes fields[kFields];
    const CMP3File::TextField tagFields[kFields] = {CMP3File::ArtistField, CMP3File::TitleField,
                                                    CMP3File::AlbumField, CMP3File::TitleField, CMP3File::YearField};
    for (int k = 0; k < kFields; ++k) {
        if (!onePass || !used[k])
            continue;
        if (k == 3) {
            const quint8 track = song.ID3Track();
            if (track)
                fields[k].size = std::snprintf(fields[k].data.data(), fields[k].data.size(), "%02u", unsigned(track));
        } else {
            fields[k] = song.ID3FieldBytes(tagFields[k]);
        }
    }
    // Windows-1252 (mansi.h) gives one character per byte, written straight from the tag;
    // another code page's fields, and the ID3v2 tag's (UTF-8), are decoded first (the
    // track's digits read the same in any).
    const CodePageId codePage = song.CodePage();
    bool byteWise[kFields];
    QString decoded[kFields];
    for (int k = 0; k < kFields; ++k) {
        byteWise[k] = codePage == kWindows1252 && !fields[k].utf8;
        if (byteWise[k]) {
            onePass = onePass && !fields[k].view().contains('%');
        } else {
            decoded[k] = fields[k].utf8 ? QString::fromUtf8(fields[k].view())
                : k == 3                ? QString::fromLatin1(fields[k].view())
                                        : DecodeCodePage(codePage, fields[k].view());
            onePass = onePass && !decoded[k].contains(u'%');
        }
    }
    if (!onePass) {
        QString replaced = format;
        replacePlaceholder(replaced, u'1', [&song] { return song.ID3Artist(); });
        replacePlaceholder(replaced, u'2', [&song] { return song.ID3Title(); });
        replacePlaceholder(replaced, u'3', [&song] { return song.ID3Album(); });
        replacePlaceholder(replaced, u'4', [&song] { return TrackText(song.ID3Track()); });
        replacePlaceholder(replaced, u'5', [&song] { return song.ID3Year(); });
        text += replaced;
        return;
    }
    // The length first, then the characters into place: one resize per song.
    const auto fieldLength = [&](int k) { return byteWise[k] ? qsizetype(fields[k].size) : decoded[k].size(); };
    qsizetype length = format.size();
    for (qsizetype at = format.indexOf(u'%'); at >= 0; at = format.indexOf(u'%', at + 2))
        length += fieldLength(format.at(at + 1).unicode() - u'1') - 2;
    const qsizetype start = text.size();
    text.resize(start + length);
    QChar *out = text.data() + start;
    const QChar *in = format.constData();
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (in[i] != u'%') {
            *out++ = in[i];
            continue;
        }
        const int k = in[++i].unicode() - u'1';
        if (!byteWise[k]) {
            out = std::copy(decoded[k].cbegin(), decoded[k].cend(), out);
            continue;
        }
        const CMP3File::FieldBytes &field = fields[k];
        for (int n = 0; n < field.size; ++n)
            *out++ = AnsiChar(static_cast<unsigned char>(field.data[std::size_t(n)]));
    }
}

QString TrackText(quint8 track)
{
    return track ? QStringLiteral("%1").arg(track, 2, 10, QLatin1Char('0')) : QString();
}

std::shared_ptr<CMP3Playlist> NodeSongs(const std::shared_ptr<CMP3Playlist> &library, const QString &prefix,
                                        const QString &text, const QString &parentText)
{
    const QString none;
    if (prefix == QLatin1String("2-"))
        return std::make_shared<CMP3Playlist>(library->Find(none, text, none, none, true));
    if (prefix == QLatin1String("4-"))
        return std::make_shared<CMP3Playlist>(library->Find(none, parentText, text, none, true));
    if (prefix == QLatin1String("3-"))
        return std::make_shared<CMP3Playlist>(library->Find(none, none, text, none, true));
    return library;
}

QString PlaylistFileName(const QString &prefix, const QString &text, const QString &parentText)
{
    QString name = prefix == QLatin1String("4-") ? parentText + QStringLiteral(" - ") + text : text;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.remove(QChar(0));
    if (name.trimmed().isEmpty())
        name = QStringLiteral("playlist");
    if (name.startsWith(QLatin1Char('.')))
        name.prepend(QLatin1Char('_')); // not a hidden file
    return name + QStringLiteral(".m3u");
}

QString EmptyListText(bool haveFolders, int librarySongs, int listedSongs, bool foldersChanged)
{
    if (listedSongs > 0)
        return QString();
    if (foldersChanged)
        return QStringLiteral("Your music folders have changed.\n\nPress \"refresh\" to read them.");
    if (!haveFolders)
        return QStringLiteral("No music folders yet.\n\nAdd your music folders in \"setup\", then press \"refresh\".");
    if (librarySongs == 0)
        return QStringLiteral("No MP3 files were found in your music folders.\n\n"
                              "Check the folders in \"setup\", then press \"refresh\".");
    return QString();
}

QString ScanProgressText(int songs)
{
    const QString number = QLocale().toString(songs);
    return songs == 1 ? QStringLiteral("Scanning\u2026 %1 song").arg(number)
                      : QStringLiteral("Scanning\u2026 %1 songs").arg(number);
}

QString CheckProgressText(int songs)
{
    const QString number = QLocale().toString(songs);
    return songs == 1 ? QStringLiteral("Checking\u2026 %1 song").arg(number)
                      : QStringLiteral("Checking\u2026 %1 songs").arg(number);
}
