// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "../app/ShellFixture.h"

#include <app/DocumentHooks.h>
#include <app/QlPanes.h>
#include <rootwindow/QlUIRootViewController.h>
#include <rootwindow/RootTimers.h>

#include <QList>
#include <QStringList>

class QWidget;
class QlUIZizidozevuController;
class UIKitBridgeAppDelegate;

// Delayed calls on a clock the test moves: advance() runs what falls due, in time order, and
// moves the shell's clock along.
class RootManualTimers final : public RootTimers
{
public:
    explicit RootManualTimers(QDateTime *clock = nullptr) : m_clock(clock) {}
    void perform(QObject *owner, const QString &name, double seconds,
                 std::function<void()> fn) override;
    void cancel(QObject *owner, const QString &name) override;
    bool isPending(QObject *owner, const QString &name) override;
    void advance(double seconds);
    double now() const { return m_now; }

private:
    struct Entry
    {
        QObject *owner;
        QString name;
        double at;
        quint64 serial;
        std::function<void()> fn;
    };
    QList<Entry> m_entries;
    double m_now = 0;
    quint64 m_serial = 0;
    QDateTime *m_clock;
};

// A document pane that records what the root asks of it.
class OpeningPane final : public QlDocumentPane, public QlDocumentPaneOpening
{
    Q_OBJECT
public:
    OpeningPane();
    bool goToItem(const QString &bookmd5, const QString &topicid, const QString &noteid,
                  bool switchInView, QObject *bookViewController) override;
    bool goToItemAtPage(const QString &bookmd5, const QString &topicid, const QString &noteid,
                        int, QObject *bookViewController) override
    {
        return goToItem(bookmd5, topicid, noteid, false, bookViewController);
    }
    void clearAnchorHistory() override { ++historyCleared; }
    void addOperation(std::function<void()> work) override
    {
        ++operations;
        work();
    }
    bool answer = true;
    QList<QStringList> opened; // {bookmd5, topicid, noteid, switchInView}
    int historyCleared = 0;
    int operations = 0;
};

// Whether a screen reader walking the accessible tree down from `window` meets `target`.
bool readerReaches(QWidget *window, QObject *target);

// A launched shell whose main window has the real root controller and study board, on a
// private documents folder.
class RootFixture
{
public:
    RootFixture();
    ~RootFixture();
    UIKitBridgeAppDelegate *scene() const;
    QlUIRootViewController *root() const;
    QlUIZizidozevuController *board() const;
    // Runs a scan on the calling thread and waits for a running one first.
    void waitForScans();
    // Stops the reading threads of the root and waits for them, so none outlives what the
    // test gave it.
    void stopBookInfo();
    // A file of the documents folder with the given bytes.
    QString writeFile(const QString &relative, const QByteArray &bytes);

    ShellFixture shell;
};
