/*
 * Hands a URL to the desktop's default handler, and keeps a window above the others; each returns
 * 0 when it does nothing.
 */
#include "mdesktopshell.h"

#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

int ShellOpen(const QString &target, const QString &verb)
{
    Q_UNUSED(verb); // "open" is the only verb the programs use
    const QUrl url(target, QUrl::StrictMode);
    // A bare path parses without a scheme and is refused.
    if (!url.isValid() || url.scheme().isEmpty())
        return 0;
    return QDesktopServices::openUrl(url) ? 33 : 0;
}

int SetTopmost(QWidget *window, bool onTop)
{
    if (!window)
        return 0;
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window->show();
    return 1;
}
