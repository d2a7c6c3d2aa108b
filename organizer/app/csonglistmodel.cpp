/*
 * A song table model over one shared collection, with every song shown: mOrder maps each view row
 * to a fill index. Fill resets the model and sorts it, and sort reorders the rows while keeping
 * persistent indexes on their songs. Row keys tie a row to its song by fill index. Greyed songs
 * get the palette's disabled text brush, and the sorted header gets an arrow icon.
 */
#include "csonglistmodel.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPalette>

#include <algorithm>
#include <numeric>

namespace {
// Shared by RowKey, RowOfKey and RowKeyRole: fill index 4 gives "IDX5".
const QString kRowKeyPrefix = QStringLiteral("IDX");
} // namespace

CSongListModel::CSongListModel(QObject *parent) : QAbstractTableModel(parent) {}

void CSongListModel::setUnavailable(Unavailable unavailable)
{
    mUnavailable = std::move(unavailable);
    // Only the foreground changes; the guard keeps index(-1, ...) out of the signal.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {Qt::ForegroundRole});
}

void CSongListModel::Fill(std::shared_ptr<const CMP3Playlist> songs, const Formatter &format)
{
    beginResetModel();
    mSongs = std::move(songs);
    mFormat = format;
    // The old songs' keys are dropped; sortRows rebuilds them for the current sort column.
    mSortKeys = CollationKeys();
    mSortKeysColumn = -1;
    sortRows();
    endResetModel();
}

QString CSongListModel::columnText(std::size_t fillIndex, int column) const
{
    // Filename text comes from the song; any other column's text is appended by the formatter, and
    // stays empty without one.
    const CMP3File &song = *mSongs->items()[fillIndex];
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
    mSortKeys = CollationKeys(fillSize(), [this, column](std::size_t i) { return columnText(i, column); });
    mSortKeysColumn = column;
}

void CSongListModel::sortRows()
{
    // Without a valid sort column the rows stay in fill order, e.g. 0,1,2.
    if (mSortColumn < 0 || mSortColumn >= ColumnCount) {
        mOrder.resize(fillSize());
        std::iota(mOrder.begin(), mOrder.end(), 0);
        return;
    }
    // Keys are built once per fill and column, so a reversed direction reuses them.
    if (mSortKeysColumn != mSortColumn)
        makeSortKeys();
    // Equal texts keep the order of the fill, in either direction.
    mOrder = CollatedOrder(mSortKeys, mSortOrder == Qt::DescendingOrder);
}

void CSongListModel::sort(int column, Qt::SortOrder order)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The fill indexes of persistent indexes are read through the old mOrder before sortRows
    // replaces it.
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
    // The header icons depend on the sort column and order, so every section is refreshed.
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

QString CSongListModel::RowKey(int row) const
{
    if (row < 0 || row >= rowCount())
        return QString();
    // Uses the fill index, so the key follows the song across sorts.
    return kRowKeyPrefix + QString::number(mOrder[std::size_t(row)] + 1);
}

int CSongListModel::RowOfKey(const QString &key) const
{
    if (!key.startsWith(kRowKeyPrefix))
        return -1;
    bool ok = false;
    const int n = key.mid(kRowKeyPrefix.size()).toInt(&ok);
    // The bound is the row count, which here equals the fill size, as every song is shown.
    if (!ok || n < 1 || n > rowCount())
        return -1;
    const auto it = std::find(mOrder.begin(), mOrder.end(), n - 1);
    return int(it - mOrder.begin());
}

int CSongListModel::rowCount(const QModelIndex &parent) const
{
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
        return columnText(fillIndex, index.column());
    case SongRole:
        return QVariant::fromValue(mSongs->item(int(fillIndex) + 1));
    case RowKeyRole:
        return kRowKeyPrefix + QString::number(fillIndex + 1);
    case Qt::ForegroundRole:
        if (mUnavailable && mUnavailable(*mSongs->items()[fillIndex]))
            return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        return {};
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
    // Beyond the text, only the sorted section has anything to show.
    if (section != mSortColumn)
        return {};
    const QString icon = mSortOrder == Qt::AscendingOrder ? QStringLiteral("up") : QStringLiteral("down");
    if (role == HeaderIconKeyRole)
        return icon;
    if (role == Qt::DecorationRole)
        return QIcon(QStringLiteral(":/images/%1.png").arg(icon));
    return {};
}
