#include "ctagsaver.h"

#include <QStringList>

#include <algorithm>

namespace {
constexpr int kListedFailures = 20;
} // namespace

CTagSaver::CTagSaver(std::vector<SongEdit> edits) : mEdits(std::move(edits))
{
    std::erase_if(mEdits, [](const SongEdit &e) { return !e.song; });
}

std::vector<CTagSaver::SongEdit> CTagSaver::Numbering(const std::vector<CMP3FilePtr> &songs)
{
    std::vector<SongEdit> edits;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        ID3TagEdit edit;
        edit.Track = quint8(i + 1);
        edit.TrackTotal = int(songs.size());
        edits.push_back({songs[i], edit});
    }
    return edits;
}

CTagSaver::CTagSaver(CUndoStack::Entry undo) : mRestoring(true), mUndo(std::move(undo))
{
    std::erase_if(mUndo.songs, [](const CUndoStack::Song &s) { return !s.song; });
}

void CTagSaver::writeNext()
{
    if (finished())
        return;
    const int index = mPosition++;
    if (mRestoring) {
        const CUndoStack::Song &song = mUndo.songs[std::size_t(index)];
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
    std::optional<CMP3File::TagBytes> before = edit.song->ReadTagBytes();
    if (!edit.song->setID3Tag(edit.edit)) {
        fail(edit.song);
        return;
    }
    ++mWritten;
    if (!edit.song->Filename().isEmpty())
        mUndo.songs.push_back({edit.song, std::move(before)});
}

void CTagSaver::fail(const CMP3FilePtr &song)
{
    const CMP3File::WriteError error = song->LastWriteError();
    if (error == CMP3File::WriteError::ChangedOnDisk)
        ++mReadAgain;
    mFailures.push_back({song, Reason(error)});
}

void CTagSaver::writeAll()
{
    while (!finished())
        writeNext();
}

CUndoStack::Entry CTagSaver::undoEntry() const
{
    if (!mRestoring)
        return mUndo;
    CUndoStack::Entry rest;
    rest.songs.assign(mUndo.songs.begin() + std::min<std::size_t>(std::size_t(mPosition), mUndo.songs.size()),
                      mUndo.songs.end());
    return rest;
}

QString CTagSaver::Reason(CMP3File::WriteError error)
{
    switch (error) {
    case CMP3File::WriteError::NotTheFile:
        return QStringLiteral("the file is gone or was replaced");
    case CMP3File::WriteError::ChangedOnDisk:
        return QStringLiteral("the file was changed on disk; its tags were read again");
    case CMP3File::WriteError::LinkOutside:
        return QStringLiteral("a link to a file outside the music folder");
    case CMP3File::WriteError::HardLinked:
        return QStringLiteral("the tag would have to grow and the file has several hard links");
    case CMP3File::WriteError::Failed:
    case CMP3File::WriteError::None:
        break;
    }
    return QStringLiteral("could not be written (read-only, or the disk is full)");
}

QString CTagSaver::failureMessage() const
{
    if (mFailures.empty())
        return QString();
    QStringList lines;
    lines.append(QStringLiteral("%1 of %2 %3 could not be %4.")
                     .arg(mFailures.size())
                     .arg(count())
                     .arg(count() == 1 ? u"song" : u"songs")
                     .arg(mRestoring ? u"put back" : u"written"));
    // The paths listed under their reasons, in the order the reasons first came.
    QList<std::pair<QString, QStringList>> groups;
    for (std::size_t i = 0; i < mFailures.size() && i < std::size_t(kListedFailures); ++i) {
        const Failure &failure = mFailures[i];
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == failure.reason; });
        if (group == groups.end())
            group = groups.insert(groups.end(), {failure.reason, {}});
        group->second.append(failure.song->DisplayFilename());
    }
    for (const auto &[reason, paths] : groups) {
        lines.append(reason.left(1).toUpper() + reason.mid(1) + QLatin1Char(':'));
        lines.append(paths);
    }
    if (mFailures.size() > std::size_t(kListedFailures))
        lines.append(QStringLiteral("…"));
    return lines.join(QLatin1Char('\n'));
}
