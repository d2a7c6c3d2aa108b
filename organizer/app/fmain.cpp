#include "fmain.h"

#include "csonglistmodel.h"
#include "cundostack.h"
#include "id3editor.h"
#include "librarytreeview.h"
#include "mainlayout.h"
#include "mmain.h"
#include "msettings.h"
#include "mtwips.h"
#include "songlistview.h"
#include "systray.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QToolBar>

#include <cmath>

namespace vamlox {

namespace {
constexpr qint16 kNormal = 0;
constexpr qint16 kMinimized = 1;
constexpr qint16 kMaximized = 2;

// The client area has no title bar; a 4-pixel margin at 96 DPI stands for the sizing border.
constexpr double kCaptionHeight = 0;
constexpr double kFrame = 60;

// The fewest whole pixels that hold a size in twips: rounding down would leave the window
// a little below its smallest size and ask for the same resize again.
QSize smallestPixels(int widthTwips, int heightTwips)
{
    return QSize(int(std::ceil(widthTwips / TwipsPerPixelX())), int(std::ceil(heightTwips / TwipsPerPixelY())));
}
} // namespace

FMain::FMain(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("vamlox"));
    setWindowIcon(QIcon(QStringLiteral(":/images/vamlox.png")));
    // Design place and size; the stored geometry replaces them when the window loads.
    move(TwipsToPixelsX(60), TwipsToPixelsY(345));
    resize(TwipsToPixelsX(9840), TwipsToPixelsY(6855));

    mPopupTray = new QMenu(QStringLiteral("PopupTray"), this);
    mPopupTray->setObjectName(QStringLiteral("mnuPopupTray"));
    QAction *open = mPopupTray->addAction(QStringLiteral("Open"));
    open->setObjectName(QStringLiteral("mnuPTrayOpen"));
    connect(open, &QAction::triggered, this, &FMain::RestoreMainWindow);
    QAction *exit = mPopupTray->addAction(QStringLiteral("Exit"));
    exit->setObjectName(QStringLiteral("mnuPTrayExit"));
    connect(exit, &QAction::triggered, this, [] { ShutDown(); });

    CreateContents();
    CreateCommands();
    mMainToolbar->setGeometry(TwipsToPixelsX(0), TwipsToPixelsY(120), TwipsToPixelsX(375), TwipsToPixelsY(6615));
    // The player toolbar sizes itself to its buttons.
    mPlayerToolbar->setGeometry(QRect(QPoint(TwipsToPixelsX(8040), TwipsToPixelsY(120)), mPlayerToolbar->sizeHint()));
    // The window manager keeps the window at least at the layout's smallest size too.
    const MainLayout smallest = ComputeMainLayout(0, 0, kCaptionHeight, kFrame, kFrame);
    setMinimumSize(smallestPixels(smallest.minW, smallest.minH));
}

FMain::~FMain()
{
    // The base class hides the children after the members are gone, and the list then asks
    // whether its songs are unavailable: that question must not reach the check's state.
    mListModel->setUnavailable({});
}

void FMain::Load()
{
    // The stored place, fitted into the screen it lies on (a window saved on a larger or
    // another screen, or at another scale, would open partly out of reach).
    const QRect stored(TwipsToPixelsX(GetAppSettingSingle(MainLeft)), TwipsToPixelsY(GetAppSettingSingle(MainTop)),
                       TwipsToPixelsX(GetAppSettingSingle(MainWidth)), TwipsToPixelsY(GetAppSettingSingle(MainHeight)));
    QScreen *screen = QGuiApplication::screenAt(stored.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect place = screen ? FitIntoArea(stored, screen->availableGeometry(), minimumSize()) : stored;
    move(place.topLeft());
    resize(place.size());

    // Without a notification area a hidden window could never be brought back.
    const bool visible = GetAppSettingBool(MainWindowVisible) || !SysTray::Available();
    setVisible(visible);

    // Only normal and maximized are ever stored; anything else (a hand-edited 1 would hide
    // the window for good) counts as normal.
    qint16 state = GetAppSettingInt16(MainWindowState);
    if (state != kMaximized)
        state = kNormal;
    setWindowState(state == kMaximized ? Qt::WindowMaximized : Qt::WindowNoState);
    mWindowState = state;

    // The set-up steps of the window's contents, each to its end:
    // 1. the tray icon;
    SetUpTrayIcon();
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

void FMain::closeEvent(QCloseEvent *event)
{
    SaveWindowSettings();
    LibraryClosing();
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
        if (SysTray::Available() && isVisible())
            QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
        return;
    }
    mWindowState = static_cast<qint16>(state);
    if (state == kNormal)
        StoreGeometry();
    LayOut();
}

void FMain::LayOut()
{
    if (!mMainToolbar)
        return; // still being built
    MainLayoutDesign design;
    design.playerToolbarWidth = PixelsToTwipsX(mPlayerToolbar->width());
    const MainLayout layout = ComputeMainLayout(PixelsToTwipsX(width()), PixelsToTwipsY(height()),
                                                kCaptionHeight, kFrame, kFrame, design);
    if (layout.grow) {
        // The change of size raises the resize handling again, which lays the window out.
        resize(smallestPixels(layout.newWidth, layout.newHeight));
        return;
    }
    mMainToolbar->resize(mMainToolbar->width(), TwipsToPixelsY(layout.mainToolbarHeight));
    mEditor->move(mEditor->x(), TwipsToPixelsY(layout.editorTop));
    mTree->resize(mTree->width(), TwipsToPixelsY(layout.treeHeight));
    mList->resize(TwipsToPixelsX(layout.songListWidth), TwipsToPixelsY(layout.songListHeight));
    mPlayerToolbar->move(TwipsToPixelsX(layout.playerToolbarLeft), mPlayerToolbar->y());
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
