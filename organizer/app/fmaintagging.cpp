// The main window's part in tagging many songs: the selected rows go to the tag editor
// together, a save of several songs refreshes the tree and the list once and keeps the
// selection, the list's popup numbers tracks, and Ctrl+Z (or the popup's "Undo") puts
// back the tags of the last save. The work lives in CTagSaver, CUndoStack and RunTagSaver.
#include "fmain.h"

#include "csonglistmodel.h"
#include "ctagsaver.h"
#include "cundostack.h"
#include "id3editor.h"
#include "mmessage.h"
#include "msavetags.h"
#include "songlistview.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSet>

#include <algorithm>
#include <unordered_set>

namespace vamlox {

namespace {
constexpr int kMostTracks = 255;
} // namespace

void FMain::CreateTaggingCommands()
{
    mUndo = std::make_unique<CUndoStack>();
    mEditor->setUndoStack(mUndo.get());

    mPopupList->addSeparator();
    QAction *number = mPopupList->addAction(QStringLiteral("Number tracks"));
    number->setObjectName(QStringLiteral("mnuPListNumberTracks"));
    connect(number, &QAction::triggered, this, &FMain::NumberTracks);

    // One action for the popup item and Ctrl+Z anywhere in the window; a text box being
    // edited keeps Ctrl+Z for its own text.
    mUndoAction = new QAction(QStringLiteral("Undo"), this);
    mUndoAction->setObjectName(QStringLiteral("mnuPListUndo"));
    mUndoAction->setShortcut(QKeySequence::Undo);
    mUndoAction->setShortcutContext(Qt::WindowShortcut);
    addAction(mUndoAction);
    mPopupList->addAction(mUndoAction);
    connect(mUndoAction, &QAction::triggered, this, &FMain::Undo);
    UpdateUndoAction();

    connect(mList->selectionModel(), &QItemSelectionModel::selectionChanged, this, &FMain::SongSelectionChanged);
}

void FMain::UpdateUndoAction()
{
    mUndoAction->setEnabled(mUndo->canUndo());
}

std::vector<CMP3FilePtr> FMain::SelectedSongs() const
{
    std::vector<int> rows;
    for (const QModelIndex &selected : mList->selectionModel()->selectedRows())
        rows.push_back(selected.row());
    std::sort(rows.begin(), rows.end());
    std::vector<CMP3FilePtr> songs;
    songs.reserve(rows.size());
    for (int row : rows)
        songs.push_back(SongAtRow(row + 1));
    return songs;
}

bool FMain::ShowSeveralInEditor()
{
    const std::vector<CMP3FilePtr> songs = SelectedSongs();
    if (songs.size() < 2)
        return false;
    // The editor takes the songs it can write; with none, the first shows but cannot be
    // edited, as a single greyed row.
    std::vector<CMP3FilePtr> available = AvailableSongs(songs);
    if (available.size() < 2) {
        ShowInEditor(available.empty() ? songs.front() : available.front());
        return true;
    }
    mEditor->setMP3Files(std::move(available));
    mEditor->setEnabled(true);
    return true;
}

void FMain::SongSelectionChanged()
{
    // A single row keeps today's way: the row click shows it. Going from several rows to
    // one or none (Ctrl+click, a refill) shows the row left, so the editor never holds
    // songs that are no longer selected.
    if (ShowSeveralInEditor() || mEditor->MP3Files().size() < 2)
        return;
    const std::vector<CMP3FilePtr> songs = SelectedSongs();
    ShowInEditor(songs.empty() ? nullptr : songs.front());
}

void FMain::RefreshKeepingSelection(bool rebuildTree)
{
    std::unordered_set<const CMP3File *> selected;
    for (const CMP3FilePtr &song : SelectedSongs())
        selected.insert(song.get());
    const QModelIndex current = mList->currentIndex();
    const CMP3FilePtr currentSong = current.isValid() ? SongAtRow(current.row() + 1) : nullptr;

    if (rebuildTree)
        BuildTree();
    else
        FillSongList();

    // The same songs, wherever the refill put them, in runs of neighbouring rows.
    QItemSelection rows;
    int currentRow = -1;
    int runStart = -1;
    const int count = mListModel->rowCount();
    for (int row = 0; row <= count; ++row) {
        const CMP3File *song =
            row < count ? mListModel->index(row, 0).data(CSongListModel::SongRole).value<CMP3FilePtr>().get() : nullptr;
        if (song && song == currentSong.get())
            currentRow = row;
        const bool in = song && selected.count(song);
        if (in && runStart < 0)
            runStart = row;
        if (!in && runStart >= 0) {
            rows.select(mListModel->index(runStart, 0), mListModel->index(row - 1, 0));
            runStart = -1;
        }
    }
    QItemSelectionModel *selection = mList->selectionModel();
    if (currentRow >= 0)
        selection->setCurrentIndex(mListModel->index(currentRow, 0), QItemSelectionModel::NoUpdate);
    selection->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    mList->setFocus(Qt::OtherFocusReason);
}

void FMain::NumberTracks()
{
    const std::vector<CMP3FilePtr> songs = SelectedSongs();
    if (songs.empty())
        return;
    // Numbering the others alone would give them the wrong numbers: a selection with a
    // greyed song is not numbered at all.
    const std::size_t unavailable = songs.size() - AvailableSongs(songs).size();
    if (unavailable == songs.size()) {
        MsgBox(this, UnavailableReason(true), MessageIcon::Warning);
        return;
    }
    if (unavailable > 0) {
        MsgBox(this,
               QStringLiteral("%1 of the %2 selected songs are unavailable: their music folder is missing. Tracks are "
                              "numbered only when every selected song can be written.")
                   .arg(unavailable)
                   .arg(songs.size()),
               MessageIcon::Warning);
        return;
    }
    if (songs.size() > std::size_t(kMostTracks)) {
        MsgBox(this,
               QStringLiteral("%1 songs are selected; tracks can be numbered on at most %2 songs (a track is a "
                              "number from 1 to %2).")
                   .arg(songs.size())
                   .arg(kMostTracks),
               MessageIcon::Warning);
        return;
    }
    CTagSaver saver(CTagSaver::Numbering(songs));
    if (!ReserveUndo(this, saver, mUndo.get()))
        return;
    RunTagSaver(this, saver, mUndo.get());
    UpdateUndoAction();
    RefreshKeepingSelection(false); // a track moves no song in the tree
    mEditor->setMP3Files(std::vector<CMP3FilePtr>(mEditor->MP3Files()));
}

void FMain::Undo()
{
    if (!mUndo->canUndo())
        return;
    CUndoStack::Entry last = mUndo->takeLast();
    // A refresh since the save made new song objects for the same files: those are read
    // again once their files were put back.
    std::unordered_set<const CMP3File *> saved;
    QSet<QByteArray> paths;
    for (const CUndoStack::Song &song : last.songs) {
        saved.insert(song.song.get());
        paths.insert(song.song->Filename());
    }
    CTagSaver saver(std::move(last));
    RunTagSaver(this, saver, mUndo.get()); // a cancelled undo keeps the songs it did not reach
    for (const CMP3FilePtr &song : mLibrary->items()) {
        if (!saved.count(song.get()) && paths.contains(song->Filename()))
            song->LoadID3Tag();
    }
    UpdateUndoAction();
    RefreshKeepingSelection(true);
    mEditor->setMP3Files(std::vector<CMP3FilePtr>(mEditor->MP3Files()));
}

} // namespace vamlox
