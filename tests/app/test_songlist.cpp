#include "clibrarycache.h"
#include "clibrarytreemodel.h"
#include "csonglistmodel.h"
#include "fsetup.h"
#include "id3editor.h"
#include "librarytreeview.h"
#include "mainwindowcontrols.h"
#include "mainwindowfixture.h"
#include "msettings.h"
#include "mcollation.h"
#include "mfilelocations.h"
#include "msonglist.h"
#include "mtwips.h"
#include "songlistview.h"
#include "tagbytes.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSet>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>

using SongList = MainWindowTest;

namespace {
QString headerIcons(vamlox::FMain &window)
{
    QStringList icons;
    for (int section = 0; section < 2; ++section)
        icons.append(songListModel(window)->headerData(section, Qt::Horizontal, CSongListModel::HeaderIconKeyRole).toString());
    return icons.join(QLatin1Char('|'));
}
} // namespace

TEST_F(SongList, ColumnsComeFromTheSettingsAndTheDefaultSortIsFilenameAscending)
{
    configure({QStringLiteral("MainLVWColumnWidthInfo=3000"), QStringLiteral("MainLVWColumnWidthFilename=1500")});
    song("b.mp3", "One", "Zed", "");
    song("a.mp3", "Two", "Ann", "");
    load();
    QHeaderView *header = lvwCurrentList(*window)->header();
    EXPECT_EQ(songListModel(*window)->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Info"));
    EXPECT_EQ(songListModel(*window)->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Filename"));
    EXPECT_EQ(header->sectionSize(0), TwipsToPixelsX(3000));
    // The last column takes at least its stored width, and the list's free width besides.
    EXPECT_EQ(header->sectionSize(1), std::max(TwipsToPixelsX(1500), header->viewport()->width() - TwipsToPixelsX(3000)));
    EXPECT_EQ(column(1), QStringList({music.file("a.mp3"), music.file("b.mp3")}));
    EXPECT_EQ(headerIcons(*window), QStringLiteral("|up"));
    EXPECT_TRUE(songListModel(*window)->headerData(0, Qt::Horizontal, Qt::DecorationRole).isNull());
    EXPECT_FALSE(songListModel(*window)->headerData(1, Qt::Horizontal, Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_EQ(GetAppSettingText(MainLVWSortKey), QStringLiteral("1"));
    EXPECT_EQ(GetAppSettingText(MainLVWSortOrder), QStringLiteral("0"));
}

TEST_F(SongList, HeaderClicksToggleTheOrderAndMoveTheIcon)
{
    song("1.mp3", "x", "Bravo", "");
    song("2.mp3", "x", "alpha", "");
    song("3.mp3", "x", "Charlie", "");
    configure();
    load();
    const QStringList ascending = {music.file("1.mp3"), music.file("2.mp3"), music.file("3.mp3")};

    clickHeader(1); // the sort column: reversed
    EXPECT_EQ(column(1), QStringList({ascending[2], ascending[1], ascending[0]}));
    EXPECT_EQ(headerIcons(*window), QStringLiteral("|down"));

    clickHeader(0); // another column: sorted by it in the same direction
    EXPECT_EQ(column(0), QStringList({"Charlie - [] - x", "Bravo - [] - x", "alpha - [] - x"}));
    EXPECT_EQ(headerIcons(*window), QStringLiteral("down|"));
    EXPECT_EQ(GetAppSettingText(MainLVWSortKey), QStringLiteral("0"));
    EXPECT_EQ(GetAppSettingText(MainLVWSortOrder), QStringLiteral("1"));

    clickHeader(0);
    EXPECT_EQ(column(0), QStringList({"alpha - [] - x", "Bravo - [] - x", "Charlie - [] - x"}));
    EXPECT_EQ(headerIcons(*window), QStringLiteral("up|"));
    EXPECT_EQ(GetAppSettingText(MainLVWSortOrder), QStringLiteral("0"));

    // The sort stays across fills and, through the settings, across windows.
    window->FillSongList();
    EXPECT_EQ(column(0).first(), QStringLiteral("alpha - [] - x"));
    load();
    EXPECT_EQ(headerIcons(*window), QStringLiteral("up|"));
    EXPECT_EQ(column(0).first(), QStringLiteral("alpha - [] - x"));
}

TEST_F(SongList, AStoredOrderOtherThanZeroIsDescendingAndAClickReversesIt)
{
    configure({QStringLiteral("MainLVWSortKey=0"), QStringLiteral("MainLVWSortOrder=5")});
    song("1.mp3", "x", "A", "");
    song("2.mp3", "x", "B", "");
    load();
    EXPECT_EQ(column(0), QStringList({"B - [] - x", "A - [] - x"}));
    EXPECT_EQ(headerIcons(*window), QStringLiteral("down|"));
    clickHeader(0);
    EXPECT_EQ(column(0), QStringList({"A - [] - x", "B - [] - x"}));
}

TEST_F(SongList, RowsStandForTheirSongsWhateverTheSort)
{
    song("1.mp3", "One", "Carol", "");
    song("2.mp3", "Two", "Alice", "");
    song("3.mp3", "Three", "Bob", "");
    configure();
    load();
    for (int key : {0, 1}) {
        for (int order : {0, 1}) {
            window->ApplySort(qint16(key), order);
            for (int row = 1; row <= 3; ++row) {
                const QString path = column(1).at(row - 1);
                ASSERT_TRUE(window->SongAtRow(row));
                EXPECT_EQ(window->SongAtRow(row)->DisplayFilename(), path) << key << order << row;
                clickRow(row - 1);
                EXPECT_EQ(ID3Edit(*window)->MP3File(), window->SongAtRow(row));
                EXPECT_EQ(ID3Edit(*window)->findChild<QLineEdit *>("txtFilename")->text(), path);
            }
        }
    }
    EXPECT_FALSE(window->SongAtRow(0));
    EXPECT_FALSE(window->SongAtRow(4));
}

// A name that is not UTF-8 lists as readable text, sorts by it, and a click and a save
// in the editor reach its file.
TEST_F(SongList, ANameThatIsNotUtf8ListsAsTextSortsAndSaves)
{
    const QByteArray latin1 = music.writeNative("Bj\xf6rk - J\xf3ga.mp3", Audio(300) + Tag("Joga", "Bjork"));
    song("Abba.mp3", "SOS", "Abba", "");
    song("zappa.mp3", "Peaches", "Zappa", "");
    configure();
    load();
    const QStringList ascending = {music.file("Abba.mp3"),
                                   music.path() + QStringLiteral(u"/Bj\u00f6rk - J\u00f3ga.mp3 (invalid encoding)"),
                                   music.file("zappa.mp3")};
    EXPECT_EQ(column(1), ascending);
    window->ApplySort(1, 1);
    EXPECT_EQ(column(1), QStringList({ascending[2], ascending[1], ascending[0]}));

    clickRow(1);
    ID3Editor *editor = ID3Edit(*window);
    EXPECT_EQ(editor->MP3File()->Filename(), latin1);
    EXPECT_EQ(editor->findChild<QLineEdit *>("txtFilename")->text(), ascending[1]);
    editor->GotoEditMode();
    editor->findChild<QLineEdit *>("txtArtist")->setText(QStringLiteral(u"Bj\u00f6rk"));
    editor->GotoViewMode(true);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(ReadNative(latin1).right(128), Tag("Joga", "Bj\xf6rk"));
    EXPECT_EQ(column(0).at(1), QStringLiteral(u"Bj\u00f6rk - [] - Joga"));
}

TEST_F(SongList, ARightReleaseOverTheListOpensItsPopup)
{
    song("1.mp3", "One", "Carol", "");
    configure();
    load();
    QWidget *viewport = lvwCurrentList(*window)->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_TRUE(popups.isEmpty());
    QTest::mouseClick(viewport, Qt::RightButton, {}, QPoint(10, 5));
    ASSERT_EQ(popups.size(), 1);
    EXPECT_EQ(popups[0].menu, mnuPopupList(*window));
    EXPECT_EQ(popups[0].pos, viewport->mapToGlobal(QPoint(10, 5)));
}

TEST_F(SongList, AnEditThatMovesASongOutOfItsArtistRefillsAndReselectsByKey)
{
    song("1.mp3", "One", "Alpha", "Hits");
    song("2.mp3", "Two", "Alpha", "Hits");
    song("3.mp3", "Three", "Alpha", "Hits");
    configure();
    load();
    clickNode("2-Alpha");
    window->ApplySort(1, 0);
    ASSERT_EQ(songListModel(*window)->rowCount(), 3);

    // Row 1 of the refilled list gets the key the edited song (IDX1) had.
    clickRow(0);
    ID3Editor *editor = ID3Edit(*window);
    editor->GotoEditMode();
    QLineEdit *artist = editor->findChild<QLineEdit *>("txtArtist");
    artist->setText(QStringLiteral("Omega"));
    editor->findChild<QPushButton *>("cmdEditSave")->click();

    EXPECT_EQ(column(1), QStringList({music.file("2.mp3"), music.file("3.mp3")}));
    EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("2 Listed / 3 Total"));
    const QModelIndexList selected = lvwCurrentList(*window)->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(songListModel(*window)->RowKey(selected[0].row()), QStringLiteral("IDX1"));
    EXPECT_EQ(QApplication::focusWidget(), lvwCurrentList(*window));
    EXPECT_EQ(ReadBytes(music.file("1.mp3")).right(128), Tag("One", "Omega", "Hits"));
    EXPECT_TRUE(treeModel(*window)->indexOfKey("2-Alpha").isValid()) << "the tree waits for a refresh";
    EXPECT_FALSE(treeModel(*window)->indexOfKey("2-Omega").isValid());

    // Edited again so that no row has the remembered key: nothing is selected.
    clickRow(1); // IDX2 of two rows
    editor->GotoEditMode();
    artist->setText(QStringLiteral("Omega"));
    editor->GotoViewMode(true);
    EXPECT_EQ(songListModel(*window)->rowCount(), 1);
    EXPECT_TRUE(lvwCurrentList(*window)->selectionModel()->selectedRows().isEmpty());
}

TEST_F(SongList, ASavedTitleShowsInTheRefilledRowStillSelected)
{
    song("1.mp3", "One", "Alpha", "");
    song("2.mp3", "Two", "Beta", "");
    configure({QStringLiteral("MainLVWSortKey=0")});
    load();
    clickRow(1); // Beta - [] - Two
    ID3Editor *editor = ID3Edit(*window);
    editor->GotoEditMode();
    editor->findChild<QLineEdit *>("txtArtist")->setText(QStringLiteral("Aardvark"));
    editor->GotoViewMode(true);
    EXPECT_EQ(column(0), QStringList({"Aardvark - [] - Two", "Alpha - [] - One"}));
    const QModelIndexList selected = lvwCurrentList(*window)->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), 0) << "the same song, now sorted first";
}

// Moving the current row with the keyboard acts as a click: the editor shows that row's
// song, and "save" writes that song's file, not the one clicked before.
TEST_F(SongList, KeyboardMovesDriveTheEditor)
{
    song("1.mp3", "One", "Alice", "");
    song("2.mp3", "Two", "Bob", "");
    song("3.mp3", "Three", "Carol", "");
    song("4.mp3", "Four", "Dave", "");
    configure();
    load();
    SongListView *list = lvwCurrentList(*window);
    ID3Editor *editor = ID3Edit(*window);
    clickRow(0);
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int row; // the current row after the key, 0-based as shown
        const char *shown = nullptr; // the path box: the row's path unless given
    } moves[] = {
        {Qt::Key_Down, {}, 1}, {Qt::Key_End, {}, 3},    {Qt::Key_Up, {}, 2},
        {Qt::Key_Home, {}, 0}, {Qt::Key_PageDown, {}, 3}, {Qt::Key_Up, Qt::ShiftModifier, 2, "2 songs"},
    };
    for (const auto &m : moves) {
        QTest::keyClick(list, m.key, m.modifiers);
        ASSERT_EQ(list->currentIndex().row(), m.row) << m.key;
        EXPECT_EQ(editor->MP3File(), window->SongAtRow(m.row + 1)) << m.key;
        EXPECT_EQ(editor->findChild<QLineEdit *>("txtFilename")->text(),
                  m.shown ? QString::fromLatin1(m.shown) : column(1).at(m.row))
            << m.key;
    }

    // Clicked the first, moved to the last, saved: the last song's file is written.
    clickRow(0);
    QTest::keyClick(list, Qt::Key_End);
    editor->GotoEditMode();
    editor->findChild<QLineEdit *>("txtTitle")->setText(QStringLiteral("Renamed"));
    editor->GotoViewMode(true);
    EXPECT_EQ(ReadBytes(music.file("4.mp3")).right(128), Tag("Renamed", "Dave"));
    EXPECT_EQ(ReadBytes(music.file("1.mp3")).right(128), Tag("One", "Alice"));
}

// Moving the current node with the keyboard acts as a node click: the list shows its songs.
TEST_F(SongList, KeyboardMovesInTheTreeDriveTheList)
{
    song("1.mp3", "One", "Alice", "Red");
    song("2.mp3", "Two", "Bob", "Blue");
    song("3.mp3", "Three", "Carol", "Blue");
    configure();
    load();
    LibraryTreeView *tree = treeMain(*window);
    const struct
    {
        Qt::Key key;
        const char *node;
        QStringList listed; // the files listed, sorted by Filename
    } moves[] = {
        {Qt::Key_Down, "1-Artists", {"1.mp3", "2.mp3", "3.mp3"}},
        {Qt::Key_Right, "1-Artists", {"1.mp3", "2.mp3", "3.mp3"}}, // expands it
        {Qt::Key_Down, "2-Alice", {"1.mp3"}},
        {Qt::Key_End, "1-Albums", {"1.mp3", "2.mp3", "3.mp3"}},
        {Qt::Key_Up, "2-Carol", {"3.mp3"}},
        {Qt::Key_Up, "2-Bob", {"2.mp3"}},
        {Qt::Key_Home, "1-All", {"1.mp3", "2.mp3", "3.mp3"}},
    };
    for (const auto &m : moves) {
        QTest::keyClick(tree, m.key);
        EXPECT_EQ(selectedKey(), QString::fromLatin1(m.node)) << m.key;
        QStringList files;
        for (const QString &name : m.listed)
            files.append(music.file(name));
        EXPECT_EQ(column(1), files) << m.node;
        EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("%1 Listed / 3 Total").arg(m.listed.size())) << m.node;
    }
    EXPECT_TRUE(popups.isEmpty()) << "no key opens the tree's popup";
}

// While the list has no rows it says what to do: set up folders, or that a refresh found
// no song in them.
TEST_F(SongList, AnEmptyListSaysWhatToDo)
{
    const QString noFolders =
        QStringLiteral("No music folders yet.\n\nAdd your music folders in \"setup\", then press \"refresh\".");
    const QString nothingFound = QStringLiteral("No MP3 files were found in your music folders.\n\n"
                                                "Check the folders in \"setup\", then press \"refresh\".");
    TestDir empty;
    const struct
    {
        QString directories;
        QString text;
    } cases[] = {
        {QString(), noFolders},
        {QStringLiteral("|"), noFolders},
        {empty.path(), nothingFound},
        {empty.path() + QStringLiteral("/missing"), nothingFound},
        {music.path(), QString()},
    };
    song("1.mp3", "One", "Alice", "");
    for (const auto &c : cases) {
        configure({QStringLiteral("Directories=") + c.directories});
        load();
        EXPECT_EQ(lvwCurrentList(*window)->emptyText(), c.text) << qPrintable(c.directories);
    }

    // Songs appear in an empty folder: the next refresh lists them and the text goes.
    configure({QStringLiteral("Directories=") + empty.path()});
    load();
    empty.write(QStringLiteral("new.mp3"), Audio(300) + Tag("New", "Bob"));
    window->tlbMain_ButtonClick(QStringLiteral("refresh"));
    waitForCheck();
    EXPECT_EQ(column(1), QStringList({empty.file(QStringLiteral("new.mp3"))}));
    EXPECT_EQ(lvwCurrentList(*window)->emptyText(), QString());
}

// The filter box shows the rows whose display text or path holds every word typed, letter
// case and accents ignored; the count label says how many are shown. Ctrl+F goes to the
// box, Escape empties it. (Tags in Windows-1252: "Bj\xf6rk" is Björk.)
TEST_F(SongList, TheFilterShowsTheRowsHoldingEveryWord)
{
    song("1.mp3", "Joga", "Bj\xf6rk", "Homogenic");
    song("2.mp3", "Hunter", "BJORK", "Homogenic");
    song("3.mp3", "Cafe", "\xc9" "dith", "Live");
    song("live-4.mp3", "Ode", "Zo\xeb", "Trees");
    configure();
    load();
    const struct
    {
        const char *typed; // UTF-8
        QStringList files;
    } cases[] = {
        {"bjork", {"1.mp3", "2.mp3"}},
        {"BJÖRK hunter", {"2.mp3"}},
        {"homo  joga", {"1.mp3"}},
        {"edith", {"3.mp3"}},
        {"ÉDITH café", {"3.mp3"}},
        {"live", {"3.mp3", "live-4.mp3"}},    // the album in the text, a file's name in its path
        {"zoe live-4", {"live-4.mp3"}},       // one word in each column
        {"mp3 .mp3", {"1.mp3", "2.mp3", "3.mp3", "live-4.mp3"}},
        {"bjork edith", {}},
        {"  ", {"1.mp3", "2.mp3", "3.mp3", "live-4.mp3"}},
    };
    QLineEdit *filter = txtFilter(*window);
    // The box stands above the column headers inside the list's frame, as wide as the rows.
    QApplication::processEvents();
    SongListView *list = lvwCurrentList(*window);
    QHeaderView *header = list->header();
    EXPECT_TRUE(filter->isVisible());
    EXPECT_TRUE(list->isAncestorOf(filter));
    EXPECT_LT(filter->mapTo(list, QPoint(0, filter->height())).y(), header->viewport()->mapTo(list, QPoint(0, 0)).y());
    EXPECT_EQ(filter->width(), list->viewport()->width());
    EXPECT_EQ(header->viewport()->mapTo(list, QPoint(0, header->viewport()->height())).y(), list->viewport()->y());
    EXPECT_GE(filter->height(), filter->sizeHint().height());
    for (const auto &c : cases) {
        filter->setText(QString::fromUtf8(c.typed));
        QStringList files;
        for (const QString &name : c.files)
            files.append(music.file(name));
        EXPECT_EQ(column(1), files) << c.typed;
        EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("%1 Listed / 4 Total").arg(files.size())) << c.typed;
    }
    EXPECT_EQ(lvwCurrentList(*window)->emptyText(), QString()) << "rows are shown";
    filter->setText(QStringLiteral("nothing holds this"));
    EXPECT_EQ(lvwCurrentList(*window)->emptyText(), QStringLiteral("No song holds every word of the filter."));

    // Another node keeps the filter.
    filter->setText(QStringLiteral("homogenic"));
    clickNode(QStringLiteral("2-Bj\u00f6rk"));
    EXPECT_EQ(column(1), QStringList({music.file("1.mp3")}));
    filter->setText(QStringLiteral("hunter"));
    EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("0 Listed / 4 Total"));
    filter->setText(QStringLiteral("joga"));
    EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("1 Listed / 4 Total"));

    // Ctrl+F from the list goes to the box with its text selected; Escape empties it.
    window->activateWindow();
    lvwCurrentList(*window)->setFocus();
    QTest::keyClick(lvwCurrentList(*window), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), filter);
    EXPECT_EQ(filter->selectedText(), QStringLiteral("joga"));
    QTest::keyClick(filter, Qt::Key_Escape);
    EXPECT_EQ(filter->text(), QString());
    EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("1 Listed / 4 Total"));
    EXPECT_EQ(column(1), QStringList({music.file("1.mp3")}));
}

// A row selected stays selected while the filter shows it, and comes back unselected.
TEST_F(SongList, TheFilterKeepsTheSelectionOfTheRowsItShows)
{
    song("1.mp3", "One", "Alice", "");
    song("2.mp3", "Two", "Bob", "");
    song("3.mp3", "Three", "Carol", "");
    configure();
    load();
    SongListView *list = lvwCurrentList(*window);
    clickRow(1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->visualRect(list->model()->index(2, 0)).center());
    const auto selected = [&] {
        QStringList files;
        for (const QModelIndex &row : list->selectionModel()->selectedRows(1))
            files.append(row.data().toString());
        files.sort();
        return files;
    };
    ASSERT_EQ(selected(), QStringList({music.file("2.mp3"), music.file("3.mp3")}));
    txtFilter(*window)->setText(QStringLiteral("o"));     // One, Two, Bob, Carol: every row
    EXPECT_EQ(selected(), QStringList({music.file("2.mp3"), music.file("3.mp3")}));
    txtFilter(*window)->setText(QStringLiteral("bob"));
    EXPECT_EQ(selected(), QStringList({music.file("2.mp3")}));
    txtFilter(*window)->clear();
    EXPECT_EQ(selected(), QStringList({music.file("2.mp3")}));
}

// Every row selected (Ctrl+A) in a sorted list of more than a thousand rows: the filter
// keeps the rows it shows selected (here neither the first row nor the last), and clearing
// it keeps just those.
TEST_F(SongList, EveryRowSelectedStaysSelectedWhereTheFilterShowsIt)
{
    const char *artists[] = {"Alice", "Bob", "Carol"};
    for (int i = 0; i < 1002; ++i)
        music.write(QStringLiteral("%1.mp3").arg(i), Audio(300) + Tag(QByteArray::number(i), artists[i % 3]));
    configure();
    load();
    songListModel(*window)->sort(0, Qt::AscendingOrder);
    SongListView *list = lvwCurrentList(*window);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    const auto selectedArtists = [&] {
        QSet<QString> names;
        for (const QModelIndex &row : list->selectionModel()->selectedRows())
            names.insert(row.data().toString().section(QStringLiteral(" - "), 0, 0));
        return std::pair(list->selectionModel()->selectedRows().size(), names);
    };
    ASSERT_EQ(selectedArtists().first, 1002);
    QTest::keyClicks(txtFilter(*window), QStringLiteral("bob"));
    ASSERT_EQ(list->model()->rowCount(), 334);
    EXPECT_EQ(selectedArtists(), std::pair(qsizetype(334), QSet<QString>({QStringLiteral("Bob")})));
    txtFilter(*window)->clear();
    ASSERT_EQ(list->model()->rowCount(), 1002);
    EXPECT_EQ(selectedArtists(), std::pair(qsizetype(334), QSet<QString>({QStringLiteral("Bob")})));
}

// Tab goes from the tree to the filter, the list, then into the tag editor.
TEST_F(SongList, TabGoesFromTheTreeToTheFilterTheListAndTheEditor)
{
    song("1.mp3", "One", "Alice", "");
    configure();
    load();
    window->activateWindow();
    treeMain(*window)->setFocus(Qt::OtherFocusReason);
    QStringList order;
    for (int tab = 0; tab < 3; ++tab) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        order.append(ID3Edit(*window)->isAncestorOf(focus) ? QStringLiteral("editor") : focus->objectName());
    }
    EXPECT_EQ(order, QStringList({"txtFilter", "lvwCurrentList", "editor"}));
    txtFilter(*window)->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(txtFilter(*window), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), treeMain(*window));
}

// Into the list by Tab, no row is selected: the first Down selects the first row. Letters
// typed go to the next row whose text begins with them, accents and case ignored.
TEST_F(SongList, TheKeyboardFindsRowsFromTheFirst)
{
    song("1.mp3", "One", "Alice", "");
    song("2.mp3", "Two", "\xc1ngel", "");
    song("3.mp3", "Three", "Anna", "");
    song("4.mp3", "Four", "Bob", "");
    configure();
    load();
    SongListView *list = lvwCurrentList(*window);
    window->activateWindow();
    txtFilter(*window)->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(txtFilter(*window), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    ASSERT_FALSE(list->selectionModel()->hasSelection());
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->selectionModel()->selectedRows(), QModelIndexList({list->model()->index(0, 0)}));
    EXPECT_EQ(ID3Edit(*window)->MP3File(), window->SongAtRow(1)) << "the editor shows it";

    const struct
    {
        const char *typed;
        int row; // 0-based, in Filename order
    } searches[] = {{"b", 3}, {"a", 0}, {"a", 1}, {"ang", 1}, {"an", 2}, {"ann", 2}, {"z", 2}};
    for (const auto &s : searches) {
        list->keyboardSearch(QString()); // a new text for each, as after a pause
        const int before = list->currentIndex().row();
        QTest::keyClicks(list, QString::fromLatin1(s.typed));
        EXPECT_EQ(list->currentIndex().row(), s.row) << s.typed << " from " << before;
        EXPECT_EQ(ID3Edit(*window)->MP3File(), window->SongAtRow(list->currentIndex().row() + 1)) << s.typed;
    }
}

// In edit mode, Enter in a tag box saves and Escape cancels.
TEST_F(SongList, EnterInAnEditorBoxSavesAndEscapeCancels)
{
    song("1.mp3", "One", "Alice", "");
    configure();
    load();
    clickRow(0);
    ID3Editor *editor = ID3Edit(*window);
    auto *title = editor->findChild<QLineEdit *>("txtTitle");
    const struct
    {
        Qt::Key key;
        const char *tag; // the title in the file after the key
    } cases[] = {{Qt::Key_Escape, "One"}, {Qt::Key_Return, "Typed"}, {Qt::Key_Enter, "Typed"}};
    for (const auto &c : cases) {
        editor->GotoEditMode();
        title->setText(QStringLiteral("Typed"));
        QTest::keyClick(title, c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_FALSE(editor->editing()) << c.key;
        EXPECT_EQ(ReadBytes(music.file("1.mp3")).right(128), Tag(c.tag, "Alice")) << c.key;
        EXPECT_EQ(title->text(), QString::fromLatin1(c.tag)) << c.key;
    }
}

// Setup's OK with new folders: the empty list says that "refresh" reads them (it said
// "No music folders yet." until the refresh).
TEST_F(SongList, AfterSetupWithNewFoldersTheEmptyListSaysToRefresh)
{
    song("1.mp3", "One", "Alice", "");
    configure({QStringLiteral("Directories=")});
    load();
    EXPECT_TRUE(lvwCurrentList(*window)->emptyText().startsWith(QStringLiteral("No music folders yet.")));
    QTimer::singleShot(0, window.get(), [this] {
        auto *setup = qobject_cast<FSetup *>(QApplication::activeModalWidget());
        ASSERT_TRUE(setup);
        setup->findChild<QLineEdit *>(QStringLiteral("txtDirPath"))->setText(music.path());
        setup->findChild<QPushButton *>(QStringLiteral("cmdDone(0)"))->click();
    });
    window->tlbMain_ButtonClick(QStringLiteral("setup"));
    EXPECT_EQ(lvwCurrentList(*window)->emptyText(),
              QStringLiteral("Your music folders have changed.\n\nPress \"refresh\" to read them."));
    window->tlbMain_ButtonClick(QStringLiteral("refresh"));
    waitForCheck();
    EXPECT_EQ(column(1), QStringList({music.file(QStringLiteral("1.mp3"))}));
    EXPECT_EQ(lvwCurrentList(*window)->emptyText(), QString());
}

// Select a song, refresh, edit, save: the list shows the new title at once, since the
// editor holds the library's song for that path after the refresh (or none when the file
// is gone).
TEST_F(SongList, TheEditorFollowsARefresh)
{
    song("a.mp3", "Old", "Alice", "Album");
    configure();
    load();
    clickRow(0);
    window->tlbMain_ButtonClick(QStringLiteral("refresh"));
    waitForCheck();
    ID3Editor *editor = ID3Edit(*window);
    ASSERT_TRUE(editor->MP3File());
    EXPECT_EQ(editor->MP3File(), window->library()->item(1)) << "the library's new object";
    editor->GotoEditMode();
    editor->findChild<QLineEdit *>(QStringLiteral("txtTitle"))->setText(QStringLiteral("New"));
    editor->GotoViewMode(true);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(column(0), QStringList({QStringLiteral("Alice - [Album] - New")}));

    // The folder keeps a file of its own: an emptied one would keep its songs, unavailable.
    music.write(QStringLiteral("cover.jpg"), "x");
    QFile::remove(music.file(QStringLiteral("a.mp3")));
    window->tlbMain_ButtonClick(QStringLiteral("refresh"));
    waitForCheck();
    EXPECT_TRUE(!editor->MP3File() || editor->MP3File()->Filename().isEmpty()) << "the song is gone: cleared";
}

// A library holds each file once: nested folders, the same folder twice and links to a
// song or a folder inside it all reach the same files; the walk's order stays.
TEST_F(SongList, TheLibraryHoldsEachFileOnce)
{
    song("a.mp3", "A", "Alice", "");
    song("sub/b.mp3", "B", "Bob", "");
    song("sub/deeper/c.mp3", "C", "Carol", "");
    ASSERT_TRUE(QFile::link(music.file(QStringLiteral("a.mp3")), music.file(QStringLiteral("alias.mp3"))));
    TestDir other;
    ASSERT_TRUE(QFile::link(music.file(QStringLiteral("sub")), other.file(QStringLiteral("sub-link"))));
    const QString a = music.file(QStringLiteral("a.mp3")), b = music.file(QStringLiteral("sub/b.mp3")),
                  c = music.file(QStringLiteral("sub/deeper/c.mp3"));
    const struct
    {
        const char *what;
        QString directories;
        QStringList paths; // in the library's order
    } cases[] = {
        {"one folder with a link to a song in it", music.path(), {a, b, c}},
        {"a folder and one inside it", music.path() + "|" + music.file(QStringLiteral("sub")), {a, b, c}},
        {"a folder inside, listed first", music.file(QStringLiteral("sub/deeper")) + "|" + music.path(), {c, a, b}},
        {"the same folder twice", music.path() + "|" + music.path(), {a, b, c}},
        {"a link to a folder inside", music.path() + "|" + other.path(), {a, b, c}},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.what);
        configure({QStringLiteral("Directories=") + cs.directories});
        load();
        QStringList paths;
        for (const CMP3FilePtr &s : window->library()->items())
            paths.append(QFile::decodeName(s->Filename()));
        EXPECT_EQ(paths, cs.paths);
    }
}

// Music folders as settings.ini holds them, one named in Latin-1 ("Bj\xf6rk", not UTF-8)
// beside one in UTF-8 on the same line: the scan finds the songs of both, setup lists
// both readably, its OK writes the line back with the folders' own bytes, the list does
// not call the folders changed, and the cache holds the folders as the settings do, so
// that the next start takes the library from it.
TEST_F(SongList, AMusicFolderWhoseNameIsNotUtf8WorksAsAnyOther)
{
    const QByteArray latin1 = music.mkdirNative("Bj\xf6rk");
    const QByteArray utf8 = music.mkdirNative("R\xc3\xb3s");
    music.writeNative("Bj\xf6rk/J\xf3ga.mp3", Audio(300) + Tag("Joga", "Bjork"));
    music.writeNative("R\xc3\xb3s/Hoppipolla.mp3", Audio(300) + Tag("Hoppipolla", "Sigur Ros"));
    song("outside.mp3", "Outside", "Nobody", "");
    const QByteArray line = "Directories=" + latin1 + '|' + utf8 + "\r\n";
    appDir.write(QStringLiteral("settings.ini"), "MainWidth=9000\r\n" + line);
    LoadAppSettings();
    load();
    const QStringList songs = {"Bjork - [] - Joga", "Sigur Ros - [] - Hoppipolla"};
    EXPECT_EQ(column(0), songs);

    QStringList listed;
    QTimer::singleShot(0, window.get(), [&] {
        auto *setup = qobject_cast<FSetup *>(QApplication::activeModalWidget());
        ASSERT_TRUE(setup);
        auto *folders = setup->findChild<QListWidget *>(QStringLiteral("lstDirPath"));
        for (int row = 0; row < folders->count(); ++row)
            listed.append(folders->item(row)->text());
        setup->findChild<QPushButton *>(QStringLiteral("cmdDone(0)"))->click();
    });
    window->tlbMain_ButtonClick(QStringLiteral("setup"));
    EXPECT_EQ(listed, QStringList({music.path() + QStringLiteral(u"/Bj\u00f6rk (invalid encoding)"),
                                   music.path() + QStringLiteral(u"/R\u00f3s")}));
    EXPECT_EQ(ReadBytes(appDir.file(QStringLiteral("settings.ini"))).left(16 + line.size()), "MainWidth=9000\r\n" + line);
    EXPECT_EQ(lvwCurrentList(*window)->emptyText(), QString());
    EXPECT_EQ(column(0), songs);

    window.reset(); // the cache is written
    LoadAppSettings();
    const std::optional<CLibraryCache::Library> cached = CLibraryCache(LibraryCachePath()).Load();
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->folders, MusicFolders()) << "the folders a start compares";
    EXPECT_EQ(cached->folders, QByteArrayList({latin1, utf8}));
    EXPECT_EQ(cached->songs.Count(), 2);
    load();
    EXPECT_EQ(column(0), songs);
}
