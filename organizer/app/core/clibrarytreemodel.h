#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QString>

#include <vector>

class CMP3Playlist;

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
    // TextRole: the node's text as the tags give it (DisplayRole shows it with control
    // characters replaced, see ShownText).
    enum Role { KeyRole = Qt::UserRole + 1, TextRole };

    struct Node
    {
        QString key;
        QString text;
        int parent = -1;
        int row = 0; // position among its siblings
        std::vector<int> children;
    };
    // The nodes of a tree: the top nodes' numbers, and each key's (case-folded) node number + 1.
    struct Tree
    {
        std::vector<Node> nodes;
        std::vector<int> top;
        QHash<QString, int> keys;
    };

    explicit CLibraryTreeModel(QObject *parent = nullptr);

    // The tree of the songs' artists and albums. It touches no model, so it may be made on
    // any thread while the songs stay as they are.
    static Tree Make(const CMP3Playlist &library);
    // Shows the tree in place of every node.
    void Show(Tree tree);
    // Removes every node and builds the tree from the songs' artists and albums.
    void Build(const CMP3Playlist &library) { Show(Make(library)); }
    // Removes every node.
    void Clear() { Show(Tree()); }

    bool NodeExists(const QString &key) const;
    // The node with the key (letter case ignored); invalid when there is none.
    QModelIndex indexOfKey(const QString &key) const;
    // The first top node, "All" (invalid before the first build).
    QModelIndex firstNode() const;

    static QString Key(const QModelIndex &node);
    static QString Text(const QModelIndex &node);
    // The kind prefix of a node's key: "1-", "2-", "3-" or "4-"; "" for no node.
    static QString NodeKeyPrefix(const QModelIndex &node);

    int nodeCount() const { return static_cast<int>(mTree.nodes.size()); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    const std::vector<int> &childrenOf(const QModelIndex &parent) const;

    Tree mTree;
};
