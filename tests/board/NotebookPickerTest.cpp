// SPDX-License-Identifier: AGPL-3.0-or-later
// The notebook picker: what the notebooks pane is told, the title, and the descendants
// question of a card deck.
#include "DocumentPaneFixture.h"

#include <app/EnglishTexts.h>
#include <board/DocumentPaneParts.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <notebookpane/NoteSearchViewController.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/ui/ViewController.h>

#include <gtest/gtest.h>

namespace {

// The document md5 and notebook id that the tests open and that addTree writes into its notes.
// Requests are compared with the same two values, so a note with another md5, such as OTHERDOC
// further down, belongs to the notebook but not to the open document.
const QString kPickDoc = QStringLiteral("efefefefefefefefefefefefefefefef");
const QString kPickTopic = QStringLiteral("PICK");

// Takes the place of the real notebooks pane: configure stores each request in order, and the
// tests read from requests what the picker asked for. The fake lives on a test's stack while the
// installed maker hands out its address, so a test that installs the maker sets it back to nullptr
// at its end; otherwise later tests would be given a dead object.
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
    // The tree exists only through mindlinks, where a parent lists its children's ids separated by
    // '|'. The children hold no link back, so "A1|A2" on A is all that makes A1 and A2 its
    // descendants.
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
    // ASSERT_TRUE returns from this helper only: a failed save marks the test as failed, but the
    // caller still runs on.
    ASSERT_TRUE(main->save().ok());
}

// The program's translator picks the form of a counted title ("1 note", "5 notes").
void countedTitles()
{
    // Tests that compare lastPickerTitle call this first; those that look only at the requests do
    // without it.
    englishtexts::addTable("NotebookPickerTest", {});
}

} // namespace

// No notebookSelect maker is installed here, so selectTopic has no pane to open: it must return
// false and post exactly one message instead of failing silently. The maker is shared between
// tests, so this one depends on the others leaving it null.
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

// Sends every case through the same pane and compares the ids, the title and the number of
// questions asked. The fake and the prompts are kept from case to case, which is why the checks
// look at the last request and at the growth of asked.
TEST(NotebookPicker, TitlesCountsAndTheDescendantsQuestion)
{
    PaneFixture f;
    countedTitles();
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
        // Filled for an import, which comes without notes. The address alone decides the title:
        // the books scheme gives the documents title, the path of an .opml file the notes title,
        // and neither has a count.
        QString importURL;
        int answer; // -1: no question expected
        // Compared in order, not as a set.
        QStringList told;
        QString title;
        // Gives the picker the outline's order: {C, A1} with A, B, C at the top comes back as A1,
        // C, because A1 lies under A and A stands before C. The rows that leave it empty already
        // list their notes in outline order.
        QStringList topLevel = {};
    };
    // For a clone the request keeps the chosen ids while the title counts whole subtrees: A with
    // A1 and A2 makes 3, B and C make 5. For a deck the title counts the ids actually sent. Answer
    // 1 keeps the selection; answer 0 adds what lies below, so {A, B} becomes A, A1, A2, B and the
    // title says 4. The {C, A1} row expects the question although neither note has children, and
    // it is the only row with topLevelNotes; {B, C} without them asks nothing.
    const Case cases[] = {
        {"clone counts descendants", {"A", "B", "C"}, false, {}, -1, {"A", "B", "C"},
         "Copy 5 notes into a notebook"},
        {"deck, selection only, outline order", {"C", "A1"}, true, {}, 1, {"A1", "C"},
         "Add 2 notes to a card deck", {"A", "B", "C"}},
        {"deck, whole subtrees", {"A", "B"}, true, {}, 0, {"A", "A1", "A2", "B"},
         "Add 4 notes to a card deck"},
        {"deck, nothing below", {"B", "C"}, true, {}, -1, {"B", "C"}, "Add 2 notes to a card deck"},
        {"deck, one note", {"B"}, true, {}, -1, {"B"}, "Add 1 note to a card deck"},
        {"clone, one note", {"C"}, false, {}, -1, {"C"}, "Copy 1 note into a notebook"},
        {"documents import", {}, false, "books://x", -1, {}, "Import documents into a notebook"},
        {"outline import", {}, false, "/tmp/a.opml", -1, {}, "Import notes into a notebook"},
    };
    for (const Case &c : cases) {
        // asked grows over the whole loop, so its size before the call is kept and only the
        // difference is checked.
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
        // Guards the calls of last() below, which need a list that is not empty.
        ASSERT_FALSE(select.requests.isEmpty());
        EXPECT_EQ(select.requests.last().noteids, c.told) << c.what;
        EXPECT_EQ(select.requests.last().topicid, kPickTopic) << c.what;
        // The request built above names no document; the picker adds the md5 of the one open in
        // the pane.
        EXPECT_EQ(select.requests.last().localbookmd5, kPickDoc) << c.what;
        EXPECT_EQ(f.pane->lastPickerTitle(), c.title) << c.what;
    }
    DocumentPaneMakers::installed().notebookSelect = nullptr;
}

// The reader's "copy the note to…" command reaches the picker with its note; another window's
// request is not this pane's.
TEST(NotebookPicker, TheReadersCopyCommandOpensThePickerWithItsNote)
{
    PaneFixture f;
    countedTitles();
    ASSERT_TRUE(f.openNotebook(kPickDoc, kPickTopic));
    addTree(f);
    FakeSelect select;
    DocumentPaneMakers::installed().notebookSelect = [&select](QlUIDetailViewController *) {
        return &select;
    };
    QlBookNote *note = QlModelTool::globalInstance()->getNoteFromId(QStringLiteral("B"));
    ASSERT_NE(note, nullptr);
    // The notes travel as object pointers, not ids, wrapped as QList<QlBookNote *>. A receiver has
    // to unwrap exactly that type, or QVariant gives it an empty list.
    const QVariantMap info{{QStringLiteral("topicid"), kPickTopic},
                           {QStringLiteral("notes"), QVariant::fromValue(QList<QlBookNote *>{note})}};
    // Posts the same name and the same info from an unrelated object. As only the object differs
    // from the second post, the empty request list shows that the pane filters by the poster and
    // not by the topic id.
    QObject elsewhere;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("SelectTopicToCopyNotes"), &elsewhere, info);
    EXPECT_TRUE(select.requests.isEmpty());
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("SelectTopicToCopyNotes"), f.pane, info);
    ASSERT_EQ(select.requests.size(), 1);
    EXPECT_EQ(select.requests.first().noteids, QStringList{QStringLiteral("B")});
    EXPECT_EQ(select.requests.first().topicid, kPickTopic);
    EXPECT_EQ(f.pane->lastPickerTitle(), QStringLiteral("Copy 1 note into a notebook"));
    DocumentPaneMakers::installed().notebookSelect = nullptr;
}

// "AddToCardDeck": what the deck picker is offered in each mode, and the question about the
// notebook pane's selection.
TEST(NotebookPicker, CardDeckRequestOffersTheNotesOfItsMode)
{
    PaneFixture f;
    countedTitles();
    ASSERT_TRUE(f.openNotebook(kPickDoc, kPickTopic));
    addTree(f);
    {
        // A note of the notebook on another document.
        store::Context *main = f.shell.app->managedObjectContext();
        auto *n = dynamic_cast<QlBookNote *>(main->insertNewObject(QStringLiteral("BookNote")));
        n->setPrimitiveValue(QStringLiteral("noteid"), QStringLiteral("OTHERDOC"));
        n->setPrimitiveValue(QStringLiteral("topicid"), kPickTopic);
        // As long as kPickDoc but different from it. This difference alone leaves the note out of
        // the reading case, with 5 notes, and lets it into the organising case, with 6.
        n->setPrimitiveValue(QStringLiteral("bookmd5"), QString(32, QLatin1Char('d')));
        ASSERT_TRUE(main->save().ok());
    }
    f.board->fSearchViewController()->setCurrTopic(kPickTopic);
    FakeSelect select;
    DocumentPaneMakers::installed().notebookSelect = [&select](QlUIDetailViewController *) {
        return &select;
    };
    struct Case
    {
        const char *what;
        int studyMode;
        bool focusOnly;
        QString focus;
        QStringList offered; // sorted
        QString title;
    };
    // Mode 0 keeps to notes whose bookmd5 is the open document's, mode 2 takes the whole notebook.
    // With focusOnly the offer is the focused note and its subtree: A, A1 and A2 make 3. If no
    // note is focused the offer stays empty and does not fall back to the whole notebook, yet the
    // picker still opens, with a count of 0.
    const Case cases[] = {
        {"reading: the current document's excerpts", 0, false, {}, {"A", "A1", "A2", "B", "C"},
         "Add 5 notes to a card deck"},
        {"organising: the whole notebook", 2, false, {}, {"A", "A1", "A2", "B", "C", "OTHERDOC"},
         "Add 6 notes to a card deck"},
        {"focused branch", 2, true, "A", {"A", "A1", "A2"}, "Add 3 notes to a card deck"},
        {"focus asked without a focused note", 3, true, {}, {}, "Add 0 notes to a card deck"},
    };
    for (const Case &c : cases) {
        f.board->setStudyMode(c.studyMode);
        // Set in every case, the empty value too: otherwise A, focused in the third case, would
        // still be focused in the fourth. Mode and focus are state of the board, while focusOnly
        // comes with the notification.
        f.board->setTopicFocusNoteId(c.focus);
        // Emptied so that the size of 1 checked below counts this case's request alone.
        select.requests.clear();
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("AddToCardDeck"), f.pane,
            {{QStringLiteral("topic"), kPickTopic},
             {QStringLiteral("focusOnly"), c.focusOnly}});
        ASSERT_EQ(select.requests.size(), 1) << c.what;
        QStringList offered = select.requests.first().noteids;
        // The order of the offer is not under test here, so a sorted copy is compared with the
        // sorted list of the case.
        offered.sort();
        EXPECT_EQ(offered, c.offered) << c.what;
        EXPECT_TRUE(select.requests.first().exerciseMode) << c.what;
        EXPECT_EQ(f.pane->lastPickerTitle(), c.title) << c.what;
    }
    DocumentPaneMakers::installed().notebookSelect = nullptr;
}

// Organising with the notes search showing a filter's results: the deck takes the results or
// the whole notebook, as the user answers; no filter or no results asks nothing.
TEST(NotebookPicker, CardDeckRequestOffersTheNotesSearchResultsWhenFiltered)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kPickDoc, kPickTopic));
    addTree(f);
    auto tool = QlModelTool::globalInstance();
    // Only A1 and C get the searched word, one note below A and one at the top. The filtered offer
    // must therefore hold A1 without its parent A.
    tool->getNoteFromId(QStringLiteral("A1"))->setPrimitiveValue(QStringLiteral("notetitle"),
                                                                 QStringLiteral("kiwi one"));
    tool->getNoteFromId(QStringLiteral("C"))->setPrimitiveValue(QStringLiteral("notetitle"),
                                                                QStringLiteral("kiwi two"));
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    f.board->fSearchViewController()->setCurrTopic(kPickTopic);
    f.board->setStudyMode(2);
    FakeSelect select;
    DocumentPaneMakers::installed().notebookSelect = [&select](QlUIDetailViewController *) {
        return &select;
    };
    auto *results = new DigestTableView(f.board->view());
    results->setGeometry(0, 0, 400, 600);
    // Makes loadBookNotes fill the panel before it returns. The loop below posts its notification
    // right after loading and runs no event loop in between.
    results->disableAsyncLoad = true;
    results->currTopic = kPickTopic;
    f.board->setQuickSearchPanel(results);
    results->show();

    const QString question = QStringLiteral("Export all notes or filtered notes?");
    const QStringList all{"A", "A1", "A2", "B", "C"};
    struct Case
    {
        const char *what;
        QString filter;
        int answer;
        bool asked;
        QStringList offered; // sorted
    };
    // Answer 1 takes the filtered notes, answer 0 the whole notebook. The last two rows have a 1
    // ready as well and still expect all five notes: without a filter, or with one that finds
    // nothing, no question may be put and the prepared answer must have no effect. For "durian"
    // this also means that the empty result is not what the deck is offered.
    const Case cases[] = {
        {"filtered notes", "kiwi", 1, true, {"A1", "C"}},
        {"all notes", "kiwi", 0, true, all},
        {"a filter without results", "durian", 1, false, all},
        {"no filter", "", 1, false, all},
    };
    for (const Case &c : cases) {
        // The text is set before loading, so that the panel holds this case's results, not the
        // previous ones, when the notification arrives.
        results->focusSearchText = c.filter;
        results->loadBookNotes();
        // Both prompt lists are reset. A question left from an earlier case would satisfy contains
        // below, and an answer nobody asked for could still be waiting.
        f.shell.prompts->asked.clear();
        f.shell.prompts->answers = {c.answer};
        select.requests.clear();
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("AddToCardDeck"), f.pane, {{QStringLiteral("topic"), kPickTopic}});
        EXPECT_EQ(f.shell.prompts->asked.contains(question), c.asked) << c.what;
        ASSERT_EQ(select.requests.size(), 1) << c.what;
        QStringList offered = select.requests.first().noteids;
        offered.sort();
        EXPECT_EQ(offered, c.offered) << c.what;
    }
    // The board lets go of the panel before it is deleted, so that it keeps no pointer to a dead
    // widget.
    f.board->setQuickSearchPanel(nullptr);
    delete results;
    DocumentPaneMakers::installed().notebookSelect = nullptr;
}

// Here the pane copies directly, without the picker. The clone gets its own id in the target
// notebook, and listeners hear of it through one refresh and one message.
TEST(NotebookPicker, CloningANoteAndSendingTheNotebook)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kPickDoc, kPickTopic));
    addTree(f);
    f.addTopic(QStringLiteral("TARGET"), kPickDoc);
    auto tool = QlModelTool::globalInstance();
    NotificationRecorder refresh(QStringLiteral("RefreshAfterDBChange"));
    NotificationRecorder hud(QStringLiteral("ShowHUD"));
    QlBookNote *copy =
        f.pane->cloneNoteTopicid(tool->getNoteFromId(QStringLiteral("B")), QStringLiteral("TARGET"));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->noteid(), QStringLiteral("B"));
    EXPECT_EQ(copy->topicid(), QStringLiteral("TARGET"));
    ASSERT_EQ(refresh.infos.size(), 1);
    EXPECT_EQ(refresh.infos.first().value(QStringLiteral("topicid")).toString(),
              QStringLiteral("TARGET"));
    // The refresh carries the very object that was returned, not just its id.
    EXPECT_EQ(refresh.infos.first().value(QStringLiteral("note")).value<QlBookNote *>(), copy);
    EXPECT_EQ(hud.infos.size(), 1);
    // Nothing to copy into: no copy, no refresh.
    EXPECT_EQ(f.pane->cloneNoteTopicid(nullptr, QStringLiteral("TARGET")), nullptr);
    // The recorder keeps earlier posts, so a size that is still 1 shows that the null note caused
    // no refresh.
    EXPECT_EQ(refresh.infos.size(), 1);

    NotificationRecorder share(QStringLiteral("EvernoteShareTopic"));
    QObject sender;
    f.pane->sendNotebook(&sender);
    ASSERT_EQ(share.infos.size(), 1);
    // The pane posts in its own name, and the object that asked for the sharing travels separately
    // in the info under "sender".
    EXPECT_EQ(share.objects.first(), f.pane);
    EXPECT_EQ(share.infos.first().value(QStringLiteral("topic")).toString(), kPickTopic);
    EXPECT_EQ(share.infos.first().value(QStringLiteral("arrow")).toInt(), 1);
    EXPECT_EQ(share.infos.first().value(QStringLiteral("sender")).value<QObject *>(), &sender);
}

// The notebook pane's copies of its outline's selection, into a notebook and into a deck,
// open the picker with the notes (they opened nothing).
TEST(NotebookPicker, TheNotebookPanesCopiesOpenThePicker)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kPickDoc, kPickTopic));
    addTree(f);
    FakeSelect select;
    DocumentPaneMakers::installed().notebookSelect = [&select](QlUIDetailViewController *) {
        return &select;
    };
    auto tool = QlModelTool::globalInstance();
    const auto note = [&](const char *id) { return tool->getNoteFromId(QString::fromLatin1(id)); };
    OutlineHost *pane = f.board->fSearchViewController();

    // The fixture's window has no container to show the picker in: the request is what counts.
    pane->copyNotesToNotebook(nullptr, kPickTopic, {note("A"), note("B")});
    ASSERT_EQ(select.requests.size(), 1);
    EXPECT_EQ(select.requests.last().noteids, (QStringList{"A", "B"}));
    EXPECT_EQ(select.requests.last().topicid, kPickTopic);
    EXPECT_FALSE(select.requests.last().exerciseMode);

    // Two lists go in: A with both its children, and A alone. The request must carry the first
    // one, three ids in the given order, and it differs from the notebook copy above by
    // exerciseMode being true.
    pane->copyNotesToDeck(nullptr, kPickTopic, {note("A"), note("A1"), note("A2")}, {note("A")},
                          false);
    ASSERT_EQ(select.requests.size(), 2);
    EXPECT_EQ(select.requests.last().noteids, (QStringList{"A", "A1", "A2"}));
    EXPECT_TRUE(select.requests.last().exerciseMode);

    // Nothing to copy: no picker.
    EXPECT_FALSE(pane->copyNotesToNotebook(nullptr, kPickTopic, {}));
    EXPECT_EQ(select.requests.size(), 2);
    DocumentPaneMakers::installed().notebookSelect = nullptr;
}
