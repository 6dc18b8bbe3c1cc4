// SPDX-License-Identifier: AGPL-3.0-or-later
// The notebook picker: what the notebooks pane is told, the title, and the descendants
// question of a card deck.
#include "DocumentPaneFixture.h"

#include <board/DocumentPaneParts.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/ui/ViewController.h>

#include <gtest/gtest.h>

namespace {

const QString kPickDoc = QStringLiteral("efefefefefefefefefefefefefefefef");
const QString kPickTopic = QStringLiteral("PICK");

struct FakeSelect final : NotebookSelectPane
{
    QlUIViewController *controller() override { return &view; }
    void configure(const NotebookSelectRequest &r) override { requests << r; }
    int loadTopics() override { return 2; }
    QlUIViewController view;
    QList<NotebookSelectRequest> requests;
};

// A, B and C at the top; A has children A1 and A2.
void addTree(PaneFixture &f)
{
    store::Context *main = f.shell.app->managedObjectContext();
    auto add = [&](const QString &id, const QString &links) {
        auto *n = dynamic_cast<QlBookNote *>(main->insertNewObject(QStringLiteral("BookNote")));
        n->setPrimitiveValue(QStringLiteral("noteid"), id);
        n->setPrimitiveValue(QStringLiteral("topicid"), kPickTopic);
        n->setPrimitiveValue(QStringLiteral("bookmd5"), kPickDoc);
        n->setPrimitiveValue(QStringLiteral("mindlinks"), links);
    };
    add(QStringLiteral("A"), QStringLiteral("A1|A2"));
    add(QStringLiteral("A1"), QString());
    add(QStringLiteral("A2"), QString());
    add(QStringLiteral("B"), QString());
    add(QStringLiteral("C"), QString());
    ASSERT_TRUE(main->save().ok());
}

} // namespace

TEST(NotebookPicker, WithoutTheNotebooksPaneNothingOpens)
{
    PaneFixture f;
    NotificationRecorder hud(QStringLiteral("ShowHUD"));
    QlUIDetailViewController::PickerRequest r;
    r.notes = {QStringLiteral("A")};
    EXPECT_FALSE(f.pane->selectTopic(r));
    ASSERT_EQ(hud.infos.size(), 1);
    EXPECT_TRUE(hud.infos.first().value(QStringLiteral("message")).toString().contains(
        QStringLiteral("not available")));
}

TEST(NotebookPicker, TitlesCountsAndTheDescendantsQuestion)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kPickDoc, kPickTopic));
    addTree(f);
    FakeSelect select;
    DocumentPaneMakers::installed().notebookSelect = [&select](QlUIDetailViewController *) {
        return &select;
    };
    struct Case
    {
        const char *what;
        QStringList notes;
        bool deck;
        QString importURL;
        int answer; // -1: no question expected
        QStringList told;
        QString title;
        QStringList topLevel = {};
    };
    const Case cases[] = {
        {"clone counts descendants", {"A", "B", "C"}, false, {}, -1, {"A", "B", "C"},
         "Copy 5 notes into a notebook"},
        {"deck, selection only, outline order", {"C", "A1"}, true, {}, 1, {"A1", "C"},
         "Add 2 notes to a card deck", {"A", "B", "C"}},
        {"deck, whole subtrees", {"A", "B"}, true, {}, 0, {"A", "A1", "A2", "B"},
         "Add 4 notes to a card deck"},
        {"deck, nothing below", {"B", "C"}, true, {}, -1, {"B", "C"}, "Add 2 notes to a card deck"},
        {"documents import", {}, false, "books://x", -1, {}, "Import documents into a notebook"},
        {"outline import", {}, false, "/tmp/a.opml", -1, {}, "Import notes into a notebook"},
    };
    for (const Case &c : cases) {
        const int asked = int(f.shell.prompts->asked.size());
        if (c.answer >= 0)
            f.shell.prompts->answers = {c.answer};
        QlUIDetailViewController::PickerRequest r;
        r.topicid = kPickTopic;
        r.notes = c.notes;
        r.exerciseMode = c.deck;
        r.importURL = c.importURL;
        r.topLevelNotes = c.topLevel;
        f.pane->selectTopic(r);
        EXPECT_EQ(int(f.shell.prompts->asked.size()) - asked, c.answer >= 0 ? 1 : 0) << c.what;
        ASSERT_FALSE(select.requests.isEmpty());
        EXPECT_EQ(select.requests.last().noteids, c.told) << c.what;
        EXPECT_EQ(select.requests.last().topicid, kPickTopic) << c.what;
        EXPECT_EQ(select.requests.last().localbookmd5, kPickDoc) << c.what;
        EXPECT_EQ(f.pane->lastPickerTitle(), c.title) << c.what;
    }
    DocumentPaneMakers::installed().notebookSelect = nullptr;
}
