// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RootFixture.h"

#include <app/UIKitBridgeAppDelegate.h>
#include <board/QlUIZizidozevuController.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

// Gives root window tests timers on a hand-moved clock, a document pane that records calls, and a
// launched shell to run in. Timer requests wait in one list until advance() moves time forward and
// runs what falls due on the calling thread. The fixture launches the shell in its constructor and
// looks controllers up afresh at each call, so its accessors can return null. Teardown lets scans
// and reading threads finish before the shell ends.
void RootManualTimers::perform(QObject *owner, const QString &name, double seconds,
                           std::function<void()> fn)
{
    // At most one entry per owner and name stays pending: a repeated request replaces the earlier
    // one and its delay.
    cancel(owner, name);
    m_entries << Entry{owner, name, m_now + std::max(0.0, seconds), ++m_serial, std::move(fn)};
}

void RootManualTimers::cancel(QObject *owner, const QString &name)
{
    m_entries.removeIf([&](const Entry &e) { return e.owner == owner && e.name == name; });
}

bool RootManualTimers::isPending(QObject *owner, const QString &name)
{
    return std::any_of(m_entries.cbegin(), m_entries.cend(), [&](const Entry &e) {
        return e.owner == owner && e.name == name;
    });
}

void RootManualTimers::advance(double seconds)
{
    const double end = m_now + seconds;
    // The earliest entry is looked up again each round because a callback may add or cancel
    // entries. With advance(5) from 0, a callback at 2 that asks for 3 more seconds still runs, at
    // 5.
    for (;;) {
        auto next = std::min_element(m_entries.begin(), m_entries.end(),
                                     [](const Entry &a, const Entry &b) {
                                         return a.at < b.at || (a.at == b.at && a.serial < b.serial);
                                     });
        // The tolerance absorbs rounding: ten steps of 0.1 add up to just under 1.0, yet an entry
        // at 1.0 runs.
        if (next == m_entries.end() || next->at > end + 1e-9)
            break;
        // Copied and erased before the call, so the callback can schedule its own name again
        // without touching a stale iterator.
        const Entry due = *next;
        m_entries.erase(next);
        if (m_clock)
            *m_clock = m_clock->addMSecs(qint64((due.at - m_now) * 1000));
        m_now = due.at;
        due.fn();
    }
    if (m_clock)
        *m_clock = m_clock->addMSecs(qint64((end - m_now) * 1000));
    m_now = end;
}

OpeningPane::OpeningPane()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("openingPane"));
    setView(view);
}

bool OpeningPane::goToItem(const QString &bookmd5, const QString &topicid, const QString &noteid,
                           bool switchInView, QObject *)
{
    opened << QStringList{bookmd5, topicid, noteid,
                          switchInView ? QStringLiteral("1") : QStringLiteral("0")};
    return answer;
}

RootFixture::RootFixture()
{
    installStudyBoardMakers();
    installRootWindowMakers();
    EXPECT_TRUE(shell.launch(true));
    QDeadlineTimer deadline(10000);
    while (!(shell.app->uikitBridgeApp() && shell.app->uikitBridgeApp()->window())
           && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_NE(root(), nullptr);
    waitForScans();
}

RootFixture::~RootFixture()
{
    // Both steps reach the controller through root(), so they precede shell.end().
    waitForScans();
    stopBookInfo();
    shell.end();
}

UIKitBridgeAppDelegate *RootFixture::scene() const
{
    return shell.app ? shell.app->uikitBridgeApp() : nullptr;
}

QlUIRootViewController *RootFixture::root() const
{
    return scene() ? dynamic_cast<QlUIRootViewController *>(scene()->rootViewController())
                   : nullptr;
}

QlUIZizidozevuController *RootFixture::board() const
{
    return scene() ? dynamic_cast<QlUIZizidozevuController *>(scene()->zizidozevuController())
                   : nullptr;
}

void RootFixture::waitForScans()
{
    // Generous: a loaded machine may take many times the usual few seconds.
    QDeadlineTimer deadline(120000);
    // Returns without a failure when time runs out.
    while (root() && root()->scanRunning() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void RootFixture::stopBookInfo()
{
    QlUIRootViewController *controller = root();
    if (!controller)
        return;
    for (BookInfoThread *thread : controller->findChildren<BookInfoThread *>()) {
        // This only sets a flag the thread has to check; wait() then blocks without a time limit.
        thread->requestInterruption();
        thread->wait();
    }
}

QString RootFixture::writeFile(const QString &relative, const QByteArray &bytes)
{
    const QString path = shell.documents() + QLatin1Char('/') + relative;
    // QFile creates no missing folders.
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return path;
}

bool readerReaches(QWidget *window, QObject *target)
{
    QList<QAccessibleInterface *> queue{QAccessible::queryAccessibleInterface(window)};
    // Breadth first; the cap ends the walk even if the tree loops.
    for (int walked = 0; !queue.isEmpty() && walked < 5000; ++walked) {
        QAccessibleInterface *node = queue.takeFirst();
        if (!node)
            continue;
        if (node->object() == target)
            return true;
        for (int i = 0; i < node->childCount(); ++i)
            queue << node->child(i);
    }
    return false;
}
