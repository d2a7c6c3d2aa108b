#include "csonglistmodel.h"

#include "mcollation.h"
#include "mnativepath.h"

#include <QIcon>

#include <algorithm>
#include <thread>
#include <numeric>
#include <system_error>

namespace {
const QString kRowKeyPrefix = QStringLiteral("IDX");
// The rows whose collation keys one thread makes at a time.
constexpr int kKeySlice = 4096;
} // namespace

CSongListModel::CSongListModel(QObject *parent) : QAbstractTableModel(parent) {}

void CSongListModel::Fill(std::shared_ptr<const CMP3Playlist> songs, const Formatter &format)
{
    beginResetModel();
    mSongs = std::move(songs);
    mTexts.clear();
    mTextSpans.clear();
    mSortKeys.clear();
    mSortKeysColumn = -1;
    const int count = mSongs ? mSongs->Count() : 0;
    mTextSpans.reserve(std::size_t(count));
    static const std::vector<CMP3FilePtr> none;
    const std::vector<CMP3FilePtr> &items = mSongs ? mSongs->items() : none;
    // The path column's keys need no display texts: a big list makes them on other threads
    // while this one makes the texts (the thread only reads the songs and writes the keys).
    std::jthread pathKeys;
    if (mSortColumn == Filename && count > kKeySlice) {
        try {
            pathKeys = std::jthread([this] { makeSortKeys(); });
        } catch (const std::system_error &) { // no thread: sortRows makes them
        }
    }
    constexpr int kSample = 256;
    for (int i = 0; i < count; ++i) {
        if (i == kSample) // room for the rest, as long as the first rows are
            mTexts.reserve(qsizetype(double(mTexts.size()) / kSample * count * 1.1) + 64);
        const qsizetype at = mTexts.size();
        format(*items[std::size_t(i)], mTexts);
        mTextSpans.emplace_back(std::uint32_t(at), std::uint32_t(mTexts.size() - at));
    }
    if (mTexts.capacity() > mTexts.size() + mTexts.size() / 8)
        mTexts.squeeze(); // the estimate was well off: give back what is not used
    if (pathKeys.joinable())
        pathKeys.join();
    sortRows();
    endResetModel();
}

QString CSongListModel::columnText(std::size_t fillIndex, int column) const
{
    if (column == Filename)
        return mSongs->item(int(fillIndex) + 1)->DisplayFilename();
    const auto [offset, length] = mTextSpans[fillIndex];
    return QString(mTexts.constData() + offset, length);
}

void CSongListModel::makeSortKeys()
{
    // A collation key costs about a microsecond, so a big list makes its keys in slices on
    // several threads, each with a collator of its own (a collator serves one thread). The
    // slices only read the texts and songs; the keys join in order here.
    const std::size_t rows = mSongs ? mSongs->items().size() : 0;
    constexpr std::size_t kSlice = kKeySlice;
    const std::size_t slices = (rows + kSlice - 1) / kSlice;
    std::vector<std::vector<QCollatorSortKey>> keys(slices);
    const auto makeSlice = [this, &keys, rows](std::size_t slice) {
        const QCollator collator = TextCollator();
        std::vector<QCollatorSortKey> &made = keys[slice];
        const std::size_t end = std::min(rows, (slice + 1) * kSlice);
        made.reserve(end - slice * kSlice);
        for (std::size_t i = slice * kSlice; i < end; ++i) {
            if (mSortColumn == Filename) {
                made.push_back(collator.sortKey(mSongs->items()[i]->DisplayFilename()));
            } else {
                const auto [offset, length] = mTextSpans[i];
                made.push_back(collator.sortKey(QString(mTexts.constData() + offset, length)));
            }
        }
    };
    RunOnCores(slices, makeSlice);
    mSortKeys.clear();
    mSortKeys.reserve(rows);
    for (std::vector<QCollatorSortKey> &slice : keys) {
        for (QCollatorSortKey &key : slice)
            mSortKeys.push_back(std::move(key));
    }
    mSortKeysColumn = mSortColumn;
}

void CSongListModel::sortRows()
{
    if (mSortColumn < 0 || mSortColumn >= ColumnCount) {
        mOrder.resize(mTextSpans.size());
        std::iota(mOrder.begin(), mOrder.end(), 0);
        return;
    }
    if (mSortKeysColumn != mSortColumn)
        makeSortKeys();
    // Equal texts keep the order of the fill, in either direction.
    mOrder = CollatedOrder(mSortKeys, mSortOrder == Qt::DescendingOrder);
}

void CSongListModel::sort(int column, Qt::SortOrder order)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> fillIndexes;
    fillIndexes.reserve(std::size_t(before.size()));
    for (const QModelIndex &index : before)
        fillIndexes.push_back(mOrder[std::size_t(index.row())]);

    mSortColumn = column;
    mSortOrder = order;
    sortRows();

    // Selections and the current row follow their songs to the new positions.
    std::vector<int> shownAt(mOrder.size());
    for (std::size_t row = 0; row < mOrder.size(); ++row)
        shownAt[std::size_t(mOrder[row])] = int(row);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(shownAt[std::size_t(fillIndexes[std::size_t(i)])], before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

QString CSongListModel::RowKey(int row) const
{
    if (row < 0 || row >= rowCount())
        return QString();
    return kRowKeyPrefix + QString::number(mOrder[std::size_t(row)] + 1);
}

int CSongListModel::RowOfKey(const QString &key) const
{
    if (!key.startsWith(kRowKeyPrefix))
        return -1;
    bool ok = false;
    const int n = key.mid(kRowKeyPrefix.size()).toInt(&ok);
    if (!ok || n < 1 || n > rowCount())
        return -1;
    const auto it = std::find(mOrder.begin(), mOrder.end(), n - 1);
    return int(it - mOrder.begin());
}

int CSongListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(mTextSpans.size());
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
        return columnText(fillIndex, index.column());
    case SongRole:
        return QVariant::fromValue(mSongs->item(int(fillIndex) + 1));
    case RowKeyRole:
        return kRowKeyPrefix + QString::number(fillIndex + 1);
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
    if (section != mSortColumn)
        return {};
    const QString icon = mSortOrder == Qt::AscendingOrder ? QStringLiteral("up") : QStringLiteral("down");
    if (role == HeaderIconKeyRole)
        return icon;
    if (role == Qt::DecorationRole)
        return QIcon(QStringLiteral(":/images/%1.png").arg(icon));
    return {};
}
