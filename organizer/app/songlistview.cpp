#include "songlistview.h"

#include "csonglistmodel.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace {
// The column headers with a widget above them: the tree view gives the headers the height
// they ask for and keeps its rows below it, so the widget needs no room of its own.
class TopHeader : public QHeaderView
{
public:
    explicit TopHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {}

    void setTop(QWidget *top)
    {
        mTop = top;
        top->setParent(this);
        top->show();
        place();
    }
    QSize sizeHint() const override
    {
        QSize size = QHeaderView::sizeHint();
        if (mTop)
            size.rheight() += topHeight();
        return size;
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QHeaderView::resizeEvent(event);
        place();
    }

private:
    static constexpr int kGap = 2;
    int topHeight() const { return mTop->sizeHint().height() + kGap; }
    void place()
    {
        if (!mTop)
            return;
        const QMargins margins(0, topHeight(), 0, 0);
        if (viewportMargins() != margins)
            setViewportMargins(margins); // the sections below the widget
        mTop->setGeometry(0, 0, width(), topHeight() - kGap);
    }

    QPointer<QWidget> mTop;
};
} // namespace

SongListView::SongListView(QWidget *parent) : QTreeView(parent)
{
    // As the tree view sets up its own headers.
    auto *headers = new TopHeader(this);
    headers->setSectionsMovable(true);
    headers->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setHeader(headers);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true); // rows are laid out without asking each one for its size
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false); // the window sorts on a header click and shows its own icons
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    // The last column takes what the others leave, so a wide (maximized) window shows
    // more of the paths instead of an empty strip.
    header()->setStretchLastSection(true);
    header()->setSectionResizeMode(QHeaderView::Interactive);
}

void SongListView::mouseReleaseEvent(QMouseEvent *event)
{
    QTreeView::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton)
        emit popupRequested(event->globalPosition().toPoint());
}

void SongListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTreeView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        emit playRequested();
}

void SongListView::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (selectionModel() && selectionModel()->hasSelection())
            emit playRequested();
        event->accept();
        return;
    }
    // Without a selected row, the first Down selects the first row rather than the one
    // after the row that the focus made current (which shows no selection).
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier && model() && model()->rowCount() > 0
        && selectionModel() && !selectionModel()->hasSelection()) {
        const QModelIndex first = model()->index(0, 0);
        selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(first);
        event->accept();
        emit rowMoved(first);
        return;
    }
    const QPersistentModelIndex before = currentIndex();
    QTreeView::keyPressEvent(event);
    const QModelIndex after = currentIndex();
    if (after.isValid() && (after.row() != before.row() || !before.isValid()))
        emit rowMoved(after);
}

void SongListView::setEmptyText(const QString &text)
{
    if (text == mEmptyText)
        return;
    mEmptyText = text;
    viewport()->update();
}

void SongListView::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    if (mEmptyText.isEmpty() || !model() || model()->rowCount() > 0)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    const int margin = fontMetrics().averageCharWidth() * 2;
    painter.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin),
                     Qt::AlignCenter | Qt::TextWordWrap, mEmptyText);
}

void SongListView::keyboardSearch(const QString &search)
{
    auto *songs = qobject_cast<CSongListModel *>(model());
    if (search.isEmpty()) { // the next letter begins a new text
        mTyped.clear();
        mSinceTyped.invalidate();
        return;
    }
    if (!songs) {
        QTreeView::keyboardSearch(search);
        return;
    }
    // Letters typed within the keyboard interval make one text; a new text starts after
    // the current row, a longer one at it (so the row found stays while it still fits).
    const bool goOn = mSinceTyped.isValid() && mSinceTyped.elapsed() < QApplication::keyboardInputInterval();
    mSinceTyped.start();
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    int from = current + 1;
    if (goOn && !(mTyped.size() == 1 && search == mTyped)) {
        mTyped += search;
        from = std::max(current, 0);
    } else {
        mTyped = search;
    }
    const int row = songs->RowStartingWith(mTyped, from >= songs->rowCount() ? 0 : from);
    if (row < 0)
        return;
    const QModelIndex found = songs->index(row, 0);
    selectionModel()->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(found);
}

void SongListView::setTopWidget(QWidget *widget)
{
    static_cast<TopHeader *>(header())->setTop(widget);
    updateGeometries();
}

void SongListView::setModel(QAbstractItemModel *model)
{
    QTreeView::setModel(model);
    if (!model)
        return;
    // Connected after the selection model's own handlers, so these run after theirs.
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, &SongListView::keepWholeSelection);
    connect(model, &QAbstractItemModel::layoutChanged, this, &SongListView::restoreWholeSelection);
}

void SongListView::keepWholeSelection()
{
    mWholeSelection.clear();
    const QItemSelection selected = selectionModel()->selection();
    const int rows = model()->rowCount();
    if (selected.size() != 1 || rows == 0 || selected.first().top() != 0 || selected.first().bottom() != rows - 1)
        return;
    mWholeSelection.reserve(rows);
    for (int row = 0; row < rows; ++row)
        mWholeSelection.append(QPersistentModelIndex(model()->index(row, 0)));
}

void SongListView::restoreWholeSelection()
{
    if (mWholeSelection.isEmpty())
        return;
    std::vector<int> rows;
    rows.reserve(std::size_t(mWholeSelection.size()));
    for (const QPersistentModelIndex &index : std::as_const(mWholeSelection)) {
        if (index.isValid())
            rows.push_back(index.row());
    }
    mWholeSelection.clear();
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    const int lastColumn = model()->columnCount() - 1;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t end = i + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1)
            ++end;
        selection.select(model()->index(rows[i], 0), model()->index(rows[end - 1], lastColumn));
        i = end;
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}
