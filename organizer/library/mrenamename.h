#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// A song's new file name made from its tags: a pattern with the display format's
// placeholders, "/" between folders, each name made safe for the file system.

// The fields a name is made of, by the digit of their placeholder ("%1" artist, "%2"
// title, "%3" album, "%4" track, "%5" year, as in the display format). A field added here
// gets the next digit, a member in SongNameFields and a case in SongNameFields::text.
enum class NameField : quint8 { None = 0, Artist = 1, Title = 2, Album = 3, Track = 4, Year = 5 };
constexpr int kLastNameField = 5;

// The values of one song, as it shows them.
struct SongNameFields
{
    QString Artist = {};
    QString Title = {};
    QString Album = {};
    QString Year = {};
    int Track = 0; // 0: none

    // The text a placeholder stands for: the track as two digits at least ("07", "120"),
    // "" without one.
    QString text(NameField field) const;
};

// Why a row of a rename looks as it does. The first four only say what was changed to
// make a name; the others keep the song at its old path (RefusesRename).
enum class RenameReason : quint8 {
    EmptyField,    // the field (RenameMark::field) was empty: "Unknown" stands for it
    Cut,           // a name was longer than 255 bytes: cut at the end of a character
    Replaced,      // characters the file system (or, safe for Windows, Windows) refuses became "_"
    ReservedName,  // a name Windows keeps for a device (CON, NUL, COM1...) got a "_"
    BadPattern,    // the pattern makes no path: empty, or an empty folder name ("a//b", "/" at an end)
    OutsideFolder, // the new path would leave the music folder: a "." or ".." part, or absolute
    NotInFolder,   // the song's path does not lie inside the music folder given with it
    Missing,       // no file at the song's path
    DuplicateSong, // the same song twice in one rename
    SameNewName,   // another song of the rename gets the same new name
    Exists,        // something else stands at the new path already
    Cycle,         // songs that would take each other's names (a swap, a ring)
    Blocked,       // the new path is the name of a song that keeps it: refused, or not renamed
};

struct RenameMark
{
    RenameReason reason;
    NameField field = NameField::None; // for EmptyField

    bool operator==(const RenameMark &) const = default;
};

bool RefusesRename(RenameReason reason);
// The mark as the preview shows it, e.g. "No artist: \"Unknown\" used".
QString RenameMarkText(const RenameMark &mark);

struct FileNameOptions
{
    // Names that USB drives (FAT, exFAT) and Windows shares take too: no \ : * ? " < > |,
    // no control characters, no dot or space at the end, no device names; and, when
    // planning, names told apart by letter case alone count as the same.
    bool safeForWindows = false;
};

struct NewFileName
{
    QByteArray path; // relative to the music folder, "/" between names; empty when refused
    QList<RenameMark> marks;
};

// The new path of a song, relative to its music folder. pattern: the placeholders replaced
// by the fields' text (once, left to right; a "%" before anything else stays as it is),
// "/" making folders; extension (the old name's, FileExtension) is added to the last name
// as its bytes. Every name between "/" is made one the file system takes: an empty field
// gives "Unknown"; "/" and NUL in a field, and with safeForWindows the characters Windows
// refuses, become "_"; a name made of dots alone ("." or "..") has them replaced; a name
// over 255 bytes is cut at a character's end (the extension kept); with safeForWindows a
// dot or space at a name's end becomes "_" and a device name gets "_" after it.
NewFileName FileNameFromTags(const QString &pattern, const SongNameFields &fields, QByteArrayView extension,
                             const FileNameOptions &options = {});

// The extension of the file a path names, as its bytes: from the last "." of its name on
// (".mp3", ".MP3"); "" when the name has no dot but at its start.
QByteArray FileExtension(QByteArrayView path);

// The longest name a Linux file system takes, in bytes.
constexpr int kMaxNameBytes = 255;
