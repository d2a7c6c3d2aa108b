// The main window's filter box above the song list. The matching lives in CSongFilter
// and CSongListModel; this file wires the box to them.
#include "fmain.h"

#include "csonglistmodel.h"
#include "id3editor.h"
#include "librarytreeview.h"
#include "msonglist.h"
#include "songlistview.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>

namespace vamlox {

void FMain::CreateFilter()
{
    mFilter = new QLineEdit;
    mFilter->setObjectName(QStringLiteral("txtFilter"));
    mFilter->setPlaceholderText(QStringLiteral("Filter (Ctrl+F)"));
    mFilter->setClearButtonEnabled(true);
    mList->setTopWidget(mFilter);
    connect(mFilter, &QLineEdit::textChanged, mListModel, &CSongListModel::setFilterText);
    connect(mListModel, &CSongListModel::filterApplied, this, &FMain::ShowSongCount);

    auto *find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        mFilter->setFocus(Qt::ShortcutFocusReason);
        mFilter->selectAll();
    });
    auto *clear = new QAction(mFilter);
    clear->setShortcut(Qt::Key_Escape);
    clear->setShortcutContext(Qt::WidgetShortcut);
    mFilter->addAction(clear);
    connect(clear, &QAction::triggered, mFilter, &QLineEdit::clear);

    // Tab goes from the tree to the filter, the list, then the tag editor.
    setTabOrder(mTree, mFilter);
    setTabOrder(mFilter, mList);
    setTabOrder(mList, mEditor);
}

void FMain::ShowSongCount()
{
    mCount->setText(QStringLiteral("%1 Listed / %2 Total").arg(mListModel->rowCount()).arg(mLibrary->Count()));
    const int listed = mListModel->rowCount();
    mList->setEmptyText(listed == 0 && mListModel->filtering() && mListModel->totalRows() > 0
                            ? QStringLiteral("No song holds every word of the filter.")
                            : EmptyListText(mHadFolders, mLibrary->Count(), listed, foldersChanged()));
}

std::shared_ptr<CMP3Playlist> FMain::ShownList() const
{
    if (!mListModel->filtering())
        return mCurrentList;
    return std::make_shared<CMP3Playlist>(mListModel->ShownSongs());
}

} // namespace vamlox
