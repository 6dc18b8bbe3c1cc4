// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BoardFixture.h"

#include <app/QlPanes.h>
#include <gtest/gtest.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <pageview/PageViewHosts.h>
#include <platform/store/Context.h>
#include <reader/ReaderServices.h>

// Puts a real study board in an offscreen window over a launched shell, with a scriptable document
// pane in place of a reader. The fixture's constructor launches the shell; make() then builds
// window, pane and board, and resize(), frame() and hidden() need that board to exist. Records can
// be added without it, since they go to the shell's main context.
void forgetStudyBoardMakers()
{
    QlPaneFactory::makers() = QlPaneMakers();
    ReaderHosts::shared().studyBoard = nullptr;
    ReaderHosts::shared().documentPane = nullptr;
    ReaderHosts::shared().mainReader = nullptr;
    PageViewHosts::shared().studyBoard = nullptr;
}

FakeDocumentPane::FakeDocumentPane()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("fakeDocumentPane"));
    setView(view);
}

BoardFixture::BoardFixture()
{
    EXPECT_TRUE(shell.launch());
}

BoardFixture::~BoardFixture()
{
    // The board goes first because it was built on the pane, and the shell last because it was
    // there before all of them. Deleting the window also deletes the library widget it owns.
    // Without a make() call the pointers are null and these steps do nothing.
    board.reset();
    delete pane;
    delete window;
    shell.end();
}

QlUIZizidozevuController &BoardFixture::make(int width, int height)
{
    window = new QlWindow;
    library = new QWidget;
    window->setCentralWidget(library);
    library->setFixedSize(width, height);
    pane = new FakeDocumentPane;
    board = std::make_unique<QlUIZizidozevuController>(pane);
    board->view()->setParent(library);
    board->view()->setGeometry(library->rect());
    // Shown (offscreen), so resizes reach the views as they do on screen.
    window->show();
    board->setViewHidden(false);
    return *board;
}

void BoardFixture::resize(int width, int height)
{
    library->setFixedSize(width, height);
    board->view()->setGeometry(0, 0, width, height);
    // Runs the layout pass directly, so a test can read frames as soon as this returns.
    board->viewWillLayoutSubviews();
}

QRect BoardFixture::frame(const char *name) const
{
    QWidget *w = board->viewNamed(QString::fromLatin1(name));
    return w ? w->geometry() : QRect();
}

bool BoardFixture::hidden(const char *name) const
{
    QWidget *w = board->viewNamed(QString::fromLatin1(name));
    // A name the board has no view for counts as hidden. isHidden() reads the widget's own flag,
    // so a view under a hidden parent isn't reported.
    return !w || w->isHidden();
}

QlTopic *BoardFixture::addTopic(const QString &id, const QString &title, bool save)
{
    store::Context *main = shell.app->managedObjectContext();
    auto *topic = dynamic_cast<QlTopic *>(main->insertNewObject(QlTopic::entityName()));
    topic->setTopicid(id);
    topic->setTitle(title);
    if (save) {
        EXPECT_TRUE(main->save().ok());
    }
    return topic;
}

QlBookNote *BoardFixture::addNote(const QString &id, const QString &topicid,
                                  const QVariantMap &values)
{
    store::Context *main = shell.app->managedObjectContext();
    auto *note = dynamic_cast<QlBookNote *>(main->insertNewObject(QStringLiteral("BookNote")));
    note->setPrimitiveValue(QStringLiteral("noteid"), id);
    note->setPrimitiveValue(QStringLiteral("topicid"), topicid);
    // Applied after the two ids, so a "noteid" or "topicid" entry here would replace the argument.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        note->setPrimitiveValue(it.key(), it.value());
    return note;
}

NotificationRecorder::NotificationRecorder(const QString &name)
{
    NotificationCenter::defaultCenter()->addObserver(
        &observer, name, nullptr, [this](const Notification &n) {
            infos << n.userInfo;
            objects << n.object;
        });
}

NotificationRecorder::~NotificationRecorder()
{
    // The handler captures this recorder, so it must be gone before the lists are.
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}
