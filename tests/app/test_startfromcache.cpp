#include "clibrarycache.h"
#include "csonglistmodel.h"
#include "id3editor.h"
#include "mainwindowfixture.h"
#include "mnativepath.h"
#include "mfilelocations.h"
#include "msettings.h"
#include "mplayer.h"
#include "songlistview.h"
#include "qtprinters.h"
#include "tagbytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QScrollBar>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

using vamlox::FMain;

namespace {
// Holds the pool the window's check runs on until released, so that a test sees the
// window while the check has not ended, whatever the machine's speed.
class HeldPool
{
public:
    HeldPool() : mThreads(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start([this] { mGate.acquire(); });
    }
    ~HeldPool()
    {
        release();
        QThreadPool::globalInstance()->setMaxThreadCount(mThreads);
    }
    void release()
    {
        if (!mReleased)
            mGate.release();
        mReleased = true;
    }

private:
    QSemaphore mGate;
    int mThreads;
    bool mReleased = false;
};

// Another program rewrites a song's tag in place; its modification time moves on.
void retag(const QString &path, const QByteArray &tag)
{
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(file.size() - 128));
    ASSERT_EQ(file.write(tag), 128);
    file.close();
    const timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

class StartFromCacheTest : public MainWindowTest
{
protected:
    // A first start scans and writes the cache; the window is closed again.
    void firstStart()
    {
        load();
        window.reset(); // waits for the cache write
        ASSERT_TRUE(CLibraryCache(LibraryCachePath()).Load());
    }
    QString selectedRowsText()
    {
        QStringList texts;
        for (const QModelIndex &row : lvwCurrentList(*window)->selectionModel()->selectedRows())
            texts.append(row.data().toString());
        return texts.join(QLatin1Char(','));
    }
};
} // namespace

// With a cache the window shows the library as it was at once (files gone since are still
// listed: nothing was read), stays usable while the check runs (an event is processed, a
// node click fills the list) and counts "Checking…"; the check's result then comes in one
// step, keeping the node, the selected row and the editor's song, shown as read again.
TEST_F(StartFromCacheTest, ShowsTheCachedLibraryAndStaysUsableWhileTheCheckRuns)
{
    song(QStringLiteral("a.mp3"), "Alpha", "Ann", "First");
    const QString beta = song(QStringLiteral("b.mp3"), "Beta", "Bob", "Second");
    const QString gamma = song(QStringLiteral("c.mp3"), "Gamma", "Bob", "Second");
    configure();
    firstStart();
    retag(beta, Tag("Beta 2", "Bob", "Second"));
    ASSERT_TRUE(QFile::remove(gamma));
    song(QStringLiteral("d.mp3"), "Delta", "Ann", "First");

    HeldPool pool;
    load(false);
    ASSERT_TRUE(window->IsChecking());
    EXPECT_EQ(column(0), QStringList({"Ann - [First] - Alpha", "Bob - [Second] - Beta", "Bob - [Second] - Gamma"}));
    EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("Checking\u2026 0 songs"));

    bool processed = false;
    QTimer::singleShot(0, window.get(), [&] { processed = true; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(processed);
    clickNode(QStringLiteral("2-Bob"));
    EXPECT_EQ(column(0), QStringList({"Bob - [Second] - Beta", "Bob - [Second] - Gamma"}));
    clickRow(0);
    ASSERT_EQ(ID3Edit(*window)->MP3File()->ID3Title(), QStringLiteral("Beta"));
    EXPECT_TRUE(window->IsChecking());

    pool.release();
    waitForCheck();
    EXPECT_FALSE(window->IsChecking());
    EXPECT_EQ(selectedKey(), QStringLiteral("2-Bob"));
    EXPECT_EQ(column(0), QStringList({"Bob - [Second] - Beta 2"}));
    EXPECT_EQ(selectedRowsText(), QStringLiteral("Bob - [Second] - Beta 2"));
    EXPECT_EQ(ID3Edit(*window)->MP3File()->ID3Title(), QStringLiteral("Beta 2")) << "shown as read again";
    EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("1 Listed / 3 Total"));
    EXPECT_TRUE(messages.isEmpty());

    // The cache now holds what the check found.
    window.reset();
    const std::optional<CLibraryCache::Library> cached = CLibraryCache(LibraryCachePath()).Load();
    ASSERT_TRUE(cached);
    QStringList titles;
    for (const CMP3FilePtr &s : cached->songs.items())
        titles.append(s->ID3Title());
    EXPECT_EQ(titles, QStringList({"Alpha", "Beta 2", "Delta"}));
}

// A music folder that is gone at the start keeps its songs, greyed, neither played nor
// edited; after a refresh with the folder back they are as before.
TEST_F(StartFromCacheTest, SongsOfAMissingFolderAreGreyedUntilItIsBack)
{
    TestDir disk;
    disk.write(QStringLiteral("x.mp3"), Audio(300) + Tag("Xenon", "Xavier"));
    song(QStringLiteral("a.mp3"), "Alpha", "Ann", "");
    configure({QStringLiteral("Directories=") + music.path() + QLatin1Char('|') + disk.path()});
    firstStart();
    const QString away = disk.path() + QStringLiteral(".away");
    ASSERT_TRUE(QDir().rename(disk.path(), away));

    load();
    // The rows in the order shown (by path): the song of each.
    const auto row = [this](const QString &text) { return int(column(0).indexOf(text)); };
    const int xenon = row(QStringLiteral("Xavier - [] - Xenon"));
    const int alpha = row(QStringLiteral("Ann - [] - Alpha"));
    ASSERT_GE(xenon, 0);
    ASSERT_GE(alpha, 0);
    const auto greyed = [this](int at) {
        return songListModel(*window)->index(at, 0).data(Qt::ForegroundRole).isValid();
    };
    EXPECT_FALSE(greyed(alpha));
    EXPECT_TRUE(greyed(xenon));
    EXPECT_EQ(window->AvailableSongs(*window->currentList()).Count(), 1) << "only Alpha is played";
    clickRow(xenon);
    EXPECT_FALSE(ID3Edit(*window)->isEnabled());
    clickRow(alpha);
    EXPECT_TRUE(ID3Edit(*window)->isEnabled());

    ASSERT_TRUE(QDir().rename(away, disk.path()));
    window->tlbMain_ButtonClick(QStringLiteral("refresh"));
    waitForCheck();
    EXPECT_EQ(row(QStringLiteral("Xavier - [] - Xenon")), xenon);
    EXPECT_FALSE(greyed(xenon));
    EXPECT_EQ(window->AvailableSongs(*window->currentList()).Count(), 2);
    clickRow(xenon);
    EXPECT_TRUE(ID3Edit(*window)->isEnabled());
}

// No command takes the greyed songs of a missing music folder: play, enqueue and export
// leave them out, and when only greyed songs are left the command says why instead of
// handing over nothing; numbering refuses a selection that holds any (it would number
// the others wrongly); the editor takes the others of several selected rows.
TEST_F(StartFromCacheTest, NoCommandTakesTheSongsOfAMissingFolder)
{
    TestDir disk;
    const QByteArray xenonBytes = Audio(300) + Tag("Xenon", "Xavier");
    disk.write(QStringLiteral("x.mp3"), xenonBytes);
    disk.write(QStringLiteral("y.mp3"), Audio(300) + Tag("Yttrium", "Xavier"));
    const QString alphaPath = song(QStringLiteral("a.mp3"), "Alpha", "Ann", "");
    const QByteArray alphaBytes = ReadBytes(alphaPath);
    configure({QStringLiteral("Directories=") + music.path() + QLatin1Char('|') + disk.path(),
               QStringLiteral("PlayerEXE=/bin/true")});
    firstStart();
    const QString away = disk.path() + QStringLiteral(".away");
    ASSERT_TRUE(QDir().rename(disk.path(), away));
    load();
    int dialogs = 0;
    QString exportTo;
    desktop.saveFile = [&](const SaveDialogRequest &) {
        ++dialogs;
        return exportTo.isEmpty() ? std::optional<SaveDialogAnswer>() : std::optional<SaveDialogAnswer>({exportTo, 1});
    };
    const auto action = [this](QMenu *menu, const char *name, int index) {
        for (QAction *a : menu->findChildren<QAction *>(QString::fromLatin1(name))) {
            if (a->data().toInt() == index)
                return a;
        }
        return static_cast<QAction *>(nullptr);
    };
    const auto handOvers = [] { return QDir(HandOverDirectory()).entryList({QStringLiteral("temp-*.m3u")}, QDir::Files); };
    const auto selectRows = [this](const QList<int> &rows) {
        QItemSelection selection;
        for (int r : rows)
            selection.select(songListModel(*window)->index(r, 0), songListModel(*window)->index(r, 0));
        lvwCurrentList(*window)->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect
                                                                         | QItemSelectionModel::Rows);
    };
    const QString selectedGone = QStringLiteral("The selected songs are unavailable: their music folder is missing.");
    const QString shownGone = QStringLiteral("The songs shown are unavailable: their music folder is missing.");

    // Only Xavier's greyed songs, selected or shown.
    clickNode(QStringLiteral("2-Xavier"));
    ASSERT_EQ(column(0).size(), 2);
    selectRows({0, 1});
    const struct
    {
        const char *what;
        std::function<void()> run;
        QString message;
    } refused[] = {
        {"list Play", [&] { action(mnuPopupList(*window), "mnuPListRunPlayer", 0)->trigger(); }, selectedGone},
        {"list Enqueue", [&] { action(mnuPopupList(*window), "mnuPListRunPlayer", 1)->trigger(); }, selectedGone},
        {"tree Play", [&] { action(mnuPopupTree(*window), "mnuPTreeRunPlayer", 0)->trigger(); }, shownGone},
        {"toolbar play", [&] { window->tlbMain_ButtonClick(QStringLiteral("play")); }, shownGone},
        {"toolbar enqueue", [&] { window->tlbMain_ButtonClick(QStringLiteral("enqueue")); }, shownGone},
        {"export", [&] { window->findChild<QAction *>(QStringLiteral("mnuPTreeExport"))->trigger(); },
         QStringLiteral("Unable to export playlit!\n\n") + shownGone},
        {"Number tracks", [&] { window->findChild<QAction *>(QStringLiteral("mnuPListNumberTracks"))->trigger(); },
         selectedGone},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        messages.clear();
        c.run();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].text, c.message);
        EXPECT_TRUE(handOvers().isEmpty()) << "no playlist handed over";
    }
    EXPECT_EQ(dialogs, 0) << "no save dialog for an export of nothing";
    EXPECT_EQ(ReadBytes(away + QStringLiteral("/x.mp3")), xenonBytes);
    EXPECT_FALSE(ID3Edit(*window)->isEnabled()) << "two greyed rows: nothing to edit";

    // All songs: the others are exported, and a selection with a greyed song is not numbered.
    clickNode(QStringLiteral("1-All"));
    ASSERT_EQ(column(0).size(), 3);
    exportTo = appDir.file(QStringLiteral("out.m3u"));
    messages.clear();
    window->findChild<QAction *>(QStringLiteral("mnuPTreeExport"))->trigger();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(ReadBytes(exportTo), (alphaPath + QStringLiteral("\r\n")).toUtf8());

    selectRows({0, 1, 2});
    EXPECT_EQ(ID3Edit(*window)->MP3Files().size(), 1u) << "the editor takes the song it can write";
    EXPECT_EQ(ID3Edit(*window)->MP3File()->ID3Title(), QStringLiteral("Alpha"));
    EXPECT_TRUE(ID3Edit(*window)->isEnabled());
    window->findChild<QAction *>(QStringLiteral("mnuPListNumberTracks"))->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("2 of the 3 selected songs are unavailable")))
        << qPrintable(messages[0].text);
    EXPECT_EQ(ReadBytes(alphaPath), alphaBytes);
}

// A cache that cannot be used (damaged, or of other folders) means a scan at the start, as
// without one; the scan writes a new cache.
TEST_F(StartFromCacheTest, AnUnusableCacheMeansAScan)
{
    song(QStringLiteral("a.mp3"), "Alpha", "Ann", "");
    TestDir other;
    other.write(QStringLiteral("o.mp3"), Audio(300) + Tag("Other"));
    const struct
    {
        const char *what;
        std::function<void()> spoil;
    } cases[] = {
        {"damaged", [&] { appDir.write(QStringLiteral("library.sqlite"), QByteArray(5000, 'x')); }},
        {"of other folders",
         [&] {
             CMP3Playlist songs;
             songs.AddDirectory(other.path());
             ASSERT_TRUE(CLibraryCache(LibraryCachePath()).Save(songs, {other.native()}));
         }},
    };
    configure();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        load(false);
        EXPECT_FALSE(window->IsChecking()) << "scanned, not checked";
        EXPECT_EQ(column(0), QStringList({"Ann - [] - Alpha"}));
        window.reset();
        const std::optional<CLibraryCache::Library> cached = CLibraryCache(LibraryCachePath()).Load();
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->songs.Count(), 1);
        EXPECT_EQ(cached->folders, QByteArrayList({music.native()}));
    }
}

// Every tag is read again when asked (Shift+click on "refresh", or every refresh once the
// setup's choice is ticked): tags no state of the file tells apart show then, and not
// after a plain check. Here the cache holds other tags than the file with the file's very
// state (identity, size and times), as after a change no stat can see. The choice is
// stored only once it is turned on.
TEST_F(StartFromCacheTest, ACheckOfEveryTagReadsWhatAPlainCheckDoesNot)
{
    song(QStringLiteral("a.mp3"), "Alpha", "Ann", "");
    configure();
    firstStart();
    // The cache's song shows another title, its file's state as it is.
    const auto cacheShowing = [this](const QByteArray &title) {
        const std::optional<CLibraryCache::Library> cached = CLibraryCache(LibraryCachePath()).Load();
        ASSERT_TRUE(cached);
        CLibraryCache::Contents contents = CLibraryCache::Take(cached->songs, cached->folders);
        for (CMP3File::Stored &stored : contents.songs)
            stored.v1Record = Tag(title, "Ann").mid(3);
        ASSERT_TRUE(CLibraryCache(LibraryCachePath()).Save(contents));
    };

    cacheShowing("Quiet");
    load();
    EXPECT_EQ(column(0), QStringList({"Ann - [] - Quiet"})) << "the start's check read nothing";
    window->CheckLibrary();
    waitForCheck();
    EXPECT_EQ(column(0), QStringList({"Ann - [] - Quiet"}));
    window->CheckLibrary(true);
    waitForCheck();
    EXPECT_EQ(column(0), QStringList({"Ann - [] - Alpha"}));
    window.reset();

    cacheShowing("Loud");
    load();
    setRefreshReadsEveryTag(false);
    ASSERT_TRUE(SaveAppSettings());
    EXPECT_FALSE(ReadBytes(appDir.file(QStringLiteral("settings.ini"))).contains("RefreshReadsEveryTag")) << "never turned on";
    window->tlbMain_ButtonClick(QStringLiteral("refresh"));
    waitForCheck();
    EXPECT_EQ(column(0), QStringList({"Ann - [] - Loud"}));
    setRefreshReadsEveryTag(true);
    window->tlbMain_ButtonClick(QStringLiteral("refresh"));
    waitForCheck();
    EXPECT_EQ(column(0), QStringList({"Ann - [] - Alpha"}));
}

// The list's order is kept with the cache, and a start shows the rows in it without sorting
// them again (here an order no sort gives, to see that it is used), while the sort and the
// format are those it was made for; a check that finds nothing new keeps it. Otherwise the
// start sorts as usual, and the window's close keeps the new order.
TEST_F(StartFromCacheTest, AStartShowsTheKeptOrderWhileItsSortHolds)
{
    song(QStringLiteral("b.mp3"), "Beta", "Bob", "");
    song(QStringLiteral("a.mp3"), "Alpha", "Cid", "");
    song(QStringLiteral("c.mp3"), "Gamma", "Ann", "");
    const QStringList byInfo = {QStringLiteral("MainLVWSortKey=0")};
    configure(byInfo);
    firstStart();
    std::optional<CLibraryCache::Library> cached = CLibraryCache(LibraryCachePath()).Load();
    ASSERT_TRUE(cached);
    QStringList kept;
    for (const int row : cached->order.rows)
        kept.append(cached->songs.item(row + 1)->ID3Artist());
    EXPECT_EQ(kept, QStringList({"Ann", "Bob", "Cid"}));

    // The kept order turned by one: Bob, Cid, Ann.
    std::vector<int> turned = cached->order.rows;
    std::rotate(turned.begin(), turned.begin() + 1, turned.end());
    const CLibraryCache::ListOrder order{cached->order.signature, turned};
    const struct
    {
        const char *what;
        QStringList settings;
        QStringList shown;
    } cases[] = {
        {"the same sort", byInfo, {"Bob - [] - Beta", "Cid - [] - Alpha", "Ann - [] - Gamma"}},
        {"the other direction",
         {"MainLVWSortKey=0", "MainLVWSortOrder=1"},
         {"Cid - [] - Alpha", "Bob - [] - Beta", "Ann - [] - Gamma"}},
        {"the other column", {"MainLVWSortKey=1"}, {"Cid - [] - Alpha", "Bob - [] - Beta", "Ann - [] - Gamma"}},
        {"another format", {"MainLVWSortKey=0", "InterfaceDisplayFormat=%2 by %1"},
         {"Alpha by Cid", "Beta by Bob", "Gamma by Ann"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(CLibraryCache(LibraryCachePath()).Save(CLibraryCache::Take(cached->songs, cached->folders, order)));
        configure(c.settings);
        load();
        EXPECT_EQ(column(0), c.shown);
        EXPECT_EQ(lblMP3Count(*window)->text(), QStringLiteral("3 Listed / 3 Total")) << "the check has ended";
        // Closed, the cache holds the order shown, made anew when it was not the kept one.
        const QStringList paths = column(1);
        window->close();
        window.reset();
        const std::optional<CLibraryCache::Library> after = CLibraryCache(LibraryCachePath()).Load();
        ASSERT_TRUE(after);
        QStringList keptPaths;
        for (const int row : after->order.rows)
            keptPaths.append(after->songs.item(row + 1)->DisplayFilename());
        EXPECT_EQ(keptPaths, paths);
    }

    // A format chosen while the window runs (as the setup does) is not the one the rows
    // were sorted with: the order kept at the close is not taken for it.
    configure(byInfo);
    load();
    window->close(); // the cache keeps the order for this format
    window.reset();
    load();
    EXPECT_EQ(column(0), QStringList({"Ann - [] - Gamma", "Bob - [] - Beta", "Cid - [] - Alpha"}));
    SetAppSetting(InterfaceDisplayFormat, QStringLiteral("%2 by %1"));
    window->close();
    window.reset();
    configure({QStringLiteral("MainLVWSortKey=0"), QStringLiteral("InterfaceDisplayFormat=%2 by %1")});
    load();
    EXPECT_EQ(column(0), QStringList({"Alpha by Cid", "Beta by Bob", "Gamma by Ann"}));
}

namespace {
// The hand-over playlists written to the program's directory (the player's own list).
QStringList handOvers(const QString &dir)
{
    QStringList texts;
    for (const QString &name : QDir(dir).entryList({QStringLiteral("temp-*.m3u")}, QDir::Files, QDir::Name))
        texts.append(QString::fromUtf8(ReadBytes(dir + QLatin1Char('/') + name)));
    return texts;
}

// Runs the test in another working directory, and goes back.
class WorkingDirectory
{
public:
    explicit WorkingDirectory(const QString &path) : mBefore(QDir::currentPath())
    {
        EXPECT_TRUE(QDir::setCurrent(path));
    }
    ~WorkingDirectory() { QDir::setCurrent(mBefore); }
    WorkingDirectory(const WorkingDirectory &) = delete;
    WorkingDirectory &operator=(const WorkingDirectory &) = delete;

private:
    QString mBefore;
};
} // namespace

// Songs shown from the cache are handed to no player before the start's check has
// confirmed their files: a play asked for while it runs waits for its end, and then takes
// the songs whose files are there (one removed meanwhile is left out).
TEST_F(StartFromCacheTest, AHandOverWaitsUntilTheCheckHasConfirmedTheSongs)
{
    const QString alpha = song(QStringLiteral("a.mp3"), "Alpha", "Ann", "");
    const QString beta = song(QStringLiteral("b.mp3"), "Beta", "Bob", "");
    configure();
    SetAppSetting(PlayerEXE, QStringLiteral("/bin/true"));
    firstStart();
    ASSERT_TRUE(QFile::remove(beta));

    HeldPool pool;
    load(false);
    ASSERT_TRUE(window->IsChecking());
    ASSERT_EQ(column(0).size(), 2);
    window->RunPlayerOnCurrentList(PlaySongs);
    EXPECT_EQ(handOvers(appDir.path()), QStringList()) << "nothing handed over before the check";

    pool.release();
    waitForCheck();
    EXPECT_EQ(handOvers(appDir.path()), QStringList({alpha + QStringLiteral("\r\n")}));
    EXPECT_TRUE(messages.isEmpty());

    // Once confirmed, a hand-over goes at once.
    for (const QString &name : QDir(appDir.path()).entryList({QStringLiteral("temp-*.m3u")}, QDir::Files))
        QFile::remove(appDir.file(name));
    window->RunPlayerOnCurrentList(PlaySongs);
    EXPECT_EQ(handOvers(appDir.path()), QStringList({alpha + QStringLiteral("\r\n")}));
}

// A relative music folder is taken from the working directory once, and the scan, the
// check and the cache use it in that absolute form: started again from the same directory
// with the folder missing, its songs are kept (unavailable); started from another, where
// the same name is another folder, the cache of the first is not shown but that folder
// scanned.
TEST_F(StartFromCacheTest, ARelativeMusicFolderIsTheOneOfTheWorkingDirectory)
{
    TestDir places;
    places.write(QStringLiteral("first/music/a.mp3"), Audio(300) + Tag("Alpha", "Ann"));
    places.write(QStringLiteral("second/music/o.mp3"), Audio(300) + Tag("Other", "Otto"));
    configure({QStringLiteral("Directories=music")});
    {
        WorkingDirectory first(places.file(QStringLiteral("first")));
        firstStart();
        const std::optional<CLibraryCache::Library> cached = CLibraryCache(LibraryCachePath()).Load();
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->folders, QByteArrayList({NativePath(places.file(QStringLiteral("first/music")))}));

        ASSERT_TRUE(QDir().rename(places.file(QStringLiteral("first/music")), places.file(QStringLiteral("first/away"))));
        load();
        EXPECT_EQ(column(0), QStringList({"Ann - [] - Alpha"})) << "kept while its folder is missing";
        EXPECT_EQ(window->AvailableSongs(*window->currentList()).Count(), 0);
        window.reset();
        ASSERT_TRUE(QDir().rename(places.file(QStringLiteral("first/away")), places.file(QStringLiteral("first/music"))));
    }
    WorkingDirectory second(places.file(QStringLiteral("second")));
    load(false);
    EXPECT_FALSE(window->IsChecking()) << "scanned, not checked";
    EXPECT_EQ(column(0), QStringList({"Otto - [] - Other"}));
}

// A cache write that ended half-way left its temporary file beside the cache: the next
// start removes it once it is old.
TEST_F(StartFromCacheTest, AStartRemovesOldLeftoversOfACacheWrite)
{
    song(QStringLiteral("a.mp3"), "Alpha", "Ann", "");
    configure();
    firstStart();
    const QString old = appDir.write(QStringLiteral("library.sqlite.Ab3dE9"), "half a cache");
    const QString fresh = appDir.write(QStringLiteral("library.sqlite.Zz9yX8"), "being written");
    const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(old).constData(), anHourAgo, 0), 0);
    load();
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_EQ(column(0), QStringList({"Ann - [] - Alpha"}));
}
