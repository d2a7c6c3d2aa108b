#pragma once

#include <QByteArrayView>
#include <QString>

// The ID3v2 tag at a file's start (versions 2.2, 2.3 and 2.4): the fields a song shows.
//
// The reader is the program's own, so that a scan reads only the frames it needs: a big
// frame (cover art) is skipped by its size and never read. It handles the four text
// encodings, tag-level unsynchronisation (2.2/2.3) and frame-level unsynchronisation (2.4),
// the extended header, the 2.4 footer, and 2.4 tags whose frame sizes were written as plain
// integers instead of syncsafe ones. Compressed, encrypted and unknown frames are skipped.
// A size that runs past the tag or the file ends the tag; no input makes it read past
// either, loop without end or allocate more than a bounded amount.

// A tag's values, each without NUL characters and outer spaces; "" when the tag has none.
struct ID3v2Fields
{
    QString Title;      // TIT2 / TT2
    QString Artist;     // TPE1 / TP1
    QString Album;      // TALB / TAL
    QString Year;       // the year's four digits of TYER / TDRC / TYE ("2003-05-01" gives "2003")
    QString Comment;    // the first COMM / COM whose description is empty
    QString Genre;      // TCON / TCO as shown: "(17)", "17" and "(17)Rock" give "Rock";
                        // "(RX)" "Remix", "(CR)" "Cover"; several values joined by " / "
    int Track = 0;      // TRCK / TRK: "3" and "3/12" give 3; 0 when none
    int TrackTotal = 0; // "3/12" gives 12; 0 when none

    bool operator==(const ID3v2Fields &) const = default;
};

struct ID3v2Tag
{
    int version = 0;   // the major version (2, 3 or 4); 0 when the file starts with no tag read here
    qint64 size = 0;   // bytes the tag takes at the file's start: header, frames, padding, footer
    bool unsynchronised = false; // tag-level unsynchronisation flag was set
    bool footer = false;         // a 2.4 footer ("3DI") follows the frames; a flag without one is ignored
    ID3v2Fields fields;
};

// What reading one file's tag cost.
struct ID3v2ReadStats
{
    int reads = 0;     // pread calls
    qint64 bytes = 0;  // bytes asked for
};

// Reads the tag at the start of the open file (fileSize bytes long) through pread alone;
// the descriptor's offset is not used. head: the file's first bytes when the caller has
// read them already (may be empty).
// Cost: one pread of the first 4 KB (none when head holds them); a frame not needed is
// passed over by its size, and reading goes on with one pread at the next frame past the
// bytes held; reading stops once every field is found. A tag unsynchronised as a whole
// (2.2/2.3) must be streamed to find its frames: 32 KB a read, nothing skipped kept.
ID3v2Tag ReadID3v2Tag(int fd, qint64 fileSize, QByteArrayView head = {}, ID3v2ReadStats *stats = nullptr);

// The same from bytes in memory: a tag that runs past them ends there.
ID3v2Tag ParseID3v2Tag(QByteArrayView bytes);

// The genre text shown for a TCON / TCO value as stored ("(17)Rock", "17", "(RX)"...):
// numbers by the 148 names of CMP3File::GetGenreByID (a number without a name stays the
// number), "RX" Remix, "CR" Cover, a refinement that repeats the name before it dropped
// ("(4)Eurodisco" gives "Disco / Eurodisco"), "((" a refinement starting with "(";
// values separated by NUL (2.4) or given as several references joined by " / ".
QString ID3v2GenreText(const QString &stored);
