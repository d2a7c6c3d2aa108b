#pragma once

#include "cmp3playlist.h"
#include "csongfilter.h"
#include "mcollation.h"
#include "mrunoncores.h"

#include <QAbstractTableModel>

#include <functional>
#include <memory>
#include <vector>

// The song list's rows: one per song of a collection, with its display text ("Info", made
// when asked for: a view asks only for the rows it shows) and its path as text
// ("Filename", see mnativepath.h). Each row keeps the key "IDX" + n, n being the song's position
// (from 1) in the collection at the fill, which ties the row to its song whatever the
// sort. The model sorts itself: stable, by the column's text in the language's order with
// letter case ignored (mcollation.h). A typed filter shows only the rows that hold every
// word in one of their texts (csongfilter.h); the rows keep their keys and order.
// It hands out plain data only (no colours, no icons): CSongListViewModel shows it.
class CSongListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Info = 0, Filename = 1, ColumnCount = 2 };
    enum Role {
        SongRole = Qt::UserRole + 1, // the CMP3FilePtr of the row
        RowKeyRole,                  // "IDX" + n
        HeaderIconKeyRole,           // a header's icon: "up", "down" or none
        UnavailableRole,             // true for a song shown greyed (setUnavailable)
    };
    // Appends a song's display text to text; called from several threads at once when a
    // big list is sorted by it.
    using Formatter = std::function<void(const CMP3File &song, QString &text)>;

    explicit CSongListModel(QObject *parent = nullptr);
    ~CSongListModel() override;

    // Replaces every row by the songs of the collection, texts made by format, sorted by
    // the current sort column, filtered by the filter text. sorted, when given, is the
    // order SortedRows gave for the same songs, texts, sort and language (kept from an
    // earlier run): it is taken as it is, and no text is keyed until a sort needs it.
    void Fill(std::shared_ptr<const CMP3Playlist> songs, const Formatter &format, std::vector<int> sorted = {});
    // The songs the rows were filled with.
    const CMP3Playlist *songs() const { return mSongs.get(); }
    // Every row of the fill in the current sort's order (filtered or not); null when the
    // rows are not sorted by a column.
    const std::vector<int> *SortedRows() const;

    // Shows only the rows whose texts hold every word typed (all rows for none); selected
    // rows that stay shown stay selected. A list of up to kFilterOnThisThread rows is
    // filtered at once; a bigger one on another thread, filterApplied telling when its
    // rows are shown (a text typed meanwhile is filtered next, the ones between skipped).
    void setFilterText(const QString &typed);
    QString filterText() const { return mFilterText; }
    // Whether the rows shown are filtered (the filter holds a word).
    bool filtering() const { return !mWords.empty(); }
    // The songs of the rows shown, in the collection's order.
    CMP3Playlist ShownSongs() const;
    // The rows of the fill, shown or not.
    int totalRows() const { return int(fillSize()); }
    static constexpr std::size_t kFilterOnThisThread = 150000;

    // Sorts by the column (none when outside the columns) and shows the icon "up"
    // (ascending) or "down" on its header only. Rows keep their songs and selections.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return mSortColumn; }
    Qt::SortOrder sortOrder() const { return mSortOrder; }

    // The first row shown from the 0-based position from on (wrapping round) whose display
    // text begins with the typed text, letter case and accents ignored as the filter
    // ignores them; -1 when none does.
    int RowStartingWith(const QString &typed, int from) const;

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

signals:
    // The rows shown changed for a new filter text.
    void filterApplied();

private:
    std::size_t fillSize() const { return mSongs ? mSongs->items().size() : 0; }
    QString columnText(std::size_t fillIndex, int column) const;
    void makeSortKeys();
    void sortRows();
    // The sorted rows that the filter shows.
    std::vector<int> shownOrder() const;
    // Shows the rows in order; selections and the current row follow their songs, or
    // go where their song is no longer shown.
    void setOrder(std::vector<int> order, QAbstractItemModel::LayoutChangeHint hint);
    const CSongFilter &search();
    void showMatches(const CSongFilter::Words &words, std::vector<char> flags);
    void startFilterJob();
    void filterJobDone(std::vector<char> flags);

    std::shared_ptr<const CMP3Playlist> mSongs; // row i of the fill has n = i + 1
    Formatter mFormat;
    std::vector<int> mSorted; // every row of the fill in the sort's order
    std::vector<int> mOrder;  // position shown -> index of the fill
    Unavailable mUnavailable;
    // The sort column's collation keys in the order of the fill, made once per fill and
    // column: a reversed order reuses them.
    CollationKeys mSortKeys;
    int mSortKeysColumn = -1;
    int mSortColumn = -1;
    Qt::SortOrder mSortOrder = Qt::AscendingOrder;

    QString mFilterText;
    CSongFilter::Words mWords;       // the words the rows shown hold
    CSongFilter::Words mWantedWords; // the words typed last
    std::vector<char> mShown;        // per index of the fill, while filtering
    std::shared_ptr<const CSongFilter> mSearch; // made at the first filter of a fill
    unsigned mFill = 0;              // counts the fills: a filter made for an older one is dropped
    struct FilterJob
    {
        CSongFilter::Words words;
        unsigned fill = 0;
    };
    FilterJob mJob;
    std::shared_ptr<CBackgroundJob> mJobRunning; // while a filter runs on another thread
};
