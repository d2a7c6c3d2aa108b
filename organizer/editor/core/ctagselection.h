#pragma once

#include "cmp3file.h"
#include "mcodepage.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <vector>

// The songs the tag editor shows at once (one or several), and what follows from them
// without a window: the value of each field they share, how long each box's text may be,
// which tags they carry, where an ID3v1 copy holds a cut or other value, whether a genre
// text can be stored, and the edit each song gets from the fields the user changed.
class CTagSelection
{
public:
    enum Field { Title, Artist, Album, Year, Comment, Genre, Track, FieldCount };
    // A changed field's new text; fields without one are left alone in every song.
    using Changes = std::array<std::optional<QString>, FieldCount>;

    // A box's limit: at most bytes in each of the code pages; bytes < 0 is no limit.
    struct Limit
    {
        int bytes = -1;
        QList<CodePageId> codePages;
    };

    // Without songs: one new, empty song (nothing to write to).
    explicit CTagSelection(std::vector<CMP3FilePtr> songs = {});

    const std::vector<CMP3FilePtr> &songs() const { return mSongs; }
    int count() const { return int(mSongs.size()); }
    bool several() const { return mSongs.size() > 1; }

    // The text every song shows for the field ("" for a track of none), or nullopt when
    // they differ.
    std::optional<QString> shared(Field field) const { return mShared[field]; }
    // The text a song shows for the field.
    static QString Shown(const CMP3File &song, Field field);

    // The strictest limit of the songs: a text field of a song without an ID3v2 tag is as
    // wide as its ID3v1 field (the comment 28 bytes beside a track, which trackShown
    // says for one song and each song's own track says for several); a song with an
    // ID3v2 tag sets no limit. The year holds four characters in either tag. Genre and
    // track have none here.
    Limit limit(Field field, bool trackShown) const;

    // Which tags the songs carry: TagSummary() of one song ("ID3v2.3 + ID3v1.1"; "no tag"
    // for an untagged one); for several, the summary they share, else "mixed tags".
    QString tagSummary() const;
    // For several songs with different tags: how many carry each kind, one per line.
    QString tagCounts() const;

    // Where a song with both tags holds another value in its ID3v1 copy than it shows:
    // for one song the copy's text and whether it is cut or differs, for several how many
    // songs; "" when every copy matches (or no song has both tags).
    QString v1Note(Field field) const;

    // The number of songs without an ID3v2 tag: their genre is the ID3v1 byte alone.
    int withoutID3v2() const { return mWithoutID3v2; }
    // A genre text a save can store: any text when every song has an ID3v2 tag, else one
    // of the 148 names (letter case ignored) or nothing.
    bool genreStorable(const QString &genre) const;

    // The edit a song gets: the changed text fields as they are; the genre as text where
    // the song has an ID3v2 tag and as the ID3v1 number otherwise (empty: none); the track
    // as a number (empty: none).
    static ID3TagEdit EditFor(const CMP3File &song, const Changes &changes);

private:
    std::vector<CMP3FilePtr> mSongs;
    std::array<std::optional<QString>, FieldCount> mShared;
    int mWithoutID3v2 = 0;
};
