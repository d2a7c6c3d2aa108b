/*
 * Tests the library tree in a live main window: its top nodes, how a refresh rescans the
 * configured folders and keeps or drops the selected node, and how clicking a node fills the song
 * list and the count label. It also covers the tree's popup menus, and how control, direction and
 * invisible characters are shown replaced while the tag's own text stays in keys, editing and the
 * filter. Nodes are addressed by keys made of a prefix and the tag text, such as "1-All",
 * "2-Beta", "3-Hits" and "4-Alpha - Hits", found and clicked through the fixture.
 */
#include "clibrarytreemodel.h"
#include "csonglistmodel.h"
#include "librarytreeview.h"
#include "mcodepage.h"
#include "mcollation.h"
#include "mshowntext.h"
#include "msonglist.h"
#include "mainwindowcontrols.h"
#include "mainwindowfixture.h"
#include "msettings.h"
#include "id3v2bytes.h"
#include "tagbytes.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

// The tree in the window.
using TreeWindow = MainWindowTest;

TEST_F(TreeWindow, AnEmptyConfigurationGivesTheTopNodesAndNoSongs)
{
    // The window is built without load(): no settings file is written and nothing is shown, so the
    // label can be checked before Load fills it.
    window = std::make_unique<vamlox::FMain>();
    EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("0 Songs"));
    window->Load();
    EXPECT_EQ(childTexts(QString()), QStringList({"All", "Artists", "Albums"}));
    EXPECT_EQ(selectedKey(), QStringLiteral("1-All"));
    EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("0 Listed / 0 Total"));
    EXPECT_EQ(songListModel(*window)->rowCount(), 0);
    EXPECT_FALSE(QApplication::overrideCursor()) << "the hourglass is gone";
    // With "All" selected, the current list is the library object itself rather than a filtered
    // copy.
    EXPECT_EQ(window->currentList(), window->library()) << "\"All\" lists the library object itself";
}

TEST_F(TreeWindow, RefreshScansEveryListedDirectoryAndKeepsTheSelectedNode)
{
    TestDir second;
    song("a.mp3", "One", "Alpha", "First");
    second.write("b.mp3", Audio(300) + Tag("Two", "Beta", "Second"));
    // Folders are separated by "|". An empty entry and a missing folder are passed as well, and
    // only the two real folders give songs.
    configure({QStringLiteral("Directories=%1||%2|/no/such/dir").arg(music.path(), second.path())});
    load();
    EXPECT_EQ(window->library()->Count(), 2);
    EXPECT_EQ(childTexts("1-Artists"), QStringList({"Alpha", "Beta"}));

    clickNode("2-Beta");
    EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("1 Listed / 2 Total"));
    song("c.mp3", "Three", "Beta", "Second");
    // A direct refresh keeps "2-Beta" selected and refills its list; opening no popup shows that
    // the reselection is not a right click.
    window->RefreshLibrary();
    EXPECT_EQ(selectedKey(), QStringLiteral("2-Beta"));
    EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("2 Listed / 3 Total")) << "the list follows the refresh";
    EXPECT_TRUE(popups.isEmpty());

    // The node's key is gone after the next scan: "All" is selected.
    QFile::remove(second.file("b.mp3"));
    QFile::remove(music.file("c.mp3"));
    window->RefreshLibrary();
    EXPECT_EQ(selectedKey(), QStringLiteral("1-All"));
    EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("1 Listed / 1 Total"));
}

// A top node lists the whole library, so a refresh fills its list while the new tree is
// made: the list and the tree both show the new songs, and the node stays selected.
TEST_F(TreeWindow, ATopNodeSelectedAtARefreshListsTheNewLibrary)
{
    song("a.mp3", "One", "Alpha", "First");
    configure({QStringLiteral("Directories=%1").arg(music.path())});
    load();
    clickNode("1-Albums");
    song("b.mp3", "Two", "Beta", "Second");
    song("c.mp3", "Three", "Gamma", "Third");
    window->RefreshLibrary();
    EXPECT_EQ(selectedKey(), QStringLiteral("1-Albums"));
    EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("3 Listed / 3 Total"));
    EXPECT_EQ(songListModel(*window)->rowCount(), 3);
    EXPECT_EQ(childTexts("1-Albums"), QStringList({"First", "Second", "Third"}));
    EXPECT_EQ(childTexts("1-Artists"), QStringList({"Alpha", "Beta", "Gamma"}));
}

// While a refresh scans, the count label (and the splash, through the same signal) counts
// the songs; the list has let go of the library being refilled.
TEST_F(TreeWindow, ARefreshCountsTheSongsOnTheCountLabel)
{
    song("a.mp3", "One", "Alpha", "First");
    song("b.mp3", "Two", "Beta", "Second");
    configure();
    load();
    EXPECT_EQ(songListModel(*window)->rowCount(), 2);

    struct Seen
    {
        QString signalled;
        QString label;
        int rows;
    };
    std::vector<Seen> seen;
    // Each emission records the signalled text, the label and the list's row count at that moment.
    // The disconnect afterwards keeps later emissions from touching seen.
    const QMetaObject::Connection connection = QObject::connect(window.get(), &vamlox::FMain::scanProgress, [&](const QString &text) {
        seen.push_back({text, lblMP3Count(*window)->text(), songListModel(*window)->rowCount()});
    });
    window->RefreshLibrary();
    QObject::disconnect(connection);
    ASSERT_FALSE(seen.empty());
    // The first emission is the text for zero songs, so the count starts from 0.
    EXPECT_EQ(seen.front().signalled, ScanProgressText(0));
    for (const Seen &s : seen) {
        EXPECT_TRUE(s.signalled.startsWith(QStringLiteral(u"Scanning\u2026 "))) << qPrintable(s.signalled);
        EXPECT_EQ(s.label, s.signalled);
        // Every emission sees an empty list, so the list has released the library before the scan
        // fills it.
        EXPECT_EQ(s.rows, 0);
    }
    EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("2 Listed / 2 Total"));
    EXPECT_EQ(songListModel(*window)->rowCount(), 2);
}

TEST_F(TreeWindow, RefreshReadsTheDirectoriesAtThatMoment)
{
    // The empty "Directories=" stops configure from adding the music folder, so the first load
    // finds nothing.
    configure({QStringLiteral("Directories=")});
    load();
    song("a.mp3", "One", "Alpha", "First");
    SetAppSetting(Directories, music.path());
    // Changing the setting alone rescans nothing; only the next RefreshLibrary reads it.
    EXPECT_EQ(window->library()->Count(), 0);
    window->RefreshLibrary();
    EXPECT_EQ(window->library()->Count(), 1);
}

TEST_F(TreeWindow, NodesListTheirSongsMatchedWithoutLetterCase)
{
    song("1.mp3", "One", "Alpha", "Hits");
    song("2.mp3", "Two", "ALPHA", "Other");
    song("3.mp3", "Three", "Beta", "Hits");
    song("4.mp3", "Four", "", "");
    configure();
    load();
    const struct
    {
        const char *key;
        QStringList titles;
    } cases[] = {
        {"2-Alpha", {"Alpha - [Hits] - One", "ALPHA - [Other] - Two"}},
        {"4-Alpha - Hits", {"Alpha - [Hits] - One"}},
        {"3-Hits", {"Alpha - [Hits] - One", "Beta - [Hits] - Three"}},
        {"1-Artists", {"Alpha - [Hits] - One", "ALPHA - [Other] - Two", "Beta - [Hits] - Three", " - [] - Four"}},
    };
    for (const auto &c : cases) {
        clickNode(QString::fromLatin1(c.key));
        window->ApplySort(0, 0);
        QStringList expected = c.titles;
        // The expected order is a case-insensitive sort of the titles. For example, " - [] - Four"
        // comes first because of its leading space, and "Alpha - [Hits] - One" comes before "ALPHA
        // - [Other] - Two" because "H" sorts before "O".
        std::sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        EXPECT_EQ(column(0), expected) << c.key;
        // The total stays 4 for every node; only the listed count follows the node.
        EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("%1 Listed / 4 Total").arg(c.titles.size())) << c.key;
    }
    EXPECT_EQ(window->currentList(), window->library());
}

TEST_F(TreeWindow, ARightClickShowsTheSongsThenOpensThePopupAndALeftClickDoesNot)
{
    song("1.mp3", "One", "Alpha", "Hits");
    song("2.mp3", "Two", "Beta", "Hits");
    configure();
    load();
    const QModelIndex beta = node("2-Beta");
    LibraryTreeView *tree = treeMain(*window);
    const QPoint at = tree->visualRect(beta).center();

    // The popup hook is replaced so that it also records the row count when the menu opens, which
    // proves the node's songs were listed before the menu.
    int rowsWhenOpened = -1;
    desktop.popup = [&](QMenu *menu, const QPoint &pos) {
        rowsWhenOpened = songListModel(*window)->rowCount();
        popups.append({menu, pos});
    };
    // Press and release are sent separately, as a person's right click would be.
    QTest::mousePress(tree->viewport(), Qt::RightButton, {}, at);
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, at);
    ASSERT_EQ(popups.size(), 1);
    EXPECT_EQ(popups[0].menu, mnuPopupTree(*window));
    // The menu opens at the click point mapped to global screen coordinates.
    EXPECT_EQ(popups[0].pos, tree->viewport()->mapToGlobal(at));
    EXPECT_EQ(rowsWhenOpened, 1) << "the node's songs show before the menu opens";
    EXPECT_EQ(selectedKey(), QStringLiteral("2-Beta"));

    clickNode("2-Alpha");
    EXPECT_EQ(popups.size(), 1) << "a left click opens no menu";
    EXPECT_EQ(column(0), QStringList({"Alpha - [Hits] - One"}));

    // A right press on no node opens nothing, and the next left click opens nothing either.
    QTest::mousePress(tree->viewport(), Qt::RightButton, {}, QPoint(5, tree->viewport()->height() - 3));
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, QPoint(5, tree->viewport()->height() - 3));
    clickNode("2-Beta");
    EXPECT_EQ(popups.size(), 1);
}

TEST_F(TreeWindow, ThePopupMenusHoldTheirCommands)
{
    configure();
    load();
    QStringList tree;
    for (QAction *action : mnuPopupTree(*window)->actions())
        tree.append(action->text());
    EXPECT_EQ(tree, QStringList({"Play", "Enqueue", "Export to..."}));
    // "Export to..." is the third action, and its submenu starts with "Playlist".
    QMenu *exportMenu = mnuPopupTree(*window)->actions().at(2)->menu();
    ASSERT_TRUE(exportMenu);
    EXPECT_EQ(exportMenu->actions().at(0)->text(), QStringLiteral("Playlist"));
    QStringList list;
    for (QAction *action : mnuPopupList(*window)->actions())
        list.append(action->text());
    // The empty text is the separator between the playing commands and the editing commands.
    EXPECT_EQ(list, QStringList({"Play", "Enqueue", "", "Number tracks", "Undo"}));
}

// Control characters in tag text show as U+FFFD in the list and the tree, never as line
// breaks; the node still lists its songs (they are found by the tag's own text).
TEST_F(TreeWindow, ControlCharactersInTagsShowAsReplacementCharacters)
{
    // A newline, a carriage return, 0x01 and 0x7F in the ID3v1 tag: each is shown as U+FFFD, but
    // the tag keeps it.
    song("a.mp3", "Two\nlines", "Art\rist", "Al\x01" "bum\x7f");
    configure({QStringLiteral("Directories=%1").arg(music.path())});
    load();
    EXPECT_EQ(column(0), QStringList({QStringLiteral(u"Art\uFFFDist - [Al\uFFFDbum\uFFFD] - Two\uFFFDlines")}));
    // This reads data(), the shown text, whereas childTexts reads Text(), the tag's own text.
    const auto shownChildren = [this](const QString &key) {
        const QModelIndex parent = treeModel(*window)->indexOfKey(key);
        QStringList texts;
        for (int row = 0; row < treeModel(*window)->rowCount(parent); ++row)
            texts.append(treeModel(*window)->index(row, 0, parent).data().toString());
        return texts;
    };
    EXPECT_EQ(shownChildren(QStringLiteral("1-Artists")), QStringList({QStringLiteral(u"Art\uFFFDist")}));
    EXPECT_EQ(shownChildren(QStringLiteral("1-Albums")), QStringList({QStringLiteral(u"Al\uFFFDbum\uFFFD")}));
    EXPECT_EQ(childTexts("1-Artists"), QStringList({QStringLiteral("Art\rist")})) << "the tag's own text underneath";
    // The key uses the raw "\r", so the node is still found and lists its song.
    clickNode(QStringLiteral("2-Art\rist"));
    EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("1 Listed / 1 Total"));
    const struct
    {
        QString text;
        QString shown;
    } cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("a\tb\u0085c\u009fd"), QStringLiteral(u"a\uFFFDb\uFFFDc\uFFFDd")},
        {QStringLiteral(u"caf\u00e9 \u00a0"), QStringLiteral(u"caf\u00e9 \u00a0")},
        {QStringLiteral(u"a\u202Eb\u2066c\u200Bd\u034Fe\u115Ff\u3164g\u061Ch\u2028i"),
         QStringLiteral(u"a\uFFFDb\uFFFDc\uFFFDd\uFFFDe\uFFFDf\uFFFDg\uFFFDh\uFFFDi")},
        {QString(), QString()},
    };
    // Tabs and C1 controls are replaced, as are direction, zero-width and filler characters; é and
    // the no-break space stay, and a null string stays null.
    for (const auto &c : cases)
        EXPECT_EQ(ShownText(c.text), c.shown);
}

// Direction controls and invisible format characters, in tags and in file names, show
// replaced in the list's rows, the tree's nodes and the editor's file line, so that no
// row reorders or hides a part of its text. The tree and the editor's boxes keep the tag's
// own text, and the filter matches it: these characters weigh nothing in its search forms,
// so the letters seen find the song.
TEST_F(TreeWindow, DirectionAndInvisibleCharactersShowReplaced)
{
    // An ID3v2.4 tag with UTF-8 text frames goes before the audio; each frame holds a direction or
    // invisible character.
    id3v2::ID3v2Bytes tag;
    tag.version = 4;
    tag.frames = {id3v2::TextFrame(4, "TIT2", {QStringLiteral(u"Ti\u034Ftle\u3164")}, id3v2::TextEncoding::Utf8),
                  id3v2::TextFrame(4, "TPE1", {QStringLiteral(u"Art\u202Eist")}, id3v2::TextEncoding::Utf8),
                  id3v2::TextFrame(4, "TALB", {QStringLiteral(u"\u2067Al\u200Bbum\u2069")}, id3v2::TextEncoding::Utf8)};
    // The file name itself carries a left-to-right mark, a right-to-left override and a soft
    // hyphen.
    music.write(QStringLiteral(u"a\u200Eb\u202Ec\u00ADd.mp3"), tag.bytes() + Audio(300));
    configure();
    load();
    // In the shown path, each of the name's three characters becomes U+FFFD.
    const QString shownFile = music.path() + QStringLiteral(u"/a\uFFFDb\uFFFDc\uFFFDd.mp3");
    EXPECT_EQ(column(0), QStringList({QStringLiteral(u"Art\uFFFDist - [\uFFFDAl\uFFFDbum\uFFFD] - Ti\uFFFDtle\uFFFD")}));
    EXPECT_EQ(column(1), QStringList({shownFile}));
    const QModelIndex artist = treeModel(*window)->index(0, 0, treeModel(*window)->indexOfKey(QStringLiteral("1-Artists")));
    EXPECT_EQ(artist.data().toString(), QStringLiteral(u"Art\uFFFDist"));
    EXPECT_EQ(artist.data(Qt::ToolTipRole).toString(), QStringLiteral(u"Art\uFFFDist"));
    // Under the replaced display, the tree keeps the album's isolates and zero-width space as they
    // are in the tag.
    EXPECT_EQ(childTexts(QStringLiteral("1-Albums")), QStringList({QStringLiteral(u"\u2067Al\u200Bbum\u2069")}));

    clickNode(QStringLiteral(u"2-Art\u202Eist"));
    EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("1 Listed / 1 Total"));
    clickRow(0);
    ID3Editor *editor = ID3Edit(*window);
    EXPECT_EQ(editor->findChild<QLineEdit *>("txtFilename")->text(), shownFile);
    EXPECT_EQ(editor->findChild<QLineEdit *>("txtArtist")->text(), QStringLiteral(u"Art\u202Eist")) << "edited as it is";

    clickNode(QStringLiteral("1-All"));
    // Both typed texts find the song. The letters seen match the tag fields, and "abcd.mp3"
    // matches the file name, because the hidden characters count for nothing in the filter's
    // search forms.
    for (const char *typed : {"artist album title", "abcd.mp3"}) {
        txtFilter(*window)->setText(QString::fromUtf8(typed));
        EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("1 Listed / 1 Total")) << typed;
    }
    // A typed U+FFFD finds nothing, since the replacement exists only in the shown text.
    txtFilter(*window)->setText(QStringLiteral(u"\uFFFD"));
    EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("0 Listed / 1 Total")) << "the replacement is only shown";
}
