#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPersistentModelIndex>
#include <QTreeView>

// The song list's view: a report view with clickable column headers (the window sorts on
// a click), rows selected whole, several at once. A release of the right button over
// the list asks for the popup menu. A key that moves the current row reports the row as a
// click would; a double-click on a row, or Enter, asks to play the selected songs. While
// the list has no rows it shows the empty text in its middle. The first Down in a list
// with no row selected selects the first row; typed letters go to the next row whose
// display text begins with them (CSongListModel::RowStartingWith). A widget may sit above
// the column headers, inside the list's frame and as wide as its rows (the filter box).
class SongListView : public QTreeView
{
    Q_OBJECT
public:
    explicit SongListView(QWidget *parent = nullptr);

    QString emptyText() const { return mEmptyText; }
    void setEmptyText(const QString &text);

    void setTopWidget(QWidget *widget);
    void keyboardSearch(const QString &search) override;
    void setModel(QAbstractItemModel *model) override;

signals:
    void popupRequested(const QPoint &globalPos);
    // The current row was moved with the keyboard.
    void rowMoved(const QModelIndex &row);
    void playRequested();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Every row selected stays selected where it is still shown after the rows change (a
    // filter): the selection model keeps a whole-table selection of many rows only while
    // the row count stays, so these rows are kept here across the change.
    void keepWholeSelection();
    void restoreWholeSelection();
    QList<QPersistentModelIndex> mWholeSelection;

    QString mEmptyText;
    QString mTyped; // the letters typed in a row for the keyboard search
    QElapsedTimer mSinceTyped;
};
