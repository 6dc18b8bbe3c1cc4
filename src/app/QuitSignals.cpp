// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QuitSignals.h"

#include "AppLog.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Carries a quit signal from the signal handler to the event loop through a socket pair. The
// handler writes the signal number to one end, and a notifier on the other end calls readSignal(),
// which runs the callback as ordinary code. The handler can reach the write end only through the
// global descriptor, so that is set before the handlers are installed and cleared after they are
// removed.
constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The write end of the pipe the handler writes into; -1 while no instance is installed.
std::atomic<int> g_quitSignalFd{-1};

extern "C" void writeQuitSignal(int signalNumber)
{
    // May interrupt any code, so it sticks to an atomic load and write(), which are allowed in a
    // signal handler.
    const int fd = g_quitSignalFd.load();
    if (fd < 0)
        return;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    // Returning before the notifier is made leaves isInstalled() false, and the destructor then
    // leaves the other instance's handlers alone.
    if (g_quitSignalFd.load() >= 0) {
        qCWarning(lcApp) << "quit signals are handled elsewhere already";
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0) {
        qCWarning(lcApp) << "no pipe for quit signals:" << strerror(errno);
        return;
    }
    // A full pipe must never block the handler; one pending byte is enough to quit.
    ::fcntl(m_fds[0], F_SETFL, ::fcntl(m_fds[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(m_fds[1], F_SETFL, ::fcntl(m_fds[1], F_GETFL) | O_NONBLOCK);
    g_quitSignalFd.store(m_fds[1]);
    m_notifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignal);
    struct sigaction action = {};
    action.sa_handler = writeQuitSignal;
    sigemptyset(&action.sa_mask);
    // Lets many interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int number : kQuitSignals)
        ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    // Default handling comes back before the descriptors close, so a late signal cannot write to a
    // closed or reused descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : kQuitSignals)
        ::sigaction(number, &action, nullptr);
    g_quitSignalFd.store(-1);
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

void QuitSignals::readSignal()
{
    unsigned char byte = 0;
    int last = 0;
    // Empties the socket; being non-blocking, it ends the loop when no byte is left. Several
    // pending signals make one call with the last number: SIGINT then SIGTERM reports 15.
    while (::read(m_fds[0], &byte, 1) == 1)
        last = byte;
    if (last != 0 && m_handler)
        m_handler(last);
}
