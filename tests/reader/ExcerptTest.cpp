// SPDX-License-Identifier: AGPL-3.0-or-later
// Excerpts made from selections: what the new note holds, its undo step, its durability
// across a kill, its place in the notebook, its colour and the two menus.
#include "SelectionFixtures.h"
#include "StandInPane.h"
#include "ReaderStandIns.h"

#include <ChildProcess.h>

#include <reader/BookViewController.h>
#include <reader/QlUIBookScrollView.h>
#include <reader/ReaderServices.h>
#include <reader/ReferenceLookup.h>

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlColorQueue.h>
#include <model/QlTopic.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <pageview/PDFSelTiledView.h>
#include <pageview/PageNoteHosts.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <widgets/PopupActionMenu.h>

#include <QAbstractButton>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTest>
#include <TestWait.h>
#include <QThread>

#include <gtest/gtest.h>

using namespace seltest;

namespace {

// A study board whose excerpt answers a test sets.
class FakeBoard final : public StandInBoard
{
public:
    // The defaults describe a board on which excerpts can be made and edited but stay off the map:
    // study mode 1, display mode 1, not locked, not in add-to-map mode. The tests below move away
    // from this one field at a time, for example study 3 to make notes uneditable or display 0 to
    // stop the merge into a title note.
    int study = 1;
    int display = 1;
    bool locked = false;
    bool addToMap = false;
    QString focusId;
    // Kept apart from focusId because the reader uses the two for different things: the merge into
    // a title note goes by the visible focus, while the place of a new note in the map goes by
    // focusId.
    QString visibleFocus;
    QWidget *widget = nullptr;
    int studyMode() const override { return study; }
    int displayMode() const override { return display; }
    bool lockRead() const override { return locked; }
    bool addToMapMode() const override { return addToMap; }
    QString topicFocusNoteId() const override { return focusId; }
    // Writes the same field a test sets, so a test can also see whether the reader moved the
    // board's focus. PlacementInTheMap relies on this when it checks that focusId is still empty
    // or unchanged.
    void setTopicFocusNoteId(const QString &id) override { focusId = id; }
    QString visibleFocusNoteId() const override { return visibleFocus; }
    QString draftMapNoteId() const override { return draftNote; }
    QString draftNote; // the draft mind map's current note
    bool hasDraftMindMap() const override { return draftOpen; }
    // Separate from draftNote so that a test can describe a draft map that is open but has no
    // current note, a state the focus test treats differently from having no draft map at all.
    bool draftOpen = false;
    QString notebookPaneTopicId() const override { return paneTopic; }
    QString paneTopic;
    QWidget *boardWidget() const override { return widget; }
    // Empty by default, so a study command counts as unavailable until a test lists its handler
    // here.
    QStringList studyCommands; // handlers the board can run
    bool studyCommandAvailable(const QString &handler) const override
    {
        return studyCommands.contains(handler);
    }
};

// The defaults object is shared by the whole process, so whatever one test writes stays visible to
// the next unless SetUp removes the key.
UserDefaults *defaults()
{
    return UserDefaults::standardUserDefaults();
}

// Gives the action of each item in menu order, so comparing with a list checks the order as well
// as the content. Disabled items are listed too; whether an item is greyed has to be asked of the
// item itself. A null menu gives an empty list.
QStringList actionsOf(PopupActionMenu *menu)
{
    QStringList out;
    if (menu)
        for (const auto &item : menu->items())
            out << item->userInfo().toString();
    return out;
}

// An area on a page given as x, y, width and height, so it runs from 100 to 300 across and from
// 300 to 450 in the other direction. The area test and the child process of the kill test both cut
// this same piece.
const QRectF kArea(100, 300, 200, 150);

} // namespace

// Fixture for a reader with an open document and a fake study board beside it. The board is a
// member that the reader reaches through a host hook, so a test changes a field of it and the next
// call into the reader sees the new answer, with nothing to register again.
class ExcerptTest : public ExcerptFixture
{
protected:
    // Points the study board hook at this fixture's own board and clears the settings these tests
    // depend on. The hook keeps a pointer to the fixture, which is why TearDown has to take it
    // away again.
    void SetUp() override
    {
        ExcerptFixture::SetUp();
        ReaderHosts::shared().studyBoard = [this](const QObject *) -> ReaderStudyBoard * { return &board; };
        // These keys steer the style, the colour queue, the merge into a title note and the menu
        // on a new highlight. Tests below write several of them, and removing them here lets each
        // test start from the built-in values whatever ran before it.
        for (const char *key : {"default_highlightStyle", "default_highlightStyle_pic", "quillon_colorqueue0",
                                "quillon_colorqueue_lock", "quillon_mergetotitle", "quillon_nomenuonnewhighlight"})
            defaults()->removeObjectForKey(QString::fromLatin1(key));
    }
    void TearDown() override
    {
        // Cleared before the base class tears down, so that nothing asked of the board from then
        // on goes through a hook that points into a fixture about to be destroyed.
        ReaderHosts::shared().studyBoard = nullptr;
        ExcerptFixture::TearDown();
    }
    std::shared_ptr<QlModelTool> tool() { return QlModelTool::globalInstance(); }
    // Answers null when the reader has no view for that page number, so a caller that goes on to
    // use the view should assert on it first.
    PDFPageView *page(int n)
    {
        PDFPageScrollView *p = reader->pageViewOfPageNo(n);
        return p ? p->imageView() : nullptr;
    }
    // The stored row of a note, read from the saved store.
    QVariantMap row(const QString &noteid)
    {
        // Asks for named properties instead of the note object, so the answer comes from what was
        // saved and not from a changed object in memory. Call savedb() first if the change under
        // test may still be unsaved. A note that is gone shows up as an empty noteid, not as an
        // error.
        return tool()->getNoteInfoFromIdPropertiesToFetch(
            noteid, {"noteid", "highlight_text", "highlight_pic", "startpage", "endpage", "startpos",
                     "endpos", "highlight_style", "zindex"});
    }
    // Makes one text excerpt through the normal path of selecting and then highlighting, and picks
    // the result up as the reader's focus note. The drag starts on the first line of page 1 and
    // ends 25 units lower, y growing upwards, so it reaches the second line. Calling it again over
    // the same text makes another note. The pointer belongs to the store context: keep the id if
    // the context is going to be reset.
    QlBookNote *textExcerpt()
    {
        selectText(1, QPointF(kLineX + 1, kLineY + 5), 1, QPointF(kLineX + 150, kLineY - 20));
        reader->highlight(nullptr);
        return reader->pdfFocusNote();
    }
    // Google Test builds a new fixture for each test, so changes made to the board end with the
    // test that made them.
    FakeBoard board;
};

TEST_F(ExcerptTest, TextExcerptIsCompleteWhenSaved)
{
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    // Taken as a copy now because the context is reset further down, after which the note pointer
    // must not be used.
    const QString id = note->noteid();
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    // Making the excerpt uses the selection up. The list is an optional: no value means no
    // selection, while a value holding an empty list means a selection that found nothing, the
    // case tested on the scanned page.
    EXPECT_FALSE(reader->pdfSelectionLst().has_value());
    // Saved with its text: a fresh read of the store has it.
    tool()->managedObjectContext()->reset();
    const QVariantMap stored = row(id);
    EXPECT_TRUE(stored.value("highlight_text").toString().startsWith("Alpha beta"))
        << stored.value("highlight_text").toString().toStdString();
    EXPECT_EQ(stored.value("startpage").toInt(), 1);
    EXPECT_EQ(stored.value("highlight_style").toString(), "quills-annotation0");
    // Fetched anew by id, since the object returned by textExcerpt() belonged to the context
    // before its reset.
    QlBookNote *again = tool()->getNoteFromId(id);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->hidden()); // not in add-to-map mode
    // The first excerpt of the notebook gets level 1; the next test checks that a later one is
    // placed one level above it.
    EXPECT_EQ(again->zLevel(), 1);
    EXPECT_EQ(again->topicid(), kTopic);
    EXPECT_EQ(again->bookmd5(), kMd5);
}

TEST_F(ExcerptTest, EndsOrderedByPageAndLevelAboveTheOthers)
{
    // Dragged upwards from page 2 to page 1: page 1 first, its point with it.
    selectText(2, QPointF(kLineX + 100, kLineY - 20), 1, QPointF(kLineX + 1, kLineY + 5));
    // Sets the raw selection in drag order, page 2 before page 1, so that it is highlight() that
    // has to swap the ends. Page and point must be swapped together: start page 1 with the point
    // from page 2 would put the start in the wrong place.
    reader->selState().sel = PDF_Selection{2, kLineX + 100, kLineY - 20, 1, kLineX + 1, kLineY + 5};
    reader->highlight(nullptr);
    QlBookNote *first = reader->pdfFocusNote();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->startpage().toInt(), 1);
    EXPECT_EQ(first->endpage().toInt(), 2);
    // A position is stored as text, x and y separated by a comma and each with six decimals, so a
    // coordinate of 72 is written 72.000000. The comparison is on the exact string and fails if
    // the format changes.
    EXPECT_EQ(first->startpos(), QStringLiteral("%1,%2").arg(kLineX + 1, 0, 'f', 6).arg(kLineY + 5, 0, 'f', 6));
    // Dragged leftwards on one page: the drag's own start stays the start.
    selectText(1, QPointF(kLineX + 150, kLineY - 20), 1, QPointF(kLineX + 1, kLineY + 5));
    reader->highlight(nullptr);
    QlBookNote *second = reader->pdfFocusNote();
    ASSERT_NE(second, nullptr);
    // Only x is compared. It is the larger x, where the drag began, which shows that ends are
    // reordered by page and not by their position within one page.
    EXPECT_TRUE(second->startpos().startsWith(QString::number(kLineX + 150, 'f', 6)));
    // Later excerpts lie above earlier ones, even when they cover the same text, as these two
    // partly do.
    EXPECT_EQ(second->zLevel(), first->zLevel() + 1);
    // The pages in range got the note; it draws there.
    EXPECT_TRUE(page(1)->bookNotes().contains(second));
}

TEST_F(ExcerptTest, AreaExcerptHasItsPictureAndMedia)
{
    // Area excerpts take their default style from a key of their own, apart from the one for text
    // excerpts. This value differs from the plain default, so the check on the stored row shows
    // that the key was read.
    defaults()->setObjectForKey(QStringLiteral("quills-annotation15"), "default_highlightStyle_pic");
    QlBookNote *note = reader->highlightWithRectPageNo(kArea, 1);
    ASSERT_NE(note, nullptr);
    const QString id = note->noteid();
    // The note does not hold the picture itself. Its highlight_pic map names it by a 32-character
    // hash under "paint", and the image is kept as media that is looked up by that hash.
    const QString hash = note->highlight_pic().value("paint").toString();
    ASSERT_EQ(hash.size(), 32);
    // With the context emptied, the two checks that follow must be answered from what was saved,
    // so they show that both the picture and the note were written when the excerpt was made.
    tool()->managedObjectContext()->reset();
    EXPECT_TRUE(tool()->hasMedia(hash));
    EXPECT_EQ(row(id).value("highlight_style").toString(), "quills-annotation15");
    EXPECT_FALSE(reader->pdfSelectionTexMode());
}

// Follows one note through undo and redo and compares the saved rows, not the objects in memory.
// The restored note must have its old id, because other notes and the map refer to a note by id.
TEST_F(ExcerptTest, UndoRemovesAndRedoRestoresTheSameNote)
{
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    const QString id = note->noteid();
    // Text and picture map are copied before the undo, which deletes the note they are read from.
    const QString text = note->highlight_text();
    const QVariantMap pic = note->highlight_pic();
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    ASSERT_TRUE(undo->canUndo());
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("newNote"));
    undo->undo();
    // Undo changes only the context. Saving first is what makes the row read further down show the
    // deletion, and the same holds after the redo.
    tool()->savedb();
    EXPECT_FALSE(tool()->hasNote(id));
    EXPECT_TRUE(row(id).value("noteid").toString().isEmpty()); // gone from the saved store
    undo->redo();
    tool()->savedb();
    const QVariantMap back = row(id);
    EXPECT_EQ(back.value("noteid").toString(), id);
    EXPECT_EQ(back.value("highlight_text").toString(), text);
    EXPECT_EQ(back.value("highlight_pic").toMap(), pic);
}

// A page view made after its excerpts (the document opened again at a start, or its pages
// made again after a change of view) draws them at once, not only after the next edit.
TEST_F(ExcerptTest, PagesMadeAfterAnExcerptDrawIt)
{
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    const QString id = note->noteid();
    // The first case below throws the context away, so the note has to be in the store before that
    // happens.
    tool()->savedb();
    // The cases run in order on the same note. The second one works on the reader that the first
    // one opened, so each way of making pages is tried without a new excerpt in between.
    const struct
    {
        const char *what;
        std::function<void()> remake;
    } cases[] = {
        {"the document opened again from the store",
         [&] {
             // The reader goes before the context is reset, because its pages hold pointers to
             // note objects that the reset drops. Turning the two round would leave the pages with
             // dead pointers.
             reader.reset();
             tool()->managedObjectContext()->reset();
             openReader();
         }},
        {"the pages made again", [&] { reader->refreshPages(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.remake();
        PDFPageView *v = page(1);
        ASSERT_NE(v, nullptr);
        // The excerpt layer is made along with the page. Without this check a missing layer would
        // crash the test on the next line instead of failing it.
        ASSERT_NE(v->selView(), nullptr);
        const std::optional<QVariantMap> info = v->selView()->renderInfo();
        ASSERT_TRUE(info.has_value()) << "the excerpt layer has nothing to draw";
        const QVariantList notes = info->value("notesInfo").toList();
        ASSERT_EQ(notes.size(), 1);
        // An entry for the note is not enough: it must also carry the list of what was selected,
        // or the layer would know of the excerpt without knowing where to draw it.
        EXPECT_FALSE(notes.first().toMap().value("userData").toMap().value("selLst").toList().isEmpty());
        // Exactly one, so making the pages again has not added the note a second time.
        ASSERT_EQ(v->bookNotes().size(), 1);
        EXPECT_EQ(v->bookNotes().first()->noteid(), id);
    }
}

// An excerpt command on a selection that found nothing must make no note and no undo step. A
// warning is shown when the press was on the scanned page 3, with the text tool and the area tool
// alike, and not when it was on page 1, which has text.
TEST_F(ExcerptTest, EmptySelectionOnAScanWarnsAndMakesNothing)
{
    struct Case
    {
        int tool;
        int page;
        bool alert;
    } cases[] = {{1, 3, true}, {2, 3, true}, {1, 1, false}};
    for (const Case &c : cases) {
        reader->setHighlightMode(c.tool);
        // Nothing found (on the scan), with the press recorded on the page of the case.
        PDF_Selection nothing{3, 500, 20, 3, 510, 30};
        reader->setPDFSelectionTexSelModeWholeWordExtendWidth(&nothing, true, true, false);
        // The press is written over after the selection was made. That way the list stays empty
        // from the scan while the recorded page is the one of the case, and the third case can
        // pair an empty result with page 1.
        reader->selState().sel = PDF_Selection{c.page, 500, 20, c.page, 510, 30};
        // Both checks guard the set-up: the list must exist and be empty. With no list at all,
        // highlight() would be tried on a missing selection, which is a different case.
        ASSERT_TRUE(reader->pdfSelectionLst().has_value());
        ASSERT_TRUE(reader->pdfSelectionLst()->isEmpty());
        reader->highlight(nullptr);
        EXPECT_EQ(reader->pdfFocusNote(), nullptr);
        auto *alert = reader->view()->findChild<QWidget *>("selectionEmptyAlert");
        EXPECT_EQ(alert != nullptr, c.alert) << c.tool << " page " << c.page;
        // Removed at once, so that the search by name in the next case cannot find this alert
        // again and pass for the wrong reason.
        if (alert)
            delete alert;
    }
    EXPECT_FALSE(QlUndoManager::sharedInstance()->canUndo());
}

TEST_F(ExcerptTest, HighlightWithoutSelectionLeavesTheFocusedTitleNoteAlone)
{
    // An empty title note focused in the notebook, and an earlier excerpt as the focus note.
    defaults()->setBoolForKey(true, "quillon_mergetotitle");
    store::Context *ctx = tool()->managedObjectContext();
    // Inserted straight into the context instead of through the reader, so this note is neither
    // the reader's focus note nor on the undo stack.
    auto *title = dynamic_cast<QlBookNote *>(ctx->insertNewObject("BookNote"));
    title->setNoteid("5E1F0000-0000-4000-8000-000000000001");
    title->setTopicid(kTopic);
    title->setNotetitle("Chapter");
    tool()->savedb();
    QlBookNote *made = textExcerpt();
    ASSERT_NE(made, nullptr);
    // Lets the delayed merge check of this excerpt run out while the board still has no visible
    // focus. Otherwise it might fire after the title note is focused below and merge the two.
    QTest::qWait(50);
    // Now the title note is focused in the notebook and the excerpt command comes with
    // nothing selected: no excerpt is made, so nothing is merged and no menu opens.
    board.visibleFocus = title->noteid();
    // Remembered to show that no menu opens later. The wait of 520 ms that follows matters: the
    // reader drops a second menu request within 0.5 s, so without it the time would stay the same
    // even if the command did ask for a menu.
    const QDateTime menuShown = reader->lastShowPopupActionMenu();
    QTest::qWait(520);
    reader->highlight(nullptr);
    QTest::qWait(50);
    EXPECT_TRUE(tool()->hasNote("5E1F0000-0000-4000-8000-000000000001"));
    // A merge would have moved the title "Chapter" onto the excerpt, so an empty title here shows
    // that none took place.
    EXPECT_EQ(tool()->getNoteFromId(made->noteid())->notetitle(), QString());
    EXPECT_EQ(reader->lastShowPopupActionMenu(), menuShown);
    // A note is never merged into itself.
    reader->delayCheckMergeToFocusNote(made->noteid(), made->noteid());
    EXPECT_TRUE(tool()->hasNote(made->noteid()));
}

// With the setting on, a new excerpt takes over the title and the child links of the title note in
// focus, and the title note itself is deleted. The second half repeats the excerpt in another
// display mode, where both notes must remain.
TEST_F(ExcerptTest, MergeToTitleTakesTheTitleNotesPlace)
{
    defaults()->setBoolForKey(true, "quillon_mergetotitle");
    store::Context *ctx = tool()->managedObjectContext();
    auto *title = dynamic_cast<QlBookNote *>(ctx->insertNewObject("BookNote"));
    const QString titleId = "5E1F0000-0000-4000-8000-000000000002";
    title->setNoteid(titleId);
    title->setTopicid(kTopic);
    title->setNotetitle("Chapter two");
    // A child link is set so that its transfer can be checked. If the merge moved only the title,
    // the notes below the title note would lose their place in the map.
    title->setMindlinks("5E1F0000-0000-4000-8000-000000000003");
    tool()->savedb();
    board.visibleFocus = titleId;
    QlBookNote *made = textExcerpt();
    ASSERT_NE(made, nullptr);
    const QString id = made->noteid();
    // The merge follows 10 ms after the excerpt.
    WAIT_FOR(!tool()->hasNote(titleId), 20000);
    // Looked up again by id: it is the excerpt's id that survives the merge, and the title note's
    // that disappears.
    QlBookNote *kept = tool()->getNoteFromId(id);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->notetitle(), "Chapter two");
    EXPECT_EQ(kept->mindlinks(), "5E1F0000-0000-4000-8000-000000000003");
    // Not in display mode 1: no merge.
    board.display = 0;
    // The visible focus is now a titled note, which would be a candidate for another merge. That
    // leaves the display mode as the thing that prevents it.
    board.visibleFocus = id;
    QlBookNote *other = textExcerpt();
    // Longer than the 10 ms after which the merge would come, so the note still being there means
    // that it was not merged, and not merely that the merge is still to come.
    QTest::qWait(60);
    EXPECT_TRUE(tool()->hasNote(id));
    EXPECT_NE(other, nullptr);
}

// Goes through the places a new note can be put, in rising priority: the notebook's root list,
// then below the board's focus note, then below the current note of the draft map. Each excerpt
// becomes the parent for the next step, so the order of the steps matters.
TEST_F(ExcerptTest, PlacementInTheMap)
{
    board.addToMap = true;
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->hidden());
    // No group note and no focus note: the notebook's root list takes it.
    QlTopic *topic = tool()->getTopicFromId(kTopic);
    ASSERT_NE(topic, nullptr);
    EXPECT_TRUE(topic->mindlinks().contains(note->noteid()));
    // Making a note in the map does not make it the board's focus.
    EXPECT_TRUE(board.focusId.isEmpty());
    // Under the board's focus note when there is one and the study mode is organize.
    board.study = 2;
    board.focusId = note->noteid();
    // The parent is now the first note, so its child links must name this one.
    QlBookNote *child = textExcerpt();
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(tool()->getNoteFromId(note->noteid())->mindlinks().contains(child->noteid()));
    // The draft mind map's current note takes it before the board's focus note, whose id stays.
    board.draftNote = child->noteid();
    QlBookNote *drafted = textExcerpt();
    ASSERT_NE(drafted, nullptr);
    EXPECT_TRUE(tool()->getNoteFromId(child->noteid())->mindlinks().contains(drafted->noteid()));
    // The note must have one parent only. Being listed under the draft map's note as well as under
    // the board's focus note would show it twice in the map.
    EXPECT_FALSE(tool()->getNoteFromId(note->noteid())->mindlinks().contains(drafted->noteid()));
    EXPECT_EQ(board.focusId, note->noteid());
}

// An excerpt in a notebook that has a review notebook also gets a card there. Another window that
// shows the review notebook in study mode 3 must be told to refresh; a window that shows it in
// study mode 2 must not.
TEST_F(ExcerptTest, AnotherWindowReviewingTheReviewNotebookShowsTheNewCard)
{
    const QString review = QStringLiteral("7A0E1C2D-0000-4000-8000-0000000000B2");
    store::Context *ctx = tool()->managedObjectContext();
    auto *deck = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
    deck->setTopicid(review);
    deck->setTitle(QStringLiteral("Review"));
    QlTopic *topic = tool()->getTopicFromId(kTopic);
    // The options are read into a copy, extended and set back. Changing the copy alone would not
    // reach the topic, and the reader finds the review notebook through this entry.
    QVariantMap options = topic->options();
    options.insert(QStringLiteral("reviewTopic"), review);
    topic->setOptions(options);
    tool()->savedb();
    // Two other windows: one reviewing the review notebook, one organising it.
    QWidget reviewing, organising;
    // Both boards show the same review notebook and differ in their study mode alone, so the mode
    // is what decides which window gets the notifications.
    FakeBoard reviewer, organiser;
    reviewer.study = 3;
    reviewer.paneTopic = review;
    reviewer.widget = &reviewing;
    organiser.study = 2;
    organiser.paneTopic = review;
    organiser.widget = &organising;
    ReaderHosts::shared().otherBoards = [&](const QObject *) {
        return QList<ReaderStudyBoard *>{&reviewer, &organiser};
    };
    // Keeps the notifications in order of arrival, because the checks below expect the map refresh
    // before the note list refresh.
    QList<Notification> posts;
    QObject observer;
    for (const char *name : {"RefreshMap", "RefreshNoteList"})
        NotificationCenter::defaultCenter()->addObserver(&observer, QString::fromLatin1(name), nullptr,
                                                         [&](const Notification &n) { posts << n; });
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    const QString id = note->noteid();
    EXPECT_TRUE(QTest::qWaitFor([&] { return posts.size() >= 2; }, 5000));
    // Having seen two posts, the test waits a little longer so that a third one, such as a refresh
    // for the organising window, would be recorded and fail the exact count below.
    QTest::qWait(100);
    // Observer and hook are both taken away before the assertions that follow, since those can
    // leave the test early and both refer to its local variables.
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    ReaderHosts::shared().otherBoards = nullptr;
    // The card is a note of its own in the review notebook and is found through the id of the
    // excerpt it was made from. The notification carries the card's own id, not the excerpt's.
    QlBookNote *card = tool()->getNoteByEvernoteIdTopicid(id, review);
    ASSERT_NE(card, nullptr) << "no flashcard in the review notebook";
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts.at(0).name, QStringLiteral("RefreshMap"));
    EXPECT_EQ(posts.at(0).object, &reviewing);
    EXPECT_EQ(posts.at(0).userInfo.value(QStringLiteral("note")).toString(), card->noteid());
    EXPECT_EQ(posts.at(1).name, QStringLiteral("RefreshNoteList"));
    EXPECT_EQ(posts.at(1).object, &reviewing);
}

TEST_F(ExcerptTest, NoteFromSelectionOverMergedNotes)
{
    // Stays within the first line, y falling from +5 to +1. The second excerpt does the same on
    // the next line, from -15 to -19. A selection can therefore touch one of them or both.
    selectText(1, QPointF(kLineX + 1, kLineY + 5), 1, QPointF(kLineX + 60, kLineY + 1));
    reader->highlight(nullptr);
    QlBookNote *a = reader->pdfFocusNote();
    selectText(1, QPointF(kLineX + 1, kLineY - 15), 1, QPointF(kLineX + 60, kLineY - 19));
    reader->highlight(nullptr);
    QlBookNote *b = reader->pdfFocusNote();
    ASSERT_TRUE(a && b && a != b);
    store::Context *ctx = tool()->managedObjectContext();
    // A main note with no excerpt of its own on the page. It can be the answer only by way of the
    // group id that the excerpts carry.
    auto *main = dynamic_cast<QlBookNote *>(ctx->insertNewObject("BookNote"));
    main->setNoteid("5E1F0000-0000-4000-8000-0000000000AA");
    main->setTopicid(kTopic);
    const QPointF lineOne(kLineX + 1, kLineY + 5);
    const QPointF lineTwoEnd(kLineX + 60, kLineY - 19);
    // A selection that ends on line two covers both excerpts, one that ends on line one covers the
    // first alone. Two excerpts give an answer only when they share a group, and then it is the
    // group's main note. A single excerpt answers itself even if it is merged into another. An
    // area selection does not pick up a text excerpt.
    struct Case
    {
        const char *name;
        QString aGroup, bGroup;
        QPointF end;
        bool textMode;
        QlBookNote *expected;
    } cases[] = {
        {"two different excerpts", {}, {}, lineTwoEnd, true, nullptr},
        {"two excerpts merged into one main note", main->noteid(), main->noteid(), lineTwoEnd, true, main},
        {"one excerpt merged into another", b->noteid(), {}, QPointF(kLineX + 60, kLineY + 1), true, a},
        {"area selection over a text excerpt", {}, {}, QPointF(kLineX + 60, kLineY + 1), false, nullptr},
    };
    for (const Case &c : cases) {
        // Both group ids are set in each case, empty ones included, so that nothing is left over
        // from the case before.
        a->setGroupnoteid(c.aGroup);
        b->setGroupnoteid(c.bGroup);
        PDF_Selection s{1, lineOne.x(), lineOne.y(), 1, c.end.x(), c.end.y()};
        reader->setPDFSelectionTexSelModeWholeWordExtendWidth(&s, c.textMode, true, false);
        EXPECT_EQ(reader->noteFromSelection(), c.expected) << c.name;
    }
}

// Checks which of the shared menu items the reader allows for a text selection, an area selection,
// study mode 3 and no selection. The reader is asked about each action separately, which is how
// the same list of items serves all of these.
TEST_F(ExcerptTest, SelectionMenuItemsByTool)
{
    QWidget boardView;
    boardView.resize(1000, 800);
    board.widget = &boardView;
    // Switches the tool, makes a matching selection and returns the actions the reader allows, in
    // the order of the shared item list. Each call replaces the selection left by the one before.
    auto menuFor = [&](int tool, bool text) {
        reader->setHighlightMode(tool);
        if (text)
            selectText(1, QPointF(kLineX + 1, kLineY + 5), 1, QPointF(kLineX + 150, kLineY - 20));
        else {
            PDF_Selection area{1, 100, 300, 1, 300, 450};
            reader->setPDFSelectionTexSelModeWholeWordExtendWidth(&area, false, false, false);
        }
        QStringList allowed;
        for (const ReaderMenuItem &item : BookViewController::menuItems())
            if (reader->canPerformActionWithSender(item.action, nullptr))
                allowed << item.action;
        return allowed;
    };
    const QStringList text = menuFor(1, true);
    EXPECT_EQ(text, QStringList({"highlightType1:", "highlightType2:", "highlightType3:", "highlightType4:",
                                 "textHighlight:", "speechText:", "goDictionary:", "goWiki:"}));
    const QStringList area = menuFor(2, false);
    EXPECT_TRUE(area.contains("copyOCR:"));
    EXPECT_FALSE(area.contains("goDictionary:"));
    // Study mode 3: no research, and nothing editable.
    board.study = 3;
    const QStringList exercise = menuFor(1, true);
    EXPECT_FALSE(exercise.contains("goWiki:"));
    EXPECT_FALSE(exercise.contains("highlightType1:"));
    // Copying does not change a note, so it remains possible in study mode 3.
    EXPECT_TRUE(reader->canPerformActionWithSender("copy:", nullptr));
    // No selection at all: only the two note actions are performable.
    reader->setPDFSelectionTexSelMode(nullptr, false);
    EXPECT_TRUE(reader->canPerformActionWithSender("noteHighlight:", nullptr));
    EXPECT_FALSE(reader->canPerformActionWithSender("copy:", nullptr));
    // 19 shared items, the colour items carrying swatches.
    EXPECT_EQ(BookViewController::menuItems().size(), 19);
    EXPECT_FALSE(BookViewController::menuItemImage("Color 1").isNull());
    EXPECT_TRUE(BookViewController::menuItemImage("Merge").isNull());
}

TEST_F(ExcerptTest, NoteMenuItemsWidthAndDebounce)
{
    QWidget boardView;
    // One pixel above the limit at which the four colour items are shown. At 501 they are in the
    // menu; at 500, tried further down, they are left out.
    boardView.resize(501, 800);
    board.widget = &boardView;
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    // The caller owns the menu that createMenuForNote() returns, hence the unique_ptr here and for
    // the other menus below.
    std::unique_ptr<PopupActionMenu> wide(reader->createMenuForNote(note));
    EXPECT_EQ(actionsOf(wide.get()),
              QStringList({"noteHighlight:", "goPalette:", "highStyleColor0:", "highStyleColor1:",
                           "highStyleColor2:", "highStyleColor3:", "editHashtags:", "sendHighlight:",
                           "speechHighlight:", "addToReview:", "delHighlight:", "linkNoteTo:"}));
    // "Add to Review" is greyed until the board can run the study command behind it.
    auto reviewEnabled = [](PopupActionMenu *menu) {
        for (const PopupActionMenuItemPtr &item : menu->items())
            if (item->userInfo().toString() == QLatin1String("addToReview:"))
                return item->enabled();
        // ADD_FAILURE records the failure but does not leave the function, so a value still has to
        // be returned.
        ADD_FAILURE() << "no Add to Review item";
        return true;
    };
    EXPECT_FALSE(reviewEnabled(wide.get()));
    board.studyCommands = {"addToReview:"};
    // A new menu is needed: whether an item is enabled is settled when the menu is made, and the
    // first menu does not follow the board.
    std::unique_ptr<PopupActionMenu> reviewing(reader->createMenuForNote(note));
    EXPECT_TRUE(reviewEnabled(reviewing.get()));
    boardView.resize(500, 800);
    std::unique_ptr<PopupActionMenu> narrow(reader->createMenuForNote(note));
    EXPECT_FALSE(actionsOf(narrow.get()).contains("highStyleColor0:"));
    // Not editable (exercise mode): only what does not change the note.
    board.study = 3;
    std::unique_ptr<PopupActionMenu> locked(reader->createMenuForNote(note));
    EXPECT_EQ(actionsOf(locked.get()), QStringList({"speechHighlight:"}));
    board.study = 1;
    // The menu opened for the new excerpt; a second request within 0.5 s is dropped.
    const QDateTime shown = reader->lastShowPopupActionMenu();
    ASSERT_TRUE(shown.isValid());
    reader->openNoteEditContextMenu(note);
    // The unchanged time is the sign that the request was dropped, because the time moves on
    // whenever a menu is really shown.
    EXPECT_EQ(reader->lastShowPopupActionMenu(), shown);
    QTest::qWait(520);
    reader->openNoteEditContextMenu(note);
    EXPECT_GT(reader->lastShowPopupActionMenu(), shown);
}

// Follows the colour from the default style through the focus note to the queue of recent colours.
// The steps build on each other: the note made near the start keeps the focus, and each check
// expects the fill and the queue that the earlier steps left behind.
TEST_F(ExcerptTest, ColourQueueAndDefaultStyles)
{
    UserDefaults *d = defaults();
    // Selection-menu colour: only the default style for the next excerpt, without fill.
    selectText(1, QPointF(kLineX + 1, kLineY + 5), 1, QPointF(kLineX + 150, kLineY - 20));
    reader->setColorTypeRefreshNote(2, false);
    EXPECT_EQ(d->stringForKey("default_highlightStyle"), "quills-annotation2");
    // The queue starts as 0, 1, 2, 3. Colour 2 is already in it, and choosing it does not change
    // the order.
    EXPECT_EQ(QlColorQueue::read(d), QList<int>({0, 1, 2, 3}));
    reader->highlight(nullptr);
    QlBookNote *note = reader->pdfFocusNote();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->highlight_style(), "quills-annotation2");
    // A raw colour not yet in the queue goes to the front and pushes the last one out: 9 turns 0,
    // 1, 2, 3 into 9, 0, 1, 2, and then 12 gives 12, 9, 0, 1. A colour already there, such as 1,
    // leaves the order alone. In the style name the colour is one hexadecimal digit, so 12 is
    // written as c.
    struct Case
    {
        int value;
        bool raw;
        QList<int> queue;
        const char *style;
    } cases[] = {
        {2, false, {0, 1, 2, 3}, "quills-annotation2"},  // a shortcut never reorders
        {9, true, {9, 0, 1, 2}, "quills-annotation9"},
        {1, true, {9, 0, 1, 2}, "quills-annotation1"},
        {12, true, {12, 9, 0, 1}, "quills-annotationc"},
    };
    for (const Case &c : cases) {
        reader->setColorTypeRefreshNoteRawColorType(c.value, true, c.raw);
        EXPECT_EQ(QlColorQueue::read(d), c.queue) << c.value;
        EXPECT_EQ(note->highlight_style(), c.style) << c.value;
        EXPECT_EQ(d->stringForKey("default_highlightStyle"), c.style);
    }
    reader->setFillType(2);
    // The fill goes in front of the colour digit: fill 2 with colour 12 makes 2c. The fill then
    // stays when the colour changes, so colour 3 gives 23 next and not 3.
    EXPECT_EQ(note->highlight_style(), "quills-annotation2c");
    reader->setColorTypeRefreshNoteRawColorType(3, true, true);
    EXPECT_EQ(note->highlight_style(), "quills-annotation23");
    // Locked: the note changes, the queue does not.
    d->setBoolForKey(true, "quillon_colorqueue_lock");
    const QList<int> before = QlColorQueue::read(d);
    reader->setColorTypeRefreshNoteRawColorType(7, true, true);
    EXPECT_EQ(QlColorQueue::read(d), before);
    EXPECT_EQ(note->highlight_style(), "quills-annotation27");
    // One undo step restores the style.
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    EXPECT_EQ(undo->undoActionName(), "changeNoteStyle");
    undo->undo();
    // The style goes back to the one just before the last change, 23, and not to what the note had
    // when it was made.
    EXPECT_EQ(tool()->getNoteFromId(note->noteid())->highlight_style(), "quills-annotation23");
    // A short queue is repaired when the menu swatches refresh.
    d->setObjectForKey(Archive::encode(QVariantList{5, 6, 7}), "quillon_colorqueue0");
    NotificationCenter::defaultCenter()->postNotificationName("UpdateColorQueueMenu", reader.get());
    // Three entries went in and four must come out, since the menu has four colour items to fill.
    // The check is on the length only and leaves open which colour is added.
    EXPECT_EQ(Archive::decode(d->dataForKey("quillon_colorqueue0"))->toList().size(), 4);
}

// ---- Durability: an excerpt survives a kill right after it was made ----

namespace {
// Carries the store's path from the parent test to its child process. When it is not set, the
// child test skips itself, so an ordinary run of all tests does not hang in its endless loop.
const char kKillStore[] = "CORVANELLE_EXCERPT_KILL_STORE";
}

// The half of the kill test that runs in a process of its own. It makes a text and an area
// excerpt, reports each id and then waits to be killed. It never saves explicitly, so whatever the
// parent finds was written by the making of the excerpts.
TEST(ExcerptKillChild, MakesATextAndAnAreaExcerpt)
{
    const QString path = qEnvironmentVariable(kKillStore);
    if (path.isEmpty())
        GTEST_SKIP() << "runs as the child of ExcerptKill";
    testsupport::ChildProcess::reportHome();
    readertest::StoreScope scope;
    auto opened = openMainStore(path, true);
    ASSERT_NE(opened, nullptr);
    const QString dir = QFileInfo(path).absolutePath();
    // The document is written next to the store and registered under its key, since the reader
    // finds the file of a document by that key when it opens it.
    scope.store->paths.insert(kMd5, writeTextPages(dir));
    BookViewController reader;
    reader.view()->resize(800, 1000);
    reader.view()->show();
    ASSERT_TRUE(reader.openDocument(ReaderDocument{kMd5, "text.pdf", true}, kTopic, QString(), std::nullopt));
    PDF_Selection s{1, kLineX + 1, kLineY + 5, 1, kLineX + 150, kLineY - 20};
    reader.selState().sel = s;
    reader.setPDFSelectionTexSelModeWholeWordExtendWidth(&s, true, true, false);
    reader.highlight(nullptr);
    // Reported only once highlight() has returned. The parent may kill the process at any moment
    // after the last report, so a save put off until later could be lost and the test would
    // notice.
    testsupport::ChildProcess::report("text " + reader.pdfFocusNote()->noteid().toUtf8());
    QlBookNote *area = reader.highlightWithRectPageNo(kArea, 1);
    testsupport::ChildProcess::report("area " + area->noteid().toUtf8());
    // Does not return, so no destructor and no orderly closing gets a chance to write something
    // that the excerpts themselves had left unsaved.
    for (;;)
        QThread::msleep(100);
}

// Starts the child, kills it as soon as it has reported both excerpts, and then opens the store it
// left behind. Text, picture hash and image must all be there without any help from a normal exit.
TEST(ExcerptKill, BothExcerptsAreThereWithTextPictureAndMedia)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Corvanelles.sqlite");
    QProcessEnvironment env;
    env.insert(QString::fromLatin1(kKillStore), path);
    QString textId, areaId;
    {
        testsupport::ChildProcess child("ExcerptKillChild.*", env);
        QString why;
        // Waiting for the "area " line is enough, because the child prints it after the "text "
        // line. Both ids are there when it arrives.
        ASSERT_TRUE(child.waitForLines("area ", 1, &why)) << why.toStdString();
        child.kill();
        // With no such line, value(0) gives an empty array and so an empty id, which the
        // assertions after this block report.
        textId = QString::fromUtf8(child.linesAfter("text ").value(0));
        areaId = QString::fromUtf8(child.linesAfter("area ").value(0));
    }
    ASSERT_FALSE(textId.isEmpty());
    ASSERT_FALSE(areaId.isEmpty());
    // Checked before the store is opened again, so the answer is about the file as the kill left
    // it.
    EXPECT_EQ(integrityCheck(path), "ok");
    auto opened = openMainStore(path, false);
    ASSERT_NE(opened, nullptr);
    auto tool = QlModelTool::globalInstance();
    QlBookNote *text = tool->getNoteFromId(textId);
    QlBookNote *area = tool->getNoteFromId(areaId);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(text->highlight_text().startsWith("Alpha")) << text->highlight_text().toStdString();
    const QString paint = area->highlight_pic().value("paint").toString();
    ASSERT_EQ(paint.size(), 32);
    // Media being listed under the hash is one thing and being readable is another, so the next
    // line also loads the image and checks that it is not null.
    EXPECT_TRUE(tool->hasMedia(paint));
    EXPECT_FALSE(tool->getImageFromHash(paint).isNull());
    // The model tool is global and would go on referring to a store that belongs to this test and
    // lies in its temporary directory, so it is detached before both go.
    QlModelTool::setMainStore(nullptr);
}

namespace {

// Names of notifications posted while it lives, with their user info.
struct PostRecorder
{
    // Subscribes to each name for posts from any sender. The callbacks hold a pointer to this
    // recorder, so it must stay where it is, uncopied, until its destructor unsubscribes them all
    // through the shared observer object.
    explicit PostRecorder(const QStringList &names)
    {
        for (const QString &name : names)
            NotificationCenter::defaultCenter()->addObserver(
                &observer, name, nullptr, [this, name](const Notification &n) { posts << qMakePair(name, n.userInfo); });
    }
    ~PostRecorder() { NotificationCenter::defaultCenter()->removeObserver(&observer); }
    int count(const QString &name) const
    {
        return int(std::count_if(posts.begin(), posts.end(), [&](const auto &p) { return p.first == name; }));
    }
    QObject observer;
    // Name and user info of each post in order of arrival, so a test can check the content of the
    // first as well as count them by name.
    QList<QPair<QString, QVariantMap>> posts;
};

} // namespace

TEST_F(ExcerptTest, FocusedExcerptMovesTheMapsFocusUnlessTheDraftMapStandsOnItsDraft)
{
    // A draft note with an excerpt under it, and an excerpt under no draft.
    board.addToMap = true;
    board.study = 2;
    QlBookNote *draft = textExcerpt();
    ASSERT_NE(draft, nullptr);
    // The flag makes this note the draft for what lies below it. The next excerpt is put under it
    // by way of the board's draft note and so has it as its parentDraft().
    draft->setDraft(true);
    const QString draftId = draft->noteid();
    board.draftNote = draftId;
    QlBookNote *drafted = textExcerpt();
    ASSERT_NE(drafted, nullptr);
    ASSERT_NE(drafted->parentDraft(), nullptr);
    // Without a current draft note the next excerpt is not placed below the draft, which gives a
    // note with no draft for comparison.
    board.draftNote.clear();
    QlBookNote *loose = textExcerpt();
    ASSERT_NE(loose, nullptr);
    ASSERT_EQ(loose->parentDraft(), nullptr);
    const QString draftedId = drafted->noteid(), looseId = loose->noteid();

    // The map's focus is left alone only when a draft map is open and its current note is the same
    // as the draft of the focused note. Having neither counts as the same: with no current note
    // and a note without a draft, alert is false. A current note on one side only, or a different
    // one, makes it true.
    struct Case
    {
        const char *what;
        bool draftOpen;
        QString current;
        QString note;
        bool alert;
    } cases[] = {
        {"no draft map", false, {}, draftedId, true},
        {"the map stands on the note's draft", true, draftId, draftedId, false},
        {"the map stands elsewhere", true, looseId, draftedId, true},
        {"the map has no current note, the note has a draft", true, {}, draftedId, true},
        {"the map has no current note, the note none", true, {}, looseId, false},
        {"the map stands somewhere, the note has no draft", true, draftId, looseId, true},
    };
    for (const Case &c : cases) {
        board.draftOpen = c.draftOpen;
        board.draftNote = c.current;
        reader->setPdfFocusNote(tool()->getNoteFromId(c.note));
        // Created after the focus was set, so posts sent directly by setPdfFocusNote() are not
        // counted and the single post expected below comes from delayFocusNote(). It is there as
        // soon as that call returns.
        PostRecorder rec({QStringLiteral("FocusNoteInDigestView")});
        reader->delayFocusNote();
        ASSERT_EQ(rec.posts.size(), 1) << c.what;
        const QVariantMap info = rec.posts.front().second;
        EXPECT_EQ(info.value("note").toString(), c.note) << c.what;
        EXPECT_EQ(info.value("alert").toBool(), c.alert) << c.what;
        // Both flags go together: the map may leave its present focus exactly when it is told to
        // alert.
        EXPECT_EQ(info.value("quitFocusIfNeeded").toBool(), c.alert) << c.what;
    }
}

// A note focused from outside the pages (the side notes, the outline, the map) is the one the
// pages draw focused, with its handles; the note it replaces, or a cleared focus, draws none.
TEST_F(ExcerptTest, FocusFromAnotherViewIsTheOneThePagesDrawFocused)
{
    QlBookNote *first = textExcerpt();
    ASSERT_NE(first, nullptr);
    // Begins further right than the first excerpt so that a second, separate note is made, as the
    // assertions below confirm.
    selectText(1, QPointF(kLineX + 160, kLineY + 5), 1, QPointF(kLineX + 220, kLineY - 20));
    reader->highlight(nullptr);
    QlBookNote *second = reader->pdfFocusNote();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    // Asks for the data the pages draw a note from, because the reader's own focus note could be
    // right while the drawing still marks the old one.
    const auto drawnFocused = [](QlBookNote *n) {
        return PDFPageView::selectionData(n).value(QStringLiteral("isFocus")).toBool();
    };
    // An empty id clears the focus. Coming back to the first note after that shows that clearing
    // leaves nothing behind that would stop a note from being focused again.
    struct Case
    {
        const char *what;
        QString focus;
        QlBookNote *focused; // the one drawn focused, or none
    } cases[] = {
        {"the first", first->noteid(), first},
        {"the second", second->noteid(), second},
        {"cleared", QString(), nullptr},
        {"the first again", first->noteid(), first},
    };
    for (const Case &c : cases) {
        reader->setFocusNote(c.focus, false);
        EXPECT_EQ(reader->pdfFocusNote(), c.focused) << c.what;
        EXPECT_EQ(drawnFocused(first), c.focused == first) << c.what;
        EXPECT_EQ(drawnFocused(second), c.focused == second) << c.what;
        // The page's record of what to draw puts the focused note last, over the others.
        const std::optional<QVariantMap> info = page(1)->calcRenderInfo();
        ASSERT_TRUE(info.has_value()) << c.what;
        const QVariantList notes = info->value(QStringLiteral("notesInfo")).toList();
        ASSERT_FALSE(notes.isEmpty()) << c.what;
        EXPECT_EQ(notes.last().toMap().value("userData").toMap().value("isFocus").toBool(), c.focused != nullptr)
            << c.what;
    }
}

// The document closed with an excerpt in focus and opened again: no excerpt is in focus, and
// none is drawn as if it were.
TEST_F(ExcerptTest, AReopenedDocumentDrawsNoOldFocus)
{
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    const QString id = note->noteid();
    // The same reader is used for closing and reopening, so any focus it failed to forget would
    // still be there for the new pages.
    reader->closeBook();
    ASSERT_TRUE(reader->openDocument(ReaderDocument{kMd5, QStringLiteral("text.pdf"), true}, kTopic,
                                     QString(), std::nullopt));
    EXPECT_EQ(reader->pdfFocusNote(), nullptr);
    PDFPageView *p1 = page(1);
    ASSERT_NE(p1, nullptr);
    const std::optional<QVariantMap> info = p1->calcRenderInfo();
    ASSERT_TRUE(info.has_value());
    // Guards the loop below: if no excerpt were drawn, it would have nothing to look at and the
    // check for an old focus would pass without proving anything.
    bool found = false;
    for (const QVariant &v : info->value(QStringLiteral("notesInfo")).toList()) {
        const QVariantMap data = v.toMap().value(QStringLiteral("userData")).toMap();
        found = found || !data.isEmpty();
        EXPECT_FALSE(data.value(QStringLiteral("isFocus")).toBool());
    }
    EXPECT_TRUE(found) << "the excerpt is drawn on its page";
    EXPECT_TRUE(tool()->hasNote(id));
}

// Between excerpting and drawing the pages describe their notes anew, so the focused excerpt
// shows as editable only while an excerpt tool is in use; a side note's edit ends there, not
// between two pens.
TEST_F(ExcerptTest, ToolChangesBetweenExcerptingAndDrawingRedrawTheNotes)
{
    readertest::StandInPane pane;
    ReaderHosts::shared().documentPane = [&](const QObject *) -> ReaderDocumentPane * { return &pane; };
    // The pages ask the reader which notes may be changed, as in the program.
    BookViewController::installPageNotesHost();
    // Runs however the test ends, a failed ASSERT included. The document pane hook refers to the
    // local pane, so it must not outlive this function.
    const auto unhost = qScopeGuard([] {
        ReaderHosts::shared().documentPane = nullptr;
        PageNoteHosts::shared().reader = nullptr;
    });
    QlBookNote *note = textExcerpt();
    ASSERT_NE(note, nullptr);
    PDFSelTiledView *layer = page(1)->selView();
    ASSERT_NE(layer, nullptr);
    // Tells whether the focused note is drawn as read-only. No value means that there is nothing
    // to draw yet or that no note is drawn focused, which differs from false and keeps the wait
    // below going until the pages have caught up.
    const auto readonlyDrawn = [&]() -> std::optional<bool> {
        const std::optional<QVariantMap> info = layer->renderInfo();
        if (!info)
            return std::nullopt;
        for (const QVariant &v : info->value(QStringLiteral("notesInfo")).toList())
            if (v.toMap().value("userData").toMap().value("isFocus").toBool())
                return v.toMap().value("readonly").toBool();
        return std::nullopt;
    };
    // Modes 4 and 5 are pens, 1 and 2 are excerpt tools. Each case starts from the mode of the one
    // before, so only the first and the third cross between the two groups, and those are the ones
    // that end the side note's edit.
    struct Case
    {
        const char *what;
        int mode;
        bool readonly;
        int sideEditsEnded;
    } cases[] = {
        {"to the pen", 4, true, 1},
        {"another pen", 5, true, 0},
        {"back to text", 1, false, 1},
        {"rectangle", 2, false, 0},
    };
    pane.inlineNoteId = note->noteid();
    for (const Case &c : cases) {
        // Set to zero for each case, so the number is the count of edits ended by this one change
        // of tool.
        pane.sideEditsEnded = 0;
        reader->setHighlightMode(c.mode);
        // The pages redraw a moment after the change; the side note's edit ends at once.
        EXPECT_EQ(pane.sideEditsEnded, c.sideEditsEnded) << c.what;
        WAIT_FOR(readonlyDrawn() == std::optional<bool>(c.readonly), 10000) << c.what;
    }
}

TEST_F(ExcerptTest, FocusMovedToAnotherExcerptEndsTheSideNoteEditedForTheOld)
{
    readertest::StandInPane pane;
    ReaderHosts::shared().documentPane = [&](const QObject *) -> ReaderDocumentPane * { return &pane; };
    QlBookNote *first = textExcerpt();
    ASSERT_NE(first, nullptr);
    selectText(1, QPointF(kLineX + 160, kLineY + 5), 1, QPointF(kLineX + 220, kLineY - 20));
    reader->highlight(nullptr);
    QlBookNote *second = reader->pdfFocusNote();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    // The edit ends when the focus really moves to another note and the side note being edited
    // belongs to a note other than the new one. Edited for the first with the focus going from
    // first to second gives 1; edited for the second gives 0, since that note is just being
    // focused. Clearing the focus ends nothing.
    struct Case
    {
        const char *what;
        QlBookNote *focusBefore;
        QString editedFor;
        QlBookNote *focus;
        int ended;
    } cases[] = {
        {"another note takes the focus", first, first->noteid(), second, 1},
        {"the note edited takes the focus", first, second->noteid(), second, 0},
        {"the focus stays", second, first->noteid(), second, 0},
        {"nothing is edited", first, QString(), second, 0},
        {"the focus is cleared", first, first->noteid(), nullptr, 0},
    };
    for (const Case &c : cases) {
        reader->setPdfFocusNote(c.focusBefore);
        pane.inlineNoteId = c.editedFor;
        // Zeroed after the starting focus is set, because that call can itself end an edit and
        // would be counted as well.
        pane.sideEditsEnded = 0;
        reader->setPdfFocusNote(c.focus);
        EXPECT_EQ(pane.sideEditsEnded, c.ended) << c.what;
    }
    ReaderHosts::shared().documentPane = nullptr;
}

// Tries a blank focus note and then notes with one kind of content each. Any single one of title,
// text, picture, comment or child is enough to keep the note. removeNullNote() says at once which
// note it will drop, but deletes it only after a delay.
TEST_F(ExcerptTest, RemoveNullNoteDropsOnlyABlankFocusNote)
{
    store::Context *ctx = tool()->managedObjectContext();
    const QString childId = "5E1F0000-0000-4000-8000-0000000000C1";
    auto *child = dynamic_cast<QlBookNote *>(ctx->insertNewObject("BookNote"));
    child->setNoteid(childId);
    child->setTopicid(kTopic);
    // The title keeps the child from being blank itself, and the last check of the test shows that
    // it outlived all the cases.
    child->setNotetitle("child");
    struct Case
    {
        const char *what;
        std::function<void(QlBookNote *)> fill;
        bool dropped;
    };
    const QList<Case> cases = {
        {"blank", [](QlBookNote *) {}, true},
        {"title", [](QlBookNote *n) { n->setNotetitle("A title"); }, false},
        {"excerpt text", [](QlBookNote *n) { n->setHighlight_text("Alpha"); }, false},
        {"picture", [](QlBookNote *n) { n->setHighlight_pic({{"paint", QString(32, QLatin1Char('a'))}}); }, false},
        {"comment", [](QlBookNote *n) { n->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"q_htext", "c"}}}); }, false},
        {"child", [&](QlBookNote *n) { n->setMindlinks(childId); }, false},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Numbers the ids with two digits, 01, 02 and so on, so each case has a note of its own
        // and a removal from an earlier case cannot be taken for one in this case.
        const QString id = QStringLiteral("5E1F0000-0000-4000-8000-0000000001%1").arg(++i, 2, 10, QLatin1Char('0'));
        auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject("BookNote"));
        note->setNoteid(id);
        note->setTopicid(kTopic);
        c.fill(note);
        reader->setPdfFocusNote(note);
        PostRecorder rec({"RefreshAfterDBChange"});
        QlBookNote *answer = reader->removeNullNote();
        EXPECT_EQ(answer, c.dropped ? note : nullptr);
        // Still there until the delay has passed.
        EXPECT_TRUE(tool()->hasNote(id));
        if (c.dropped) {
            WAIT_FOR(!tool()->hasNote(id), 20000);
            WAIT_FOR_EQ(rec.count("RefreshAfterDBChange"), 1, 20000);
        } else {
            // The note should stay, so there is no event to wait for. The pause gives a mistaken
            // removal time to happen before the check.
            QTest::qWait(350);
            EXPECT_TRUE(tool()->hasNote(id));
            ASSERT_EQ(rec.count("RefreshAfterDBChange"), 0);
        }
        if (c.dropped) {
            EXPECT_EQ(rec.posts.first().second.value("topicid").toString(), kTopic);
        }
    }
    EXPECT_TRUE(tool()->hasNote(childId));
}

// The note is judged blank when removeNullNote() is called and again when the delay is over.
// Without the second look, a title typed in between would be deleted along with the note.
TEST_F(ExcerptTest, RemoveNullNoteKeepsANoteWrittenInDuringTheDelay)
{
    store::Context *ctx = tool()->managedObjectContext();
    auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject("BookNote"));
    const QString id = "5E1F0000-0000-4000-8000-0000000002A1";
    note->setNoteid(id);
    note->setTopicid(kTopic);
    reader->setPdfFocusNote(note);
    ASSERT_EQ(reader->removeNullNote(), note);
    note->setNotetitle("typed just now");
    QTest::qWait(350);
    EXPECT_TRUE(tool()->hasNote(id));
}

TEST_F(ExcerptTest, ClosingDropsTheBlankFocusNoteAndRefreshesItsNotebook)
{
    store::Context *ctx = tool()->managedObjectContext();
    auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject("BookNote"));
    const QString id = "5E1F0000-0000-4000-8000-0000000003A1";
    note->setNoteid(id);
    note->setTopicid(kTopic);
    reader->setPdfFocusNote(note);
    PostRecorder rec({"RefreshAfterDBChange"});
    // The removal comes after closeBook() has returned, so it must not depend on the book still
    // being open. The refresh names the note's notebook so that views of it can drop the note.
    reader->closeBook();
    WAIT_FOR(!tool()->hasNote(id), 20000);
    WAIT_FOR_EQ(rec.count("RefreshAfterDBChange"), 1, 20000);
    EXPECT_EQ(rec.posts.first().second.value("topicid").toString(), kTopic);
}

TEST_F(ExcerptTest, MovingTheFocusOnDropsTheOldNoteOnlyWhenNothingIsInIt)
{
    store::Context *ctx = tool()->managedObjectContext();
    auto *next = dynamic_cast<QlBookNote *>(ctx->insertNewObject("BookNote"));
    next->setNoteid("5E1F0000-0000-4000-8000-0000000004FF");
    next->setTopicid(kTopic);
    // Titled so that it is not blank. It loses the focus at the end of each case and would
    // otherwise be dropped itself.
    next->setNotetitle("next");
    struct Case
    {
        const char *what;
        int startPage, endPage;
        const char *startPos, *endPos;
        std::function<void(QlBookNote *)> fill;
        bool dropped;
    };
    // Where a note lies does not count as content: blank notes go whether they cover a point, a
    // range or two pages. The last case has no title or text but does have boxes in its
    // highlights, and that is enough to keep it.
    const QList<Case> cases = {
        {"blank on one point", 1, 1, "10,10", "10,10", [](QlBookNote *) {}, true},
        {"blank over a range of one page", 1, 1, "10,10", "200,40", [](QlBookNote *) {}, true},
        {"blank over two pages", 1, 2, "10,10", "200,40", [](QlBookNote *) {}, true},
        {"titled over a range", 1, 2, "10,10", "200,40", [](QlBookNote *n) { n->setNotetitle("kept"); }, false},
        {"handwriting carrier with image boxes only", 1, 1, "0,0", "0,0",
         [](QlBookNote *n) {
             n->setHidden(true);
             n->setAnnotation(true);
             n->setHighlights({QVariantMap{{"pdf_page", 1}, {"pdf_rect", "{{10,10},{50,50}}"}}});
         },
         false},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString id = QStringLiteral("5E1F0000-0000-4000-8000-0000000004%1").arg(++i, 2, 10, QLatin1Char('0'));
        auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject("BookNote"));
        note->setNoteid(id);
        note->setTopicid(kTopic);
        note->setStartpage(c.startPage);
        note->setEndpage(c.endPage);
        note->setStartpos(QString::fromLatin1(c.startPos));
        note->setEndpos(QString::fromLatin1(c.endPos));
        c.fill(note);
        reader->setPdfFocusNote(note);
        PostRecorder rec({"RefreshAfterDBChange"});
        // Moving the focus is the whole trigger here; the test does not call removeNullNote()
        // itself.
        reader->setPdfFocusNote(next);
        if (c.dropped) {
            WAIT_FOR(!tool()->hasNote(id), 20000);
            WAIT_FOR_EQ(rec.count("RefreshAfterDBChange"), 1, 20000);
            EXPECT_EQ(rec.posts.first().second.value("topicid").toString(), kTopic);
        } else {
            QTest::qWait(350);
            EXPECT_TRUE(tool()->hasNote(id));
        }
        // Takes the focus off the shared note so that each case starts with none.
        reader->setPdfFocusNote(nullptr);
    }
    EXPECT_TRUE(tool()->hasNote(next->noteid()));
}

TEST_F(ExcerptTest, AnnotationImportIsOfferedOncePerDocumentAndOnlyWithoutNotes)
{
    PDFPageView *p1 = page(1);
    ASSERT_NE(p1, nullptr);
    // Sends the notification as page 1 would, with the page view as sender. The document is named
    // by its URL, which lets the reader tell its own file from another.
    const auto found = [&](const QString &path) {
        NotificationCenter::defaultCenter()->postNotificationName(
            "AnnotationFound", p1, {{"docURL", QUrl::fromLocalFile(path)}});
    };
    const auto alert = [&] { return reader->pagingScrollView()->findChild<QMessageBox *>("annotationImportAlert"); };
    PostRecorder rec({"CreateNoteFromPDF"});
    // Another document's page: nothing.
    found(m_dir.filePath("other.pdf"));
    EXPECT_EQ(alert(), nullptr);
    // A file that is not the open one must not use up the single offer, so the flag is still false
    // here.
    EXPECT_FALSE(reader->annotationImportPrompted());
    // This document, no notes yet: asked; yes posts the import.
    found(pdf);
    QMessageBox *box = alert();
    ASSERT_NE(box, nullptr);
    // The question may block the reader's window but not the whole application.
    EXPECT_FALSE(box->isModal() && box->windowModality() == Qt::ApplicationModal);
    QAbstractButton *yes = nullptr;
    for (QAbstractButton *b : box->buttons())
        if (b->text() == "Yes")
            yes = b;
    ASSERT_NE(yes, nullptr);
    yes->click();
    EXPECT_EQ(rec.count("CreateNoteFromPDF"), 1);
    // The answered box is only marked for deletion. Delivering the deferred deletes now removes
    // it, so the next search by name finds a box only if a new one was opened.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Once per opened document.
    found(pdf);
    EXPECT_EQ(alert(), nullptr);
    // Opened again with a note on it: never asked.
    QlBookNote *made = textExcerpt();
    ASSERT_NE(made, nullptr);
    reader->closeBook();
    tool()->savedb();
    openReader();
    EXPECT_FALSE(reader->annotationImportPrompted());
    // Fetched again, because openReader() made new pages and the old view is gone.
    p1 = page(1);
    ASSERT_NE(p1, nullptr);
    found(pdf);
    // The flag is set although no question appeared: finding notes on the document settles the
    // offer just as asking does.
    EXPECT_TRUE(reader->annotationImportPrompted());
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(rec.count("CreateNoteFromPDF"), 1);
}

TEST_F(ExcerptTest, LookUpKeySelectsTheWordUnderThePointAndHandsItOn)
{
    readertest::StandInPane pane;
    ReaderHosts::shared().documentPane = [&](const QObject *) -> ReaderDocumentPane * { return &pane; };
    QStringList looked;
    // Stands in for the program's look-up and records the words handed to it. Returning true says
    // that the word was dealt with.
    ReaderHosts::shared().lookUpWord = [&](BookViewController *, const QString &w) {
        looked << w;
        return true;
    };
    PDFPageView *p1 = page(1);
    ASSERT_NE(p1, nullptr);
    QlUIBookScrollView *sv = reader->pagingScrollView();
    // A point of the reader's view over the first word of page 1's first line.
    const auto at = [&](QPointF cvt) {
        const double z = p1->pageSize().width() > 0 ? p1->width() / p1->pageSize().width() : 1.0;
        const QPointF local = p1->cvtToView(cvt) * z;
        return reader->contentPoint(sv->mapFromGlobal(p1->mapToGlobal(local)));
    };
    const QPointF word = at(QPointF(kLineX + 3, kLineY + 3));
    const auto lookUpKey = [&](QPointF p) {
        NotificationCenter::defaultCenter()->postNotificationName(
            "QuickLookFromWindow", sv, {{"location", p}, {"window", QVariant::fromValue<QObject *>(sv)}});
    };
    struct Blocked
    {
        const char *why;
        std::function<void()> set;
        QPointF point;
    };
    // Each entry sets one obstacle. The first three use the point that works later on, so the
    // obstacle and not the place is what stops the look-up; the last uses a good state with a
    // point outside the view.
    const QList<Blocked> blocked = {
        {"note editor open", [&] { pane.editing = true; }, word},
        {"page editing", [&] { pane.pdfEdit = true; }, word},
        {"drawing mode", [&] { reader->setHighlightMode(4); }, word},
        {"outside the view", [] {}, QPointF(-50, -50)},
    };
    for (const Blocked &b : blocked) {
        SCOPED_TRACE(b.why);
        b.set();
        lookUpKey(b.point);
        EXPECT_TRUE(looked.isEmpty());
        EXPECT_FALSE(reader->pdfSelectionLst().has_value() && !reader->pdfSelectionLst()->isEmpty());
        // Lifts whichever obstacle the case set, so that the next one is tested by itself and the
        // look-up after the loop can succeed.
        pane.editing = pane.pdfEdit = false;
        reader->setHighlightMode(0);
    }
    lookUpKey(word);
    ASSERT_EQ(looked.size(), 1);
    EXPECT_TRUE(looked.first().startsWith("Alpha")) << looked.first().toStdString();
    EXPECT_FALSE(looked.first().contains(' ')); // one word, not the line
    EXPECT_TRUE(reader->pdfSelectionTexMode());
    EXPECT_EQ(reader->selState().sel.startPage, 1);
    // Another reader's window point: ignored.
    NotificationCenter::defaultCenter()->postNotificationName(
        "QuickLookFromWindow", p1, {{"location", word}, {"window", QVariant::fromValue<QObject *>(p1)}});
    // Still the one word from before, although the point was the same; only the window named in
    // the notification was different.
    EXPECT_EQ(looked.size(), 1);
    // Without a look-up installed the reader's own reference popover shows the word.
    ReaderHosts::shared().lookUpWord = nullptr;
    // Clears the selection from the first look-up, so that the selected text checked below must
    // come from the second.
    reader->setPDFSelectionTexSelMode(nullptr, false);
    lookUpKey(word);
    EXPECT_TRUE(reader->pdfSelectionTexMode());
    EXPECT_TRUE(reader->selectedText().startsWith("Alpha"));
    ASSERT_NE(reader->referencePopover(), nullptr);
    EXPECT_TRUE(reader->referencePopover()->text().startsWith("Alpha"));
    reader->dismissReference();
    // The hook refers to the local pane, so it is removed before the pane goes out of scope.
    ReaderHosts::shared().documentPane = nullptr;
}
