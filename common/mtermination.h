#pragma once

#include <functional>

class QObject;

// SIGTERM, SIGINT and SIGHUP end the program as a close of its window does. The handler
// only writes the signal's number to a pipe; a socket notifier reads it on the
// user-interface thread and runs close there. A second such signal before the program
// has ended takes the system's default action, so a program stuck while closing can
// still be stopped. While context lives, close is what a signal runs (a later call
// replaces it); once context is gone, a signal ends the event loop.
void CloseOnTerminationSignals(QObject *context, std::function<void()> close);
