// SPDX-License-Identifier: AGPL-3.0-or-later
// "AddToReview" on a board with its real document pane: the note alone goes to the pane's
// notebook and deck chooser in exercise mode, the descendants question only when asked for,
// and a post of another window does nothing.
#include "../board/DocumentPaneFixture.h"

#include <board/DocumentPaneParts.h>
#include <model/QlBookNote.h>
#include <notebookpane/NoteSearchViewController.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/ui/ViewController.h>
#include <studytools/StudyCommands.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

const QString kReviewDoc = QStringLiteral("abababababababababababababababab");
const QString kReviewTopic = QStringLiteral("REVIEWTOPIC");

// Keeps a copy of each request it is configured with, so a test can check both how often the
// chooser was opened and with what. It owns the view it hands out, so it has to outlive the pane's
// use of it.
struct RecordingSelect final : NotebookSelectPane
{
    QlUIViewController *controller() override { return &view; }
    void configure(const NotebookSelectRequest &r) override { requests << r; }
    int loadTopics() override { return 1; }
    QlUIViewController view;
    QList<NotebookSelectRequest> requests;
};

TEST(ReviewActions, AddToReviewOpensTheDeckChooserForTheNoteAlone)
{
    installStudyCommands();
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kReviewDoc, kReviewTopic));
    f.board->fSearchViewController()->setCurrTopic(kReviewTopic);
    store::Context *main = f.shell.app->managedObjectContext();
    // Children are given as the text of mindlinks, by note id. "P" therefore names "P1" before
    // that note is inserted; both are in the context by the time it is saved.
    auto add = [&](const QString &id, const QString &children) {
        auto *n = dynamic_cast<QlBookNote *>(main->insertNewObject(QStringLiteral("BookNote")));
        n->setPrimitiveValue(QStringLiteral("noteid"), id);
        n->setPrimitiveValue(QStringLiteral("topicid"), kReviewTopic);
        n->setPrimitiveValue(QStringLiteral("bookmd5"), kReviewDoc);
        n->setPrimitiveValue(QStringLiteral("mindlinks"), children);
        return n;
    };
    QlBookNote *parent = add(QStringLiteral("P"), QStringLiteral("P1"));
    add(QStringLiteral("P1"), QString());
    ASSERT_TRUE(main->save().ok());
    QCoreApplication::processEvents(); // the board's tool commands join on the next pass

    RecordingSelect select;
    // The maker returns the address of a local object. It has to be cleared before the test
    // returns, or a later chooser request in this process would reach a dead object.
    DocumentPaneMakers::installed().notebookSelect = [&select](QlUIDetailViewController *) {
        return &select;
    };
    struct Case
    {
        const char *what;
        QVariant alert; // invalid: not in the notification
        int answer;     // -1: no question expected
        QStringList told;
    };
    // Answer 1 keeps the note alone and answer 0 adds its descendants, so the same parent gives
    // {"P"} or {"P", "P1"} depending only on the reply.
    const Case cases[] = {
        {"without alert: the note alone, nothing asked", QVariant(), -1, {"P"}},
        {"alert off", false, -1, {"P"}},
        {"alert on, the note alone chosen", true, 1, {"P"}},
        {"alert on, with its descendants", true, 0, {"P", "P1"}},
    };
    for (const Case &c : cases) {
        select.requests.clear();
        // The prompt log keeps growing over the cases, so each case compares against the length it
        // had before its own post.
        const qsizetype asked = f.shell.prompts->asked.size();
        if (c.answer >= 0)
            f.shell.prompts->answers = {c.answer};
        QVariantMap info{{QStringLiteral("note"), QVariant::fromValue(parent)}};
        // An absent key and an explicit false are separate cases; inserting an invalid variant
        // here would blur the first one.
        if (c.alert.isValid())
            info.insert(QStringLiteral("alert"), c.alert);
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("AddToReview"),
                                                                  f.pane, info);
        ASSERT_EQ(select.requests.size(), 1) << c.what;
        const NotebookSelectRequest &r = select.requests.first();
        EXPECT_TRUE(r.exerciseMode) << c.what;
        EXPECT_FALSE(r.binding) << c.what;
        EXPECT_TRUE(r.importURL.isEmpty()) << c.what;
        EXPECT_EQ(r.topicid, kReviewTopic) << c.what;
        EXPECT_EQ(r.noteids, c.told) << c.what;
        EXPECT_EQ(f.shell.prompts->asked.size() - asked, c.answer >= 0 ? 1 : 0) << c.what;
    }

    // Another window's post, and a note without identity, open nothing.
    select.requests.clear();
    QWidget elsewhere;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("AddToReview"), &elsewhere,
        {{QStringLiteral("note"), QVariant::fromValue(parent)}});
    // This post has the right pane as its object but empty info, so only the lack of a note can
    // stop it.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("AddToReview"),
                                                              f.pane, {});
    EXPECT_TRUE(select.requests.isEmpty());
    DocumentPaneMakers::installed().notebookSelect = nullptr;
    BoardStudyCommands::setMaker({});
}

} // namespace
