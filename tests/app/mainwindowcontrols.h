/*
 * Tests reach the main window's controls and the models behind its tree and song list through
 * these lookups by object name rather than through accessors on the window. Each getter is a
 * findChild by name on the window. The two model getters cast the view's model, so they depend on
 * the view being found first. A renamed control, or a view holding another model type, gives a
 * null pointer at run time rather than a compile error.
 */
#pragma once

#include "clibrarytreemodel.h"
#include "csonglistmodel.h"
#include "fmain.h"
#include "id3editor.h"
#include "librarytreeview.h"
#include "songlistview.h"
#include "systray.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>

// The main window's controls, found by their object names as a person finds them by
// their place: the window keeps no accessors for tests.
template <typename T>
T *namedChild(const vamlox::FMain &window, const char *name)
{
    // findChild searches all descendants recursively and returns the first object of type T with
    // that name, or nullptr when there is none.
    return window.findChild<T *>(QString::fromLatin1(name));
}

inline LibraryTreeView *treeMain(const vamlox::FMain &w) { return namedChild<LibraryTreeView>(w, "treeMain"); }
inline SongListView *lvwCurrentList(const vamlox::FMain &w) { return namedChild<SongListView>(w, "lvwCurrentList"); }
inline ID3Editor *ID3Edit(const vamlox::FMain &w) { return namedChild<ID3Editor>(w, "ID3Edit"); }
inline QLineEdit *txtFilter(const vamlox::FMain &w) { return namedChild<QLineEdit>(w, "txtFilter"); }
inline QLabel *lblMP3Count(const vamlox::FMain &w) { return namedChild<QLabel>(w, "lblMP3Count"); }
inline QMenu *mnuPopupTree(const vamlox::FMain &w) { return namedChild<QMenu>(w, "mnuPopupTree"); }
inline QMenu *mnuPopupList(const vamlox::FMain &w) { return namedChild<QMenu>(w, "mnuPopupList"); }
inline QMenu *mnuPopupTray(const vamlox::FMain &w) { return namedChild<QMenu>(w, "mnuPopupTray"); }
inline QToolBar *tlbMain(const vamlox::FMain &w) { return namedChild<QToolBar>(w, "tlbMain"); }
inline QToolBar *tlbWinamp(const vamlox::FMain &w) { return namedChild<QToolBar>(w, "tlbWinamp"); }
inline SysTray *trayIcon(const vamlox::FMain &w) { return namedChild<SysTray>(w, "trayIcon"); }
// The models behind the tree and the list.
inline CLibraryTreeModel *treeModel(const vamlox::FMain &w)
{
    // qobject_cast gives nullptr when the tree's model is not a CLibraryTreeModel; treeMain must
    // find the view, or this dereferences a null pointer.
    return qobject_cast<CLibraryTreeModel *>(treeMain(w)->model());
}
inline CSongListModel *songListModel(const vamlox::FMain &w)
{
    return qobject_cast<CSongListModel *>(lvwCurrentList(w)->model());
}
