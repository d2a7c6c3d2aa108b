/*
 * Drives the tag editor panel through its named child widgets, as a user would, and checks both
 * what the panel shows and the bytes left in the song files. Each test gets a fresh fixture: a
 * temporary folder, a TestUserInteraction whose hooks record message boxes and answer questions,
 * and a shown, active editor. Song files are 300 audio bytes with a 128-byte ID3v1 tag after them,
 * or an ID3v2 tag in front of them. A test loads songs with setMP3File or setMP3Files, calls
 * GotoEditMode, types, and then saves with GotoViewMode(true) or leaves with Cancel or
 * GotoViewMode(false). The SeveralSongs fixture adds three songs and an undo stack for multi-song
 * saves, partial failures and the undo budget question.
 */
#include "cundostack.h"
#include "id3editor.h"
#include "mmessage.h"
#include "mtwips.h"
#include "tagfiles.h"
#include "testuserinteraction.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <unistd.h>

namespace {
// The seven tag boxes that edit mode unlocks and view mode locks; txtFilename is left out because
// it stays locked in both modes.
const char *const kTagBoxes[] = {"txtTitle", "txtArtist", "txtAlbum", "txtYear", "txtComment", "txtGenre", "txtTrack"};

// An editor in a shown, active window, with the message boxes recorded.
class Editor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every message box the editor raises is appended to messages instead of being shown, so a
        // test can count them and read their text and icon.
        desktop.message = [this](QWidget *, const ShownMessage &message) { messages.append(message); };
        editor.show();
        editor.activateWindow();
        // Focus checks later compare QApplication::focusWidget, which is only meaningful once the
        // window is really active; the test stops here if it never becomes active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    }

    // Looks the child up by object name and returns null when no child of that type has it, so a
    // misspelled name crashes the calling test rather than failing an expectation.
    QLineEdit *box(const char *name) { return editor.findChild<QLineEdit *>(QString::fromLatin1(name)); }
    QPushButton *button(const char *name) { return editor.findChild<QPushButton *>(QString::fromLatin1(name)); }
    QWidget *focused() { return QApplication::focusWidget(); }

    // A song file: 300 bytes of audio, then the tag, read with the code page.
    CMP3FilePtr song(const QString &name, const QByteArray &tag, CodePageId codePage = kWindows1252)
    {
        auto s = std::make_shared<CMP3File>();
        s->setCodePage(codePage);
        // The file holds exactly Audio(300) followed by the given tag bytes, so a tag's offset
        // from the end, or right(128), is known to the tests.
        s->setFilename(QFile::encodeName(dir.write(name, Audio(300) + tag)));
        return s;
    }
    void typeInto(const char *name, const QString &text)
    {
        // Clearing first makes the typed text replace the box's contents. keyClicks goes through
        // the box's validator and length limits the way real typing does, which is why the limit
        // tests type and do not call setText.
        box(name)->clear();
        QTest::keyClicks(box(name), text);
    }

    TestDir dir;
    TestUserInteraction desktop;
    ID3Editor editor;
    QList<ShownMessage> messages;
};

// A box counts as locked only when it is read-only and also painted with the application's Button
// colour, so a read-only box that still looks editable fails.
bool locked(QLineEdit *edit)
{
    return edit->isReadOnly()
        && edit->palette().color(QPalette::Base) == QApplication::palette().color(QPalette::Button);
}

// The opposite of locked: writable and painted with the normal Base colour.
bool open(QLineEdit *edit)
{
    return !edit->isReadOnly()
        && edit->palette().color(QPalette::Base) == QApplication::palette().color(QPalette::Base);
}
} // namespace

TEST_F(Editor, HasEveryControlAndStartsUnlockedWithAllButtons)
{
    // Object names are checked as they stand, including lblArist; a renamed label makes
    // ASSERT_TRUE stop this test.
    const std::pair<const char *, const char *> labels[] = {
        {"lblTitle", "Title:"}, {"lblArist", "Artist:"}, {"lblAlbum", "Album:"},
        {"lblYear", "Year:"},   {"lblID3Genre", "Genre:"}, {"lblComment", "Comment:"},
        {"lblTrack", "Track:"}};
    for (const auto &[name, caption] : labels) {
        auto *label = editor.findChild<QLabel *>(QString::fromLatin1(name));
        ASSERT_TRUE(label) << name;
        EXPECT_EQ(label->text(), QString::fromLatin1(caption));
    }
    EXPECT_EQ(button("cmdEditSave")->text(), QStringLiteral("save"));
    EXPECT_EQ(button("cmdEditCancel")->text(), QStringLiteral("cancel"));
    EXPECT_EQ(button("cmdEdit")->text(), QStringLiteral("edit"));
    EXPECT_EQ(button("cmdDummy")->text(), QStringLiteral("dummy"));
    // Geometry is given in twips and converted with the same TwipsToPixels helpers the editor
    // uses, so the checks hold at any screen resolution.
    EXPECT_EQ(box("txtTitle")->geometry().top(), TwipsToPixelsY(480));
    EXPECT_EQ(box("txtTitle")->height(), TwipsToPixelsY(285));
    // cmdDummy sits above the visible area; later tests expect it to take the focus whenever no
    // visible button should keep it.
    EXPECT_EQ(button("cmdDummy")->y(), TwipsToPixelsY(-1000)) << "above the visible area";

    for (const char *name : {"cmdEditSave", "cmdEditCancel", "cmdEdit"})
        EXPECT_TRUE(button(name)->isVisible()) << name;
    for (const char *name : kTagBoxes)
        EXPECT_TRUE(open(box(name))) << name;
    EXPECT_TRUE(locked(box("txtFilename")));
    // The editor is 2600 twips high as soon as it is built, before any resize.
    EXPECT_EQ(editor.height(), TwipsToPixelsY(2600)) << "the design height is raised at once";
}

TEST_F(Editor, KeepsItsSmallestSize)
{
    editor.resize(TwipsToPixelsX(3000), TwipsToPixelsY(2000));
    // Both dimensions below the minimum are raised: 3000 by 2000 twips becomes 3800 by 2600. In
    // the next step only the width is large enough, so 5000 is kept and the height is still raised
    // to 2600.
    EXPECT_EQ(editor.size(), QSize(TwipsToPixelsX(3800), TwipsToPixelsY(2600)));
    editor.resize(TwipsToPixelsX(5000), TwipsToPixelsY(2000));
    EXPECT_EQ(editor.size(), QSize(TwipsToPixelsX(5000), TwipsToPixelsY(2600)));
}

// Typing one character past each field's width shows the box refuses the extra one: 31 become 30
// for title, artist, album and comment, and 5 become 4 for the year. The genre is stored as a
// number, so 40 characters are kept.
TEST_F(Editor, BoxesRefuseCharactersPastTheTagWidths)
{
    editor.GotoEditMode();
    const struct
    {
        const char *name;
        int typed;
        int kept;
    } cases[] = {{"txtTitle", 31, 30}, {"txtArtist", 31, 30}, {"txtAlbum", 31, 30},
                 {"txtComment", 31, 30}, {"txtYear", 5, 4},    {"txtGenre", 40, 40}};
    for (const auto &c : cases) {
        typeInto(c.name, QString(c.typed, QLatin1Char('x')));
        EXPECT_EQ(box(c.name)->text().size(), c.kept) << c.name;
    }
}

TEST_F(Editor, ShowsASongInViewModeAndSwitchesToEditMode)
{
    // Genre byte 17 comes back as the name Rock, so the genre box shows a name and not the number.
    editor.setMP3File(song("a.mp3", Tag("Beta", "Alpha", "Gamma", "1999", "Note", 17)));
    EXPECT_EQ(box("txtFilename")->text(), dir.file("a.mp3"));
    EXPECT_EQ(box("txtTitle")->text(), QStringLiteral("Beta"));
    EXPECT_EQ(box("txtArtist")->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(box("txtYear")->text(), QStringLiteral("1999"));
    EXPECT_EQ(box("txtGenre")->text(), QStringLiteral("Rock"));
    for (const char *name : kTagBoxes)
        EXPECT_TRUE(locked(box(name))) << name;
    EXPECT_TRUE(button("cmdEdit")->isVisible());
    EXPECT_FALSE(button("cmdEditSave")->isVisible());
    EXPECT_FALSE(button("cmdEditCancel")->isVisible());

    editor.GotoEditMode();
    for (const char *name : kTagBoxes)
        EXPECT_TRUE(open(box(name))) << name;
    EXPECT_FALSE(button("cmdEdit")->isVisible());
    EXPECT_TRUE(button("cmdEditSave")->isVisible());
    EXPECT_TRUE(button("cmdEditCancel")->isVisible());
    // Edit mode puts the focus in the title box, ready for typing.
    EXPECT_EQ(focused(), box("txtTitle"));
    EXPECT_TRUE(locked(box("txtFilename")));
}

// Checks the order of a save: the signal fires once, after the boxes are refilled with the cleaned
// values but before they are locked again.
TEST_F(Editor, SaveWritesTrimmedFieldsPaddedIntoTheFileAndSignalsOnce)
{
    // Genre 200 has no name: the box shows "" and, left alone, must not turn it into 255.
    CMP3FilePtr s = song("a.mp3", Tag("Old", "Artist", "Album", "1999", "", 200));
    editor.setMP3File(s);
    QSignalSpy changed(&editor, &ID3Editor::ID3TagChanged);
    bool unlockedWhenSignalled = false;
    QString titleWhenSignalled;
    // The lambda records the panel's state at the moment the signal fires; the spy only counts how
    // often it fired.
    QObject::connect(&editor, &ID3Editor::ID3TagChanged, [&] {
        unlockedWhenSignalled = !box("txtTitle")->isReadOnly();
        titleWhenSignalled = box("txtTitle")->text();
    });

    editor.GotoEditMode();
    // Spaces on both sides of the title; the box afterwards shows "New Title", while the expected
    // file bytes keep the two leading spaces and lose only the trailing ones.
    typeInto("txtTitle", QStringLiteral("  New Title  "));
    typeInto("txtYear", QStringLiteral("2001"));
    QTest::mouseClick(button("cmdEditSave"), Qt::LeftButton);

    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(unlockedWhenSignalled) << "raised before the boxes are locked";
    EXPECT_EQ(titleWhenSignalled, QStringLiteral("New Title")) << "raised after the boxes were refilled";
    EXPECT_EQ(box("txtTitle")->text(), QStringLiteral("New Title"));
    EXPECT_TRUE(locked(box("txtTitle")));
    EXPECT_TRUE(button("cmdEdit")->isVisible());
    // After the save the Save button is hidden, so the focus moves to the off-screen dummy button
    // instead of staying on a hidden control.
    EXPECT_EQ(focused(), button("cmdDummy")) << "no visible button keeps the focus";
    // Only the title and year change; the untouched genre 200, which has no name, must come back
    // as 200 and not as 255.
    EXPECT_EQ(ReadBytes(dir.file("a.mp3")).right(128), Tag("  New Title", "Artist", "Album", "2001", "", 200));
    EXPECT_TRUE(messages.isEmpty());
}

// Each case starts from a fresh file with genre 0 and types a name. Matching ignores case ("rock"
// is stored as 17 and shown as "Rock"), and an empty box stores 255.
TEST_F(Editor, SaveStoresAChangedGenreByName)
{
    const struct
    {
        const char *typed;
        quint8 stored;
        const char *shown;
    } cases[] = {{"rock", 17, "Rock"}, {"trip hop", 27, "Trip Hop"}, {"", 255, ""}};
    for (const auto &c : cases) {
        CMP3FilePtr s = song("g.mp3", Tag("T", "", "", "", "", 0));
        editor.setMP3File(s);
        editor.GotoEditMode();
        typeInto("txtGenre", QString::fromLatin1(c.typed));
        editor.GotoViewMode(true);
        // In an ID3v1 tag the genre is the very last byte of the file, so back() reads it
        // directly.
        EXPECT_EQ(quint8(ReadBytes(dir.file("g.mp3")).back()), c.stored) << c.typed;
        EXPECT_EQ(box("txtGenre")->text(), QString::fromLatin1(c.shown)) << c.typed;
    }
}

TEST_F(Editor, SaveGivesAnUntaggedFileATag)
{
    const QString path = dir.write("plain.mp3", Audio(300));
    auto s = std::make_shared<CMP3File>();
    s->setFilename(QFile::encodeName(path));
    editor.setMP3File(s);
    editor.GotoEditMode();
    typeInto("txtTitle", QStringLiteral("Fresh"));
    editor.GotoViewMode(true);
    const QByteArray bytes = ReadBytes(path);
    // The file had no tag, so the save appends one: 300 audio bytes plus 128 tag bytes. No genre
    // was typed, so the new tag holds 255 and the genre box shows nothing.
    ASSERT_EQ(bytes.size(), 300 + 128);
    EXPECT_EQ(bytes.right(128), Tag("Fresh", "", "", "", "", 255));
    EXPECT_EQ(box("txtGenre")->text(), QString());
}

TEST_F(Editor, CancelRestoresTheBoxesAndLeavesTheFileAlone)
{
    editor.setMP3File(song("a.mp3", Tag("Title", "Artist")));
    const QByteArray before = ReadBytes(dir.file("a.mp3"));
    QSignalSpy changed(&editor, &ID3Editor::ID3TagChanged);
    editor.GotoEditMode();
    typeInto("txtTitle", QStringLiteral("Changed"));
    typeInto("txtGenre", QStringLiteral("Rock"));
    QTest::mouseClick(button("cmdEditCancel"), Qt::LeftButton);

    // Cancel puts back what the file holds, both the retyped title and the genre typed into a box
    // that was empty.
    EXPECT_EQ(box("txtTitle")->text(), QStringLiteral("Title"));
    EXPECT_EQ(box("txtGenre")->text(), QString());
    EXPECT_EQ(ReadBytes(dir.file("a.mp3")), before);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(editor.editing());
    EXPECT_EQ(focused(), button("cmdDummy"));
}

TEST_F(Editor, AnotherSongWhileEditingDropsTheEdits)
{
    editor.setMP3File(song("a.mp3", Tag("First")));
    const QByteArray before = ReadBytes(dir.file("a.mp3"));
    QSignalSpy changed(&editor, &ID3Editor::ID3TagChanged);
    editor.GotoEditMode();
    typeInto("txtTitle", QStringLiteral("Typed"));
    // Loading another song while in edit mode leaves edit mode without saving: the first file
    // keeps its bytes and no change is signalled.
    editor.setMP3File(song("b.mp3", Tag("Second")));

    EXPECT_EQ(box("txtTitle")->text(), QStringLiteral("Second"));
    EXPECT_FALSE(editor.editing());
    EXPECT_TRUE(locked(box("txtTitle")));
    EXPECT_EQ(ReadBytes(dir.file("a.mp3")), before);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Editor, AFileThatCannotBeWrittenKeepsWhatWasTyped)
{
    CMP3FilePtr s = song("ro.mp3", Tag("Title", "Artist"));
    editor.setMP3File(s);
    const QByteArray before = ReadBytes(dir.file("ro.mp3"));
    UnwritableFile readOnly(dir.file("ro.mp3"));
    // Where the file cannot be made read-only, the test is skipped instead of failing.
    if (!readOnly.ok())
        GTEST_SKIP() << "cannot make a file read-only here";
    QSignalSpy changed(&editor, &ID3Editor::ID3TagChanged);

    editor.GotoEditMode();
    typeInto("txtTitle", QStringLiteral("Typed title"));
    typeInto("txtComment", QStringLiteral("Typed comment"));
    // A failed write keeps the panel in edit mode with both typed values, so the user can retry;
    // the message names the path and the reason under a fixed first line.
    editor.GotoViewMode(true);

    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, QStringLiteral("Unable to write ID3 tag!\n\n%1: the file is read-only").arg(dir.file("ro.mp3")));
    EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(editor.editing());
    EXPECT_EQ(box("txtTitle")->text(), QStringLiteral("Typed title"));
    EXPECT_EQ(box("txtComment")->text(), QStringLiteral("Typed comment"));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(ReadBytes(dir.file("ro.mp3")), before);
    // The song object still reports what is on disk, not what was typed.
    EXPECT_EQ(s->ID3Title(), QStringLiteral("Title")) << "the song shows what the file holds";
}

// A single song's message keeps its fixed first line and names the file and the real
// reason below it: here a file of another user, and a folder that does not take the
// new file a growing tag needs.
TEST_F(Editor, AFailedSaveNamesItsRealReason)
{
    // chown to another owner needs root, so the test is skipped for any other user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of another user need root to be made";
    const struct
    {
        const char *name;
        QByteArray bytes;
        QString typed;
        std::function<void(const QString &path)> prepare;
        const char *reason;
    } cases[] = {
        {"owned/a.mp3", Audio(300) + Tag("Title"), QStringLiteral("Typed"),
         [](const QString &path) { ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0); },
         "the file is owned by another user"},
        {"locked/b.mp3", V23Tag({V23Frame("TIT2", "Title")}, 0) + Audio(300), QString(60, u't'),
         [](const QString &path) {
             // With the folder read and execute only, a title of 60 characters makes the ID3v2 tag
             // at the file's start larger, and the grown copy has nowhere to go.
             ASSERT_TRUE(QFile::setPermissions(QFileInfo(path).absolutePath(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
         },
         "the folder is not writable, so the tag could not grow"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        const QString path = dir.write(QString::fromLatin1(c.name), c.bytes);
        // The song is loaded before prepare runs, so the panel shows it while it can still be
        // read.
        editor.setMP3File(SongFile(dir, QString::fromLatin1(c.name), c.bytes));
        c.prepare(path);
        editor.GotoEditMode();
        typeInto("txtTitle", c.typed);
        {
            // This object is held only around the save, so everything else in the case runs with
            // the usual root permissions.
            const PermissionsHoldForRoot permissions;
            editor.GotoViewMode(true);
        }
        // Gives the folder write access back after the save so the file can be read and replaced
        // again later.
        QFile::setPermissions(QFileInfo(path).absolutePath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].text, QStringLiteral("Unable to write ID3 tag!\n\n%1: %2").arg(path, QLatin1String(c.reason)));
        EXPECT_TRUE(editor.editing());
        // A failed save leaves the file byte for byte as written by the case.
        EXPECT_EQ(ReadBytes(path), c.bytes);
        // Leaves edit mode without saving, so the next case starts from view mode.
        editor.GotoViewMode(false);
    }
}

TEST_F(Editor, AGoneFileIsAWriteFailureToo)
{
    editor.setMP3File(song("gone.mp3", Tag("Title")));
    // The file disappears after it was shown, so the save finds nothing at the path it loaded.
    QFile::remove(dir.file("gone.mp3"));
    editor.GotoEditMode();
    typeInto("txtTitle", QStringLiteral("Typed"));
    editor.GotoViewMode(true);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text,
              QStringLiteral("Unable to write ID3 tag!\n\n%1: the file is gone or was replaced").arg(dir.file("gone.mp3")));
    // The save reports the failure and does not recreate the file at the old path.
    EXPECT_FALSE(QFile::exists(dir.file("gone.mp3"))) << "no file is created";
    EXPECT_EQ(box("txtTitle")->text(), QStringLiteral("Typed"));
}

// The path box shows the name as text; the save goes to the file the song's bytes name,
// not to the look-alike whose name is that text in UTF-8.
TEST_F(Editor, ANameThatIsNotUtf8ShowsAsTextAndSavesToItsOwnFile)
{
    // Two files whose names look the same as text: the first name is stored in single-byte form
    // and is not valid UTF-8, the second is the UTF-8 form of the same text.
    const QByteArray latin1 = dir.writeNative("Bj\xf6rk - J\xf3ga.mp3", Audio(300) + Tag("Joga", "Bjork"));
    const QByteArray utf8 = dir.writeNative("Bj\xc3\xb6rk - J\xc3\xb3ga.mp3", Audio(300) + Tag("Look-alike"));
    const QByteArray utf8Before = ReadNative(utf8);
    auto s = std::make_shared<CMP3File>();
    s->setFilename(latin1);
    editor.setMP3File(s);
    // The path box decodes the non-UTF-8 name for display and adds " (invalid encoding)".
    EXPECT_EQ(box("txtFilename")->text(),
              dir.path() + QStringLiteral(u"/Bj\u00f6rk - J\u00f3ga.mp3 (invalid encoding)"));
    EXPECT_EQ(box("txtTitle")->text(), QStringLiteral("Joga"));

    editor.GotoEditMode();
    box("txtTitle")->setText(QStringLiteral(u"J\u00f3ga")); // QTest types ASCII only
    editor.GotoViewMode(true);
    EXPECT_TRUE(messages.isEmpty());
    // The new title reaches the file named by the song's own bytes, and the UTF-8 look-alike keeps
    // every byte.
    EXPECT_EQ(ReadNative(latin1), Audio(300) + Tag("J\xf3ga", "Bjork"));
    EXPECT_EQ(ReadNative(utf8), utf8Before);
}

// A song replaced after it was shown (here by a link to a file outside the music) is not
// written: the save fails as any failed write does, and no file changes.
TEST_F(Editor, ASongReplacedAfterItWasShownIsNotWritten)
{
    TestDir outside;
    const QByteArray notes = outside.writeNative("notes.txt", QByteArray("someone's notes\n").repeated(100));
    CMP3FilePtr s = song("a.mp3", Tag("Title", "Artist"));
    const QByteArray before = ReadBytes(dir.file("a.mp3"));
    editor.setMP3File(s);
    const QByteArray path = s->Filename();
    const QByteArray moved = dir.nativeFile("moved.mp3");
    // The song's file is moved away and a symlink to a text file in another folder is put under
    // its name, after the panel has loaded it.
    ASSERT_EQ(::rename(path.constData(), moved.constData()), 0);
    ASSERT_EQ(::symlink(notes.constData(), path.constData()), 0);

    editor.GotoEditMode();
    typeInto("txtTitle", QStringLiteral("Typed"));
    editor.GotoViewMode(true);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text,
              QStringLiteral("Unable to write ID3 tag!\n\n%1: the file is gone or was replaced").arg(dir.file("a.mp3")));
    EXPECT_TRUE(editor.editing());
    // Both the moved song and the linked-to notes keep their bytes; the save stops with the usual
    // write failure.
    EXPECT_EQ(ReadNative(moved), before);
    EXPECT_EQ(ReadNative(notes), QByteArray("someone's notes\n").repeated(100));
}

// Without a song a save still trims the boxes and signals a change, and writes nothing to the
// folder.
TEST_F(Editor, SavingWithoutASongShowsTheCleanedValuesAndSignals)
{
    QSignalSpy changed(&editor, &ID3Editor::ID3TagChanged);
    editor.GotoEditMode();
    typeInto("txtTitle", QStringLiteral("  Spaced  "));
    typeInto("txtArtist", QStringLiteral("Someone"));
    editor.GotoViewMode(true);
    EXPECT_EQ(box("txtTitle")->text(), QStringLiteral("Spaced"));
    EXPECT_EQ(box("txtArtist")->text(), QStringLiteral("Someone"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "nothing is written";
}

TEST_F(Editor, EditReleasedOutsideNeitherEditsNorKeepsTheFocus)
{
    editor.setMP3File(song("a.mp3", Tag("Title")));
    QPushButton *edit = button("cmdEdit");
    // Pressing inside the button and releasing 20 pixels past its right edge is not a click, so no
    // edit mode starts and the focus goes back to the dummy button.
    QTest::mousePress(edit, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(edit, Qt::LeftButton, {}, QPoint(edit->width() + 20, 5));
    EXPECT_FALSE(editor.editing());
    EXPECT_EQ(focused(), button("cmdDummy"));

    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(editor.editing());
    EXPECT_EQ(focused(), box("txtTitle")) << "a click inside leaves the focus in the title box";
}

// Each label stands on its box's line (same top and height, text centred vertically), whole
// and clear of the box. The tag boxes start on one left edge, wide enough for the longest
// label, and end on the design's right edge; year and genre share a row, the track ends the
// comment's; the short boxes hold their longest common value. No two controls overlap.
TEST_F(Editor, LabelsLineUpWithTheirBoxesAndNothingOverlaps)
{
    const struct
    {
        const char *label, *box;
        bool inColumn;
        const char *longest;
    } rows[] = {
        {"lblTitle", "txtTitle", true, ""},         {"lblArist", "txtArtist", true, ""},
        {"lblAlbum", "txtAlbum", true, ""},         {"lblYear", "txtYear", true, "2000"},
        {"lblID3Genre", "txtGenre", false, "Instrumental"}, {"lblComment", "txtComment", true, ""},
        {"lblTrack", "txtTrack", false, "255"},
    };
    // The title box's left edge serves as the column edge that the other in-column boxes must
    // share; it is at least 960 twips in from the left.
    const int column = box("txtTitle")->x();
    EXPECT_GE(column, TwipsToPixelsX(960));
    for (const auto &r : rows) {
        auto *label = editor.findChild<QLabel *>(QString::fromLatin1(r.label));
        QLineEdit *edit = box(r.box);
        ASSERT_TRUE(label && edit) << r.label;
        EXPECT_EQ(label->y(), edit->y()) << r.label;
        EXPECT_EQ(label->height(), edit->height()) << r.label;
        EXPECT_TRUE(label->alignment() & Qt::AlignVCenter) << r.label;
        // A label narrower than its text's advance would cut the caption off.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << r.label << " shows whole";
        // At least a 4-pixel gap between the label's right edge and its box; right() is inclusive,
        // hence the +1.
        EXPECT_GE(edit->x() - (label->geometry().right() + 1), 4) << r.label << " touches its box";
        if (r.inColumn) {
            EXPECT_EQ(edit->x(), column) << r.box;
        }
        // The line edit's frame and margins take about 8 pixels.
        if (*r.longest) {
            EXPECT_GE(edit->width(), edit->fontMetrics().horizontalAdvance(QString::fromLatin1(r.longest)) + 8) << r.box;
        }
    }
    // These boxes all end on the design's right edge at 3735 twips. Year and comment are left out
    // because genre and track share their rows.
    for (const char *name : {"txtFilename", "txtTitle", "txtArtist", "txtAlbum", "txtGenre", "txtTrack"})
        EXPECT_EQ(box(name)->geometry().right() + 1, TwipsToPixelsX(3735)) << name;
    EXPECT_EQ(box("txtYear")->y(), box("txtGenre")->y());
    EXPECT_EQ(box("txtComment")->y(), box("txtTrack")->y());

    QList<QWidget *> controls;
    // Direct children only, so widgets inside the boxes are not counted; the dummy button is
    // skipped because it lies above the window on purpose.
    for (QWidget *control : editor.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (control->objectName() != QLatin1String("cmdDummy"))
            controls.append(control);
    // A fixed count of 18 makes a control added or removed fail here, before the overlap checks
    // run.
    ASSERT_EQ(controls.size(), 18);
    // Each control must lie inside the window; each pair is compared once, since j starts after i.
    for (qsizetype i = 0; i < controls.size(); ++i) {
        EXPECT_TRUE(editor.rect().contains(controls[i]->geometry())) << qPrintable(controls[i]->objectName());
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << qPrintable(controls[i]->objectName()) << " " << qPrintable(controls[j]->objectName());
    }
}

// The track number shows in its box; a save writes what changed and keeps the rest of the
// tag as the file holds it, zero bytes and track included.
TEST_F(Editor, ShowsTheTrackAndSavesOnlyTheBoxesThatChanged)
{
    // Two tags that differ only in the comment field: v11 keeps the ID3v1.1 track 2 in its last
    // comment bytes, v10 has a plain 30-byte comment.
    const QByteArray v11 = Tag("Old", "Artist", "Album", "1999", V11Comment("ripped", 2), 17, '\0');
    const QByteArray v10 = Tag("Old", "Artist", "Album", "1999", "ripped", 17, '\0');
    // Returns a copy of the tag with bytes written over it at the offset, to build the bytes a
    // save should leave.
    const auto with = [](QByteArray tag, int offset, const QByteArray &bytes) { return tag.replace(offset, bytes.size(), bytes); };
    struct Case { const char *label; QByteArray before; const char *box; const char *typed; QByteArray after; };
    const Case cases[] = {
        {"title of a v1.1 tag", v11, "txtTitle", "New", with(v11, 3, Field("New", 30))},
        {"artist of a zero-filled tag", v10, "txtArtist", "Other", with(v10, 33, Field("Other", 30))},
        {"track changed", v11, "txtTrack", "12", with(v11, 126, "\x0c")},
        {"track cleared", v11, "txtTrack", "", with(v11, 126, QByteArray(1, '\0'))},
        {"track set", v10, "txtTrack", "7", with(v10, 125, QByteArray("\0\7", 2))},
        {"comment beside a track", v11, "txtComment", "fixed", with(v11, 97, Field("fixed", 28))},
        {"nothing changed", v11, "txtTitle", "Old", v11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        editor.setMP3File(song("a.mp3", c.before));
        // Only v11 holds a track, so the box shows 2 for it and stays empty for v10.
        EXPECT_EQ(box("txtTrack")->text(), c.before == v11 ? QStringLiteral("2") : QString());
        EXPECT_EQ(box("txtComment")->text(), QStringLiteral("ripped"));
        QSignalSpy changed(&editor, &ID3Editor::ID3TagChanged);
        editor.GotoEditMode();
        typeInto(c.box, QString::fromLatin1(c.typed));
        editor.GotoViewMode(true);
        EXPECT_EQ(ReadBytes(dir.file("a.mp3")), Audio(300) + c.after);
        EXPECT_EQ(box(c.box)->text(), QString::fromLatin1(c.typed));
        EXPECT_EQ(changed.count(), 1);
    }
    EXPECT_TRUE(messages.isEmpty());
}

// The box keeps at most three digits and no sign or letters: "007" loses its zeros, "0" is
// refused, and "1000" stops at "100". "256" still passes here; the range 1 to 255 is checked when
// saving.
TEST_F(Editor, TrackBoxTakesANumberFrom1To255)
{
    editor.GotoEditMode();
    const struct { const char *typed; const char *kept; } cases[] = {
        {"255", "255"}, {"256", "256"}, {"0", ""}, {"007", "7"}, {"12a", "12"}, {"-1", "1"}, {"1000", "100"},
    };
    for (const auto &c : cases) {
        typeInto("txtTrack", QString::fromLatin1(c.typed));
        EXPECT_EQ(box("txtTrack")->text(), QString::fromLatin1(c.kept)) << c.typed;
    }
}

// The boxes count bytes in the song's code page: beside a track the comment takes 28, else
// 30; a two-byte character that would not fit whole is refused.
TEST_F(Editor, BoxesTakeWhatFitsInTheSongsCodePage)
{
    const QString kanji = QString(16, QChar(0x6771)); // 東: two bytes in Shift_JIS
    // Songs read in this code page hold two bytes per kanji, so box limits are counted in bytes
    // rather than characters.
    const CodePageId sjis = CodePageByName(u"Shift_JIS");
    struct Case { const char *label; QByteArray tag; CodePageId page; const char *box; QString first, then; int kept; };
    const Case cases[] = {
        {"comment beside a track", Tag("T", "", "", "", V11Comment("", 3)), kWindows1252, "txtComment", "", QString(31, u'x'), 28},
        {"comment without a track", Tag("T"), kWindows1252, "txtComment", "", QString(31, u'x'), 30},
        {"two-byte title", Tag("T"), sjis, "txtTitle", "", kanji, 15},
        {"a character that would end at byte 31", Tag("T"), sjis, "txtTitle", "a", kanji, 15},
        {"then one byte more", Tag("T"), sjis, "txtTitle", kanji.left(15), "x", 15},
        {"two-byte year", Tag("T"), sjis, "txtYear", "", kanji, 2},
        {"two-byte comment beside a track", Tag("T", "", "", "", V11Comment("", 3)), sjis, "txtComment", "", kanji, 14},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        editor.setMP3File(song("a.mp3", c.tag, c.page));
        editor.GotoEditMode();
        QLineEdit *edit = box(c.box);
        edit->setText(c.first);
        edit->end(false);
        edit->insert(c.then); // as a paste would
        EXPECT_EQ(edit->text().size(), c.kept);
        EXPECT_TRUE(edit->text().startsWith(c.first));
    }

    // Without a track the comment takes 30 again.
    editor.setMP3File(song("a.mp3", Tag("T", "", "", "", V11Comment("", 3))));
    editor.GotoEditMode();
    // Clearing the track box lifts the comment's limit back to 30 while still in edit mode.
    typeInto("txtTrack", QString());
    typeInto("txtComment", QString(31, u'x'));
    EXPECT_EQ(box("txtComment")->text().size(), 30);

    // What was typed goes into the file in the song's code page.
    editor.setMP3File(song("k.mp3", Tag("T"), sjis));
    editor.GotoEditMode();
    box("txtTitle")->setText(QStringLiteral(u"\u6771\u4eac"));
    editor.GotoViewMode(true);
    // Two kanji are written as their Shift_JIS bytes in the title field, and the box shows the
    // same text again after the save.
    EXPECT_EQ(ReadBytes(dir.file("k.mp3")).right(128), Tag("\x93\x8c\x8b\x9e"));
    EXPECT_EQ(box("txtTitle")->text(), QStringLiteral(u"\u6771\u4eac"));
}

// A linked song shows where its tag goes; one whose link leads out of its music folder is
// not written, and the message names the target.
TEST_F(Editor, ALinkOutOfTheMusicFolderIsNamedAndNotWritten)
{
    const QByteArray profile = dir.writeNative(".profile", QByteArray("export PATH\n").repeated(30));
    const QByteArray inside = dir.writeNative("music/real.mp3", Audio(300) + Tag("Real"));
    const QByteArray link = dir.nativeFile("music/intro.mp3");
    const QByteArray good = dir.nativeFile("music/good.mp3");
    // intro.mp3 points outside the music folder to a profile file; good.mp3 points to a file
    // inside it.
    ASSERT_EQ(::symlink("../.profile", link.constData()), 0);
    ASSERT_EQ(::symlink("real.mp3", good.constData()), 0);
    for (const QByteArray &path : {link, good}) {
        auto s = std::make_shared<CMP3File>();
        s->setRoot(dir.nativeFile("music"));
        s->setFilename(path);
        editor.setMP3File(s);
        const QByteArray target = path == link ? profile : inside;
        // For either link the path box ends with an arrow and the resolved target path.
        EXPECT_TRUE(box("txtFilename")->text().endsWith(QStringLiteral(" \u2192 ") + QFile::decodeName(target)))
            << qPrintable(box("txtFilename")->text());
    }
    // A fresh song whose root is set before its filename, loaded once more so the save is
    // attempted through the link out of the folder.
    editor.setMP3File([&] {
        auto s = std::make_shared<CMP3File>();
        s->setRoot(dir.nativeFile("music"));
        s->setFilename(link);
        return s;
    }());
    editor.GotoEditMode();
    typeInto("txtTitle", QStringLiteral("Typed"));
    editor.GotoViewMode(true);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Unable to write ID3 tag!")));
    EXPECT_TRUE(messages[0].text.contains(QFile::decodeName(profile))) << qPrintable(messages[0].text);
    EXPECT_TRUE(editor.editing());
    // The failed save leaves the profile file as it was.
    EXPECT_EQ(ReadNative(profile), QByteArray("export PATH\n").repeated(30));
}

// A song whose file lies outside its music folder through a folder link is not written,
// and the message says why.
TEST_F(Editor, AFileOutOfTheMusicFolderIsNotWritten)
{
    const QByteArray song = Audio(300) + Tag("Outside");
    const QByteArray outside = dir.writeNative("outside/x.mp3", song);
    dir.mkdirNative("music");
    // The music folder holds a folder link whose target lies beside music and not inside it.
    ASSERT_EQ(::symlink("../outside", dir.nativeFile("music/extras").constData()), 0);
    auto s = std::make_shared<CMP3File>();
    s->setRoot(dir.nativeFile("music"));
    s->setFilename(dir.nativeFile("music/extras/x.mp3"));
    editor.setMP3File(s);
    editor.GotoEditMode();
    typeInto("txtTitle", QStringLiteral("Typed"));
    editor.GotoViewMode(true);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Unable to write ID3 tag!")));
    // Reaching the file through that folder link is refused as well, and the message says it lies
    // outside its music folder.
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("outside its music folder"))) << qPrintable(messages[0].text);
    EXPECT_TRUE(editor.editing());
    EXPECT_EQ(ReadNative(outside), song);
}

// A genre an ID3v1 tag cannot hold is refused with a message naming the choice, and the
// box offers the 148 names as completions; a track above 255 is refused likewise. Nothing
// is written and the panel stays in edit mode with what was typed.
TEST_F(Editor, RefusesAGenreOrTrackTheTagCannotHold)
{
    QCompleter *completer = box("txtGenre")->completer();
    ASSERT_TRUE(completer);
    // The genre box completes from 148 names, case-insensitively.
    EXPECT_EQ(completer->model()->rowCount(), 148);
    EXPECT_EQ(completer->caseSensitivity(), Qt::CaseInsensitive);

    const struct
    {
        const char *box;
        const char *typed;
        const char *named;
        const char *choice;
    } cases[] = {{"txtGenre", "Shoegaze", "\"Shoegaze\" is not a genre an ID3v1 tag can hold", "one of the 148 genres"},
                 {"txtTrack", "300", "Track 300 cannot be stored:", "a number from 1 to 255"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.box);
        messages.clear();
        editor.setMP3File(song("a.mp3", Tag("Title", "", "", "", "", 17)));
        const QByteArray before = ReadBytes(dir.file("a.mp3"));
        QSignalSpy changed(&editor, &ID3Editor::ID3TagChanged);
        editor.GotoEditMode();
        typeInto("txtTitle", QStringLiteral("New"));
        typeInto(c.box, QString::fromLatin1(c.typed));
        // The title was also changed, yet nothing is written: a refusal stops the whole save, not
        // only the refused field.
        editor.GotoViewMode(true);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].text.startsWith(QString::fromLatin1(c.named))) << qPrintable(messages[0].text);
        EXPECT_TRUE(messages[0].text.contains(QString::fromLatin1(c.choice))) << qPrintable(messages[0].text);
        EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
        EXPECT_TRUE(editor.editing());
        EXPECT_EQ(box(c.box)->text(), QString::fromLatin1(c.typed));
        EXPECT_EQ(ReadBytes(dir.file("a.mp3")), before);
        EXPECT_EQ(changed.count(), 0);
    }
}

// The label at the end of the path box names the tags the file has.
TEST_F(Editor, SaysWhichTagsTheFileHas)
{
    // lblTags is empty while no song is loaded.
    auto *tags = editor.findChild<QLabel *>(QStringLiteral("lblTags"));
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->text(), QString()) << "no song";
    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *summary;
    } cases[] = {
        {"v1.mp3", Audio(300) + Tag("T"), "ID3v1"},
        {"v11.mp3", Audio(300) + Tag("T", "", "", "", V11Comment("", 2)), "ID3v1.1"},
        {"none.mp3", Audio(300), "no tag"},
    };
    for (const auto &c : cases) {
        auto s = std::make_shared<CMP3File>();
        s->setFilename(QFile::encodeName(dir.write(QString::fromLatin1(c.name), c.bytes)));
        editor.setMP3File(s);
        EXPECT_EQ(tags->text(), QString::fromLatin1(c.summary)) << c.name;
        EXPECT_TRUE(tags->isVisible());
        // The label is placed inside the path box's own rectangle, and the box's right text margin
        // is at least the label's width so a long path stops before it.
        EXPECT_TRUE(box("txtFilename")->rect().contains(tags->geometry())) << "inside the path box";
        EXPECT_GE(box("txtFilename")->textMargins().right(), tags->width()) << "the path does not run under it";
    }
}

// A song with an ID3v2 tag: the boxes take more than the ID3v1 widths, the label names both
// tags, and a marker tells where the ID3v1 copy is cut. A save keeps the whole title.
TEST_F(Editor, ASongWithAnID3v2TagIsNotBoundByTheID3v1Widths)
{
    const QByteArray title = "Lift Your Skinny Fists Like Antennas to Heaven";
    // The ID3v2 tag holds the full title and a free-text genre; the ID3v1 copy at the end holds
    // only the first 30 bytes of the title.
    CMP3FilePtr s = SongFile(dir, QStringLiteral("both.mp3"),
                             V23Tag({V23Frame("TIT2", title), V23Frame("TCON", "Post-Rock")}) + Audio(300)
                                 + Tag(title.left(30), "Godspeed"));
    editor.setMP3File(s);
    EXPECT_EQ(box("txtTitle")->text(), QString::fromLatin1(title));
    EXPECT_EQ(editor.findChild<QLabel *>(QStringLiteral("lblTags"))->text(), QStringLiteral("ID3v2.3 + ID3v1"));
    // Each box owns an action named after it with V1Note; it is visible only where the ID3v1 value
    // was cut, and its tooltip quotes the cut value.
    auto *marker = box("txtTitle")->findChild<QAction *>(QStringLiteral("txtTitleV1Note"));
    ASSERT_TRUE(marker);
    EXPECT_TRUE(marker->isVisible());
    EXPECT_EQ(marker->toolTip(), QStringLiteral("The ID3v1 tag holds \"Lift Your Skinny Fists Like An\" (cut)."));
    EXPECT_FALSE(box("txtArtist")->findChild<QAction *>(QStringLiteral("txtArtistV1Note"))->isVisible());

    editor.GotoEditMode();
    // With an ID3v2 tag the 30-byte comment limit is gone: all 40 characters stay.
    typeInto("txtComment", QString(40, u'c'));
    EXPECT_EQ(box("txtComment")->text().size(), 40);
    // The genre check against the 148 names does not apply here, so a save with Shoegaze raises no
    // message.
    typeInto("txtGenre", QStringLiteral("Shoegaze")); // any genre text in an ID3v2 tag
    editor.GotoViewMode(true);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(s->ID3Comment(), QString(40, u'c'));
    EXPECT_EQ(s->ID3Genre(), QStringLiteral("Shoegaze"));
    EXPECT_EQ(s->ID3Title(), QString::fromLatin1(title));
}

namespace {
// Three songs of one album in the editor: artist, album and genre shared; title, year and
// comment each its own; the second with a track.
class SeveralSongs : public Editor
{
protected:
    void SetUp() override
    {
        Editor::SetUp();
        // All three share artist, album and genre 17; titles differ, years split 1999/2000/1999,
        // and only the second has a track (4) in a v1.1 comment.
        tags = {Tag("One", "Band", "Record", "1999", "first", 17),
                Tag("Two", "Band", "Record", "2000", V11Comment("second", 4), 17),
                Tag("Three", "Band", "Record", "1999", "", 17)};
        for (int i = 0; i < tags.size(); ++i)
            songs.push_back(song(name(i), tags[i]));
        // The undo stack is set before the songs are loaded.
        editor.setUndoStack(&undo);
        editor.setMP3Files(songs);
    }
    // Song i is stored as "i.mp3" in the temporary folder.
    static QString name(int i) { return QStringLiteral("%1.mp3").arg(i); }
    QByteArray bytes(int i) { return ReadBytes(dir.file(name(i))); }

    QList<QByteArray> tags;
    std::vector<CMP3FilePtr> songs;
    CUndoStack undo;
};

QByteArray withField(QByteArray tag, int offset, const QByteArray &bytes)
{
    return tag.replace(offset, bytes.size(), bytes);
}
} // namespace

TEST_F(SeveralSongs, ShowsWhatTheSongsShareAndNoTrack)
{
    // The path box counts the songs and the tags label says "mixed tags" instead of naming tag
    // versions.
    EXPECT_EQ(box("txtFilename")->text(), QStringLiteral("3 songs"));
    EXPECT_EQ(editor.findChild<QLabel *>(QStringLiteral("lblTags"))->text(), QStringLiteral("mixed tags"));
    const struct
    {
        const char *box;
        const char *text;
        const char *placeholder;
    } cases[] = {
        {"txtTitle", "", "(several values)"}, {"txtArtist", "Band", ""},   {"txtAlbum", "Record", ""},
        {"txtYear", "", "(several values)"},  {"txtComment", "", "(several values)"}, {"txtGenre", "Rock", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(box(c.box)->text(), QString::fromLatin1(c.text)) << c.box;
        EXPECT_EQ(box(c.box)->placeholderText(), QString::fromLatin1(c.placeholder)) << c.box;
    }
    // With several songs the track is hidden and the comment box widens to the track box's right
    // edge.
    EXPECT_FALSE(box("txtTrack")->isVisible()) << "the track is not offered";
    EXPECT_FALSE(editor.findChild<QLabel *>(QStringLiteral("lblTrack"))->isVisible());
    EXPECT_EQ(box("txtComment")->geometry().right(), box("txtTrack")->geometry().right()) << "the comment takes the row";
    // The narrow year box cannot show its whole placeholder, so the same words go into its
    // tooltip.
    EXPECT_EQ(box("txtYear")->toolTip(), QStringLiteral("(several values)")) << "the narrow box's placeholder whole";

    editor.GotoEditMode();
    typeInto("txtComment", QString(31, u'x'));
    // The limit is the strictest among the songs: the second one's comment sits beside its track,
    // so 28 and not 30.
    EXPECT_EQ(box("txtComment")->text().size(), 28) << "the second song's comment sits beside its track";

    // One song again: as ever.
    editor.setMP3File(songs[1]);
    EXPECT_EQ(box("txtFilename")->text(), dir.file(name(1)));
    EXPECT_TRUE(box("txtTrack")->isVisible());
    EXPECT_EQ(box("txtTrack")->text(), QStringLiteral("4"));
    EXPECT_EQ(box("txtTitle")->placeholderText(), QString());
    EXPECT_LT(box("txtComment")->geometry().right(), editor.findChild<QLabel *>(QStringLiteral("lblTrack"))->x());
}

// A save writes the boxes the user changed into every song, byte for byte as a single save
// would, and leaves every other field of each file as it was; it goes onto the undo stack.
TEST_F(SeveralSongs, ASaveWritesTheChangedBoxesIntoEverySong)
{
    QSignalSpy changed(&editor, &ID3Editor::ID3TagChanged);
    editor.GotoEditMode();
    typeInto("txtTitle", QStringLiteral("Same Title"));   // a box of several values
    typeInto("txtAlbum", QStringLiteral("Other Record")); // a shared one
    editor.GotoViewMode(true);

    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(editor.editing());
    for (int i = 0; i < 3; ++i) {
        // Each file must equal its own old tag with only the title at byte 3 and the album at byte
        // 63 replaced; its year, comment and track stay its own.
        const QByteArray after = withField(withField(tags[i], 3, Field("Same Title", 30)), 63, Field("Other Record", 30));
        EXPECT_EQ(bytes(i), Audio(300) + after) << i;
    }
    EXPECT_EQ(box("txtTitle")->text(), QStringLiteral("Same Title"));
    EXPECT_EQ(box("txtTitle")->placeholderText(), QString());
    // The title now matches in all three songs, so its placeholder goes; the years still differ
    // and keep theirs.
    EXPECT_EQ(box("txtYear")->placeholderText(), QStringLiteral("(several values)"));
    ASSERT_EQ(undo.count(), 1);
    // One undo entry covers the whole save and holds all three songs.
    EXPECT_EQ(undo.takeLast().songs.size(), 3u);
}

// One file turned read-only: the others are written, one message names it, and the panel
// shows what the songs now hold.
TEST_F(SeveralSongs, AReadOnlyFileIsNamedAndTheOthersAreWritten)
{
    UnwritableFile readOnly(dir.file(name(2)));
    if (!readOnly.ok())
        GTEST_SKIP() << "cannot make a file read-only here";
    editor.GotoEditMode();
    typeInto("txtArtist", QStringLiteral("Renamed"));
    editor.GotoViewMode(true);

    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
    // The message counts the failures against the total and lists the read-only path under its
    // reason.
    EXPECT_EQ(messages[0].text, QStringLiteral("1 of 3 songs could not be written.\n"
                                               "The file is read-only:\n")
                                    + dir.file(name(2)));
    EXPECT_EQ(bytes(0), Audio(300) + withField(tags[0], 33, Field("Renamed", 30)));
    EXPECT_EQ(bytes(1), Audio(300) + withField(tags[1], 33, Field("Renamed", 30)));
    EXPECT_EQ(bytes(2), Audio(300) + tags[2]);
    // Unlike a failed single save, the panel leaves edit mode and shows what the songs now hold;
    // artist now differs (two Renamed, one Band), hence the placeholder.
    EXPECT_FALSE(editor.editing());
    EXPECT_EQ(box("txtArtist")->placeholderText(), QStringLiteral("(several values)"));
    // The partial save still goes onto the undo stack as one entry.
    EXPECT_EQ(undo.count(), 1);
}

// A single save goes onto the undo stack too; a failed one does not.
TEST_F(Editor, ASaveOfOneSongCanBeUndone)
{
    CUndoStack undo;
    editor.setUndoStack(&undo);
    CMP3FilePtr s = song("a.mp3", Tag("Old"));
    editor.setMP3File(s);
    editor.GotoEditMode();
    typeInto("txtTitle", QStringLiteral("New"));
    editor.GotoViewMode(true);
    ASSERT_EQ(undo.count(), 1);
    // The entry keeps the song pointer and the ID3v1 bytes the file held before the save.
    const CUndoStack::Entry entry = undo.takeLast();
    ASSERT_EQ(entry.songs.size(), 1u);
    EXPECT_EQ(entry.songs[0].song, s);
    ASSERT_TRUE(entry.songs[0].before);
    EXPECT_EQ(entry.songs[0].before->v1, Tag("Old"));
}

// A save whose songs' old tags alone pass the undo budget says so before anything is
// written, for several songs and for one: "No" leaves every file as it was and the panel
// in edit mode with what was typed; "Yes" saves, and then nothing can be undone.
TEST_F(SeveralSongs, ASaveTooBigToUndoAsksFirst)
{
    // The budget is one byte short of three 128-byte tags, so the three songs' old tags alone
    // exceed it.
    CUndoStack small(3 * CUndoStack::Footprint(128) - 1);
    // An earlier entry is pushed so the question also warns that the saves before this one will
    // stop being undoable.
    small.push({{{songs[0], CMP3File::TagBytes{{}, tags[0]}}}}); // an earlier save
    editor.setUndoStack(&small);
    QList<ShownMessage> questions;
    bool answer = false;
    // Each question is recorded and answered with the current value of answer, which starts as No.
    desktop.question = [&](QWidget *, const ShownMessage &question) {
        questions.append(question);
        return answer;
    };
    editor.GotoEditMode();
    typeInto("txtAlbum", QStringLiteral("Other Record"));
    editor.GotoViewMode(true);

    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0].buttons, MessageButtons::YesNo);
    EXPECT_TRUE(questions[0].text.startsWith(QStringLiteral("This save cannot be undone: the tags of its 3 songs take ")))
        << qPrintable(questions[0].text);
    EXPECT_TRUE(questions[0].text.contains(QStringLiteral("The saves before it can then no longer be undone either.")));
    // After "No" every file still has its old bytes, the panel stays in edit mode with the typed
    // album, and the stack keeps its single entry.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bytes(i), Audio(300) + tags[i]) << i;
    EXPECT_TRUE(editor.editing());
    EXPECT_EQ(box("txtAlbum")->text(), QStringLiteral("Other Record"));
    EXPECT_EQ(small.count(), 1);

    // The same save is tried again with "Yes": it asks a second time, writes all three files, and
    // leaves nothing that can be undone.
    answer = true;
    editor.GotoViewMode(true);
    EXPECT_EQ(questions.size(), 2);
    EXPECT_FALSE(editor.editing());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bytes(i), Audio(300) + withField(tags[i], 63, Field("Other Record", 30))) << i;
    EXPECT_FALSE(small.canUndo());
    EXPECT_TRUE(messages.isEmpty());

    // One song too, and a save that fits asks nothing.
    CUndoStack tiny(CUndoStack::Footprint(128) - 1);
    editor.setUndoStack(&tiny);
    editor.setMP3File(songs[1]);
    editor.GotoEditMode();
    typeInto("txtTitle", QStringLiteral("Alone"));
    answer = false;
    editor.GotoViewMode(true);
    ASSERT_EQ(questions.size(), 3);
    EXPECT_TRUE(questions[2].text.startsWith(QStringLiteral("This save cannot be undone: the tags of its 1 song take ")));
    EXPECT_TRUE(editor.editing());
    // After "No" the second song keeps the album from the earlier save and its old title.
    EXPECT_EQ(bytes(1), Audio(300) + withField(tags[1], 63, Field("Other Record", 30)));
    // The fixture's own stack has room, so the same save asks nothing more and adds its first
    // entry.
    editor.setUndoStack(&undo);
    editor.GotoViewMode(true);
    EXPECT_EQ(questions.size(), 3);
    EXPECT_EQ(undo.count(), 1);
}
