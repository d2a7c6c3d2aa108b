#pragma once

#include <QWidget>

class QMenu;

namespace vamlox {

// The organizer's main window. It remembers its geometry, visibility and window state in
// the settings, and hides into the notification area when minimized.
class FMain : public QWidget
{
    Q_OBJECT
public:
    explicit FMain(QWidget *parent = nullptr);
    ~FMain() override;

    // Load handling: geometry, visibility and window state from the settings, then the
    // set-up steps of the window's contents.
    void Load();

    // Stores state, visibility and (in the normal state) geometry in the settings store.
    void SaveWindowSettings();
    // Brings the window back from the notification area in its last state.
    void RestoreMainWindow();

    // The last window state other than minimized: 0 normal, 2 maximized.
    qint16 windowStateSetting() const { return mWindowState; }
    // The window state as stored: 0 normal, 1 minimized, 2 maximized.
    int currentWindowState() const;

    QMenu *mnuPopupTray() const { return mPopupTray; }

    // Whether a notification area exists; without one the window never hides itself away.
    static bool SystemTrayAvailable();
    static void SetSystemTrayAvailableOverride(int available); // -1: ask the system

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void WindowResized();
    void StoreGeometry();

    qint16 mWindowState = 0;
    QMenu *mPopupTray = nullptr;
};

} // namespace vamlox
