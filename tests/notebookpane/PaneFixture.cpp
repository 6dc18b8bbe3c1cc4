// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PaneFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

// Builds and drives the small app that the pane tests run against: a launched shell, one notebook
// holding a chapter with two excerpts, and a window, fake board and pane. Construction fills and
// saves the store, and make() later creates the widgets, so resize() and settle() need make()
// first. Notes are addressed by small numbers that nid() turns into ids. The recorder collects
// posted notifications in order for later checks.
const QString PaneFixture::kTopic = QStringLiteral("AAAAAAAA-0000-4000-8000-00000000000A");

FakeBoard::FakeBoard()
{
    auto *v = new QWidget;
    v->setObjectName(QStringLiteral("fakeBoard"));
    setView(v);
}

PostRecorder::PostRecorder(const QStringList &names)
{
    for (const QString &name : names)
        NotificationCenter::defaultCenter()->addObserver(
            &observer, name, nullptr, [this](const Notification &n) { posts << n; });
}

// The callbacks capture this, so they must be unregistered before the recorder dies, or a later
// post would write to a dead list.
PostRecorder::~PostRecorder()
{
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

QStringList PostRecorder::names() const
{
    QStringList out;
    for (const Notification &n : posts)
        out << n.name;
    return out;
}

PaneFixture::PaneFixture()
{
    EXPECT_TRUE(shell.launch());
    store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
    auto *topic = dynamic_cast<QlTopic *>(ctx->insertNewObject(QlTopic::entityName()));
    topic->setTopicid(kTopic);
    topic->setTitle(QStringLiteral("Notes"));
    addNote(1, QStringLiteral("Chapter one"));
    addNote(2, QStringLiteral("First excerpt"), nid(1));
    addNote(3, QStringLiteral("Second excerpt"), nid(1));
    EXPECT_TRUE(ctx->save().ok());
}

// The widgets go before the shell ends. If make() never ran, the pointers are null and the deletes
// do nothing.
PaneFixture::~PaneFixture()
{
    delete pane;
    delete board;
    delete window;
    shell.end();
}

// Pads the number with zeros to twelve digits: 40 gives an id ending in 000000000040.
QString PaneFixture::nid(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Inserts without saving. A parent id that finds no note leaves the new one with neither position
// nor link.
QlBookNote *PaneFixture::addNote(int n, const QString &title, const QString &parent)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *ctx = tool->managedObjectContext();
    auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
    note->setPrimitiveValue(QStringLiteral("noteid"), nid(n));
    note->setPrimitiveValue(QStringLiteral("topicid"), kTopic);
    note->setPrimitiveValue(QStringLiteral("notetitle"), title);
    // One second per number makes creation order follow n: note 3 is a second later than note 2.
    note->setPrimitiveValue(QStringLiteral("note_date"), QDateTime::fromSecsSinceEpoch(1700000000 + n, Qt::UTC));
    note->setPrimitiveValue(QStringLiteral("highlight_date"), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    if (parent.isEmpty()) {
        note->setPrimitiveValue(QStringLiteral("mindpos"), QStringLiteral("0,0"));
    } else if (QlBookNote *p = tool->getNoteFromId(parent)) {
        const QString links = p->mindlinks();
        // Children are kept on the parent, joined by bars: after notes 2 and 3, note 1 holds
        // nid(2)|nid(3).
        p->setPrimitiveValue(QStringLiteral("mindlinks"), links.isEmpty() ? nid(n) : links + QLatin1Char('|') + nid(n));
    }
    return note;
}

QlBookNote *PaneFixture::note(int n)
{
    return QlModelTool::globalInstance()->getNoteFromId(nid(n));
}

NoteSearchViewController &PaneFixture::make(int width, int height)
{
    window = new QlWindow;
    board = new FakeBoard;
    board->topic = kTopic;
    window->setCentralWidget(board->view());
    board->view()->setFixedSize(width, height);
    pane = new NoteSearchViewController(board);
    pane->setContainerController(board);
    pane->setCurrTopic(kTopic);
    pane->view()->setParent(board->view());
    pane->view()->setGeometry(0, 0, width, height);
    window->show();
    // Qt's setParent() hides a widget that was visible, so the view is shown explicitly.
    pane->view()->show();
    wait(0);
    return *pane;
}

void PaneFixture::resize(int width, int height)
{
    board->view()->setFixedSize(width, height);
    pane->view()->setGeometry(0, 0, width, height);
    pane->viewWillLayoutSubviews();
}

// Returns at once when nothing short is pending. A timer of 500 ms counts, one of 600 ms does not.
bool PaneFixture::settle(int ms)
{
    // A delayed call is pending while its timer, a child of the holder the call's target
    // keeps, runs; the long ones (the cache, the insert's fade, tips) are left running.
    const auto pending = [this] {
        const QList<QObject *> holders = pane->findChildren<QObject *>(
            QStringLiteral("DelayedCallHolder"), Qt::FindDirectChildrenOnly);
        for (const QObject *holder : holders)
            for (const QTimer *timer : holder->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
                if (timer->isActive() && timer->interval() <= 500)
                    return true;
        return false;
    };
    QElapsedTimer clock;
    clock.start();
    while (pending() && clock.elapsed() < ms)
        wait(5);
    // Asked afresh, since the last wait may have run the final call just as time ran out.
    return !pending();
}

void PaneFixture::wait(int ms)
{
    QElapsedTimer t;
    t.start();
    // The body runs before the clock is read, so wait(0) still handles queued events once.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(1);
    } while (t.elapsed() < ms);
}
