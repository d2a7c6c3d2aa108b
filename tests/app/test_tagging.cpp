// The main window with several songs selected: the editor shows them together, a save of
// several refreshes the tree and the list once and keeps the selection, the list's popup
// numbers tracks in the order shown, and Ctrl+Z puts back the last save.
#include "clibrarytreemodel.h"
#include "csonglistmodel.h"
#include "cundostack.h"
#include "id3editor.h"
#include "mainwindowcontrols.h"
#include "mainwindowfixture.h"
#include "songlistview.h"
#include "tagbytes.h"

#include <QAction>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

namespace {
class Tagging : public MainWindowTest
{
protected:
    // Four songs, two by Alpha and two by Beta, listed under "All" by path.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        for (int i = 0; i < 4; ++i)
            original.append(Audio(300) + Tag(QByteArray("Song ") + char('1' + i), i < 2 ? "Alpha" : "Beta", "Hits"));
        for (int i = 0; i < 4; ++i)
            music.write(name(i), original[i]);
        configure();
        load();
    }
    static QString name(int i) { return QStringLiteral("%1.mp3").arg(i + 1); }
    QByteArray bytes(int i) { return ReadBytes(music.file(name(i))); }

    // Selects the rows shown at the positions, as Ctrl+clicks would.
    void selectRows(const QList<int> &rows)
    {
        SongListView *list = lvwCurrentList(*window);
        list->clearSelection();
        for (int row : rows) {
            const QModelIndex index = list->model()->index(row, 0);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->visualRect(index).center());
        }
    }
    QStringList selectedPaths()
    {
        QStringList paths;
        for (const CMP3FilePtr &song : window->SelectedSongs())
            paths.append(song->DisplayFilename());
        return paths;
    }
    QLineEdit *box(const char *name) { return ID3Edit(*window)->findChild<QLineEdit *>(QString::fromLatin1(name)); }
    QAction *undoAction() { return window->findChild<QAction *>(QStringLiteral("mnuPListUndo")); }

    QList<QByteArray> original;
};

QByteArray withField(QByteArray tag, int offset, const QByteArray &bytes)
{
    return tag.replace(offset, bytes.size(), bytes);
}
} // namespace

TEST_F(Tagging, SeveralSelectedRowsGoToTheEditorTogether)
{
    ASSERT_EQ(songListModel(*window)->rowCount(), 4);
    const struct
    {
        const char *label;
        std::function<void()> select;
        const char *shown;
        const char *artist;
    } cases[] = {
        {"two rows by Ctrl+click", [this] { selectRows({0, 2}); }, "2 songs", ""},
        {"a row by a click", [this] { clickRow(1); }, nullptr, "Alpha"},
        {"Ctrl+A", [this] { QTest::keyClick(lvwCurrentList(*window), Qt::Key_A, Qt::ControlModifier); }, "4 songs", ""},
        {"one row left of two", [this] { selectRows({0, 1}); selectRows({3}); }, nullptr, "Beta"},
        {"one artist's rows", [this] { selectRows({0, 1}); }, "2 songs", "Alpha"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        c.select();
        const std::vector<CMP3FilePtr> shown = ID3Edit(*window)->MP3Files();
        EXPECT_EQ(box("txtFilename")->text(),
                  c.shown ? QString::fromLatin1(c.shown) : window->SelectedSongs().front()->DisplayFilename());
        EXPECT_EQ(shown, window->SelectedSongs());
        EXPECT_EQ(box("txtArtist")->text(), QString::fromLatin1(c.artist));
        EXPECT_EQ(box("txtArtist")->placeholderText(), *c.artist ? QString() : QStringLiteral("(several values)"));
    }
}

// The artist of Beta's two songs becomes Alpha: the tree loses Beta at once, the list is
// filled once more, and the same two songs stay selected in the editor.
TEST_F(Tagging, ASaveOfSeveralRefreshesTreeAndListOnceAndKeepsTheSelection)
{
    selectRows({2, 3});
    ID3Editor *editor = ID3Edit(*window);
    editor->GotoEditMode();
    box("txtArtist")->setText(QStringLiteral("Alpha"));
    editor->findChild<QPushButton *>("cmdEditSave")->click();

    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(bytes(2), Audio(300) + Tag("Song 3", "Alpha", "Hits"));
    EXPECT_EQ(bytes(3), Audio(300) + Tag("Song 4", "Alpha", "Hits"));
    EXPECT_EQ(bytes(0), original[0]);
    EXPECT_FALSE(treeModel(*window)->indexOfKey("2-Beta").isValid()) << "the tree was rebuilt";
    EXPECT_EQ(selectedPaths(), QStringList({music.file(name(2)), music.file(name(3))}));
    EXPECT_EQ(box("txtFilename")->text(), QStringLiteral("2 songs"));
    EXPECT_EQ(box("txtArtist")->text(), QStringLiteral("Alpha"));
    EXPECT_FALSE(editor->editing());
    EXPECT_TRUE(undoAction()->isEnabled());
}

// "Number tracks" numbers the selected songs in the order shown (here by path,
// descending); Ctrl+Z then puts every file back byte for byte.
TEST_F(Tagging, NumberTracksInTheOrderShownThenUndo)
{
    EXPECT_FALSE(undoAction()->isEnabled()) << "nothing to undo yet";

    window->ApplySort(1, 1);
    selectRows({0, 1, 3}); // 4.mp3, 3.mp3, 1.mp3
    window->findChild<QAction *>("mnuPListNumberTracks")->trigger();
    EXPECT_TRUE(messages.isEmpty());
    const auto numbered = [this](int i, quint8 track) { return withField(original[i], 300 + 97, V11Comment("", track, ' ')); };
    EXPECT_EQ(bytes(3), numbered(3, 1));
    EXPECT_EQ(bytes(2), numbered(2, 2));
    EXPECT_EQ(bytes(0), numbered(0, 3));
    EXPECT_EQ(bytes(1), original[1]);
    EXPECT_EQ(selectedPaths(), QStringList({music.file(name(3)), music.file(name(2)), music.file(name(0))}));
    ASSERT_TRUE(undoAction()->isEnabled());

    QTest::keyClick(lvwCurrentList(*window), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(messages.isEmpty());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bytes(i), original[i]) << i;
    EXPECT_FALSE(undoAction()->isEnabled());
    EXPECT_EQ(ID3Edit(*window)->findChild<QLineEdit *>("txtTrack")->text(), QString());
}

// A refresh between the save and the undo made new song objects: once the files are put
// back, the list shows what they hold again.
TEST_F(Tagging, UndoAfterARefreshShowsTheTagsPutBack)
{
    clickRow(0);
    ID3Editor *editor = ID3Edit(*window);
    editor->GotoEditMode();
    box("txtTitle")->setText(QStringLiteral("Saved Title"));
    editor->GotoViewMode(true);
    ASSERT_TRUE(column(0).contains(QStringLiteral("Alpha - [Hits] - Saved Title")));
    window->RefreshLibrary();

    window->Undo();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(bytes(0), original[0]);
    EXPECT_TRUE(column(0).contains(QStringLiteral("Alpha - [Hits] - Song 1")));
    EXPECT_FALSE(column(0).contains(QStringLiteral("Alpha - [Hits] - Saved Title")));
}

// A file another program changed after it was read is not written by a save of one song, a
// save of several or a numbering: the user is told, and the editor and the list show the
// tags the file holds now.
TEST_F(Tagging, AFileChangedOnDiskIsReadAgainInsteadOfWritten)
{
    const struct
    {
        const char *label;
        int changed;               // the file the other program changes
        std::function<void()> act; // the user's save
        QString message;           // "%1": the changed file's path
    } cases[] = {
        {"a save of one song", 0,
         [this] {
             clickRow(0);
             ID3Edit(*window)->GotoEditMode();
             box("txtTitle")->setText(QStringLiteral("Mine"));
             ID3Edit(*window)->GotoViewMode(true);
         },
         QStringLiteral("%1 was changed on disk; its tags were read again")},
        {"a save of several", 1,
         [this] {
             selectRows({1, 2});
             ID3Edit(*window)->GotoEditMode();
             box("txtAlbum")->setText(QStringLiteral("Mine"));
             ID3Edit(*window)->GotoViewMode(true);
         },
         QStringLiteral("1 of 2 songs could not be written.\nThe file was changed on disk; its tags were read again:\n%1")},
        {"numbered tracks", 3,
         [this] {
             selectRows({3});
             window->findChild<QAction *>("mnuPListNumberTracks")->trigger();
         },
         QStringLiteral("1 of 1 song could not be written.\nThe file was changed on disk; its tags were read again:\n%1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        messages.clear();
        const QString path = music.file(name(c.changed));
        // Same size, another time: only the time tells.
        const QByteArray title = QByteArray("Theirs ") + char('1' + c.changed);
        const QByteArray theirs = withField(original[c.changed], 303, Field(title, 30));
        music.write(name(c.changed), theirs);
        const timespec later[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), later, 0), 0);

        c.act();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].text, c.message.arg(path));
        EXPECT_EQ(bytes(c.changed), theirs);
        const QString artist = c.changed < 2 ? QStringLiteral("Alpha") : QStringLiteral("Beta");
        EXPECT_TRUE(column(0).contains(artist + QStringLiteral(" - [Hits] - ") + QString::fromLatin1(title)))
            << qPrintable(column(0).join(u'\n'));
        EXPECT_FALSE(ID3Edit(*window)->editing());
        if (ID3Edit(*window)->MP3Files().size() == 1) {
            EXPECT_EQ(box("txtTitle")->text(), QString::fromLatin1(title)) << "the editor shows the tags read";
        }
    }
    EXPECT_EQ(bytes(2), withField(original[2], 363, Field("Mine", 30))) << "the other song of several is written";
}
