#include "clibrarycache.h"

#include "mrunoncores.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>
#include <QtEndian>

#include <sqlite3.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// Marks the database as this program's library cache ("VLXC"), so another program's
// SQLite file is never read as one.
constexpr int kApplicationId = 0x564C5843;

constexpr int kHasIdentity = 1;
constexpr int kHasV1 = 2;

const char *const kSchema =
    "CREATE TABLE library(codepage INTEGER NOT NULL, songs INTEGER NOT NULL, checksum INTEGER NOT NULL);"
    "CREATE TABLE folders(id INTEGER PRIMARY KEY, path TEXT NOT NULL);"
    "CREATE TABLE roots(id INTEGER PRIMARY KEY, path BLOB NOT NULL);"
    "CREATE TABLE songs(id INTEGER PRIMARY KEY, path BLOB NOT NULL, root INTEGER, flags INTEGER NOT NULL,"
    " device INTEGER, inode INTEGER, size INTEGER NOT NULL, mtime INTEGER NOT NULL,"
    " codepage INTEGER NOT NULL, v1 BLOB NOT NULL, v2 BLOB);"
    "CREATE TABLE listorder(signature BLOB NOT NULL, rows BLOB NOT NULL);";

struct CloseDatabase
{
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

struct FinalizeStatement
{
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

Statement prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return Statement(statement);
}

// A CRC-32 over everything the cache holds, in the order it is written and read: each
// value goes in with its length, so no two different contents run together alike. The
// small values are gathered and taken a block at a time (the CRC of the same bytes).
class Checksum
{
public:
    void add(const void *data, qsizetype size)
    {
        addNumber(size);
        if (size > kBlock - mUsed)
            flush();
        if (size >= kBlock) {
            mCrc = crc32_z(mCrc, static_cast<const Bytef *>(data), size_t(size));
            mLength += size;
            return;
        }
        if (size > 0)
            std::memcpy(mBlock.data() + mUsed, data, size_t(size));
        mUsed += size;
    }
    void add(const QByteArray &bytes) { add(bytes.constData(), bytes.size()); }
    void addNumber(qint64 value)
    {
        if (mUsed + 8 > kBlock)
            flush();
        for (int i = 0; i < 8; ++i)
            mBlock[std::size_t(mUsed++)] = static_cast<unsigned char>(quint64(value) >> (8 * i));
    }
    // A song's row as the cache holds it (its ID3v1 record packed), in one order for the
    // write and the read.
    void addSong(const CMP3File::Stored &stored, int flags, const char *packedV1, qsizetype packedSize)
    {
        add(stored.path);
        add(stored.root);
        addNumber(flags);
        addNumber(qint64(stored.device));
        addNumber(qint64(stored.inode));
        addNumber(stored.size);
        addNumber(stored.mtimeNs);
        addNumber(stored.codePage);
        add(packedV1, packedSize);
        add(stored.v2);
    }
    qint64 value()
    {
        flush();
        return qint64(mCrc);
    }
    // Continues with what other took in, as if it had been added here: the checksum of
    // pieces read apart is the one of the whole.
    void append(Checksum &other)
    {
        flush();
        other.flush();
        mCrc = crc32_combine64(mCrc, other.mCrc, other.mLength);
        mLength += other.mLength;
    }

private:
    static constexpr qsizetype kBlock = 16384;
    void flush()
    {
        mCrc = crc32_z(mCrc, mBlock.data(), size_t(mUsed));
        mLength += mUsed;
        mUsed = 0;
    }
    uLong mCrc = crc32_z(0, nullptr, 0);
    z_off64_t mLength = 0; // the bytes taken in
    std::array<unsigned char, kBlock> mBlock;
    qsizetype mUsed = 0;
};

// The ID3v1 record packed for the cache: its fields are mostly padding (zero bytes or
// spaces), so runs of three or more such bytes become one byte. A token byte t is
// followed by t + 1 literal bytes when below 0x80; otherwise it stands for
// (t & 0x3f) + 1 zero bytes (0x80-0xbf) or spaces (0xc0-0xff).
QByteArray packRecord(const QByteArray &record)
{
    QByteArray packed;
    packed.reserve(record.size());
    qsizetype literal = -1; // where the open literal's token is, -1 when none
    const qsizetype size = record.size();
    for (qsizetype i = 0; i < size;) {
        const char byte = record[i];
        qsizetype run = 1;
        if (byte == '\0' || byte == ' ') {
            while (i + run < size && record[i + run] == byte && run < 64)
                ++run;
        }
        if (run >= 3) {
            packed += char((byte == ' ' ? 0xc0 : 0x80) | (run - 1));
            literal = -1;
            i += run;
            continue;
        }
        if (literal < 0 || packed[literal] == char(0x7f)) {
            literal = packed.size();
            packed += char(0);
        } else {
            packed[literal] = char(packed[literal] + 1);
        }
        packed += byte;
        ++i;
    }
    return packed;
}

// The record back into record (recordSize bytes, its room reused from one song to the
// next); false when the packed bytes do not make a record of that size.
bool unpackRecord(const char *packed, qsizetype size, qsizetype recordSize, QByteArray &record)
{
    if (record.size() != recordSize)
        record.resize(recordSize);
    char *out = record.data();
    qsizetype used = 0;
    for (qsizetype i = 0; i < size;) {
        const auto token = static_cast<unsigned char>(packed[i++]);
        const qsizetype count = token < 0x80 ? token + 1 : (token & 0x3f) + 1;
        if (count > recordSize - used || (token < 0x80 && count > size - i))
            return false;
        if (token < 0x80) {
            std::memcpy(out + used, packed + i, std::size_t(count));
            i += count;
        } else {
            std::memset(out + used, (token & 0x40) ? ' ' : '\0', std::size_t(count));
        }
        used += count;
    }
    return used == recordSize;
}

// The list's order back from its bytes; false unless it holds every position below count
// exactly once.
bool rowsOfOrder(const QByteArray &bytes, qint64 count, std::vector<int> &rows)
{
    if (bytes.size() != count * 4)
        return false;
    rows.resize(std::size_t(count));
    qFromLittleEndian<qint32>(bytes.constData(), count, rows.data());
    std::vector<bool> seen(std::size_t(count), false);
    for (const int row : rows) {
        if (row < 0 || row >= count || seen[std::size_t(row)])
            return false;
        seen[std::size_t(row)] = true;
    }
    return true;
}

QByteArray blobColumn(sqlite3_stmt *statement, int column)
{
    const int size = sqlite3_column_bytes(statement, column);
    const void *data = sqlite3_column_blob(statement, column);
    return size > 0 ? QByteArray(static_cast<const char *>(data), size) : QByteArray();
}

// Makes the data written to a file or folder durable.
bool syncPath(const QByteArray &path, int flags)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

bool writeDatabase(sqlite3 *db, const CLibraryCache::Contents &contents)
{
    const auto exec = [db](const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; };
    // A new file that is renamed into place only once it is complete needs no journal;
    // it is made durable in one fsync afterwards.
    if (!exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA page_size=4096;")
        || !exec(QByteArray("PRAGMA application_id=" + QByteArray::number(kApplicationId) + ";PRAGMA user_version="
                            + QByteArray::number(CLibraryCache::kFormatVersion) + ";")
                     .constData())
        || !exec("BEGIN") || !exec(kSchema))
        return false;

    Checksum checksum;
    checksum.addNumber(contents.codePage);
    Statement folder = prepare(db, "INSERT INTO folders(id, path) VALUES(?, ?)");
    if (!folder)
        return false;
    for (qsizetype i = 0; i < contents.folders.size(); ++i) {
        // The folder's bytes, UTF-8 or not, as the songs' paths are kept.
        const QByteArray &bytes = contents.folders[i];
        checksum.add(bytes);
        sqlite3_bind_int64(folder.get(), 1, i);
        sqlite3_bind_blob(folder.get(), 2, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(folder.get()) != SQLITE_DONE)
            return false;
        sqlite3_reset(folder.get());
    }

    // Songs name their music folder by a number: one row per distinct folder.
    QHash<QByteArray, qint64> roots;
    Statement root = prepare(db, "INSERT INTO roots(id, path) VALUES(?, ?)");
    Statement song = prepare(db,
                             "INSERT INTO songs(path, root, flags, device, inode, size, mtime, codepage, v1, v2)"
                             " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!root || !song)
        return false;
    for (const CMP3File::Stored &stored : contents.songs) {
        qint64 rootId = -1;
        if (!stored.root.isEmpty()) {
            const auto known = roots.constFind(stored.root);
            if (known != roots.cend()) {
                rootId = *known;
            } else {
                rootId = roots.size();
                roots.insert(stored.root, rootId);
                sqlite3_bind_int64(root.get(), 1, rootId);
                sqlite3_bind_blob(root.get(), 2, stored.root.constData(), int(stored.root.size()), SQLITE_STATIC);
                if (sqlite3_step(root.get()) != SQLITE_DONE)
                    return false;
                sqlite3_reset(root.get());
            }
        }
        const int flags = (stored.hasIdentity ? kHasIdentity : 0) | (stored.hasV1 ? kHasV1 : 0);
        const QByteArray v1 = packRecord(stored.v1Record);
        checksum.addSong(stored, flags, v1.constData(), v1.size());

        sqlite3_stmt *s = song.get();
        // SQLITE_STATIC: the bytes live until the step below has copied them.
        sqlite3_bind_blob(s, 1, stored.path.constData(), int(stored.path.size()), SQLITE_STATIC);
        if (rootId >= 0)
            sqlite3_bind_int64(s, 2, rootId);
        else
            sqlite3_bind_null(s, 2);
        sqlite3_bind_int(s, 3, flags);
        if (stored.hasIdentity) {
            sqlite3_bind_int64(s, 4, qint64(stored.device));
            sqlite3_bind_int64(s, 5, qint64(stored.inode));
        } else {
            sqlite3_bind_null(s, 4);
            sqlite3_bind_null(s, 5);
        }
        sqlite3_bind_int64(s, 6, stored.size);
        sqlite3_bind_int64(s, 7, stored.mtimeNs);
        sqlite3_bind_int(s, 8, stored.codePage);
        sqlite3_bind_blob(s, 9, v1.constData(), int(v1.size()), SQLITE_STATIC);
        if (stored.v2.isEmpty())
            sqlite3_bind_null(s, 10);
        else
            sqlite3_bind_blob(s, 10, stored.v2.constData(), int(stored.v2.size()), SQLITE_STATIC);
        if (sqlite3_step(s) != SQLITE_DONE)
            return false;
        sqlite3_reset(s);
    }

    // The list's order: each position as 4 bytes, least significant first.
    const CLibraryCache::ListOrder &order = contents.order;
    if (!order.rows.empty()) {
        QByteArray rows(qsizetype(order.rows.size()) * 4, Qt::Uninitialized);
        qToLittleEndian<qint32>(order.rows.data(), qsizetype(order.rows.size()), rows.data());
        checksum.add(order.signature);
        checksum.add(rows);
        Statement insert = prepare(db, "INSERT INTO listorder(signature, rows) VALUES(?, ?)");
        if (!insert)
            return false;
        sqlite3_bind_blob(insert.get(), 1, order.signature.constData(), int(order.signature.size()), SQLITE_STATIC);
        sqlite3_bind_blob(insert.get(), 2, rows.constData(), int(rows.size()), SQLITE_STATIC);
        if (sqlite3_step(insert.get()) != SQLITE_DONE)
            return false;
    }

    Statement summary = prepare(db, "INSERT INTO library(codepage, songs, checksum) VALUES(?, ?, ?)");
    if (!summary)
        return false;
    sqlite3_bind_int(summary.get(), 1, contents.codePage);
    sqlite3_bind_int64(summary.get(), 2, qint64(contents.songs.size()));
    sqlite3_bind_int64(summary.get(), 3, checksum.value());
    if (sqlite3_step(summary.get()) != SQLITE_DONE)
        return false;
    summary.reset();
    folder.reset();
    root.reset();
    song.reset();
    return exec("COMMIT");
}

// How the cache is opened for reading: read-only, each connection used by one thread.
constexpr int kReadFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;

// Songs first .. last (row numbers) restored, and the checksum of their rows.
struct SongPart
{
    std::vector<CMP3FilePtr> songs;
    Checksum checksum;
    bool ok = false;
};

bool readSongs(sqlite3 *db, qint64 first, qint64 last, const QHash<qint64, QByteArray> &sharedRoots, SongPart &part)
{
    // The music folders' paths copied for this part: its songs share them without touching
    // another part's (their counts of users would otherwise go from core to core).
    QHash<qint64, QByteArray> roots;
    for (auto root = sharedRoots.cbegin(); root != sharedRoots.cend(); ++root)
        roots.insert(root.key(), QByteArray(root->constData(), root->size()));
    Statement songs = prepare(db, "SELECT path, root, flags, device, inode, size, mtime, codepage, v1, v2"
                                  " FROM songs WHERE id BETWEEN ? AND ? ORDER BY id");
    if (!songs)
        return false;
    sqlite3_stmt *s = songs.get();
    sqlite3_bind_int64(s, 1, first);
    sqlite3_bind_int64(s, 2, last);
    const qsizetype recordSize = qsizetype(CMP3File().Store().v1Record.size());
    const qint64 expected = last - first + 1;
    part.songs.reserve(std::size_t(std::min<qint64>(expected, 1 << 20))); // a damaged count asks for no more
    CMP3File::Stored stored;
    qint64 rootId = -1; // the root stored holds
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
        if (qint64(part.songs.size()) >= expected)
            return false;
        stored.path = blobColumn(s, 0);
        if (sqlite3_column_type(s, 1) == SQLITE_NULL) {
            stored.root.clear();
            rootId = -1;
        } else if (const qint64 id = sqlite3_column_int64(s, 1); id != rootId || rootId < 0) {
            const auto root = roots.constFind(id);
            if (root == roots.cend())
                return false;
            stored.root = *root;
            rootId = id;
        }
        const int flags = sqlite3_column_int(s, 2);
        stored.hasIdentity = (flags & kHasIdentity) != 0;
        stored.hasV1 = (flags & kHasV1) != 0;
        stored.device = quint64(sqlite3_column_int64(s, 3));
        stored.inode = quint64(sqlite3_column_int64(s, 4));
        stored.size = sqlite3_column_int64(s, 5);
        stored.mtimeNs = sqlite3_column_int64(s, 6);
        const int codePage = sqlite3_column_int(s, 7);
        if (codePage < 0 || codePage >= CodePageCount() || stored.path.isEmpty())
            return false;
        stored.codePage = CodePageId(codePage);
        const char *packed = static_cast<const char *>(sqlite3_column_blob(s, 8));
        const int packedSize = sqlite3_column_bytes(s, 8);
        if (!unpackRecord(packed, packedSize, recordSize, stored.v1Record))
            return false;
        stored.v2 = blobColumn(s, 9);

        part.checksum.addSong(stored, flags, packed, packedSize);
        CMP3FilePtr song = CMP3File::Restore(stored);
        if (!song)
            return false;
        part.songs.push_back(std::move(song));
    }
    return step == SQLITE_DONE && qint64(part.songs.size()) == expected;
}

std::optional<CLibraryCache::Library> readDatabase(sqlite3 *db, const QByteArray &path)
{
    Statement header = prepare(db, "PRAGMA application_id");
    if (!header || sqlite3_step(header.get()) != SQLITE_ROW || sqlite3_column_int(header.get(), 0) != kApplicationId)
        return std::nullopt;
    header = prepare(db, "PRAGMA user_version");
    if (!header || sqlite3_step(header.get()) != SQLITE_ROW
        || sqlite3_column_int(header.get(), 0) != CLibraryCache::kFormatVersion)
        return std::nullopt;
    header.reset();

    Statement summary = prepare(db, "SELECT codepage, songs, checksum FROM library");
    if (!summary || sqlite3_step(summary.get()) != SQLITE_ROW)
        return std::nullopt;
    const int libraryCodePage = sqlite3_column_int(summary.get(), 0);
    const qint64 songCount = sqlite3_column_int64(summary.get(), 1);
    const qint64 expected = sqlite3_column_int64(summary.get(), 2);
    if (sqlite3_step(summary.get()) != SQLITE_DONE || libraryCodePage < 0 || libraryCodePage >= CodePageCount()
        || songCount < 0)
        return std::nullopt;
    summary.reset();

    CLibraryCache::Library library;
    library.songs.setCodePage(CodePageId(libraryCodePage));
    Checksum checksum;
    checksum.addNumber(libraryCodePage);

    Statement folders = prepare(db, "SELECT path FROM folders ORDER BY id");
    if (!folders)
        return std::nullopt;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(folders.get())) == SQLITE_ROW) {
        const QByteArray bytes = blobColumn(folders.get(), 0);
        checksum.add(bytes);
        library.folders.append(bytes);
    }
    if (step != SQLITE_DONE)
        return std::nullopt;
    folders.reset();

    QHash<qint64, QByteArray> roots;
    Statement rootRows = prepare(db, "SELECT id, path FROM roots");
    if (!rootRows)
        return std::nullopt;
    while ((step = sqlite3_step(rootRows.get())) == SQLITE_ROW)
        roots.insert(sqlite3_column_int64(rootRows.get(), 0), blobColumn(rootRows.get(), 1));
    if (step != SQLITE_DONE)
        return std::nullopt;
    rootRows.reset();

    // The songs are read in parts, each on a core of its own through its own connection,
    // and joined in order; their checksums make the one of the whole. Rows are numbered
    // 1 .. songs as written: a part expects every number of its range.
    Statement bounds = prepare(db, "SELECT min(id), max(id) FROM songs");
    if (!bounds || sqlite3_step(bounds.get()) != SQLITE_ROW)
        return std::nullopt;
    if (songCount > 0
        && (sqlite3_column_int64(bounds.get(), 0) != 1 || sqlite3_column_int64(bounds.get(), 1) != songCount))
        return std::nullopt;
    bounds.reset();
    constexpr qint64 kPartSongs = 65536;
    const std::size_t parts = std::size_t(std::clamp<qint64>((songCount + kPartSongs - 1) / kPartSongs, 1, 64));
    std::vector<SongPart> read(parts);
    RunOnCores(parts, [&](std::size_t part) {
        const qint64 first = songCount * qint64(part) / qint64(parts) + 1;
        const qint64 last = songCount * qint64(part + 1) / qint64(parts);
        // The first part uses this connection; the others open the same file again (a
        // file replaced meanwhile fails the checksum).
        Database own;
        sqlite3 *partDb = db;
        if (part > 0) {
            sqlite3 *raw = nullptr;
            const int opened = sqlite3_open_v2(path.constData(), &raw, kReadFlags, nullptr);
            own.reset(raw);
            if (opened != SQLITE_OK)
                return;
            partDb = raw;
        }
        read[part].ok = readSongs(partDb, first, last, roots, read[part]);
    });
    library.songs.reserve(std::size_t(std::min<qint64>(songCount, 1 << 24)));
    for (SongPart &part : read) {
        if (!part.ok)
            return std::nullopt;
        checksum.append(part.checksum);
        for (CMP3FilePtr &song : part.songs)
            library.songs.AddMP3(std::move(song));
        part.songs = {};
    }

    Statement order = prepare(db, "SELECT signature, rows FROM listorder");
    if (!order)
        return std::nullopt;
    if ((step = sqlite3_step(order.get())) == SQLITE_ROW) {
        library.order.signature = blobColumn(order.get(), 0);
        const QByteArray rows = blobColumn(order.get(), 1);
        checksum.add(library.order.signature);
        checksum.add(rows);
        step = sqlite3_step(order.get());
        if (!rowsOfOrder(rows, songCount, library.order.rows))
            return std::nullopt;
    }
    if (step != SQLITE_DONE || checksum.value() != expected)
        return std::nullopt;
    return library;
}

} // namespace

CLibraryCache::Contents CLibraryCache::Take(const CMP3Playlist &library, const QByteArrayList &folders, ListOrder order)
{
    Contents contents;
    contents.folders = folders;
    if (order.rows.size() == library.items().size())
        contents.order = std::move(order);
    contents.codePage = library.CodePage();
    contents.songs.reserve(library.items().size());
    for (const CMP3FilePtr &song : library.items())
        contents.songs.push_back(song->Store());
    return contents;
}

bool CLibraryCache::Save(const Contents &contents) const
{
    const QFileInfo target(mPath);
    if (mPath.isEmpty() || !QDir(target.absolutePath()).exists())
        return false;
    // The new cache is made beside the old one (the rename stays on one file system),
    // owner-only like every file QTemporaryFile makes: it lists the user's files.
    QTemporaryFile temporary(target.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        return false;
    const QByteArray temporaryPath = QFile::encodeName(temporary.fileName());
    temporary.close(); // SQLite opens the empty file as a new database; it is removed when this goes

    sqlite3 *raw = nullptr;
    const int opened = sqlite3_open_v2(temporaryPath.constData(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE, nullptr);
    Database db(raw);
    if (opened != SQLITE_OK || !writeDatabase(db.get(), contents))
        return false;
    if (sqlite3_close(db.release()) != SQLITE_OK)
        return false;
    if (!syncPath(temporaryPath, O_RDONLY))
        return false;
    const QByteArray targetPath = QFile::encodeName(target.absoluteFilePath());
    if (::rename(temporaryPath.constData(), targetPath.constData()) != 0)
        return false;
    temporary.setAutoRemove(false); // its name is the cache's now
    // The rename itself is kept when the folder's entry is on disk.
    syncPath(QFile::encodeName(target.absolutePath()), O_RDONLY | O_DIRECTORY);
    return true;
}

std::optional<CLibraryCache::Library> CLibraryCache::Load() const
{
    if (mPath.isEmpty())
        return std::nullopt;
    const QByteArray path = QFile::encodeName(mPath);
    sqlite3 *raw = nullptr;
    const int opened = sqlite3_open_v2(path.constData(), &raw, kReadFlags, nullptr);
    Database db(raw);
    if (opened != SQLITE_OK)
        return std::nullopt;
    return readDatabase(db.get(), path);
}
