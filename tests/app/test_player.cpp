/*
 * Tests how the program hands songs to an external player: it writes a "temp-*.m3u" playlist into
 * the program's directory, then starts the configured player with arguments built from the play or
 * enqueue parameters. The Player fixture replaces the player with a shell script that records its
 * arguments and copies any argument naming a file. Each test triggers a command through RunPlayer,
 * a menu, the toolbar or the mouse and keyboard, then reads back what the player got through
 * arguments() and handedPlaylist(). newHandOver() keeps the playlists already accounted for in
 * `seen`, so it must be called once after each hand-over. Other tests cover the checks made before
 * launch, failed writes, export through the save dialog, and filtered lists.
 */
#include "csonglistmodel.h"
#include "mainwindowcontrols.h"
#include "mainwindowfixture.h"
#include "mcommondialog.h"
#include "mfilelocations.h"
#include "mgeneral.h"
#include "mplayer.h"
#include "msettings.h"
#include "songlistview.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QTest>

namespace {
// A fake player: a script that writes its arguments, one a line, and copies every
// argument that names a file, then renames the argument list into place last, so that
// its arrival means the run is complete.
class Player : public MainWindowTest
{
protected:
    void SetUp() override
    {
        // The base fixture's set-up runs first; afterwards the default fake player is written, so
        // every test can call usePlayer(playerPath) without writing its own script.
        MainWindowTest::SetUp();
        playerPath = writePlayer(tools.path());
    }

    // Creates the target directory if needed, so tests can place a player under paths with blanks
    // or quotes. Wherever the script lives, its output goes to tools.path(), which is written into
    // the script in single quotes.
    QString writePlayer(const QString &directory)
    {
        const QString path = directory + QStringLiteral("/fake player.sh");
        QDir().mkpath(directory);
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // The argument list is written to args.part and renamed to args.txt only as the last step,
        // so arguments() never reads a half-written list. When several arguments name files, the
        // last one's copy is the one left in playlist.copy.
        script.write("#!/bin/sh\nout='" + tools.path().toUtf8() + "'\n"
                     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out/args.part\"\n"
                     "for a in \"$@\"; do if [ -f \"$a\" ]; then cp \"$a\" \"$out/playlist.copy\"; fi; done\n"
                     "mv \"$out/args.part\" \"$out/args.txt\"\n");
        script.close();
        // Without an execute bit the program could not start the script; the not-a-program test
        // depends on exactly that failure.
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
        return path;
    }
    // Parameters are set only when a non-null string is passed, so usePlayer(exe) leaves them as
    // they were. In the first test that means the defaults: play gives just the playlist path,
    // enqueue gives "-e" and the path. An empty but non-null string does set empty parameters.
    void usePlayer(const QString &exe, const QString &play = QString(), const QString &enqueue = QString())
    {
        SetAppSetting(PlayerEXE, exe);
        if (!play.isNull())
            SetAppSetting(PlayerParamPlay, play);
        if (!enqueue.isNull())
            SetAppSetting(PlayerParamEnqueue, enqueue);
    }
    // Waits for the player's run; its arguments.
    QStringList arguments()
    {
        // Polls for up to 20 seconds, since the player runs as a separate process and may finish
        // after the command returns.
        const QString file = tools.file(QStringLiteral("args.txt"));
        if (!QTest::qWaitFor([&] { return QFile::exists(file); }, 20000)) {
            ADD_FAILURE() << "the player did not run";
            // The marker entry makes a missed run fail later comparisons too, including the launch
            // case that expects an empty list.
            return {QStringLiteral("<no run>")};
        }
        QString text = QString::fromUtf8(ReadBytes(file));
        // Removing the file makes the next call wait for the next run instead of rereading this
        // one.
        QFile::remove(file);
        // Every argument ends in a newline, so "-e\n/x.m3u\n" becomes ["-e", "/x.m3u"] once the
        // last one is dropped. A run with no arguments leaves a 0-byte file, chop does nothing,
        // and the result is an empty list.
        text.chop(1); // the last line's end
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    // The copy holds the playlist as it was when the player ran, even if the program later removes
    // or rewrites the hand-over file.
    QByteArray handedPlaylist() { return ReadBytes(tools.file(QStringLiteral("playlist.copy"))); }
    // The hand-over playlists in the program's directory.
    QStringList handOverFiles() const
    {
        QStringList files;
        const QDir dir(HandOverDirectory());
        // Returns full paths sorted by name; only files matching temp-*.m3u count, so the fake
        // player's outputs in other directories never appear.
        for (const QString &name : dir.entryList({QStringLiteral("temp-*.m3u")}, QDir::Files, QDir::Name))
            files.append(dir.filePath(name));
        return files;
    }
    // The one hand-over playlist made since the last call.
    QString newHandOver()
    {
        QStringList fresh;
        for (const QString &file : handOverFiles()) {
            // Comparing against `seen` finds the files written since the last call.
            if (!seen.contains(file))
                fresh.append(file);
        }
        // Every new file is recorded, even on failure, so one bad step does not also fail the next
        // call.
        seen += fresh;
        if (fresh.size() != 1) {
            ADD_FAILURE() << fresh.size() << " new hand-over files, not one";
            // The placeholder can never equal a real path, so the test's later comparisons fail as
            // well.
            return QStringLiteral("<%1 new files>").arg(fresh.size());
        }
        return fresh.first();
    }
    QStringList messageTexts()
    {
        QStringList texts;
        for (const ShownMessage &m : messages)
            texts.append(m.text + (m.icon == MessageIcon::Warning ? QStringLiteral(" (warning)") : QString()));
        return texts;
    }
    QAction *item(QMenu *menu, const QString &text)
    {
        // Matches the exact action text and returns nullptr when none matches; callers trigger the
        // result at once, so the menu must hold that text.
        for (QAction *action : menu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    // Holds the scripts and the player's outputs: args.txt, playlist.copy and, in the two-run
    // test, the runs directory.
    TestDir tools;
    QString playerPath;
    // Hand-over files already accounted for by newHandOver().
    QStringList seen;
};

// Builds the bytes expected in a playlist: each path in UTF-8 followed by CRLF, with no header. An
// empty list gives an empty array, which matches the 0-byte file of the empty-selection test.
QByteArray m3u(const QStringList &paths)
{
    QByteArray bytes;
    for (const QString &path : paths)
        bytes += path.toUtf8() + "\r\n";
    return bytes;
}
} // namespace

// The parameters are split into words first; the playlist's path goes in afterwards, so it
// stays inside one argument whatever it holds.
TEST(PlayerArguments, SplitsTheParametersThenPutsThePathIntoEveryPlaceholder)
{
    // A path holding double quotes and an option-like word. If the path were put in before
    // splitting, it would break into several arguments; every case using it expects exactly one.
    const QString odd = QStringLiteral("/ad\" --inject-arg \"/temp.m3u");
    const struct
    {
        QString parameters;
        QString playlist;
        QStringList arguments;
    } cases[] = {
        {"\"%1\"", "/d/temp.m3u", {"/d/temp.m3u"}},
        {"-e \"%1\"", "/d/temp.m3u", {"-e", "/d/temp.m3u"}},
        {"", "/d/temp.m3u", {}},
        {"%1 %1", "/my dir/temp.m3u", {"/my dir/temp.m3u", "/my dir/temp.m3u"}},
        {"--no-placeholder \"two words\"", "/d/temp.m3u", {"--no-placeholder", "two words"}},
        {"--list=%1", "/d/temp.m3u", {"--list=/d/temp.m3u"}},
        {"\"%1\"", odd, {odd}},
        {"-e %1", odd, {"-e", odd}},
        {"\"%1\"", "/a\nb/temp.m3u", {"/a\nb/temp.m3u"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PlayerArguments(c.parameters, c.playlist), c.arguments) << qPrintable(c.parameters);
}

TEST_F(Player, PlayEnqueueAndLaunchHandAPlaylistOfTheirOwnOver)
{
    usePlayer(playerPath); // the default parameters
    CMP3Playlist songs;
    songs.Add(QFile::encodeName(song("b.mp3", "B", "", "")));
    songs.Add(QFile::encodeName(song("a.mp3", "A", "", "")));

    // Play with the default parameters passes only the new playlist's path. The songs are written
    // in the order added, b before a.
    RunPlayer(songs, PlaySongs);
    const QString played = newHandOver();
    EXPECT_EQ(arguments(), QStringList({played}));
    EXPECT_EQ(handedPlaylist(), m3u({music.file("b.mp3"), music.file("a.mp3")}));

    RunPlayer(songs, EnqueueSongs);
    const QString enqueued = newHandOver();
    // Each command writes a file of its own rather than reusing the previous one.
    EXPECT_NE(enqueued, played);
    EXPECT_EQ(arguments(), QStringList({"-e", enqueued}));

    CMP3Playlist one;
    one.Add(QFile::encodeName(music.file("a.mp3")));
    // Launch starts the player with no arguments, yet newHandOver() still finds exactly one new
    // playlist.
    RunPlayer(one, LaunchPlayer);
    EXPECT_EQ(arguments(), QStringList()) << "launching names no playlist";
    EXPECT_EQ(ReadBytes(newHandOver()), m3u({music.file("a.mp3")})) << "but the playlist is written all the same";
    EXPECT_TRUE(messages.isEmpty());
}

// Two hand-overs in a row: each player reads the songs it was given, however late it
// reads them, and playlists past their lifetime are cleared away.
TEST_F(Player, TwoHandOversInARowGiveEachPlayerItsOwnSongs)
{
    // A player that keeps a record of each run: its arguments and a copy of its playlist.
    const QString recorder = tools.write(QStringLiteral("recorder.sh"),
                                         "#!/bin/sh\nout='" + tools.path().toUtf8() + "/runs'\nmkdir -p \"$out\"\n"
                                         "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out/$$.part\"\n"
                                         "for a in \"$@\"; do if [ -f \"$a\" ]; then cp \"$a\" \"$out/$$.m3u\"; fi; done\n"
                                         "mv \"$out/$$.part\" \"$out/$$.args\"\n");
    // Only the owner's execute bit is added; the tests run as the file's owner.
    QFile::setPermissions(recorder, QFile::permissions(recorder) | QFileDevice::ExeOwner);
    usePlayer(recorder);
    // A pre-existing hand-over file dated 11 minutes back; the program is expected to remove it
    // while handing over the new lists.
    const QString expired = appDir.write(QStringLiteral("temp-Old123.m3u"), "/gone.mp3\r\n");
    {
        QFile file(expired);
        // The file is opened first because QFile::setFileTime works only on an open file.
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.setFileTime(QDateTime::currentDateTime().addSecs(-11 * 60), QFileDevice::FileModificationTime);
    }
    seen.append(expired);

    CMP3Playlist first;
    first.Add(QFile::encodeName(song("first.mp3", "First", "", "")));
    CMP3Playlist second;
    second.Add(QFile::encodeName(song("second.mp3", "Second", "", "")));
    second.Add(QFile::encodeName(song("third.mp3", "Third", "", "")));
    RunPlayer(first, PlaySongs);
    RunPlayer(second, EnqueueSongs); // at once, before the first player may have read its file
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(QFile::exists(expired)) << "an old hand-over is removed";

    QDir runs(tools.file(QStringLiteral("runs")));
    // Each run writes its records under its own process id ($$), so the two players never
    // overwrite each other's records.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs.entryList({QStringLiteral("*.args")}).size() == 2; }, 20000))
        << "both players ran";
    QMap<QString, QByteArray> handed; // arguments -> the playlist the player read
    for (const QString &name : runs.entryList({QStringLiteral("*.args")})) {
        QString arguments = QString::fromUtf8(ReadBytes(runs.filePath(name)));
        arguments.chop(1);
        // chopped(5) drops ".args" to leave the process id, which names that run's copied
        // playlist. The map key is the argument text, e.g. "-e\n/dir/temp-X.m3u" for the enqueue
        // run.
        handed[arguments] = ReadBytes(runs.filePath(name.chopped(5) + QStringLiteral(".m3u")));
    }
    const QStringList files = handOverFiles();
    ASSERT_EQ(files.size(), 2) << "a file of its own for each";
    // The two files are told apart by content, since their names do not show which command wrote
    // them.
    const QString firstFile = ReadBytes(files[0]) == m3u({music.file("first.mp3")}) ? files[0] : files[1];
    const QString secondFile = firstFile == files[0] ? files[1] : files[0];
    EXPECT_EQ(ReadBytes(firstFile), m3u({music.file("first.mp3")}));
    EXPECT_EQ(ReadBytes(secondFile), m3u({music.file("second.mp3"), music.file("third.mp3")}));
    // Each player must have read its own file's songs: play gets only its path, enqueue "-e" and
    // its path. This shows the second hand-over did not overwrite the first.
    const QMap<QString, QByteArray> expected = {
        {firstFile, m3u({music.file("first.mp3")})},
        {QStringLiteral("-e\n") + secondFile, m3u({music.file("second.mp3"), music.file("third.mp3")})},
    };
    EXPECT_EQ(handed, expected);
}

TEST_F(Player, ParametersArePassedAsTheyStandWithEveryPlaceholderReplaced)
{
    CMP3Playlist songs;
    songs.Add(QFile::encodeName(song("a.mp3", "A", "", "")));
    const struct
    {
        const char *parameters;
        QStringList arguments;
    } cases[] = {
        {"--shuffle", {"--shuffle"}},
        {"\"%1\" --again \"%1\"", {"<playlist>", "--again", "<playlist>"}},
        {"/ADD \"%1\"", {"/ADD", "<playlist>"}},
    };
    for (const auto &c : cases) {
        // The play parameters are reset on each pass; enqueue is left alone because only PlaySongs
        // runs here.
        usePlayer(playerPath, QString::fromLatin1(c.parameters));
        RunPlayer(songs, PlaySongs);
        const QString playlist = newHandOver();
        QStringList expected = c.arguments;
        // The playlist's name is known only after the run, so the placeholder in the expected list
        // is replaced afterwards.
        expected.replaceInStrings(QStringLiteral("<playlist>"), playlist);
        EXPECT_EQ(arguments(), expected) << c.parameters;
        EXPECT_EQ(ReadBytes(playlist), m3u({music.file("a.mp3")})) << c.parameters;
    }
}

TEST_F(Player, APlayerPathWithBlanksStarts)
{
    // The player lies under "my programs/sub dir"; the run passes only if the path reaches the
    // system as one program name.
    const QString path = writePlayer(tools.file(QStringLiteral("my programs/sub dir")));
    usePlayer(path);
    // An empty playlist is still handed over as a file, so the argument list is its path alone.
    RunPlayer(CMP3Playlist(), PlaySongs);
    EXPECT_EQ(arguments(), QStringList({newHandOver()}));
    EXPECT_TRUE(messages.isEmpty());
}

// Quotes in the player's path or in the program's directory reach the player as part of
// one argument; nothing is split again.
TEST_F(Player, QuotesInThePlayerPathOrTheProgramDirectoryStayInOneArgument)
{
    const QString quotedPlayer = writePlayer(tools.file(QStringLiteral("my \"best\" player")));
    usePlayer(quotedPlayer);
    RunPlayer(CMP3Playlist(), PlaySongs);
    EXPECT_EQ(arguments(), QStringList({newHandOver()}));
    RunPlayer(CMP3Playlist(), LaunchPlayer);
    EXPECT_EQ(arguments(), QStringList());
    EXPECT_TRUE(messages.isEmpty());

    // A program directory whose name holds quotes and an option-like word; the override moves the
    // hand-over playlists into it.
    const QString programDir = appDir.mkdir(QStringLiteral("ad\" --inject-arg \""));
    SetAppDirectoryOverride(programDir);
    CMP3Playlist songs;
    songs.Add(QFile::encodeName(song("a.mp3", "A", "", "")));
    usePlayer(playerPath);
    RunPlayer(songs, PlaySongs);
    const QString playlist = newHandOver();
    // Shows the playlist really was written inside the quoted directory before checking that its
    // path stays one argument.
    EXPECT_TRUE(playlist.startsWith(programDir + QLatin1Char('/'))) << qPrintable(playlist);
    EXPECT_EQ(arguments(), QStringList({playlist}));
    EXPECT_EQ(handedPlaylist(), m3u({music.file("a.mp3")}));
    RunPlayer(songs, EnqueueSongs);
    EXPECT_EQ(arguments(), QStringList({"-e", newHandOver()}));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(Player, ChecksThePlayerBeforeWritingAPlaylist)
{
    const struct
    {
        QString exe;
        const char *message;
    } cases[] = {
        {QString(), "Enter a path to your MP3 player!"},
        {tools.path(), "MP3 player not found!"}, // a directory is no player
        {tools.file(QStringLiteral("missing")), "MP3 player not found!"},
    };
    for (const auto &c : cases) {
        // Messages accumulate across the whole test, so each case starts from an empty list.
        messages.clear();
        usePlayer(c.exe);
        RunPlayer(CMP3Playlist(), PlaySongs);
        EXPECT_EQ(messageTexts(), QStringList({c.message})) << qPrintable(c.exe);
        // Each failed check leaves no hand-over file, so checks come before any playlist is
        // written.
        EXPECT_EQ(handOverFiles(), QStringList());
    }
}

TEST_F(Player, APlayerThatCannotStartIsReportedWithTheWarningIcon)
{
    const QString notProgram = tools.write(QStringLiteral("player.txt"), "not a program");
    usePlayer(notProgram);
    // The file exists but cannot be executed, so the existence checks pass and only the start
    // fails.
    RunPlayer(CMP3Playlist(), PlaySongs);
    EXPECT_EQ(messageTexts(), QStringList({"Unable to execute MP3 player! (warning)"}));
    EXPECT_EQ(handOverFiles(), QStringList()) << "no player will read it";
}

TEST_F(Player, APlaylistThatCannotBeWrittenStopsTheCommand)
{
    CMP3Playlist songs;
    songs.Add(QFile::encodeName(song("a.mp3", "A", "", "")));
    usePlayer(playerPath);
    // The size limit makes the write fail partway, as a full disk would.
    WithFileSizeLimit(5, [&] { RunPlayer(songs, PlaySongs); }); // the disk fills
    EXPECT_EQ(messageTexts(), QStringList({"Unable to export playlist!"})) << "and nothing after it";
    // Together these check that one failure message appears, no partial playlist remains and the
    // player never ran.
    EXPECT_EQ(handOverFiles(), QStringList()) << "no part of a playlist is left";
    EXPECT_FALSE(QFile::exists(tools.file(QStringLiteral("args.txt")))) << "the player was not started";
}

TEST_F(Player, TheListPopupWithNoSelectionHandsOverAnEmptyPlaylist)
{
    song("a.mp3", "A", "Artist", "");
    configure();
    load();
    usePlayer(playerPath);
    // The selection must be empty for this test to mean anything.
    ASSERT_TRUE(lvwCurrentList(*window)->selectionModel()->selectedRows().isEmpty());
    item(mnuPopupList(*window), QStringLiteral("Play"))->trigger();
    const QString playlist = newHandOver();
    EXPECT_EQ(arguments(), QStringList({playlist}));
    EXPECT_TRUE(QFile::exists(playlist));
    // Even with nothing selected, Play hands over a playlist file, just an empty one.
    EXPECT_EQ(ReadBytes(playlist), QByteArray()) << "a 0-byte file";
}

TEST_F(Player, PopupsFollowTheOrderShownAndTheToolbarTheListsOwnOrder)
{
    const QStringList library = {song("a.mp3", "A", "Same", ""), song("b.mp3", "B", "Same", ""),
                                 song("c.mp3", "C", "Same", "")};
    configure();
    load();
    usePlayer(playerPath);
    window->ApplySort(1, 1); // Filename descending

    item(mnuPopupTree(*window), QStringLiteral("Play"))->trigger();
    EXPECT_EQ(arguments(), QStringList({newHandOver()}));
    // With filenames sorted descending, the tree popup hands over c, b, a.
    EXPECT_EQ(handedPlaylist(), m3u({library[2], library[1], library[0]}));

    window->RunPlayerOnCurrentList(PlaySongs);
    EXPECT_EQ(arguments(), QStringList({newHandOver()}));
    // The toolbar path ignores the view's sort and hands over a, b, c.
    EXPECT_EQ(handedPlaylist(), m3u(library));

    // The list's popup: the selected rows, in the order shown.
    QItemSelectionModel *selection = lvwCurrentList(*window)->selectionModel();
    CSongListModel *model = songListModel(*window);
    // Row 2 is selected before row 0, yet the expected list is c then a: rows 0 and 2 as shown,
    // not the order of selection.
    selection->select(model->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    item(mnuPopupList(*window), QStringLiteral("Enqueue"))->trigger();
    EXPECT_EQ(arguments(), QStringList({"-e", newHandOver()}));
    EXPECT_EQ(handedPlaylist(), m3u({library[2], library[0]}));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(Player, ExportSavesTheCurrentListWhereTheUserPicks)
{
    const QStringList library = {song("a.mp3", "A", "Alpha", ""), song("b.mp3", "B", "Beta", "")};
    configure();
    load();
    clickNode(QStringLiteral("2-Beta"));
    // The first entry of the third item's submenu in the tree popup; the export tests reach it by
    // position.
    QAction *playlist = mnuPopupTree(*window)->actions().at(2)->menu()->actions().at(0);

    const QString target = tools.file(QStringLiteral("export.m3u"));
    // The save-dialog stub answers with the target path, so the export writes there without a real
    // dialog.
    desktop.saveFile = [&](const SaveDialogRequest &) { return std::optional<SaveDialogAnswer>({target, 1}); };
    playlist->trigger();
    // Only Beta's song is written because the "2-Beta" node was clicked.
    EXPECT_EQ(ReadBytes(target), m3u({library[1]}));
    EXPECT_TRUE(messages.isEmpty());

    // An empty answer stands for a cancelled dialog, which the program reports with a warning.
    desktop.saveFile = [](const SaveDialogRequest &) { return std::optional<SaveDialogAnswer>(); };
    playlist->trigger();
    EXPECT_EQ(messageTexts(), QStringList({"Unable to export playlit! (warning)"}));
}

// The export dialog starts in the user's music folder with a name made from the node.
TEST_F(Player, ExportStartsInTheMusicFolderWithTheNodesName)
{
    TestDir home;
    // HOME and XDG_CONFIG_HOME point into a temporary home, so the user's music folder resolves to
    // its Music directory.
    ScopedEnvironment environment;
    environment.set("HOME", home.path());
    environment.set("XDG_CONFIG_HOME", home.file(QStringLiteral(".config")));
    const QString musicFolder = home.mkdir(QStringLiteral("Music"));
    song("a.mp3", "A", "Alpha", "First");
    configure();
    load();
    QList<SaveDialogRequest> requests;
    // The stub records each request and cancels, so only the dialog's starting values are checked.
    desktop.saveFile = [&](const SaveDialogRequest &request) {
        requests.append(request);
        return std::optional<SaveDialogAnswer>();
    };
    QAction *playlist = mnuPopupTree(*window)->actions().at(2)->menu()->actions().at(0);
    const struct
    {
        const char *node;
        const char *name;
    } cases[] = {{"1-All", "All.m3u"}, {"2-Alpha", "Alpha.m3u"}, {"4-Alpha - First", "Alpha - First.m3u"},
                 {"3-First", "First.m3u"}};
    for (const auto &c : cases) {
        clickNode(QString::fromLatin1(c.node));
        playlist->trigger();
        ASSERT_FALSE(requests.isEmpty());
        EXPECT_EQ(requests.last().fileName, QString::fromLatin1(c.name)) << c.node;
        EXPECT_EQ(requests.last().directory, musicFolder) << c.node;
    }
}

// A double-click on a song, or Enter in the list, plays the selected songs: the list
// popup's "Play".
TEST_F(Player, ADoubleClickOrEnterPlaysTheSelectedSongs)
{
    const QStringList library = {song("a.mp3", "A", "Same", ""), song("b.mp3", "B", "Same", ""),
                                 song("c.mp3", "C", "Same", "")};
    configure();
    load();
    usePlayer(playerPath);
    SongListView *list = lvwCurrentList(*window);
    CSongListModel *model = songListModel(*window);

    // Double-clicking row 1, song b, hands over just that song.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(1, 0)).center());
    EXPECT_EQ(arguments(), QStringList({newHandOver()}));
    EXPECT_EQ(handedPlaylist(), m3u({library[1]}));

    // A click on row 0 and a Ctrl+click on row 2 select a and c; Return then plays both.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(0, 0)).center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->visualRect(model->index(2, 0)).center());
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(arguments(), QStringList({newHandOver()}));
    EXPECT_EQ(handedPlaylist(), m3u({library[0], library[2]}));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(window->isVisible()) << "Enter reached no default button";
}

// With the filter in use, every command takes the rows shown only: the tree popup and the
// list's Ctrl+A in the order shown, the toolbar and the export in the list's own order.
// (Tags in Windows-1252: "Bj\xf6rk" is Björk, "Bj\xf8rn" Bjørn.)
TEST_F(Player, CommandsOnAFilteredListTakeTheRowsShown)
{
    const QStringList library = {song("a.mp3", "Blue Moon", "Bj\xf6rk", ""), song("b.mp3", "Red", "Other", ""),
                                 song("c.mp3", "Azure", "BJORK", ""), song("d.mp3", "Green", "Bj\xf8rn", "")};
    configure();
    load();
    usePlayer(playerPath);
    window->ApplySort(1, 1); // Filename descending
    // The filter "bjork" keeps the two matching rows, so the count label reads "2 Listed / 4
    // Total".
    txtFilter(*window)->setText(QStringLiteral("bjork"));
    ASSERT_EQ(lblMP3Count(*window)->text(), QStringLiteral("2 Listed / 4 Total"));

    item(mnuPopupTree(*window), QStringLiteral("Play"))->trigger();
    EXPECT_EQ(arguments(), QStringList({newHandOver()}));
    // The tree popup follows the descending sort: c, then a.
    EXPECT_EQ(handedPlaylist(), m3u({library[2], library[0]}));

    window->tlbMain_ButtonClick(QStringLiteral("enqueue"));
    EXPECT_EQ(arguments(), QStringList({"-e", newHandOver()}));
    // The toolbar follows the list's own order: a, then c, with the hidden rows still left out.
    EXPECT_EQ(handedPlaylist(), m3u({library[0], library[2]}));

    SongListView *list = lvwCurrentList(*window);
    // Ctrl+A goes to the focused widget, so the list must hold focus for the shortcut to reach it.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 2) << "select-all takes the rows shown";
    item(mnuPopupList(*window), QStringLiteral("Play"))->trigger();
    EXPECT_EQ(arguments(), QStringList({newHandOver()}));
    EXPECT_EQ(handedPlaylist(), m3u({library[2], library[0]}));

    const QString target = tools.file(QStringLiteral("export.m3u"));
    desktop.saveFile = [&](const SaveDialogRequest &) { return std::optional<SaveDialogAnswer>({target, 1}); };
    mnuPopupTree(*window)->actions().at(2)->menu()->actions().at(0)->trigger();
    // The export also takes only the rows shown, in the list's own order.
    EXPECT_EQ(ReadBytes(target), m3u({library[0], library[2]}));

    // Emptied, the filter hands over every song again.
    txtFilter(*window)->clear();
    window->tlbMain_ButtonClick(QStringLiteral("play"));
    EXPECT_EQ(arguments(), QStringList({newHandOver()}));
    // Once the filter is cleared, all four songs are handed over in the list's own order.
    EXPECT_EQ(handedPlaylist(), m3u(library));
    EXPECT_TRUE(messages.isEmpty());
}
