/*
 * Gives each main-window test its own program directory, settings, music folder and recording
 * desktop, then drives the real window with synthetic mouse clicks. SetUp points the program at
 * the private directory before any settings load, and configure rewrites settings.ini and reloads
 * it. load builds and shows the window and can wait for the library check. The tree and list
 * helpers then find nodes by key and rows by position, scroll them into view and click their
 * centres. TearDown destroys the window while the directory override still names the test's
 * directory.
 */
#include "mainwindowfixture.h"

#include "clibrarytreemodel.h"
#include "librarytreeview.h"
#include "mgeneral.h"
#include "msettings.h"
#include "songlistview.h"
#include "tagbytes.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTest>

void MainWindowTest::SetUp()
{
    // The override must come before LoadAppSettings, so that the settings are read from this
    // test's empty temporary directory.
    SetAppDirectoryOverride(appDir.path());
    LoadAppSettings(); // an empty store: nothing left from another test
    // Message boxes and popup menus are appended to the fixture's lists instead of being shown, so
    // tests assert on what would have appeared.
    desktop.message = [this](QWidget *, const ShownMessage &message) { messages.append(message); };
    desktop.popup = [this](QMenu *menu, const QPoint &pos) { popups.append({menu, pos}); };
}

void MainWindowTest::TearDown()
{
    // The window is destroyed first, while the override still points at appDir; the override is
    // cleared only afterwards.
    window.reset();
    SetAppDirectoryOverride(QString());
}

void MainWindowTest::configure(const QStringList &lines)
{
    QStringList all = lines;
    // The check runs on the joined text, so "Directories=" anywhere, even the empty
    // "Directories=", stops the music folder from being added; configure({"Directories="})
    // therefore lists no folder at all.
    if (!lines.join(QLatin1Char('\n')).contains(QLatin1String("Directories=")))
        all.prepend(QStringLiteral("Directories=") + music.path());
    // Each line ends in CR LF, including the last, and the file is UTF-8; for example {"X=1"}
    // becomes "Directories=<music>\r\nX=1\r\n".
    appDir.write(QStringLiteral("settings.ini"), (all.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    LoadAppSettings();
}

QString MainWindowTest::song(const QString &name, const QByteArray &title, const QByteArray &artist,
                             const QByteArray &album)
{
    // The tag follows 300 units of audio, so the ID3v1 tag is the file's last bytes; the editor
    // test reads them back with right(128).
    return music.write(name, Audio(300) + Tag(title, artist, album));
}

vamlox::FMain &MainWindowTest::load(bool untilChecked)
{
    window = std::make_unique<vamlox::FMain>();
    window->Load();
    window->show();
    // EXPECT rather than ASSERT: a window that is never exposed is reported, but the test still
    // runs on.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    if (untilChecked)
        waitForCheck();
    return *window;
}

void MainWindowTest::waitForCheck()
{
    // With no check running this returns at once. Otherwise it waits up to 120 s for
    // libraryChecked.
    if (!window->IsChecking())
        return;
    QSignalSpy checked(window.get(), &vamlox::FMain::libraryChecked);
    EXPECT_TRUE(checked.wait(120000)) << "the check never ended";
}

QModelIndex MainWindowTest::node(const QString &key)
{
    const QModelIndex index = treeModel(*window)->indexOfKey(key);
    // Ancestors are expanded from the nearest outward, so the node's row is laid out and
    // visualRect gives a real rectangle. An unknown key gives an invalid index, which has no
    // parent and is returned unchanged.
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        treeMain(*window)->expand(parent);
    return index;
}

void MainWindowTest::clickNode(const QString &key, Qt::MouseButton button)
{
    const QModelIndex index = node(key);
    // ASSERT in a void helper returns only from this helper; the calling test keeps running with
    // nothing clicked.
    ASSERT_TRUE(index.isValid()) << qPrintable(key);
    LibraryTreeView *tree = treeMain(*window);
    // Scrolling first keeps the rectangle's centre inside the viewport, so the click lands on the
    // node.
    tree->scrollTo(index);
    const QPoint at = tree->visualRect(index).center();
    QTest::mouseClick(tree->viewport(), button, {}, at);
}

QString MainWindowTest::selectedKey()
{
    const QModelIndexList selected = treeMain(*window)->selectionModel()->selectedIndexes();
    // Exactly one selected index gives its key. Any other count gives a marker such as "<0
    // selected>" or "<2 selected>", which never equals a real key, so a failed comparison shows
    // the count.
    return selected.size() == 1 ? CLibraryTreeModel::Key(selected.first()) : QStringLiteral("<%1 selected>").arg(selected.size());
}

QStringList MainWindowTest::childTexts(const QString &key)
{
    // Text rather than data(): it gives the tag's own text, while data() gives the shown text with
    // control characters replaced.
    const QModelIndex parent = treeModel(*window)->indexOfKey(key);
    QStringList texts;
    for (int row = 0; row < treeModel(*window)->rowCount(parent); ++row)
        texts.append(CLibraryTreeModel::Text(treeModel(*window)->index(row, 0, parent)));
    return texts;
}

QStringList MainWindowTest::column(int section)
{
    // The view's model gives the rows in the order shown, so after a sort the texts come back
    // sorted.
    QAbstractItemModel *model = lvwCurrentList(*window)->model();
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts.append(model->index(row, section).data().toString());
    return texts;
}

void MainWindowTest::clickRow(int row)
{
    SongListView *list = lvwCurrentList(*window);
    const QModelIndex index = list->model()->index(row, 0);
    list->scrollTo(index);
    // The row number is the view's row, 0-based; the click goes to the centre of column 0.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

void MainWindowTest::clickHeader(int section)
{
    QHeaderView *header = lvwCurrentList(*window)->header();
    // The section's centre in header-viewport coordinates: its viewport position plus half its
    // width, at half the header's height.
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                    header->viewport()->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}
