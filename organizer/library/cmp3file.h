#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <memory>

// One song file and its ID3v1 tag (the file's last 128 bytes). Setting the path reads the
// tag; setting a field writes the whole tag back to the file at once.
//
// The tag is kept as its 125 raw bytes (title 30, artist 30, album 30, year 4, comment 30,
// genre 1), so a library of 100,000 songs holds little more than their paths. Tag bytes
// map to characters by Windows-1252.
//
// Setters return true when the tag is in the file, and also when the object has no path
// (an in-memory record: nothing is written, nothing created). They return false when a
// non-empty path names no file or the file could not be written (read-only, gone, disk
// full); the file is then left as it was and the object keeps its previous value, so the
// object never shows a change that is not in the file. An editor that wants to keep what
// was typed keeps it in its own widgets.
class CMP3File
{
public:
    static constexpr const char *VERSION = "1.1";
    static constexpr const char *RELDATE = "6.10.00";

    // Field widths in the tag.
    static constexpr int kTextWidth = 30;
    static constexpr int kYearWidth = 4;

    CMP3File() = default;

    QString Filename() const { return mFilename; }
    void setFilename(const QString &filename);

    // True when the last read found a tag, or after a tag was appended.
    bool HasID3() const { return mHasID3; }

    QString ID3Title() const;
    QString ID3Artist() const;
    QString ID3Album() const;
    QString ID3Year() const;
    QString ID3Comment() const;
    quint8 ID3GenreID() const;
    QString ID3Genre() const;

    bool setID3Title(const QString &title);
    bool setID3Artist(const QString &artist);
    bool setID3Album(const QString &album);
    bool setID3Year(const QString &year);
    bool setID3Comment(const QString &comment);
    bool setID3GenreID(quint8 genreID);
    bool setID3Genre(const QString &genre);

    // A copy of the genre table (148 names, first index 0).
    QStringList Genres() const;

    // Reads the tag of the file named by Filename. A missing file, or one of 128 bytes or
    // less, changes nothing; a file that cannot be read reads as untagged.
    void LoadID3Tag();

    // The name of genre 0-147, or "" for any other number.
    static QString GetGenreByID(quint8 id);
    // The number of the genre named exactly so (letter case ignored), or 255.
    static quint8 GetGenreID(const QString &genre);

private:
    using Record = std::array<char, 125>;

    QString textField(int offset, int width) const;
    bool setTextField(int offset, int width, const QString &value);
    bool writeRecord(const Record &record);
    void clearID3Tag();

    static constexpr Record newRecord()
    {
        Record record{}; // text fields of zero bytes read as empty
        record.back() = char(255); // no genre
        return record;
    }

    QString mFilename;
    Record mRecord = newRecord();
    bool mHasID3 = false;
};

using CMP3FilePtr = std::shared_ptr<CMP3File>;
