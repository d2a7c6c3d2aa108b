#include "mtermination.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int gPipe[2] = {-1, -1};

struct Receiver
{
    QPointer<QObject> context;
    std::function<void()> close;
};

Receiver &receiver()
{
    static Receiver r;
    return r;
}

void onSignal(int number)
{
    // Only async-signal-safe calls here; errno belongs to the interrupted code.
    const int saved = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

bool gClosing = false; // a signal has asked for the close: later ones are absorbed

void readSignals()
{
    char bytes[64];
    while (::read(gPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (gClosing)
        return;
    gClosing = true;
    Receiver &r = receiver();
    if (r.context && r.close)
        r.close();
    else
        QCoreApplication::quit();
}
} // namespace

void CloseOnTerminationSignals(QObject *context, std::function<void()> close)
{
    receiver() = {context, std::move(close)};
    gClosing = false;
    if (gPipe[0] < 0) {
        if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return; // no pipe: the signals keep their default action
        // Made before any handler writes to the pipe, and kept for the program's life.
        auto *notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { readSignals(); });
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Every signal is handled, so one that follows the first (a closing terminal sends
    // SIGHUP from the kernel and from the shell) cannot end the program before it has
    // saved; TerminationSignalsEndAtOnce gives them their default action back after that.
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

void TerminationSignalsEndAtOnce()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

void IgnoreFileSizeSignal()
{
    ::signal(SIGXFSZ, SIG_IGN);
}
