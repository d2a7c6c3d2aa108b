// The main window's contents: the library tree, the song list with its count label, the
// tag editor, and the popup menus that play, enqueue and export songs. The logic lives in
// CLibraryTreeModel, CSongListModel, MSongList and MPlayer; this file wires them.
#include "fmain.h"

#include "cbusycursor.h"
#include "clibrarytreemodel.h"
#include "csonglistviewmodel.h"
#include "cuserinteraction.h"
#include "id3editor.h"
#include "librarytreeview.h"
#include "mplayer.h"
#include "mdirectorylist.h"
#include "mrunoncores.h"
#include "msettings.h"
#include "msonglist.h"
#include "mtwips.h"
#include "songlistview.h"

#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>

#include <algorithm>

namespace vamlox {

namespace {

QAction *menuItem(QMenu *menu, const QString &caption, const char *name, int index)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setData(index);
    return action;
}
} // namespace

void FMain::CreateContents()
{
    // Design places in twips; the window's resize handling lays them out.
    mTreeModel = new CLibraryTreeModel(this);
    mTree = new LibraryTreeView(this);
    mTree->setObjectName(QStringLiteral("treeMain"));
    mTree->setModel(mTreeModel);
    mTree->setGeometry(TwipsRect(480, 120, 3855, 4095));
    connect(mTree, &LibraryTreeView::nodeClicked, this, &FMain::NodeClick);

    mEditor = new ID3Editor(this);
    mEditor->setObjectName(QStringLiteral("ID3Edit"));
    mEditor->move(TwipsToPixelsX(480), TwipsToPixelsY(4200));
    connect(mEditor, &ID3Editor::ID3TagChanged, this, &FMain::TagChanged);

    mCount = new QLabel(QStringLiteral("0 Songs"), this);
    mCount->setObjectName(QStringLiteral("lblMP3Count"));
    mCount->setGeometry(TwipsRect(4440, 240, 3135, 255));

    mListModel = new CSongListViewModel(this);
    mList = new SongListView(this);
    mList->setObjectName(QStringLiteral("lvwCurrentList"));
    mList->setModel(mListModel);
    mList->setGeometry(TwipsRect(4440, 480, 5295, 6255));
    connect(mList->header(), &QHeaderView::sectionClicked, this, &FMain::ColumnHeaderClick);
    connect(mList, &QTreeView::clicked, this, &FMain::RowClick);
    // A keyboard move acts as a click; a double-click or Enter is the popup's "Play".
    connect(mList, &SongListView::rowMoved, this, &FMain::RowClick);
    connect(mList, &SongListView::playRequested, this, [this] { PopupRunPlayer(false, 0); });
    connect(mList, &SongListView::popupRequested, this, [this](const QPoint &pos) { OpenPopup(mPopupList, pos); });
    CreateFilter();

    // "Play" and "Enqueue" as items 0 and 1 of a popup, for the tree's songs or the list's.
    const auto addPlayItems = [this](QMenu *menu, const char *name, bool fromTree) {
        for (int index : {0, 1}) {
            QAction *item =
                menuItem(menu, index == 0 ? QStringLiteral("Play") : QStringLiteral("Enqueue"), name, index);
            connect(item, &QAction::triggered, this, [this, fromTree, index] { PopupRunPlayer(fromTree, index); });
        }
    };

    mPopupTree = new QMenu(QStringLiteral("PopupTree"), this);
    mPopupTree->setObjectName(QStringLiteral("mnuPopupTree"));
    addPlayItems(mPopupTree, "mnuPTreeRunPlayer", true);
    QMenu *exportMenu = mPopupTree->addMenu(QStringLiteral("Export to..."));
    exportMenu->setObjectName(QStringLiteral("mnuPTreeExportMain"));
    connect(menuItem(exportMenu, QStringLiteral("Playlist"), "mnuPTreeExport", 0), &QAction::triggered, this,
            [this] {
                const QModelIndexList selected = mTree->selectionModel()->selectedIndexes();
                const QModelIndex node = selected.isEmpty() ? QModelIndex() : selected.first();
                const QString name = PlaylistFileName(CLibraryTreeModel::NodeKeyPrefix(node),
                                                      CLibraryTreeModel::Text(node), CLibraryTreeModel::Text(node.parent()));
                WhenConfirmed(*ShownList(), [this, name](const CMP3Playlist &confirmed) {
                    const std::optional<CMP3Playlist> songs =
                        SongsToHandOn(confirmed, false, QStringLiteral("Unable to export playlit!"));
                    if (songs)
                        ExportPlaylist(*songs, this, name);
                });
            });

    mPopupList = new QMenu(QStringLiteral("PopupList"), this);
    mPopupList->setObjectName(QStringLiteral("mnuPopupList"));
    addPlayItems(mPopupList, "mnuPListRunPlayer", false);

    CreateTaggingCommands();
}

void FMain::SetUpSongList()
{
    // Two report columns, "Info" and "Filename", their widths read here only.
    mList->header()->resizeSection(CSongListModel::Info, TwipsToPixelsX(GetAppSettingSingle(MainLVWColumnWidthInfo)));
    mList->header()->resizeSection(CSongListModel::Filename,
                                   TwipsToPixelsX(GetAppSettingSingle(MainLVWColumnWidthFilename)));
    ApplySort(GetAppSettingInt16(MainLVWSortKey), GetAppSettingInt32(MainLVWSortOrder));
}

void FMain::SetUpLibrary()
{
    mLibrary = std::make_shared<CMP3Playlist>();
    mCurrentList = std::make_shared<CMP3Playlist>();
    if (!StartFromCache())
        RefreshLibrary();
}

void FMain::RefreshLibrary()
{
    CBusyCursor hourglass;
    // The list lets go of the songs first: it may show the library itself, and the progress
    // below paints while the library is being refilled.
    mCurrentList = std::make_shared<CMP3Playlist>();
    mListModel->Fill(mCurrentList, SongTextFormatter());
    mList->setEmptyText(QString());
    mLibrary->Clear();
    // Tags are read and written with the code page chosen at this refresh.
    mLibrary->setCodePage(CodePageByName(GetAppSettingText(ID3Encoding)));
    const QByteArrayList directories = AbsoluteMusicFolders();
    mHadFolders = !directories.join().isEmpty();
    if (!directories.isEmpty()) {
        ShowScanProgress(0);
        for (const QByteArray &directory : directories) {
            const int before = mLibrary->Count();
            mLibrary->AddDirectory(directory, [this, before](int songs) { ShowScanProgress(before + songs); });
        }
        // Nested folders, or a link to a song inside the library, find a file twice.
        mLibrary->RemoveRepeatedFiles();
    }
    mScannedDirectories = JoinDirectories(MusicFolders());
    BuildTree();
    // The editor shows the library's songs for the same paths from now on (its saves then
    // show in the list), without those that are gone; one pass over the library.
    const std::vector<CMP3FilePtr> shown = mEditor->MP3Files();
    QHash<QByteArray, CMP3FilePtr> found;
    for (const CMP3FilePtr &song : shown) {
        if (song && !song->Filename().isEmpty())
            found.insert(song->Filename(), nullptr);
    }
    if (!found.isEmpty()) {
        for (const CMP3FilePtr &song : mLibrary->items()) {
            const auto it = found.find(song->Filename());
            if (it != found.end() && !it.value())
                it.value() = song;
        }
        std::vector<CMP3FilePtr> same;
        for (const CMP3FilePtr &song : shown) {
            if (song && found.value(song->Filename()))
                same.push_back(found.value(song->Filename()));
        }
        mEditor->setMP3Files(std::move(same));
    }
    SaveLibraryCache();
}

void FMain::ShowScanProgress(int songs)
{
    // Painted at once: the scan runs on this thread, and no event is processed meanwhile.
    const QString text = ScanProgressText(songs);
    mCount->setText(text);
    mCount->repaint();
    emit scanProgress(text);
}

void FMain::BuildTree(std::vector<int> listOrder)
{
    const QModelIndexList selected = mTree->selectionModel()->selectedIndexes();
    const QString key = selected.isEmpty() ? QString() : CLibraryTreeModel::Key(selected.first());

    // A top node (the first one when none is selected) lists the whole library whatever
    // the tree holds, and is there again after the rebuild: its list is filled here while
    // another thread makes the new tree (both only read the songs). Any other node's list
    // waits for the new tree.
    const bool listFilled = key.isEmpty() || key.startsWith(u"1-");
    CLibraryTreeModel::Tree tree;
    const auto makeTree = [&tree, library = mLibrary] { tree = CLibraryTreeModel::Make(*library); };
    if (listFilled)
        RunBeside(makeTree, [this, &listOrder] { FillSongList(std::move(listOrder)); });
    else
        makeTree();
    mTreeModel->Show(std::move(tree));
    QModelIndex node = key.isEmpty() ? QModelIndex() : mTreeModel->indexOfKey(key);
    if (!node.isValid())
        node = mTreeModel->firstNode();
    // Selected by the program: no node click.
    mTree->selectionModel()->setCurrentIndex(node, QItemSelectionModel::ClearAndSelect);
    if (!listFilled)
        FillSongList();
}

void FMain::FillSongList(std::vector<int> libraryOrder)
{
    CBusyCursor hourglass;
    const QModelIndexList selected = mTree->selectionModel()->selectedIndexes();
    const QModelIndex node = selected.isEmpty() ? QModelIndex() : selected.first();
    mCurrentList = NodeSongs(mLibrary, CLibraryTreeModel::NodeKeyPrefix(node), CLibraryTreeModel::Text(node),
                             CLibraryTreeModel::Text(node.parent()));
    if (mCurrentList != mLibrary)
        libraryOrder.clear();
    mListFormat = GetAppSettingText(InterfaceDisplayFormat);
    mListModel->Fill(mCurrentList, SongTextFormatter(), std::move(libraryOrder));
    ShowSongCount();
}

bool FMain::foldersChanged() const
{
    return JoinDirectories(MusicFolders()) != mScannedDirectories;
}

void FMain::ShowFoldersChanged()
{
    ShowSongCount();
}

void FMain::ApplySort(qint16 sortKey, qint32 sortOrder)
{
    // The list knows two orders; any stored order but 0 is descending, kept as 1 so
    // that a header click can reverse it.
    mSortKey = sortKey;
    mSortOrder = sortOrder == 0 ? 0 : 1;
    mListModel->sort(mSortKey, mSortOrder == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    SetAppSetting(MainLVWSortKey, mSortKey);
    SetAppSetting(MainLVWSortOrder, mSortOrder);
}

void FMain::ColumnHeaderClick(int section)
{
    if (section == mSortKey)
        ApplySort(mSortKey, 1 - mSortOrder);
    else
        ApplySort(qint16(section), mSortOrder);
}

CMP3FilePtr FMain::SongAtRow(int row) const
{
    const QString key = mListModel->RowKey(row - 1);
    if (key.isEmpty())
        return nullptr;
    return mCurrentList->item(key.mid(3).toInt());
}

CMP3FilePtr FMain::SongShown() const
{
    CMP3FilePtr song = mEditor->MP3File();
    if (song && !song->Filename().isEmpty())
        return song;
    const QModelIndex current = mList->currentIndex();
    return current.isValid() ? SongAtRow(current.row() + 1) : nullptr;
}

void FMain::RowClick(const QModelIndex &row)
{
    if (!ShowSeveralInEditor())
        ShowInEditor(SongAtRow(row.row() + 1));
}

void FMain::ShowInEditor(const CMP3FilePtr &song)
{
    mEditor->setMP3File(song);
    mEditor->setEnabled(!song || !IsUnavailable(song.get())); // its file cannot be reached
}

void FMain::NodeClick(const QModelIndex &node, const QPoint &globalPos)
{
    Q_UNUSED(node); // the click has selected it; the list follows the selection
    FillSongList();
    if (mTree->rightDown()) {
        OpenPopup(mPopupTree, globalPos);
        mTree->endRightPress();
    }
}

void FMain::TagChanged()
{
    UpdateUndoAction();
    if (mEditor->MP3Files().size() > 1) {
        RefreshKeepingSelection(true); // several songs: their artists and albums may have moved
        return;
    }
    // The tag editor saved a tag: refill, then select the same row key again.
    QItemSelectionModel *selection = mList->selectionModel();
    QModelIndex current = mList->currentIndex();
    if (!current.isValid() || !selection->isRowSelected(current.row())) {
        const QModelIndexList rows = selection->selectedRows();
        current = rows.isEmpty() ? QModelIndex() : rows.first();
    }
    const QString key = current.isValid() ? mListModel->RowKey(current.row()) : QString();

    FillSongList();

    const int row = mListModel->RowOfKey(key);
    if (row >= 0)
        selection->setCurrentIndex(mListModel->index(row, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    mList->setFocus(Qt::OtherFocusReason);
}

void FMain::PopupRunPlayer(bool everyRow, int index)
{
    // The rows in the order shown: every row for the tree's menu, the selected ones for
    // the list's. An empty collection is handed over too.
    std::vector<int> rows;
    if (everyRow) {
        for (int row = 0; row < mListModel->rowCount(); ++row)
            rows.push_back(row);
    } else {
        for (const QModelIndex &selected : mList->selectionModel()->selectedRows())
            rows.push_back(selected.row());
        std::sort(rows.begin(), rows.end());
    }
    CMP3Playlist songs;
    for (int row : rows)
        songs.AddMP3(SongAtRow(row + 1));
    WhenConfirmed(songs, [this, index, everyRow](const CMP3Playlist &confirmed) {
        if (const std::optional<CMP3Playlist> available = SongsToHandOn(confirmed, !everyRow))
            RunPlayer(*available, index == 0 ? PlaySongs : EnqueueSongs, this);
    });
}

void FMain::RunPlayerOnCurrentList(int action)
{
    // Launching the player needs no songs: it starts whether or not any is available.
    if (action == LaunchPlayer) {
        RunPlayer(AvailableSongs(*ShownList()), action, this);
        return;
    }
    WhenConfirmed(*ShownList(), [this, action](const CMP3Playlist &songs) {
        if (const std::optional<CMP3Playlist> available = SongsToHandOn(songs, false))
            RunPlayer(*available, action, this);
    });
}

void FMain::OpenPopup(QMenu *menu, const QPoint &globalPos)
{
    UserInteraction().showPopup(menu, globalPos);
}

} // namespace vamlox
