/*
 * Keeps a song table's rows as two index lists over one shared collection. mSorted holds every
 * fill index in the sort's order, and mOrder holds the subset the filter shows, so each view row
 * maps to a fill index through mOrder. Fill resets both lists and may take a saved order; sort and
 * the filter rebuild mOrder through setOrder, which moves persistent indexes with their songs. A
 * small fill is matched at once; a bigger one is matched on another thread, whose result comes
 * back queued to filterJobDone and is dropped when mFill or the wanted words have moved on.
 */
#include "csonglistmodel.h"

#include "mshowntext.h"
#include "msonglist.h"

#include <algorithm>
#include <numeric>

namespace {
// Shared by RowKey, RowOfKey and RowKeyRole so a key written by one is read back by the other:
// fill index 4 gives "IDX5".
const QString kRowKeyPrefix = QStringLiteral("IDX");
} // namespace

CSongListModel::CSongListModel(QObject *parent) : QAbstractTableModel(parent) {}

CSongListModel::~CSongListModel()
{
    // The filter running elsewhere reports to this model: it ends before the model goes.
    if (mJobRunning)
        mJobRunning->Wait();
}

void CSongListModel::setUnavailable(Unavailable unavailable)
{
    mUnavailable = std::move(unavailable);
    // The guard keeps index(-1, ...) out of the signal for an empty model; both roles are named so
    // views reading either one redraw greyed rows.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {UnavailableRole, Qt::ForegroundRole});
}

void CSongListModel::Fill(std::shared_ptr<const CMP3Playlist> songs, const Formatter &format, std::vector<int> sorted)
{
    beginResetModel();
    mSongs = std::move(songs);
    mFormat = format;
    // The keys belong to the old songs; mSortKeysColumn at -1 makes the next sortRows build them
    // again.
    mSortKeys = CollationKeys();
    mSortKeysColumn = -1;
    // The old matcher read the old fill's texts; search() makes a new one when it is next needed.
    mSearch.reset();
    // Bumping mFill makes filterJobDone drop a result from a job started for an earlier fill.
    ++mFill;
    // The words typed last are matched against the new songs right here, whatever the fill size;
    // empty flags mean every row is shown.
    mWords = mWantedWords;
    mShown = mWords.empty() ? std::vector<char>() : search().Match(mWords);
    // The given order is taken only when it covers exactly this fill and a column sort is active:
    // 10 entries for 12 songs fall through to sortRows.
    if (!sorted.empty() && sorted.size() == fillSize() && mSortColumn >= 0 && mSortColumn < ColumnCount) {
        mSorted = std::move(sorted);
        mOrder = shownOrder();
    } else {
        sortRows();
    }
    endResetModel();
}

const CSongFilter &CSongListModel::search()
{
    // Built once per fill; it reads texts through columnText. Being shared, a background job can
    // keep its own copy alive after Fill resets mSearch.
    if (!mSearch) {
        mSearch = std::make_shared<const CSongFilter>(
            fillSize(), int(ColumnCount), [this](std::size_t row, int column) { return columnText(row, column); });
    }
    return *mSearch;
}

void CSongListModel::setFilterText(const QString &typed)
{
    mFilterText = typed;
    CSongFilter::Words words = CSongFilter::WordsOf(typed);
    mWantedWords = words;
    // mWantedWords is already updated, so a running job's result for older words will not be
    // shown.
    if (words == mWords)
        return; // a job still running for other words is dropped when it ends
    // Clearing the filter, or a fill of at most kFilterOnThisThread songs, is matched
    // synchronously.
    if (words.empty() || fillSize() <= kFilterOnThisThread) {
        // Typing on only looks at the rows still shown.
        const bool narrower = !mWords.empty() && CSongFilter::Narrows(words, mWords);
        std::vector<char> flags = words.empty() ? std::vector<char>() : search().Match(words, narrower ? &mShown : nullptr);
        showMatches(words, std::move(flags));
        return;
    }
    // Only one job runs at a time. Newer words wait in mWantedWords, and filterJobDone starts the
    // next job with the last ones, skipping those typed in between.
    if (!mJobRunning)
        startFilterJob();
}

void CSongListModel::startFilterJob()
{
    search(); // made here: the songs are read on this thread only
    // Records what the job was started for; filterJobDone compares it with the state when the job
    // ends.
    mJob = FilterJob{mWantedWords, mFill};
    std::shared_ptr<const std::vector<char>> within;
    // The narrowing flags are copied, since showMatches on this thread may replace mShown while
    // the job reads them.
    if (!mWords.empty() && CSongFilter::Narrows(mWantedWords, mWords))
        within = std::make_shared<const std::vector<char>>(mShown);
    // The job holds its own copies of the matcher, words and flags; only the queued call touches
    // the model.
    mJobRunning = RunInBackground([this, search = mSearch, words = mWantedWords, within] {
        std::vector<char> flags = search->Match(words, within.get());
        // The queued connection runs filterJobDone in this object's thread, so model state changes
        // only there.
        QMetaObject::invokeMethod(
            this, [this, flags = std::move(flags)]() mutable { filterJobDone(std::move(flags)); }, Qt::QueuedConnection);
    });
}

void CSongListModel::filterJobDone(std::vector<char> flags)
{
    // Cleared first so that setFilterText can tell no job is running.
    mJobRunning.reset();
    // Shown only if no Fill happened since (mFill unchanged) and no other words were typed
    // meanwhile.
    if (mJob.fill == mFill && mJob.words == mWantedWords)
        showMatches(mJob.words, std::move(flags));
    // Words typed while the job ran and not yet shown: empty words are shown at once, and others
    // get a new job.
    if (mWantedWords != mWords) {
        if (mWantedWords.empty()) // cleared while the job ran
            showMatches({}, {});
        else
            startFilterJob();
    }
}

void CSongListModel::showMatches(const CSongFilter::Words &words, std::vector<char> flags)
{
    mWords = words;
    mShown = std::move(flags);
    // Rows appear and vanish rather than move; setOrder carries selections to their songs' new
    // rows or drops them.
    setOrder(shownOrder(), QAbstractItemModel::NoLayoutChangeHint);
    emit filterApplied();
}

CMP3Playlist CSongListModel::ShownSongs() const
{
    CMP3Playlist songs;
    for (std::size_t i = 0; i < fillSize(); ++i) {
        // Walking the fill rather than mOrder gives the collection's order, not the sort's; empty
        // mShown means unfiltered.
        if (mShown.empty() || mShown[i])
            songs.AddMP3(mSongs->item(int(i) + 1));
    }
    return songs;
}

QString CSongListModel::columnText(std::size_t fillIndex, int column) const
{
    const CMP3File &song = *mSongs->items()[fillIndex];
    // Filename text comes from the song. Any other column's text is appended by the formatter into
    // an empty string, and stays empty without one.
    if (column == Filename)
        return song.DisplayFilename();
    QString text;
    if (mFormat)
        mFormat(song, text);
    return text;
}

void CSongListModel::makeSortKeys()
{
    const int column = mSortColumn;
    // Keys cover every fill entry, shown or not, so a filter change never needs new keys, and a
    // reversed direction reuses them.
    mSortKeys = CollationKeys(fillSize(), [this, column](std::size_t i) { return columnText(i, column); });
    mSortKeysColumn = column;
}

void CSongListModel::sortRows()
{
    // Without a valid sort column the order is the fill's own, e.g. 0,1,2 for three songs.
    if (mSortColumn < 0 || mSortColumn >= ColumnCount) {
        mSorted.resize(fillSize());
        std::iota(mSorted.begin(), mSorted.end(), 0);
    } else {
        if (mSortKeysColumn != mSortColumn)
            makeSortKeys();
        // Equal texts keep the order of the fill, in either direction.
        mSorted = CollatedOrder(mSortKeys, mSortOrder == Qt::DescendingOrder);
    }
    // No layout signal is sent here: Fill resets the model around it, and sort passes the result
    // through setOrder.
    mOrder = shownOrder();
}

const std::vector<int> *CSongListModel::SortedRows() const
{
    // mSorted follows every fill and sort.
    return mSortColumn >= 0 && mSortColumn < ColumnCount ? &mSorted : nullptr;
}

std::vector<int> CSongListModel::shownOrder() const
{
    // Filtering mSorted keeps the sort's order: sorted 2,0,1 with fill row 0 hidden gives 2,1.
    if (mShown.empty())
        return mSorted;
    std::vector<int> order;
    for (const int row : mSorted) {
        if (mShown[std::size_t(row)])
            order.push_back(row);
    }
    return order;
}

void CSongListModel::setOrder(std::vector<int> order, QAbstractItemModel::LayoutChangeHint hint)
{
    emit layoutAboutToBeChanged({}, hint);
    // Fill indexes of the persistent indexes are read through the old mOrder, before it is
    // replaced.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> fillIndexes;
    fillIndexes.reserve(std::size_t(before.size()));
    for (const QModelIndex &index : before)
        fillIndexes.push_back(mOrder[std::size_t(index.row())]);

    mOrder = std::move(order);

    // Selections and the current row follow their songs to the new positions.
    std::vector<int> shownAt(fillSize(), -1);
    // shownAt inverts mOrder; fill entries the filter hides keep -1.
    for (std::size_t row = 0; row < mOrder.size(); ++row)
        shownAt[std::size_t(mOrder[row])] = int(row);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int row = shownAt[std::size_t(fillIndexes[std::size_t(i)])];
        // A song no longer shown gets an invalid index, which clears its selection or current row.
        after.append(row < 0 ? QModelIndex() : index(row, before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, hint);
}

void CSongListModel::sort(int column, Qt::SortOrder order)
{
    mSortColumn = column;
    mSortOrder = order;
    // sortRows overwrites mOrder, but setOrder must read the old positions, so the old order is
    // put back and the new one is passed in.
    const std::vector<int> shownBefore = mOrder;
    sortRows(); // mSorted and mOrder anew
    std::vector<int> sorted = std::move(mOrder);
    mOrder = shownBefore;
    setOrder(std::move(sorted), QAbstractItemModel::VerticalSortHint);
    // The header icon keys depend on mSortColumn and mSortOrder, so every section is refreshed.
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

int CSongListModel::RowStartingWith(const QString &typed, int from) const
{
    const SearchForms forms;
    const std::string form = forms(typed);
    const int rows = rowCount();
    // An empty folded form has nothing to match and gives -1.
    if (form.empty() || rows == 0)
        return -1;
    // Clamped so an out-of-range start still searches; each shown row is visited once, e.g. from 3
    // of 5 rows: 3,4,0,1,2.
    from = std::clamp(from, 0, rows - 1);
    std::string text;
    for (int i = 0; i < rows; ++i) {
        const int row = (from + i) % rows;
        const std::size_t fillIndex = std::size_t(mOrder[std::size_t(row)]);
        // The filter's forms when it has made them, else the row's text folded here.
        if (mSearch) {
            if (mSearch->StartsWith(fillIndex, form))
                return row;
            continue;
        }
        text.clear();
        // Without a matcher, the Info text is folded into text and its prefix compared.
        forms.append(columnText(fillIndex, Info), text);
        if (text.compare(0, form.size(), form) == 0)
            return row;
    }
    return -1;
}

QString CSongListModel::RowKey(int row) const
{
    if (row < 0 || row >= rowCount())
        return QString();
    // The key holds the fill index, not the position, so it stays with the song across sorts and
    // filters.
    return kRowKeyPrefix + QString::number(mOrder[std::size_t(row)] + 1);
}

int CSongListModel::RowOfKey(const QString &key) const
{
    if (!key.startsWith(kRowKeyPrefix))
        return -1;
    bool ok = false;
    const int n = key.mid(kRowKeyPrefix.size()).toInt(&ok);
    // The range is the whole fill, not the shown rows: "IDX0", a non-number or n beyond the songs
    // give -1 here.
    if (!ok || n < 1 || std::size_t(n) > fillSize())
        return -1;
    // Linear search over the shown rows.
    const auto it = std::find(mOrder.begin(), mOrder.end(), n - 1);
    return it == mOrder.end() ? -1 : int(it - mOrder.begin()); // -1: the filter hides it
}

int CSongListModel::rowCount(const QModelIndex &parent) const
{
    // Flat table: a valid parent has no child rows.
    return parent.isValid() ? 0 : int(mOrder.size());
}

int CSongListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CSongListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const std::size_t fillIndex = std::size_t(mOrder[std::size_t(index.row())]);
    switch (role) {
    case Qt::DisplayRole:
        return ShownText(columnText(fillIndex, index.column()));
    case SongRole:
        return QVariant::fromValue(mSongs->item(int(fillIndex) + 1));
    case RowKeyRole:
        return kRowKeyPrefix + QString::number(fillIndex + 1);
    case UnavailableRole:
        // False when no callback is set.
        return bool(mUnavailable && mUnavailable(*mSongs->items()[fillIndex]));
    default:
        return {};
    }
}

QVariant CSongListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return section == Info ? QStringLiteral("Info") : QStringLiteral("Filename");
    // Only the sorted section reports an icon key; the others give an empty value.
    if (role == HeaderIconKeyRole && section == mSortColumn)
        return mSortOrder == Qt::AscendingOrder ? QStringLiteral("up") : QStringLiteral("down");
    return {};
}
