#include "clibrarytreemodel.h"

#include "cmp3playlist.h"
#include "mcodepage.h"
#include "mcollation.h"
#include "mshowntext.h"
#include "msonglist.h"

#include <QHash>
#include <QStringBuilder>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
// Short keys (a tag field's bytes, at most 30; a pair of node numbers) to node numbers, for
// a build that asks a few times per song: the keys are kept inside the table's slots, so a
// look-up reads one place in memory rather than a hash entry and a key elsewhere, and asks
// without making a key. Keys are at most KeyWidth bytes, and the slots no wider.
template <int KeyWidth>
class FieldNodes
{
public:
    FieldNodes() : mSlots(1024) {}

    static std::uint32_t hashOf(QByteArrayView bytes) { return std::uint32_t(qHash(bytes)); }

    // Asks the memory for the place where a look-up of the hash begins. A big library's
    // tables outgrow the caches, so a build asks a few songs ahead and its look-ups find the
    // slots arrived rather than each waiting in turn.
    void prefetch(std::uint32_t hash) const
    {
        const Slot *slot = &mSlots[hash & (mSlots.size() - 1)];
        __builtin_prefetch(slot);
        __builtin_prefetch(reinterpret_cast<const char *>(slot + 1) - 1);
    }
    // The node of the bytes (whose hashOf is hash); -1 when they are new.
    int find(QByteArrayView bytes, std::uint32_t hash) const
    {
        const std::size_t mask = mSlots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot &slot = mSlots[at];
            if (slot.node < 0)
                return -1;
            if (slot.hash == hash && slot.size == bytes.size() && std::memcmp(slot.bytes, bytes.data(), std::size_t(bytes.size())) == 0)
                return slot.node;
        }
    }
    // Adds bytes not yet in the table.
    void insert(QByteArrayView bytes, std::uint32_t hash, int node)
    {
        if (2 * (mCount + 1) > mSlots.size())
            grow();
        place(bytes, hash, node);
        ++mCount;
    }

private:
    struct Slot
    {
        std::uint32_t hash = 0;
        int node = -1;
        std::uint8_t size = 0;
        char bytes[KeyWidth];
    };

    void place(QByteArrayView bytes, std::uint32_t hash, int node)
    {
        const std::size_t mask = mSlots.size() - 1;
        std::size_t at = hash & mask;
        while (mSlots[at].node >= 0)
            at = (at + 1) & mask;
        Slot &slot = mSlots[at];
        slot.hash = hash;
        slot.node = node;
        slot.size = std::uint8_t(bytes.size());
        std::memcpy(slot.bytes, bytes.data(), std::size_t(bytes.size()));
    }
    void grow()
    {
        std::vector<Slot> old(mSlots.size() * 2);
        old.swap(mSlots);
        for (const Slot &slot : old) {
            if (slot.node >= 0)
                place(QByteArrayView(slot.bytes, slot.size), slot.hash, slot.node);
        }
    }

    std::vector<Slot> mSlots; // a power of two, at most half full
    std::size_t mCount = 0;
};

// A field's key: the code page (kUtf8 for an ID3v2 value), then the field's bytes. An
// ID3v2 value longer than an ID3v1 field does not fit: it is kept as a view (long) and
// goes by its text instead.
struct FieldKey
{
    static constexpr int kWidth = CMP3File::kTextWidth + 1;
    static constexpr char kUtf8 = char(0xFF); // no code page has this number

    FieldKey() = default;
    FieldKey(CodePageId codePage, const CMP3File::FieldBytes &field)
    {
        const QByteArrayView text = field.view();
        if (text.size() >= kWidth) {
            longText = text;
            return;
        }
        size = int(text.size()) + 1;
        bytes[0] = field.utf8 ? kUtf8 : char(codePage);
        std::memcpy(bytes + 1, text.data(), std::size_t(text.size()));
    }
    bool isLong() const { return !longText.isNull(); }
    bool fieldEmpty() const { return size <= 1 && !isLong(); }
    QString text() const
    {
        if (isLong())
            return QString::fromUtf8(longText);
        const QByteArrayView field(bytes + 1, size - 1);
        return bytes[0] == kUtf8 ? QString::fromUtf8(field) : DecodeCodePage(CodePageId(bytes[0]), field);
    }
    QByteArrayView view() const { return QByteArrayView(bytes, size); }
    char bytes[kWidth];
    int size = 0;
    QByteArrayView longText;
};

// A field's key with its hash.
struct HashedField
{
    FieldKey key;
    std::uint32_t hash = 0;
};

const QString kAllKey = QStringLiteral("1-All");
const QString kArtistsKey = QStringLiteral("1-Artists");
const QString kAlbumsKey = QStringLiteral("1-Albums");
const QString kArtistPrefix = QStringLiteral("2-");
const QString kAlbumPrefix = QStringLiteral("3-");
const QString kPairPrefix = QStringLiteral("4-");
const QString kPairJoin = QStringLiteral(" - ");
using Tree = CLibraryTreeModel::Tree;

// Adds a node unless its key exists; returns the node with the key either way.
int AddNode(Tree &tree, const QString &key, const QString &text, int parent)
{
    const int next = int(tree.nodes.size());
    // One look-up: a new slot reads 0, so the hash holds node numbers from 1.
    int &slot = tree.keys[key.toCaseFolded()];
    if (slot > 0)
        return slot - 1;
    slot = next + 1;
    CLibraryTreeModel::Node node;
    node.key = key;
    node.text = text;
    node.parent = parent;
    if (parent >= 0) {
        node.row = static_cast<int>(tree.nodes[parent].children.size());
        tree.nodes[parent].children.push_back(next);
    }
    tree.nodes.push_back(std::move(node));
    return next;
}

void SortChildren(Tree &tree, int parent, const CollationKeys &keys)
{
    // In the language's order, letter case ignored; texts equal but for case keep their order.
    std::vector<int> &children = tree.nodes[parent].children;
    std::stable_sort(children.begin(), children.end(),
                     [&keys](int a, int b) { return keys.compare(std::size_t(a), std::size_t(b)) < 0; });
    for (std::size_t i = 0; i < children.size(); ++i)
        tree.nodes[children[i]].row = static_cast<int>(i);
}
} // namespace

CLibraryTreeModel::CLibraryTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

void CLibraryTreeModel::Show(Tree tree)
{
    beginResetModel();
    mTree = std::move(tree);
    endResetModel();
}

CLibraryTreeModel::Tree CLibraryTreeModel::Make(const CMP3Playlist &library)
{
    Tree tree;
    tree.keys.reserve(library.Count() / 4 + 16);

    const int all = AddNode(tree, kAllKey, QStringLiteral("All"), -1);
    const int artists = AddNode(tree, kArtistsKey, QStringLiteral("Artists"), -1);
    const int albums = AddNode(tree, kAlbumsKey, QStringLiteral("Albums"), -1);
    tree.top = {all, artists, albums};
    for (int row = 0; row < 3; ++row)
        tree.nodes[std::size_t(tree.top[std::size_t(row)])].row = row;

    // Most songs repeat an artist or album met before: the tag bytes seen already (with
    // the song's code page) go straight to their node, and only new bytes are turned into
    // text, form their key and ask the key hash. The same bytes in the same code page are
    // the same text, so this is the same as going by the text, without a string per song;
    // bytes that read alike (in two code pages, or undefined ones) meet at the key hash. An artist node and an album node
    // stand for one artist and one album key, case ignored, so together for one "4-" key.
    FieldNodes<FieldKey::kWidth> artistByBytes;
    FieldNodes<FieldKey::kWidth> albumByBytes;
    FieldNodes<2 * sizeof(int)> pairByNodes; // (artist node, album node) -> album node under the artist
    std::vector<int> artistNodes;
    const std::vector<CMP3FilePtr> &songs = library.items();
    const std::size_t count = songs.size();
    // Each song's keys are made kAhead songs before its look-ups, and their slots asked for.
    constexpr std::size_t kAhead = 16;
    struct Fields
    {
        HashedField artist;
        HashedField album;
    };
    std::array<Fields, kAhead> fieldsAhead;
    const auto readAhead = [&](std::size_t i) {
        if (i >= count)
            return;
        const CMP3File &song = *songs[i];
        Fields &fields = fieldsAhead[i % kAhead];
        fields.artist.key = FieldKey(song.CodePage(), song.ID3FieldBytes(CMP3File::ArtistField));
        fields.artist.hash = FieldNodes<FieldKey::kWidth>::hashOf(fields.artist.key.view());
        artistByBytes.prefetch(fields.artist.hash);
        fields.album.key = FieldKey(song.CodePage(), song.ID3FieldBytes(CMP3File::AlbumField));
        fields.album.hash = FieldNodes<FieldKey::kWidth>::hashOf(fields.album.key.view());
        albumByBytes.prefetch(fields.album.hash);
    };
    // A field's node, made when its bytes are new.
    const auto fieldNode = [&tree](FieldNodes<FieldKey::kWidth> &table, const HashedField &field,
                                  const QString &prefix, int parent, std::vector<int> *made) {
        if (field.key.fieldEmpty())
            return -1;
        if (field.key.isLong()) { // rare: straight to the key hash
            const QString text = field.key.text();
            const std::size_t before = tree.nodes.size();
            const int node = AddNode(tree, QString(prefix % text), text, parent);
            if (made && tree.nodes.size() > before)
                made->push_back(node);
            return node;
        }
        int node = table.find(field.key.view(), field.hash);
        if (node < 0) {
            const QString text = field.key.text();
            const std::size_t before = tree.nodes.size();
            node = AddNode(tree, QString(prefix % text), text, parent);
            if (made && tree.nodes.size() > before)
                made->push_back(node);
            table.insert(field.key.view(), field.hash, node);
        }
        return node;
    };
    // First every song's artist and album node, then the albums under each artist, all in
    // the songs' order, so each list of children is in the order its texts first came.
    std::vector<std::array<int, 2>> nodesOf(count);
    for (std::size_t i = 0; i < kAhead; ++i)
        readAhead(i);
    for (std::size_t i = 0; i < count; ++i) {
        const Fields fields = fieldsAhead[i % kAhead];
        readAhead(i + kAhead);
        nodesOf[i] = {fieldNode(artistByBytes, fields.artist, kArtistPrefix, artists, &artistNodes),
                      fieldNode(albumByBytes, fields.album, kAlbumPrefix, albums, nullptr)};
    }
    const auto pairHash = [&nodesOf](std::size_t i) {
        return FieldNodes<2 * sizeof(int)>::hashOf(
            QByteArrayView(reinterpret_cast<const char *>(nodesOf[i].data()), sizeof nodesOf[i]));
    };
    std::array<std::uint32_t, kAhead> pairHashAhead{};
    const auto pairAhead = [&](std::size_t i) {
        if (i < count && nodesOf[i][0] >= 0 && nodesOf[i][1] >= 0) {
            pairHashAhead[i % kAhead] = pairHash(i);
            pairByNodes.prefetch(pairHashAhead[i % kAhead]);
        }
    };
    for (std::size_t i = 0; i < kAhead; ++i)
        pairAhead(i);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t hash = pairHashAhead[i % kAhead];
        pairAhead(i + kAhead);
        const auto [artistNode, albumNode] = nodesOf[i];
        if (artistNode < 0 || albumNode < 0)
            continue;
        const QByteArrayView pair(reinterpret_cast<const char *>(nodesOf[i].data()), sizeof nodesOf[i]);
        if (pairByNodes.find(pair, hash) < 0) {
            const CMP3File &song = *songs[i];
            const QString text = song.ID3Album();
            const QString artist = song.ID3Artist();
            pairByNodes.insert(pair, hash, AddNode(tree, QString(kPairPrefix % artist % kPairJoin % text), text, artistNode));
        }
    }

    // Every node's collation key at once (on the machine's cores), then each list of children.
    const CollationKeys keys(tree.nodes.size(), [&tree](std::size_t node) { return tree.nodes[node].text; });
    SortChildren(tree, artists, keys);
    SortChildren(tree, albums, keys);
    for (int node : artistNodes)
        SortChildren(tree, node, keys);
    return tree;
}

bool CLibraryTreeModel::NodeExists(const QString &key) const
{
    return mTree.keys.value(key.toCaseFolded()) > 0;
}

QModelIndex CLibraryTreeModel::indexOfKey(const QString &key) const
{
    const int node = mTree.keys.value(key.toCaseFolded()) - 1;
    if (node < 0)
        return {};
    return createIndex(mTree.nodes[std::size_t(node)].row, 0, quintptr(node));
}

QModelIndex CLibraryTreeModel::firstNode() const
{
    return index(0, 0);
}

QString CLibraryTreeModel::Key(const QModelIndex &node)
{
    return node.data(KeyRole).toString();
}

QString CLibraryTreeModel::Text(const QModelIndex &node)
{
    return node.data(TextRole).toString();
}

QString CLibraryTreeModel::NodeKeyPrefix(const QModelIndex &node)
{
    return Key(node).left(2);
}

const std::vector<int> &CLibraryTreeModel::childrenOf(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return mTree.top;
    return mTree.nodes[parent.internalId()].children;
}

QModelIndex CLibraryTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    const std::vector<int> &children = childrenOf(parent);
    if (row >= static_cast<int>(children.size()))
        return {};
    return createIndex(row, 0, quintptr(children[std::size_t(row)]));
}

QModelIndex CLibraryTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const int parent = mTree.nodes[child.internalId()].parent;
    if (parent < 0)
        return {};
    return createIndex(mTree.nodes[parent].row, 0, quintptr(parent));
}

int CLibraryTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    return static_cast<int>(childrenOf(parent).size());
}

int CLibraryTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant CLibraryTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Node &node = mTree.nodes[index.internalId()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return ShownText(node.text);
    case TextRole:
        return node.text;
    case KeyRole:
        return node.key;
    default:
        return {};
    }
}
