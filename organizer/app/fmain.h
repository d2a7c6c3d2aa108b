#pragma once

#include "clibrarycheck.h"
#include "cmp3playlist.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CLibraryTreeModel;
class CSongListModel;
class CUndoStack;
class ID3Editor;
class LibraryTreeView;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QTreeView;
class SongListView;
class SysTray;
class QToolBar;

namespace vamlox {

// The organizer's main window. It remembers its geometry, visibility and window state in
// the settings, and hides into the notification area when minimized. Its controls carry
// their design names as object names (treeMain, lvwCurrentList, ID3Edit, lblMP3Count,
// tlbMain, tlbWinamp, trayIcon, mnuPopupTree, mnuPopupList, mnuPopupTray): tests and tools
// find them by these.
class FMain : public QWidget
{
    Q_OBJECT
public:
    explicit FMain(QWidget *parent = nullptr);
    ~FMain() override;

    // Load handling: geometry, visibility and window state from the settings, then the
    // set-up steps of the window's contents.
    void Load();

    // Stores state, visibility and (in the normal state) geometry in the settings store.
    void SaveWindowSettings();
    // Brings the window back from the notification area in its last state.
    void RestoreMainWindow();

    // The last window state other than minimized: 0 normal, 2 maximized.
    qint16 windowStateSetting() const { return mWindowState; }
    // The window state as stored: 0 normal, 1 minimized, 2 maximized.
    int currentWindowState() const;

    // The library: rescans the music directories (setting Directories, "|" between
    // them) under the hourglass, each file once however many folders or links reach it,
    // then rebuilds the tree. While the scan runs, the count label shows how many songs
    // were found so far (scanProgress gives the same line); only the label is painted, no
    // event is processed. The tag editor then shows the new song for its path, or none.
    void RefreshLibrary();
    // Brings the library up to date with the music folders on another thread (see
    // clibrarycheck.h): only new and changed files are read, every tag when everyTag. The
    // window stays usable meanwhile and the count label reads "Checking… 41,200 songs";
    // the result is applied in one step, keeping the tree node, the selected rows, the
    // scroll position and the editor's song. A check asked for while one runs follows it.
    void CheckLibrary(bool everyTag = false);
    bool IsChecking() const;
    // True for a song whose music folder was missing at the last check: shown greyed,
    // neither played nor edited.
    bool IsUnavailable(const CMP3File *song) const;
    // The songs without the unavailable ones (the same collection when there are none).
    CMP3Playlist AvailableSongs(const CMP3Playlist &songs) const;
    std::vector<CMP3FilePtr> AvailableSongs(const std::vector<CMP3FilePtr> &songs) const;
    // The one rule of every command that hands songs on (play, enqueue, export): the
    // available ones. When songs were given and every one is unavailable, the command's
    // own message (failure, when it has one) and the reason are shown, and there is nothing
    // to hand on. selected: the songs are the selected rows, else the rows shown.
    std::optional<CMP3Playlist> SongsToHandOn(const CMP3Playlist &songs, bool selected,
                                              const QString &failure = QString());
    // Why a command takes none of the songs: "The selected songs are unavailable: …".
    static QString UnavailableReason(bool selected);
    // The music folders as the setting lists them, each made absolute (from the working
    // directory as it is now) once, for the scan, the check and the cache alike.
    QByteArrayList AbsoluteMusicFolders() const;
    // Hands songs to a player or playlist: at once, or, while the library shown is the
    // cache's and its first check has not ended, at the check's end, with the songs it
    // confirmed for those paths (those whose files are gone left out).
    void WhenConfirmed(const CMP3Playlist &songs, std::function<void(const CMP3Playlist &)> handOver);
    // Rebuilds the tree from the library, selects the node selected before (else "All")
    // without a node click, and fills the song list. listOrder: as for FillSongList.
    void BuildTree(std::vector<int> listOrder = {});
    // Makes the selected node's songs the current list and shows them with the count.
    // libraryOrder, when given, is the whole library's order in the current sort, kept from
    // an earlier run: a list of the whole library takes it instead of sorting.
    void FillSongList(std::vector<int> libraryOrder = {});
    // Sorts the song list by column sortKey (0 "Info", 1 "Filename"), ascending for
    // sortOrder 0, descending otherwise; the icon goes on that header; both are stored.
    void ApplySort(qint16 sortKey, qint32 sortOrder);
    // The song of the row shown at position row (from 1), found through the row's key.
    CMP3FilePtr SongAtRow(int row) const;
    // The song the tag editor shows, else the one of the list's current row; none when
    // there is neither.
    CMP3FilePtr SongShown() const;
    // The toolbar's play (2), enqueue (1) and launch (0): the songs shown, in the current
    // list's own order.
    void RunPlayerOnCurrentList(int action);
    // A node click: the node's songs are shown; a right click then opens the tree's popup.
    void NodeClick(const QModelIndex &node, const QPoint &globalPos);

    // The filter box above the song list ("txtFilter") shows the rows holding every word
    // typed (Ctrl+F goes to it, Escape empties it).
    // The songs the list shows, in the current list's own order: the current list itself
    // while the filter hides none.
    std::shared_ptr<CMP3Playlist> ShownList() const;

    qint16 sortKey() const { return mSortKey; }
    qint32 sortOrder() const { return mSortOrder; }

    std::shared_ptr<CMP3Playlist> library() const { return mLibrary; }
    std::shared_ptr<CMP3Playlist> currentList() const { return mCurrentList; }
    // Tagging many songs (fmaintagging.cpp).
    // The selected rows' songs in the order shown.
    std::vector<CMP3FilePtr> SelectedSongs() const;
    // Puts back the tags of every song of the last save (or numbering), as far as their
    // files were not changed since; reports those it could not; then refreshes once.
    void Undo();
    // Sets track 1 to N on the selected songs in the order shown, undoable like a save.
    void NumberTracks();

    // The toolbars' clicks: each button carries its key, and these dispatch on the key
    // alone; a key not in the table does nothing.
    void tlbMain_ButtonClick(const QString &key);
    void tlbWinamp_ButtonClick(const QString &key);
    // The player command a player toolbar key sends; 0 for a key not on that toolbar.
    static int PlayerCommand(const QString &key);
    // The tray icon: a left release hides a shown window and restores a hidden one; a
    // right release opens the tray menu.
    void trayIcon_LButtonUp();
    void trayIcon_RButtonUp();

signals:
    // The count label's line during a library scan, given whenever the label changes.
    void scanProgress(const QString &text);
    // A library check ended and its result is shown.
    void libraryChecked();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void WindowResized();
    void StoreGeometry();
    void LayOut();

    void CreateCommands();
    void SetUpTrayIcon();
    void StartOrComplain(const QString &program, const QString &failure);

    void CreateContents();
    void SetUpSongList();
    void SetUpLibrary();
    void ColumnHeaderClick(int section);
    void RowClick(const QModelIndex &row);
    // One song in the editor, which is disabled while the song is unavailable.
    void ShowInEditor(const CMP3FilePtr &song);
    void TagChanged();
    void PopupRunPlayer(bool everyRow, int index);
    void ShowScanProgress(int songs);
    // Whether the music folders set differ from those the last refresh scanned; the empty
    // list then says so.
    bool foldersChanged() const;
    void ShowFoldersChanged();
    void OpenPopup(QMenu *menu, const QPoint &globalPos);
    void CreateFilter();
    // The count label: the rows shown and the library's songs.
    void ShowSongCount();
    // The library cache (fmainlibrary.cpp): the start from it, the check's end, the writes.
    bool StartFromCache();
    void CheckEnded();
    // Shows the check's library in place of the one shown.
    void ApplyCheck(CLibraryCheck::Result &result);
    void SaveLibraryCache();
    void LibraryClosing();
    // What the song list's order depends on besides the songs: the sort, the display
    // format its texts are made with and the collation; a kept order is used only while
    // this is the same.
    QByteArray ListOrderSignature(const QString &format) const;
    // The list's sorted order when it shows the whole library; null otherwise.
    const std::vector<int> *LibraryListOrder() const;
    struct LibraryCheckState;
    LibraryCheckState &checkState();

    // Tagging many songs (fmaintagging.cpp).
    void CreateTaggingCommands();
    // Several selected rows go to the editor together; true when they did.
    bool ShowSeveralInEditor();
    void SongSelectionChanged();
    // Refills the list (and, with rebuildTree, the tree) once, then selects the same songs
    // again.
    void RefreshKeepingSelection(bool rebuildTree);
    void UpdateUndoAction();

    qint16 mWindowState = 0;
    QMenu *mPopupTray = nullptr;

    std::shared_ptr<CMP3Playlist> mLibrary = std::make_shared<CMP3Playlist>();
    std::shared_ptr<CMP3Playlist> mCurrentList = std::make_shared<CMP3Playlist>();
    QString mListFormat; // the display format the list's texts are made with
    // Whether the last refresh had a music folder to scan, and the folders it scanned
    // (for the empty list's text).
    bool mHadFolders = false;
    QByteArray mScannedDirectories;
    qint16 mSortKey = 1;
    qint32 mSortOrder = 0;

    LibraryTreeView *mTree = nullptr;
    CLibraryTreeModel *mTreeModel = nullptr;
    SongListView *mList = nullptr;
    CSongListModel *mListModel = nullptr;
    ID3Editor *mEditor = nullptr;
    QLabel *mCount = nullptr;
    QMenu *mPopupTree = nullptr;
    QMenu *mPopupList = nullptr;
    std::unique_ptr<CUndoStack> mUndo;
    QAction *mUndoAction = nullptr;
    QLineEdit *mFilter = nullptr;

    QToolBar *mMainToolbar = nullptr;
    QToolBar *mPlayerToolbar = nullptr;
    SysTray *mTrayIcon = nullptr;

    // Declared last, so destroyed first: it waits for a running check and cache write.
    std::shared_ptr<LibraryCheckState> mCheck;
};

} // namespace vamlox
