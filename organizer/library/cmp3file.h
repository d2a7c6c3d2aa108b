#pragma once

#include "mcodepage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <sys/stat.h>
#include <optional>
#include <sys/types.h>

struct ID3v2Fields;

// New values for some fields of a tag, written together by CMP3File::setID3Tag into every
// tag the file has (its ID3v2 tag and its ID3v1 tag). A field without a value keeps what
// the file holds at the time of the write (without a tag in the file, what the object
// shows); so does a field given the text it already reads as. Track 0 removes the track
// number.
struct ID3TagEdit
{
    std::optional<QString> Title = {};
    std::optional<QString> Artist = {};
    std::optional<QString> Album = {};
    std::optional<QString> Year = {};
    std::optional<QString> Comment = {};
    std::optional<quint8> GenreID = {};  // the ID3v1 genre byte (and its name in an ID3v2 tag)
    std::optional<quint8> Track = {};
    // Genre text: kept as typed in an ID3v2 tag (TCON); the ID3v1 byte becomes its number
    // among the 148 names, or keeps its value when the name is not among them.
    std::optional<QString> Genre = {};
    // With Track, in an ID3v2 tag: TRCK "n/total" (0: "n").
    std::optional<int> TrackTotal = {};
};

// One song file and its ID3v1 tag (the file's last 128 bytes). Setting the path reads the
// tag; setting a field writes the tag back to the file at once.
//
// The tag is kept as its 125 raw bytes (title 30, artist 30, album 30, year 4, comment 30,
// genre 1), so a library of 100,000 songs holds little more than their paths. Tag bytes
// map to characters by the song's code page (mcodepage.h; Windows-1252 unless set), and
// are decoded only when a field is read. A comment whose 29th byte is zero and whose 30th
// is not holds a track number in that 30th byte (ID3v1.1); the comment is then the first
// 28 bytes.
//
// A write changes only the bytes of what changed: a field given the text it already reads
// as keeps its bytes (and an edit that changes nothing touches no file); a field that is
// set is cut to its width in bytes, never in the middle of a character, and filled up with
// spaces. Writing the comment keeps the track; setting a track makes the comment 28 bytes,
// removing it gives the comment its 30 bytes back.
//
// The path is kept as the bytes the file system gave (see mnativepath.h); DisplayFilename
// is its text for the screen.
//
// A write reaches only the file whose tag was read: the read remembers the file's
// identity (device and inode, of a link's target when the path is a link), and a write
// opens the path once, without creating anything, and goes on only when the open file is
// a regular file with that identity. A file replaced after the read (by another file, or
// by a link to one) is thus never written. Nor is a file changed on disk since the song
// last read or wrote it (its size, modification time or change time differs; the change
// time is set by the system at every write and cannot be put back, so a program that puts
// the modification time back is seen too): nothing is written, and the song reads its
// tags again from the file, so that it shows what the file holds now.
//
// A song of a music folder (Root() set, as every song a scan, a check or the cache makes)
// is written only when the file's real place, every link and ".." on the way resolved,
// lies inside that folder and its real name is a song's (mmusicfolder.h); the file is
// opened in the very directory that was checked.
//
// Setters return true when the tag is in the file, also when the edit changes nothing the
// object shows (no file is opened, whatever state it is in), and when the object has no
// path (an in-memory record: nothing is written, nothing created). They return false when the
// read found no file at the path, the file is no longer the one read or lies outside its
// music folder, it was changed on disk since, it may not be written (no MP3 file, or an
// ID3v2 tag that cannot be read), or it could not be written (read-only, gone, disk full);
// every file is then left as
// it was and the object keeps its previous value (or, for a file changed on disk, the
// values read again), so the object never shows a change that is not in the file.
// An editor that wants to keep what was typed keeps it in its own widgets.
class CMP3File
{
public:
    static constexpr const char *VERSION = "1.1";
    static constexpr const char *RELDATE = "6.10.00";

    // Field widths in the tag, in bytes.
    static constexpr int kTextWidth = 30;
    static constexpr int kYearWidth = 4;
    // The comment's width beside a track number.
    static constexpr int kCommentWidthWithTrack = 28;

    CMP3File() = default;

    // The path's bytes. Setting it reads the tag of the file it names.
    QByteArray Filename() const { return mFilename; }
    void setFilename(const QByteArray &filename);
    // The same for a scan that holds the file's folder open: the tag is read through the
    // file's name in that folder (an open descriptor), which spares looking up every
    // folder above it again. filename must be the path of that very file.
    void setFilename(const QByteArray &filename, int directory, const char *name);
    // The path as text to show (never to open).
    QString DisplayFilename() const;

    // True when the last read found a tag, or after a tag was written.
    bool HasID3() const { return mHasID3; }

    // Which tags the file carries. ID3v2Version: the major version of the ID3v2 tag at
    // the file's start (2, 3 or 4), 0 without one. HasID3v1: an ID3v1 tag at its end (what
    // HasID3 says). TagSummary: for example "ID3v2.3 + ID3v1.1", "ID3v2.4", "ID3v1", or ""
    // for a file without a tag.
    int ID3v2Version() const;
    bool HasID3v1() const { return mHasID3; }
    // The bytes the ID3v2 tag takes at the file's start as the song last read it (header,
    // frames, pictures, padding); 0 without one. Known without reading the file again.
    qint64 ID3v2Size() const;
    QString TagSummary() const;
    // A field as the ID3v1 tag alone reads (the getters above show the ID3v2 value where
    // the ID3v2 tag has a non-empty one): for telling where the ID3v1 copy is cut or differs.
    QString ID3v1Text(int field) const;

    // Why the last write failed (None after a write that succeeded).
    enum class WriteError : quint8 {
        None,
        NotTheFile,     // no file at the path, or not the one read (replaced, a link swapped)
        ChangedOnDisk,  // same file, but its size, modification time or change time changed
                        // since the song last read or wrote it: the song has read its tags again
        LinkOutside,    // a link whose target is not an MP3 file inside the song's music folder
        Outside,        // the file's real place is not inside the song's music folder (a folder
                        // link or ".." on its path leads out), or its name is not an MP3 file's
        HardLinked,     // the tag would have to grow and the file has several hard links
        Failed,         // could not be written (read-only, disk full, ...)
        UnreadableTag,  // the file starts with an ID3v2 tag that cannot be read (its header,
                        // or its frames when an edit goes there): writing around it would
                        // leave the values players show as they were
        NotMp3,         // neither an ID3v2 tag nor MPEG audio at the file's start (a picture
                        // named ".mp3", say): no tag is appended to it
    };
    WriteError LastWriteError() const { return mWriteError; }
    // Why the last write failed, as words that follow the file's name ("the disk is full",
    // "the file is owned by another user"): what the failing step knew (the system's error,
    // the tag writer's refusal), else WriteErrorReason's words. "" after a write that
    // succeeded.
    QString LastWriteReason() const;
    // The words for a write error when nothing more is known.
    static QString WriteErrorReason(WriteError error);
    // The words for a system error (errno) of opening or writing a file; otherOwner: the
    // file belongs to another user.
    static QString SystemErrorReason(int error, bool otherOwner = false);

    // The code page the tag's bytes are read and written with.
    CodePageId CodePage() const { return mCodePage; }
    void setCodePage(CodePageId codePage) { mCodePage = codePage; }

    QString ID3Title() const;
    QString ID3Artist() const;
    QString ID3Album() const;
    QString ID3Year() const;
    QString ID3Comment() const;
    quint8 ID3GenreID() const;
    QString ID3Genre() const;
    // The track number, 1-255; 0 when the tag holds none.
    quint8 ID3Track() const;

    // A text field's bytes as its getter reads them (zero bytes removed, outer spaces
    // trimmed), not yet turned into text: the getter gives DecodeCodePage(CodePage(), ...)
    // of them, so equal bytes in one code page mean equal text. Work over a whole library
    // (the tree build, the list fill) takes these to make no string per song.
    enum TextField { TitleField, ArtistField, AlbumField, YearField, CommentField };
    // A field that the ID3v2 tag gives is its UTF-8 bytes instead (utf8 true), seen in the
    // song's own storage: valid while the song is neither written nor read again.
    struct FieldBytes
    {
        std::array<char, kTextWidth> data;
        int size = 0;
        bool utf8 = false;
        QByteArrayView text;
        QByteArrayView view() const { return utf8 ? text : QByteArrayView(data.data(), size); }
    };
    FieldBytes ID3FieldBytes(TextField field) const;

    bool setID3Title(const QString &title);
    bool setID3Artist(const QString &artist);
    bool setID3Album(const QString &album);
    bool setID3Year(const QString &year);
    bool setID3Comment(const QString &comment);
    bool setID3GenreID(quint8 genreID);
    bool setID3Genre(const QString &genre);
    // 0 removes the track number.
    bool setID3Track(quint8 track);
    // Writes the fields that have a value in one write of the tag: the file is opened
    // once. The other fields keep the bytes the file holds (or, without a tag in the
    // file, the values the object shows). An edit that changes nothing the object shows
    // opens no file and is true. Zero characters in a text are left out (a read drops
    // them anyway). True when written; false as for the setters, and then nothing changed.
    bool setID3Tag(const ID3TagEdit &edit);

    // The tag bytes the file holds now (its whole ID3v2 tag at the start, its 128-byte
    // ID3v1 tag at the end; each empty when the file has none), for undoing a save.
    // nullopt when the file cannot be read or is no longer the one read.
    struct TagBytes
    {
        QByteArray v2;
        QByteArray v1;
    };
    std::optional<TagBytes> ReadTagBytes() const;
    // Puts tag bytes read by ReadTagBytes back, through the same checks as a write (the
    // file must be the one read, unchanged since; a changed one is read again): afterwards
    // the file holds exactly those tags around the same audio bytes, and the song reads
    // them again. False (and the file as it was) otherwise; LastWriteError says why.
    bool RestoreTagBytes(const TagBytes &bytes);

    // What the song was read from and shows, for the library cache: given back by Restore
    // without opening the file.
    struct Stored
    {
        QByteArray path;
        QByteArray root;         // the music folder the song was found under ("" when none)
        bool hasIdentity = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;      // the status change time (st_ctim)
        QByteArray v1Record;     // the 125 bytes after "TAG" (the object's record without a tag)
        bool hasV1 = false;
        CodePageId codePage = kWindows1252;
        QByteArray v2;           // the ID3v2 tag's version, size and values, packed (opaque)
    };
    Stored Store() const;
    // The file as the song last read or wrote it (Store's identity, size, modification and
    // change time, without copying the tags): what a check compares with what stat says now.
    struct FileState
    {
        bool hasIdentity = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
        // True when stat's answer st is this state (a regular file unchanged since).
        bool matches(const struct stat &st) const;
    };
    FileState ReadFileState() const
    {
        return {mHasIdentity, quint64(mIdentity.device), quint64(mIdentity.inode), mSize, mMtimeNs, mCtimeNs};
    }
    // nullptr when the stored state is not one Store gives (a damaged cache).
    static std::shared_ptr<CMP3File> Restore(const Stored &stored);

    // The file a link at the song's path leads to (resolved); "" when the path is no link.
    QByteArray LinkTarget() const;

    // The music folder the song was found under (as bytes; "" when none): a tag is written
    // only into an MP3 file whose real place lies inside it. A song without one (made
    // outside any library) is written where its path leads, through a link only to an MP3
    // file.
    QByteArray Root() const { return mRoot; }
    void setRoot(const QByteArray &root) { mRoot = root; }

    // A copy of the genre table (148 names, first index 0).
    QStringList Genres() const;

    // Reads the tag of the file named by Filename and remembers which file it is. A missing
    // file (or a directory, FIFO or device), or one of 128 bytes or less, changes no field;
    // a file that cannot be read reads as untagged. Only a regular file that was opened
    // can be written afterwards.
    void LoadID3Tag();

    // The name of genre 0-147, or "" for any other number.
    static QString GetGenreByID(quint8 id);
    // The number of the genre named exactly so (letter case ignored), or 255.
    static quint8 GetGenreID(const QString &genre);

private:
    using Record = std::array<char, 125>;

    // The file the last read opened: writes go to it alone.
    struct Identity
    {
        dev_t device = 0;
        ino_t inode = 0;
    };

    void loadID3Tag(int directory, const char *name);
    // Opens the file to write its tags: the one read (same identity), in its real place
    // only as Root() allows, unchanged since the song last read or wrote it (else the
    // song reads it again). -1 (and mWriteError set) otherwise.
    int openForWrite(struct stat *st, QByteArray *target);
    bool writeV1(int fd, const struct stat &st, const ID3TagEdit &edit);
    bool writeBoth(int fd, const struct stat &st, const QByteArray &target, const ID3TagEdit &edit);
    void noteWritten(int fd);
    QString shownText(int v2Field, int offset, int width) const;
    // The ID3v2 values the song shows (empty without an ID3v2 tag).
    ID3v2Fields shownV2() const;
    FieldBytes cleanField(int offset, int width) const;
    FieldBytes v1FieldBytes(TextField field) const;
    QString textField(int offset, int width) const;
    static void applyEdit(Record &record, const ID3TagEdit &edit, CodePageId codePage);
    void clearID3Tag();

    static constexpr Record newRecord()
    {
        Record record{}; // text fields of zero bytes read as empty
        record.back() = char(255); // no genre
        return record;
    }

    QByteArray mFilename;
    QByteArray mRoot;
    Identity mIdentity;
    qint64 mSize = -1;
    qint64 mMtimeNs = 0;
    qint64 mCtimeNs = 0;
    Record mRecord = newRecord();
    // The ID3v2 tag's version, size and values, packed in one block (empty: no ID3v2 tag).
    QByteArray mV2;
    bool mHasID3 = false;
    bool mHasIdentity = false;
    CodePageId mCodePage = kWindows1252;
    WriteError mWriteError = WriteError::None;
    // The words of the last failure, where more is known than mWriteError says. Held apart:
    // few songs ever fail, and a library holds a great many.
    struct WriteFailure : QSharedData
    {
        QString reason;
    };
    QExplicitlySharedDataPointer<WriteFailure> mWriteFailure;
    void setWriteReason(const QString &reason);
};

using CMP3FilePtr = std::shared_ptr<CMP3File>;
