#include "fmain.h"

#include "mmain.h"
#include "msettings.h"
#include "mtwips.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace vamlox {

namespace {
int &trayOverride()
{
    static int available = -1;
    return available;
}

constexpr qint16 kNormal = 0;
constexpr qint16 kMinimized = 1;
constexpr qint16 kMaximized = 2;
} // namespace

FMain::FMain(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("vamlox"));
    setWindowIcon(QIcon(QStringLiteral(":/images/vamlox.png")));
    // Design place and size; the stored geometry replaces them when the window loads.
    move(TwipsToPixelsX(60), TwipsToPixelsY(345));
    resize(TwipsToPixelsX(9840), TwipsToPixelsY(6855));

    mPopupTray = new QMenu(QStringLiteral("PopupTray"), this);
    QAction *open = mPopupTray->addAction(QStringLiteral("Open"));
    open->setObjectName(QStringLiteral("mnuPTrayOpen"));
    connect(open, &QAction::triggered, this, &FMain::RestoreMainWindow);
    QAction *exit = mPopupTray->addAction(QStringLiteral("Exit"));
    exit->setObjectName(QStringLiteral("mnuPTrayExit"));
    connect(exit, &QAction::triggered, this, [] { ShutDown(); });

    CreateContents();
}

FMain::~FMain() = default;

void FMain::Load()
{
    move(TwipsToPixelsX(GetAppSettingSingle(MainLeft)), TwipsToPixelsY(GetAppSettingSingle(MainTop)));
    resize(TwipsToPixelsX(GetAppSettingSingle(MainWidth)), TwipsToPixelsY(GetAppSettingSingle(MainHeight)));

    // Without a notification area a hidden window could never be brought back.
    const bool visible = GetAppSettingBool(MainWindowVisible) || !SystemTrayAvailable();
    setVisible(visible);

    // Only normal and maximized are ever stored; anything else (a hand-edited 1 would hide
    // the window for good) counts as normal.
    qint16 state = GetAppSettingInt16(MainWindowState);
    if (state != kMaximized)
        state = kNormal;
    setWindowState(state == kMaximized ? Qt::WindowMaximized : Qt::WindowNoState);
    mWindowState = state;

    // The set-up steps of the window's contents, each to its end:
    // 1. the tray icon (its set-up goes here, before the song list's);
    // 2. the song list's columns and sort;
    SetUpSongList();
    // 3. the two song collections and the first library refresh.
    SetUpLibrary();
}

int FMain::currentWindowState() const
{
    if (windowState() & Qt::WindowMinimized)
        return kMinimized;
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return kMaximized;
    return kNormal;
}

void FMain::SaveWindowSettings()
{
    SetAppSetting(MainWindowState, mWindowState);
    SetAppSetting(MainWindowVisible, isVisible());
    if (currentWindowState() == kNormal)
        StoreGeometry();
}

void FMain::RestoreMainWindow()
{
    setWindowState(mWindowState == kMaximized ? Qt::WindowMaximized : Qt::WindowNoState);
    show();
    raise();
    activateWindow();
}

bool FMain::SystemTrayAvailable()
{
    if (trayOverride() >= 0)
        return trayOverride() != 0;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void FMain::SetSystemTrayAvailableOverride(int available)
{
    trayOverride() = available;
}

void FMain::closeEvent(QCloseEvent *event)
{
    SaveWindowSettings();
    event->accept();
    MainWindowClosed();
}

void FMain::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        WindowResized();
}

void FMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    WindowResized();
}

void FMain::WindowResized()
{
    const int state = currentWindowState();
    if (state == kMinimized) {
        // Minimizing hides the window into the notification area, where there is one.
        if (SystemTrayAvailable() && isVisible())
            QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
        return;
    }
    mWindowState = static_cast<qint16>(state);
    if (state == kNormal)
        StoreGeometry();
}

void FMain::StoreGeometry()
{
    // Client size and position in twips, in the order height, width, top, left.
    SetAppSetting(MainHeight, float(PixelsToTwipsY(height())));
    SetAppSetting(MainWidth, float(PixelsToTwipsX(width())));
    SetAppSetting(MainTop, float(PixelsToTwipsY(y())));
    SetAppSetting(MainLeft, float(PixelsToTwipsX(x())));
}

} // namespace vamlox
