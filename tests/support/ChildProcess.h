// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <memory>

namespace testsupport {

// This test program started again as a second process that runs `testFilter`, offscreen, with
// `extra` added to its environment and its output and errors together in `logFile`. The caller
// waits for it to start and to end. Its private home is made inside this program's, so it goes
// with ours even when the child is killed.
std::unique_ptr<QProcess> startTestProgram(const QString &testFilter, const QProcessEnvironment &extra,
                                           const QString &logFile);

// How a test program started again for some of its tests ended, and what it said.
struct TestProgramRun
{
    bool ended = false;   // by itself, within the time given (else it was killed)
    bool skipped = false; // a test skipped itself
    bool passed = false;  // exit code 0
    QString log;
};
// Starts this program again as startTestProgram does and waits for it at most `timeoutMs`.
TestProgramRun runTestProgram(const QString &testFilter, const QProcessEnvironment &extra, const QString &logFile,
                              int timeoutMs);

// This test program started again as a child process that runs one test: a test that skips
// itself unless the environment names its work, and prints a line for every step it has done
// (flushed at once). The parent reads those lines, kills the child (SIGKILL) at the moment it
// chooses, and then looks at what the child left behind. The child's private home folder,
// which a killed child cannot remove, is removed here (and else with the parent's home, inside
// which it was made).
class ChildProcess
{
public:
    ChildProcess(const QString &testFilter, const QProcessEnvironment &extra);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Reads until `count` lines starting with `prefix` have been printed in all; false (with
    // the child's error output in `why`) when it ends or stays silent for 30 s before that.
    bool waitForLines(const QByteArray &prefix, int count, QString *why);
    // Kills the child and reads every line it printed before it died, so no step it finished
    // goes unnoticed.
    void kill();
    // Waits for the child to end by itself; its exit code, or -1 when it crashed or hung.
    int waitForExit();

    // The lines seen so far that start with `prefix`, without the prefix.
    QList<QByteArray> linesAfter(const QByteArray &prefix) const;

    // In the child: tells the parent where its private home folder is (call it first), and
    // prints one line, flushed at once so that a kill right after it cannot swallow it.
    static void reportHome();
    static void report(const QByteArray &line);

private:
    void takeOutput();

    QProcess m_child;
    QByteArray m_pending;
    QList<QByteArray> m_lines;
    QString m_home;
};

} // namespace testsupport
