#pragma once

#include "cmp3playlist.h"
#include "mcollation.h"

#include <QAbstractTableModel>

#include <functional>
#include <memory>
#include <vector>

// The song list's rows: one per song of a collection, with its display text ("Info", made
// when asked for: a view asks only for the rows it shows) and its path as text
// ("Filename", see mnativepath.h). Each row keeps the key "IDX" + n, n being the song's position
// (from 1) in the collection at the fill, which ties the row to its song whatever the
// sort. The model sorts itself: stable, by the column's text in the language's order with
// letter case ignored (mcollation.h).
class CSongListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Info = 0, Filename = 1, ColumnCount = 2 };
    enum Role {
        SongRole = Qt::UserRole + 1, // the CMP3FilePtr of the row
        RowKeyRole,                  // "IDX" + n
        HeaderIconKeyRole,           // a header's icon: "up", "down" or none
    };
    // Appends a song's display text to text; called from several threads at once when a
    // big list is sorted by it.
    using Formatter = std::function<void(const CMP3File &song, QString &text)>;

    explicit CSongListModel(QObject *parent = nullptr);

    // Replaces every row by the songs of the collection, texts made by format, sorted by
    // the current sort column.
    void Fill(std::shared_ptr<const CMP3Playlist> songs, const Formatter &format);

    // Sorts by the column (none when outside the columns) and shows the icon "up"
    // (ascending) or "down" on its header only. Rows keep their songs and selections.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return mSortColumn; }
    Qt::SortOrder sortOrder() const { return mSortOrder; }

    // Which songs show greyed (their music folder is missing).
    using Unavailable = std::function<bool(const CMP3File &song)>;
    void setUnavailable(Unavailable unavailable);

    // The key of the row shown at the 0-based position; "" outside the rows.
    QString RowKey(int row) const;
    // The position of the row with the key; -1 when no row has it.
    int RowOfKey(const QString &key) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::size_t fillSize() const { return mSongs ? mSongs->items().size() : 0; }
    QString columnText(std::size_t fillIndex, int column) const;
    void makeSortKeys();
    void sortRows();

    std::shared_ptr<const CMP3Playlist> mSongs; // row i of the fill has n = i + 1
    Formatter mFormat;
    Unavailable mUnavailable;
    std::vector<int> mOrder; // position shown -> index of the fill
    // The sort column's collation keys in the order of the fill, made once per fill and
    // column: a reversed order reuses them.
    CollationKeys mSortKeys;
    int mSortKeysColumn = -1;
    int mSortColumn = -1;
    Qt::SortOrder mSortOrder = Qt::AscendingOrder;
};
