#include "msonglist.h"

#include "msettings.h"

QString FormatSongText(const CMP3File &song)
{
    QString text = GetAppSettingText(InterfaceDisplayFormat);
    text.replace(QLatin1String("%1"), song.ID3Artist());
    text.replace(QLatin1String("%2"), song.ID3Title());
    text.replace(QLatin1String("%3"), song.ID3Album());
    return text;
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
