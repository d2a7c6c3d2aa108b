#pragma once

#include <memory>

class QDBusConnection;
class SingleInstance;

namespace vamlox {

// One vamlox per session bus: the running one is asked to bring its window forward (also
// from the notification area) and nullptr tells this start to end. Otherwise the object
// to keep while the program runs (it owns the name, or there is no bus, or the running one
// did not answer within 3 seconds: this start then says so on stderr and runs anyway).
std::unique_ptr<SingleInstance> ClaimInstance(const QDBusConnection &bus);

class FMain;

// Start-up: the splash, the settings, the main window; returns once the splash is gone.
void Main();

// Writes settings.ini, then unloads every window, the main window first. A settings.ini
// that cannot be written is reported once in the run, with its path.
void ShutDown();

// The main window closed: the program ends (also when the window was hidden).
void MainWindowClosed();

// Whether the main window has been closed, so the program has ended.
bool Ended();

// The end of the program: the main window is destroyed and ShutDown runs once more, so
// the settings.ini written last holds the window's values.
void FinalRelease();

FMain *MainWindow();

} // namespace vamlox
