/*
 * Turns the tree's left clicks, right presses and key moves into one nodeClicked signal with a
 * screen position. The release handler stores the mouse point before the base class emits clicked,
 * so the connected lambda reports where the button went up. A right press selects the node under
 * it and reports at once, and a key that changes the current node reports that node's centre.
 */
#include "librarytreeview.h"

#include <QKeyEvent>
#include <QMouseEvent>

LibraryTreeView::LibraryTreeView(QWidget *parent) : QTreeView(parent)
{
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(this, &QTreeView::clicked, this, [this](const QModelIndex &node) {
        emit nodeClicked(node, mLastPos);
    });
}

void LibraryTreeView::mousePressEvent(QMouseEvent *event)
{
    const bool right = event->button() == Qt::RightButton;
    if (right)
        mRightDown = true;
    QTreeView::mousePressEvent(event);
    if (!right)
        return;
    const QModelIndex node = indexAt(event->position().toPoint());
    if (node.isValid()) {
        setCurrentIndex(node);
        emit nodeClicked(node, event->globalPosition().toPoint());
    }
}

void LibraryTreeView::mouseReleaseEvent(QMouseEvent *event)
{
    mLastPos = event->globalPosition().toPoint();
    QTreeView::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton)
        mRightDown = false;
}

void LibraryTreeView::keyPressEvent(QKeyEvent *event)
{
    // Held as a persistent index so the comparison still names the same node if the key press
    // reshapes the tree.
    const QPersistentModelIndex before = currentIndex();
    QTreeView::keyPressEvent(event);
    const QModelIndex after = currentIndex();
    if (after.isValid() && after != before)
        emit nodeClicked(after, viewport()->mapToGlobal(visualRect(after).center()));
}
