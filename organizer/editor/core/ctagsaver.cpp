/*
 * Runs either a save or an undo over many songs, one song per writeNext call, counting the
 * position, the songs written, those changed on disk and the failures. A save walks mEdits and
 * collects each written song's earlier tag bytes into mUndo while mKeeping holds. An undo walks
 * mUndo.songs and puts each song's bytes back. A save expects reserveUndo first, which sets
 * mKeeping and mUndoRoom from the stack's free room, then writeNext or writeAll, then keepUndo.
 * undoEntry and failureMessage read the results afterwards.
 */
#include "ctagsaver.h"

#include <QStringList>

#include <algorithm>

namespace {
// The number of paths failureMessage lists before it ends with "…".
constexpr int kListedFailures = 20;
} // namespace

CTagSaver::CTagSaver(std::vector<SongEdit> edits) : mEdits(std::move(edits))
{
    // Songs that are null are dropped, so count() covers only real songs and every later step may
    // dereference edit.song.
    std::erase_if(mEdits, [](const SongEdit &e) { return !e.song; });
}

std::vector<CTagSaver::SongEdit> CTagSaver::Numbering(const std::vector<CMP3FilePtr> &songs)
{
    std::vector<SongEdit> edits;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        ID3TagEdit edit;
        // Numbers start at 1 in list order: with 12 songs they get 1/12 through 12/12.
        edit.Track = quint8(i + 1);
        edit.TrackTotal = int(songs.size());
        edits.push_back({songs[i], edit});
    }
    return edits;
}

CTagSaver::CTagSaver(CUndoStack::Entry undo) : mRestoring(true), mUndo(std::move(undo))
{
    // Null songs are dropped here too, so writeNext and undoBytes never dereference a null
    // pointer.
    std::erase_if(mUndo.songs, [](const CUndoStack::Song &s) { return !s.song; });
}

void CTagSaver::writeNext()
{
    if (finished())
        return;
    // The position advances before the write, so a song that fails still counts as dealt with and
    // is never tried again.
    const int index = mPosition++;
    if (mRestoring) {
        const CUndoStack::Song &song = mUndo.songs[std::size_t(index)];
        // Without the earlier bytes there is nothing to put back: the song is reported and its
        // file is left untouched.
        if (!song.before) {
            mFailures.push_back({song.song, QStringLiteral("its tag could not be read before the save")});
        } else if (!song.song->RestoreTagBytes(*song.before)) {
            fail(song.song);
        } else {
            ++mWritten;
        }
        return;
    }
    const SongEdit &edit = mEdits[std::size_t(index)];
    // Read before the write, through the same checks: a song whose bytes cannot be read
    // is still saved, but its undo will say that it cannot be put back.
    std::optional<CMP3File::TagBytes> before = mKeeping ? edit.song->ReadTagBytes() : std::nullopt;
    // A failed write changed nothing, so it gets no undo record.
    if (!edit.song->setID3Tag(edit.edit)) {
        fail(edit.song);
        return;
    }
    ++mWritten;
    // This is the same test undoBytes uses: only songs with a file name were counted in the
    // reserved room.
    if (!mKeeping || edit.song->Filename().isEmpty())
        return;
    CUndoStack::Song kept{edit.song, std::move(before)};
    // This is a running total checked against the room reserved: with 1000 bytes of room, a first
    // song of 600 is kept, and a second of 500 makes 1100, which ends keeping.
    mUndoBytes += kept.bytes();
    if (mUndoBytes > mUndoRoom) {
        // The files' tags grew since they were read: the save goes on, but cannot be undone.
        mKeeping = false;
        // shrink_to_fit also frees the memory the bytes collected so far held.
        mUndo.songs.clear();
        mUndo.songs.shrink_to_fit();
        return;
    }
    mUndo.songs.push_back(std::move(kept));
}

qint64 CTagSaver::undoBytes() const
{
    qint64 bytes = 0;
    // An undo reports the bytes of what it still holds.
    if (mRestoring)
        return mUndo.bytes();
    for (const SongEdit &edit : mEdits) {
        if (!edit.song->Filename().isEmpty())
            bytes += CUndoStack::Footprint(edit.song->ID3v2Size() + (edit.song->HasID3v1() ? 128 : 0));
    }
    return bytes;
}

bool CTagSaver::reserveUndo(CUndoStack &undo)
{
    if (mRestoring)
        return true;
    // makeRoom may drop older saves from the stack to fit this one.
    mKeeping = undo.makeRoom(undoBytes());
    // The room left after makeRoom is at least the estimate, and writeNext stops keeping if the
    // real bytes outgrow it.
    mUndoRoom = mKeeping ? undo.budget() - undo.bytes() : 0;
    return mKeeping;
}

void CTagSaver::keepUndo(CUndoStack &undo) const
{
    if (mKeeping)
        undo.push(undoEntry());
    else if (mWritten > 0)
        undo.clear();
}

void CTagSaver::fail(const CMP3FilePtr &song)
{
    const CMP3File::WriteError error = song->LastWriteError();
    // Only files changed on disk count here; readAgain reports them.
    if (error == CMP3File::WriteError::ChangedOnDisk)
        ++mReadAgain;
    mFailures.push_back({song, song->LastWriteReason()});
}

void CTagSaver::writeAll()
{
    while (!finished())
        writeNext();
}

CUndoStack::Entry CTagSaver::undoEntry() const
{
    // A save hands over everything it kept.
    if (!mRestoring)
        return mUndo;
    CUndoStack::Entry rest;
    // An undo hands over the songs from mPosition on: cancelled after 3 of 10 songs, songs 4 to 10
    // remain; min keeps the start within the list.
    rest.songs.assign(mUndo.songs.begin() + std::min<std::size_t>(std::size_t(mPosition), mUndo.songs.size()),
                      mUndo.songs.end());
    return rest;
}

QString CTagSaver::failureMessage() const
{
    if (mFailures.empty())
        return QString();
    QStringList lines;
    // For example: "2 of 5 songs could not be written."
    lines.append(QStringLiteral("%1 of %2 %3 could not be %4.")
                     .arg(mFailures.size())
                     .arg(count())
                     .arg(count() == 1 ? u"song" : u"songs")
                     .arg(mRestoring ? u"put back" : u"written"));
    // The paths listed under their reasons, in the order the reasons first came.
    QList<std::pair<QString, QStringList>> groups;
    // Only the first kListedFailures failures are grouped; the rest show as "…" below.
    for (std::size_t i = 0; i < mFailures.size() && i < std::size_t(kListedFailures); ++i) {
        const Failure &failure = mFailures[i];
        // A linear search in a list, not a map, keeps the reasons in the order they first came.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == failure.reason; });
        if (group == groups.end())
            group = groups.insert(groups.end(), {failure.reason, {}});
        group->second.append(failure.song->DisplayFilename());
    }
    for (const auto &[reason, paths] : groups) {
        // The reason's first letter is capitalised for its heading: "x y" becomes "X y:".
        lines.append(reason.left(1).toUpper() + reason.mid(1) + QLatin1Char(':'));
        lines.append(paths);
    }
    if (mFailures.size() > std::size_t(kListedFailures))
        lines.append(QStringLiteral("…"));
    return lines.join(QLatin1Char('\n'));
}
