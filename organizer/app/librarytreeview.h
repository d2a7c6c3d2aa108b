#pragma once

#include <QTreeView>

// The library tree's view. A node click comes from a left click as usual and also from a
// press of the right button on a node (which selects it), so that a right click first
// shows the node's songs and then opens the popup menu. rightDown() is true while the
// right button is held over the tree. A key that moves the current node reports it as a
// click too, as the list and tree controls of the program's first platform did.
class LibraryTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit LibraryTreeView(QWidget *parent = nullptr);

    bool rightDown() const { return mRightDown; }
    // A popup opened by the press takes the release, so its opener ends the press here.
    void endRightPress() { mRightDown = false; }

signals:
    // The user clicked a node; globalPos is where the mouse was.
    void nodeClicked(const QModelIndex &node, const QPoint &globalPos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool mRightDown = false;
    QPoint mLastPos;
};
