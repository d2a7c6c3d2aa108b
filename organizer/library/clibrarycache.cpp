#include "clibrarycache.h"
#include "mmusicfolder.h"

#include "mfilelocations.h"
#include "mnativepath.h"
#include "mrunoncores.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>
#include <QtEndian>

#include <sqlite3.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <tuple>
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
    " device INTEGER, inode INTEGER, size INTEGER NOT NULL, mtime INTEGER NOT NULL, ctime INTEGER NOT NULL,"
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
        addNumber(stored.ctimeNs);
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
    if (count == 0)
        return true; // (no bytes to copy: an empty array holds no pointer to copy from)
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
                             "INSERT INTO songs(path, root, flags, device, inode, size, mtime, ctime, codepage, v1, v2)"
                             " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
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
        sqlite3_bind_int64(s, 8, stored.ctimeNs);
        sqlite3_bind_int(s, 9, stored.codePage);
        sqlite3_bind_blob(s, 10, v1.constData(), int(v1.size()), SQLITE_STATIC);
        if (stored.v2.isEmpty())
            sqlite3_bind_null(s, 11);
        else
            sqlite3_bind_blob(s, 11, stored.v2.constData(), int(stored.v2.size()), SQLITE_STATIC);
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

// How the cache is opened for reading: read-only, never through a link, each connection
// used by one thread, named by a URI (see readUri).
constexpr int kReadFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_URI;

// The file named for reading as immutable: a complete cache is never written in place (a
// new one is renamed over it), so SQLite takes no lock and looks at no journal beside it
// (one put there could otherwise stop the read, or change what it sees).
QByteArray readUri(const QByteArray &path)
{
    return "file:" + path.toPercentEncoding("/") + "?immutable=1";
}

// What a cache may hold at most. Anything beyond is damage: the cache is not used. A path
// may be longer than PATH_MAX (the walk reaches deeper folders), but not by much.
constexpr qint64 kMostSongs = 10'000'000;
constexpr qint64 kMostFolders = 10'000;
constexpr qsizetype kMostPathBytes = 16 * 4096;
constexpr qsizetype kMostSignatureBytes = 64 * 1024;
// A song's row takes at least this much of the file (its record's header alone does).
constexpr qint64 kLeastSongRowBytes = 16;
// No value in the file is longer than the list's order of the most songs.
constexpr int kMostValueBytes = int(kMostSongs * 4);

// The reads a cache of a given size needs, in SQLite's steps (far fewer than these): a read
// that takes more is stopped, however the file is made.
constexpr int kStepsPerCheck = 1000;
constexpr qint64 kBaseSteps = 1'000'000;
constexpr qint64 kStepsPerByte = 4;

// Stops every connection of one read once the steps it may take are used up.
struct ReadBudget
{
    std::atomic<qint64> steps;
};

int spend(void *budget)
{
    return static_cast<ReadBudget *>(budget)->steps.fetch_sub(kStepsPerCheck, std::memory_order_relaxed) <= 0;
}

Database openForRead(const QByteArray &path, ReadBudget &budget)
{
    sqlite3 *raw = nullptr;
    const int opened = sqlite3_open_v2(readUri(path).constData(), &raw, kReadFlags, nullptr);
    Database db(raw);
    if (opened != SQLITE_OK)
        return nullptr;
    // A file read as data, never as code: no view or trigger runs, no value is longer than
    // the cache ever writes, and the reads are bounded.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_limit(db.get(), SQLITE_LIMIT_LENGTH, kMostValueBytes);
    sqlite3_limit(db.get(), SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_progress_handler(db.get(), kStepsPerCheck, spend, &budget);
    return db;
}

using SchemaRow = std::tuple<QByteArray, QByteArray, QByteArray, QByteArray>;

std::vector<SchemaRow> schemaOf(sqlite3 *db)
{
    std::vector<SchemaRow> rows;
    Statement statement = prepare(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name, type");
    if (!statement)
        return {};
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW && rows.size() <= 16) {
        rows.emplace_back(blobColumn(statement.get(), 0), blobColumn(statement.get(), 1),
                          blobColumn(statement.get(), 2), blobColumn(statement.get(), 3));
    }
    return step == SQLITE_DONE ? rows : std::vector<SchemaRow>();
}

// The tables this version makes, as SQLite lists them.
const std::vector<SchemaRow> &expectedSchema()
{
    static const std::vector<SchemaRow> schema = [] {
        sqlite3 *raw = nullptr;
        sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        Database db(raw);
        if (!db || sqlite3_exec(db.get(), kSchema, nullptr, nullptr, nullptr) != SQLITE_OK)
            return std::vector<SchemaRow>();
        return schemaOf(db.get());
    }();
    return schema;
}

// True for a song's path inside its music folder: below it, by names that are neither
// empty, "." nor "..", ending as a song's name ends.
bool insideFolder(const QByteArray &path, const QByteArray &root)
{
    if (root.isEmpty() || !path.startsWith(root) || path.contains('\0') || !IsSongPath(path))
        return false;
    qsizetype start = root.size();
    if (!root.endsWith('/')) {
        if (path.size() == start || path[start] != '/')
            return false;
        ++start;
    }
    while (true) {
        qsizetype end = path.indexOf('/', start);
        if (end < 0)
            end = path.size();
        const QByteArrayView name(path.constData() + start, end - start);
        if (name.isEmpty() || name == "." || name == "..")
            return false;
        if (end == path.size())
            return true;
        start = end + 1;
    }
}

// Songs first .. last (row numbers) restored, and the checksum of their rows. A row whose
// song lies outside its music folder, or names no listed one, counts but gives no song.
struct SongPart
{
    std::vector<CMP3FilePtr> songs;
    Checksum checksum;
    qint64 dropped = 0;
    bool ok = false;
};

// The music folders songs were found under, by their number in the roots table, and
// whether each is one the cache lists.
struct Root
{
    QByteArray path;
    bool listed = false;
};
using Roots = QHash<qint64, Root>;

bool readSongs(sqlite3 *db, qint64 first, qint64 last, const Roots &sharedRoots, SongPart &part)
{
    // The music folders' paths copied for this part: its songs share them without touching
    // another part's (their counts of users would otherwise go from core to core).
    Roots roots;
    for (auto root = sharedRoots.cbegin(); root != sharedRoots.cend(); ++root)
        roots.insert(root.key(), {QByteArray(root->path.constData(), root->path.size()), root->listed});
    Statement songs = prepare(db, "SELECT path, root, flags, device, inode, size, mtime, ctime, codepage, v1, v2"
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
    bool listed = false; // whether it is a listed music folder
    qint64 rows = 0;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
        if (++rows > expected || sqlite3_column_bytes(s, 0) > kMostPathBytes)
            return false;
        stored.path = blobColumn(s, 0);
        if (sqlite3_column_type(s, 1) == SQLITE_NULL) {
            stored.root.clear();
            rootId = -1;
            listed = false;
        } else if (const qint64 id = sqlite3_column_int64(s, 1); id != rootId || rootId < 0) {
            const auto root = roots.constFind(id);
            if (root == roots.cend())
                return false;
            stored.root = root->path;
            listed = root->listed;
            rootId = id;
        }
        const int flags = sqlite3_column_int(s, 2);
        stored.hasIdentity = (flags & kHasIdentity) != 0;
        stored.hasV1 = (flags & kHasV1) != 0;
        stored.device = quint64(sqlite3_column_int64(s, 3));
        stored.inode = quint64(sqlite3_column_int64(s, 4));
        stored.size = sqlite3_column_int64(s, 5);
        stored.mtimeNs = sqlite3_column_int64(s, 6);
        stored.ctimeNs = sqlite3_column_int64(s, 7);
        const int codePage = sqlite3_column_int(s, 8);
        if (codePage < 0 || codePage >= CodePageCount() || stored.path.isEmpty())
            return false;
        stored.codePage = CodePageId(codePage);
        const char *packed = static_cast<const char *>(sqlite3_column_blob(s, 9));
        const int packedSize = sqlite3_column_bytes(s, 9);
        if (!unpackRecord(packed, packedSize, recordSize, stored.v1Record))
            return false;
        stored.v2 = blobColumn(s, 10);

        part.checksum.addSong(stored, flags, packed, packedSize);
        if (!listed || !insideFolder(stored.path, stored.root)) {
            ++part.dropped;
            continue;
        }
        CMP3FilePtr song = CMP3File::Restore(stored);
        if (!song)
            return false;
        part.songs.push_back(std::move(song));
    }
    return step == SQLITE_DONE && rows == expected;
}

// path: the file as openForRead takes it; fileSize: its size, which bounds what it holds.
std::optional<CLibraryCache::Library> readDatabase(sqlite3 *db, const QByteArray &path, qint64 fileSize,
                                                   ReadBudget &budget)
{
    Statement header = prepare(db, "PRAGMA application_id");
    if (!header || sqlite3_step(header.get()) != SQLITE_ROW || sqlite3_column_int(header.get(), 0) != kApplicationId)
        return std::nullopt;
    header = prepare(db, "PRAGMA user_version");
    if (!header || sqlite3_step(header.get()) != SQLITE_ROW
        || sqlite3_column_int(header.get(), 0) != CLibraryCache::kFormatVersion)
        return std::nullopt;
    header.reset();
    // Exactly the tables this version writes, nothing else (no view, trigger or index).
    const std::vector<SchemaRow> &expected = expectedSchema();
    if (expected.empty() || schemaOf(db) != expected)
        return std::nullopt;

    Statement summary = prepare(db, "SELECT codepage, songs, checksum FROM library");
    if (!summary || sqlite3_step(summary.get()) != SQLITE_ROW)
        return std::nullopt;
    const int libraryCodePage = sqlite3_column_int(summary.get(), 0);
    const qint64 songCount = sqlite3_column_int64(summary.get(), 1);
    const qint64 checksumWritten = sqlite3_column_int64(summary.get(), 2);
    if (sqlite3_step(summary.get()) != SQLITE_DONE || libraryCodePage < 0 || libraryCodePage >= CodePageCount()
        || songCount < 0 || songCount > std::min(kMostSongs, fileSize / kLeastSongRowBytes))
        return std::nullopt;
    summary.reset();

    CLibraryCache::Library library;
    library.songs.setCodePage(CodePageId(libraryCodePage));
    Checksum checksum;
    checksum.addNumber(libraryCodePage);

    // The music folders; a song may stand only under one of the absolute ones.
    QSet<QByteArray> listed;
    Statement folders = prepare(db, "SELECT path FROM folders ORDER BY id");
    if (!folders)
        return std::nullopt;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(folders.get())) == SQLITE_ROW) {
        if (library.folders.size() >= kMostFolders || sqlite3_column_bytes(folders.get(), 0) > kMostPathBytes)
            return std::nullopt;
        const QByteArray bytes = blobColumn(folders.get(), 0);
        checksum.add(bytes);
        library.folders.append(bytes);
        if (bytes.startsWith('/'))
            listed.insert(bytes);
    }
    if (step != SQLITE_DONE)
        return std::nullopt;
    folders.reset();

    Roots roots;
    Statement rootRows = prepare(db, "SELECT id, path FROM roots");
    if (!rootRows)
        return std::nullopt;
    while ((step = sqlite3_step(rootRows.get())) == SQLITE_ROW) {
        if (roots.size() >= kMostFolders || sqlite3_column_bytes(rootRows.get(), 1) > kMostPathBytes)
            return std::nullopt;
        const QByteArray root = blobColumn(rootRows.get(), 1);
        roots.insert(sqlite3_column_int64(rootRows.get(), 0), {root, listed.contains(root)});
    }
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
        // The first part uses this connection; the others open the same file again (a file
        // replaced meanwhile fails the checksum).
        Database own;
        sqlite3 *partDb = db;
        if (part > 0) {
            own = openForRead(path, budget);
            if (!own)
                return;
            partDb = own.get();
        }
        read[part].ok = readSongs(partDb, first, last, roots, read[part]);
    });
    library.songs.reserve(std::size_t(songCount));
    qint64 dropped = 0;
    for (SongPart &part : read) {
        if (!part.ok)
            return std::nullopt;
        checksum.append(part.checksum);
        dropped += part.dropped;
        for (CMP3FilePtr &song : part.songs)
            library.songs.AddMP3(std::move(song));
        part.songs = {};
    }

    Statement order = prepare(db, "SELECT signature, rows FROM listorder");
    if (!order)
        return std::nullopt;
    if ((step = sqlite3_step(order.get())) == SQLITE_ROW) {
        if (sqlite3_column_bytes(order.get(), 0) > kMostSignatureBytes)
            return std::nullopt;
        library.order.signature = blobColumn(order.get(), 0);
        const QByteArray rows = blobColumn(order.get(), 1);
        checksum.add(library.order.signature);
        checksum.add(rows);
        step = sqlite3_step(order.get());
        if (!rowsOfOrder(rows, songCount, library.order.rows))
            return std::nullopt;
    }
    if (step != SQLITE_DONE || checksum.value() != checksumWritten)
        return std::nullopt;
    if (dropped > 0)
        library.order = {}; // it orders songs that are not there
    return library;
}

// The leftovers of cache writes that ended half-way: the temporary file's name.
bool isLeftoverName(QByteArrayView name)
{
    static const QRegularExpression pattern(QStringLiteral("^library\\.sqlite\\.[A-Za-z0-9]{6}$"));
    return pattern.match(QString::fromLatin1(name)).hasMatch();
}

} // namespace

CLibraryCache::Contents CLibraryCache::Take(const CMP3Playlist &library, const QByteArrayList &folders, ListOrder order)
{
    Contents contents;
    contents.folders = folders;
    if (order.rows.size() == library.items().size() && order.signature.size() <= kMostSignatureBytes)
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
    // Only the user's own regular file, which no one else may write, is read. It is looked
    // at through an open that neither waits (a FIFO would keep SQLite's open waiting for a
    // writer forever) nor follows a link. SQLite then opens the path itself, without following
    // a link either; what stands there can change between the two only by a hand that may
    // write the cache's folder, which is the user's own.
    const QByteArray path = QFile::encodeName(mPath);
    const int fd = OpenNativePath(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    const bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 022) == 0;
    ::close(fd);
    if (!own)
        return std::nullopt;
    ReadBudget budget{kBaseSteps + kStepsPerByte * qint64(st.st_size)};
    const Database db = openForRead(path, budget);
    return db ? readDatabase(db.get(), path, qint64(st.st_size), budget) : std::nullopt;
}

void CLibraryCache::RemoveLeftovers(std::chrono::seconds age) const
{
    if (!mPath.isEmpty())
        RemoveOldOwnFiles(QFileInfo(mPath).absolutePath(), isLeftoverName, age);
}
