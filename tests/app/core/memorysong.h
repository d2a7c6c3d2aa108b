#pragma once

#include "cmp3file.h"

#include <QString>

#include <memory>

// A song held in memory only: its fields are set without a file.
inline CMP3FilePtr MemorySong(const QString &title, const QString &artist, const QString &album)
{
    auto s = std::make_shared<CMP3File>();
    s->setID3Title(title);
    s->setID3Artist(artist);
    s->setID3Album(album);
    return s;
}
