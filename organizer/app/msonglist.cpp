/*
 * Builds the texts behind the song list and tree: a song's line from the display-format setting,
 * the songs a tree node stands for, a playlist's file name, the empty list's hint and the scan's
 * progress line. A node's songs are picked by its key prefix, and each function depends only on
 * its arguments and the settings.
 */
#include "msonglist.h"

#include "msettings.h"

#include <QLocale>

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
    // Steps from one '%' to the next; a '%' as the last character has no digit and ends the loop.
    // Example: "%1 - %2" with digit '2' skips the '%' at 0, matches at 5, appends "%1 - " and the
    // value, and done becomes 7.
    for (qsizetype at = text.indexOf(u'%'); at >= 0 && at + 1 < text.size(); at = text.indexOf(u'%', at + 1)) {
        if (text.at(at + 1) != digit)
            continue;
        if (!replaced)
            result.reserve(text.size() + 32);
        replaced = true;
        result += QStringView(text).mid(done, at - done);
        result += value();
        done = at + 2;
        // Together with the loop's own step, the next search starts after the digit just consumed.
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
    QString text = GetAppSettingText(InterfaceDisplayFormat);
    replacePlaceholder(text, u'1', [&song] { return song.ID3Artist(); });
    replacePlaceholder(text, u'2', [&song] { return song.ID3Title(); });
    replacePlaceholder(text, u'3', [&song] { return song.ID3Album(); });
    return text;
}

std::shared_ptr<CMP3Playlist> NodeSongs(const std::shared_ptr<CMP3Playlist> &library, const QString &prefix,
                                        const QString &text, const QString &parentText)
{
    const QString none;
    // The prefix picks the search: "2-" puts the node text in Find's second slot, "4-" the
    // parent's text there and the node's in the third, "3-" the node text in the third; any other
    // prefix returns the library pointer itself.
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
    // Example: prefix "4-", parent "AC/DC" and text "Live" give "AC-DC - Live.m3u"; a slash would
    // otherwise read as a folder.
    QString name = prefix == QLatin1String("4-") ? parentText + QStringLiteral(" - ") + text : text;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.remove(QChar(0));
    if (name.trimmed().isEmpty())
        name = QStringLiteral("playlist");
    if (name.startsWith(QLatin1Char('.')))
        name.prepend(QLatin1Char('_')); // not a hidden file
    return name + QStringLiteral(".m3u");
}

QString EmptyListText(bool haveFolders, int librarySongs, int listedSongs)
{
    // A hint shows only for an empty list when no folders are set or the library holds no songs;
    // an empty node of a full library gets none.
    if (listedSongs > 0)
        return QString();
    if (!haveFolders)
        return QStringLiteral("No music folders yet.\n\nAdd your music folders in \"setup\", then press \"refresh\".");
    if (librarySongs == 0)
        return QStringLiteral("No MP3 files were found in your music folders.\n\n"
                              "Check the folders in \"setup\", then press \"refresh\".");
    return QString();
}

QString ScanProgressText(int songs)
{
    // Grouped by the current locale, and only exactly one song takes the singular.
    const QString number = QLocale().toString(songs);
    return songs == 1 ? QStringLiteral("Scanning\u2026 %1 song").arg(number)
                      : QStringLiteral("Scanning\u2026 %1 songs").arg(number);
}
