#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <sys/types.h>

// Writing a song's tags into its file: the ID3v2 tag at its start (its edited frames
// rendered with TagLib, or here for 2.2) and the ID3v1 tag at its end, in one step that
// never leaves a half-written file. Only an MP3 file is written: one that starts with an
// ID3v2 tag, or holds MPEG audio frames near its start.

// New values for an ID3v2 tag's fields; a field without a value keeps its frames as they
// are. A value replaces every frame of its field (a tag may hold two title frames, or a
// year in both TYER and TDRC): the first becomes the new frame, the others go. An empty
// text removes them all.
struct ID3v2Edit
{
    std::optional<QString> Title;
    std::optional<QString> Artist;
    std::optional<QString> Album;
    std::optional<QString> Year;
    std::optional<QString> Comment; // the comment frames (COMM, 2.2: COM) with an empty description
    std::optional<QString> Genre;   // TCON (2.2: TCO) text as given
    std::optional<int> Track;       // TRCK (2.2: TRK): 0 removes it
    std::optional<int> TrackTotal;  // with Track: "n/total" (0: just "n")

    bool empty() const
    {
        return !Title && !Artist && !Album && !Year && !Comment && !Genre && !Track && !TrackTotal;
    }
};

struct TagWriteRequest
{
    int fd = -1;           // the file, open for reading and writing; its identity checked by the caller
    QByteArray path;       // the path it was opened by (a link is resolved for a rewrite)
    qint64 size = 0;       // its size (fstat of fd)
    nlink_t links = 1;     // its hard links (fstat of fd)
    qint64 v2Size = 0;     // the size of the ID3v2 tag at its start as read (CheckSongFile's); 0 when it has none
    ID3v2Edit v2;          // applied to the ID3v2 tag when v2Size > 0 (ignored otherwise)
    // The 128 bytes of the ID3v1 tag to write: they replace the file's last 128 bytes when
    // v1InFile, else they are appended. Without a value the end of the file is left alone.
    std::optional<QByteArray> v1;
    bool v1InFile = false;
};

struct TagWriteResult
{
    bool ok = false;
    // Why it failed, for a message ("" when ok): for example that the file has several
    // hard links and its tag would have to grow.
    QString error;
    bool hardLinked = false; // refused: the tag had to grow and the file has several hard links
    bool unreadableTag = false; // refused: the ID3v2 tag's header or frames cannot be read
    bool notMpeg = false;    // refused: neither an ID3v2 tag nor MPEG audio at the file's start
    bool rewritten = false; // a new file was renamed over the old one: new identity below
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;        // the file's size after the write
    qint64 v2Size = 0;      // the ID3v2 tag's size after the write (0: none)
    int v2Version = 0;      // its major version after the write (the version it had)
};

// Whether tags may be written into the open file of fileSize bytes (read through pread):
// ok, with v2Size and v2Version those of the ID3v2 tag at its start (header, frames,
// padding, and a 2.4 footer only where "3DI" follows the frames; 0 without a tag). Refused
// (unreadableTag) when the file starts with an ID3v2 tag whose header cannot be read (a
// version or revision byte that is none, a size that is not syncsafe, a tag past the
// file's end): the scan passes such a tag by, so writing only the ID3v1 tag would leave
// the ID3v2 values players show as they were. Refused (notMpeg) when the file has no
// ID3v2 tag and FindMpegAudio finds no audio in its first bytes.
TagWriteResult CheckSongFile(int fd, qint64 fileSize);

// Writes the tags into a file CheckSongFile allows, whose ID3v2 tag is v2Size bytes. When
// the new ID3v2 tag fits in the old one's space (padding included) it is written in place
// through fd, as is the ID3v1 tag; a failure part-way puts the old bytes back. Otherwise a
// complete new file is written in the same folder (data synced, 2 KB of padding for the
// next edit) and renamed over the old one; a file with more than one hard link is then not
// written. The new file gets exactly the old one's owner, group, mode, access control list
// (one inherited from the folder's default list is removed when the old file had none) and,
// as far as the user's rights allow, its other extended attributes. On failure every file
// is as it was.
//
// Every frame but the edited ones keeps its bytes and flags, and the tag keeps its version:
// a 2.2 tag stays 2.2 (three-letter frames; its edited frames rendered here, Latin-1 or
// UTF-16, as TagLib writes 2.3 and 2.4 only); the edited frames of a 2.3 or 2.4 tag are
// rendered by TagLib in that version. The new tag has no extended header (its CRC would no
// longer hold), no footer (padding takes its place) and is not unsynchronised: a 2.2 or 2.3
// tag unsynchronised as a whole is written decoded, and a 2.4 tag's frames each carry their
// own flag. A tag whose frames cannot be told apart (a frame past its end, bytes other than
// padding after the frames, a compressed 2.2 tag) is not written (unreadableTag). A
// read-only file (no write permission bit, or fd not open for writing) is not written,
// also by a user allowed to replace it.
TagWriteResult WriteTags(const TagWriteRequest &request);

// Puts raw tag bytes back (undoing a save): the file's first v2Size bytes become v2 (its
// whole ID3v2 tag, or nothing), and its end gets v1 (128 bytes: replacing its ID3v1 tag
// when v1InFile, else appended; empty: an ID3v1 tag at its end is removed). The audio
// bytes between stay as they are. In place when the ID3v2 part keeps its size, otherwise
// a new file renamed over the old one, by the same rules as WriteTags. v2Size must be the
// tag the file holds (CheckSongFile's size): no byte after it is replaced.
struct TagRestoreRequest
{
    int fd = -1;
    QByteArray path;
    qint64 size = 0;
    nlink_t links = 1;
    qint64 v2Size = 0;     // the ID3v2 tag in the file now
    bool v1InFile = false; // an ID3v1 tag at its end now
    QByteArray v2;         // the ID3v2 tag to put at its start (empty: none)
    QByteArray v1;         // the ID3v1 tag to put at its end (empty: none)
};
TagWriteResult RestoreTagBytes(const TagRestoreRequest &request);

// A rewrite writes its new file beside the song as ".vamlox-", a random number in base 36
// (lower-case letters and digits), ".tmp", and renames it over the song. One left behind by
// a rewrite that was killed half-way is removed by the next scan or check in the folders
// it lists anyway: RemoveRewriteLeftover removes the name in the open folder only when it
// is such a file: named so, a regular file (a link is not followed), owned by the user, and
// last modified over 10 minutes ago (a rewrite still running keeps writing to it). True
// when it was removed.
bool IsRewriteTemporaryName(QByteArrayView name);
bool RemoveRewriteLeftover(int folder, const char *name);
