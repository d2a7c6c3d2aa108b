// The main window's commands: the vertical main toolbar, the player toolbar and the tray
// icon, and the programs and addresses they open.
#include "fmain.h"

#include "fabout.h"
#include "fsetup.h"
#include "mfilelocations.h"
#include "mdesktopshell.h"
#include "mgeneral.h"
#include "mmessage.h"
#include "mplayer.h"
#include "msettings.h"
#include "mtoolbaricons.h"
#include "mtwips.h"
#include "mwinamp.h"
#include "systray.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QToolBar>

namespace vamlox {

namespace {
// The setup dialog's preview: the song's ID3v1 title and artist (the tag a code page
// applies to) read with another code page, from a copy, so the song keeps its own.
FSetup::PreviewReader TagPreview(CMP3FilePtr song)
{
    if (!song)
        return {};
    return [song](CodePageId codePage) {
        CMP3File copy = *song;
        copy.setCodePage(codePage);
        return FSetup::SongPreview{copy.ID3v1Text(CMP3File::TitleField), copy.ID3v1Text(CMP3File::ArtistField)};
    };
}

struct Button
{
    const char *key;     // what the click handler dispatches on; none for a separator
    const char *toolTip;
    const char *icon;    // the drawing in the program's own icon set
};

// The main toolbar's twelve positions, top to bottom. The icons are the program's own
// set throughout: the desktop theme's differ in style from one to the next (and some
// themes draw them in grey, so working buttons looked disabled).
const Button kMainButtons[] = {
    {"refresh", "refresh", "refresh"},
    {"play", "play", "play-list"},
    {"enqueue", "enqueue", "enqueue"},
    {"player", "launch player", "player"},
    {nullptr, nullptr, nullptr},
    {"setup", "setup", "setup"},
    {"volume", "volume", "volume"},
    {"search", "search", "search"},
    {nullptr, nullptr, nullptr},
    {"web", "website", "web"},
    {"email", "email", "email"},
    {"about", "about", "about"},
};

// The player toolbar, left to right, with the player command each sends.
struct PlayerButton
{
    Button button;
    int command;
};
const PlayerButton kPlayerButtons[] = {
    {{"prev", "Previous", "prev"}, kWinampPrevious},
    {{"play", "Play", "play"}, kWinampPlay},
    {{"pause", "Pause", "pause"}, kWinampPause},
    {{"stop", "Stop", "stop"}, kWinampStop},
    {{"next", "Next", "next"}, kWinampNext},
};

QToolBar *makeToolbar(QWidget *parent, const char *name, Qt::Orientation orientation)
{
    auto *toolbar = new QToolBar(parent);
    toolbar->setObjectName(QString::fromLatin1(name));
    toolbar->setOrientation(orientation);
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setIconSize(QSize(16, 16));
    toolbar->setFont(DesignFont(toolbar->font(), QStringLiteral("MS Sans Serif")));
    return toolbar;
}

QAction *addButton(QToolBar *toolbar, const Button &button)
{
    if (!button.key) {
        toolbar->addSeparator();
        return nullptr;
    }
    QAction *action = toolbar->addAction(ToolbarIcon(QString::fromLatin1(button.icon)),
                                         QString::fromLatin1(button.toolTip));
    action->setObjectName(QString::fromLatin1(button.key));
    action->setData(QString::fromLatin1(button.key));
    action->setToolTip(QString::fromLatin1(button.toolTip));
    return action;
}
} // namespace

void FMain::CreateCommands()
{
    mMainToolbar = makeToolbar(this, "tlbMain", Qt::Vertical);
    for (const Button &button : kMainButtons)
        addButton(mMainToolbar, button);
    connect(mMainToolbar, &QToolBar::actionTriggered, this,
            [this](QAction *action) { tlbMain_ButtonClick(action->data().toString()); });

    mPlayerToolbar = makeToolbar(this, "tlbWinamp", Qt::Horizontal);
    for (const PlayerButton &button : kPlayerButtons)
        addButton(mPlayerToolbar, button.button);
    connect(mPlayerToolbar, &QToolBar::actionTriggered, this,
            [this](QAction *action) { tlbWinamp_ButtonClick(action->data().toString()); });

    mTrayIcon = new SysTray(this);
    mTrayIcon->setObjectName(QStringLiteral("trayIcon"));
    connect(mTrayIcon, &SysTray::LButtonUp, this, &FMain::trayIcon_LButtonUp);
    connect(mTrayIcon, &SysTray::RButtonUp, this, &FMain::trayIcon_RButtonUp);
}

void FMain::SetUpTrayIcon()
{
    mTrayIcon->sethIcon(windowIcon());
    mTrayIcon->setTip(QStringLiteral("vamlox"));
    mTrayIcon->setEnabled(true);
}

void FMain::tlbMain_ButtonClick(const QString &key)
{
    if (key == QLatin1String("refresh")) {
        // Shift+click, or the setup's choice, reads every tag again.
        CheckLibrary(QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier) || RefreshReadsEveryTag());
    } else if (key == QLatin1String("play")) {
        RunPlayerOnCurrentList(PlaySongs);
    } else if (key == QLatin1String("enqueue")) {
        RunPlayerOnCurrentList(EnqueueSongs);
    } else if (key == QLatin1String("player")) {
        RunPlayerOnCurrentList(LaunchPlayer);
    } else if (key == QLatin1String("setup")) {
        // The library is rescanned by the next "refresh", not here.
        FSetup setup(this, TagPreview(SongShown()));
        if (setup.exec() == QDialog::Accepted)
            ShowFoldersChanged(); // an empty list says that "refresh" reads the new folders
    } else if (key == QLatin1String("volume")) {
        StartOrComplain(QStringLiteral("pavucontrol"), QStringLiteral("Unable to launch pavucontrol!"));
    } else if (key == QLatin1String("search")) {
        StartOrComplain(PathJoin(QStringLiteral("harvix"), ProgramDirectory()), QStringLiteral("Unable to launch harvix!"));
    } else if (key == QLatin1String("web")) {
        ShellOpen(QString::fromLatin1(kWebAddress), QStringLiteral("open"));
    } else if (key == QLatin1String("email")) {
        ShellOpen(QStringLiteral("mailto:") + QString::fromLatin1(kEmailAddress), QStringLiteral("open"));
    } else if (key == QLatin1String("about")) {
        FAbout about(this);
        about.exec();
    }
}

int FMain::PlayerCommand(const QString &key)
{
    for (const PlayerButton &button : kPlayerButtons) {
        if (key == QLatin1String(button.button.key))
            return button.command;
    }
    return 0;
}

void FMain::tlbWinamp_ButtonClick(const QString &key)
{
    if (const int command = PlayerCommand(key))
        WinampCommand(command); // silent when no player runs
}

void FMain::StartOrComplain(const QString &program, const QString &failure)
{
    if (StartProgram(program) != 32)
        MsgBox(this, failure);
}

void FMain::trayIcon_LButtonUp()
{
    if (isVisible())
        hide(); // the window state stays as it was
    else
        RestoreMainWindow();
}

void FMain::trayIcon_RButtonUp()
{
    OpenPopup(mPopupTray, QCursor::pos());
}

} // namespace vamlox
