// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (a kill, Ctrl+C in a terminal, the terminal or session going
// away) into a call on the main thread, so the application can end the way its Quit command
// does. The signal handler only writes the signal number into a pipe; everything else happens
// when the event loop reads it. One instance per process; destroying it restores the default
// handlers. Main thread only.
class QuitSignals final : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(int signalNumber)>;
    explicit QuitSignals(Handler handler, QObject *parent = nullptr);
    ~QuitSignals() override;

    // Whether the handlers are in place (false when the pipe could not be made or another
    // instance holds them).
    bool isInstalled() const { return m_notifier != nullptr; }

private:
    void readSignal();

    Handler m_handler;
    QSocketNotifier *m_notifier = nullptr;
    int m_fds[2] = {-1, -1};
};
