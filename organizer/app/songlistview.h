#pragma once

#include <QTreeView>

// The song list's view: a report view with clickable column headers (the window sorts on
// a click), rows selected whole, several at once. A release of the right button over
// the list asks for the popup menu.
class SongListView : public QTreeView
{
    Q_OBJECT
public:
    explicit SongListView(QWidget *parent = nullptr);

signals:
    void popupRequested(const QPoint &globalPos);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
