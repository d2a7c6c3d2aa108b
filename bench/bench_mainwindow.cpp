// The organizer's main window on a large library: the tree build plus the song list for
// "All", a click on an artist with 1,000 songs, re-sorting every row, and the filter over
// "All" (one keystroke; the first after a fill; a word typed letter by letter), each timed with
// the real models and views under the offscreen platform (pending events processed, so
// the views' layout and painting count too).
//
//   QT_QPA_PLATFORM=offscreen bench_mainwindow [benchmark flags]
//   VAMLOX_BENCH_SONGS=100000 songs in memory: ~5,000 artists of ~20 songs on a few
//   albums each, and one artist of 1,000 songs.
//   VAMLOX_BENCH_CODEPAGE=Windows-1252: the code page the songs' tags are read with
//   (Windows-1251 a table built from iconv, Shift_JIS iconv for every field read).
//   VAMLOX_BENCH_ID3V2_DIR=<folder>: the songs are files there with ID3v2.3 tags only (made
//   on the first run, best on a tmpfs), scanned into the library, so the tree and the list
//   show ID3v2 values.

#include "clibrarytreemodel.h"
#include "csonglistmodel.h"
#include "fmain.h"
#include "librarytreeview.h"
#include "mgeneral.h"
#include "msettings.h"
#include "msonglist.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <random>

namespace {
const QString kBigArtist = QStringLiteral("The Thousand");

int envInt(const char *name, int fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

// A song held in memory: the tag is filled while it has no path, then it gets a path
// that names no file (setting it keeps the tag).
CMP3FilePtr makeSong(const QString &artist, const QString &album, const QString &title, int track)
{
    static const CodePageId codePage = CodePageByName(qEnvironmentVariable("VAMLOX_BENCH_CODEPAGE"));
    auto song = std::make_shared<CMP3File>();
    song->setCodePage(codePage);
    song->setID3Title(title);
    song->setID3Artist(artist);
    song->setID3Album(album);
    song->setID3Year(QStringLiteral("1999"));
    song->setFilename(QFile::encodeName(QStringLiteral("/nonexistent/music/%1/%2/%3 - %4.mp3")
                                            .arg(artist, album)
                                            .arg(track, 2, 10, QLatin1Char('0'))
                                            .arg(title)));
    return song;
}

// One song as an ID3v2.3 tag in a file of its own: title, artist, album, year and track
// frames, then a little padding.
void writeID3v2Song(const QString &path, const QString &artist, const QString &album, const QString &title, int track)
{
    const auto frame = [](const char *id, const QString &text) {
        const QByteArray bytes = text.toLatin1();
        const quint32 size = quint32(bytes.size() + 1);
        return QByteArray(id) + char(size >> 24) + char(size >> 16) + char(size >> 8) + char(size)
            + QByteArray(2, '\0') + '\0' + bytes;
    };
    const QByteArray frames = frame("TIT2", title) + frame("TPE1", artist) + frame("TALB", album)
        + frame("TYER", QStringLiteral("1999")) + frame("TRCK", QString::number(track)) + QByteArray(64, '\0');
    const int size = int(frames.size());
    const QByteArray header = QByteArray("ID3\3\0\0", 6) + char((size >> 21) & 0x7F) + char((size >> 14) & 0x7F)
        + char((size >> 7) & 0x7F) + char(size & 0x7F);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(header + frames) != header.size() + frames.size())
        std::printf("cannot write %s\n", qPrintable(path));
}

void selectNode(vamlox::FMain &window, const QModelIndex &node);

// The window's tree and list, found by their object names.
LibraryTreeView *treeMain(const vamlox::FMain &window)
{
    return window.findChild<LibraryTreeView *>(QStringLiteral("treeMain"));
}
QLineEdit *txtFilter(const vamlox::FMain &window)
{
    return window.findChild<QLineEdit *>(QStringLiteral("txtFilter"));
}

CLibraryTreeModel *treeModel(const vamlox::FMain &window)
{
    return qobject_cast<CLibraryTreeModel *>(treeMain(window)->model());
}
CSongListModel *songListModel(const vamlox::FMain &window)
{
    return qobject_cast<CSongListModel *>(
        window.findChild<QAbstractItemView *>(QStringLiteral("lvwCurrentList"))->model());
}

struct Fixture
{
    QTemporaryDir dir;
    std::unique_ptr<vamlox::FMain> window;
    QModelIndex bigArtist;
};

Fixture &fixture()
{
    static Fixture f = [] {
        Fixture made;
        SetAppDirectoryOverride(made.dir.path());
        made.window = std::make_unique<vamlox::FMain>();
        made.window->Load(); // no music directory: an empty library
        CMP3Playlist &library = *made.window->library();
        malloc_trim(0);
        const std::size_t heapBefore = mallinfo2().uordblks;

        const int songs = envInt("VAMLOX_BENCH_SONGS", 100000);
        std::mt19937 random(20240613);
        const QStringList words = {QStringLiteral("Night"), QStringLiteral("Gold"), QStringLiteral("River"),
                                   QStringLiteral("Iron"), QStringLiteral("Blue"), QStringLiteral("Echo"),
                                   QStringLiteral("Stone"), QStringLiteral("Neon"), QStringLiteral("Wild"),
                                   QStringLiteral("Glass")};
        auto word = [&] { return words.at(int(random() % words.size())); };
        // Songs as ID3v2 files in a folder, or in memory.
        const QString v2Dir = qEnvironmentVariable("VAMLOX_BENCH_ID3V2_DIR");
        const bool makeFiles = !v2Dir.isEmpty() && !QFileInfo::exists(v2Dir + QStringLiteral("/done"));
        int made2 = 0;
        const auto add = [&](const QString &artist, const QString &album, const QString &title, int track) {
            if (v2Dir.isEmpty()) {
                library.AddMP3(makeSong(artist, album, title, track));
                return;
            }
            if (!makeFiles)
                return;
            const QString folder = QStringLiteral("%1/%2").arg(v2Dir).arg(made2 / 1000, 4, 10, QLatin1Char('0'));
            if (made2 % 1000 == 0)
                QDir().mkpath(folder);
            writeID3v2Song(QStringLiteral("%1/%2.mp3").arg(folder).arg(made2, 7, 10, QLatin1Char('0')), artist, album,
                           title, track);
            ++made2;
        };
        for (int i = 0; i < 1000; ++i)
            add(kBigArtist, QStringLiteral("Volume %1").arg(i / 100 + 1), word() + QLatin1Char(' ') + word(), i % 100 + 1);
        // The others in a shuffled order, so that the tree and the sort have real work.
        std::vector<int> order(std::size_t(songs - 1000));
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = int(i);
        std::shuffle(order.begin(), order.end(), random);
        // Artist a: a name of two words and its number; three albums, whose names recur
        // among other artists.
        auto pick = [&words](int n) { return words.at(n % words.size()); };
        for (int i : order) {
            const int artist = i / 20;
            const int album = (i % 20) / 7;
            const QString artistName = QStringLiteral("%1 %2 %3").arg(pick(artist), pick(artist / 10)).arg(artist);
            const QString albumName = QStringLiteral("%1 %2 %3").arg(pick(artist + album), pick(artist / 7 + album)).arg(artist % 700);
            add(artistName, albumName, word() + QLatin1Char(' ') + word(), i % 20 + 1);
        }
        if (!v2Dir.isEmpty()) {
            if (makeFiles)
                QFile(v2Dir + QStringLiteral("/done")).open(QIODevice::WriteOnly);
            library.AddDirectory(v2Dir);
            std::printf("scanned %d ID3v2 songs (%d of them ID3v2.%d)\n", library.Count(),
                        int(std::count_if(library.items().begin(), library.items().end(),
                                          [](const CMP3FilePtr &s) { return s->ID3v2Version() != 0; })),
                        library.Count() ? library.item(1)->ID3v2Version() : 0);
        }
        made.window->show();
        made.window->BuildTree();
        QApplication::processEvents();
        made.bigArtist = treeModel(*made.window)->indexOfKey(QStringLiteral("2-") + kBigArtist);
        std::printf("library: %d songs, %d tree nodes, tags in %s\n", library.Count(),
                    treeModel(*made.window)->nodeCount(), qPrintable(CodePageName(library.item(1)->CodePage())));
        // Everything kept for the songs, the tree and the list of "All" (models and views),
        // apart from the paths' own bytes (their text, terminator and 16-byte header).
        const double heap = double(mallinfo2().uordblks - heapBefore);
        double pathBytes = 0;
        for (int i = 1; i <= library.Count(); ++i)
            pathBytes += double(library.item(i)->Filename().size() + 1 + 16);
        std::printf("heap kept: %.0f bytes/song, %.0f of them beyond the path\n", heap / library.Count(),
                    (heap - pathBytes) / library.Count());
        // Where a rebuild's time goes, once: the tree model, the list model's fill (texts
        // and sort), the views' layout and painting.
        QElapsedTimer timer;
        timer.start();
        treeModel(*made.window)->Build(library);
        const qint64 tree = timer.restart();
        selectNode(*made.window, treeModel(*made.window)->firstNode());
        made.window->FillSongList();
        const qint64 fill = timer.restart();
        QApplication::processEvents();
        const qint64 views = timer.restart();
        std::printf("one rebuild in parts: tree model %lld ms, song list fill %lld ms, views %lld ms\n", tree, fill, views);
        return made;
    }();
    return f;
}

void selectNode(vamlox::FMain &window, const QModelIndex &node)
{
    treeMain(window)->selectionModel()->setCurrentIndex(node, QItemSelectionModel::ClearAndSelect);
}

void BM_BuildTreeAndFillAll(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        selectNode(*f.window, treeModel(*f.window)->firstNode());
        QApplication::processEvents();
        state.ResumeTiming();
        f.window->BuildTree();
        QApplication::processEvents();
    }
    state.counters["rows"] = songListModel(*f.window)->rowCount();
}

// The two halves of the above alone: the tree model's build, the song list's fill of "All".
void BM_TreeModelBuild(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state)
        treeModel(*f.window)->Build(*f.window->library());
    state.counters["nodes"] = treeModel(*f.window)->nodeCount();
}

void BM_FillAll(benchmark::State &state)
{
    Fixture &f = fixture();
    selectNode(*f.window, treeModel(*f.window)->firstNode());
    for (auto _ : state)
        f.window->FillSongList();
    state.counters["rows"] = songListModel(*f.window)->rowCount();
}

void BM_ClickArtist1000(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        selectNode(*f.window, treeModel(*f.window)->firstNode());
        f.window->FillSongList();
        QApplication::processEvents();
        const QModelIndex node = treeModel(*f.window)->indexOfKey(QStringLiteral("2-") + kBigArtist);
        state.ResumeTiming();
        // What a click does: the view selects the node, then the node click fills the list.
        selectNode(*f.window, node);
        f.window->NodeClick(node, QPoint());
        QApplication::processEvents();
    }
    state.counters["rows"] = songListModel(*f.window)->rowCount();
}

// A key press that moves the tree's current node fills the list as a click does: Down
// through the artists (about 20 songs each, every fill one pass over the library), or Up
// from "Artists" to "All", a node that lists the whole library.
void BM_KeyMoveInTree(benchmark::State &state)
{
    const bool toWholeLibrary = state.range(0) != 0;
    Fixture &f = fixture();
    LibraryTreeView *tree = treeMain(*f.window);
    const QModelIndex artists = treeModel(*f.window)->indexOfKey(QStringLiteral("1-Artists"));
    tree->expand(artists);
    tree->setCurrentIndex(treeModel(*f.window)->index(0, 0, artists));
    f.window->FillSongList();
    QApplication::processEvents();
    for (auto _ : state) {
        if (toWholeLibrary) {
            state.PauseTiming();
            tree->setCurrentIndex(artists);
            QApplication::processEvents();
            state.ResumeTiming();
        }
        QKeyEvent key(QEvent::KeyPress, toWholeLibrary ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(tree, &key);
        QApplication::processEvents();
    }
    state.counters["rows"] = songListModel(*f.window)->rowCount();
}

// A header click on the other column (sort keys made anew), or on the same one (reversed).
void BM_Resort(benchmark::State &state)
{
    const bool otherColumn = state.range(0) != 0;
    Fixture &f = fixture();
    selectNode(*f.window, treeModel(*f.window)->firstNode());
    f.window->FillSongList();
    QApplication::processEvents();
    for (auto _ : state) {
        const qint16 key = otherColumn ? qint16(1 - f.window->sortKey()) : f.window->sortKey();
        const qint32 order = otherColumn ? f.window->sortOrder() : 1 - f.window->sortOrder();
        f.window->ApplySort(key, order);
        QApplication::processEvents();
    }
    state.counters["rows"] = songListModel(*f.window)->rowCount();
}
// Sets the filter box's text as a keystroke does and waits until the list shows the rows
// (a big list is filtered on another thread).
void typeFilter(vamlox::FMain &window, const QString &text)
{
    CSongListModel *model = songListModel(window);
    bool applied = false;
    const QMetaObject::Connection done =
        QObject::connect(model, &CSongListModel::filterApplied, [&applied] { applied = true; });
    const bool changes = CSongFilter::WordsOf(text) != CSongFilter::WordsOf(txtFilter(window)->text());
    txtFilter(window)->setText(text);
    while (changes && !applied)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(done);
    QApplication::processEvents();
}

void showAll(Fixture &f)
{
    selectNode(*f.window, treeModel(*f.window)->firstNode());
    txtFilter(*f.window)->clear();
    f.window->FillSongList();
    QApplication::processEvents();
}

// One keystroke that changes the filter to words the rows shown before may not hold: every
// row of "All" is searched.
void BM_FilterKeystroke(benchmark::State &state)
{
    Fixture &f = fixture();
    showAll(f);
    typeFilter(*f.window, QStringLiteral("stone")); // the rows' search forms made
    int n = 0;
    for (auto _ : state)
        typeFilter(*f.window, (n++ % 2) ? QStringLiteral("stone") : QStringLiteral("river 1"));
    state.counters["rows"] = songListModel(*f.window)->totalRows();
    state.counters["shown"] = songListModel(*f.window)->rowCount();
}

// The first keystroke after a fill: the rows' search forms are made, then searched.
void BM_FilterFirstKeystroke(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        showAll(f);
        state.ResumeTiming();
        typeFilter(*f.window, QStringLiteral("stone"));
    }
    state.counters["rows"] = songListModel(*f.window)->totalRows();
}

// The search alone, without showing the rows: every row of the library searched for two
// words, on the machine's cores (its search forms made once, before).
void BM_FilterMatchOnly(benchmark::State &state)
{
    Fixture &f = fixture();
    const CMP3Playlist &library = *f.window->library();
    const auto format = SongTextFormatter();
    const CSongFilter filter(std::size_t(library.Count()), 2, [&](std::size_t row, int column) {
        const CMP3File &song = *library.items()[row];
        QString text;
        if (column == 0)
            format(song, text);
        else
            text = song.DisplayFilename();
        return text;
    });
    const CSongFilter::Words words = CSongFilter::WordsOf(QStringLiteral("river 1"));
    std::size_t shown = 0;
    for (auto _ : state) {
        const std::vector<char> flags = filter.Match(words);
        shown = std::size_t(std::count(flags.begin(), flags.end(), 1));
    }
    state.counters["rows"] = double(filter.size());
    state.counters["shown"] = double(shown);
}

// "neon 1" typed letter by letter into an empty box: six keystrokes, each after the first
// searching only the rows still shown.
void BM_FilterTypeWord(benchmark::State &state)
{
    Fixture &f = fixture();
    showAll(f);
    typeFilter(*f.window, QStringLiteral("stone"));
    const QString word = QStringLiteral("neon 1");
    for (auto _ : state) {
        state.PauseTiming();
        typeFilter(*f.window, QString());
        state.ResumeTiming();
        for (qsizetype length = 1; length <= word.size(); ++length)
            typeFilter(*f.window, word.left(length));
    }
    state.counters["keystrokes"] = double(word.size());
    state.counters["shown"] = songListModel(*f.window)->rowCount();
}
} // namespace

BENCHMARK(BM_BuildTreeAndFillAll)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_TreeModelBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_FillAll)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ClickArtist1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_KeyMoveInTree)->Arg(0)->Arg(1)->ArgName("to_whole_library")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Resort)->Arg(1)->Arg(0)->ArgName("other_column")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_FilterFirstKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_FilterMatchOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_FilterTypeWord)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    fixture().window.reset();
    benchmark::Shutdown();
    return 0;
}
