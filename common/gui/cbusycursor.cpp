/*
 * Each object pushes the wait cursor at most once and pops it at most once, so nested objects
 * stack.
 */
#include "cbusycursor.h"

#include <QCursor>
#include <QGuiApplication>

CBusyCursor::CBusyCursor(bool busy)
{
    setBusy(busy);
}

CBusyCursor::~CBusyCursor()
{
    setBusy(false);
}

void CBusyCursor::setBusy(bool busy)
{
    if (busy == mBusy)
        return;
    mBusy = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}
