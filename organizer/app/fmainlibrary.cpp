// The main window's side of the library cache: a start shows the cached library at once,
// then a check on another thread brings it up to date (clibrarycheck.h) and its result is
// applied in one step; the cache is written after every scan and check, and when the
// window closes after a tag was saved. Songs shown from the cache are handed to no player
// or playlist before that first check has confirmed their files: a hand-over asked for
// meanwhile waits for the check's end and then takes the songs it confirmed.
#include "fmain.h"

#include "cenumfile.h"
#include "clibrarycache.h"
#include "clibrarycheck.h"
#include "clibrarytreemodel.h"
#include "csonglistmodel.h"
#include "id3editor.h"
#include "mdirectorylist.h"
#include "mcollation.h"
#include "mfilelocations.h"
#include "mmessage.h"
#include "mrunoncores.h"
#include "msettings.h"
#include "msonglist.h"
#include "songlistview.h"

#include <QHash>
#include <QItemSelectionModel>
#include <QLabel>
#include <QScrollBar>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>

namespace vamlox {

namespace {
// What the check hands back to the window's thread.
struct CheckJob
{
    std::atomic<int> checked{0};
    CLibraryCheck::Result result;
    std::shared_ptr<CBackgroundJob> running;
};

// The music folders as the setting lists them (a folder may be relative).
QByteArrayList settingFolders()
{
    return MusicFolders();
}

CodePageId tagCodePage()
{
    return CodePageByName(GetAppSettingText(ID3Encoding));
}
} // namespace

struct FMain::LibraryCheckState
{
    ~LibraryCheckState()
    {
        if (check)
            check->running->Wait();
        for (const std::shared_ptr<CBackgroundJob> &save : saves)
            save->Wait();
    }
    // Receives the check's end on the window's thread; gone with the state.
    QObject context;
    QTimer progress;
    std::shared_ptr<CheckJob> check;
    std::optional<bool> again; // a check asked for while one ran: every tag or not
    std::unordered_set<const CMP3File *> unavailable;
    std::vector<std::shared_ptr<CBackgroundJob>> saves;
    // The library shown is the cache's, not yet confirmed by a check; the hand-overs asked
    // for meanwhile, in order.
    bool unconfirmed = false;
    std::vector<std::function<void()>> waiting;
    bool edited = false; // a tag was saved since the cache was last written
    QByteArray keptOrder; // the signature of the list order the cache holds ("" for none)
};

FMain::LibraryCheckState &FMain::checkState()
{
    if (!mCheck) {
        mCheck = std::make_shared<LibraryCheckState>();
        mCheck->progress.setInterval(100);
        connect(&mCheck->progress, &QTimer::timeout, this, [this] {
            if (mCheck->check)
                mCount->setText(CheckProgressText(mCheck->check->checked.load()));
        });
        connect(mEditor, &ID3Editor::ID3TagChanged, &mCheck->context, [this] { mCheck->edited = true; });
        mListModel->setUnavailable([this](const CMP3File &song) { return IsUnavailable(&song); });
    }
    return *mCheck;
}

bool FMain::IsChecking() const
{
    return mCheck && mCheck->check;
}

bool FMain::IsUnavailable(const CMP3File *song) const
{
    return mCheck && mCheck->unavailable.count(song) != 0;
}

CMP3Playlist FMain::AvailableSongs(const CMP3Playlist &songs) const
{
    if (!mCheck || mCheck->unavailable.empty())
        return songs;
    CMP3Playlist available;
    for (const CMP3FilePtr &song : songs.items()) {
        if (!IsUnavailable(song.get()))
            available.AddMP3(song);
    }
    return available;
}

std::vector<CMP3FilePtr> FMain::AvailableSongs(const std::vector<CMP3FilePtr> &songs) const
{
    std::vector<CMP3FilePtr> available;
    available.reserve(songs.size());
    for (const CMP3FilePtr &song : songs) {
        if (!IsUnavailable(song.get()))
            available.push_back(song);
    }
    return available;
}

QString FMain::UnavailableReason(bool selected)
{
    return selected ? QStringLiteral("The selected songs are unavailable: their music folder is missing.")
                    : QStringLiteral("The songs shown are unavailable: their music folder is missing.");
}

std::optional<CMP3Playlist> FMain::SongsToHandOn(const CMP3Playlist &songs, bool selected, const QString &failure)
{
    CMP3Playlist available = AvailableSongs(songs);
    if (songs.Count() == 0 || available.Count() > 0)
        return available;
    const QString reason = UnavailableReason(selected);
    MsgBox(this, failure.isEmpty() ? reason : failure + QStringLiteral("\n\n") + reason, MessageIcon::Warning);
    return std::nullopt;
}

QByteArrayList FMain::AbsoluteMusicFolders() const
{
    return CEnumFile::AbsoluteRoots(settingFolders());
}

void FMain::WhenConfirmed(const CMP3Playlist &songs, std::function<void(const CMP3Playlist &)> handOver)
{
    if (!mCheck || !mCheck->unconfirmed) {
        handOver(songs);
        return;
    }
    // The songs by path: a song the check read again is a new object for the same file.
    QByteArrayList paths;
    for (const CMP3FilePtr &song : songs.items())
        paths.append(song->Filename());
    mCheck->waiting.push_back([this, paths, handOver = std::move(handOver)] {
        QHash<QByteArray, CMP3FilePtr> byPath;
        for (const CMP3FilePtr &song : mLibrary->items())
            byPath.insert(song->Filename(), song); // nested folders: any of one file's songs will do
        CMP3Playlist confirmed;
        for (const QByteArray &path : paths) {
            if (const CMP3FilePtr song = byPath.value(path))
                confirmed.AddMP3(song);
        }
        handOver(confirmed);
    });
}

bool FMain::StartFromCache()
{
    const CLibraryCache cache(LibraryCachePath());
    cache.RemoveLeftovers();
    std::optional<CLibraryCache::Library> cached = cache.Load();
    // A cache of other folders or another code page would show songs the settings no
    // longer ask for: then the start scans, as without a cache. Folders compare in their
    // absolute form: a relative one from another working directory is another folder.
    const QByteArrayList folders = AbsoluteMusicFolders();
    if (!cached || cached->folders != folders || cached->songs.CodePage() != tagCodePage())
        return false;
    checkState().unconfirmed = true;
    mLibrary = std::make_shared<CMP3Playlist>(std::move(cached->songs));
    mHadFolders = !folders.join().isEmpty();
    mScannedDirectories = JoinDirectories(settingFolders());
    // The list's order as the last run sorted it, unless the sort, the format or the
    // language has changed since.
    checkState().keptOrder = cached->order.signature;
    if (cached->order.signature != ListOrderSignature(GetAppSettingText(InterfaceDisplayFormat)))
        cached->order.rows.clear();
    BuildTree(std::move(cached->order.rows));
    CheckLibrary();
    return true;
}

void FMain::CheckLibrary(bool everyTag)
{
    LibraryCheckState &state = checkState();
    if (state.check) {
        state.again = state.again.value_or(false) || everyTag;
        return;
    }
    // What the check compares is taken here, from the songs on this thread.
    const QByteArrayList folders = AbsoluteMusicFolders();
    auto check = std::make_shared<CLibraryCheck>(*mLibrary, folders, tagCodePage(),
                                                 everyTag ? CLibraryCheck::Reading::Every
                                                          : CLibraryCheck::Reading::Changed);
    auto job = std::make_shared<CheckJob>();
    state.check = job;
    mCount->setText(CheckProgressText(0));
    state.progress.start();
    QObject *context = &state.context;
    // The window's state waits for the check before it goes, so the queued call below
    // never reaches a window that is gone.
    job->running = RunInBackground([job, check, context, this] {
        job->result = check->Run([job](int songs) { job->checked.store(songs); });
        QMetaObject::invokeMethod(context, [this] { CheckEnded(); }, Qt::QueuedConnection);
    });
    mHadFolders = !folders.join().isEmpty();
    mScannedDirectories = JoinDirectories(settingFolders());
}

void FMain::CheckEnded()
{
    LibraryCheckState &state = checkState();
    const std::shared_ptr<CheckJob> job = std::move(state.check);
    state.progress.stop();
    if (!job)
        return;
    CLibraryCheck::Result &result = job->result;
    const bool changed = result.read > 0 || result.dropped > 0 || result.unavailable != state.unavailable;
    // Nothing changed: the library, the tree and the list stay as they are (a big list is
    // not sorted again for nothing).
    if (changed || result.library.items() != mLibrary->items())
        ApplyCheck(result);
    else
        ShowSongCount(); // in place of "Checking…"
    if (changed || state.edited)
        SaveLibraryCache();
    // The songs are confirmed now: what waited for them is handed over.
    state.unconfirmed = false;
    for (const std::function<void()> &handOver : std::exchange(state.waiting, {}))
        handOver();
    emit libraryChecked();
    if (state.again) {
        const bool everyTag = *state.again;
        state.again.reset();
        CheckLibrary(everyTag);
    }
}

void FMain::ApplyCheck(CLibraryCheck::Result &result)
{
    LibraryCheckState &state = checkState();
    // What the user looks at, to be found again in the new library by path.
    const CMP3FilePtr edited = mEditor->MP3File();
    QSet<QByteArray> selected;
    for (const QModelIndex &row : mList->selectionModel()->selectedRows()) {
        if (const CMP3FilePtr song = SongAtRow(row.row() + 1))
            selected.insert(song->Filename());
    }
    const CMP3FilePtr current = mList->currentIndex().isValid() ? SongAtRow(mList->currentIndex().row() + 1) : nullptr;
    const QByteArray currentPath = current ? current->Filename() : QByteArray();
    const int scroll = mList->verticalScrollBar()->value();

    mLibrary = std::make_shared<CMP3Playlist>(std::move(result.library));
    state.unavailable = std::move(result.unavailable);
    BuildTree();

    QItemSelectionModel *selection = mList->selectionModel();
    if (!selected.isEmpty() || !currentPath.isEmpty()) {
        QItemSelection rows;
        QModelIndex currentRow;
        for (int row = 0; row < mListModel->rowCount(); ++row) {
            const CMP3FilePtr song = SongAtRow(row + 1);
            if (!song)
                continue;
            if (selected.contains(song->Filename()))
                rows.select(mListModel->index(row, 0), mListModel->index(row, CSongListModel::ColumnCount - 1));
            if (!currentRow.isValid() && song->Filename() == currentPath)
                currentRow = mListModel->index(row, 0);
        }
        if (currentRow.isValid())
            selection->setCurrentIndex(currentRow, QItemSelectionModel::NoUpdate);
        selection->select(rows, QItemSelectionModel::ClearAndSelect);
    }
    mList->verticalScrollBar()->setValue(scroll);

    // The editor keeps its song; one read again is shown anew (an edit in progress stays).
    if (edited && !edited->Filename().isEmpty() && !mEditor->editing()) {
        CMP3FilePtr now;
        for (const CMP3FilePtr &song : mLibrary->items()) {
            if (song == edited || (!now && song->Filename() == edited->Filename()))
                now = song;
            if (song == edited)
                break;
        }
        if (now != edited)
            mEditor->setMP3File(now);
        mEditor->setEnabled(!now || !IsUnavailable(now.get()));
    }
}

void FMain::SaveLibraryCache()
{
    LibraryCheckState &state = checkState();
    state.edited = false;
    // The songs are read here, on their thread; the file is written on another.
    // The list's order goes with the library when the list shows the whole of it, sorted.
    CLibraryCache::ListOrder order;
    if (const std::vector<int> *sorted = LibraryListOrder())
        order = {ListOrderSignature(mListFormat), *sorted};
    state.keptOrder = order.signature;
    auto contents =
        std::make_shared<CLibraryCache::Contents>(CLibraryCache::Take(*mLibrary, AbsoluteMusicFolders(), std::move(order)));
    // One write after the other, so the newest contents are the ones that stay.
    const std::shared_ptr<CBackgroundJob> previous = state.saves.empty() ? nullptr : state.saves.back();
    std::erase_if(state.saves, [](const std::shared_ptr<CBackgroundJob> &save) { return save->Done(); });
    const QString path = LibraryCachePath();
    state.saves.push_back(RunInBackground([contents, previous, path] {
        if (previous)
            previous->Wait();
        CLibraryCache(path).Save(*contents);
    }));
}

const std::vector<int> *FMain::LibraryListOrder() const
{
    return mListModel->songs() == mLibrary.get() ? mListModel->SortedRows() : nullptr;
}

QByteArray FMain::ListOrderSignature(const QString &formatText) const
{
    const QByteArray format = formatText.toUtf8();
    return "column " + QByteArray::number(mListModel->sortColumn())
        + (mListModel->sortOrder() == Qt::DescendingOrder ? " descending" : " ascending") + "; format "
        + QByteArray::number(format.size()) + ':' + format + "; collation " + CollationSignature();
}

void FMain::LibraryClosing()
{
    // Tags saved since the last write: their songs' entries are written now. (Were the
    // program to end before, the next check reads those files again: a save changes
    // their modification time.)
    // So are the list's order after a sort other than the one the cache holds, so that the
    // next start need not sort.
    if (!mCheck || mCheck->check)
        return;
    const bool sortedOtherwise = LibraryListOrder() && ListOrderSignature(mListFormat) != mCheck->keptOrder;
    if (mCheck->edited || sortedOtherwise)
        SaveLibraryCache();
}

} // namespace vamlox
