#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QString>

#include <vector>

class CMP3Playlist;
class CollationKeys;

// The library tree's nodes: "All", "Artists" and "Albums" at the top; every artist under
// "Artists" with its albums beneath; every album name under "Albums". Each node has a key
// with a kind prefix ("1-" top, "2-" artist, "3-" album, "4-" album of an artist) that
// tells what songs it stands for. Keys ignore letter case: the first song to bring a key
// gives the node its text. Children of "Artists", "Albums" and every artist are sorted by
// text. Key look-ups go through a hash, so a build costs a few look-ups per song.
class CLibraryTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1 };

    explicit CLibraryTreeModel(QObject *parent = nullptr);

    // Removes every node and builds the tree from the songs' artists and albums.
    void Build(const CMP3Playlist &library);
    // Removes every node.
    void Clear();

    bool NodeExists(const QString &key) const;
    // The node with the key (letter case ignored); invalid when there is none.
    QModelIndex indexOfKey(const QString &key) const;
    // The first top node, "All" (invalid before the first build).
    QModelIndex firstNode() const;

    static QString Key(const QModelIndex &node);
    static QString Text(const QModelIndex &node);
    // The kind prefix of a node's key: "1-", "2-", "3-" or "4-"; "" for no node.
    static QString NodeKeyPrefix(const QModelIndex &node);

    int nodeCount() const { return static_cast<int>(mNodes.size()); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    struct Node
    {
        QString key;
        QString text;
        int parent = -1;
        int row = 0; // position among its siblings
        std::vector<int> children;
    };

    // Adds a node unless its key exists; returns the node with the key either way.
    int addNode(const QString &key, const QString &text, int parent);
    void sortChildren(int node, const CollationKeys &keys);
    const std::vector<int> &childrenOf(const QModelIndex &parent) const;

    std::vector<Node> mNodes;
    std::vector<int> mTop;
    QHash<QString, int> mKeys; // case-folded key -> node number + 1
};
