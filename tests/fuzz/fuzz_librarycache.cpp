// The library cache read from arbitrary file bytes, as a file another program (or damage)
// could leave at the cache's path: the read ends (a read that runs long is stopped, and
// libFuzzer's time limit would catch one that is not) and gives either no library or songs
// that each lie inside one of the absolute music folders the cache lists, below it by plain
// names, named as songs, with a list order that is every position once.

#include "fuzzsupport.h"

#include "clibrarycache.h"

#include <QFile>

#include <optional>
#include <vector>

namespace {

// A song's place as the rules want it, worked out here on its own.
bool plainlyInside(const QByteArray &path, const QByteArray &root)
{
    if (root.isEmpty() || !root.startsWith('/') || !path.startsWith(root) || path.contains('\0'))
        return false;
    if (path.size() < 3 || path.right(3).toLower() != "mp3")
        return false;
    const QByteArray rest = path.mid(root.size() - (root.endsWith('/') ? 1 : 0));
    if (!rest.startsWith('/'))
        return false;
    const QList<QByteArray> names = rest.mid(1).split('/');
    for (const QByteArray &name : names) {
        if (name.isEmpty() || name == "." || name == "..")
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = ScratchFile(QStringLiteral("library.sqlite"));
    WriteScratchFile(path, FuzzBytes(data, size));
    const std::optional<CLibraryCache::Library> library = CLibraryCache(path).Load();
    if (!library)
        return 0;

    QList<QByteArray> roots;
    for (const QString &folder : library->folders) {
        if (folder.startsWith(QLatin1Char('/')))
            roots.append(QFile::encodeName(folder));
    }
    for (const CMP3FilePtr &song : library->songs.items()) {
        const QByteArray where = song->Filename();
        FUZZ_CHECK(roots.contains(song->Root()),
                   QStringLiteral("root %1 is no listed folder").arg(Printable(QString::fromLatin1(song->Root()))));
        FUZZ_CHECK(plainlyInside(where, song->Root()),
                   QStringLiteral("%1 is not inside %2")
                       .arg(Printable(QString::fromLatin1(where)), Printable(QString::fromLatin1(song->Root()))));
        // What the window asks of every song shown works on whatever was read.
        song->ID3Title();
        song->ID3Artist();
        song->ID3Album();
        song->ID3Comment();
        song->ID3Genre();
        song->TagSummary();
    }
    const std::vector<int> &rows = library->order.rows;
    if (!rows.empty()) {
        FUZZ_CHECK(rows.size() == std::size_t(library->songs.Count()), QStringLiteral("an order of other songs"));
        std::vector<bool> seen(rows.size(), false);
        for (const int row : rows) {
            FUZZ_CHECK(row >= 0 && std::size_t(row) < rows.size() && !seen[std::size_t(row)],
                       QStringLiteral("order row %1").arg(row));
            seen[std::size_t(row)] = true;
        }
    }
    return 0;
}
