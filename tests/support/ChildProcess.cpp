// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ChildProcess.h"

#include "PrivateHome.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace testsupport {

namespace {
// Written by reportHome in the child and looked for by takeOutput in the parent, so both sides
// must use this one constant. The space belongs to the prefix and is cut off with it.
const QByteArray kHome("home ");

// Works on a copy, so this program's own environment stays as it is. A key in `extra` replaces an
// inherited one of the same name.
QProcessEnvironment childEnvironment(const QProcessEnvironment &extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    return env;
}
} // namespace

std::unique_ptr<QProcess> startTestProgram(const QString &testFilter, const QProcessEnvironment &extra,
                                           const QString &logFile)
{
    QProcessEnvironment env = childEnvironment(extra);
    // Looks in `extra` and not in the merged environment, so a platform inherited from the desktop
    // session is replaced as well; only one the caller names is kept.
    if (!extra.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    auto child = std::make_unique<QProcess>();
    child->setProcessEnvironment(env);
    child->setProcessChannelMode(QProcess::MergedChannels);
    child->setStandardOutputFile(logFile);
    child->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=") + testFilter, QStringLiteral("--gtest_brief=1")});
    return child;
}

TestProgramRun runTestProgram(const QString &testFilter, const QProcessEnvironment &extra, const QString &logFile,
                              int timeoutMs)
{
    TestProgramRun run;
    const std::unique_ptr<QProcess> child = startTestProgram(testFilter, extra, logFile);
    if (child->waitForStarted())
        run.ended = child->waitForFinished(timeoutMs);
    // Also reached when the child never started; killing it then does nothing. Otherwise the wait
    // after the kill lets the child be gone before its log is read.
    if (!run.ended) {
        child->kill();
        child->waitForFinished();
    }
    QFile file(logFile);
    if (file.open(QIODevice::ReadOnly))
        run.log = QString::fromUtf8(file.readAll());
    // A skipped test does not make gtest fail, so a run can be both skipped and passed; a caller
    // that needs the work done must look at both.
    run.skipped = run.log.contains(QStringLiteral("[  SKIPPED ]"));
    run.passed = run.ended && child->exitStatus() == QProcess::NormalExit && child->exitCode() == 0;
    return run;
}

ChildProcess::ChildProcess(const QString &testFilter, const QProcessEnvironment &extra)
{
    m_child.setProcessEnvironment(childEnvironment(extra));
    // Standard output carries the step lines and must not be mixed with error text, which is kept
    // apart for waitForLines to return in `why`.
    m_child.setProcessChannelMode(QProcess::SeparateChannels);
    m_child.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=") + testFilter});
    m_child.waitForStarted();
}

ChildProcess::~ChildProcess()
{
    // The child has to be dead before its home is removed, or it could still write there. The kill
    // also reads the last output, which may hold the line that names the home.
    if (m_child.state() != QProcess::NotRunning)
        kill();
    // At once, so a test that kills many children does not keep all their homes till it ends;
    // only a folder made where our children make theirs, whatever line the child printed.
    if (!m_home.isEmpty() && QFileInfo(m_home).absolutePath() == childHomesFolder(homePath()))
        QDir(m_home).removeRecursively();
}

// Output arrives in pieces that need not end at a line break. From "step 1\nste" the first line is
// stored and "ste" stays in m_pending until the rest comes.
void ChildProcess::takeOutput()
{
    m_pending += m_child.readAllStandardOutput();
    qsizetype nl;
    while ((nl = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(nl);
        m_pending.remove(0, nl + 1);
        if (line.startsWith(kHome))
            m_home = QString::fromUtf8(line.mid(kHome.size()));
        m_lines << line;
    }
}

// Counts all lines seen since the start, not those since the last call: to wait for one more after
// a first, ask for 2.
bool ChildProcess::waitForLines(const QByteArray &prefix, int count, QString *why)
{
    takeOutput();
    while (linesAfter(prefix).size() < count) {
        // The 30 s limit applies to one silence, not to the whole wait. The output is taken once
        // more before giving up, as the last lines may have come with the child's end.
        if (m_child.state() == QProcess::NotRunning || !m_child.waitForReadyRead(30000)) {
            takeOutput();
            if (linesAfter(prefix).size() >= count)
                return true;
            if (why)
                *why = QString::fromUtf8(m_child.readAllStandardError());
            return false;
        }
        takeOutput();
    }
    return true;
}

void ChildProcess::kill()
{
    m_child.kill();
    m_child.waitForFinished();
    takeOutput();   // what the child printed between the last read and its death
}

int ChildProcess::waitForExit()
{
    const bool ended = m_child.waitForFinished(60000);
    takeOutput();
    if (!ended) {
        kill();
        return -1;
    }
    // The exit code means something only after a normal exit, so a crash is reported as -1
    // instead.
    return m_child.exitStatus() == QProcess::NormalExit ? m_child.exitCode() : -1;
}

QList<QByteArray> ChildProcess::linesAfter(const QByteArray &prefix) const
{
    QList<QByteArray> found;
    for (const QByteArray &line : m_lines) {
        if (line.startsWith(prefix))
            found << line.mid(prefix.size());
    }
    return found;
}

void ChildProcess::reportHome()
{
    report(kHome + homePath().toUtf8());
}

// The line must hold no line break of its own, since takeOutput would split it into two.
void ChildProcess::report(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    // Standard output to a pipe is buffered in blocks, and what is still in the buffer is lost on
    // SIGKILL.
    std::fflush(stdout);
}

} // namespace testsupport
