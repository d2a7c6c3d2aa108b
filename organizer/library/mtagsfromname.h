#pragma once

#include "cmp3file.h"
#include "mrenamename.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

// A song's tag fields read from its file name and folders, by a pattern with the display
// format's placeholders: "%4 - %1 - %2" over "03 - Artist - Title.mp3", "%1/%3/%4 %2"
// over "Artist/Album/03 Title.mp3".

struct TagsFromNameOptions
{
    bool underscoresToSpaces = false; // "_" in the names reads as " " (the pattern's too)
    bool trim = true;                 // spaces around a value are not part of it
};

enum class NameParseMark : quint8 {
    BadPattern,      // the pattern names no field, has an empty folder name, or two text
                     // fields with nothing between them (where one ends cannot be told)
    NoMatch,         // the name does not have the pattern's form: no field is given
    NotUtf8,         // a name is not UTF-8: it was read as Windows-1252
    TrackOutOfRange, // the track is not 1 to 255: left out
};

struct TagsFromName
{
    bool matched = false;
    ID3TagEdit edit; // the fields the pattern names; the others without a value (left alone)
    QList<NameParseMark> marks;
};

// Reads the fields from path (relative to the music folder, or any part of it that ends
// in the file name): the pattern's last name is matched against the file's name without
// its extension, each name before it against the folder at that place. A text field
// ("%1" artist, "%2" title, "%3" album) takes at least one character, as few as let the
// rest match (so "%1 - %2" over "A - B - C" gives title "B - C"); "%4" takes one to three
// digits, "%5" four. A field named twice must read the same both times. Other text in the
// pattern matches itself, letter case ignored.
TagsFromName TagsFromFileName(const QString &pattern, QByteArrayView path, const TagsFromNameOptions &options = {});
