// SPDX-License-Identifier: AGPL-3.0-or-later
// The question index chooser driven from a test host: which parts can be chosen, the initial
// selection, the automatic part coming back, and what Save stores (an index, or one complex
// question record as the last comment), in one undo group, never past the 7-bit index.
#include "EditorFixture.h"

#include <TestWait.h>

#include <app/AppPrompts.h>
#include <db/QlUndoManager.h>
#include <editor/NoteEditorServices.h>
#include <editor/QuestionIndexViewController.h>
#include <ink/MaskEditController.h>
#include <model/QlBookNote.h>

#include <QLabel>
#include <QListWidget>
#include <QPainter>

using namespace edtest;

namespace {

// Exercises a chooser that lists a note's title, excerpt and comments as rows and lets some of
// them be picked as its question. Rows count from 0 and stored question indices from 1, so title,
// excerpt and first comment are rows 0, 1, 2 and indices 1, 2, 3, while index 0 stands for the
// automatic part. The fixture builds a note, opens a chooser on it and may install a renderer that
// pictures the chosen rows. Saving one row stores an index. Saving several needs that picture and
// appends a record whose own index becomes the note's question.
struct RecordingPrompts : AppPrompts
{
    // Answers 0 at once instead of showing a dialog, so a refused save cannot block the test; the
    // length of asked then tells how many alerts were raised.
    int runAlert(const AlertRequest &request) override
    {
        asked << request;
        return 0;
    }
    void openUrl(const QUrl &) override {}
    QList<AlertRequest> asked;
};

QVariantMap textComment(const QString &text)
{
    return {{"type", "TextNote"}, {"text", text}};
}

// The indices are question indices, not rows: {2, 4} means the excerpt and the second comment,
// which are rows 1 and 3.
QVariantMap complexRecord(const QVariantList &indices)
{
    return {{"type", "PaintNote"}, {"paint", "0123456789abcdef0123456789abcdef"},
            {"size", QSizeF(10, 10)}, {"multiquestionindices", indices}};
}

class QuestionIndex : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // The renderer is static state shared between tests. Each test starts without one and
        // calls installRenderer() if it needs pictures.
        NoteEditorServices::setQuestionPartsRenderer({});
    }
    void TearDown() override
    {
        // The chooser was given the fixture's note and tool, so it goes before the base class
        // tears its state down. The renderer is cleared as well because its lambda captures this
        // fixture.
        chooser.reset();
        NoteEditorServices::setQuestionPartsRenderer({});
        EditorFixture::TearDown();
    }
    // A titled note with an excerpt and the given comments.
    QlBookNote *makeNote(const QVariantList &comments, const QString &title = "A title")
    {
        // Title and excerpt are both filled by default, so comment i (from 0) sits in row i + 2
        // and has question index i + 3.
        QlBookNote *n = note("Q", {{"notetitle", title}, {"highlight_text", "An excerpt"}});
        n->setNotesAndUpdateMediaList(comments);
        save();
        return n;
    }
    // Replaces any earlier chooser, which leaves pointers from a previous call dangling. Tests
    // call it again after changing the note, to see the selection a newly opened chooser takes
    // from it.
    QuestionIndexViewController *show(QlBookNote *n)
    {
        chooser = std::make_unique<QuestionIndexViewController>();
        chooser->setNote(n);
        chooser->setModelTool(tool());
        chooser->setPrompts(prompts);
        chooser->view()->show();
        QCoreApplication::processEvents();
        return chooser.get();
    }
    void installRenderer()
    {
        // Every call is logged in rendered. The picture is 40 wide and 20 high per row, and the
        // hue follows the row number, so rows 1 and 3 give different colours (60 and 180) and the
        // picture's height shows how many parts went in.
        NoteEditorServices::setQuestionPartsRenderer([this](QlBookNote *, const QList<int> &rows, QlModelTool *) {
            rendered << rows;
            // A stand-in node picture: one band per chosen row.
            QImage image(40, 20 * int(rows.size()), QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter p(&image);
            for (int i = 0; i < rows.size(); ++i)
                p.fillRect(QRect(2, 20 * i + 2, 36, 16), QColor::fromHsv(60 * rows[i] % 360, 120, 230));
            return image;
        });
    }

    std::unique_ptr<QuestionIndexViewController> chooser;
    std::shared_ptr<RecordingPrompts> prompts = std::make_shared<RecordingPrompts>();
    QList<QList<int>> rendered;
};

} // namespace

TEST(QuestionIndexRows, OnlyPartsWithContentCanBeChosen)
{
    const struct
    {
        const char *name;
        QVariant part;
        double height;
    } cases[] = {
        {"none", QVariant(), 0},
        {"emptyText", QString(""), 0},
        {"text", QString("What is a cell?"), 80},
        {"noteLink", QString("see corvanelle3app://note/AB-12$x here"), 0},
        {"oldNoteLink", QString("corvanelleapp://note/XYZ"), 0},
        {"otherLink", QString("corvanelle3app://book/XYZ"), 80},
        {"picture", QVariantMap{{"type", "PaintNote"}, {"paint", "h"}}, 80},
        {"complexRecord", complexRecord({1, 2}), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QuestionIndexViewController::heightForPart(c.part), c.height) << c.name;
}

TEST_F(QuestionIndex, OpensOnTheStoredQuestionOrTheAutomaticPart)
{
    QlBookNote *n = makeNote({textComment("one"), textComment("two")});
    ASSERT_EQ(show(n)->rowCount(), 4);
    EXPECT_EQ(chooser->selectedRows(), QList<int>{0}) << "the automatic part: the title";

    n->setQuestionIndex(4);
    EXPECT_EQ(show(n)->selectedRows(), QList<int>{3});

    // A record restores its parts; an index beyond the rows is passed over.
    n->setNotesAndUpdateMediaList({textComment("one"), textComment("two"), complexRecord({2, 4, 9})});
    // With three comments the rows are 0 to 4, and index 5 is row 4, the record itself. Its
    // indices 2 and 4 select rows 1 and 3; index 9 would be row 8, which does not exist.
    n->setQuestionIndex(5);
    EXPECT_EQ(show(n)->selectedRows(), (QList<int>{1, 3}));
    // The record's own row is hidden and cannot be chosen.
    EXPECT_TRUE(chooser->tableView()->isRowHidden(4));
    chooser->selectRow(4, true);
    EXPECT_EQ(chooser->selectedRows(), (QList<int>{1, 3}));
}

TEST_F(QuestionIndex, DeselectingTheLastPartBringsBackTheAutomaticOneLater)
{
    QlBookNote *n = makeNote({textComment("one")});
    n->setQuestionIndex(3);
    show(n);
    ASSERT_EQ(chooser->selectedRows(), QList<int>{2});
    QElapsedTimer sinceDeselected;
    // Started before the deselection, so the time read from it is no shorter than the time the
    // chooser has been waiting.
    sinceDeselected.start();
    chooser->tableView()->item(2)->setSelected(false);
    EXPECT_TRUE(chooser->selectedRows().isEmpty());
    QTest::qWait(200);
    EXPECT_BEFORE_DELAY(sinceDeselected, 500, chooser->selectedRows().isEmpty());
    WAIT_FOR_EQ(chooser->selectedRows(), QList<int>{0}, 20000);
}

// One row of the save table. For a refused save, index and storedComments hold the note's values
// from before, since nothing may change.
struct SaveCase
{
    const char *name;
    int comments;        // text comments of the note
    bool record;         // the note holds a record as its last comment (question index points at it)
    QList<int> rows;     // selected rows
    bool renderer;
    bool saved;
    int index;           // question index afterwards
    int storedComments;  // comment list length afterwards
    QVariantList parts;  // the appended record's part indices (empty: no record afterwards)
};

class QuestionSave : public QuestionIndex, public testing::WithParamInterface<SaveCase>
{
};

TEST_P(QuestionSave, StoresAnIndexOrOneRecordInOneUndo)
{
    const SaveCase &c = GetParam();
    QVariantList comments;
    for (int i = 0; i < c.comments; ++i)
        comments << textComment(QStringLiteral("comment %1").arg(i));
    // At list position 1 the record is row 3, hence index 4 below. Comments after it move down one
    // row while it is there.
    if (c.record)
        comments.insert(1, complexRecord({1, 2})); // stored inside the list, not last
    QlBookNote *n = makeNote(comments);
    if (c.record) {
        ASSERT_TRUE(n->setQuestionIndex(4));
    }
    save();
    const int indexBefore = n->questionIndex();
    const QVariantList listBefore = n->notes();
    if (c.renderer)
        installRenderer();
    show(n);
    // The chooser opens with a part already selected, and selectRow() adds to the selection, so
    // without this the opening part would be saved too.
    chooser->tableView()->clearSelection();
    for (int r : c.rows)
        chooser->selectRow(r, true);
    ASSERT_EQ(chooser->selectedRows(), c.rows);

    // Created after the setup, so it counts just the posts of the save: three in total when it
    // succeeds, none when it is refused.
    Recorder rec({"ReloadDigestNotes", "RefreshAfterDBChange", "QuestionSaved"});
    bool dismissed = false;
    QObject::connect(chooser.get(), &QuestionIndexViewController::dismissed, [&] { dismissed = true; });
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    EXPECT_EQ(chooser->saveQuestion(), c.saved);
    EXPECT_EQ(dismissed, c.saved);
    EXPECT_EQ(rec.posts.size(), c.saved ? 3 : 0);
    EXPECT_EQ(prompts->asked.size(), c.saved ? 0 : 1);
    EXPECT_EQ(n->questionIndex(), c.index);
    EXPECT_EQ(n->notes().size(), c.storedComments);
    const QVariantMap record = n->complexQuestion();
    EXPECT_EQ(record.value("multiquestionindices").toList(), c.parts);
    if (!c.parts.isEmpty()) {
        EXPECT_EQ(n->notes().last().toMap(), record) << "the record goes last";
        // The last of n comments has index n + 2: with three stored comments the record is at
        // index 5.
        EXPECT_EQ(n->questionIndex(), n->notes().size() + 2);
        EXPECT_TRUE(tool()->hasMedia(record.value("paint").toString()));
        EXPECT_EQ(record.value("size").toSizeF(), QSizeF(40, 20 * c.rows.size()));
    }
    if (!c.saved)
        return;
    ASSERT_TRUE(undo->canUndo());
    EXPECT_EQ(undo->undoActionName(), "changeQuestionIndex");
    // A single undo must bring back both the index and the comment list, including a record that
    // the save removed or replaced.
    undo->undo();
    EXPECT_EQ(n->questionIndex(), indexBefore);
    EXPECT_EQ(n->notes(), listBefore);
}

// In oneCommentOverARecord, row 4 is list position 2 because the record sits at 1; once the record
// is gone the same comment is at position 1, index 4. The limit cases straddle 127: after 124
// comments a record gets index 127, after 125 it would get 128 and the save is refused.
// recordPastTheIndexLimit has a renderer, so a lacking picture cannot be the cause. Case names
// become test names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Chooser, QuestionSave,
    testing::Values(
        SaveCase{"automaticPartStoresZero", 2, false, {0}, false, true, 0, 2, {}},
        SaveCase{"oneComment", 2, false, {3}, false, true, 4, 2, {}},
        SaveCase{"excerpt", 2, false, {1}, false, true, 2, 2, {}},
        // Over a record: the record goes and the comment's index counts without it.
        SaveCase{"oneCommentOverARecord", 3, true, {4}, false, true, 4, 3, {}},
        SaveCase{"twoParts", 2, false, {1, 3}, true, true, 5, 3, {2, 4}},
        SaveCase{"twoPartsReplaceTheRecord", 3, true, {0, 4}, true, true, 6, 4, {1, 4}},
        SaveCase{"twoPartsWithoutAPicture", 2, false, {1, 3}, false, false, 0, 2, {}},
        // 125 comments: the record's index would be 128.
        SaveCase{"recordPastTheIndexLimit", 125, false, {1, 2}, true, false, 0, 125, {}},
        SaveCase{"recordAtTheIndexLimit", 124, false, {1, 2}, true, true, 127, 125, {2, 3}},
        SaveCase{"commentPastTheIndexLimit", 126, false, {127}, false, false, 0, 126, {}},
        SaveCase{"commentAtTheIndexLimit", 126, false, {126}, false, true, 127, 126, {}}),
    [](const testing::TestParamInfo<SaveCase> &i) { return std::string(i.param.name); });

TEST_F(QuestionIndex, CloseSavesNothing)
{
    QlBookNote *n = makeNote({textComment("one")});
    show(n);
    chooser->selectRow(2, true);
    bool dismissed = false;
    QObject::connect(chooser.get(), &QuestionIndexViewController::dismissed, [&] { dismissed = true; });
    chooser->dismissModalViewController();
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(n->questionIndex(), 0);
}

TEST_F(QuestionIndex, ThePreviewShowsTheChosenPartsOrSaysItIsNotAvailable)
{
    QlBookNote *n = makeNote({textComment("one")});
    show(n);
    // Looks the label up afresh on each poll, so the wait also covers a label that is not there
    // yet.
    const auto preview = [&] { return chooser->view()->findChild<QLabel *>("questionPreview"); };
    WAIT_FOR(preview() && !preview()->text().isEmpty(), 20000);
    installRenderer();
    chooser->selectRow(2, true);
    // Row 0 is the automatic part selected on opening, and row 2 joins it. No events are processed
    // in between, so selectRow() must have rendered before it returned.
    EXPECT_EQ(rendered.last(), (QList<int>{0, 2}));
    ASSERT_NE(chooser->maskEditor(), nullptr);
    EXPECT_FALSE(chooser->maskEditor()->image().isNull());
    EXPECT_TRUE(chooser->maskEditor()->view()->isVisible());
    const QString folder = qEnvironmentVariable("EDITOR_REVIEW_SCREENS");
    if (!folder.isEmpty())
        chooser->view()->grab().save(folder + "/question-chooser.png");
}

TEST_F(QuestionIndex, MasksDrawnOverThePreviewAreStoredAndBlurredIntoThePicture)
{
    QlBookNote *n = makeNote({textComment("one")});
    installRenderer();
    show(n);
    chooser->selectRow(2, true);
    ASSERT_NE(chooser->maskEditor(), nullptr);
    const QImage plain = chooser->questionImage();
    ASSERT_FALSE(plain.isNull());
    // The picture has two bands, for rows 0 and 2, at heights 2 to 17 and 22 to 37. The mask ends
    // at 12, so the point (20, 8) lies inside it and (20, 30) in the uncovered second band. The
    // mask also takes in the white margin above the first band, which gives the blur a second
    // colour to mix in.
    const QVariantList masks{QVariantMap{{"selLst", QVariantList{QVariantMap{{"rect", QRectF(0, 0, 40, 12)}}}}}};
    chooser->maskEditor()->setMasks(masks);
    EXPECT_EQ(chooser->masks(), masks);
    const QImage covered = chooser->questionImage();
    EXPECT_EQ(covered.size(), plain.size());
    EXPECT_NE(covered.pixel(20, 8), plain.pixel(20, 8)) << "blurred inside the mask";
    EXPECT_EQ(covered.pixel(20, 30), plain.pixel(20, 30)) << "untouched outside";

    ASSERT_TRUE(chooser->saveQuestion());
    const QVariantMap record = n->complexQuestion();
    EXPECT_EQ(record.value("masks").toList(), masks);
    // Reads the picture back through the record's hash, to show that the blurred image is what was
    // stored, not the plain one with masks kept beside it.
    const QImage stored = QImage::fromData(tool()->getMediaFromHash(record.value("paint").toString()));
    EXPECT_EQ(stored.pixel(20, 8), covered.pixel(20, 8));
}
