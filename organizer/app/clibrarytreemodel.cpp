/*
 * Presents the library as a one-column tree with three top rows: All, Artists and Albums. Build
 * walks every song once and adds a node under Artists for each artist, under Albums for each
 * album, and under each artist for each of that artist's albums. Nodes live in one flat vector,
 * and a node's index there is the model index's internal id; each node holds its parent, its row
 * and its children. mKeys maps a case-folded key to the node number plus one, so keys that differ
 * only in case share one node, and NodeExists and indexOfKey look nodes up through it.
 */
#include "clibrarytreemodel.h"

#include "cmp3playlist.h"
#include "mcollation.h"

#include <algorithm>

namespace {
// The digit and hyphen at the start of a key tell the node's kind, and NodeKeyPrefix returns those
// two characters.
const QString kAllKey = QStringLiteral("1-All");
const QString kArtistsKey = QStringLiteral("1-Artists");
const QString kAlbumsKey = QStringLiteral("1-Albums");
const QString kArtistPrefix = QStringLiteral("2-");
const QString kAlbumPrefix = QStringLiteral("3-");
const QString kPairPrefix = QStringLiteral("4-");
const QString kPairJoin = QStringLiteral(" - ");
} // namespace

CLibraryTreeModel::CLibraryTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

void CLibraryTreeModel::Clear()
{
    beginResetModel();
    mNodes.clear();
    mTop.clear();
    mKeys.clear();
    endResetModel();
}

void CLibraryTreeModel::Build(const CMP3Playlist &library)
{
    beginResetModel();
    mNodes.clear();
    mTop.clear();
    mKeys.clear();
    // A guess at the number of distinct keys; the hash grows past it when needed.
    mKeys.reserve(library.Count() / 4 + 16);

    const int all = addNode(kAllKey, QStringLiteral("All"), -1);
    const int artists = addNode(kArtistsKey, QStringLiteral("Artists"), -1);
    const int albums = addNode(kAlbumsKey, QStringLiteral("Albums"), -1);
    mTop = {all, artists, albums};
    // addNode sets a row only for nodes that have a parent, so the three top nodes get theirs
    // here.
    for (int row = 0; row < 3; ++row)
        mNodes[std::size_t(mTop[std::size_t(row)])].row = row;

    // Most songs repeat an artist or album met before: exact texts seen already go
    // straight to their node, and only a new text forms its key and asks the key hash.
    QHash<QString, int> artistByText;
    QHash<QString, int> albumByText;
    QHash<std::pair<int, QString>, int> pairByText; // (artist node, album text)
    std::vector<int> artistNodes;
    const int count = library.Count();
    for (int i = 1; i <= count; ++i) {
        const CMP3FilePtr song = library.item(i);
        const QString artist = song->ID3Artist();
        const QString album = song->ID3Album();
        int artistNode = -1;
        if (!artist.isEmpty()) {
            // operator[] inserts 0 for a text not seen before, so 0 means new and every stored
            // value is the node number plus one.
            int &known = artistByText[artist];
            if (known == 0) {
                const int before = nodeCount();
                known = addNode(kArtistPrefix + artist, artist, artists) + 1;
                // An artist whose case-folded key already exists ("ABBA" after "Abba") gets the
                // old node and adds none, so it is not queued for sorting twice.
                if (nodeCount() > before)
                    artistNodes.push_back(known - 1);
            }
            artistNode = known - 1;
        }
        if (!album.isEmpty()) {
            int &known = albumByText[album];
            if (known == 0)
                known = addNode(kAlbumPrefix + album, album, albums) + 1;
        }
        // An album goes under an artist only when the song has one; a song without an artist adds
        // only its Albums node.
        if (artistNode >= 0 && !album.isEmpty()) {
            // One artist node and one album text always give the same key, case ignored.
            int &known = pairByText[std::make_pair(artistNode, album)];
            if (known == 0)
                known = addNode(kPairPrefix + artist + kPairJoin + album, album, artistNode) + 1;
        }
    }

    // Sorting runs once, after all nodes exist, and rewrites each child's row; the three top rows
    // keep their fixed order.
    sortChildren(artists);
    sortChildren(albums);
    for (int node : artistNodes)
        sortChildren(node);
    endResetModel();
}

int CLibraryTreeModel::addNode(const QString &key, const QString &text, int parent)
{
    const int next = nodeCount();
    // One look-up: a new slot reads 0, so the hash holds node numbers from 1.
    int &slot = mKeys[key.toCaseFolded()];
    // A key already present, case ignored, returns its node, and the text and parent passed in are
    // dropped.
    if (slot > 0)
        return slot - 1;
    slot = next + 1;
    Node node;
    node.key = key;
    node.text = text;
    node.parent = parent;
    if (parent >= 0) {
        // The row is the position among the parent's children at insertion; sortChildren rewrites
        // it later.
        node.row = static_cast<int>(mNodes[parent].children.size());
        mNodes[parent].children.push_back(next);
    }
    mNodes.push_back(std::move(node));
    return next;
}

void CLibraryTreeModel::sortChildren(int parent)
{
    // In the language's order, letter case ignored; texts equal but for case keep their order.
    std::vector<int> &children = mNodes[parent].children;
    const QCollator collator = TextCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(children.size());
    for (int child : children)
        keys.push_back(collator.sortKey(mNodes[child].text));
    // order holds positions in children: children {7, 4, 9} with texts b, a, c give order {1, 0,
    // 2} and sorted {4, 7, 9}.
    const std::vector<int> order = CollatedOrder(keys);
    std::vector<int> sorted;
    sorted.reserve(children.size());
    for (int position : order)
        sorted.push_back(children[std::size_t(position)]);
    children = std::move(sorted);
    // The cached rows must follow the new order, because indexOfKey and parent build indexes from
    // them.
    for (std::size_t i = 0; i < children.size(); ++i)
        mNodes[children[i]].row = static_cast<int>(i);
}

bool CLibraryTreeModel::NodeExists(const QString &key) const
{
    return mKeys.value(key.toCaseFolded()) > 0;
}

QModelIndex CLibraryTreeModel::indexOfKey(const QString &key) const
{
    // An absent key reads 0 and gives -1, so the result is an invalid index.
    const int node = mKeys.value(key.toCaseFolded()) - 1;
    if (node < 0)
        return {};
    return createIndex(mNodes[std::size_t(node)].row, 0, quintptr(node));
}

QModelIndex CLibraryTreeModel::firstNode() const
{
    return index(0, 0);
}

// Reads through data, so it works on any valid index of this model and gives "" for an invalid
// one.
QString CLibraryTreeModel::Key(const QModelIndex &node)
{
    return node.data(KeyRole).toString();
}

QString CLibraryTreeModel::Text(const QModelIndex &node)
{
    return node.data(Qt::DisplayRole).toString();
}

QString CLibraryTreeModel::NodeKeyPrefix(const QModelIndex &node)
{
    // "1-" for a top row, "2-" for an artist, "3-" for an album, "4-" for an album under an
    // artist.
    return Key(node).left(2);
}

const std::vector<int> &CLibraryTreeModel::childrenOf(const QModelIndex &parent) const
{
    // The invalid index is the hidden root, and its children are the three top nodes.
    if (!parent.isValid())
        return mTop;
    return mNodes[parent.internalId()].children;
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
    const int parent = mNodes[child.internalId()].parent;
    // Top nodes have parent -1, so their parent is the invalid root index.
    if (parent < 0)
        return {};
    return createIndex(mNodes[parent].row, 0, quintptr(parent));
}

int CLibraryTreeModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children; any other column reports none.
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
    const Node &node = mNodes[index.internalId()];
    switch (role) {
    case Qt::DisplayRole:
    // The tooltip shows the full text, which helps when a long name is cut off in the view.
    case Qt::ToolTipRole:
        return node.text;
    case KeyRole:
        return node.key;
    default:
        return {};
    }
}
