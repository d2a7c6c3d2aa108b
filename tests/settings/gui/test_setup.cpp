/*
 * Tests the setup dialog: its layout and captions, reading and writing settings.ini, the rules for
 * adding and removing folders, the folder and program pickers, the code page preview, and the
 * player presets. The SetupDialog fixture points the program directory at a fresh TestDir,
 * optionally writes settings.ini, loads the settings and builds the dialog; TearDown clears the
 * loaded settings so no test sees another's values. The dialog's static helpers (folder checks,
 * the program picker, preset lookup) are also tested without a dialog. Message boxes and pickers
 * are answered through TestUserInteraction's hooks, which each test sets as it needs.
 */
#include "cmp3file.h"
#include "csettings.h"
#include "fsetup.h"
#include "mgeneral.h"
#include "mmessage.h"
#include "mnativepath.h"
#include "msettings.h"
#include "mtwips.h"
#include "tagbytes.h"
#include "testfiles.h"
#include "testuserinteraction.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace {
// Each test opens the dialog on a program directory of its own, holding the given
// settings.ini (or none).
class SetupDialog : public ::testing::Test
{
protected:
    // Every settings read and write in a test goes to the TestDir, never the real program
    // directory.
    void SetUp() override { SetAppDirectoryOverride(dir.path()); }
    void TearDown() override
    {
        // Settings are cleared before the override is reset, so the next test starts with nothing
        // loaded.
        AppSettings().ClearSettings();
        SetAppDirectoryOverride(QString());
    }
    // Only a null array skips the write, so a later open() without arguments reads whatever an
    // earlier dialog saved. Settings are loaded before the dialog is made, as it fills its
    // controls from them; making a new dialog destroys the one before.
    FSetup &open(const QByteArray &ini = QByteArray(), FSetup::PreviewReader preview = {})
    {
        if (!ini.isNull())
            dir.write(QStringLiteral("settings.ini"), ini);
        LoadAppSettings();
        dialog = std::make_unique<FSetup>(nullptr, std::move(preview));
        return *dialog;
    }
    template <typename T = QWidget>
    T *child(const char *name) const
    {
        // Looks the control up by object name anywhere below the dialog, not only among its direct
        // children.
        T *found = dialog->findChild<T *>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    QStringList entries() const
    {
        QStringList list;
        auto *box = child<QListWidget>("lstDirPath");
        for (int i = 0; i < box->count(); ++i)
            list.append(box->item(i)->text());
        return list;
    }
    // Only fills the folder box; nothing is added until "+", Enter or "OK".
    void typeDir(const QString &text) const { child<QLineEdit>("txtDirPath")->setText(text); }
    void press(const char *button) const { child<QPushButton>(button)->click(); }
    QString settingsFile() const { return dir.file(QStringLiteral("settings.ini")); }

    TestDir dir;
    std::unique_ptr<FSetup> dialog;
};
} // namespace

TEST_F(SetupDialog, OpensOnDirectoriesWithEveryControl)
{
    FSetup &setup = open();
    EXPECT_EQ(setup.windowTitle(), QStringLiteral("Setup"));
    // The dialog has no close button and no system menu, but keeps a title bar, so it is left only
    // through OK, Cancel or the keyboard.
    EXPECT_FALSE(setup.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(setup.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(setup.windowFlags() & Qt::WindowTitleHint);
    // Sizes are given in twips and converted per axis; equal minimum and maximum sizes make the
    // dialog fixed-size.
    EXPECT_EQ(setup.size(), QSize(TwipsToPixelsX(5610), TwipsToPixelsY(4140)));
    EXPECT_EQ(setup.minimumSize(), setup.maximumSize());

    auto *tabs = child<QTabWidget>("tabSetup");
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Directories"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Interface"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Player"));
    EXPECT_EQ(tabs->currentIndex(), 0);

    // A tab of -1 marks the OK and Cancel buttons, which sit outside the tab pages, so their
    // placement is not checked here.
    const struct { const char *name; const char *caption; int tab; } buttons[] = {
        {"cmdDirBrowse", "...", 0}, {"cmdDirAdd", "+", 0}, {"cmdDirRemove", "x", 0},
        {"cmdPlayerBrowse", "...", 2}, {"cmdDone(0)", "OK", -1}, {"cmdDone(1)", "Cancel", -1},
    };
    for (const auto &b : buttons) {
        auto *button = child<QPushButton>(b.name);
        EXPECT_EQ(button->text(), QString::fromLatin1(b.caption)) << b.name;
        if (b.tab >= 0) {
            EXPECT_TRUE(tabs->widget(b.tab)->isAncestorOf(button)) << b.name;
        }
    }
    // OK is the default button, which is what lets Enter accept the dialog in a later test.
    EXPECT_TRUE(child<QPushButton>("cmdDone(0)")->isDefault());
    EXPECT_EQ(child<QGroupBox>("frIntDisplayFormat")->title(), QStringLiteral("Display Format"));
    const struct { const char *name; const char *caption; } labels[] = {
        {"lblIntDisplayFormatInfo(0)", "%1 - Artist"}, {"lblIntDisplayFormatInfo(1)", "%2 - Title"},
        {"lblIntDisplayFormatInfo(2)", "%3 - Album"}, {"lblPlayerEXE", "EXE Filename:"},
        {"lblPlayerParam", "Parameters:"}, {"lblPlayerParamPlay", "Play:"},
        {"lblPlayerParamEnqueue", "Enqueue:"},
    };
    for (const auto &l : labels)
        EXPECT_EQ(child<QLabel>(l.name)->text(), QString::fromLatin1(l.caption)) << l.name;
    // Looking the boxes up is the check: child() records a failure for any absent one.
    for (const char *box : {"txtDirPath", "txtIntDisplayFormat", "txtSPlayerEXE", "txtPlayerParamPlay",
                            "txtPlayerParamEnqueue"})
        child<QLineEdit>(box);
    EXPECT_EQ(child("txtSPlayerEXE")->size(), QSize(TwipsToPixelsX(4815), TwipsToPixelsY(285)));
    EXPECT_EQ(child("cmdDone(0)")->geometry(), QRect(TwipsToPixelsX(3480), TwipsToPixelsY(3720),
                                                     TwipsToPixelsX(975), TwipsToPixelsY(375)));

    // Shown, every control of every tab lies inside its page, below the tabs.
    setup.show();
    // Each tab is made current before its check so its page is shown and laid out at its real
    // size.
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        QWidget *page = tabs->widget(tab);
        for (QWidget *control : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            const QRect place = control->geometry();
            EXPECT_TRUE(page->rect().contains(place)) << qPrintable(control->objectName());
        }
    }
    // Rejecting closes the dialog without writing settings.
    setup.reject();
}

// Every frame holds its controls below its legend and inside its border, none over another,
// each label whole; the Interface tab's frames stand one below the other, as wide as the page.
TEST_F(SetupDialog, FramesHoldTheirControlsBelowTheirLegends)
{
    // A long preview title makes the preview labels as wide as they get; the reader returns the
    // same texts whatever code page it is asked for.
    FSetup &setup = open("InterfaceDisplayFormat=%1 - %2\r\n", [](CodePageId) {
        return FSetup::SongPreview{QStringLiteral("A title as long as a title can be"), QStringLiteral("Artist")};
    });
    setup.show();
    auto *tabs = child<QTabWidget>("tabSetup");
    tabs->setCurrentIndex(1);
    // Lets the layout settle after the tab switch, before geometries are read.
    QApplication::processEvents();
    const QList<QGroupBox *> frames = tabs->widget(1)->findChildren<QGroupBox *>();
    ASSERT_EQ(frames.size(), 2);
    for (QGroupBox *frame : frames) {
        const QList<QWidget *> controls = frame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        // At least four direct children per frame, so the overlap checks below compare real
        // controls.
        ASSERT_GE(controls.size(), 4) << qPrintable(frame->title());
        for (qsizetype i = 0; i < controls.size(); ++i) {
            const QWidget *control = controls[i];
            EXPECT_TRUE(frame->contentsRect().contains(control->geometry()))
                << qPrintable(control->objectName()) << " leaves the frame or runs into its legend";
            if (const auto *label = qobject_cast<const QLabel *>(control)) {
                // A label at least as wide as its text's advance is not clipped.
                EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
                    << qPrintable(label->objectName()) << " is cut";
            }
            // j starts past i, so each pair of controls is compared once.
            for (qsizetype j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(control->geometry().intersects(controls[j]->geometry()))
                    << qPrintable(control->objectName()) << " " << qPrintable(controls[j]->objectName());
        }
        // Each frame may leave at most 480 twips of the page's width unused.
        EXPECT_GE(frame->width(), tabs->widget(1)->width() - TwipsToPixelsX(480)) << qPrintable(frame->title());
    }
    EXPECT_FALSE(frames[0]->geometry().intersects(frames[1]->geometry()));
    setup.reject();
}

TEST_F(SetupDialog, OpeningShowsTheStoredValues)
{
    // The folders are split on "|", and the empty field between "||" is kept as an empty entry,
    // giving four entries.
    open("Directories=/music|/more music||/last\r\nInterfaceDisplayFormat=%2\r\n"
         "PlayerEXE=/opt/player\r\nPlayerParamPlay=-p %1\r\nPlayerParamEnqueue=-q %1\r\n");
    EXPECT_EQ(entries(), (QStringList{"/music", "/more music", "", "/last"}));
    EXPECT_EQ(child<QLineEdit>("txtIntDisplayFormat")->text(), QStringLiteral("%2"));
    EXPECT_EQ(child<QLineEdit>("txtSPlayerEXE")->text(), QStringLiteral("/opt/player"));
    EXPECT_EQ(child<QLineEdit>("txtPlayerParamPlay")->text(), QStringLiteral("-p %1"));
    EXPECT_EQ(child<QLineEdit>("txtPlayerParamEnqueue")->text(), QStringLiteral("-q %1"));

    // Nothing stored: an empty list and the table's defaults.
    dir.write(QStringLiteral("settings.ini"), "");
    open();
    EXPECT_EQ(entries(), QStringList());
    EXPECT_EQ(child<QLineEdit>("txtIntDisplayFormat")->text(), QStringLiteral("%1 - [%3] - %2"));
    EXPECT_EQ(child<QLineEdit>("txtSPlayerEXE")->text(), QStringLiteral("/usr/bin/audacious"));
    EXPECT_EQ(child<QLineEdit>("txtPlayerParamPlay")->text(), QStringLiteral("\"%1\""));
    EXPECT_EQ(child<QLineEdit>("txtPlayerParamEnqueue")->text(), QStringLiteral("-e \"%1\""));
}

// "+", Enter in the folder box, and "OK" with a folder still in the box each add the
// folder once: as typed but for trailing "/"s (a relative one made absolute), never a
// second time; a folder that does not exist, or lies inside one listed, is refused, one
// around listed ones replaces them; the box is emptied and keeps the focus for the next one.
TEST(SetupFolders, AFolderIsAddedOnceAbsoluteAndNeverInsideAnother)
{
    // No fixture: DirectoryToAdd is static and takes the typed folder and the listed entries as
    // native byte paths.
    TestDir root;
    const QString music = root.mkdir(QStringLiteral("music"));
    const QString songs = root.mkdir(QStringLiteral("srv/songs"));
    root.mkdir(QStringLiteral("new"));
    root.mkdir(QStringLiteral("music/rock/80s"));
    root.mkdir(QStringLiteral("Music"));
    root.mkdir(QStringLiteral("  not trimmed "));
    // "linked" points at music, so paths through it name music or folders inside it.
    ASSERT_TRUE(QFile::link(music, root.file(QStringLiteral("linked"))));
    // Listed: music, songs with a trailing "/", and a folder that does not exist.
    const QByteArrayList entries = {NativePath(music), NativePath(songs + QLatin1Char('/')), "/gone/folder"};
    const QString r = root.path();
    const struct
    {
        QString typed;
        bool refused;
        int existingRow;
        QString folder;
        // refused is true when the refusal text is non-empty; existingRow is the listed row the
        // folder matches, or -1; folder is the path after normalising; replacedRows are the listed
        // rows the folder encloses.
        QList<int> replacedRows;
    } cases[] = {
        {r + "/new", false, -1, r + "/new", {}},
        {r + "/new/", false, -1, r + "/new", {}},
        {r + "/new//", false, -1, r + "/new", {}},
        {r + "/  not trimmed ", false, -1, r + "/  not trimmed ", {}},
        {music, false, 0, music, {}},
        {music + "/", false, 0, music, {}},
        {songs, false, 1, songs, {}},
        {"/gone/folder", false, 2, "/gone/folder", {}}, // listed already: selected, whatever it is
        {r + "/Music", false, -1, r + "/Music", {}},    // letter case names another folder
        {r + "/missing", true, -1, r + "/missing", {}},
        {music + "/rock", true, 0, music + "/rock", {}},
        {music + "/rock/80s/", true, 0, music + "/rock/80s", {}},
        {r + "/linked/rock", true, 0, r + "/linked/rock", {}}, // inside through a link
        {r + "/linked", true, 0, r + "/linked", {}},           // the same folder through a link
        {r, false, -1, r, {0, 1}},                              // around both: replaces them
        {r + "/srv", false, -1, r + "/srv", {1}},
    };
    // Worked cases: "/gone/folder" matches row 2 by text although it does not exist; r encloses
    // rows 0 and 1 but not "/gone/folder"; r + "/srv" encloses only row 1; a folder inside music
    // is refused and still reports row 0.
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.typed));
        const FSetup::DirectoryAddition addition = FSetup::DirectoryToAdd(NativePath(c.typed), entries);
        EXPECT_EQ(!addition.refusal.isEmpty(), c.refused) << qPrintable(addition.refusal);
        EXPECT_EQ(addition.existingRow, c.existingRow);
        EXPECT_EQ(addition.folder, NativePath(c.folder));
        EXPECT_EQ(addition.replacedRows, c.replacedRows);
        // A notice comes exactly when listed rows are replaced.
        EXPECT_EQ(addition.notice.isEmpty(), c.replacedRows.isEmpty());
    }
    // A name holding "|" is refused.
    EXPECT_FALSE(FSetup::DirectoryToAdd("/a|b/", entries).refusal.isEmpty());

    // Relative: from the working directory at the time, stored absolute.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(r));
    for (const char *typed : {"music/rock/../../new", "new/", "./new"})
        EXPECT_EQ(FSetup::DirectoryToAdd(typed, {}).folder, NativePath(QDir::currentPath() + "/new")) << typed;
    // A relative name of a folder that does not exist is refused like an absolute one.
    EXPECT_FALSE(FSetup::DirectoryToAdd("nothing", {}).refusal.isEmpty());
    // Puts the working directory back so later tests resolve paths as before.
    QDir::setCurrent(saved);
}

TEST_F(SetupDialog, PlusEnterAndOkAddWhatWasTyped)
{
    TestUserInteraction desktop;
    enum How { Plus, Enter, Ok };
    const QString music = dir.mkdir(QStringLiteral("music"));
    const QString fresh = dir.mkdir(QStringLiteral("new"));
    const QString more = dir.mkdir(QStringLiteral("more"));
    const QString blanks = dir.mkdir(QStringLiteral("  not trimmed "));
    const QString last = dir.mkdir(QStringLiteral("last"));
    // Each step types a folder, adds it by "+" or Enter, then checks the whole list, the selected
    // row, an empty box and the focus back in the box.
    const struct
    {
        How how;
        QString typed;
        QStringList entries; // after it
        int selected;        // the entry selected after it
    } steps[] = {
        {Plus, fresh, {music, fresh}, 1},
        {Plus, fresh + "/", {music, fresh}, 1},          // no second copy
        {Enter, more + "/", {music, fresh, more}, 2},
        {Enter, music, {music, fresh, more}, 0}, // already there: selected
        {Plus, blanks, {music, fresh, more, blanks}, 3},
        {Plus, "", {music, fresh, more, blanks}, 3},
    };
    FSetup &setup = open("Directories=" + music.toUtf8() + "\r\n");
    setup.show();
    QApplication::setActiveWindow(&setup);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&setup));
    auto *box = child<QLineEdit>("txtDirPath");
    // The folder box has the keyboard focus as soon as the dialog is active.
    EXPECT_EQ(QApplication::focusWidget(), box) << "the keyboard starts in the folder box";
    for (const auto &step : steps) {
        typeDir(step.typed);
        box->setFocus();
        // The click moves the focus to the button; the focus check after it demands the dialog
        // give it back to the box.
        if (step.how == Plus) // a click, which takes the focus to the button first
            QTest::mouseClick(child("cmdDirAdd"), Qt::LeftButton);
        else
            QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(entries(), step.entries) << qPrintable(step.typed);
        EXPECT_EQ(child<QListWidget>("lstDirPath")->currentRow(), step.selected) << qPrintable(step.typed);
        EXPECT_EQ(box->text(), QString()) << qPrintable(step.typed);
        EXPECT_EQ(QApplication::focusWidget(), box) << qPrintable(step.typed);
        // Enter in a non-empty folder box adds the folder instead of accepting the dialog.
        EXPECT_TRUE(setup.isVisible()) << "Enter in the folder box does not close the dialog";
    }

    // "OK" with a folder typed but not added: it is added first, then stored.
    typeDir(last + "/");
    press("cmdDone(0)");
    EXPECT_EQ(setup.result(), QDialog::Accepted);
    EXPECT_EQ(GetAppSettingText(Directories), QStringList({music, fresh, more, blanks, last}).join('|'));

    // Enter with the box empty is "OK", as ever; a refused folder keeps the dialog open.
    QList<ShownMessage> shown;
    desktop.message = [&](QWidget *, const ShownMessage &message) { shown.append(message); };
    // Three kinds of refusal: a "|" in the name, a folder that does not exist, and one inside a
    // listed folder. The mkdir makes "inside" exist, so it is refused for its place alone.
    for (const QString &refused : {QStringLiteral("/a|b"), dir.file(QStringLiteral("missing")), music + "/inside"}) {
        SCOPED_TRACE(qPrintable(refused));
        dir.mkdir(QStringLiteral("music/inside"));
        shown.clear();
        // A fresh dialog for each case, reopened on a settings.ini listing music alone.
        FSetup &again = open("Directories=" + music.toUtf8() + "\r\n");
        again.show();
        typeDir(refused);
        press("cmdDone(0)");
        // One message, the dialog still open, and the refused text left in the box for correcting.
        EXPECT_EQ(shown.size(), 1);
        EXPECT_TRUE(again.isVisible());
        EXPECT_EQ(child<QLineEdit>("txtDirPath")->text(), refused);
        typeDir(QString());
        // With the box emptied, Enter accepts the dialog, and the stored list is still music
        // alone.
        QTest::keyClick(child("txtDirPath"), Qt::Key_Return);
        EXPECT_EQ(again.result(), QDialog::Accepted);
        EXPECT_EQ(GetAppSettingText(Directories), music);
    }

    // A folder around listed ones takes their places, and says so.
    shown.clear();
    // Both listed folders lie inside dir.path(); adding it replaces them with the single folder,
    // and the one message names both.
    FSetup &around = open("Directories=" + more.toUtf8() + "|" + music.toUtf8() + "\r\n");
    around.show();
    typeDir(dir.path());
    press("cmdDirAdd");
    EXPECT_EQ(entries(), QStringList{dir.path()});
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.contains(more) && shown[0].text.contains(music)) << qPrintable(shown[0].text);
}

// Settings that cannot be written (a folder no one may write to, root included): "OK"
// names the folder instead of closing silently.
TEST_F(SetupDialog, OkNamesTheFolderWhenTheSettingsCannotBeSaved)
{
    TestUserInteraction desktop;
    QList<ShownMessage> shown;
    desktop.message = [&](QWidget *, const ShownMessage &message) { shown.append(message); };
    const struct
    {
        const char *what;
        QString directory;
        bool saved;
    } cases[] = {
        {"a folder of its own", dir.path(), true},
        {"/proc, where nothing can be made", QStringLiteral("/proc"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        shown.clear();
        // The override is changed per case; the fixture's TearDown resets it.
        SetAppDirectoryOverride(c.directory);
        // A null array writes nothing, so the test never writes into /proc itself; only the
        // dialog's save tries.
        FSetup &setup = open(QByteArray());
        press("cmdDone(0)");
        // The dialog is accepted even when the save fails; the failure is reported by a message
        // naming the folder.
        EXPECT_EQ(setup.result(), QDialog::Accepted);
        if (c.saved) {
            EXPECT_TRUE(shown.isEmpty());
        } else {
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown[0].text, QStringLiteral("Unable to save the settings in /proc!"));
        }
    }
}

TEST_F(SetupDialog, BrowseFillsTheTextBoxOnly)
{
    TestUserInteraction desktop;
    open();
    QWidget *owner = nullptr;
    QString prompt;
    QByteArray answer = "/picked/folder";
    // The folder hook records which window owns the picker and its prompt, and returns the picked
    // path as bytes.
    desktop.folder = [&](QWidget *o, const QString &p) {
        owner = o;
        prompt = p;
        return answer;
    };
    typeDir(QStringLiteral("/typed"));
    press("cmdDirBrowse");
    EXPECT_EQ(owner, dialog.get());
    EXPECT_EQ(prompt, QStringLiteral("Select Folder"));
    EXPECT_EQ(child<QLineEdit>("txtDirPath")->text(), QStringLiteral("/picked/folder"));
    // The list is untouched: picking only fills the box.
    EXPECT_EQ(entries(), QStringList());

    // An empty answer counts as cancelling, and the box keeps the folder picked before.
    answer.clear(); // cancelled
    press("cmdDirBrowse");
    EXPECT_EQ(child<QLineEdit>("txtDirPath")->text(), QStringLiteral("/picked/folder"));
}

// Folders whose names are not UTF-8 (Latin-1 "Bj\xf6rk"), as settings.ini holds them and
// as the folder browser picks them: listed readably, stored with their own bytes; a text
// typed over a picked folder is taken as typed.
TEST_F(SetupDialog, FoldersWhoseNamesAreNotUtf8KeepTheirBytes)
{
    TestUserInteraction desktop;
    // Makes folders whose names are the given raw bytes, returning their native paths.
    const QByteArray stored = dir.mkdirNative("Bj\xf6rk");
    const QByteArray picked = dir.mkdirNative("R\xf3s");
    const QString typed = dir.mkdir(QStringLiteral("typed"));
    QByteArray answer = picked;
    desktop.folder = [&](QWidget *, const QString &) { return answer; };
    open("Directories=" + stored + "\r\n");
    // An entry is listed as a readable rendering of its bytes followed by " (invalid encoding)".
    const QString storedShown = dir.path() + QStringLiteral(u"/Bj\u00f6rk (invalid encoding)");
    const QString pickedShown = dir.path() + QStringLiteral(u"/R\u00f3s (invalid encoding)");
    EXPECT_EQ(entries(), QStringList{storedShown});

    press("cmdDirBrowse");
    EXPECT_EQ(child<QLineEdit>("txtDirPath")->text(), pickedShown);
    press("cmdDirAdd");
    EXPECT_EQ(entries(), (QStringList{storedShown, pickedShown}));
    // With the box empty, "+" adds nothing.
    press("cmdDirAdd"); // the box is empty again
    press("cmdDirBrowse");
    // Picking the same folder again does not list it a second time.
    press("cmdDirAdd");
    EXPECT_EQ(entries(), (QStringList{storedShown, pickedShown})) << "listed once";

    answer = dir.mkdirNative("other\xe9");
    press("cmdDirBrowse");
    // Typing over a picked folder replaces it: the typed folder is added and the last picked bytes
    // are dropped.
    typeDir(typed);
    press("cmdDirAdd");
    EXPECT_EQ(entries(), (QStringList{storedShown, pickedShown, typed}));
    press("cmdDone(0)");
    // Each folder is stored with its own bytes, joined by "|"; only the start of the file is
    // compared, the other keys follow.
    const QByteArray line = "Directories=" + stored + '|' + picked + '|' + NativePath(typed) + "\r\n";
    EXPECT_EQ(ReadBytes(settingsFile()).left(line.size()), line);

    // Reopening reads the stored bytes back to the same three entries.
    open();
    EXPECT_EQ(entries(), (QStringList{storedShown, pickedShown, typed})) << "read back";
}

TEST_F(SetupDialog, RemoveTakesOnlyTheSelectedEntry)
{
    open("Directories=/a|/b|/c|/d\r\n");
    auto *list = child<QListWidget>("lstDirPath");

    // Nothing selected, also with a current row that is not selected.
    press("cmdDirRemove");
    list->setCurrentRow(1);
    list->clearSelection();
    press("cmdDirRemove");
    EXPECT_EQ(entries(), (QStringList{"/a", "/b", "/c", "/d"}));

    list->setCurrentRow(1);
    press("cmdDirRemove");
    EXPECT_EQ(entries(), (QStringList{"/a", "/c", "/d"}));

    // A double-click removes the entry clicked.
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    // Lays the items out so the row rectangle is valid right after the dialog is shown.
    list->doItemsLayout();
    const QRect item = list->visualItemRect(list->item(2));
    // The first click of a double-click selects; the second removes.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    EXPECT_EQ(entries(), (QStringList{"/a", "/c", "/d"}));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    EXPECT_EQ(entries(), (QStringList{"/a", "/c"}));
    dialog->reject();
}

// settings.ini keeps the folders on one line with "|" between them: a name holding "|" or
// a line break would come back as other folders (or inject lines), so "+" refuses it and
// says why.
TEST_F(SetupDialog, PlusRefusesAFolderTheSettingsFileCannotHold)
{
    TestUserInteraction desktop;
    QList<ShownMessage> shown;
    desktop.message = [&](QWidget *, const ShownMessage &message) { shown.append(message); };
    const QString lineBreak = QStringLiteral("This folder cannot be added: its name contains a line break, "
                                             "which the settings file cannot store.");
    const QString bar = QStringLiteral("This folder cannot be added: its name contains \"|\", "
                                       "which the settings file uses to separate folders.");
    // "/music/a\r\n|b" holds both a line break and "|" and gets the line-break message, so line
    // breaks are checked first.
    const struct { QString folder; QString message; } cases[] = {
        {QStringLiteral("/odd|name"), bar},
        {QStringLiteral("/music/a\nPlayerEXE=/bin/sh"), lineBreak},
        {QStringLiteral("/music/a\rb"), lineBreak},
        {QStringLiteral("/music/a\r\n|b"), lineBreak},
    };
    open("Directories=/music\r\n");
    for (const auto &c : cases) {
        shown.clear();
        // The static check and the button report the same text.
        EXPECT_EQ(FSetup::DirectoryRefusal(NativePath(c.folder)), c.message);
        typeDir(c.folder);
        press("cmdDirAdd");
        ASSERT_EQ(shown.size(), 1) << qPrintable(c.folder);
        EXPECT_EQ(shown[0].text, c.message);
        EXPECT_EQ(shown[0].icon, MessageIcon::Warning);
        EXPECT_EQ(entries(), QStringList{"/music"});
        // The refused text stays in the box, and the list still holds only "/music".
        EXPECT_EQ(child<QLineEdit>("txtDirPath")->text(), c.folder) << "the text stays to be corrected";
    }
    // Spaces, ampersands, brackets, parentheses and non-ASCII letters are accepted: the refusal
    // text is empty.
    EXPECT_EQ(FSetup::DirectoryRefusal(NativePath(QStringLiteral("/music/Sigur R\u00f3s & friends (live) [2005]"))), QString());
    typeDir(QString()); // "OK" would try the refused folder again
    press("cmdDone(0)");
    // 20 bytes is exactly "Directories=" (12) plus "/music" (6) plus CRLF (2): the refused folders
    // were never stored.
    EXPECT_EQ(ReadBytes(settingsFile()).left(20), QByteArray("Directories=/music\r\n"));

    // A setting written by hand with "|" still reads as two folders.
    desktop.message = {};
    // A setting written by hand with "|" splits into three entries.
    open("Directories=/music|/odd|name\r\n");
    EXPECT_EQ(entries(), (QStringList{"/music", "/odd", "name"}));
}

TEST_F(SetupDialog, OkWithAnUnchangedFormWritesAllSixInOrder)
{
    // No settings.ini exists before OK, so everything in it comes from the dialog.
    ASSERT_FALSE(FileExists(settingsFile()));
    FSetup &setup = open();
    press("cmdDone(0)");
    EXPECT_EQ(setup.result(), QDialog::Accepted);
    // All six keys in this order, the unchanged form storing the defaults and an empty
    // Directories.
    EXPECT_EQ(ReadBytes(settingsFile()),
              "Directories=\r\n"
              "InterfaceDisplayFormat=%1 - [%3] - %2\r\n"
              "PlayerEXE=/usr/bin/audacious\r\n"
              "PlayerParamEnqueue=-e \"%1\"\r\n"
              "PlayerParamPlay=\"%1\"\r\n"
              "ID3Encoding=Windows-1252\r\n");
}

TEST_F(SetupDialog, OkStoresWhatWasTyped)
{
    // MainWidth is a key the dialog does not show; it is kept in the file, ahead of the keys the
    // dialog writes.
    open("MainWidth=9000\r\nDirectories=/old\r\n");
    child<QListWidget>("lstDirPath")->clear();
    child<QLineEdit>("txtIntDisplayFormat")->setText(QString());
    child<QLineEdit>("txtSPlayerEXE")->setText(QStringLiteral("/no/such/player"));
    child<QLineEdit>("txtPlayerParamPlay")->setText(QStringLiteral("%1"));
    child<QLineEdit>("txtPlayerParamEnqueue")->setText(QStringLiteral("--add %1"));
    press("cmdDone(0)");
    // An emptied format is stored empty rather than replaced by the default, and a player path
    // that does not exist is stored as typed.
    EXPECT_EQ(ReadBytes(settingsFile()),
              "MainWidth=9000\r\n"
              "Directories=\r\n"
              "InterfaceDisplayFormat=\r\n"
              "PlayerEXE=/no/such/player\r\n"
              "PlayerParamEnqueue=--add %1\r\n"
              "PlayerParamPlay=%1\r\n"
              "ID3Encoding=Windows-1252\r\n");
}

TEST_F(SetupDialog, CancelStoresNothing)
{
    open("Directories=/music\r\n");
    typeDir(dir.mkdir(QStringLiteral("new")));
    // The folder is added in the dialog, but Cancel leaves both the loaded settings and the file
    // exactly as they were.
    press("cmdDirAdd");
    child<QLineEdit>("txtSPlayerEXE")->setText(QStringLiteral("/other"));
    press("cmdDone(1)");
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(GetAppSettingText(Directories), QStringLiteral("/music"));
    EXPECT_EQ(GetAppSettingText(PlayerEXE), QStringLiteral("/usr/bin/audacious"));
    EXPECT_EQ(ReadBytes(settingsFile()), "Directories=/music\r\n");
}

TEST_F(SetupDialog, EnterIsOkAndEscapeIsCancel)
{
    const struct { Qt::Key key; int result; bool written; } cases[] = {
        {Qt::Key_Return, QDialog::Accepted, true},
        {Qt::Key_Enter, QDialog::Accepted, true},
        {Qt::Key_Escape, QDialog::Rejected, false},
    };
    for (const auto &c : cases) {
        // The file is removed for each case so FileExists shows whether this case wrote it.
        QFile::remove(settingsFile());
        FSetup &setup = open();
        setup.show();
        child<QLineEdit>("txtSPlayerEXE")->setText(QStringLiteral("/typed"));
        child("txtDirPath")->setFocus();
        // The key goes to the empty folder box: Return and the keypad Enter accept and save,
        // Escape rejects and saves nothing.
        QTest::keyClick(child("txtDirPath"), c.key);
        EXPECT_EQ(setup.result(), c.result) << c.key;
        EXPECT_FALSE(setup.isVisible()) << c.key;
        EXPECT_EQ(FileExists(settingsFile()), c.written) << c.key;
        EXPECT_EQ(GetAppSettingText(PlayerEXE), c.written ? QStringLiteral("/typed")
                                                          : QStringLiteral("/usr/bin/audacious")) << c.key;
    }
}

TEST_F(SetupDialog, PlayerBrowsePicksTheProgram)
{
    TestUserInteraction desktop;
    open("PlayerEXE=/usr/bin/audacious\r\n");
    QString current;
    QString answer = QStringLiteral("/opt/player/bin/player");
    // The program hook receives the dialog as owner and the current player path, and returns the
    // picked program.
    desktop.program = [&](QWidget *owner, const QString &c) {
        EXPECT_EQ(owner, dialog.get());
        current = c;
        return answer;
    };
    press("cmdPlayerBrowse");
    EXPECT_EQ(current, QStringLiteral("/usr/bin/audacious"));
    EXPECT_EQ(child<QLineEdit>("txtSPlayerEXE")->text(), QStringLiteral("/opt/player/bin/player"));

    // An empty answer counts as cancelling, and the box keeps the program picked before.
    answer.clear(); // cancelled
    press("cmdPlayerBrowse");
    EXPECT_EQ(child<QLineEdit>("txtSPlayerEXE")->text(), QStringLiteral("/opt/player/bin/player"));
}

TEST_F(SetupDialog, TheDefaultPlayerPickerStartsBesideTheCurrentProgram)
{
    // The script is made executable so the real picker offers and accepts it.
    const QString player = dir.write(QStringLiteral("bin/player"), "#!/bin/sh\n");
    QFile::setPermissions(player, QFile::permissions(player) | QFile::ExeOwner);
    const struct { bool accept; QString result; } cases[] = {{true, player}, {false, QString()}};
    for (const auto &c : cases) {
        QString shownDirectory;
        // Runs once the picker's modal loop is going, answering the dialog shown by PickExecutable
        // below.
        QTimer::singleShot(0, [&] {
            auto *picker = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_TRUE(picker);
            shownDirectory = picker->directory().absolutePath();
            picker->selectFile(player);
            // accept() is protected in QFileDialog, so the cast reaches QDialog's public one; the
            // call is virtual and still runs the file dialog's own accept.
            c.accept ? static_cast<QDialog *>(picker)->accept() : picker->reject();
        });
        // The current program "bin/old-player" does not exist, but the picker still starts in its
        // folder; accepting returns the selected file, cancelling an empty string.
        EXPECT_EQ(FSetup::PickExecutable(nullptr, dir.file(QStringLiteral("bin/old-player"))), c.result);
        EXPECT_EQ(shownDirectory, dir.file(QStringLiteral("bin")));
    }
}

// The folder picker starts in the folder typed in the box, else in the music folder; the
// player picker beside the current program, else in the music folder; either at home
// when there is no music folder.
TEST_F(SetupDialog, PickersStartInTheMusicFolderOrHome)
{
    TestDir home;
    ScopedEnvironment environment;
    // HOME and XDG_CONFIG_HOME point into a TestDir, so "the music folder" here is the Music
    // folder under that home.
    environment.set("HOME", home.path());
    environment.set("XDG_CONFIG_HOME", home.file(QStringLiteral(".config")));
    const QString typed = home.mkdir(QStringLiteral("typed"));
    // Each picker is answered (cancelled) once it shows; where did it start?
    const auto shownDirectory = [](const std::function<void()> &open) {
        QString shown;
        QTimer::singleShot(0, [&] {
            auto *picker = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_TRUE(picker);
            shown = picker->directory().absolutePath();
            picker->reject();
        });
        open();
        return shown;
    };
    const struct
    {
        bool musicFolder;
        QString inBox; // the folder box, or the player box
        bool folderPicker;
        QString expected;
    } cases[] = {
        {true, QString(), true, home.file(QStringLiteral("Music"))},
        {true, typed, true, typed},
        {true, home.file(QStringLiteral("missing")), true, home.file(QStringLiteral("Music"))},
        {false, QString(), true, home.path()},
        {true, QString(), false, home.file(QStringLiteral("Music"))},
        {true, typed + QStringLiteral("/player"), false, typed},
        {false, QString(), false, home.path()},
    };
    for (const auto &c : cases) {
        // Music is made or removed per case, as all cases share one home.
        if (c.musicFolder)
            home.mkdir(QStringLiteral("Music"));
        else
            QDir(home.file(QStringLiteral("Music"))).removeRecursively();
        open();
        QString shown;
        if (c.folderPicker) {
            typeDir(c.inBox);
            shown = shownDirectory([this] { press("cmdDirBrowse"); });
            // Cancelling leaves the folder box as it was.
            EXPECT_EQ(child<QLineEdit>("txtDirPath")->text(), c.inBox) << "cancelled";
        } else {
            child<QLineEdit>("txtSPlayerEXE")->setText(c.inBox);
            shown = shownDirectory([this] { press("cmdPlayerBrowse"); });
        }
        EXPECT_EQ(shown, c.expected) << qPrintable(c.inBox) << c.folderPicker;
    }
}

// The code page box previews the song's title and artist read with the code page chosen
// or highlighted; "OK" stores the chosen one by name, and the song keeps its own.
TEST_F(SetupDialog, CodePagePreviewsTheSongAndIsStoredByName)
{
    // The song holds audio and a tag whose title and artist are single-byte texts, so their
    // reading depends on the code page.
    auto song = std::make_shared<CMP3File>();
    song->setFilename(QFile::encodeName(
        dir.write(QStringLiteral("kino.mp3"), Audio(300) + Tag("\xca\xe8\xed\xee", "\xc3\xf0\xf3\xef\xef\xe0"))));
    // The reader sets the code page on a copy, so previews never change the song's own page, as
    // checked below.
    open("", [song](CodePageId page) {
        CMP3File copy = *song;
        copy.setCodePage(page);
        return FSetup::SongPreview{copy.ID3Title(), copy.ID3Artist()};
    });
    auto *box = child<QComboBox>("cboIntID3Encoding");
    auto *title = child<QLabel>("lblIntID3PreviewTitle");
    auto *artist = child<QLabel>("lblIntID3PreviewArtist");
    ASSERT_EQ(box->count(), CodePageCount());
    // With no stored code page the box shows Windows-1252, and the title reads accordingly.
    EXPECT_EQ(box->currentText(), QStringLiteral("Windows-1252 (Western)"));
    EXPECT_EQ(title->text(), QStringLiteral(u"\u00ca\u00e8\u00ed\u00ee"));

    box->setCurrentIndex(box->findText(QStringLiteral("Windows-1251 (Cyrillic)")));
    EXPECT_EQ(title->text(), QStringLiteral(u"\u041a\u0438\u043d\u043e"));
    EXPECT_EQ(artist->text(), QStringLiteral(u"\u0413\u0440\u0443\u043f\u043f\u0430"));
    // An entry highlighted in the open list shows at once; closing the list shows the
    // chosen one again.
    box->showPopup();
    // Emitting highlighted directly stands for an entry hovered in the open list; the expected
    // title is decoded with the same code page.
    QMetaObject::invokeMethod(box, "highlighted", Q_ARG(int, box->findText(QStringLiteral("KOI8-R (Russian)"))));
    EXPECT_EQ(title->text(), DecodeCodePage(CodePageByName(u"KOI8-R"), "\xca\xe8\xed\xee"));
    // Closing the list returns the preview to the chosen code page.
    box->hidePopup();
    EXPECT_EQ(title->text(), QStringLiteral(u"\u041a\u0438\u043d\u043e"));
    EXPECT_EQ(song->CodePage(), kWindows1252) << "the song keeps its own";

    press("cmdDone(0)");
    // The chosen code page is stored by its short name, as the last key.
    EXPECT_TRUE(ReadBytes(settingsFile()).endsWith("PlayerParamPlay=\"%1\"\r\nID3Encoding=Windows-1251\r\n"));
    // Reopening without writing reads the file just saved.
    open(QByteArray());
    EXPECT_EQ(child<QComboBox>("cboIntID3Encoding")->currentText(), QStringLiteral("Windows-1251 (Cyrillic)"));
}

// A stored name is found whatever its case and by its other names; a name not known shows,
// reads and is stored again as Windows-1252. Without a song the preview says how to get one.
TEST_F(SetupDialog, AStoredCodePageShowsByItsName)
{
    // Names are found whatever their case ("shift_jis") and by other names ("cp936"); an unknown
    // name falls back to Windows-1252.
    const struct { const char *stored; const char *shown; } cases[] = {
        {"Windows-1251", "Windows-1251 (Cyrillic)"}, {"shift_jis", "Shift_JIS (Japanese)"},
        {"cp936", "GBK (Simplified Chinese)"},    {"Klingon", "Windows-1252 (Western)"},
    };
    for (const auto &c : cases) {
        open(QByteArray("ID3Encoding=") + c.stored + "\r\n");
        EXPECT_EQ(child<QComboBox>("cboIntID3Encoding")->currentText(), QString::fromLatin1(c.shown)) << c.stored;
    }
    // With no preview reader the preview shows the hint and an empty title.
    EXPECT_EQ(child<QLabel>("lblIntID3Preview")->text(), QStringLiteral("Select a song to see its tag read here."));
    EXPECT_EQ(child<QLabel>("lblIntID3PreviewTitle")->text(), QString());
    press("cmdDone(0)");
    // The last case's unknown name is stored as Windows-1252; it stays first, as the only key the
    // file held.
    EXPECT_TRUE(ReadBytes(settingsFile()).startsWith("ID3Encoding=Windows-1252\r\n"));
}

// The known players found in the folders searched, each with its program's full path; the
// texts match a preset by its program's path, or by its file name when they name no folder.
TEST(PlayerPresets, TheInstalledOnesAreFoundAndMatchedByTheirValues)
{
    TestDir bin;
    TestDir other;
    // Three executables and one file without the executable bit; the non-executable one is not
    // found.
    for (const QString &path : {bin.write(QStringLiteral("vlc"), "#!/bin/sh\n"),
                                bin.write(QStringLiteral("smplayer"), "#!/bin/sh\n"),
                                bin.write(QStringLiteral("clementine"), "not executable"),
                                other.write(QStringLiteral("audacious"), "#!/bin/sh\n")}) {
        if (!path.endsWith(QStringLiteral("clementine")))
            QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    }
    const QList<PlayerPreset> found = InstalledPlayerPresets({bin.path(), other.path()});
    QStringList names;
    for (const PlayerPreset &preset : found)
        names.append(preset.name + QLatin1Char('=') + preset.program);
    // Found in the table's order, not the folders', each with the full path of the folder it was
    // found in.
    EXPECT_EQ(names, QStringList({"Audacious=" + other.file(QStringLiteral("audacious")),
                                  "VLC=" + bin.file(QStringLiteral("vlc")),
                                  "SMPlayer=" + bin.file(QStringLiteral("smplayer"))}));

    const QString vlc = bin.file(QStringLiteral("vlc"));
    // The result is the index into the found list, or -1.
    const struct
    {
        QString program, play, enqueue;
        int preset;
    } cases[] = {
        {vlc, "--one-instance \"%1\"", "--one-instance --playlist-enqueue \"%1\"", 1},
        {"vlc", "--one-instance \"%1\"", "--one-instance --playlist-enqueue \"%1\"", 1},
        {"/elsewhere/vlc", "--one-instance \"%1\"", "--one-instance --playlist-enqueue \"%1\"", -1},
        {vlc, "\"%1\"", "--one-instance --playlist-enqueue \"%1\"", -1},
        {vlc, "--one-instance \"%1\"", "-e \"%1\"", -1},
        {other.file(QStringLiteral("audacious")), "\"%1\"", "-e \"%1\"", 0},
        {bin.file(QStringLiteral("smplayer")), "\"%1\"", "-add-to-playlist \"%1\"", 2},
        {"", "", "", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MatchingPlayerPreset(found, c.program, c.play, c.enqueue), c.preset) << qPrintable(c.program + c.play);

    // The table as each player's own help gives the switches.
    const QList<PlayerPreset> all = PlayerPresets();
    QStringList table;
    for (const PlayerPreset &preset : all)
        table.append(QStringList({preset.name, preset.program, preset.play, preset.enqueue}).join(QLatin1Char('|')));
    EXPECT_EQ(table, QStringList({"Audacious|audacious|\"%1\"|-e \"%1\"",
                                  "VLC|vlc|--one-instance \"%1\"|--one-instance --playlist-enqueue \"%1\"",
                                  "Strawberry|strawberry|-l \"%1\" -p|-a \"%1\"",
                                  "Clementine|clementine|-l \"%1\" -p|-a \"%1\"",
                                  "SMPlayer|smplayer|\"%1\"|-add-to-playlist \"%1\""}));
}

// "Preset" lists the players given and "Custom"; choosing one fills the three boxes,
// editing a box makes it "Custom", and opening shows the player the stored values are.
TEST_F(SetupDialog, APresetFillsThePlayerBoxesAndAnEditMakesItCustom)
{
    // Settings are written and loaded here directly because the dialog is built with its own
    // preset list, outside open().
    dir.write(QStringLiteral("settings.ini"), "PlayerEXE=/bin/vlc\r\nPlayerParamPlay=--one-instance \"%1\"\r\n"
                                              "PlayerParamEnqueue=--one-instance --playlist-enqueue \"%1\"\r\n");
    LoadAppSettings();
    QList<PlayerPreset> players = PlayerPresets();
    // Removes the third preset; every program gets a "/bin/" prefix so the stored "/bin/vlc"
    // matches one.
    players.removeAt(2); // Strawberry is not installed
    for (PlayerPreset &player : players)
        player.program.prepend(QStringLiteral("/bin/"));
    dialog = std::make_unique<FSetup>(nullptr, FSetup::PreviewReader(), players);
    auto *preset = child<QComboBox>("cboPlayerPreset");
    EXPECT_EQ(child<QLabel>("lblPlayerPreset")->text(), QStringLiteral("Preset:"));
    QStringList items;
    for (int i = 0; i < preset->count(); ++i)
        items.append(preset->itemText(i));
    // The presets given, in their order, then "Custom".
    EXPECT_EQ(items, QStringList({"Audacious", "VLC", "Clementine", "SMPlayer", "Custom"}));
    EXPECT_EQ(preset->currentText(), QStringLiteral("VLC")) << "the stored values are VLC's";

    auto *program = child<QLineEdit>("txtSPlayerEXE");
    auto *play = child<QLineEdit>("txtPlayerParamPlay");
    auto *enqueue = child<QLineEdit>("txtPlayerParamEnqueue");
    const auto boxes = [&] { return QStringList({program->text(), play->text(), enqueue->text(), preset->currentText()}); };
    const struct
    {
        const char *choose; // a preset chosen, or nullptr: the edit below
        QLineEdit *edited;
        const char *typed;
        QStringList shown; // program, play, enqueue, preset
    } steps[] = {
        {"Clementine", nullptr, nullptr, {"/bin/clementine", "-l \"%1\" -p", "-a \"%1\"", "Clementine"}},
        {nullptr, enqueue, "-a \"%1\" -x", {"/bin/clementine", "-l \"%1\" -p", "-a \"%1\" -x", "Custom"}},
        {"Custom", nullptr, nullptr, {"/bin/clementine", "-l \"%1\" -p", "-a \"%1\" -x", "Custom"}},
        {"SMPlayer", nullptr, nullptr, {"/bin/smplayer", "\"%1\"", "-add-to-playlist \"%1\"", "SMPlayer"}},
        {nullptr, program, "/opt/smplayer", {"/opt/smplayer", "\"%1\"", "-add-to-playlist \"%1\"", "Custom"}},
        {nullptr, program, "/bin/smplayer", {"/bin/smplayer", "\"%1\"", "-add-to-playlist \"%1\"", "SMPlayer"}},
        {"Audacious", nullptr, nullptr, {"/bin/audacious", "\"%1\"", "-e \"%1\"", "Audacious"}},
        {nullptr, play, "", {"/bin/audacious", "", "-e \"%1\"", "Custom"}},
    };
    for (const auto &s : steps) {
        if (s.choose) {
            const int index = preset->findText(QString::fromLatin1(s.choose));
            preset->setCurrentIndex(index);
            // setCurrentIndex does not emit activated, which Qt emits only for user choices, so
            // the test emits it to act as one.
            emit preset->activated(index);
        } else {
            s.edited->selectAll();
            QTest::keyClicks(s.edited, QString::fromLatin1(s.typed));
            // An empty text is typed as selecting all and pressing Delete, which empties the box.
            if (!*s.typed)
                QTest::keyClick(s.edited, Qt::Key_Delete);
        }
        EXPECT_EQ(boxes(), s.shown) << (s.choose ? s.choose : s.typed);
    }
    // What is stored is the boxes' contents, including the emptied play switch.
    press("cmdDone(0)");
    EXPECT_EQ(GetAppSettingText(PlayerEXE), QStringLiteral("/bin/audacious"));
    EXPECT_EQ(GetAppSettingText(PlayerParamPlay), QString());
    EXPECT_EQ(GetAppSettingText(PlayerParamEnqueue), QStringLiteral("-e \"%1\""));

    // No known player installed: "Custom" alone.
    dialog = std::make_unique<FSetup>(nullptr, FSetup::PreviewReader(), QList<PlayerPreset>());
    EXPECT_EQ(child<QComboBox>("cboPlayerPreset")->count(), 1);
    EXPECT_EQ(child<QComboBox>("cboPlayerPreset")->currentText(), QStringLiteral("Custom"));
}

TEST_F(SetupDialog, TheFormatHelpNamesEveryPlaceholder)
{
    open();
    // The five placeholders, each on its own label indexed 0 to 4.
    const char *texts[] = {"%1 - Artist", "%2 - Title", "%3 - Album", "%4 - Track", "%5 - Year"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(child<QLabel>(qPrintable(QStringLiteral("lblIntDisplayFormatInfo(%1)").arg(i)))->text(),
                  QString::fromLatin1(texts[i]));
    }
}
