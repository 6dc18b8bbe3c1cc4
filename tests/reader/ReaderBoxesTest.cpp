// SPDX-License-Identifier: AGPL-3.0-or-later
// Boxes, rect cuts, the annotation long press and pen input on the pages of an open document
// in a notebook store: what is stored (and undone), what is selected, and what the handwriting
// layer receives.
#include "SelectionFixtures.h"
#include "StandInPane.h"
#include "ReaderStandIns.h"

#include <UnlaunchedApp.h>
#include <app/AppDelegate.h>

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBookNote.h>
#include <model/QlStrokeRecord.h>
#include <pageview/AnnotTextBackView.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <pageview/PageNoteHosts.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/text/Rtf.h>
#include <platform/text/TextAttributes.h>
#include <reader/QlUIBookScrollView.h>
#include <reader/ReaderBoxFrames.h>
#include <reader/ReaderDrawPan.h>
#include <reader/ReaderInk.h>
#include <reader/ReaderPictureFiles.h>
#include <reader/ReaderServices.h>
#include <widgets/PopupActionMenu.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextDocument>
#include <QToolButton>
#include <QTest>
#include <TestWait.h>

#include <cmath>
#include <functional>

using namespace seltest;

namespace {

// Handed to the reader as its study board by the fixture. The mode can be written so that one test
// can walk through several study modes without opening the reader again; the strokes test uses 0,
// 1 and 2.
class ModeBoard final : public StandInBoard
{
public:
    int mode = 1;
    int studyMode() const override { return mode; }
    int displayMode() const override { return 0; }
};

// A handwriting layer that records what reaches it and makes one stroke per finished sequence.
class RecordingLayer final : public StandInInkLayer
{
public:
    // With true here an eraser stroke is expected to give the previous tool back when it ends,
    // which the draw pan test reads from the pane.
    bool autoDeselectEraser() const override { return true; }
    // A new sequence replaces the points but adds to the calls. The points thus describe the last
    // sequence alone, while the calls run on until a test clears them.
    void touchesBegan(const QPointF &p, QWidget *) override { calls << "began"; points = {p}; }
    void touchesMoved(const QPointF &p, QWidget *) override
    {
        calls << "moved";
        points << p;
    }
    void touchesEnded(const QPointF &p, QWidget *) override
    {
        calls << "ended";
        points << p;
    }
    void touchesCancelled() override { calls << "cancelled"; }
    void drawTempAction() override { calls << "temp"; }
    // Hands the prepared action over once. It is emptied afterwards so that a second finished
    // stroke does not store the first one again, and with nothing prepared the call is recorded
    // but no action results. Tests that look at the order of calls leave it empty; tests that look
    // at stored ink fill it before they lift the pen.
    void cacheDrawActionList() override
    {
        calls << "cache";
        if (next.isEmpty())
            return;
        actions << next;
        next.clear();
    }
    void clearTempAction() override { calls << "clearTemp"; }

    QStringList calls;
    QList<QPointF> points;
    QVariantMap next; // the action the next finished stroke makes
};

// Type 2 is the pen, and the stylus flag is derived from it so that the two can't disagree. The
// defaults make a finger at (100, 100).
GesturePointer finger(int id, QPointF pos = {100, 100}, int type = 0)
{
    GesturePointer p;
    p.id = id;
    p.pos = pos;
    p.touchType = type;
    p.stylus = type == 2;
    return p;
}

// Builds a stroke of one even weight, with the bounds computed from the same points and weights.
// Tests compare whole stored records with this map, so a key added or dropped here changes what
// counts as an untouched stroke. Points and weights are given in their encoded form alone, under
// the zipped keys.
QVariantMap strokeRecord(const QVector<QPointF> &points, double w, const QString &color = QStringLiteral("1 0 0 1"))
{
    const QVector<double> weights(points.size(), w);
    return {{QStringLiteral("type"), QStringLiteral("SketchNote")},
            {QStringLiteral("subType"), QStringLiteral("Stroke")},
            {QStringLiteral("points_zipped"), QlStrokeRecord::encodePoints(points)},
            {QStringLiteral("weights_zipped"), QlStrokeRecord::encodeWeights(weights)},
            {QStringLiteral("color"), color},
            {QStringLiteral("rect"), QlStrokeRecord::bounds(points, weights)},
            {QStringLiteral("max_weight"), w}};
}

// A pan the test moves by hand, its location given in the reader window's coordinates.
class HandPan final : public GestureRecognizer
{
public:
    void go(State state, QPointF at)
    {
        // The place goes in before the state, so that whatever reads the pan once its state has
        // changed finds the new point and not the one before it.
        setLocation(at);
        setState(state);
    }
};

// Opens a reader on a document for each test and stands in for the pane and the study board around
// it. Tests make boxes at page coordinates, act on them through the reader, then read the store
// back; the two counters below catch what is announced on the way. Selection state lives in the
// reader, stored state in the notes, and most tests check both.
class ReaderBoxesTest : public ExcerptFixture
{
protected:
    void SetUp() override
    {
        ExcerptFixture::SetUp();
        // The hooks return the addresses of members of this fixture, so they must be taken out
        // again before the fixture goes. Tests steer the reader by writing the flags of the pane
        // and the mode of the board, which the reader then sees through these hooks.
        ReaderHosts::shared().documentPane = [this](const QObject *) -> ReaderDocumentPane * { return &pane; };
        ReaderHosts::shared().studyBoard = [this](const QObject *) -> ReaderStudyBoard * { return &board; };
        NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("AnnotationsDirty"), nullptr,
                                                         [this](const Notification &) { ++dirtyPosts; });
        NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("ShowHUD"), nullptr,
                                                         [this](const Notification &n) { huds << n.userInfo; });
    }
    void TearDown() override
    {
        // The observer goes first, so that nothing posted while the reader closes reaches the
        // counters. The layer maker and the picture chooser are reset because tests install
        // lambdas that hold references to their own locals, which are gone by now.
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        ReaderInk::setLayerMaker({});
        ReaderPictureFiles::setChooser({});
        PageNoteHosts::shared().reader = nullptr;
        // The reader is destroyed while the pane and board hooks still answer, since it may ask
        // for them as it closes. The hooks are cleared after it and before the base class takes
        // its own parts down.
        reader.reset();
        ReaderHosts::shared().documentPane = nullptr;
        ReaderHosts::shared().studyBoard = nullptr;
        ExcerptFixture::TearDown();
    }
    std::shared_ptr<QlModelTool> tool() { return QlModelTool::globalInstance(); }
    PDFPageView *page(int n)
    {
        // Null when the page is not among those the reader keeps at the moment. Some tests rely on
        // that to tell that a page has left, so the result has to be checked wherever pages
        // scroll.
        PDFPageScrollView *p = reader->pageViewOfPageNo(n);
        return p ? p->imageView() : nullptr;
    }
    // A left-button mouse event at a screen point, sent to page 1 with a clock that runs on,
    // as the pointer gives them.
    void mouse(QEvent::Type type, QPoint global, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = page(1);
        const QPointF local = target->mapFromGlobal(global);
        // On a release the button that went up must no longer be among the buttons held, as Qt
        // reports it; in a press or a move it is. The position is given both in the target's
        // coordinates and on the screen, since a drag that moves the target changes the one and
        // not the other.
        QMouseEvent e(type, local, global, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, modifiers);
        e.setTimestamp(m_clock += 16);
        QApplication::sendEvent(target, &e);
    }
    ulong m_clock = 1000;
    // A page point (page coordinates) as a point of the reader's view.
    QPointF at(int pageNo, QPointF cvt)
    {
        PDFPageView *v = page(pageNo);
        // Page coordinates go to page-view units, then by z to widget pixels, over the screen to
        // the scroll view, and from there to content coordinates. Going through the real widgets
        // keeps this right at any zoom, scroll position or page layout, but the page has to be
        // shown: a null page is not handled here.
        const double z = v->width() / v->pageSize().width();
        const QPointF pv = v->cvtToView(cvt) * z;
        return reader->contentPoint(reader->pagingScrollView()->mapFromGlobal(v->mapToGlobal(pv)));
    }
    // Normalised because page coordinates run upwards: (100, 500) and (300, 450) are the top left
    // and bottom right of a box 200 wide and 50 high. On a turned page the two corners may swap
    // sides as well.
    QRectF contentRect(int pageNo, QPointF a, QPointF b) { return QRectF(at(pageNo, a), at(pageNo, b)).normalized(); }
    // Saves first, then reads the notes of the page that hold annotations, so excerpts on the same
    // page are left out. Entries keep their stored order, on which the tests lean when they take
    // the first or the last one or compare a subIndex.
    QList<QVariantMap> storedComments(int pageNo, const QString &subType)
    {
        tool()->savedb();
        QList<QVariantMap> out;
        for (QlBookNote *n : reader->notesOfPage(pageNo))
            if (PDFPageView::isPageAnnotationNote(n))
                for (const QVariant &c : n->notes())
                    if (c.toMap().value("subType").toString() == subType)
                        out << c.toMap();
        return out;
    }
    // Picture boxes are kept among a note's highlights, not among its comments, and need no
    // subtype to be told apart. A text box is therefore never counted here, nor a picture box in
    // the function above.
    QList<QVariantMap> storedImageBoxes(int pageNo)
    {
        tool()->savedb();
        QList<QVariantMap> out;
        for (QlBookNote *n : reader->notesOfPage(pageNo))
            if (PDFPageView::isPageAnnotationNote(n))
                for (const QVariant &c : n->highlights())
                    out << c.toMap();
        return out;
    }
    // Draws the pages' marks anew from the store and lets the queued events run, so that what a
    // test stored just before can be met by the next press or cut.
    void refreshPages()
    {
        reader->RefreshHighlights({});
        QApplication::processEvents();
    }

    readertest::StandInPane pane;
    ModeBoard board;
    QObject observer;
    int dirtyPosts = 0;
    QList<QVariantMap> huds;
};

} // namespace

// Creating a box does three things at once: it stores the box, selects it and puts its frame on
// the page. The test takes them in turn, then closes the box, which only ends the selection, and
// undoes the one step that made it. The stored keys are compared as a whole list, so an extra key
// written to the record fails here too.
TEST_F(ReaderBoxesTest, TextBoxIsStoredInOneUndoStepAndShownUnderItsFrame)
{
    reader->setHighlightMode(4);
    ASSERT_TRUE(reader->createTextBoxFromRectEdit(contentRect(1, {100, 500}, {300, 450}), false));
    const QList<QVariantMap> stored = storedComments(1, "TextBox");
    ASSERT_EQ(stored.size(), 1);
    QStringList keys = stored.first().keys();
    keys.sort();
    EXPECT_EQ(keys, QStringList({"rect", "rotation", "rtf", "subType", "type"}));
    EXPECT_EQ(stored.first().value("rotation").toInt(), 0);
    const QRectF r = stored.first().value("rect").toRectF();
    EXPECT_NEAR(r.width(), 200, 1);
    EXPECT_NEAR(r.height(), 50, 1);
    EXPECT_TRUE(Rtf::read(stored.first().value("rtf").toByteArray()).ok());
    // One post for one box: storing the record and its text must not announce itself twice. Other
    // tests use the same counter to count stored changes.
    EXPECT_EQ(dirtyPosts, 1);
    // Selected for moving: the record names its note and place, and its frame is on the page.
    const QVariantMap sel = reader->editingTextBoxRecord();
    EXPECT_EQ(sel.value("subIndex").toInt(), 0);
    EXPECT_NE(sel.value("note").value<QlBookNote *>(), nullptr);
    ASSERT_NE(reader->editingTextBoxFrame(), nullptr);
    EXPECT_EQ(reader->editingTextBoxFrame()->parentWidget(), page(1));
    EXPECT_FALSE(reader->canDrawAnnotations()) << "no ink while a box is selected";
    // The page views reach the same record through their notes host.
    BookViewController::installPageNotesHost();
    PageNotesReader *host = PageNoteHosts::readerFor(page(1));
    ASSERT_EQ(host, static_cast<PageNotesReader *>(reader.get()));
    EXPECT_TRUE(host->editingTextBox().contains("editingView"));
    EXPECT_EQ(host->currTopicId(), kTopic);
    EXPECT_TRUE(host->documentPathForPageNo(1).endsWith("text.pdf"));
    EXPECT_TRUE(host->isNoteEditableInBookView(nullptr));

    reader->closeTextBox();
    EXPECT_TRUE(reader->editingTextBoxRecord().isEmpty());
    EXPECT_TRUE(reader->canDrawAnnotations());
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    // Closing must not have added a step of its own. The step on top is still the creation, and a
    // single undo empties the page.
    ASSERT_TRUE(undo->canUndo());
    EXPECT_EQ(undo->undoActionName(), "sketchAnnotation");
    undo->undo();
    EXPECT_TRUE(storedComments(1, "TextBox").isEmpty());
}

// The text editor opened over a new box lies over the box, not over the handles around it, and
// the box grows with the lines typed into it, as it is then stored.
TEST_F(ReaderBoxesTest, TheTextEditorLiesOverItsBoxAndTheBoxGrowsWithItsLines)
{
    reader->setHighlightMode(4);
    ASSERT_TRUE(reader->createTextBoxFromRectEdit(contentRect(1, {100, 500}, {300, 450}), true));
    auto *frame = qobject_cast<ResizeTextBoxView *>(reader->editingTextBoxFrame());
    ASSERT_NE(frame, nullptr);
    AnnotTextBackView *editor = page(1)->editBackView();
    ASSERT_NE(editor, nullptr);
    // The frame's widget reaches beyond the box to make room for the buttons and the handle, so
    // the editor is compared with the border inside it. Both are taken in screen coordinates
    // because they need not share a parent.
    QWidget *box = frame->borderV();
    const QRect onBox(box->mapToGlobal(QPoint(0, 0)), box->size());
    const QRect container(editor->containerView()->mapToGlobal(QPoint(0, 0)),
                          editor->containerView()->size());
    EXPECT_LE((container.topLeft() - onBox.topLeft()).manhattanLength(), 2)
        << "the editor stands at " << container.x() << "," << container.y() << ", the box at "
        << onBox.x() << "," << onBox.y();
    EXPECT_NEAR(container.width(), onBox.width(), 2);

    const double before = frame->boxFrame().height();
    QTextEdit *text = page(1)->editingTextView();
    ASSERT_NE(text, nullptr);
    text->selectAll();
    text->insertPlainText(QStringLiteral("one\ntwo\nthree\nfour\nfive"));
    // Read while the editor is still open: the frame grows with the typing, not at the end of it.
    // The five lines need well over 1.5 times the 50 points the box was made with, and the stored
    // height is held to the same bound after the editor is closed.
    const double grown = frame->boxFrame().height();
    EXPECT_GT(grown, before * 1.5) << "the box stayed " << before << " high for five lines";
    EXPECT_NEAR(editor->containerView()->height(), box->height(), 2);
    page(1)->resignTextBox();
    QApplication::processEvents();
    const QList<QVariantMap> stored = storedComments(1, "TextBox");
    ASSERT_EQ(stored.size(), 1);
    EXPECT_GT(stored.first().value("rect").toRectF().height(), 50 * 1.5)
        << "the grown box was stored " << stored.first().value("rect").toRectF().height()
        << " high";
}

// A text box being typed into ends with its editor when the tools change between drawing and
// excerpting, or when the pane closes it (as before an undo): the words typed stay in the box
// and no editor is left over a box nothing selects. A change within the drawing tools keeps it.
TEST_F(ReaderBoxesTest, ClosingATypedTextBoxEndsItsEditorAndKeepsItsWords)
{
    struct Case
    {
        const char *name;
        std::function<void()> act;
        bool closes;
    };
    const QList<Case> cases{
        {"to an excerpt tool", [&] { reader->setHighlightMode(1); }, true},
        {"the pane's close", [&] { reader->closeTextBox(); }, true},
        {"another drawing tool", [&] { reader->setHighlightMode(5); }, false},
    };
    int stored = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reader->setHighlightMode(4);
        // Each case gets its own strip of the page, from 600 to 560, then 540 to 500, then 480 to
        // 440. The boxes do not overlap, and those of earlier cases stay stored for the count at
        // the end of the loop.
        const double top = 600 - 60 * stored;
        ASSERT_TRUE(reader->createTextBoxFromRectEdit(contentRect(1, {100, top}, {300, top - 40}), true));
        ++stored;
        QTextEdit *text = page(1)->editingTextView();
        ASSERT_NE(text, nullptr);
        text->selectAll();
        text->insertPlainText(QString::fromLatin1(c.name));
        c.act();
        QApplication::processEvents();
        // The editor, the selection record and the frame have to go or stay together. A record
        // without an editor would keep the pen from drawing, and an editor without a record would
        // be left over a box that nothing selects.
        EXPECT_EQ(page(1)->isEditingTextBox(), !c.closes);
        EXPECT_EQ(reader->editingTextBoxRecord().isEmpty(), c.closes);
        EXPECT_EQ(reader->editingTextBoxFrame() == nullptr, c.closes);
        // The case that keeps its editor is finished by hand, which stores its words, so that all
        // the cases meet the same check below.
        if (!c.closes) {
            page(1)->resignTextBox();
            reader->closeTextBox();
            QApplication::processEvents();
        }
        QStringList words;
        for (const QVariantMap &box : storedComments(1, "TextBox")) {
            Result<AttributedString> back = Rtf::read(box.value("rtf").toByteArray());
            ASSERT_TRUE(back.ok());
            words << back.value().string();
        }
        EXPECT_TRUE(words.contains(QString::fromLatin1(c.name))) << words.join('|').toStdString();
        // The count grows by one per case: 1, 2, 3. Closing an editor may therefore neither drop a
        // box nor write the typed words into a second one.
        EXPECT_EQ(words.size(), stored);
    }
    // The picture box and the cut go with the drawing tools too.
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    reader->setHighlightMode(4);
    ASSERT_TRUE(reader->createImageBoxFromRectImage(contentRect(1, {350, 600}, {450, 500}), picture));
    ASSERT_NE(reader->editingImageBoxFrame(), nullptr);
    reader->setHighlightMode(2);
    EXPECT_TRUE(reader->editingImageBoxRecord().isEmpty());
    EXPECT_EQ(reader->editingImageBoxFrame(), nullptr);
}

// Page 4 is shown turned. A box made on it is upright on the screen, so the record has to carry
// the 90 degrees by which the page is turned; on page 1 the first test expects 0.
TEST_F(ReaderBoxesTest, TextBoxOnATurnedPageStoresTheTurn)
{
    reader->scrollToPage(4);
    reader->tilePages();
    QApplication::processEvents();
    // The page views are made as the pages are tiled, so the jump, the tiling and the queued
    // events have to come before anything asks for page 4.
    ASSERT_NE(page(4), nullptr);
    ASSERT_TRUE(reader->createTextBoxFromRectEdit(contentRect(4, {200, 300}, {260, 200}), false));
    const QList<QVariantMap> stored = storedComments(4, "TextBox");
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().value("rotation").toInt(), 90);
}

// A box begun by a page's right edge, upright or turned, is stored on the page as it shows: it
// does not reach over the gutter or the window's edge.
TEST_F(ReaderBoxesTest, ATextBoxBegunByThePageEdgeLiesOnThePage)
{
    for (const int pageNo : {1, 4}) {
        SCOPED_TRACE(pageNo);
        reader->scrollToPage(pageNo);
        reader->tilePages();
        QApplication::processEvents();
        PDFPageView *v = page(pageNo);
        ASSERT_NE(v, nullptr);
        const QRectF media = v->cvtPageRect();
        const QRectF shown = contentRect(pageNo, media.topLeft(), media.bottomRight());
        // Begins 10 points before the right edge and asks for half the page's width. On a page
        // shown 600 wide that is 300 from x = 590. Only 10 would fit, so a third is kept, 100, and
        // the box is moved left to start at 500 and end at 600. The checks below allow for a point
        // or two of rounding.
        const QRectF begun(shown.right() - 10, shown.center().y(), shown.width() / 2, 30);
        const int before = int(storedComments(pageNo, "TextBox").size());
        ASSERT_TRUE(reader->createTextBoxFromRectEdit(begun, false));
        // Closed before the store is read, so that the next page starts with nothing selected. The
        // count taken before is compared because the new record is expected to be the last one on
        // its page.
        reader->closeTextBox();
        const QList<QVariantMap> stored = storedComments(pageNo, "TextBox");
        ASSERT_EQ(stored.size(), before + 1);
        const QRectF r = stored.last().value("rect").toRectF();
        const QRectF box = contentRect(pageNo, r.topLeft(), r.bottomRight());
        EXPECT_LE(box.right(), shown.right() + 1);
        EXPECT_GE(box.left(), shown.left() - 1);
        EXPECT_NEAR(box.width(), begun.width() / 3, 2) << "a third of its width kept";
        EXPECT_NEAR(box.top(), begun.top(), 1) << "at the height it was begun";
    }
}

TEST_F(ReaderBoxesTest, ImageBoxKeepsThePictureProportionsAndItsMediaOnce)
{
    QImage picture(400, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QRectF place = contentRect(1, {100, 600}, {300, 500});
    ASSERT_TRUE(reader->createImageBoxFromRectImage(place, picture));
    // The same picture again, 200 content points further on. The two boxes differ in their place
    // but share the media: both name the same hash, and the store holds one object under it.
    ASSERT_TRUE(reader->createImageBoxFromRectImage(place.translated(0, 200), picture));
    const QList<QVariantMap> boxes = storedImageBoxes(1);
    ASSERT_EQ(boxes.size(), 2);
    const QRectF r = boxes.first().value("pdf_rect").toRectF();
    // The picture is 400 x 200, so the stored rectangle must be twice as wide as it is high. The
    // width given is what sets the box's size, and its height follows from the picture.
    EXPECT_NEAR(r.width() / r.height(), 2.0, 0.02) << "the given height is not used";
    EXPECT_EQ(boxes.first().value("size").toSizeF(), QSizeF(400, 200));
    EXPECT_EQ(boxes.first().value("pdf_page").toInt(), 1);
    const QString hash = boxes.first().value("paint").toString();
    EXPECT_EQ(hash.size(), 32);
    EXPECT_EQ(boxes.last().value("paint").toString(), hash);
    EXPECT_EQ(tool()->getMediaObjectsFromHash(hash).size(), 1);
    ASSERT_NE(reader->editingImageBoxFrame(), nullptr);
    EXPECT_EQ(qobject_cast<ResizeImageBoxView *>(reader->editingImageBoxFrame())->image().size(), QSize(400, 200));
    EXPECT_TRUE(reader->editingImageBox().value("editing").toBool());
}

TEST_F(ReaderBoxesTest, PictureFilesAreReadOnlyWhenRegularAndBounded)
{
    QTemporaryDir dir;
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString good = dir.filePath("p.png");
    ASSERT_TRUE(picture.save(good));
    QFile junk(dir.filePath("junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    struct Case
    {
        QString path;
        bool picture;
    };
    // The files that must be refused fail in different ways: bytes that are no picture, a
    // directory, a device whose data never ends, and a path with nothing behind it. Reading the
    // device to its end would hang the test, so it has to be turned down before or while it is
    // read.
    const QList<Case> cases{{good, true},
                            {junk.fileName(), false},
                            {dir.path(), false},
                            {QStringLiteral("/dev/zero"), false},
                            {dir.filePath("missing.png"), false}};
    for (const Case &c : cases) {
        QString why;
        EXPECT_EQ(!ReaderPictureFiles::readPicture(c.path, &why).isNull(), c.picture) << c.path.toStdString();
        // A reason is given exactly when there is no picture; a reader of the result can go by
        // either one.
        EXPECT_EQ(why.isEmpty(), c.picture) << c.path.toStdString();
    }
    // The chooser's file becomes a box; cancelling makes none.
    ReaderPictureFiles::setChooser([&](QWidget *) { return good; });
    EXPECT_TRUE(reader->createImageBoxFromRect(contentRect(1, {100, 600}, {300, 500})));
    ReaderPictureFiles::setChooser([](QWidget *) { return QString(); });
    // An empty path stands for a cancelled choice. The count that follows is still 1, so the
    // cancelled call left no empty box behind.
    EXPECT_FALSE(reader->createImageBoxFromRect(contentRect(1, {100, 600}, {300, 500})));
    EXPECT_EQ(storedImageBoxes(1).size(), 1);
}

TEST_F(ReaderBoxesTest, PressesPickTheLaterBoxAndTextBoxesFirst)
{
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // An image box under two overlapping text boxes.
    ASSERT_TRUE(reader->createImageBoxFromRectImage(contentRect(1, {100, 600}, {300, 400}), picture));
    ASSERT_TRUE(reader->createTextBoxFromRectEdit(contentRect(1, {100, 500}, {300, 450}), false));
    ASSERT_TRUE(reader->createTextBoxFromRectEdit(contentRect(1, {150, 490}, {350, 440}), false));
    reader->closeTextBox();
    reader->closeImageBox();
    refreshPages();
    struct Case
    {
        QPointF cvt;
        int textIndex; // -1: none
        bool image;
    };
    // In page points the picture covers 100 to 300 by 400 to 600, the first text box 100 to 300 by
    // 450 to 500, and the second 150 to 350 by 440 to 490. (200, 470) lies in all three and goes
    // to the later text box, index 1. (120, 495) is left of the second one and goes to index 0.
    // (200, 420) is below both and reaches the picture, and (500, 100) meets nothing.
    const QList<Case> cases{{{200, 470}, 1, false}, {{120, 495}, 0, false}, {{200, 420}, -1, true}, {{500, 100}, -1, false}};
    for (const Case &c : cases) {
        reader->closeTextBox();
        reader->closeImageBox();
        EXPECT_EQ(reader->pickBoxAtContentPoint(at(1, c.cvt)), c.textIndex >= 0 || c.image);
        EXPECT_EQ(reader->editingTextBoxRecord().isEmpty(), c.textIndex < 0) << c.cvt.x();
        if (c.textIndex >= 0) {
            EXPECT_EQ(reader->editingTextBoxRecord().value("subIndex").toInt(), c.textIndex);
        }
        EXPECT_EQ(!reader->editingImageBoxRecord().isEmpty(), c.image) << c.cvt.x();
    }
    // The long press does the same; in the text-box tool it never picks an image box.
    reader->closeTextBox();
    reader->closeImageBox();
    FakeLongPressGesture *g = reader->longAnnoG();
    ASSERT_NE(g, nullptr);
    QWidget *scroll = reader->pagingScrollView();
    // The gesture is given a point in the window's coordinates, so the content point goes through
    // the reader's widget point and the scroll view. The same point serves both presses below;
    // what differs is the tool.
    g->setFakeWindowPoint(QPointF(scroll->mapTo(scroll->window(), reader->widgetPoint(at(1, {200, 420})).toPoint())));
    g->setFakeState(1);
    reader->handleAnnoLongPressGesture(g);
    EXPECT_FALSE(reader->editingImageBoxRecord().isEmpty());
    reader->closeImageBox();
    reader->setHighlightMode(4);
    pane.textbox = true;
    reader->handleAnnoLongPressGesture(g);
    EXPECT_TRUE(reader->editingImageBoxRecord().isEmpty());
    // The point meets the picture alone. With the text-box tool the picture is passed over, and
    // since no text box lies there a third one is made beside the two from above.
    EXPECT_EQ(storedComments(1, "TextBox").size(), 3) << "the text-box tool made a new box there";
    g->setFakeState({});
    g->setFakeWindowPoint({});
}

// A tap with the pen on a box of the page opens that box, the text box before the image box.
TEST_F(ReaderBoxesTest, PenTapOpensTheBoxUnderIt)
{
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(reader->createImageBoxFromRectImage(contentRect(1, {100, 600}, {300, 400}), picture));
    ASSERT_TRUE(reader->createTextBoxFromRectEdit(contentRect(1, {100, 500}, {300, 450}), false));
    // A new box is selected as soon as it is made. Both are closed before the taps, or the checks
    // would find a selection the tap had not made.
    reader->closeTextBox();
    reader->closeImageBox();
    refreshPages();
    reader->setHighlightMode(5);
    struct Case
    {
        QPointF cvt;
        const char *outcome;
        bool text, image;
    } cases[] = {{{200, 470}, "textBox", true, false}, {{200, 420}, "imageBox", false, true}};
    for (const Case &c : cases) {
        reader->tapAtContentPoint(at(1, c.cvt), false);
        EXPECT_EQ(reader->lastTapOutcome(), QString::fromLatin1(c.outcome));
        // The second case also shows that opening the picture box ends the selection of the text
        // box opened before it, as nothing closes that one between the two taps.
        EXPECT_EQ(!reader->editingTextBoxRecord().isEmpty(), c.text) << c.outcome;
        EXPECT_EQ(!reader->editingImageBoxRecord().isEmpty(), c.image) << c.outcome;
    }
}

// With the pen, a tap on the open box's delete button deletes the box, wherever the button
// lies against the boxes of the page.
TEST_F(ReaderBoxesTest, PenTapOnTheDeleteButtonDeletesTheOpenBox)
{
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(reader->createTextBoxFromRectEdit(contentRect(1, {100, 500}, {300, 450}), false));
    ASSERT_TRUE(reader->createImageBoxFromRectImage(contentRect(1, {100, 300}, {300, 200}), picture));
    refreshPages();
    reader->setHighlightMode(5);
    // Where the user sees the button.
    const auto onDelete = [this](ResizeFrameView *frame) {
        // The point is taken from the button's place on the screen, not computed from the box. The
        // button stands outside its box, above the top edge, so a search for boxes at this point
        // would not find the open one.
        QWidget *button = frame->deleteButton();
        QWidget *scroll = reader->pagingScrollView();
        return reader->contentPoint(
            scroll->mapFromGlobal(button->mapToGlobal(QPointF(button->rect().center()))));
    };
    struct Case
    {
        bool image;
    } cases[] = {{false}, {true}};
    for (const Case &c : cases) {
        // The boxes are closed and events run before each case, then just the one to delete is
        // opened by its own tool's tap. Which frame is open therefore depends on the case alone
        // and not on what the making of the boxes left behind.
        reader->closeTextBox();
        reader->closeImageBox();
        QApplication::processEvents();
        if (c.image)
            reader->tapImageBoxAtContentPoint(at(1, {200, 250}));
        else
            reader->tapTextBoxAtContentPoint(at(1, {200, 470}));
        ResizeFrameView *frame = c.image ? reader->editingImageBoxFrame() : reader->editingTextBoxFrame();
        ASSERT_NE(frame, nullptr) << c.image;
        ASSERT_TRUE(frame->deleteButton()->isVisible()) << c.image;
        reader->tapAtContentPoint(onDelete(frame), false);
        QApplication::processEvents();
        // The outcome names the kind of box the tap was for, the same word as for a tap that opens
        // one; that the box was deleted shows in the store alone.
        EXPECT_EQ(reader->lastTapOutcome(), c.image ? "imageBox" : "textBox");
        if (c.image)
            EXPECT_TRUE(storedImageBoxes(1).isEmpty());
        else
            EXPECT_TRUE(storedComments(1, "TextBox").isEmpty());
    }
}

// A double click with a box tool does what the tool's tap does: it opens the box under it.
TEST_F(ReaderBoxesTest, DoubleClickWithABoxToolOpensTheBoxUnderIt)
{
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(reader->createImageBoxFromRectImage(contentRect(1, {100, 600}, {300, 400}), picture));
    ASSERT_TRUE(reader->createTextBoxFromRectEdit(contentRect(1, {100, 500}, {300, 450}), false));
    reader->closeTextBox();
    reader->closeImageBox();
    QApplication::processEvents();
    refreshPages();
    reader->setHighlightMode(4);
    struct Case
    {
        bool textTool;
        QPointF cvt;
        const char *outcome;
    } cases[] = {{true, {200, 470}, "textBox"}, {false, {200, 420}, "imageBox"}};
    for (const Case &c : cases) {
        // The pane's flags say which box tool is in use, while the drawing mode stays 4
        // throughout. Each point lies in the box that belongs to the tool: (200, 470) in the text
        // box, (200, 420) in the picture below it.
        pane.textbox = c.textTool;
        pane.imagebox = !c.textTool;
        reader->doubleClickAtContentPoint(at(1, c.cvt));
        EXPECT_EQ(reader->lastTapOutcome(), QString::fromLatin1(c.outcome));
        EXPECT_EQ(!reader->editingTextBoxRecord().isEmpty(), c.textTool) << c.outcome;
        EXPECT_EQ(!reader->editingImageBoxRecord().isEmpty(), !c.textTool) << c.outcome;
        reader->closeTextBox();
        reader->closeImageBox();
        QApplication::processEvents();
    }
    pane.textbox = pane.imagebox = false;
    // A box tool's press on an empty place may make a box, so the counts show that the double
    // click took the one under it instead.
    EXPECT_EQ(storedComments(1, "TextBox").size(), 1) << "no box was made";
    EXPECT_EQ(storedImageBoxes(1).size(), 1);
}

// A box tool's tap beside the open box closes that box once the tap's other handlers ran, and
// makes no new box.
TEST_F(ReaderBoxesTest, BoxToolTapBesideTheOpenBoxClosesItAfterTheTap)
{
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(reader->createImageBoxFromRectImage(contentRect(1, {100, 600}, {300, 400}), picture));
    ASSERT_TRUE(reader->createTextBoxFromRectEdit(contentRect(1, {100, 300}, {300, 250}), false));
    refreshPages();
    for (const bool image : {false, true}) {
        auto open = [&] {
            // Both boxes are open when the loop starts, as each was left selected when it was
            // made. The first pass closes the text box and must leave the picture box alone, or
            // the second pass would fail at its opening check.
            return !(image ? reader->editingImageBoxRecord() : reader->editingTextBoxRecord()).isEmpty();
        };
        ASSERT_TRUE(open()) << image;
        if (image)
            reader->tapImageBoxAtContentPoint(at(1, {500, 100}));
        else
            reader->tapTextBoxAtContentPoint(at(1, {500, 100}));
        // The closing is put off until events run. Handlers called later in the same tap thus
        // still find the box open and can tell that the tap was meant to close it; without the
        // delay they could take the tap for one that makes a new box.
        EXPECT_TRUE(open()) << "kept while the tap's other handlers run, image " << image;
        QApplication::processEvents();
        EXPECT_FALSE(open()) << image;
    }
    EXPECT_EQ(storedComments(1, "TextBox").size(), 1);
    EXPECT_EQ(storedImageBoxes(1).size(), 1);
}

// A record may be selected with no frame on the page, and nothing on screen would then show it or
// let the user end it. Such a selection is let go a short while after the menu closes, with a
// hint; one that has its frame is kept, which the first part checks by waiting longer than the
// delay.
TEST_F(ReaderBoxesTest, TextBoxPickedWithoutItsFrameIsReleasedAfterTheMenuCloses)
{
    ASSERT_TRUE(reader->createTextBoxFromRectEdit(contentRect(1, {100, 500}, {300, 450}), false));
    QlBookNote *note = reader->editingTextBoxRecord().value("note").value<QlBookNote *>();
    ASSERT_NE(note, nullptr);
    // With its frame it stays.
    reader->popupMenuDidDisappear();
    QTest::qWait(300);
    EXPECT_FALSE(reader->editingTextBoxRecord().isEmpty());
    EXPECT_TRUE(huds.isEmpty());
    // Without it, it goes 0.2 s after the last dismissal, with the hint.
    reader->closeTextBox();
    // Selects the stored box again by its note and index, this time with a null frame, which is
    // the state that has to time out.
    reader->setEditingTextBox(note->noteid(), 0, nullptr);
    QElapsedTimer sinceDismissal;
    sinceDismissal.start();
    reader->popupMenuDidDisappear();
    QTest::qWait(100);
    // The first dismissal is at 0 ms, the second at about 100, and the check comes at about 220.
    // That is past the first one's 200 ms but only 120 after the second, so the box is still there
    // only if the wait was restarted. On a slow machine the first 100 ms may already have run
    // over; the box is then gone rightly and the check is left out.
    const bool inTime = testwait::beforeDelay(sinceDismissal, 200); // else the box went already
    sinceDismissal.start();
    reader->popupMenuDidDisappear();
    QTest::qWait(120);
    if (inTime) {
        EXPECT_BEFORE_DELAY(sinceDismissal, 200, !reader->editingTextBoxRecord().isEmpty())
            << "a new dismissal restarts the wait";
    }
    WAIT_FOR(reader->editingTextBoxRecord().isEmpty(), 20000);
    // Exactly one hint, though the menu was dismissed twice without a frame: the wait that was
    // restarted must not fire as well.
    ASSERT_EQ(huds.size(), 1);
    EXPECT_EQ(huds.first().value("prompt_name").toString(), "TextBoxPrompt");
    EXPECT_DOUBLE_EQ(huds.first().value("duration").toDouble(), 2.5);
}

TEST_F(ReaderBoxesTest, DraggedBoxesAreWrittenOnReleaseAndUndoAsOneStep)
{
    ASSERT_TRUE(reader->createTextBoxFromRectEdit(contentRect(1, {100, 500}, {300, 450}), false));
    const QRectF before = storedComments(1, "TextBox").first().value("rect").toRectF();
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    // A move by 50 page points to the right.
    ASSERT_TRUE(reader->boxDragBegan(0, at(1, {150, 470})));
    reader->boxDragChanged(0, at(1, {200, 470}));
    reader->boxDragEnded(0, true);
    QRectF after = storedComments(1, "TextBox").first().value("rect").toRectF();
    EXPECT_NEAR(after.x() - before.x(), 50, 1);
    EXPECT_NEAR(after.width(), before.width(), 1);
    // A resize below 100 screen points of width is refused; a wider one is taken as dragged.
    ResizeFrameView *frame = reader->editingTextBoxFrame();
    ASSERT_NE(frame, nullptr);
    const QRectF shown = frame->boxFrame();
    // Page coordinates run upwards, so the rectangle's top() is its lower edge on the screen, and
    // this point is the lower right corner, where the handle is.
    ASSERT_TRUE(reader->boxDragBegan(0, at(1, {after.right(), after.top()})));
    reader->boxDragChanged(0, at(1, {after.left() + 20, after.top()}));
    // A refused size leaves the last accepted frame standing and does not end the drag: the next
    // change, from the same press, is taken.
    EXPECT_EQ(frame->boxFrame(), shown);
    reader->boxDragChanged(0, at(1, {after.right() + 60, after.top()}));
    EXPECT_GT(frame->boxFrame().width(), shown.width() + 30);
    reader->boxDragEnded(0, true);
    after = storedComments(1, "TextBox").first().value("rect").toRectF();
    // The handle's centre, 3 points inside the corner, follows the pointer: the box ends there.
    EXPECT_NEAR(after.width(), before.width() + 60, 3);
    EXPECT_LT(after.width(), before.width() + 60);
    // Two released drags make two steps. The first undo brings the width back and leaves the move
    // in place, the second one takes the box to where it was made.
    undo->undo();
    EXPECT_NEAR(storedComments(1, "TextBox").first().value("rect").toRectF().width(), before.width(), 1);
    undo->undo();
    EXPECT_NEAR(storedComments(1, "TextBox").first().value("rect").toRectF().x(), before.x(), 1);
    // A cancelled drag stores nothing.
    const int steps = dirtyPosts;
    ASSERT_TRUE(reader->boxDragBegan(0, at(1, {150, 470})));
    reader->boxDragChanged(0, at(1, {250, 470}));
    reader->boxDragEnded(0, false);
    EXPECT_EQ(dirtyPosts, steps);
}

// A box, picture box or cut dragged with the mouse follows the pointer from the press: the frame
// ends as far from where it began as the pointer went, whatever the pan took to be recognised,
// at the reader's own zoom and zoomed in, where the pages could scroll and must stay put.
TEST_F(ReaderBoxesTest, ADraggedFrameFollowsThePointerFromThePress)
{
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    struct Case
    {
        const char *name;
        int kind;
        double zoom;
    };
    const Case cases[] = {
        {"text box", 0, 1.0}, {"picture box", 1, 1.0}, {"cut", 2, 1.0},
        {"text box zoomed", 0, 1.5}, {"picture box zoomed", 1, 1.5}, {"cut zoomed", 2, 1.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openReader();
        reader->setHighlightMode(4);
        // A cut is made with the pane's flag for it set, under the same drawing mode as the boxes.
        // It is written in each case, so the flag does not carry over from a cut to the next box.
        pane.rectcut = c.kind == 2;
        if (c.zoom != 1.0) {
            reader->transLayoutDir(); // the continuous layout is the one that zooms
            QApplication::processEvents();
            reader->zoomAboutContentPoint(c.zoom, at(1, {100, 700}));
            QApplication::processEvents();
        }
        ResizeFrameView *frame = nullptr;
        auto current = [&]() -> ResizeFrameView * {
            return c.kind == 0 ? reader->editingTextBoxFrame()
                   : c.kind == 1 ? reader->editingImageBoxFrame() : reader->editingRectCutFrame();
        };
        if (c.kind == 0) {
            ASSERT_TRUE(reader->createTextBoxFromRectEdit(contentRect(1, {100, 700}, {300, 600}), false));
        } else if (c.kind == 1) {
            ASSERT_TRUE(reader->createImageBoxFromRectImage(contentRect(1, {100, 700}, {300, 600}), picture));
        } else {
            // A cut needs ink to hold, so a stroke is stored first, well inside the rectangle
            // dragged over it. The pages are refreshed before the cut looks for it.
            page(1)->activeAnnotateNote()->setNotesAndUpdateMediaList(
                {strokeRecord({{120, 680}, {160, 640}, {200, 680}}, 3)});
            tool()->savedb();
            refreshPages();
            reader->rectCutDragChanged(at(1, {100, 700}), at(1, {300, 600}));
            ASSERT_TRUE(reader->rectCutDragEnded(at(1, {100, 700}), at(1, {300, 600})));
        }
        frame = current();
        ASSERT_NE(frame, nullptr);
        const QPoint before = frame->mapToGlobal(QPoint(0, 0));
        const QPoint pageBefore = page(1)->mapToGlobal(QPoint(0, 0));
        // A press well inside the frame, away from its handle, then small steps.
        const QPoint press = frame->mapToGlobal(QPoint(frame->width() / 3, frame->height() / 3));
        const QPoint drag(100, 40);
        mouse(QEvent::MouseButtonPress, press);
        // Each position is worked out from the press, not added to the one before, so rounding
        // does not pile up over the 25 steps. The steps are about 4 pixels across and 2 down,
        // small enough that the pan takes several of them to be recognised; that distance must not
        // be missing from the frame's travel.
        for (int i = 1; i <= 25; ++i)
            mouse(QEvent::MouseMove, press + drag * i / 25);
        // Asked for again instead of kept, here and after the release, so that the frame measured
        // is the one the reader shows now even if it was made anew. The travel is checked twice:
        // while the button is held, and once the place has been stored.
        frame = current();
        ASSERT_NE(frame, nullptr);
        const QPoint during = frame->mapToGlobal(QPoint(0, 0)) - before;
        EXPECT_EQ(page(1)->mapToGlobal(QPoint(0, 0)), pageBefore) << "the pages scrolled under the drag";
        EXPECT_LE(std::abs(during.x() - drag.x()), 1) << "moved " << during.x() << " of " << drag.x();
        EXPECT_LE(std::abs(during.y() - drag.y()), 1) << "moved " << during.y() << " of " << drag.y();
        mouse(QEvent::MouseButtonRelease, press + drag);
        QApplication::processEvents();
        frame = current();
        ASSERT_NE(frame, nullptr);
        const QPoint moved = frame->mapToGlobal(QPoint(0, 0)) - before;
        EXPECT_LE(std::abs(moved.x() - drag.x()), 1) << "kept " << moved.x() << " of " << drag.x();
        EXPECT_LE(std::abs(moved.y() - drag.y()), 1) << "kept " << moved.y() << " of " << drag.y();
    }
}

// A mouse drag on the pages with any drawing tool draws and leaves the pages where they are:
// they scrolled under it, so the mark went on where the pages took it, not where the pointer
// went. In stylus mode the mouse draws nothing and scrolls as a finger does.
TEST_F(ReaderBoxesTest, AMouseDragWithAnyDrawingToolStaysOnThePage)
{
    // The reader owns the layer; this pointer only looks at it and is good for as long as the
    // reader keeps that layer. The maker sets it anew each time the reader asks for one, and the
    // maker itself is taken out after the test because it refers to this local.
    RecordingLayer *layer = nullptr;
    ReaderInk::setLayerMaker([&](BookViewController *) -> std::unique_ptr<ReaderInkLayer> {
        auto made = std::make_unique<RecordingLayer>();
        layer = made.get();
        return made;
    });
    struct Case
    {
        const char *name;
        int highlightMode;
        const char *layerMode; // what the handwriting layer reports, null for no drawing tool
        bool stylusMode;
        bool scrolls;
    };
    const Case cases[] = {
        {"pen", 4, "penMode", false, false},
        {"highlighter", 4, "brushMode", false, false},
        {"eraser", 4, "eraserMode", false, false},
        {"highlighter over a text excerpt tool", 5, "brushMode", false, false},
        {"lasso excerpt", 3, nullptr, false, false},
        // Only the pen draws in stylus mode: the mouse scrolls as a finger would.
        {"pen in stylus mode", 4, "penMode", true, true},
    };
    openReader();
    reader->transLayoutDir(); // continuous pages, which scroll with a drag
    QApplication::processEvents();
    reader->zoomAboutContentPoint(1.5, at(1, {100, 700}));
    QApplication::processEvents();
    // The place the pages return to after each case, so that a case in which they scroll does not
    // shift the start of the one after it.
    const QPointF offset = reader->pagingScrollView()->contentOffset();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reader->setHighlightMode(c.highlightMode);
        pane.stylus = c.stylusMode;
        if (c.layerMode) {
            // Opens the handwriting layer through the maker. Its mode is set after that, and the
            // calls made while it opened are dropped, so that the list holds what the drag caused
            // and nothing else.
            reader->editHighlight();
            ASSERT_NE(layer, nullptr);
            layer->mode = QString::fromLatin1(c.layerMode);
            layer->calls.clear();
        }
        QApplication::processEvents();
        const QPoint pageBefore = page(1)->mapToGlobal(QPoint(0, 0));
        const QPoint press = page(1)->mapToGlobal(QPoint(page(1)->width() / 2, page(1)->height() / 2));
        // Mostly upward, in 20 steps of 6 pixels, which is the way continuous pages scroll. It
        // starts in the middle of the page, so the whole drag stays on it.
        const QPoint drag(10, -120);
        mouse(QEvent::MouseButtonPress, press);
        for (int i = 1; i <= 20; ++i)
            mouse(QEvent::MouseMove, press + drag * i / 20);
        mouse(QEvent::MouseButtonRelease, press + drag);
        QApplication::processEvents();
        const bool moved = page(1)->mapToGlobal(QPoint(0, 0)) != pageBefore;
        EXPECT_EQ(moved, c.scrolls) << "the page went from " << pageBefore.y() << " to "
                                    << page(1)->mapToGlobal(QPoint(0, 0)).y();
        // A stroke may freeze the pages while it lasts, but the release has to free them again,
        // also after the case in which they scrolled.
        EXPECT_TRUE(reader->pagingScrollView()->isScrollEnabled()) << "the pages stayed frozen";
        if (c.layerMode) {
            // In stylus mode what the layer received is not checked, only that the pages moved. In
            // the other drawing cases both the start and the end of the stroke have to arrive.
            if (!c.stylusMode) {
                EXPECT_TRUE(layer->calls.contains("began") && layer->calls.contains("ended"))
                    << layer->calls.join(' ').toStdString();
            }
            reader->closeHighlightEdit(true);
        }
        reader->pagingScrollView()->setContentOffset(offset);
        QApplication::processEvents();
    }
    pane.stylus = false;
}

// A drag with Ctrl, Alt or Meta held zooms, whatever the tool: upward by 100 points it zooms by
// 1.01^100, the page on its own when pages are shown one by one, the column of pages when they
// run on. It selects, excerpts and draws nothing, and the pages do not scroll under it.
TEST_F(ReaderBoxesTest, AModifierDragZoomsWhateverTheTool)
{
    RecordingLayer *layer = nullptr;
    ReaderInk::setLayerMaker([&](BookViewController *) -> std::unique_ptr<ReaderInkLayer> {
        auto made = std::make_unique<RecordingLayer>();
        layer = made.get();
        return made;
    });
    struct Case
    {
        const char *name;
        int highlightMode;
        Qt::KeyboardModifier modifier;
        bool continuous;
    };
    const Case cases[] = {
        {"pan tool", 0, Qt::ControlModifier, false},
        {"text tool", 1, Qt::ControlModifier, false},
        {"rectangle tool", 2, Qt::AltModifier, false},
        {"lasso", 3, Qt::MetaModifier, false},
        {"pen", 4, Qt::ControlModifier, false},
        {"text tool, continuous pages", 1, Qt::ControlModifier, true},
        // Opened in the continuous layout the case before left it in: the column zooms too.
        {"pen, continuous pages", 4, Qt::AltModifier, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openReader();
        // A document opens in the layout and at the zoom it was left in.
        if ((reader->pageLayout() == 0) != c.continuous)
            reader->transLayoutDir();
        QApplication::processEvents();
        // The zoom is put back to 1 as well, on whichever view carries it in this layout, since
        // the expected value below is a factor from 1.
        if (c.continuous)
            reader->zoomAboutContentPoint(1, at(1, {100, 700}));
        else
            reader->pageViewOfPageNo(1)->setZoomScale(1);
        QApplication::processEvents();
        reader->setHighlightMode(c.highlightMode);
        if (c.highlightMode == 4) {
            reader->editHighlight();
            ASSERT_NE(layer, nullptr);
            layer->mode = QStringLiteral("penMode");
            layer->calls.clear();
        }
        QApplication::processEvents();
        PDFPageScrollView *scroll = reader->pageViewOfPageNo(1);
        ASSERT_NE(scroll, nullptr);
        // The two layouts zoom different views: the scroll view around all pages when they run on,
        // the page's own scroll view when they are shown one at a time. Reading the wrong one
        // would show 1 whatever the drag did.
        auto zoom = [&] {
            return c.continuous ? reader->pagingScrollView()->zoomScale() : scroll->zoomScale();
        };
        const double before = zoom();
        const QPoint press = page(1)->mapToGlobal(QPoint(page(1)->width() / 2, page(1)->height() / 2));
        const QPoint pressed = scroll->mapToGlobal(QPoint(0, 0));
        mouse(QEvent::MouseButtonPress, press, c.modifier);
        for (int i = 1; i <= 20; ++i)
            mouse(QEvent::MouseMove, press + QPoint(0, -100) * i / 20, c.modifier);
        mouse(QEvent::MouseButtonRelease, press + QPoint(0, -100), c.modifier);
        QApplication::processEvents();
        EXPECT_EQ(before, 1);
        // Each point upward multiplies the zoom by 1.01, so 100 points give about 2.705. The bound
        // of 0.001 leaves no room for a lost step: one point less would give about 2.678.
        EXPECT_NEAR(zoom(), std::pow(1.01, 100), 1e-3);
        EXPECT_FALSE(reader->pdfSelectionLst().has_value());
        EXPECT_EQ(reader->pdfFocusNote(), nullptr);
        EXPECT_EQ(PopupActionMenu::currentMenu(), nullptr);
        if (!c.continuous) {
            // With single pages the zoom belongs to the page alone. The view around the pages has
            // to stay at 1, and the page's scroll view must not have moved on the screen.
            EXPECT_EQ(reader->pagingScrollView()->zoomScale(), 1);
            EXPECT_EQ(scroll->mapToGlobal(QPoint(0, 0)), pressed) << "the pages scrolled";
        }
        if (c.highlightMode == 4) {
            EXPECT_TRUE(layer->calls.isEmpty()) << layer->calls.join(' ').toStdString();
            reader->closeHighlightEdit(true);
        }
    }
}

// New text is written into the selected box, which stays a single record under its frame. Empty
// text means the box is not wanted: the record is deleted, the selection ends, and one undo brings
// the box back.
TEST_F(ReaderBoxesTest, NewTextReplacesTheBoxAndEmptyTextDeletesIt)
{
    ASSERT_TRUE(reader->createTextBoxFromRectEdit(contentRect(1, {100, 500}, {300, 450}), false));
    ASSERT_TRUE(reader->setTextForTextBox(AttributedString(QStringLiteral("Look here"))));
    const QList<QVariantMap> stored = storedComments(1, "TextBox");
    ASSERT_EQ(stored.size(), 1);
    Result<AttributedString> text = Rtf::read(stored.first().value("rtf").toByteArray());
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value().string(), "Look here");
    // The frame draws its own copy of the words while the box is selected, so it has to be given
    // the new text along with the store.
    EXPECT_EQ(qobject_cast<ResizeTextBoxView *>(reader->editingTextBoxFrame())->plainText(), "Look here");
    reader->setTextForTextBox(AttributedString());
    EXPECT_TRUE(storedComments(1, "TextBox").isEmpty());
    EXPECT_TRUE(reader->editingTextBoxRecord().isEmpty());
    QlUndoManager::sharedInstance()->undo();
    EXPECT_EQ(storedComments(1, "TextBox").size(), 1) << "the delete is one undo step";
}

// With the reader's view hidden the page is not on screen, and a delete must not remove a box the
// user can't see. Closing still has to work, or the record would stay selected and keep the pen
// from drawing.
TEST_F(ReaderBoxesTest, ClosingABoxWhosePageLeftTheWindowOnlyClearsTheRecord)
{
    ASSERT_TRUE(reader->createTextBoxFromRectEdit(contentRect(1, {100, 500}, {300, 450}), false));
    reader->view()->hide();
    reader->deleteTextBox();
    EXPECT_EQ(storedComments(1, "TextBox").size(), 1) << "no delete while the page is away";
    reader->closeTextBox();
    EXPECT_TRUE(reader->editingTextBoxRecord().isEmpty());
    EXPECT_EQ(storedComments(1, "TextBox").size(), 1);
}

TEST_F(ReaderBoxesTest, RectCutSelectsStrokesAndScalingDoublesTheirWeights)
{
    PDFPageView *P = page(1);
    ASSERT_NE(P, nullptr);
    QlBookNote *note = P->activeAnnotateNote();
    ASSERT_NE(note, nullptr);
    // The first stroke spans 120 to 200 by 680 to 700 and lies inside the rectangle cut below, 100
    // to 220 by 660 to 720. The second one is far off at 400 to 450 by 200 to 220 and serves as
    // the control: it has to come through each step unchanged.
    const QVariantMap inside = strokeRecord({{120, 700}, {160, 680}, {200, 700}}, 3);
    const QVariantMap outside = strokeRecord({{400, 200}, {450, 220}}, 3, "0 0 1 1");
    note->setNotesAndUpdateMediaList({inside, outside});
    tool()->savedb();
    refreshPages();
    reader->setHighlightMode(4);
    pane.rectcut = true;
    // A rectangle that meets no ink makes nothing.
    reader->rectCutDragChanged(at(1, {300, 600}), at(1, {350, 550}));
    EXPECT_FALSE(reader->rectCutDragEnded(at(1, {300, 600}), at(1, {350, 550})));
    EXPECT_TRUE(reader->editingRectCut().isEmpty());
    // One around the first stroke; the end point stays on the start page.
    const QPointF start = at(1, {100, 720});
    reader->rectCutDragChanged(start, at(1, {220, 660}));
    // The rectangle drawn during the drag exists only until the release. After it there is either
    // a selection with its own frame or, as above, nothing.
    EXPECT_FALSE(reader->createRectCutRect().isNull());
    ASSERT_TRUE(reader->rectCutDragEnded(start, at(1, {220, 660})));
    EXPECT_TRUE(reader->createRectCutRect().isNull());
    const QVariantMap cut = reader->editingRectCut();
    ASSERT_EQ(cut.value("strokes").toList().size(), 1);
    ASSERT_NE(reader->editingRectCutFrame(), nullptr);
    const QRectF Ro = cut.value("rect").toRectF();

    // The handle dragged to twice the size.
    const int undoSteps = dirtyPosts;
    ResizeFrameView *frame = reader->editingRectCutFrame();
    const QRectF shown = frame->boxFrame();
    const double s = frame->scale();
    // Like the fixture's own mapping, but for points already in page-view units, which the frame's
    // rectangle is given in; the step from page coordinates is left out.
    auto content = [&](QPointF pv) {
        const double z = P->width() / P->pageSize().width();
        return reader->contentPoint(reader->pagingScrollView()->mapFromGlobal(P->mapToGlobal(pv * z)));
    };
    const QRectF own = P->floatAnnotationFrame();
    ASSERT_FALSE(own.isEmpty()) << "the selection floats in its own layer";
    ASSERT_TRUE(reader->boxDragBegan(2, content(shown.bottomRight())));
    // The pointer goes to twice the frame's size, measured from the fixed top left corner. It took
    // hold at the corner itself, slightly outside the centre of the handle's square, so the frame
    // ends a little short of double. That is why the ratios and weights below are compared with
    // some room.
    reader->boxDragChanged(2, content(shown.topLeft() + QPointF(2 * shown.width(), 2 * shown.height())));
    // While the handle is held the floating strokes are drawn where the release will put them.
    const QRectF during = P->floatAnnotationFrame();
    // Carries a page-view point along with the floating layer: its place within the layer's own
    // frame is kept as a share of the width and height and laid into the frame shown during the
    // drag.
    auto floated = [&](QPointF v) {
        return QPointF(during.x() + (v.x() - own.x()) * during.width() / own.width(),
                       during.y() + (v.y() - own.y()) * during.height() / own.height());
    };
    const QPointF before = floated(P->cvtToView(QlStrokeRecord::points(inside).first()));
    EXPECT_NEAR(during.width() / own.width(), 2.0, 0.05);
    reader->boxDragEnded(2, true);
    // The strokes have been rewritten at the new size by now, so a layer left stretched would show
    // them scaled twice.
    EXPECT_EQ(P->floatAnnotationFrame(), own) << "the layer is back in place over the written strokes";
    EXPECT_EQ(dirtyPosts, undoSteps + 1);
    Q_UNUSED(s)
    const QList<QVariantMap> strokes = storedComments(1, "Stroke");
    ASSERT_EQ(strokes.size(), 2);
    const QVariantMap scaled = strokes.first();
    // The scaled record must hold the encoded forms alone. Plain lists beside them would be a
    // second copy of the points that could disagree with the first.
    EXPECT_FALSE(scaled.contains("points"));
    EXPECT_FALSE(scaled.contains("weights"));
    const QRectF Rn = reader->editingRectCut().value("rect").toRectF();
    EXPECT_NEAR(Rn.width() / Ro.width(), 2.0, 0.05);
    // The weights scale with the shape, 3 to about 6, and so does the greatest weight kept beside
    // them; otherwise an enlarged stroke would look thin.
    EXPECT_NEAR(QlStrokeRecord::weights(scaled).first(), 6.0, 0.15);
    EXPECT_NEAR(scaled.value("max_weight").toDouble(), 6.0, 0.15);
    const QPointF p0 = QlStrokeRecord::points(inside).first(), q0 = QlStrokeRecord::points(scaled).first();
    // Distances are measured from the cut's own corner, before and after. The first point's
    // distance from the left edge has to double just as the width does.
    EXPECT_NEAR(q0.x() - Rn.x(), 2 * (p0.x() - Ro.x()), 1);
    const QPointF after = P->cvtToView(q0);
    // The point seen while dragging and the point stored at the release agree to within one view
    // unit, so the ink does not jump when the button goes up.
    EXPECT_NEAR(before.x(), after.x(), 1);
    EXPECT_NEAR(before.y(), after.y(), 1);
    EXPECT_EQ(strokes.last(), outside) << "the stroke outside is untouched";
    EXPECT_EQ(scaled.value("color"), inside.value("color"));
    // Undo brings the stroke back as it was.
    QlUndoManager::sharedInstance()->undo();
    // The whole record is compared, which shows that undo restores the old one and does not scale
    // the new one back, with its rounding.
    EXPECT_EQ(storedComments(1, "Stroke").first(), inside);
    // Delete erases the selection in one step.
    reader->closeRectCut();
    refreshPages();
    reader->rectCutDragChanged(start, at(1, {220, 660}));
    ASSERT_TRUE(reader->rectCutDragEnded(start, at(1, {220, 660})));
    reader->deleteRectCut();
    EXPECT_EQ(storedComments(1, "Stroke"), QList<QVariantMap>({outside}));
    EXPECT_TRUE(reader->editingRectCut().isEmpty());
    QlUndoManager::sharedInstance()->undo();
    EXPECT_EQ(storedComments(1, "Stroke").size(), 2);
}

// The pointer's notification only marks a stroke as running. The pencil's also stops the pages
// from scrolling, but just for a drawing tool in a study mode that allows it: tools 4 and 5 with
// modes 1 and 2 freeze, tool 2 does not, nor does tool 4 in mode 0. The end has to free the pages
// in each case.
TEST_F(ReaderBoxesTest, StrokeNotificationsFreezeScrollingOnlyForPenTools)
{
    QWidget *ownWindow = reader->view();
    auto post = [](const QString &name, QObject *object, const QVariantMap &info) {
        NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
    };
    post("ApplePointerDraw", ownWindow, {{"start", true}});
    EXPECT_TRUE(reader->inPointerDrawing());
    post("ApplePointerDraw", ownWindow, {{"end", true}});
    EXPECT_FALSE(reader->inPointerDrawing());

    struct Case
    {
        int tool, studyMode;
        bool frozen;
    };
    for (const Case &c : QList<Case>{{4, 1, true}, {5, 2, true}, {2, 1, false}, {4, 0, false}}) {
        reader->setHighlightMode(c.tool);
        board.mode = c.studyMode;
        post("ApplePencilDraw", ownWindow, {{"start", true}, {"pos", QPointF(10, 10)}});
        EXPECT_TRUE(reader->inPointerDrawing());
        EXPECT_EQ(!reader->pagingScrollView()->isScrollEnabled(), c.frozen) << c.tool << " " << c.studyMode;
        post("ApplePencilDraw", ownWindow, {{"end", true}});
        EXPECT_TRUE(reader->pagingScrollView()->isScrollEnabled());
        EXPECT_FALSE(reader->inPointerDrawing());
    }
}

// Times are in milliseconds and are passed in, so no part of this test waits. Whether a new
// pointer begins a sequence depends on the time since the last event: 0.1 s after it the second
// finger is ignored, 0.3 s after it the third one counts.
TEST_F(ReaderBoxesTest, DrawPanForwardsOnePointerSequenceAtATime)
{
    RecordingLayer *layer = nullptr;
    ReaderInk::setLayerMaker([&](BookViewController *) -> std::unique_ptr<ReaderInkLayer> {
        auto made = std::make_unique<RecordingLayer>();
        layer = made.get();
        return made;
    });
    reader->setHighlightMode(4);
    reader->editHighlight();
    ASSERT_NE(layer, nullptr);
    DrawPanGesture pan;
    pan.setController(reader.get());

    // A second finger 0.1 s later is ignored; its moves and its end too.
    pan.pointersBegan({finger(1)}, 1000);
    pan.pointersBegan({finger(2)}, 1100);
    EXPECT_EQ(pan.startTouch(), 1);
    pan.pointersMoved({finger(2, {300, 300})}, 1150);
    pan.pointersMoved({finger(1, {120, 110})}, 1200);
    pan.pointersEnded({finger(2)}, 1250);
    EXPECT_TRUE(pan.touchBegan());
    pan.pointersEnded({finger(1, {140, 120})}, 1300);
    // A move is followed by drawing the unfinished stroke, an end by handing over the finished
    // one. The second finger's events appear nowhere in the list, and its lift at 1250 did not end
    // the first finger's stroke.
    EXPECT_EQ(layer->calls, QStringList({"began", "moved", "temp", "ended", "cache"}));
    EXPECT_EQ(layer->points, QList<QPointF>({{100, 100}, {120, 110}, {140, 120}}));
    EXPECT_FALSE(pan.touchBegan());
    // One landing 0.3 s after the last event starts a new sequence.
    layer->calls.clear();
    pan.pointersBegan({finger(3)}, 1600);
    EXPECT_EQ(pan.startTouch(), 3);
    pan.pointersCancelled();
    EXPECT_EQ(layer->calls, QStringList({"began", "clearTemp", "cancelled"}));

    // In stylus mode fingers are recorded but draw nothing; a pen draws.
    pane.stylus = true;
    layer->calls.clear();
    pan.pointersBegan({finger(4)}, 3000);
    pan.pointersEnded({finger(4)}, 3100);
    EXPECT_TRUE(layer->calls.isEmpty());
    // The finger drew nothing, yet its time is kept, in seconds: 3100 ms reads as 3.1. The pen
    // below comes 0.9 s later, late enough to begin its own sequence.
    EXPECT_DOUBLE_EQ(pan.lastTime(), 3.1);
    pan.pointersBegan({finger(5, {10, 10}, 2)}, 4000);
    EXPECT_TRUE(pan.applePencilTouch());
    pan.pointersEnded({finger(5, {20, 20}, 2)}, 4100);
    EXPECT_EQ(layer->calls, QStringList({"began", "ended", "cache"}));

    // A pen out of stylus mode puts the pane into it.
    pane.stylus = false;
    // The stored setting is removed first, so that the check below sees it written by this pen
    // press and not left over from before.
    UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_applepencilmode");
    pan.pointersBegan({finger(6, {10, 10}, 2)}, 5000);
    EXPECT_TRUE(pane.stylus);
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey("quillon_applepencilmode"));
    // The pen pressed at 5000 is never lifted; this ends its sequence, so that the eraser stroke
    // below starts from nothing.
    pan.clearTemp();
    EXPECT_FALSE(pan.touchBegan());

    // An eraser stroke commits at once and, asked to, gives the tool back.
    layer->calls.clear();
    layer->mode = QStringLiteral("eraserMode");
    pan.pointersBegan({finger(7, {10, 10}, 2)}, 6000);
    pan.pointersEnded({finger(7, {20, 20}, 2)}, 6100);
    EXPECT_TRUE(layer->calls.contains("clearTemp"));
    // An eraser's stroke is not put by for a later commit as ink is. It is committed at the end of
    // the sequence, after which the layer's unfinished drawing is cleared.
    EXPECT_FALSE(layer->calls.contains("cache"));
    EXPECT_EQ(pane.previousTool, 1);
}

TEST_F(ReaderBoxesTest, AFinishedStrokeIsStoredWithinSecondsOnEveryRenderer)
{
    RecordingLayer *layer = nullptr;
    ReaderInk::setLayerMaker([&](BookViewController *) -> std::unique_ptr<ReaderInkLayer> {
        auto made = std::make_unique<RecordingLayer>();
        layer = made.get();
        return made;
    });
    reader->setHighlightMode(4);
    reader->editHighlight();
    ASSERT_NE(layer, nullptr);
    DrawPanGesture pan;
    pan.setController(reader.get());
    QVariantMap point{{"touchPoint", QPointF(100, 600)}, {"penSize", 3.0}};
    QVariantMap end{{"touchPoint", QPointF(200, 600)}, {"penSize", 3.0}};
    // The action a finished stroke yields: the book and page it belongs to, where it starts and
    // ends with the pen's size at each, and its colour. With no points between them it is a
    // straight line from (100, 600) to (200, 600). The places of the pointers below play no part
    // in what is stored.
    layer->next = {{"bookmd5", kMd5}, {"pageNo", 1}, {"eraserMode", 0}, {"startPoint", point},
                   {"movedPoints", QVariantList{}}, {"endPoint", end}, {"brushColor", "0 0 0 1"}};
    pan.pointersBegan({finger(1, {10, 10}, 2)}, 1000);
    pan.pointersEnded({finger(1, {20, 20}, 2)}, 1100);
    // Right after the lift the stroke is still held by the layer. The commit comes on its own a
    // few seconds later, and the long limit on the wait is there for slow machines, not as the
    // expected time.
    EXPECT_TRUE(storedComments(1, "Stroke").isEmpty());
    WAIT_FOR_EQ(storedComments(1, "Stroke").size(), 1, 20000);
    // Saved by the commit itself, whatever renderer draws the page ink: a process killed now
    // finds the stroke in its store.
    EXPECT_FALSE(tool()->managedObjectContext()->hasChanges());
    EXPECT_EQ(storedComments(1, "Stroke").size(), 1);
}

TEST_F(ReaderBoxesTest, LassoOfEnoughAreaBecomesAnExcerptCutToItsShape)
{
    reader->setHighlightMode(3);
    // A lasso takes its points in widget coordinates, unlike the boxes, which take content points;
    // hence the extra conversion.
    const QPointF c = reader->widgetPoint(at(1, {300, 400}));
    auto square = [&](double side) {
        return QVector<QPointF>{c, c + QPointF(side, 0), c + QPointF(side, side), c + QPointF(0, side)};
    };
    // A side of 40 gives 1600 and passes the least area of 1000, a side of 30 gives 900 and does
    // not. The small one must leave no excerpt behind.
    EXPECT_DOUBLE_EQ(BookViewController::polygonArea(square(40)), 1600);
    EXPECT_FALSE(reader->createLassoFromPointsMinArea(square(30), 1000));
    EXPECT_EQ(reader->pdfFocusNote(), nullptr);
    ASSERT_TRUE(reader->createLassoFromPointsMinArea(square(40), 1000));
    QlBookNote *note = reader->pdfFocusNote();
    ASSERT_NE(note, nullptr);
    // Stored with its picture by the time the lasso is done.
    EXPECT_FALSE(tool()->managedObjectContext()->hasChanges());
    // The start position, then one page block: page, count and four points.
    const QStringList fields = note->startpos().split(',');
    // Two numbers for the start position, the page, the count of points, then x and y for each of
    // the four corners: 2 + 2 + 8 = 12.
    ASSERT_EQ(fields.size(), 2 + 2 + 8);
    EXPECT_EQ(fields.at(2), "1");
    EXPECT_EQ(fields.at(3), "4");
    const QVariantMap pic = note->highlight_pic();
    EXPECT_EQ(pic.value("paint").toString().size(), 32);
    EXPECT_TRUE(tool()->hasMedia(pic.value("paint").toString()));
    // One undo step takes the whole excerpt away.
    const QString id = note->noteid();
    QlUndoManager::sharedInstance()->undo();
    QlBookNote *gone = tool()->getNoteFromId(id);
    // The undone note may be gone or still be known and marked as deleted, depending on whether
    // the store has let go of it. Either one counts as taken away.
    EXPECT_TRUE(!gone || gone->isDeleted());

    // A long path is stored simplified.
    QVector<QPointF> circle;
    // A circle of radius 60 in 150 steps, about 2.5 points apart. Its area of roughly 11300 is far
    // above the limit, so what is tested is the thinning of the points: fewer than 150 have to be
    // left, but more than 8 so that it is still round.
    for (int i = 0; i < 150; ++i)
        circle << c + QPointF(60 * std::cos(i * 2 * M_PI / 150), 60 * std::sin(i * 2 * M_PI / 150));
    ASSERT_TRUE(reader->createLassoFromPointsMinArea(circle, 1000));
    const QStringList ring = reader->pdfFocusNote()->startpos().split(',');
    const int count = ring.at(3).toInt();
    EXPECT_LT(count, 150);
    EXPECT_GT(count, 8);
    EXPECT_EQ(ring.size(), 4 + 2 * count);
    // Its picture is the circle's: the page shows inside, the corners outside it are clear.
    const QImage cut = QImage::fromData(
        tool()->getMediaFromHash(reader->pdfFocusNote()->highlight_pic().value("paint").toString()));
    ASSERT_FALSE(cut.isNull());
    // The picture is as large as the circle's bounds. Its middle must be fully opaque, and the two
    // corners, which lie outside the circle, fully clear. They are read a pixel in from the edge.
    EXPECT_EQ(qAlpha(cut.pixel(cut.width() / 2, cut.height() / 2)), 255);
    for (const QPoint corner : {QPoint(1, 1), QPoint(cut.width() - 2, cut.height() - 2)})
        EXPECT_EQ(qAlpha(cut.pixel(corner)), 0) << corner.x() << "," << corner.y();
}

// A lasso can be drawn in one go or corner by corner. The end of a pan closes it only if the
// pointer really travelled since the last press: about 7 points do not count as a movement, 20
// points do.
TEST_F(ReaderBoxesTest, LassoDragEndsOnlyAfterItMoved)
{
    reader->setHighlightMode(3);
    const QPointF c = reader->widgetPoint(at(1, {300, 400}));
    reader->lassoBegan(c);
    ASSERT_NE(reader->lassoView(), nullptr);
    reader->lassoMoved(c + QPointF(5, 5));
    EXPECT_FALSE(reader->lassoPanChanged()) << "a press without movement keeps the lasso open";
    reader->lassoBegan(c + QPointF(40, 0)); // a corner added by the next press
    // One point from the first press, one from the small move, and one from the second press. The
    // lasso stayed open in between, so the new press adds to it and does not start over.
    EXPECT_EQ(reader->lassoPoints().size(), 3);
    reader->lassoMoved(c + QPointF(40, 20));
    EXPECT_TRUE(reader->lassoPanChanged());
    // A secondary click on the page takes the open lasso away without an excerpt.
    reader->rightClickAtPointFromView(QPointF(5, 5), page(1));
    EXPECT_EQ(reader->pdfFocusNote(), nullptr);
    EXPECT_EQ(reader->lassoView(), nullptr);
    EXPECT_TRUE(reader->lassoPoints().isEmpty());
    // Flattening: lines as they are, a long cubic in pieces of about 10 points.
    QPainterPath path(QPointF(0, 0));
    path.lineTo(10, 0);
    path.cubicTo(QPointF(20, 0), QPointF(40, 0), QPointF(60, 0));
    const QVector<QPointF> flat = BookViewController::flattenPath(path);
    // The start and the end of the line give two points. The curve runs straight from 10 to 60, a
    // length of 50, and gives six more, the last of them exactly on its end.
    ASSERT_EQ(flat.size(), 2 + 6);
    EXPECT_EQ(flat.last(), QPointF(60, 0));
}

TEST_F(ReaderBoxesTest, PenAndMousePressesOnThePagesPostTheStrokeNotifications)
{
    QStringList posted;
    QObject watcher;
    for (const char *name : {"ApplePencilDraw", "ApplePointerDraw"})
        NotificationCenter::defaultCenter()->addObserver(&watcher, QString::fromLatin1(name), nullptr,
                                                         [&posted](const Notification &n) {
                                                             // Each notification is noted as its name with a plus
                                                             // for a start and a minus for an end, so one list
                                                             // shows both the kind of device and the order.
                                                             posted << n.name + (n.userInfo.value("start").toBool() ? "+" : "-");
                                                         });
    QWidget *target = page(1);
    ASSERT_NE(target, nullptr);
    const QPointF at(200, 200);
    auto mouse = [&](QEvent::Type type) {
        QMouseEvent e(type, at, target->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    };
    // Owned by the application, which ends it before it goes itself: a device still alive at the
    // process's exit, after the application, fails in its destructor.
    static const QPointingDevice *pen = new QPointingDevice(
        QStringLiteral("pen"), 7, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3, QString(),
        QPointingDeviceUniqueId(), qApp);
    auto tablet = [&](QEvent::Type type) {
        QTabletEvent e(type, pen, at, target->mapToGlobal(at), 0.5, 0, 0, 0, 0, 0, Qt::NoModifier,
                       Qt::LeftButton, type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        QApplication::sendEvent(target, &e);
    };
    // The mouse posts only with a pen tool; the pen always.
    reader->setHighlightMode(1);
    mouse(QEvent::MouseButtonPress);
    mouse(QEvent::MouseButtonRelease);
    EXPECT_TRUE(posted.isEmpty());
    reader->setHighlightMode(4);
    mouse(QEvent::MouseButtonPress);
    EXPECT_TRUE(reader->inPointerDrawing());
    mouse(QEvent::MouseButtonRelease);
    EXPECT_FALSE(reader->inPointerDrawing());
    tablet(QEvent::TabletPress);
    EXPECT_FALSE(reader->pagingScrollView()->isScrollEnabled()) << "a pen stroke freezes the pages";
    tablet(QEvent::TabletRelease);
    EXPECT_TRUE(reader->pagingScrollView()->isScrollEnabled());
    // The whole list is compared at the end: the mouse press with the text tool left no trace, and
    // neither device posted under the other's name.
    EXPECT_EQ(posted, QStringList({"ApplePointerDraw+", "ApplePointerDraw-", "ApplePencilDraw+", "ApplePencilDraw-"}));
    // The handler refers to the list of this test, so it has to be removed before the list goes
    // out of scope.
    NotificationCenter::defaultCenter()->removeObserver(&watcher);
}

TEST_F(ReaderBoxesTest, LassoAcrossTwoPagesCutsOnePictureOfBoth)
{
    reader->transLayoutDir();
    reader->scrollToPage(2);
    // Scrolls back by 300 from the top of page 2, in the continuous layout, so that the gap
    // between the pages lies at about that height in the view and both pages are made.
    reader->pagingScrollView()->setContentOffset(reader->pagingScrollView()->contentOffset() - QPointF(0, 300));
    reader->tilePages();
    QApplication::processEvents();
    ASSERT_NE(page(1), nullptr);
    ASSERT_NE(page(2), nullptr);
    reader->setHighlightMode(3);
    reader->setDisablePopupMenu(true);
    QVector<QPointF> ring;
    // An ellipse around (400, 300), 300 wide and 160 high, so it spans 220 to 380 down the view
    // and takes in the foot of page 1 and the head of page 2.
    for (int i = 0; i < 40; ++i)
        ring << QPointF(400, 300) + QPointF(150 * std::cos(i * 2 * M_PI / 40), 80 * std::sin(i * 2 * M_PI / 40));
    ASSERT_TRUE(reader->createLassoFromPointsMinArea(ring, 1000));
    QlBookNote *note = reader->pdfFocusNote();
    ASSERT_NE(note, nullptr);
    const QStringList f = note->startpos().split(',');
    ASSERT_GE(f.size(), 4);
    const int first = f.at(2).toInt(), count = f.at(3).toInt();
    EXPECT_EQ(first, 1) << "the anchor page's block first";
    // The blocks follow one another without a marker: the second begins after the first one's
    // page, count and points. With 20 points on page 1 its page number would be at 4 + 40 = 44, so
    // the count has to be read to find it.
    ASSERT_GT(f.size(), 4 + 2 * count) << "a second page block";
    EXPECT_EQ(f.at(4 + 2 * count).toInt(), 2);
    EXPECT_EQ(note->startpage().toInt(), 1);
    EXPECT_EQ(note->endpage().toInt(), 2);
    EXPECT_EQ(note->highlight_pic().value("selLst").toList().size(), 2) << "the picture holds both pages' pieces";
    // The stored picture (and mask) are the pieces cut on the spot along the lasso's outline
    // on each page, pixel for pixel, whichever threads drew and wrote them: without ink, and
    // with highlighter ink on the first page, whose mask makes the picture be written from its
    // stacked pixels.
    QVariantList entries;
    for (const QVariant &v : note->highlight_pic().value("selLst").toList()) {
        ASSERT_GT(v.toMap().value("path").toList().size(), 2) << "each piece keeps its outline";
        // Only the page, the rectangle and the outline are taken over from the stored pieces. The
        // picture cut below is thus made from the geometry alone and can't borrow pixels from the
        // stored one.
        entries << QVariantMap{{"pageNo", v.toMap().value("pageNo")}, {"rect", v.toMap().value("rect")},
                               {"path", v.toMap().value("path")}};
    }
    const QRectF onFirst = entries.first().toMap().value("rect").toRectF();
    const auto api = PdfObjCAPI::initWithViewHandle(reader->pdfHandle());
    ASSERT_TRUE(api);
    auto storedImage = [&](const QString &hash) {
        // Both sides are brought to one pixel format before they are compared, since a picture
        // read back from PNG may have another format than the one it was written from.
        return QImage::fromData(tool()->getMediaFromHash(hash), "PNG").convertToFormat(QImage::Format_ARGB32);
    };
    for (const bool ink : {false, true}) {
        SCOPED_TRACE(ink ? "with ink" : "without ink");
        if (ink) {
            QlBookNote *annotations = page(1)->activeAnnotateNote();
            ASSERT_NE(annotations, nullptr);
            // The ink goes through the middle of the piece on page 1, half transparent, so that it
            // surely falls within the lasso. Page 2 stays without ink.
            const QPointF c = onFirst.center();
            annotations->setNotesAndUpdateMediaList(
                {strokeRecord({c - QPointF(20, 5), c, c + QPointF(20, 5)}, 6, "1 1 0 0.5")});
            tool()->savedb();
            // The same ring gives the same pieces, so the entries collected above still hold for
            // the second excerpt. It has to be made again because the first one was cut before the
            // ink was there.
            ASSERT_TRUE(reader->createLassoFromPointsMinArea(ring, 1000));
            note = reader->pdfFocusNote();
            ASSERT_NE(note, nullptr);
        }
        const QVariantMap cut = PDFPageView::copyPDFImageAndMaskHighlightsNewLstApiBookmd5TopicidTool(
            entries, {}, nullptr, api.get(), kMd5, note->topicid(), tool().get());
        const QVariantMap pic = note->highlight_pic();
        const QImage stored = storedImage(pic.value("paint").toString());
        ASSERT_FALSE(stored.isNull());
        EXPECT_TRUE(stored == cut.value("image").value<QImage>().convertToFormat(QImage::Format_ARGB32));
        // A mask is stored exactly when there is highlighter ink, and the direct cut has to agree
        // on that, not just on the pixels.
        EXPECT_EQ(pic.contains("mask"), ink);
        EXPECT_EQ(cut.contains("mask"), ink);
        if (ink) {
            EXPECT_TRUE(storedImage(pic.value("mask").toString())
                        == cut.value("mask").value<QImage>().convertToFormat(QImage::Format_ARGB32));
        }
    }
}

// In the "Gray" theme the text box shows its coloured text at full brightness and opacity; the
// stored text keeps its colours, and text without a colour of its own stays without one.
TEST_F(ReaderBoxesTest, GrayThemeShowsTextBoxColoursBrightAndStoresThemAsWritten)
{
    UnlaunchedApp shell;
    AttributedString text(QStringLiteral("Dark half plain"));
    // "Dark" takes positions 0 to 3, "half" 5 to 8, and "plain" starts at 10 with no colour set.
    text.addAttributes({{TextAttribute::ForegroundColor, QColor(0, 0, 128)}}, TextRange{0, 4});
    text.addAttributes({{TextAttribute::ForegroundColor, QColor(128, 64, 0, 128)}}, TextRange{5, 4});
    reader->setHighlightMode(4);
    struct Case
    {
        const char *theme;
        QColor dark, half;
    };
    // In the gray theme the strongest channel goes up to 255 and the others in proportion. (0, 0,
    // 128) becomes (0, 0, 255); (128, 64, 0) becomes 255, 127.5 and 0, hence the tolerance of 1 on
    // red and green below. The opacity of 128 goes to 255, which is the default of the expected
    // colour.
    const QList<Case> cases{{"Default", QColor(0, 0, 128), QColor(128, 64, 0, 128)},
                            {"Gray", QColor(0, 0, 255), QColor(255, 128, 0)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.theme);
        shell.app->rawSetCurrentTheme(c.theme);
        ASSERT_TRUE(reader->createTextBoxFromRectEdit(contentRect(1, {100, 500}, {300, 450}), false));
        ASSERT_TRUE(reader->setTextForTextBox(text));
        auto *frame = qobject_cast<ResizeTextBoxView *>(reader->editingTextBoxFrame());
        ASSERT_NE(frame, nullptr);
        auto shownAt = [&](int position) {
            QTextCursor cursor(const_cast<QTextDocument *>(frame->textDocument()));
            // A text cursor reports the format of the character before it, so it is put one past
            // the position asked for. Positions 1, 6 and 12 lie inside the three words.
            cursor.setPosition(position + 1);
            return cursor.charFormat();
        };
        const QColor dark = shownAt(1).foreground().color(), half = shownAt(6).foreground().color();
        // Compared as packed values, because two QColor objects can differ in their colour model,
        // and then be unequal, while they show the same colour.
        EXPECT_EQ(dark.rgba(), c.dark.rgba());
        EXPECT_NEAR(half.red(), c.half.red(), 1);
        EXPECT_NEAR(half.green(), c.half.green(), 1);
        EXPECT_EQ(half.blue(), c.half.blue());
        EXPECT_EQ(half.alpha(), c.half.alpha());
        EXPECT_FALSE(shownAt(12).hasProperty(QTextFormat::ForegroundBrush)) << "plain text stays plain";
        // Whatever is shown, the stored text is the text as written.
        const QList<QVariantMap> stored = storedComments(1, "TextBox");
        ASSERT_EQ(stored.size(), 1);
        Result<AttributedString> back = Rtf::read(stored.first().value("rtf").toByteArray());
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.value().attributeAt(TextAttribute::ForegroundColor, 1).value<QColor>().rgb(), QColor(0, 0, 128).rgb());
        reader->setTextForTextBox(AttributedString()); // deletes the box for the next case
        EXPECT_TRUE(storedComments(1, "TextBox").isEmpty());
    }
}

// With the plain renderer a scroll or the start of a drag commits the open handwriting layer at
// once; with the stroke view a scroll only puts the commit off: it comes 3 s later.
TEST_F(ReaderBoxesTest, ScrollingCommitsAtOnceWithThePlainRendererAndLaterWithTheStrokeView)
{
    UnlaunchedApp shell;
    RecordingLayer *layer = nullptr;
    ReaderInk::setLayerMaker([&](BookViewController *) -> std::unique_ptr<ReaderInkLayer> {
        auto made = std::make_unique<RecordingLayer>();
        layer = made.get();
        return made;
    });
    reader->setHighlightMode(4);
    auto strokeAt = [&](double y) {
        QVariantMap start{{"touchPoint", QPointF(100, y)}, {"penSize", 3.0}};
        QVariantMap end{{"touchPoint", QPointF(200, y)}, {"penSize", 3.0}};
        // Prepares the action, then draws it with a gesture of its own, so that the fixed times
        // 1000 and 1100 can serve for each stroke. The height differs from call to call, which
        // gives each stroke its own place.
        layer->next = {{"bookmd5", kMd5}, {"pageNo", 1}, {"eraserMode", 0}, {"startPoint", start},
                       {"movedPoints", QVariantList{}}, {"endPoint", end}, {"brushColor", "0 0 0 1"}};
        DrawPanGesture pan;
        pan.setController(reader.get());
        pan.pointersBegan({finger(1, {10, 10}, 2)}, 1000);
        pan.pointersEnded({finger(1, {20, 20}, 2)}, 1100);
    };
    auto scrollBy = [&](double dy) {
        ZoomingScrollView *v = reader->pagingScrollView();
        v->setContentOffset(v->contentOffset() + QPointF(0, dy));
    };
    // The plain renderer: the scroll stores the stroke, and so does the start of a drag.
    shell.app->rawSetMetalSupported(false);
    reader->editHighlight();
    ASSERT_NE(layer, nullptr);
    strokeAt(600);
    EXPECT_TRUE(storedComments(1, "Stroke").isEmpty());
    scrollBy(5);
    EXPECT_EQ(storedComments(1, "Stroke").size(), 1) << "stored at the scroll";
    // Opened again for the next stroke, since the scroll committed the one before.
    reader->editHighlight();
    strokeAt(620);
    static_cast<ZoomingScrollViewDelegate *>(reader.get())->scrollViewWillBeginDragging(reader->pagingScrollView());
    EXPECT_EQ(storedComments(1, "Stroke").size(), 2) << "stored at the start of the drag";
    reader->closeHighlightEdit(false);

    // The stroke view: the scroll waits for the delayed commit.
    shell.app->rawSetMetalSupported(true);
    reader->editHighlight();
    strokeAt(640);
    scrollBy(-5);
    // Read at once after the scroll, before any delayed commit can run. The third stroke has to
    // show up by itself in the wait that follows.
    EXPECT_EQ(storedComments(1, "Stroke").size(), 2) << "nothing committed at the scroll";
    WAIT_FOR_EQ(storedComments(1, "Stroke").size(), 3, 20000);
}

// A new frame for the reader closes the boxes open on its pages, their contents stored; one
// that moves by less than a point changes nothing.
TEST_F(ReaderBoxesTest, ABoxStaysOpenThroughALayoutOnlyWhileTheFrameStaysPut)
{
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // The frame the reader has now is used as the base, so that half a point is a true half point
    // against it. 40 narrower and 30 lower are both real changes, one of the size and one of the
    // place alone.
    const QRectF now(reader->view()->geometry());
    const struct
    {
        const char *what;
        QRectF frame;
        bool open;
    } cases[] = {
        {"half a point", now.translated(0.5, 0), true},
        {"narrower", now.adjusted(0, 0, -40, 0), false},
        {"lower", now.translated(0, 30), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        pane.frame = now;
        // Puts the reader back to the base frame and closes what the last case left open, so each
        // case starts from the same layout with two new boxes.
        reader->layoutBookView(true);
        reader->closeTextBox();
        reader->closeImageBox();
        ASSERT_TRUE(reader->createImageBoxFromRectImage(contentRect(1, {100, 600}, {300, 400}), picture));
        ASSERT_TRUE(reader->createTextBoxFromRectEdit(contentRect(1, {100, 300}, {300, 250}), false));
        pane.frame = c.frame;
        reader->layoutBookView(false);
        EXPECT_EQ(!reader->editingImageBoxRecord().isEmpty(), c.open);
        EXPECT_EQ(!reader->editingTextBoxRecord().isEmpty(), c.open);
    }
    // The pane goes back to having no frame of its own to give.
    pane.frame = {};
}

// A page laid out anew at another width (a search docked beside the board, a narrower window)
// keeps drawing what lies on it: on a page after the first, a picture excerpt's tint and a text
// box's words showed again only once the page was turned away and back.
TEST_F(ReaderBoxesTest, APageLaidOutAtAnotherWidthKeepsItsBoxesAndExcerptsDrawn)
{
    const int n = 3;
    const QRectF now(reader->view()->geometry());
    pane.frame = now;
    reader->layoutBookView(true);
    reader->setPageAtIndex(reader->indexFromPageNo(n));
    reader->tilePages();
    QApplication::processEvents();
    ASSERT_NE(page(n), nullptr);
    // The excerpt supplies the tint and the text box the dark pixels. Both are on page 3, since
    // the drawing of pages after the first is what is tested.
    ASSERT_NE(reader->highlightWithRectPageNo(QRectF(72, 690, 200, 20), n), nullptr);
    reader->setHighlightMode(4);
    ASSERT_TRUE(reader->createTextBoxFromRectEdit(contentRect(n, {100, 300}, {500, 550}), false));
    // Large letters with much ink in them, in a box 400 wide and 250 high, so that plenty of dark
    // pixels are left even when the page is drawn much narrower.
    ASSERT_TRUE(reader->setTextForTextBox(
        AttributedString(QStringLiteral("WWWW MMMM"), {{TextAttribute::FontSize, 30.0}})));
    reader->closeTextBox();
    reader->setHighlightMode(0);
    // Dark pixels where the box lies on the page.
    const auto words = [&] {
        PDFPageView *v = page(n);
        const QList<QVariantMap> boxes = storedComments(n, "TextBox");
        if (!v || boxes.isEmpty())
            return 0;
        const double z = v->width() / v->pageSize().width();
        const QRectF r = v->cvtRectToView(boxes.first().value("rect").toRectF());
        // The box goes from page coordinates to view units and by z to the pixels of the widget.
        // The loops below hold it to the image, since a box on a page drawn smaller may round to a
        // pixel beyond the edge.
        const QRect inView = QRectF(r.topLeft() * z, r.size() * z).toAlignedRect();
        const QImage image = v->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int dark = 0;
        for (int y = std::max(0, inView.top()); y <= std::min(image.height() - 1, inView.bottom()); ++y)
            for (int x = std::max(0, inView.left()); x <= std::min(image.width() - 1, inView.right()); ++x)
                dark += qGray(image.pixel(x, y)) < 100;
        return dark;
    };
    const auto tint = [&] { return page(n) ? seltest::tintedPixels(page(n)) : 0; };
    // The limits are low, 30 dark and 50 tinted pixels: they tell drawn from not drawn and do not
    // judge how well. While the page is away or has no box both counts are 0, so the wait goes on
    // instead of failing.
    const auto drawn = [&] { return words() > 30 && tint() > 50; };
    // Has to hold before any frame is changed, or a page that never drew its marks would be taken
    // for one that lost them.
    ASSERT_TRUE(testwait::waitUntil(drawn, 10000)) << "no box or excerpt before the layout";
    const struct
    {
        const char *what;
        QRectF frame;
    } cases[] = {
        {"narrower", now.adjusted(0, 0, -300, 0)},
        {"as wide again", now},
        {"wider", now.adjusted(0, 0, 200, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        pane.frame = c.frame;
        reader->layoutBookView(false);
        // The page is drawn some time after the layout, so the marks are waited for. The page is
        // not turned or scrolled meanwhile; they must come back without that.
        EXPECT_TRUE(testwait::waitUntil(drawn, 5000)) << "words " << words() << ", tint " << tint();
    }
    pane.frame = {};
}

// A page that leaves the pages kept around the view takes what was open on it along: a selected
// box is closed (the pen draws again, a delete removes nothing unseen, typed words are kept),
// and strokes the stroke view still holds for it are stored at once.
TEST_F(ReaderBoxesTest, APageScrolledAwayTakesItsOpenBoxAndStoresItsPendingInk)
{
    UnlaunchedApp shell;
    shell.app->rawSetMetalSupported(true);
    RecordingLayer *layer = nullptr;
    ReaderInk::setLayerMaker([&](BookViewController *) -> std::unique_ptr<ReaderInkLayer> {
        auto made = std::make_unique<RecordingLayer>();
        layer = made.get();
        return made;
    });
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    enum Open { ImageBox, TextBox, Ink };
    // One kind of content is left open in each pass, so that a failure points at the kind. All
    // three start from page 1 and leave it the same way.
    for (const Open open : {ImageBox, TextBox, Ink}) {
        SCOPED_TRACE(int(open));
        reader->setPageAtIndex(0);
        ASSERT_NE(page(1), nullptr);
        reader->setHighlightMode(4);
        if (open == ImageBox) {
            ASSERT_TRUE(reader->createImageBoxFromRectImage(contentRect(1, {100, 600}, {300, 400}), picture));
            ASSERT_FALSE(reader->editingImageBoxRecord().isEmpty());
        } else if (open == TextBox) {
            ASSERT_TRUE(reader->createTextBoxFromRectEdit(contentRect(1, {100, 300}, {300, 250}), false));
            ASSERT_FALSE(reader->editingTextBoxRecord().isEmpty());
        } else {
            reader->editHighlight();
            ASSERT_NE(layer, nullptr);
            QVariantMap start{{"touchPoint", QPointF(100, 600)}, {"penSize", 3.0}};
            QVariantMap end{{"touchPoint", QPointF(200, 600)}, {"penSize", 3.0}};
            layer->next = {{"bookmd5", kMd5}, {"pageNo", 1}, {"eraserMode", 0}, {"startPoint", start},
                           {"movedPoints", QVariantList{}}, {"endPoint", end}, {"brushColor", "0 0 0 1"}};
            DrawPanGesture pan;
            pan.setController(reader.get());
            pan.pointersBegan({finger(1, {10, 10}, 2)}, 1000);
            pan.pointersEnded({finger(1, {20, 20}, 2)}, 1100);
            ASSERT_TRUE(storedComments(1, "Stroke").isEmpty());
        }
        // Index 3 is page 4, far enough for page 1 to drop out of the pages kept. The assertion
        // makes sure of it, because with the page still there the checks below would show nothing.
        reader->setPageAtIndex(3);
        ASSERT_EQ(page(1), nullptr) << "page 1 is still kept";
        EXPECT_TRUE(reader->editingImageBoxRecord().isEmpty());
        EXPECT_TRUE(reader->editingTextBoxRecord().isEmpty());
        EXPECT_TRUE(reader->canDrawAnnotations());
        // Both deletes are called with nothing selected and must do nothing. That they removed no
        // box shows in the counts after the loop.
        reader->deleteImageBox();
        reader->deleteTextBox();
        if (open == Ink) {
            // Checked with no wait, so the stroke was stored by the page's leaving and not by the
            // commit that comes after a delay.
            EXPECT_EQ(storedComments(1, "Stroke").size(), 1) << "stored as the page went";
            reader->closeHighlightEdit(false);
        }
        reader->setHighlightMode(0);
    }
    EXPECT_EQ(storedImageBoxes(1).size(), 1);
    EXPECT_EQ(storedComments(1, "TextBox").size(), 1);
}

// A jump stores the strokes the stroke view still holds before the pages move, also when the
// page drawn on stays among the pages kept around the view or the jump goes where the view
// already is (a plain scroll waits 3 s for them).
TEST_F(ReaderBoxesTest, AJumpStoresPendingInkFirstEvenWhenItsPageStaysInRange)
{
    UnlaunchedApp shell;
    shell.app->rawSetMetalSupported(true);
    RecordingLayer *layer = nullptr;
    ReaderInk::setLayerMaker([&](BookViewController *) -> std::unique_ptr<ReaderInkLayer> {
        auto made = std::make_unique<RecordingLayer>();
        layer = made.get();
        return made;
    });
    const struct
    {
        const char *what;
        // Index 1 is the next page, which keeps page 1 among the pages around the view, and index
        // 0 is where the view already is. In neither case does page 1 leave, so its leaving can't
        // be what stores the ink.
        long long jumpTo;
        bool storedAtOnce;
    } cases[] = {
        {"to the next page", 1, true},
        {"to where the view is", 0, true},
    };
    // The strokes add up over the cases: the first expects 0 before the jump and 1 after it, the
    // second 1 and then 2.
    int stored = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        reader->setPageAtIndex(0);
        reader->setHighlightMode(4);
        reader->editHighlight();
        ASSERT_NE(layer, nullptr);
        QVariantMap start{{"touchPoint", QPointF(100, 600)}, {"penSize", 3.0}};
        QVariantMap end{{"touchPoint", QPointF(200, 600)}, {"penSize", 3.0}};
        layer->next = {{"bookmd5", kMd5}, {"pageNo", 1}, {"eraserMode", 0}, {"startPoint", start},
                       {"movedPoints", QVariantList{}}, {"endPoint", end}, {"brushColor", "0 0 0 1"}};
        DrawPanGesture pan;
        pan.setController(reader.get());
        pan.pointersBegan({finger(1, {10, 10}, 2)}, 1000);
        pan.pointersEnded({finger(1, {20, 20}, 2)}, 1100);
        ASSERT_EQ(storedComments(1, "Stroke").size(), stored);
        reader->setPageAtIndex(c.jumpTo);
        ASSERT_NE(page(1), nullptr) << "page 1 left the pages kept";
        // Read directly after the jump, with no events run between, so a commit that waits for its
        // delay would not be there yet.
        EXPECT_EQ(storedComments(1, "Stroke").size(), stored + (c.storedAtOnce ? 1 : 0));
        reader->closeHighlightEdit(false);
        reader->setHighlightMode(0);
        stored = int(storedComments(1, "Stroke").size());
    }
}

// A scratch in blur mode wipes the blur off along its path on the page it crosses, leaves it
// elsewhere, and its overlay goes when the gesture ends.
TEST_F(ReaderBoxesTest, ScratchWipesTheBlurAlongItsPath)
{
    reader->setBlurMode(true);
    reader->setBlurWidth(20);
    PDFPageView *P = page(1);
    ASSERT_NE(P, nullptr);
    // The blurred picture is made some time after the mode is switched on, and there is nothing to
    // wipe before it exists.
    WAIT_FOR(!P->blurImage().isNull(), 20000);
    // The gesture takes window coordinates, so the page point goes to view units, to widget pixels
    // and from the page to its window.
    auto windowPoint = [&](QPointF cvt) {
        const double z = P->width() / P->pageSize().width();
        return QPointF(P->mapTo(P->window(), (P->cvtToView(cvt) * z).toPoint()));
    };
    HandPan pan;
    pan.go(GestureRecognizer::State::Began, windowPoint({100, 600}));
    reader->handleScratchGesture(&pan);
    ASSERT_NE(reader->scratchView(), nullptr);
    for (const QPointF &p : {QPointF(200, 600), QPointF(300, 600)}) {
        pan.go(GestureRecognizer::State::Changed, windowPoint(p));
        reader->handleScratchGesture(&pan);
    }
    pan.go(GestureRecognizer::State::Ended, windowPoint({300, 600}));
    reader->handleScratchGesture(&pan);
    EXPECT_EQ(reader->scratchView(), nullptr);
    const QImage blur = P->blurImage();
    ASSERT_FALSE(blur.isNull());
    // Pixels of the blurred picture per page-view unit. The picture need not have the widget's
    // size, so the widget's own factor would read the wrong pixels.
    const double scale = blur.width() / P->pageSize().width();
    auto alphaAt = [&](QPointF cvt) { return qAlpha(blur.pixel((P->cvtToView(cvt) * scale).toPoint())); };
    // The path runs from (100, 600) to (300, 600), 20 wide. (200, 600) lies on it and (250, 602)
    // is 2 off its middle, so both are clear. (200, 400) is 200 away and (50, 600) is 50 before
    // the start, so both keep the blur in full.
    EXPECT_EQ(alphaAt({200, 600}), 0) << "wiped on the path";
    EXPECT_EQ(alphaAt({250, 602}), 0) << "and across its width";
    EXPECT_EQ(alphaAt({200, 400}), 255) << "kept away from it";
    EXPECT_EQ(alphaAt({50, 600}), 255) << "kept before its start";
}
