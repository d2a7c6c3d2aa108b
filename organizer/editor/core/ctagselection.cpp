/*
 * Holds the songs the editor shows together and derives what the editor needs from them. The
 * constructor works out once the text each field shares and how many songs lack an ID3v2 tag; the
 * other members compute on demand from mSongs. Shown is the one place that turns a song's field
 * into text, so shared values, v1Note comparisons and the editor's boxes agree. limit, tagSummary,
 * tagCounts, v1Note and genreStorable read the songs' tag versions, code pages and ID3v1 copies,
 * and EditFor turns the changed fields into one ID3TagEdit per song. mSongs is never empty, so
 * front() is always valid.
 */
#include "ctagselection.h"

#include <QMap>

#include <memory>

namespace {
// The ID3v1 fields behind the editor's text fields.
std::optional<CMP3File::TextField> v1Field(CTagSelection::Field field)
{
    switch (field) {
    case CTagSelection::Title:
        return CMP3File::TitleField;
    case CTagSelection::Artist:
        return CMP3File::ArtistField;
    case CTagSelection::Album:
        return CMP3File::AlbumField;
    case CTagSelection::Year:
        return CMP3File::YearField;
    case CTagSelection::Comment:
        return CMP3File::CommentField;
    default:
        // Genre and Track have no ID3v1 text field, so v1Note returns "" for them.
        return std::nullopt;
    }
}

QString summaryOf(const CMP3File &song)
{
    const QString summary = song.TagSummary();
    // Untagged songs share one summary, so they compare and count together.
    return summary.isEmpty() ? QStringLiteral("no tag") : summary;
}
} // namespace

CTagSelection::CTagSelection(std::vector<CMP3FilePtr> songs) : mSongs(std::move(songs))
{
    std::erase(mSongs, nullptr);
    if (mSongs.empty())
        mSongs.push_back(std::make_shared<CMP3File>());
    for (int field = 0; field < FieldCount; ++field) {
        // Each song is compared with the first, stopping at the first difference: artists A, A, B
        // leave Artist nullopt.
        const QString first = Shown(*mSongs.front(), Field(field));
        bool same = true;
        for (std::size_t i = 1; i < mSongs.size() && same; ++i)
            same = Shown(*mSongs[i], Field(field)) == first;
        if (same)
            mShared[field] = first;
    }
    for (const CMP3FilePtr &song : mSongs)
        mWithoutID3v2 += song->ID3v2Version() == 0;
}

QString CTagSelection::Shown(const CMP3File &song, Field field)
{
    switch (field) {
    case Title:
        return song.ID3Title();
    case Artist:
        return song.ID3Artist();
    case Album:
        return song.ID3Album();
    case Year:
        return song.ID3Year();
    case Comment:
        return song.ID3Comment();
    case Genre:
        return song.ID3Genre();
    case Track:
        // A track of 0 shows as "", so songs without a track share "".
        return song.ID3Track() ? QString::number(song.ID3Track()) : QString();
    case FieldCount:
        break;
    }
    return QString();
}

CTagSelection::Limit CTagSelection::limit(Field field, bool trackShown) const
{
    Limit limit;
    if (field == Genre || field == Track)
        return limit;
    for (const CMP3FilePtr &song : mSongs) {
        // The year is four characters in both tags; other fields are bound by ID3v1 alone.
        if (field != Year && song->ID3v2Version() != 0)
            continue;
        int width = field == Year ? CMP3File::kYearWidth : CMP3File::kTextWidth;
        // For several songs each song's own track decides, and for one song the track box's
        // current text does.
        if (field == Comment && (several() ? song->ID3Track() != 0 : trackShown))
            width = CMP3File::kCommentWidthWithTrack;
        // The strictest song wins: the first song sets the width and each later one can only lower
        // it. If every song has an ID3v2 tag (outside Year), bytes stays -1.
        limit.bytes = limit.bytes < 0 ? width : std::min(limit.bytes, width);
        // Each code page is listed once; the validator checks the text in every one of them.
        if (!limit.codePages.contains(song->CodePage()))
            limit.codePages.append(song->CodePage());
    }
    return limit;
}

QString CTagSelection::tagSummary() const
{
    // The front song is compared with itself too, which always matches.
    const QString first = summaryOf(*mSongs.front());
    for (const CMP3FilePtr &song : mSongs) {
        if (summaryOf(*song) != first)
            return QStringLiteral("mixed tags");
    }
    return first;
}

QString CTagSelection::tagCounts() const
{
    // QMap keeps its keys sorted, so the lines come in alphabetical order of the summaries.
    QMap<QString, int> counts;
    for (const CMP3FilePtr &song : mSongs)
        ++counts[summaryOf(*song)];
    // One kind of tag, or none, gives "": there is nothing to break down.
    if (counts.size() < 2)
        return QString();
    QStringList lines;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        lines.append(QStringLiteral("%1: %2 %3").arg(it.key()).arg(it.value()).arg(it.value() == 1 ? u"song" : u"songs"));
    return lines.join(QLatin1Char('\n'));
}

QString CTagSelection::v1Note(Field field) const
{
    const std::optional<CMP3File::TextField> v1 = v1Field(field);
    if (!v1)
        return QString();
    int differing = 0;
    QString copy;
    bool cut = false;
    for (const CMP3FilePtr &song : mSongs) {
        // Only songs that carry both tags can hold a differing ID3v1 copy.
        if (song->ID3v2Version() == 0 || !song->HasID3v1())
            continue;
        const QString shown = Shown(*song, field);
        const QString text = song->ID3v1Text(*v1);
        if (text == shown)
            continue;
        ++differing;
        // copy and cut keep the last differing song's values; they are shown only when there is
        // one song.
        copy = text;
        // A copy counts as cut when it is a nonempty start of the shown text: "Long Title" against
        // a copy "Long Ti" is cut.
        cut = !text.isEmpty() && shown.startsWith(text);
    }
    if (differing == 0)
        return QString();
    if (!several())
        return QStringLiteral("The ID3v1 tag holds \"%1\" (%2).").arg(copy, cut ? u"cut" : u"differs");
    return QStringLiteral("The ID3v1 tag of %1 of the %2 songs holds a cut or other value.").arg(differing).arg(count());
}

bool CTagSelection::genreStorable(const QString &genre) const
{
    // GetGenreID returning 255 means the text is not one of the ID3v1 genre names.
    return mWithoutID3v2 == 0 || genre.isEmpty() || CMP3File::GetGenreID(genre) != 255;
}

ID3TagEdit CTagSelection::EditFor(const CMP3File &song, const Changes &changes)
{
    ID3TagEdit edit;
    edit.Title = changes[Title];
    edit.Artist = changes[Artist];
    edit.Album = changes[Album];
    edit.Year = changes[Year];
    edit.Comment = changes[Comment];
    // The genre is touched only when its box changed.
    if (const std::optional<QString> &genre = changes[Genre]) {
        if (song.ID3v2Version() != 0) {
            edit.Genre = *genre;
            // No genre at all: the ID3v1 copy must not show through the empty frame.
            if (genre->isEmpty())
                edit.GenreID = 255;
        } else {
            edit.GenreID = CMP3File::GetGenreID(*genre); // "" is 255: no genre
        }
    }
    if (const std::optional<QString> &track = changes[Track])
        edit.Track = static_cast<quint8>(track->toUInt()); // "" is 0: no track
    return edit;
}
