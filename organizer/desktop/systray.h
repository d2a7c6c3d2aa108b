#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

// One icon with a tool tip in the desktop's notification area, turning the user's clicks
// on it into mouse events. Make it a child of its window: when the window is destroyed,
// the icon goes with it.
//
// Activations arrive as mouse events: a click raises MouseMove, LButtonDown, MouseMove,
// LButtonUp; the context click MouseMove, RButtonDown, MouseMove, RButtonUp; a double
// click MouseMove, LButtonDblClick. While a handler of one of the button events runs (a
// menu's own event loop, say), further activations raise MouseMove only: they are dropped.
// Arguments: Button 1 left, 2 right, 0 for MouseMove; Shift the keyboard modifiers
// (1 Shift, 2 Ctrl, 4 Alt); X and Y the pointer's position on the screen in twips.
class SysTray : public QObject
{
    Q_OBJECT
public:
    explicit SysTray(QObject *parent = nullptr);
    ~SysTray() override;

    // Whether the icon is in the notification area; setting it adds or removes the icon.
    bool Enabled() const { return mEnabled; }
    void setEnabled(bool enabled);

    // Shown picture and tool tip; changed in place while the icon is shown.
    QIcon hIcon() const { return mIcon; }
    void sethIcon(const QIcon &icon);
    // The tool tip holds at most 63 characters; a longer Tip shows its first 63.
    QString Tip() const { return mTip; }
    void setTip(const QString &tip);

    // Brings the icon and tool tip shown up to date with the properties.
    void ModifyIcon();

    // Whether the desktop has a notification area (CUserInteraction::hasTray). Without
    // one, a window must never hide itself into it.
    static bool Available();

    // The platform's icon, for looking at what is shown.
    const QSystemTrayIcon *trayIcon() const { return mTrayIcon; }

public slots:
    // Turns one activation of the icon into its mouse events (the platform calls it; tests
    // call it directly, since a test display has no notification area).
    void notify(QSystemTrayIcon::ActivationReason reason);

signals:
    void MouseMove(qint16 Button, qint16 Shift, float X, float Y);
    void LButtonDblClick(qint16 Button, qint16 Shift, float X, float Y);
    void LButtonDown(qint16 Button, qint16 Shift, float X, float Y);
    void LButtonUp(qint16 Button, qint16 Shift, float X, float Y);
    void RButtonDblClick(qint16 Button, qint16 Shift, float X, float Y);
    void RButtonDown(qint16 Button, qint16 Shift, float X, float Y);
    void RButtonUp(qint16 Button, qint16 Shift, float X, float Y);

private:
    enum class Event { None, LButtonDblClick, LButtonDown, LButtonUp, RButtonDblClick, RButtonDown, RButtonUp };
    // Raises MouseMove, then the event unless a handler is still running (None raises
    // MouseMove only); false when a handler destroyed the tray.
    bool raise(Event event);

    QSystemTrayIcon *mTrayIcon = nullptr;
    bool mEnabled = false;
    QIcon mIcon;
    QString mTip;
    bool mBusy = false;
};
