#include "csonglistmodel.h"

#include "mnativepath.h"

#include <QIcon>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {
const QString kRowKeyPrefix = QStringLiteral("IDX");
} // namespace

CSongListModel::CSongListModel(QObject *parent) : QAbstractTableModel(parent) {}

void CSongListModel::Fill(std::shared_ptr<const CMP3Playlist> songs, const Formatter &format)
{
    beginResetModel();
    mSongs = std::move(songs);
    mTexts.clear();
    mTextSpans.clear();
    mSortKeyBytes.clear();
    mSortKeys.clear();
    mSortKeysColumn = -1;
    const int count = mSongs ? mSongs->Count() : 0;
    mTextSpans.reserve(std::size_t(count));
    for (int n = 1; n <= count; ++n) {
        const QString text = format(*mSongs->item(n));
        mTextSpans.emplace_back(std::uint32_t(mTexts.size()), std::uint32_t(text.size()));
        mTexts += text;
    }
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
    mSortKeyBytes.clear();
    mSortKeys.clear();
    mSortKeys.reserve(mTextSpans.size());
    const auto append = [this](QStringView text) {
        const std::size_t offset = mSortKeyBytes.size();
        for (QChar c : text) {
            const char16_t u = c.unicode();
            if (u >= 0x80) {
                mSortKeyBytes.resize(offset);
                mSortKeyBytes += text.toString().toCaseFolded().toStdString();
                return;
            }
            mSortKeyBytes.push_back(char(u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u));
        }
    };
    for (std::size_t i = 0; i < mTextSpans.size(); ++i) {
        const std::size_t offset = mSortKeyBytes.size();
        if (mSortColumn == Filename) {
            // The path's text as shown; a path of ASCII bytes is its own text.
            const QByteArray path = mSongs->item(int(i) + 1)->Filename();
            bool ascii = true;
            for (const char b : path) {
                if (static_cast<unsigned char>(b) >= 0x80) {
                    ascii = false;
                    break;
                }
                mSortKeyBytes.push_back(b >= 'A' && b <= 'Z' ? char(b + ('a' - 'A')) : b);
            }
            if (!ascii) {
                mSortKeyBytes.resize(offset);
                append(DisplayPath(path));
            }
        } else {
            const auto [textOffset, textLength] = mTextSpans[i];
            append(QStringView(mTexts.constData() + textOffset, textLength));
        }
        mSortKeys.emplace_back(std::uint32_t(offset), std::uint32_t(mSortKeyBytes.size() - offset));
    }
    mSortKeysColumn = mSortColumn;
}

void CSongListModel::sortRows()
{
    mOrder.resize(mTextSpans.size());
    std::iota(mOrder.begin(), mOrder.end(), 0);
    if (mSortColumn < 0 || mSortColumn >= ColumnCount)
        return;
    if (mSortKeysColumn != mSortColumn)
        makeSortKeys();
    const char *bytes = mSortKeyBytes.data();
    const auto &keys = mSortKeys;
    auto compare = [bytes, &keys](int a, int b) {
        const auto [offsetA, lengthA] = keys[std::size_t(a)];
        const auto [offsetB, lengthB] = keys[std::size_t(b)];
        const int c = std::memcmp(bytes + offsetA, bytes + offsetB, std::min(lengthA, lengthB));
        return c != 0 ? c : (lengthA < lengthB ? -1 : lengthA > lengthB ? 1 : 0);
    };
    // Equal texts keep the order of the fill, in either direction.
    if (mSortOrder == Qt::AscendingOrder) {
        std::sort(mOrder.begin(), mOrder.end(), [&compare](int a, int b) {
            const int c = compare(a, b);
            return c < 0 || (c == 0 && a < b);
        });
    } else {
        std::sort(mOrder.begin(), mOrder.end(), [&compare](int a, int b) {
            const int c = compare(a, b);
            return c > 0 || (c == 0 && a < b);
        });
    }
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
