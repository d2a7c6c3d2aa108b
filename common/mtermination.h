#pragma once

#include <functional>

class QObject;

// SIGTERM, SIGINT and SIGHUP end the program as a close of its window does. The handler
// only writes the signal's number to a pipe; a socket notifier reads it on the
// user-interface thread and runs close there, once: further signals are absorbed until
// the program has saved what it keeps and calls TerminationSignalsEndAtOnce. While context
// lives, close is what a signal runs (a later call replaces it); once context is gone, a
// signal ends the event loop.
void CloseOnTerminationSignals(QObject *context, std::function<void()> close);

// After the closing save: from now on SIGTERM, SIGINT and SIGHUP take their default action,
// so a program stuck after it has saved can still be stopped.
void TerminationSignalsEndAtOnce();

// A write past the file-size limit (ulimit -f) fails with EFBIG, as a full disk does, so
// the usual message shows and the old file stays, instead of SIGXFSZ ending the program.
// Both programs call this first thing.
void IgnoreFileSizeSignal();
