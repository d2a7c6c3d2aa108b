#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class QMenu;
class QPoint;
class QWidget;

// The icon a message box shows beside its text.
enum class MessageIcon { None, Warning };

// The buttons of a message box: OK alone tells, the others ask.
enum class MessageButtons { Ok, OkCancel, YesNo };

// A message box as it is shown: the program's name as title, the fixed text, the icon,
// the buttons.
struct ShownMessage
{
    QString title;
    QString text;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
};

// What the save dialog is asked to show, in the toolkit's terms (mcommondialog.h turns
// the dialog's ten arguments into this).
struct SaveDialogRequest
{
    QWidget *owner = nullptr;
    QString title;
    QString directory;
    QString fileName;
    QStringList nameFilters; // "Description (pattern)" entries
    int filterIndex = 0;     // from 1; 0 when there are no filters
    QString defaultSuffix;
    bool confirmOverwrite = false;
};

// What the user confirmed: the full path and the filter selected at the end (from 1).
struct SaveDialogAnswer
{
    QString path;
    int filterIndex = 0;
};

// Everything the programs ask of the person at the desktop, or of the desktop itself:
// dialogs, message boxes, popup menus, the millisecond clock and whether a notification
// area exists. The core libraries reach the user only through this; the windows do too,
// so that one object stands for the desktop.
//
// The application installs the windowed implementation (CWidgetInteraction) once at
// start-up; a test installs one of its own as a whole (tests/support). Without either,
// this base class answers as a program without a desktop must: every dialog is
// cancelled, a message goes to the log, no popup opens, no notification area exists,
// and the clock is the system's steady clock.
class CUserInteraction
{
public:
    CUserInteraction() = default;
    virtual ~CUserInteraction();
    CUserInteraction(const CUserInteraction &) = delete;
    CUserInteraction &operator=(const CUserInteraction &) = delete;

    // The save dialog, modal to its owner; nullopt when cancelled.
    virtual std::optional<SaveDialogAnswer> askSaveFile(const SaveDialogRequest &request);
    // A message box with one OK button; returns when the user closed it.
    virtual void showMessage(QWidget *parent, const ShownMessage &message);
    // A message box that asks (OK and Cancel, or Yes and No): true for OK or Yes. Closing
    // it otherwise answers Cancel or No, and so does a program without a desktop.
    virtual bool askQuestion(QWidget *parent, const ShownMessage &question);
    // The folder browser, starting in startDirectory: the folder picked as the file
    // system's bytes (its name need not be UTF-8, see mnativepath.h); "" when cancelled.
    virtual QByteArray askFolder(QWidget *owner, const QString &prompt, const QString &startDirectory);
    // Picks a program (the player's executable) in a dialog of that title, starting at the
    // current path; "" when cancelled.
    virtual QString askProgram(QWidget *owner, const QString &title, const QString &current);
    // Opens the popup menu at a screen position and returns when it closes.
    virtual void showPopup(QMenu *menu, const QPoint &globalPos);
    // Milliseconds of a monotonic clock cut to 32 bits. May be called from any thread.
    virtual std::uint32_t tickCount();
    // Whether the desktop has a notification area.
    virtual bool hasTray();
};

// The implementation in use.
CUserInteraction &UserInteraction();
// Installs an implementation (the caller keeps it alive while it is installed); nullptr
// puts back the built-in one that asks nobody. Returns the one installed before.
CUserInteraction *SetUserInteraction(CUserInteraction *interaction);

// Installs an implementation for as long as this object lives, then puts back the one
// installed before.
class CInstalledInteraction
{
public:
    explicit CInstalledInteraction(CUserInteraction &interaction) : mBefore(SetUserInteraction(&interaction)) {}
    ~CInstalledInteraction() { SetUserInteraction(mBefore); }
    CInstalledInteraction(const CInstalledInteraction &) = delete;
    CInstalledInteraction &operator=(const CInstalledInteraction &) = delete;

private:
    CUserInteraction *mBefore;
};
