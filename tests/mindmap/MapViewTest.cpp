// SPDX-License-Identifier: AGPL-3.0-or-later
// The embeddable map view and its canvas on the offscreen platform: zoom limits and refits,
// load paths, the zoom engine, hit-testing and arbitration, clicks, selection and focus.
#include "MapViewFixture.h"

#include <TestWait.h>

#include <mindmap/MiniMapController.h>
#include <mindmap/MapBoardHost.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapScrollView.h>
#include <mindmap/MindMapTiledLayer.h>
#include <mindmap/NodePainter.h>
#include <mindmap/NoteTitleBackView.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <model/QlVideoExcerpt.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/media/NotePlayer.h>
#include <platform/media/SpeechService.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>
#include <platform/text/TextAttributes.h>
#include <platform/ui/GestureRouter.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <map>

using namespace mindmap;

namespace maptest {
namespace {


// ---- Zoom limits and bounds ----

TEST_F(MapViewTest, ZoomLimitsFollowCanvasAndBounds)
{
    makeView(1000, 800);
    EXPECT_DOUBLE_EQ(m_view->innerScrollView()->minimumZoomScale(), 0.0005);
    EXPECT_DOUBLE_EQ(m_view->innerScrollView()->maximumZoomScale(), 2);
    EXPECT_EQ(offset(), QPointF((2000000 - 1000) / 2.0, (2000000 - 800) / 2.0));
    // Map position (0, 0) lies 20,000 up and left of the view centre.
    const QPointF centre = m_view->visibleCanvasRect().center();
    EXPECT_EQ(centre - QPointF(980000, 980000), QPointF(20000, 20000));
    // Resizing keeps the label centred and 60 x 30.
    m_view->resize(700, 500);
    EXPECT_EQ(m_view->zoomLabel()->geometry(), QRect(320, 235, 60, 30));
}

TEST_F(MapViewTest, RefitKeepsEveryNodeInPlaceOnScreen)
{
    addTree();
    loaded();
    ASSERT_EQ(canvas()->notes().size(), 4u);
    // Nothing outside the canvas: nothing moves, the layer still learns size and offset.
    m_view->updateMindMapBounds();
    EXPECT_EQ(m_view->mindmapSize(), QSizeF(2000000, 2000000));
    // Drag a root beyond the canvas edge, then refit.
    MindMapNote *free = node(4);
    free->setFrame(QRectF(QPointF(-800, 600), free->frame().size()));
    showAt1(node(1));
    std::vector<QPointF> before;
    for (const NodePtr &n : canvas()->notes())
        before.push_back(onScreen(n.get()));
    // The map's handwriting beside the root moves with it.
    ink::InkStroke stroke;
    const QPointF corner = node(1)->frame().topLeft();
    stroke.points = {ink::InkPoint{corner + QPointF(-50, 0)}, ink::InkPoint{corner + QPointF(-50, 90)}};
    MindMapTiledLayerCV &layer = canvas()->tiledView()->mapLayer();
    layer.setDrawing(std::make_shared<const ink::InkDrawing>(QVector<ink::InkStroke>{stroke}));
    const QPointF inkBefore = layer.drawing()->bounds().topLeft() * zoom() - offset();
    QRectF content;
    for (const NodePtr &n : canvas()->notes())
        if (!n->parentNote())
            content = content.united(n->allBounds());
    m_view->updateMindMapBounds();
    const double m = std::max(std::max(content.width(), 3600.0), std::max(content.height(), 3600.0));
    EXPECT_NEAR(m_view->mindmapSize().width(), 2.5 * m, 1e-6);
    EXPECT_EQ(m_view->mindmapSize().width(), m_view->mindmapSize().height());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_NEAR(onScreen(canvas()->notes()[i].get()).x(), before[i].x(), 1e-6);
        EXPECT_NEAR(onScreen(canvas()->notes()[i].get()).y(), before[i].y(), 1e-6);
    }
    EXPECT_EQ(m_view->mindmapView()->tiledView()->mapLayer().mindmapSize(), m_view->mindmapSize());
    const QPointF inkAfter = layer.drawing()->bounds().topLeft() * zoom() - offset();
    EXPECT_NEAR(inkAfter.x(), inkBefore.x(), 1e-6);
    EXPECT_NEAR(inkAfter.y(), inkBefore.y(), 1e-6);
}

TEST_F(MapViewTest, SmallContentRefitsToNineThousandAndMinimumZoomFollows)
{
    addNote(1, {{"notetitle", "alone"}, {"mindpos", "0,0"}});
    save();
    loaded(1800, 900);
    MindMapNote *n = node(1);
    n->setFrame(QRectF(QPointF(-500, -500), n->frame().size()));
    m_view->updateMindMapBounds();
    EXPECT_DOUBLE_EQ(m_view->mindmapSize().width(), 9000);
    EXPECT_DOUBLE_EQ(m_view->innerScrollView()->minimumZoomScale(), 0.2);
    // Zoomed out to the minimum, a bounds change keeps the minimum of the new bounds.
    m_view->innerScrollView()->setZoomScale(0.2);
    m_window->resize(2700, 900);
    m_view->resize(2700, 900);
    m_view->updateOrientation();
    EXPECT_DOUBLE_EQ(zoom(), 0.3);
    EXPECT_DOUBLE_EQ(m_view->innerScrollView()->minimumZoomScale(), 0.3);
}

// A fit asked for while the view is hidden, or has no size, is made against the size the
// view shows at: the scroll area inside a hidden view only learns its size when shown, and a
// fit against that stale size shrank the map to a speck that was then remembered.
TEST_F(MapViewTest, FitWhileHiddenOrSizelessUsesTheShownSize)
{
    addTree();
    loaded();
    QRectF whole;
    for (int n : {1, 2, 3, 4})
        whole = whole.united(node(n)->frame());
    whole.adjust(-100, -100, 100, 100);
    struct Case
    {
        const char *name;
        QSize hiddenSize; // the size the host gives the view while it is hidden
        QSize shownSize;  // the size it shows at
    };
    for (const Case &c : {Case{"resized while hidden", {640, 760}, {640, 760}},
                          Case{"no size while hidden", {0, 0}, {640, 760}},
                          Case{"no width while hidden", {0, 760}, {500, 700}}}) {
        SCOPED_TRACE(c.name);
        m_view->hide();
        setZoom(1, node(1)->frame().topLeft());
        const double minimum = m_view->innerScrollView()->minimumZoomScale();
        m_view->resize(c.hiddenSize);
        m_view->zoomSelectionSet(nullptr, false);
        QCoreApplication::processEvents();
        // The limits never follow a view with no size down to nothing.
        EXPECT_GT(m_view->innerScrollView()->minimumZoomScale(), 0);
        if (c.hiddenSize.isEmpty()) {
            EXPECT_DOUBLE_EQ(m_view->innerScrollView()->minimumZoomScale(), minimum);
            EXPECT_DOUBLE_EQ(zoom(), 1) << "a fit against no size was applied";
            EXPECT_FALSE(zoomInRange(*m_view, 0)) << "nothing is in range";
        }
        m_view->resize(c.shownSize);
        m_view->show();
        QCoreApplication::processEvents();
        const double fit = std::min(c.shownSize.width() / whole.width(),
                                    c.shownSize.height() / whole.height());
        EXPECT_NEAR(zoom(), fit, 1e-9);
        EXPECT_TRUE(m_view->visibleCanvasRect().contains(node(4)->frame()));
    }
}

// A remembered zoom is taken only inside what the view allows.
TEST_F(MapViewTest, RememberedZoomInRange)
{
    makeView(1000, 800);
    const double least = m_view->innerScrollView()->minimumZoomScale();
    const struct
    {
        double zoom;
        bool taken;
    } cases[] = {{1, true}, {2, true}, {double(float(2.0)), true}, {least, true},
                 {least * 0.9, true}, {least * 0.4, false}, {2.5, false}, {0, false},
                 {-1, false}, {std::nan(""), false}, {INFINITY, false}};
    for (const auto &c : cases)
        EXPECT_EQ(zoomInRange(*m_view, c.zoom), c.taken) << c.zoom;
}

// A remembered zoom at which the whole map would be a dot in the view is not taken, though
// the canvas allows it (such zooms were stored by a fit against a stale size): the map opens
// fitted. The same zoom over a map that still spans the view is a real choice and is kept.
TEST_F(MapViewTest, RememberedZoomShowingTheMapAsADotIsNotTaken)
{
    const struct
    {
        const char *name;
        int farX; // where the free note lies across: the map's width
        double zoom;
        bool taken;
    } cases[] = {{"small map, the stored speck", 0, 0.0082, false},
                 {"small map, fitted", 0, 0.2, true},
                 {"wide map, zoomed out", 120000, 0.0082, true},
                 {"wide map, far out", 120000, 0.0006, false}};
    addNote(1, {{"notetitle", "root"}, {"mindpos", "0,0"}});
    addNote(2, {{"notetitle", "far"}, {"mindpos", "0,600"}});
    save();
    loaded();
    ASSERT_EQ(canvas()->notes().size(), 2u);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MindMapNote *far = node(2);
        far->setFrame(QRectF(node(1)->frame().topLeft() + QPointF(c.farX, 600), far->frame().size()));
        m_view->updateMindMapBounds();
        ASSERT_GE(c.zoom, m_view->innerScrollView()->minimumZoomScale() * 0.5)
            << "the canvas allows the zoom";
        EXPECT_EQ(zoomInRange(*m_view, c.zoom), c.taken)
            << "the map spans " << m_view->wholeMapRect().width() * c.zoom << " of 1000";
    }
}

// ---- Loading ----

struct FocusCase
{
    const char *name;
    const char *focus;
    bool disableFocus;
    const char *focusSearch;
    bool searchMode;
};

class FocusSearch : public MapViewTest, public testing::WithParamInterface<FocusCase>
{};

TEST_P(FocusSearch, ModeFollowsFocusAndText)
{
    const FocusCase &c = GetParam();
    addTree();
    topic()->setFocusNoteId(QString::fromUtf8(c.focus));
    save();
    makeView();
    m_view->disableFocusMode = c.disableFocus;
    m_view->setFocusSeachText(QString::fromUtf8(c.focusSearch));
    m_view->updateFromDB(true);
    EXPECT_EQ(m_view->focusSearchMode(), c.searchMode);
}

INSTANTIATE_TEST_SUITE_P(
    Load, FocusSearch,
    testing::Values(FocusCase{"savedSearch", "SEARCH:root", false, "", true},
                    FocusCase{"emptySearch", "SEARCH:", false, "", false},
                    FocusCase{"searchIgnoredWithoutFocus", "SEARCH:root", true, "", false},
                    FocusCase{"focusTextAlways", "", true, "root", true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MapViewTest, FocusNoteShowsItsSubtreeAndNoteMapsItsNeighbourhood)
{
    addTree();
    addNote(5, {{"notetitle", "linked"}, {"mindpos", "5000,0"}});
    note(2)->setValueForKey(QStringLiteral("notes"),
                            QVariantList{QVariantMap{{"type", "LinkNote"},
                                                     {"link", "corvanelle3app://note/" + nid(5)}}});
    topic()->setFocusNoteId(nid(1));
    save();
    loaded();
    QStringList ids;
    for (const NodePtr &n : canvas()->notes())
        ids << n->noteid().right(2);
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"01", "02", "03"}));

    // A note map of note 2: the note, its parent and siblings; only links: the note alone
    // with what it links to.
    auto noteMap = [&](bool onlyLinks) {
        m_view->setCurrTopic(QString());
        m_view->setCurrNote(nid(2));
        m_view->onlyLinksOfCurrNote = onlyLinks;
        m_view->updateFromDB(false);
        QStringList out;
        for (const NodePtr &n : canvas()->notes())
            out << n->noteid().right(2);
        out.sort();
        return out;
    };
    EXPECT_TRUE(noteMap(false).contains("01"));
    EXPECT_TRUE(noteMap(false).contains("03"));
    EXPECT_FALSE(noteMap(true).contains("01"));
    EXPECT_TRUE(noteMap(true).contains("02"));
}

TEST_F(MapViewTest, NoteMapStopsAtALoopAboveTheNote)
{
    addNote(1, {{"notetitle", "a"}, {"mindlinks", nid(2)}});
    addNote(2, {{"notetitle", "b"}, {"mindlinks", nid(3)}});
    addNote(3, {{"notetitle", "c"}, {"mindlinks", nid(1)}});
    addNote(4, {{"notetitle", "outside"}});
    save();
    makeView();
    m_view->setCurrTopic(QString());
    m_view->setCurrNote(nid(3));
    m_view->updateFromDB(false);
    QSet<QString> ids;
    for (const NodePtr &n : canvas()->notes())
        ids.insert(n->noteid().right(2));
    EXPECT_TRUE(ids.contains("03"));
    EXPECT_FALSE(ids.contains("04"));
}

TEST_F(MapViewTest, DraftIsArrangedOnce)
{
    addTree();
    QlBookNote *root = note(1);
    root->setOptions({{"draftNeedsArrange", true}});
    topic()->setFocusNoteId(nid(1));
    save();
    loaded();
    EXPECT_TRUE(root->options().value("draftArranged").toBool());
    EXPECT_FALSE(root->options().value("draftNeedsArrange").toBool());
    const QDateTime stamped = root->note_date();
    save();
    m_view->updateFromDB(true);
    EXPECT_EQ(root->note_date(), stamped);
}

TEST_F(MapViewTest, ReloadKeepsSelectionOnNewNodesAndDropsHiddenOnes)
{
    addTree();
    loaded();
    canvas()->setSelNodes({node(4), node(3)});
    const MindMapNote *oldFree = node(4);
    note(1)->_setMindClose(true);
    save();
    m_view->refreshFromDBReuse(false);
    EXPECT_EQ(selectedIds(), QStringList{"04"});
    EXPECT_NE(canvas()->selViewLst().front().note.get(), oldFree);
}

// A reload after titles turned to capitals measures them again: a title that wraps to more
// lines in capitals gets the taller box a map made fresh gives it, not the old one.
TEST_F(MapViewTest, ReloadAfterCapitalTitlesMeasuresThemAgain)
{
    addNote(1, {{"notetitle", "what does rating an answer do?"}, {"mindpos", "0,0"}});
    save();
    loaded();
    const double lower = node(1)->labelFrame().height();
    MapEnvironment capitals = env();
    capitals.uppercaseTitle = true;
    m_view->setEnvironment(capitals);
    m_view->refreshFromDBReuse(true);
    const double reused = node(1)->labelFrame().height();
    m_view->refreshFromDBReuse(false);
    const double fresh = node(1)->labelFrame().height();
    ASSERT_GT(fresh, lower) << "the title wraps to more lines in capitals";
    EXPECT_EQ(reused, fresh);
}

// In the dark theme the nodes stay light: their excerpts are written in black, as their titles
// are, not in the theme's light text colour that left them unreadable.
TEST_F(MapViewTest, ExcerptsAreReadableInEveryTheme)
{
    addNote(1, {{"notetitle", "title"}, {"highlight_text", "an excerpt to read"},
                {"mindpos", "0,0"}});
    save();
    makeView();
    for (const char *theme : {"Gray", "Sepia", "White"}) {
        SCOPED_TRACE(theme);
        MapEnvironment e = env();
        e.setThemeColors(QString::fromLatin1(theme));
        m_view->setEnvironment(e);
        m_view->refreshFromDBReuse(false);
        const AttributedString &excerpt = node(1)->content().highlightString;
        ASSERT_FALSE(excerpt.string().isEmpty());
        const QColor shown =
            excerpt.attributesAt(0).value(TextAttribute::ForegroundColor).value<QColor>();
        EXPECT_EQ(shown, MapPalette::fromEnvironment(e).nodeTextColor());
    }
}

TEST_F(MapViewTest, VideoQuestionSkipsDocumentsNotInTheLibrary)
{
    addNote(1, {{"notetitle", "clip"},
                {"mindpos", "0,0"},
                {"bookmd5", QString(64, 'c')},
                {"startpos", "DA3DAVIV1.0"},
                {"endpos", "DA3DAVIV5.0"},
                {"highlight_pic", QVariantMap{{"pic", "x"}}}});
    save();
    int asked = 0;
    makeView();
    m_view->setVideoQuestion([&](const QString &, std::function<void(int)> answer) {
        ++asked;
        answer(1); // "NoButton", the Escape answer
    });
    m_view->updateFromDB(true);
    // The document is not in the library: no question.
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(m_view->inUpgrading());
}

TEST_F(MapViewTest, VideoQuestionOncePerNotebookNeverForFixedOnes)
{
    UserDefaults::standardUserDefaults()->setStringForKey(QString(),
                                                          "quillon_failedvideoupgrades");
    const QString md5(64, 'd');
    auto *book = tool()->managedObjectContext()->insertNewObject(QStringLiteral("Book"));
    book->setPrimitiveValue("md5", md5);
    book->setPrimitiveValue("file", "clip.mp4");
    const QString fixed = QStringLiteral("CAF0F280-B443-412C-8CAF-2520E9084B44");
    auto *other = dynamic_cast<QlTopic *>(
        tool()->managedObjectContext()->insertNewObject(QStringLiteral("Topic")));
    other->setTopicid(fixed);
    for (int n : {1, 2}) {
        QlBookNote *clip = addNote(n, {{"notetitle", "clip"},
                                       {"mindpos", "0,0"},
                                       {"bookmd5", md5},
                                       {"startpos", "DA3DAVIV1.0"},
                                       {"endpos", "DA3DAVIV5.0"},
                                       {"highlight_pic", QVariantMap{{"pic", "x"}}}});
        if (n == 2)
            clip->setValueForKey("topicid", fixed);
    }
    save();
    int asked = 0;
    auto ask = [&](const QString &, std::function<void(int)> answer) {
        ++asked;
        answer(1); // "NoButton", which Escape also answers
    };
    makeView();
    m_view->setVideoQuestion(ask);
    m_view->updateFromDB(true);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(m_view->inUpgrading());
    EXPECT_TRUE(MindMapScrollView::failedVideoUpgrades().contains(kTopic));
    m_view->updateFromDB(true); // asked no more by this view
    EXPECT_EQ(asked, 1);
    // A new view of the declined notebook, and a view of a fixed notebook, never ask.
    auto *second = new MindMapScrollView(m_window.get());
    second->setEnvironment(env());
    second->setCurrTopic(kTopic);
    second->setVideoQuestion(ask);
    second->updateFromDB(true);
    second->setCurrTopic(fixed);
    second->updateFromDB(true);
    EXPECT_EQ(asked, 1);
}

TEST_F(MapViewTest, VideoQuestionWaitsForAClipBeingCut)
{
    // A clip just recorded lacks its video until it is cut a moment later: the map that shows
    // it at once does not ask to upgrade it; a clip whose cut never came is asked about.
    UserDefaults::standardUserDefaults()->setStringForKey(QString(),
                                                          "quillon_failedvideoupgrades");
    const QString md5(64, 'f');
    auto *book = tool()->managedObjectContext()->insertNewObject(QStringLiteral("Book"));
    book->setPrimitiveValue("md5", md5);
    book->setPrimitiveValue("file", "clip.mp4");
    QlBookNote *clip = addNote(1, {{"notetitle", "clip"},
                                   {"mindpos", "0,0"},
                                   {"bookmd5", md5},
                                   {"startpos", "DA3DAVIV1.0"},
                                   {"endpos", "DA3DAVIV5.0"},
                                   {"highlight_pic", QVariantMap{{"pic", "x"}}}});
    save();
    const QString noteid = clip->noteid();
    QlVideoExcerpt::setCutPending(noteid, true);
    const auto cleared = qScopeGuard([noteid] { QlVideoExcerpt::setCutPending(noteid, false); });
    int asked = 0;
    makeView();
    m_view->setVideoQuestion([&](const QString &, std::function<void(int)> answer) {
        ++asked;
        answer(1);
    });
    m_view->updateFromDB(true);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(m_view->inUpgrading());
    QlVideoExcerpt::setCutPending(noteid, false);
    m_view->updateFromDB(true);
    EXPECT_EQ(asked, 1);
}

TEST_F(MapViewTest, VideoQuestionOpenWhenTheMapGoesChangesNothing)
{
    UserDefaults::standardUserDefaults()->setStringForKey(QString(),
                                                          "quillon_failedvideoupgrades");
    const QString md5(64, 'e');
    auto *book = tool()->managedObjectContext()->insertNewObject(QStringLiteral("Book"));
    book->setPrimitiveValue("md5", md5);
    book->setPrimitiveValue("file", "clip.mp4");
    addNote(1, {{"notetitle", "clip"},
                {"mindpos", "0,0"},
                {"bookmd5", md5},
                {"startpos", "DA3DAVIV1.0"},
                {"endpos", "DA3DAVIV5.0"},
                {"highlight_pic", QVariantMap{{"pic", "x"}}}});
    save();
    // With no hook the desktop box asks; it must not hold up the load that asked. Leaving the
    // notebook deletes the map while the box is open: the box goes with it.
    makeView();
    m_view->updateFromDB(true);
    const auto boxes = m_window->findChildren<QMessageBox *>();
    ASSERT_EQ(boxes.size(), 1);
    QPointer<QMessageBox> box = boxes.front();
    EXPECT_TRUE(box->isVisible());
    delete m_view;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull() || !box->isVisible());
    EXPECT_FALSE(MindMapScrollView::failedVideoUpgrades().contains(kTopic));
    // An answer that comes after the map has gone starts nothing and records nothing.
    std::function<void(int)> late;
    makeView();
    m_view->setVideoQuestion([&](const QString &, std::function<void(int)> answer) {
        late = std::move(answer);
    });
    m_view->updateFromDB(true);
    ASSERT_TRUE(late);
    delete m_view;
    m_view = nullptr;
    late(0);
    late(1);
    EXPECT_FALSE(MindMapScrollView::failedVideoUpgrades().contains(kTopic));
}

// ---- Zoom engine ----

TEST_F(MapViewTest, ZoomRequestsCancelStaleStagesAndStageOnlyInSketchMode)
{
    makeView();
    m_board->sketch = true;
    setZoom(1, QPointF(999500, 999600));
    bool firstDone = false;
    m_view->zoomScaleOffset(0.001, QPointF(999000, 999000), [&] { firstDone = true; });
    EXPECT_NEAR(zoom(), 0.05, 1e-9); // the first stage: a twentieth of the scale
    bool secondDone = false;
    m_view->zoomScaleOffset(0.5, QPointF(999000, 999000), [&] { secondDone = true; });
    WAIT_FOR(secondDone, 20000);
    EXPECT_FALSE(firstDone);
    EXPECT_DOUBLE_EQ(zoom(), 0.5);

    // Staged all the way: 1 → 0.05 → 0.0025 → 0.001.
    setZoom(1, QPointF(999500, 999600));
    bool done = false;
    m_view->zoomScaleOffset(0.001, QPointF(999000, 999000), [&] { done = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    EXPECT_DOUBLE_EQ(zoom(), 0.001);

    // Outside sketch mode one step; below the minimum the offset keeps the centre.
    m_board->sketch = false;
    setZoom(1, QPointF(999500, 999600));
    done = false;
    m_view->zoomScaleOffset(0.0001, QPointF(0, 0), [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_DOUBLE_EQ(zoom(), 0.0005);
    const double W = 1000, H = 800, s = 0.0001, s1 = 0.0005;
    WAIT_FOR(std::abs(offset().x() - ((W / s - W / s1) / 2) * s1) < 1e-6 &&
                 std::abs(offset().y() - ((H / s - H / s1) / 2) * s1) < 1e-6,
             20000);
    EXPECT_NEAR(offset().x(), ((W / s - W / s1) / 2) * s1, 1e-6);
    EXPECT_NEAR(offset().y(), ((H / s - H / s1) / 2) * s1, 1e-6);

    // A locked view ignores requests, selection zooms included.
    m_view->lockScroll = true;
    done = false;
    m_view->zoomScaleOffset(1, QPointF(), [&] { done = true; });
    EXPECT_FALSE(done);
}

TEST_F(MapViewTest, SelectionZoomMarginsAndDrawingOrder)
{
    addTree();
    loaded();
    setZoom(1, node(1)->frame().topLeft() - QPointF(100, 100));
    // One note: at least 300 around it, the view's proportions, centred on it.
    QList<QlBookNote *> one{note(4)};
    const QRectF f = node(4)->frame();
    m_view->zoomSelectionSet(&one, false);
    const double d = std::max(300.0, std::min(5000.0, (1000 / 1.0 - f.width()) / 2));
    const double w = f.width() + 2 * d;
    EXPECT_NEAR(zoom(), std::min(1000 / w, 800 / (w * 0.8)), 1e-9);
    EXPECT_EQ(selectedIds(), QStringList{"04"});
    EXPECT_EQ(canvas()->notes().back()->noteid(), nid(4)); // brought to the front
    // Several notes: 100 around their union.
    QList<QlBookNote *> two{note(2), note(4)};
    m_view->zoomSelectionSet(&two, false);
    const QRectF U = node(2)->frame().united(node(4)->frame()).adjusted(-100, -100, 100, 100);
    EXPECT_NEAR(zoom(), std::min(1000 / U.width(), 800 / U.height()), 1e-9);
    EXPECT_EQ(selectedIds(), (QStringList{"04", "02"})); // the kept entry stays first
    // A merged note stands for its host's node; a note not on the map is skipped.
    addNote(9, {{"notetitle", "merged"}, {"groupnoteid", nid(3)}});
    save();
    QList<QlBookNote *> merged{note(9)};
    m_view->zoomSelectionSet(&merged, false);
    EXPECT_EQ(selectedIds(), QStringList{"03"});
}

// A map dragged while notes are read aloud stays where the user took it: the reading's next
// note is selected without moving the view. Dragged otherwise, the next note is framed.
TEST_F(MapViewTest, ADragWhileReadingAloudHoldsTheMapsPlace)
{
    struct ReadingAloud final : SpeechService
    {
        bool speaking() const override { return true; }
    };
    addTree();
    loaded();
    for (const bool reading : {false, true}) {
        SCOPED_TRACE(reading ? "reading aloud" : "not reading");
        ReadingAloud speech;
        if (reading)
            SpeechService::install(&speech);
        m_view->disableFocusScroll = false;
        setZoom(1, node(1)->frame().topLeft() - QPointF(100, 100));
        const QPointF before = offset();
        m_view->scrollViewWillBeginDragging(m_view->innerScrollView());
        QList<QlBookNote *> next{note(4)};
        m_view->zoomSelectionSet(&next, false);
        SpeechService::install(nullptr);
        EXPECT_EQ(selectedIds(), QStringList{"04"});
        if (reading)
            EXPECT_EQ(offset(), before);
        else
            EXPECT_NE(offset(), before);
    }
}

TEST_F(MapViewTest, WheelAndDragZoomKeepThePointUnderThePointer)
{
    makeView();
    setZoom(1, QPointF(999500, 999600));
    const QPointF O = offset();
    const QPointF P = O + QPointF(300, 200); // content point under the pointer
    EXPECT_TRUE(m_view->scrollWheelGestureChanged(QPointF(0, -20), P, Qt::ControlModifier));
    const double z1 = 1 / std::pow(1.005, 20);
    EXPECT_NEAR(zoom(), z1, 1e-12);
    EXPECT_NEAR(offset().x(), P.x() * z1 - 300, 1e-6);
    // No modifier, or a zero step with one: ordinary scrolling / nothing, zoom unchanged.
    EXPECT_FALSE(m_view->scrollWheelGestureChanged(QPointF(0, 10), P, Qt::NoModifier));
    EXPECT_TRUE(m_view->scrollWheelGestureChanged(QPointF(0, 0), P, Qt::AltModifier));
    EXPECT_NEAR(zoom(), z1, 1e-12);
    // A Ctrl wheel event through the inner view zooms by the map's rule, not its own.
    setZoom(1, QPointF(999500, 999600));
    QWheelEvent wheel(QPointF(500, 400), QPointF(500, 400), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_view->innerScrollView(), &wheel);
    EXPECT_NEAR(zoom(), std::pow(1.005, 15), 1e-9);

    // Dragging up 100 points multiplies the zoom by 1.01^100 about the pointer.
    setZoom(0.5, QPointF(499000, 499000));
    m_view->setStartZoom(0.5);
    const QPointF pointer(400, 300);
    const QPointF before = (offset() + pointer) / zoom();
    m_view->zoomDragTo(-100, pointer);
    EXPECT_NEAR(zoom(), std::min(2.0, 0.5 * std::pow(1.01, 100)), 1e-9);
    const QPointF after = (offset() + pointer) / zoom();
    EXPECT_NEAR(after.x(), before.x(), 1e-6);
    EXPECT_NEAR(after.y(), before.y(), 1e-6);
}

TEST_F(MapViewTest, ZoomLabelPercentages)
{
    const std::pair<double, const char *> cases[] = {
        {1.08, "100%"}, {0.476, "50%"}, {0.3333, "33%"}, {0.0035, "0.35%"},
        {2.1, "200%"},  {0.19, "20%"},  {0.37, "37%"},
    };
    for (const auto &[z, text] : cases)
        EXPECT_EQ(MindMapScrollView::zoomPercentText(z), QString::fromLatin1(text)) << z;
}

TEST_F(MapViewTest, ContentCheckBringsBackALostMap)
{
    addTree();
    loaded();
    setZoom(1, QPointF(10, 10)); // far from every node
    m_view->delayCheckContentVisible();
    EXPECT_TRUE(canvas()->selViewLst().empty());
    // The whole-map zoom glides there.
    EXPECT_TRUE(m_view->innerScrollView()->isZoomAnimating());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_view->innerScrollView()->isZoomAnimating(); }));
    EXPECT_LT(zoom(), 1);
    const QRectF visible = m_view->visibleCanvasRect();
    for (int n : {1, 2, 3, 4})
        EXPECT_TRUE(visible.contains(node(n)->frame())) << n;
}

// ---- A large map: estimated first, measured near the view ----

// A map as large as its threshold opens on estimated text heights. Once the view settles on
// its nodes, legible, those near it are measured and their tree laid out as a map measured
// from the start lays it, the node at the view's centre staying where it shows; a node far
// away keeps its estimate, through a reload too.
TEST_F(MapViewTest, LargeMapMeasuresTheNodesTheViewComesNear)
{
    const QString excerpt =
        QStringLiteral("An excerpt long enough to wrap over several lines of its node, ")
            .repeated(6);
    addNote(1, {{"notetitle", "root"},
                {"mindpos", "0,0"},
                {"mindlinks", nid(2) + "|" + nid(3) + "|" + nid(4)}});
    for (int n : {2, 3, 4})
        addNote(n, {{"notetitle", QStringLiteral("child %1").arg(n)},
                    {"highlight_text", excerpt.left(90 * n)}});
    addNote(5, {{"notetitle", "far"}, {"highlight_text", excerpt}, {"mindpos", "0,60000"}});
    save();
    makeView();
    m_view->setEstimateFrom(5);
    m_view->updateFromDB(true);
    m_view->setMaxMinZoomScalesForCurrentBounds();
    for (int n = 1; n <= 5; ++n)
        ASSERT_TRUE(node(n)->content().estimated) << n;
    // The whole map at once: every node a speck, nothing to measure yet.
    m_view->zoomSelectionSet(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->innerScrollView()->isZoomAnimating(); }));
    EXPECT_EQ(m_view->measureNearView(), 0u);

    // The view on the middle child: the tree is measured once the scrolling settles.
    setZoom(1, node(3)->frame().center() - QPointF(500, 400));
    const QPointF shown = onScreen(node(3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !node(3)->content().estimated; }));
    EXPECT_NEAR(onScreen(node(3)).x(), shown.x(), 1e-6);
    EXPECT_NEAR(onScreen(node(3)).y(), shown.y(), 1e-6);
    for (int n = 1; n <= 4; ++n)
        EXPECT_FALSE(node(n)->content().estimated) << n;
    EXPECT_TRUE(node(5)->content().estimated);
    std::map<int, QRectF> fromRoot;
    for (int n = 2; n <= 4; ++n)
        fromRoot[n] = node(n)->frame().translated(-node(1)->frame().topLeft());
    const QSizeF rootSize = node(1)->frame().size();

    m_view->updateFromDB(true);
    EXPECT_FALSE(node(3)->content().estimated);
    EXPECT_TRUE(node(5)->content().estimated);
    // A page of the whole map shows every text as measured.
    QTemporaryDir dir;
    ASSERT_GE(m_view->renderToPDFFile(dir.filePath(QStringLiteral("map.pdf")), QSizeF(595, 842)), 0);
    EXPECT_FALSE(node(5)->content().estimated);
    const QSizeF farMeasured = node(5)->frame().size();

    // The same notebook in a view that measures every node first.
    makeView();
    m_view->initTemplate();
    ASSERT_FALSE(node(1)->content().estimated);
    EXPECT_EQ(node(1)->frame().size(), rootSize);
    EXPECT_EQ(node(5)->frame().size(), farMeasured);
    for (int n = 2; n <= 4; ++n)
        EXPECT_EQ(node(n)->frame().translated(-node(1)->frame().topLeft()), fromRoot[n]) << n;
}

// Measured as the view comes near, a tree can grow past its estimate: the tree without a
// place below it moves down off it, as the next load would place it.
TEST_F(MapViewTest, ATreeMeasuredNearTheViewKeepsClearOfTheTreeBelow)
{
    const QString excerpt =
        QStringLiteral("An excerpt long enough to wrap over several lines of its node, ")
            .repeated(8);
    addNote(1, {{"notetitle", "placed"},
                {"mindpos", "10000,10000"},
                {"mindlinks", nid(2) + "|" + nid(3) + "|" + nid(4)}});
    for (int n : {2, 3, 4})
        addNote(n, {{"notetitle", QStringLiteral("child %1").arg(n)},
                    {"highlight_text", excerpt}});
    addNote(6, {{"notetitle", "below"}, {"mindlinks", nid(7)}});
    addNote(7, {{"notetitle", "its child"}, {"highlight_text", excerpt}});
    save();
    makeView();
    m_view->setEstimateFrom(5);
    m_view->updateFromDB(true);
    m_view->setMaxMinZoomScalesForCurrentBounds();
    ASSERT_TRUE(node(3)->content().estimated);
    ASSERT_FALSE(node(1)->allBounds().intersects(node(6)->allBounds()));
    const double estimated = node(1)->allBounds().height();
    const QPointF below = node(6)->frame().topLeft();
    setZoom(1, node(3)->frame().center() - QPointF(500, 400));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !node(3)->content().estimated; }));
    ASSERT_GT(node(1)->allBounds().height(), estimated) << "the measured tree is taller";
    EXPECT_FALSE(node(1)->allBounds().intersects(node(6)->allBounds()));
    EXPECT_DOUBLE_EQ(node(6)->frame().x(), below.x());
    EXPECT_GT(node(6)->frame().y(), below.y());
    EXPECT_TRUE(note(6)->valueForKey(QStringLiteral("mindpos")).isNull()) << "nothing stored";
}

TEST_F(MapViewTest, WholeMapZoomAndContentCheckCountTheMapHandwriting)
{
    addTree();
    loaded();
    QRectF nodes;
    for (const NodePtr &n : canvas()->notes())
        nodes = nodes.united(n->frame());
    ink::InkStroke stroke;
    const QPointF far = nodes.topRight() + QPointF(6000, 0);
    stroke.points = {ink::InkPoint{far}, ink::InkPoint{far + QPointF(300, 300)}};
    auto ink = std::make_shared<const ink::InkDrawing>(QVector<ink::InkStroke>{stroke});
    canvas()->tiledView()->mapLayer().setDrawing(ink);
    m_view->zoomSelectionSet(nullptr, false);
    EXPECT_TRUE(m_view->visibleCanvasRect().contains(ink->bounds()));
    EXPECT_TRUE(m_view->visibleCanvasRect().contains(nodes));
    // Scrolled to the handwriting alone, the map counts as visible and stays put.
    setZoom(1, ink->bounds().topLeft() - QPointF(100, 100));
    const QPointF there = offset();
    m_view->delayCheckContentVisible();
    EXPECT_FALSE(m_view->innerScrollView()->isZoomAnimating());
    EXPECT_EQ(offset(), there);
    EXPECT_DOUBLE_EQ(zoom(), 1);
}

// A mini-map window: a widget holding the map view.
struct FakeMiniMap final : QWidget, MiniMapController
{
    bool draft = false;
    bool all = false;
    MindMapScrollView *view = nullptr;
    MindMapScrollView *mindmapView() const override { return view; }
    bool draftMode() const override { return draft; }
    bool showAllTopic() const override { return all; }
};

TEST_F(MapViewTest, MiniMapsKeepTheNotebookFocusExceptTheDraftMap)
{
    topic()->setFocusNoteId(nid(1));
    m_board->boardFocus = nid(2);
    auto *mini = new FakeMiniMap;
    mini->setParent(m_window.get());
    auto *inner = new QWidget(mini); // the controller sits further up than the parent
    mini->view = new MindMapScrollView(inner);
    mini->view->setCurrTopic(kTopic);
    MindMapScrollView *pane = makeView();

    EXPECT_EQ(pane->mindmapController(), nullptr);
    EXPECT_EQ(mini->view->mindmapController(), mini);
    EXPECT_EQ(pane->topicFocusNoteId(), nid(2)); // the pane's map follows the board
    EXPECT_FALSE(pane->inMiniMap());
    EXPECT_FALSE(pane->miniMapShowsAllTopic());
    // A floating mini map reads and writes the notebook's own focus.
    EXPECT_TRUE(mini->view->inMiniMap());
    EXPECT_EQ(mini->view->topicFocusNoteId(), nid(1));
    mini->view->setTopicFocusNoteId(nid(3));
    EXPECT_EQ(topic()->focusNoteId(), nid(3));
    EXPECT_EQ(*m_board->boardFocus, nid(2));
    mini->all = true;
    EXPECT_TRUE(mini->view->miniMapShowsAllTopic());
    // The draft map follows the board like the pane's map.
    mini->draft = true;
    EXPECT_FALSE(mini->view->inMiniMap());
    EXPECT_EQ(mini->view->topicFocusNoteId(), nid(2));
    // A registered controller answers for a view that no widget encloses.
    FakeMiniMap other;
    MindMapScrollView loose;
    loose.setMindmapController(&other);
    EXPECT_EQ(loose.mindmapController(), &other);
    EXPECT_TRUE(loose.inMiniMap());
}

TEST(MapCheckOffset, CentresOnTheLargerGapBesideTheOutline)
{
    struct Case
    {
        const char *name;
        QRectF list;
        double x;
    };
    const Case cases[] = {
        {"gapOnTheRight", QRectF(200, 0, 200, 800), -0.2},
        {"gapOnTheLeft", QRectF(600, 0, 200, 800), 0.2},
        {"equalGapsPickTheLeft", QRectF(300, 0, 400, 800), 0.35},
        {"touchingTheLeftEdge", QRectF(0, 0, 300, 800), 0},
        {"touchingTheRightEdge", QRectF(700, 0, 300, 800), 0},
        {"widerThanTheView", QRectF(-50, 0, 1100, 800), 0},
    };
    for (const Case &c : cases) {
        const QPointF r = MindMapScrollView::centringCorrection(QRectF(0, 0, 1000, 800), c.list);
        EXPECT_NEAR(r.x(), c.x, 1e-12) << c.name;
        EXPECT_EQ(r.y(), 0) << c.name;
    }
}

TEST_F(MapViewTest, CheckOffsetOnlyForThePaneMapWithItsOutlineShown)
{
    addTree();
    loaded();
    auto *list = new QWidget(m_window.get());
    list->setGeometry(200, 0, 200, 800);
    list->show();
    m_board->outline = list;
    EXPECT_EQ(m_view->checkOffset(), QPointF()); // not the notebook pane's map
    m_board->mainMap = true;
    EXPECT_NEAR(m_view->checkOffset().x(), -0.2, 1e-12);
    list->hide();
    EXPECT_EQ(m_view->checkOffset(), QPointF());
    m_board->outline = nullptr;
    EXPECT_EQ(m_view->checkOffset(), QPointF());

    // A one-note selection zoom centres the note in the free gap right of the list.
    list->show();
    m_board->outline = list;
    showAt1(node(4));
    QList<QlBookNote *> one{note(4)};
    m_view->zoomSelectionSet(&one, false);
    const QPointF centre = node(4)->frame().center() * zoom() - offset();
    EXPECT_NEAR(centre.x(), 700, 1);
    EXPECT_NEAR(centre.y(), 400, 1);
}

// A tree that comes back grown from a reload (children made elsewhere: a script, a sync, a
// comment added) moves the placed tree it now runs into off it and stores its new place, as an
// edit in the map does; a reload that grows nothing moves nothing.
TEST_F(MapViewTest, AReloadedTreeThatGrewMovesThePlacedTreeBelowOffIt)
{
    addTree();
    loaded();
    const QSizeF size = m_view->mindmapSize();
    const QPointF offset = m_view->mindmapOffset();
    QRectF f = node(4)->frame();
    f.moveTopLeft({node(1)->allBounds().left(), node(1)->allBounds().bottom() + 20});
    node(4)->setFrame(f);
    node(4)->saveNotePosWithSize(size, offset);
    save();
    const struct
    {
        const char *name;
        int children; // the root's after the change
        bool moves;
    } cases[] = {{"nothing grown", 2, false}, {"six more children", 8, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList links;
        for (int k = 0; k < c.children; ++k) {
            const int n = k < 2 ? 2 + k : 10 + k;
            if (k >= 2 && !note(n))
                addNote(n, {{"notetitle", QStringLiteral("made elsewhere %1").arg(k)}});
            links << nid(n);
        }
        note(1)->setMindlinks(links.join(QLatin1Char('|')));
        save();
        const double before = node(4)->frame().y();
        m_view->refreshFromDBReuse(true);
        QCoreApplication::processEvents();
        EXPECT_FALSE(node(1)->allBounds().intersects(node(4)->allBounds()));
        if (!c.moves) {
            EXPECT_DOUBLE_EQ(node(4)->frame().y(), before);
            continue;
        }
        EXPECT_GT(node(4)->frame().y(), before);
        const QVariant stored = note(4)->pointValueFromMindposWithSizeMindmapOffset(size, offset);
        ASSERT_TRUE(stored.isValid());
        EXPECT_NEAR(stored.toPointF().y(), node(4)->frame().y(), 1) << "stored where it is drawn";
    }
}

TEST_F(MapViewTest, WholeMapZoomKeepsEveryNodeBetweenWhatCoversTheMapsTopAndBottom)
{
    // A map taller than wide (the free note far below the tree) fills the view's height: the
    // pane's title button over the top stood over the topmost node, the label of where new
    // excerpts go over the bottom one.
    addTree();
    loaded();
    auto *title = new QWidget(m_window.get());
    title->setGeometry(300, 40, 400, 110);
    auto *label = new QWidget(m_window.get());
    label->setGeometry(390, 733, 220, 44);
    struct Case
    {
        const char *name;
        bool title, label;
        double above, below; // what the fit keeps free at the top and at the bottom
    };
    const Case cases[] = {
        {"nothing over the map", false, false, 0, 0},
        {"the title", true, false, 150, 0},
        {"the label", false, true, 0, 67},
        {"both", true, true, 150, 67},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        title->setVisible(c.title);
        label->setVisible(c.label);
        m_board->cover = title;
        m_board->bottomCover = label;
        m_view->zoomSelectionSet(nullptr, false);
        QRectF U;
        for (const NodePtr &n : canvas()->notes())
            U = U.isNull() ? n->frame() : U.united(n->frame());
        const QRectF shown(U.topLeft() * zoom() - offset(), U.size() * zoom());
        EXPECT_GE(shown.top(), c.above) << "the topmost node under the title";
        EXPECT_LE(shown.bottom(), 800 - c.below + 1e-6) << "the lowest node above the label";
        const QRectF fitted = U.adjusted(-100, -100, 100, 100);
        EXPECT_NEAR(zoom(),
                    std::min(1000 / fitted.width(), (800 - c.above - c.below) / fitted.height()),
                    1e-9)
            << "the free part is used whole";
    }
}

// A map of a note or two, fitted on open, by Zoom To Fit or after the user zoomed in, is drawn
// at its normal size in the middle of the free part of the view, never blown up to fill it.
TEST_F(MapViewTest, FittingASmallMapNeverDrawsItAboveItsNormalSize)
{
    struct Case
    {
        const char *name;
        int notes;
        QSize pane;
        bool title; // something stands over the map's top
    };
    const Case cases[] = {
        {"one note", 1, {1000, 800}, false},
        {"one note, wide pane", 1, {1280, 720}, false},
        {"one note under the title", 1, {1000, 800}, true},
        {"two notes one above the other", 2, {1000, 800}, false},
    };
    addNote(1, {{"notetitle", "only"}, {"mindpos", "0,0"}});
    save();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.notes > 1 && !note(2)) {
            addNote(2, {{"notetitle", "below"}, {"mindpos", "0,200"}});
            save();
        }
        m_board->cover = nullptr;
        delete m_view;
        loaded(c.pane.width(), c.pane.height());
        ASSERT_EQ(int(canvas()->notes().size()), c.notes);
        auto *title = new QWidget(m_window.get());
        title->setGeometry(300, 0, 400, 120);
        title->setVisible(c.title);
        m_board->cover = c.title ? title : nullptr;
        QRectF U;
        for (const NodePtr &n : canvas()->notes())
            U = U.isNull() ? n->frame() : U.united(n->frame());
        ASSERT_FALSE(U.isNull());
        ASSERT_LT(U.width() + 200, c.pane.width()) << "the fixture's map must be small";
        ASSERT_LT(U.height() + 200, c.pane.height() - (c.title ? 120 : 0));
        const double above = c.title ? 120 : 0;
        auto check = [&](const char *when) {
            SCOPED_TRACE(when);
            EXPECT_LE(zoom(), 1 + 1e-9) << "the map was drawn above its normal size";
            EXPECT_NEAR(zoom(), 1, 1e-9) << "a small map shows at its normal size";
            const QRectF shown(U.topLeft() * zoom() - offset(), U.size() * zoom());
            EXPECT_NEAR(shown.center().x(), c.pane.width() / 2.0, 1);
            EXPECT_NEAR(shown.center().y(), above + (c.pane.height() - above) / 2.0, 1);
        };
        if (!c.title) {
            WAIT_FOR(!m_view->innerScrollView()->isZoomAnimating(), 3000);
            check("on open");
        }
        m_view->zoomSelectionSet(nullptr, false);
        check("zoom to fit");
        setZoom(2, U.topLeft());
        m_view->zoomSelectionSet(nullptr, false);
        check("zoom to fit from zoomed in");
    }
}

TEST_F(MapViewTest, UserZoomShowsTheIndicatorsAndTheEdgesGiveWay)
{
    makeView();
    MapInnerScrollView *inner = m_view->innerScrollView();
    EXPECT_TRUE(inner->bounces() && inner->bouncesZoom());
    EXPECT_TRUE(inner->alwaysBounceHorizontal() && inner->alwaysBounceVertical());
    setZoom(1, QPointF(999500, 999600));
    EXPECT_EQ(inner->scrollIndicatorOpacity(), 0); // placed by code: no indicators
    EXPECT_TRUE(m_view->scrollWheelGestureChanged(QPointF(0, -20), offset() + QPointF(10, 10),
                                                  Qt::ControlModifier));
    EXPECT_EQ(inner->scrollIndicatorOpacity(), 1);
    EXPECT_FALSE(inner->verticalScrollIndicatorRect().isEmpty());
    EXPECT_FALSE(inner->horizontalScrollIndicatorRect().isEmpty());
    if (const QString dir = qEnvironmentVariable("CORVANELLE_SHOTS"); !dir.isEmpty())
        m_window->grab().save(QDir(dir).filePath("map-indicators.png"));
    // At the canvas's top-left corner a drag pulls the map only part of the way.
    setZoom(1, QPointF(0, 0));
    const QPointF pulled = inner->rubberBandedOffset(QPointF(-100, -100));
    EXPECT_LT(pulled.x(), 0);
    EXPECT_GT(pulled.x(), -100);
}

// ---- Hit-testing and arbitration ----

TEST_F(MapViewTest, ClickWalkTogglesSelectsAndFindsTheTopmostNode)
{
    addTree();
    loaded();
    MindMapNote *root = node(1);
    showAt1(root);
    // Within 40 of the switch: the branch toggles, the root stays put on screen.
    const QPointF screen = onScreen(root);
    const QRectF sw = root->switchBound();
    canvas()->tapPoint(QPointF(sw.right() + 39, sw.center().y()), true, false);
    EXPECT_FALSE(root->expandSwitch());
    EXPECT_TRUE(note(1)->_mindclose());
    EXPECT_TRUE(node(2)->isHidden());
    EXPECT_EQ(onScreen(root), screen);
    canvas()->tapPoint(sw.center(), true, false);
    EXPECT_TRUE(root->expandSwitch());
    // The body of a node: selected alone.
    canvas()->tapPoint(node(3)->frame().center(), true, false);
    EXPECT_EQ(selectedIds(), QStringList{"03"});
    EXPECT_EQ(canvas()->focusNote(), node(3));
    // Overlap: the later node in the list wins.
    MindMapNote *free = node(4);
    free->setFrame(QRectF(node(3)->frame().center(), free->frame().size()));
    canvas()->tapPoint(node(3)->frame().center() + QPointF(5, 5), true, false);
    EXPECT_EQ(selectedIds(), QStringList{"04"});
    // Empty space with a selection clears it and opens nothing.
    canvas()->tapPoint(QPointF(10, 10), true, false);
    EXPECT_TRUE(canvas()->selViewLst().empty());
}

TEST_F(MapViewTest, TogglesAndEmptySpaceClicksPutTheDocumentTipsAway)
{
    addTree();
    loaded();
    showAt1(node(1));
    const QRectF sw = node(1)->switchBound();
    canvas()->tapPoint(sw.center(), true, false);
    EXPECT_EQ(m_board->tipsDismissed, 1) << "a branch folded";
    canvas()->tapPoint(sw.center(), true, false);
    EXPECT_EQ(m_board->tipsDismissed, 2) << "a branch unfolded";
    canvas()->tapPoint(node(3)->frame().center(), true, false);
    EXPECT_EQ(m_board->tipsDismissed, 2) << "a node clicked keeps them";
    canvas()->tapPoint(QPointF(10, 10), true, false);
    EXPECT_EQ(m_board->tipsDismissed, 3) << "empty space clearing the selection";
    canvas()->tapPoint(QPointF(10, 10), true, false);
    EXPECT_EQ(m_board->tipsDismissed, 4) << "empty space opening its menu";
}

TEST_F(MapViewTest, ConnectorsAreHitWithinFifteenScreenPoints)
{
    addTree();
    addNote(5, {{"notetitle", "far"}, {"mindpos", "4000,0"}});
    save();
    loaded();
    auto straight = std::make_shared<LinkRecord>();
    straight->srcNote = node(4);
    straight->dstNote = node(5);
    auto curved = std::make_shared<LinkRecord>();
    curved->srcNote = node(1);
    curved->dstNote = node(5);
    curved->path = QVariantList{QPointF(0, 0), QPointF(500, -1000), QPointF(1000, 0)};
    canvas()->setLinks({straight, curved});
    const QPointF a = node(4)->innerFrame().center();
    const QPointF b = node(5)->innerFrame().center();
    const QPointF mid = (a + b) / 2;
    const QPointF normal = QPointF(-(b - a).y(), (b - a).x()) / std::hypot((b - a).x(), (b - a).y());
    struct Case
    {
        double zoom;
        double away;
        bool hit;
    } cases[] = {{1, 14, true}, {1, 16, false}, {0.5, 29, true}, {0.5, 31, false}};
    for (const Case &c : cases) {
        setZoom(c.zoom, offset());
        const std::vector<LinkPtr> hits = canvas()->tapLinks(mid + normal * c.away);
        EXPECT_EQ(hits.size() == 1 && hits.front() == straight, c.hit) << c.zoom << " " << c.away;
    }
    // The curved line bends away from the straight path between its ends.
    setZoom(1, offset());
    const QPointF c1 = node(1)->innerFrame().center();
    const QPointF c2 = node(5)->innerFrame().center();
    EXPECT_TRUE(canvas()->tapLinks((c1 + c2) / 2).empty() ||
                canvas()->tapLinks((c1 + c2) / 2).front() != curved);
    // Connectors follow their nodes: once one end moves, the line is hit where it runs now.
    auto hitsStraight = [&](const QPointF &p) {
        for (const LinkPtr &l : canvas()->tapLinks(p))
            if (l == straight)
                return true;
        return false;
    };
    ASSERT_TRUE(hitsStraight(mid));
    node(5)->setFrame(node(5)->frame().translated(0, 3000));
    EXPECT_FALSE(hitsStraight(mid));
    EXPECT_TRUE(hitsStraight((a + node(5)->innerFrame().center()) / 2));
}

TEST_F(MapViewTest, SketchStrokesAreHitInASquareAroundTheClick)
{
    addTree();
    loaded();
    MindMapNote *n = node(4);
    ink::InkStroke stroke;
    stroke.points = {ink::InkPoint{QPointF(0, -300)}, ink::InkPoint{QPointF(200, -300)}};
    n->setDrawingObj(std::make_shared<ink::InkDrawing>(QVector<ink::InkStroke>{stroke}));
    const QPointF onStroke = n->frame().topLeft() + QPointF(100, -300);
    EXPECT_TRUE(canvas()->testDrawingInRect(QRectF(onStroke - QPointF(10, 10), QSizeF(20, 20)), n));
    EXPECT_FALSE(canvas()->testDrawingInRect(
        QRectF(onStroke + QPointF(0, 40) - QPointF(10, 10), QSizeF(20, 20)), n));
    // A click there selects the node (the sketch menu is not offered yet).
    canvas()->tapPoint(onStroke, true, false);
    EXPECT_EQ(selectedIds(), QStringList{"04"});
}

TEST_F(MapViewTest, PansAreRefusedInTheScrollBarStrip)
{
    addTree();
    loaded();
    showAt1(node(1));
    GestureRouter *router = GestureRouter::routerForView(canvas());
    auto panFrom = [&](QPointF inView) {
        const QPointF p = canvas()->mapFrom(m_view, inView.toPoint());
        GesturePointer ptr;
        ptr.pos = p;
        router->pointersBegan({ptr}, 0);
        ptr.pos = p + QPointF(-30, -30);
        router->pointersMoved({ptr}, 50);
        const auto state = canvas()->panG()->state();
        router->pointersEnded({ptr}, 60);
        return state;
    };
    EXPECT_EQ(panFrom(QPointF(990, 300)), GestureRecognizer::State::Failed);
    EXPECT_EQ(panFrom(QPointF(500, 790)), GestureRecognizer::State::Failed);
    EXPECT_NE(panFrom(QPointF(500, 700)), GestureRecognizer::State::Failed);
}

// ---- Clicks through the recognisers ----

TEST_F(MapViewTest, SyntheticClicksSelectAndDoubleClicksOpenTheDocument)
{
    addTree();
    loaded();
    showAt1(node(3));
    const QPoint at = canvas()->mapFrom(m_view, onScreen(node(3)).toPoint() + QPoint(10, 10));
    QTest::mouseClick(canvas(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(QTest::qWaitFor([&] { return selectedIds() == QStringList{"03"}; }, 20000));

    QStringList posted;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("OpenBookDigestView"), nullptr, [&](const Notification &n) {
            if (n.userInfo.value("FromNotebook").toBool())
                posted << n.userInfo.value("noteid").toString();
        });
    m_board->editable = false;
    // Two taps in quick succession, fed with their own timestamps.
    GestureRouter *router = GestureRouter::routerForView(canvas());
    GesturePointer ptr;
    ptr.pos = at;
    for (qint64 t : {100000, 100120}) {
        router->pointersBegan({ptr}, t);
        router->pointersEnded({ptr}, t + 40);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !posted.isEmpty(); }, 20000));
    EXPECT_EQ(posted, QStringList{nid(3)});
}

TEST_F(MapViewTest, ShiftClicksStartTheMultiSelectionAndClicksOverATitleEditorOnlyEndIt)
{
    addTree();
    loaded();
    showAt1(node(2));
    // No Shift stays held for the tests after this one.
    const auto release = qScopeGuard([this] { QTest::keyRelease(canvas(), Qt::Key_Shift); });
    const auto clickAt = [&](MindMapNote *n, Qt::KeyboardModifiers mods) {
        const QPoint at = canvas()->mapFrom(m_view, onScreen(n).toPoint() + QPoint(10, 10));
        QTest::mouseClick(canvas(), Qt::LeftButton, mods, at);
    };
    clickAt(node(2), Qt::ShiftModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return selectedIds() == QStringList{"02"}; }, 20000));
    EXPECT_EQ(m_board->editModeToggles, 1);
    EXPECT_TRUE(canvas()->shiftMode());
    // Once multi-selecting, Shift+clicks add without switching the mode again.
    clickAt(node(3), Qt::ShiftModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return selectedIds() == (QStringList{"02", "03"}); }, 20000));
    EXPECT_EQ(m_board->editModeToggles, 1);
    // A plain click takes a node out again in that mode, and never switches it.
    clickAt(node(2), {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return selectedIds() == QStringList{"03"}; }, 20000));
    EXPECT_EQ(m_board->editModeToggles, 1);
    canvas()->setShiftMode(false);
    canvas()->setSelViewLst({});
    // A read-only map has no multi-selection to start.
    m_view->readOnly = true;
    clickAt(node(3), Qt::ShiftModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return selectedIds() == QStringList{"03"}; }, 20000));
    EXPECT_EQ(m_board->editModeToggles, 1);
    m_view->readOnly = false;
    QTest::keyRelease(canvas(), Qt::Key_Shift);
    // A click while a title is edited commits the title and does nothing else.
    canvas()->handleDTapAt(node(4)->frame().topLeft() + QPointF(0, 1500));
    ASSERT_NE(canvas()->editBackView(), nullptr);
    ASSERT_TRUE(canvas()->editBackView()->isVisible());
    canvas()->handleTapAt(node(3)->frame().center());
    EXPECT_EQ(canvas()->editBackView(), nullptr);
    EXPECT_FALSE(selectedIds().contains("03")) << "the click went no further";
    canvas()->handleTapAt(node(3)->frame().center());
    EXPECT_EQ(selectedIds(), QStringList{"03"});
}

TEST_F(MapViewTest, MultiSelectModeTogglesMembership)
{
    addTree();
    loaded();
    setZoom(0.5, node(1)->frame().topLeft() * 0.5 - QPointF(50, 50));
    canvas()->setShiftMode(true);
    canvas()->tapPoint(node(2)->frame().center(), true, false);
    canvas()->tapPoint(node(3)->frame().center(), true, false);
    EXPECT_EQ(selectedIds(), (QStringList{"02", "03"}));
    canvas()->tapPoint(node(2)->frame().center(), true, false);
    EXPECT_EQ(selectedIds(), QStringList{"03"});
    // Outside the visible area nothing is added.
    setZoom(1, QPointF(10, 10));
    canvas()->tapPoint(node(2)->frame().center(), true, false);
    EXPECT_EQ(selectedIds(), QStringList{"03"});
}

// ---- What a click on a node does ----

// The shared player, remembering what it was asked to play.
struct AskedPlayer final : NotePlayer
{
    QStringList asked;
    bool isAvailable() const override { return true; }
    bool playStopAudio(const QString &, const QString &, const MediaLoader &) override { return false; }
    bool playStopAudioList(const QStringList &hashes, const QString &, const MediaLoader &) override
    {
        asked << hashes;
        return true;
    }
    QString currentPlay() const override { return {}; }
    QString currentAudio() const override { return {}; }
    double currentTime() const override { return 0; }
};

struct ReadingAloud final : SpeechService
{
    bool speaking() const override { return true; }
};

class NodeClickTest : public MapViewTest
{
protected:
    void listen(const QStringList &names)
    {
        for (const QString &name : names)
            NotificationCenter::defaultCenter()->addObserver(
                &observer, name, nullptr,
                [this, name](const Notification &n) { posted.append({name, n.userInfo}); });
    }
    QList<QVariantMap> of(const QString &name) const
    {
        QList<QVariantMap> out;
        for (const auto &p : posted)
            if (p.first == name)
                out << p.second;
        return out;
    }
    QObject observer;
    QList<QPair<QString, QVariantMap>> posted;
};

TEST_F(NodeClickTest, AClickPlaysTheNotesRecordingsUnlessSpeechReadsAloud)
{
    addTree();
    note(3)->setValueForKey(QStringLiteral("notes"),
                            QVariantList{QVariantMap{{"type", "AudioNote"}, {"audio", "a1"}},
                                         QVariantMap{{"type", "AudioNote"}, {"audio", "a2"}}});
    save();
    loaded();
    auto owned = std::make_unique<AskedPlayer>();
    AskedPlayer *player = owned.get();
    NotePlayer::install(std::move(owned));
    canvas()->tapPoint(node(3)->frame().center(), false, false);
    EXPECT_EQ(player->asked, (QStringList{"a1", "a2"}));
    player->asked.clear();
    ReadingAloud speech;
    SpeechService::install(&speech);
    canvas()->tapPoint(node(3)->frame().center(), false, false);
    SpeechService::install(nullptr);
    EXPECT_TRUE(player->asked.isEmpty());
    // A note without recordings plays nothing.
    canvas()->tapPoint(node(2)->frame().center(), false, false);
    EXPECT_TRUE(player->asked.isEmpty());
}

TEST_F(NodeClickTest, ActivationWaitsWhileTheSideNotesEditorShowsTheMapsNote)
{
    addTree();
    note(3)->setGroupnoteid(nid(2));
    save();
    loaded();
    m_board->paneTopic = kTopic;
    listen({"ActiveDigestNote"});
    m_view->setCurrNote(nid(3));
    m_board->editorNoteId = nid(2);
    canvas()->tapPoint(node(1)->frame().center(), false, false);
    EXPECT_TRUE(of("ActiveDigestNote").isEmpty());
    m_board->editorNoteId.clear();
    canvas()->tapPoint(node(1)->frame().center(), false, false);
    ASSERT_EQ(of("ActiveDigestNote").size(), 1);
    EXPECT_EQ(of("ActiveDigestNote").front().value("noteid").toString(), nid(1));
}

TEST_F(NodeClickTest, AMarkerOfAMergedNoteActsOnThatNote)
{
    addTree();
    addNote(6, {{"highlight_text", "merged excerpt"}, {"groupnoteid", nid(1)}});
    note(2)->setNotes(QVariantList{
        QVariantMap{{"type", "LinkNote"}, {"noteid", nid(6)}, {"q_htext", "merged excerpt"}}});
    save();
    loaded();
    m_board->paneTopic = kTopic;
    listen({"ActiveDigestNote", "OpenFloatMindMap"});
    MindMapNote *n = node(2);
    ASSERT_TRUE(n->content().linkNotesMap().contains(nid(6)));
    const QRectF marker = n->content().linkNotesMap().value(nid(6)).translated(n->frame().topLeft());
    canvas()->tapPoint(marker.center(), false, false);
    ASSERT_EQ(of("ActiveDigestNote").size(), 1);
    EXPECT_EQ(of("ActiveDigestNote").front().value("noteid").toString(), nid(6));
    EXPECT_EQ(selectedIds(), QStringList{"02"}) << "the node itself is still the one selected";
    QTest::qWait(700);
    EXPECT_TRUE(of("OpenFloatMindMap").isEmpty()) << "no link is followed";
}

TEST_F(NodeClickTest, AdditiveDeselectionLetsTheMapForgetTheNode)
{
    addTree();
    loaded();
    setZoom(0.5, node(1)->frame().topLeft() * 0.5 - QPointF(50, 50));
    canvas()->setShiftMode(true);
    canvas()->tapPoint(node(2)->frame().center(), true, false);
    canvas()->tapPoint(node(3)->frame().center(), true, false);
    EXPECT_TRUE(m_view->lastClearNote().isEmpty());
    canvas()->tapPoint(node(2)->frame().center(), true, false);
    EXPECT_EQ(m_view->lastClearNote(), nid(2));
}

TEST_F(NodeClickTest, ReadOnlyWholeNotebookMapBringsTheNotesDocumentForward)
{
    addTree();
    const QString bookA = QString(32, QLatin1Char('a')), bookB = QString(32, QLatin1Char('b'));
    note(2)->setBookmd5(bookA);
    note(3)->setBookmd5(bookB);
    save();
    FakeMiniMap mini;
    mini.all = true;
    loaded();
    m_view->setMindmapController(&mini);
    m_view->readOnly = true;
    m_board->paneTopic = kTopic;
    m_board->readerDoc = bookA;
    listen({"ChangeCurrentTopic", "openLinkWithNote"});
    canvas()->tapPoint(node(2)->frame().center(), false, false);
    EXPECT_TRUE(of("ChangeCurrentTopic").isEmpty()) << "the reader shows that document";
    canvas()->tapPoint(node(3)->frame().center(), false, false);
    ASSERT_EQ(of("ChangeCurrentTopic").size(), 1);
    const QVariantMap change = of("ChangeCurrentTopic").front();
    EXPECT_EQ(change.value("bookmd5").toString(), bookB);
    EXPECT_EQ(change.value("topicid").toString(), QString(kTopic));
    EXPECT_TRUE(change.value("sync").toBool());
    ASSERT_EQ(of("openLinkWithNote").size(), 2);
    EXPECT_EQ(of("openLinkWithNote").back().value("noteid").toString(), nid(3));
    m_view->setMindmapController(nullptr);
}

TEST_F(NodeClickTest, DoubleClicksHideTheTipsFocusInSketchModeAndOpenWithTheNoteLine)
{
    addTree();
    loaded();
    listen({"OpenBookDigestView"});
    // Empty space: the document tips go, a new node is made there.
    const std::size_t before = canvas()->notes().size();
    canvas()->handleDTapAt(node(4)->frame().topLeft() + QPointF(0, 1500));
    // Once for the tap and once more as the new node's editor takes the keys.
    EXPECT_EQ(m_board->tipsDismissed, 2);
    EXPECT_EQ(canvas()->notes().size(), before + 1);
    canvas()->endEditing();
    // A note that may not be edited opens in its document, with the board's note line.
    m_board->editable = false;
    m_board->noteLine = true;
    canvas()->handleDTapAt(node(3)->frame().center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !of("OpenBookDigestView").isEmpty(); }, 5000));
    const QVariantMap open = of("OpenBookDigestView").front();
    EXPECT_EQ(open.value("noteid").toString(), nid(3));
    EXPECT_TRUE(open.value("hasNoteLine").toBool());
    EXPECT_TRUE(open.value("FromNotebook").toBool());
    m_board->editable = true;
    // Drawing on the map with double-click focus on: the map focuses on the node.
    m_board->sketch = true;
    m_board->sketchFocus = true;
    canvas()->handleDTapAt(node(2)->frame().center());
    EXPECT_EQ(m_view->topicFocusNoteId(), nid(2));
}

TEST_F(MapViewTest, ReloadedTiledViewComesBackAfterTheDelayWithTheMap)
{
    addTree();
    loaded();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ReloadTiledView"),
                                                              nullptr, {{"delay", 0.2}});
    EXPECT_EQ(canvas()->tiledView(), nullptr);
    canvas()->setSelNodes({node(2)}); // setters keep working without a tiled view
    EXPECT_TRUE(QTest::qWaitFor([&] { return canvas()->tiledView() != nullptr; }, 20000));
    EXPECT_EQ(canvas()->tiledView()->mapLayer().notes().size(), canvas()->notes().size());
}

TEST_F(MapViewTest, TheTiledViewLaysItsFirstTilesAtTheCanvasZoomOverTheCanvas)
{
    // Shown before the canvas had told it the zoom, the view laid its first tiles for the area
    // shown read at a zoom of 1; shown by its own timer, it kept the layer's default bounds
    // (no drawing ahead) until the first scroll or zoom.
    addTree();
    loaded();
    m_view->innerScrollView()->setZoomScale(0.5);
    const double z = zoom();
    ASSERT_DOUBLE_EQ(z, 0.5);
    const QRectF canvasInMap(QPointF(), QSizeF(canvas()->size()) / z);
    {
        MindMapTiledViewCV early(canvas());
        early.setGeometry(canvas()->rect());
        early.delayShowTiled();
        EXPECT_FALSE(early.mapLayer().layer().neededFlags() & TiledLayer::PassRunning)
            << "tiles laid before the zoom is known";
        early.layoutTiles(z);
        EXPECT_TRUE(early.mapLayer().layer().neededFlags() & TiledLayer::PassRunning);
        EXPECT_EQ(early.mapLayer().layer().bounds(), canvasInMap);
        EXPECT_DOUBLE_EQ(early.mapLayer().layer().zoomScaleX(), 1 / (z * early.devicePixelRatioF()));
    }
    {
        MindMapTiledViewCV timed(canvas());
        timed.setGeometry(canvas()->rect());
        timed.layoutTiles(z); // laid out while hidden: only the zoom is kept
        timed.delayShowTiled();
        EXPECT_TRUE(timed.mapLayer().layer().neededFlags() & TiledLayer::PassRunning);
        EXPECT_EQ(timed.mapLayer().layer().bounds(), canvasInMap);
        EXPECT_DOUBLE_EQ(timed.mapLayer().layer().zoomScaleX(), 1 / (z * timed.devicePixelRatioF()));
    }
    {
        // Shown by its timer before any layout, the canvas's view reads the canvas's zoom.
        MindMapTiledViewCV sourced(canvas());
        sourced.setGeometry(canvas()->rect());
        sourced.setZoomSource([&] { return canvas()->zoomScale(); });
        sourced.delayShowTiled();
        EXPECT_TRUE(sourced.mapLayer().layer().neededFlags() & TiledLayer::PassRunning);
        EXPECT_EQ(sourced.mapLayer().layer().bounds(), canvasInMap);
        EXPECT_DOUBLE_EQ(sourced.mapLayer().layer().zoomScaleX(), 1 / (z * sourced.devicePixelRatioF()));
    }
}

// ---- Hand scroll and system drag ----

TEST_F(MapViewTest, LongPressScrollsByHandAtEveryZoom)
{
    addTree();
    loaded();
    setZoom(2, node(1)->frame().topLeft() * 2 - QPointF(100, 100));
    const QPointF before = offset();
    GestureRouter *router = GestureRouter::routerForView(canvas());
    GesturePointer ptr;
    ptr.pos = QPointF(300, 300) + before; // a point of the canvas widget under the view
    router->pointersBegan({ptr}, 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return canvas()->longG()->state() == GestureRecognizer::State::Began; }, 20000));
    ptr.pos += QPointF(20, 10);
    router->pointersMoved({ptr}, 900);
    router->pointersEnded({ptr}, 950);
    // The grabbed canvas point stays under the pointer: the offset moves by the pointer's move.
    EXPECT_NEAR(offset().x(), before.x() - 20, 1e-6);
    EXPECT_NEAR(offset().y(), before.y() - 10, 1e-6);
}

TEST_F(MapViewTest, SystemDragCarriesTheSelectionOrTheNodeAlone)
{
    addTree();
    loaded();
    m_board->dragMode = true;
    setZoom(0.5, node(1)->frame().topLeft() * 0.5 - QPointF(50, 50));
    QVariantMap posted;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("StartDraggingMindMapNote"), nullptr,
        [&](const Notification &n) { posted = n.userInfo; });
    GestureRouter *router = GestureRouter::routerForView(canvas());
    auto dragFrom = [&](MindMapNote *n) {
        posted.clear();
        GesturePointer ptr;
        ptr.pos = n->innerFrame().center() * zoom();
        router->pointersBegan({ptr}, 0);
        ptr.pos += QPointF(30, 0);
        router->pointersMoved({ptr}, 40);
        router->pointersEnded({ptr}, 60);
    };
    canvas()->setSelNodes({node(2), node(3), node(4)});
    dragFrom(node(3));
    EXPECT_EQ(posted.value("notes").toStringList(), (QStringList{nid(3), nid(2), nid(4)}));
    EXPECT_EQ(posted.value("images").toList().size(), 3);
    EXPECT_EQ(posted.value("rects").toList().size(), 3);
    EXPECT_FALSE(posted.value("cutmode").toBool());
    dragFrom(node(1));
    EXPECT_EQ(posted.value("notes").toStringList(), QStringList{nid(1)});
    EXPECT_TRUE(canvas()->selViewLst().empty());
    // Beside the document (display mode 2) the split first moves a step towards it; in the
    // other display modes it stays.
    EXPECT_EQ(m_board->splitMovedRight, 0);
    m_board->display = 2;
    dragFrom(node(1));
    EXPECT_EQ(m_board->splitMovedRight, 1);
    EXPECT_EQ(posted.value("notes").toStringList(), QStringList{nid(1)});
}

// ---- Selection ----

TEST_F(MapViewTest, SelectionOrderRevealAndQueries)
{
    addTree();
    loaded();
    canvas()->setSelNodes({node(3), node(2)});
    canvas()->setSelNodes({node(2), node(4), node(3)}); // sorted: kept ones first, in old order
    EXPECT_EQ(selectedIds(), (QStringList{"03", "02", "04"}));
    EXPECT_EQ(canvas()->getCommonParentInSelection(), nullptr); // 04 is a root of its own
    canvas()->setSelNodes({node(2), node(3)});
    EXPECT_EQ(canvas()->getCommonParentInSelection(), node(1));
    canvas()->setSelNodes({node(2)});
    EXPECT_EQ(canvas()->getCommonParentInSelection(), node(1));
    canvas()->setSelNodes({node(1), node(3)});
    EXPECT_EQ(canvas()->getTopNoteArrayInSelection(), std::vector<MindMapNote *>{node(1)});

    // Selecting inside a collapsed branch opens it and stores that on an editable map, but
    // a selection is no edit: the notebook is not marked for saving and syncing.
    node(1)->setExpandSwitch(false);
    note(1)->_setMindClose(true);
    topic()->setSyncdirty(false);
    canvas()->setSelNodes({node(2)});
    EXPECT_TRUE(node(1)->expandSwitch());
    EXPECT_FALSE(note(1)->_mindclose());
    EXPECT_FALSE(topic()->syncdirty().toBool());
    // A read-only map opens it in memory only.
    m_view->readOnly = true;
    node(1)->setExpandSwitch(false);
    note(1)->_setMindClose(true);
    canvas()->setSelNodes({node(3)});
    EXPECT_TRUE(node(1)->expandSwitch());
    EXPECT_TRUE(note(1)->_mindclose());
}

TEST_F(MapViewTest, RubberBandOrdersByColumnsThenRows)
{
    for (int i = 0; i < 4; ++i)
        addNote(i + 1, {{"notetitle", QString("n%1").arg(i)}});
    save();
    loaded();
    auto place = [&](int n, double x, double y) {
        MindMapNote *m = node(n);
        m->setFrame(QRectF(QPointF(x, y), m->frame().size()));
    };
    place(1, 1000000, 1001000); // lower, 300 to the right of 2
    place(2, 999700, 1000000);
    place(3, 1000600, 999000);  // 600 to the right of 1: a later column
    place(4, 1000000, 1200000); // outside the rectangle
    canvas()->selectNotesByRect(QRectF(999000, 998000, 3000, 4000));
    EXPECT_EQ(selectedIds(), (QStringList{"02", "01", "03"}));
    canvas()->setSelectionRect(QRectF(999000, 998000, 3000, 4000));
    ASSERT_NE(canvas()->selectionView(), nullptr);
    canvas()->setSelectionRect(QRectF());
    EXPECT_EQ(canvas()->selectionView(), nullptr);
}

TEST_F(MapViewTest, RubberBandTakesAGroupByItsInnerFrameAndEachNodeWhereItStands)
{
    addNote(1, {{"notetitle", "group"}, {"mindpos", "0,0"}, {"mindlinks", nid(2) + "|" + nid(3)}});
    addNote(2, {{"notetitle", "first member"}});
    addNote(3, {{"notetitle", "second member"}});
    note(1)->setGroupMode(true);
    save();
    loaded();
    MindMapNote *group = node(1);
    ASSERT_TRUE(group->groupMode());
    ASSERT_TRUE(group->expandSwitch());
    ASSERT_LT(group->innerFrame().height(), group->frame().height());
    const auto expectContainersAtNodes = [&](const char *label) {
        const auto &sel = canvas()->selViewLst();
        ASSERT_EQ(canvas()->selContainers().size(), sel.size()) << label;
        for (std::size_t i = 0; i < sel.size(); ++i) {
            const MapSelContainer &c = canvas()->selContainers()[i];
            EXPECT_EQ(c.frame, sel[i].note->frame()) << label << " " << i;
            EXPECT_EQ(c.bandRect, QRectF(QPointF(), sel[i].note->innerFrame().size())) << label << " " << i;
        }
    };
    struct Case
    {
        const char *name;
        QPointF moveGroupBy; // the group moved first: its members follow by its pending shift
    };
    for (const Case &c : {Case{"in place", {}}, Case{"group moved", QPointF(5000, 700)}}) {
        SCOPED_TRACE(c.name);
        if (!c.moveGroupBy.isNull())
            group->setFrame(group->frame().translated(c.moveGroupBy));
        // A band over a member alone meets the group's frame below its inner frame: the member.
        canvas()->selectNotesByRect(node(2)->frame().adjusted(10, 10, -10, -10));
        EXPECT_EQ(selectedIds(), QStringList{"02"});
        expectContainersAtNodes("member");
        // A band over the inner frame takes the group.
        canvas()->selectNotesByRect(group->innerFrame().adjusted(10, 10, -10, -10));
        EXPECT_EQ(selectedIds(), QStringList{"01"});
        expectContainersAtNodes("inner frame");
        // Over all of it: the group and its members.
        canvas()->selectNotesByRect(group->frame());
        EXPECT_EQ(canvas()->selViewLst().size(), 3u);
        expectContainersAtNodes("whole group");
    }
}

TEST_F(MapViewTest, HandlesScaleAndButtonsOnlyForVisibleNodesAboveZoomTenth)
{
    addTree();
    loaded();
    const std::pair<double, double> scales[] = {{0.1, 0.25}, {0.25, 0.25}, {1, 0.5}, {2, std::sqrt(0.5)}};
    for (const auto &[z, s] : scales) {
        setZoom(z, offset());
        EXPECT_NEAR(canvas()->scaleForResize(), s, 1e-12) << z;
    }
    showAt1(node(3));
    canvas()->setSelNodes({node(3)});
    const MapSelContainer &c = canvas()->selContainers().front();
    EXPECT_TRUE(c.hasHandle);
    EXPECT_EQ(c.handleRect.size(), QSizeF(40, 40));
    EXPECT_EQ(c.handleRect.topLeft(), QPointF(c.frame.width() - 24, c.frame.height() - 24));
    EXPECT_FALSE(c.buttons.isEmpty());
    EXPECT_EQ(canvas()->buttonWidgets().size(), c.buttons.size());
    for (QAbstractButton *b : canvas()->buttonWidgets())
        EXPECT_FALSE(b->accessibleName().isEmpty());
    // Scrolled away: no widgets; back: widgets again.
    setZoom(1, QPointF(10, 10));
    EXPECT_TRUE(canvas()->buttonWidgets().isEmpty());
    showAt1(node(3));
    EXPECT_FALSE(canvas()->buttonWidgets().isEmpty());
    // At zoom 0.1 and below no buttons are built; two selected nodes show none either.
    setZoom(0.1, offset());
    canvas()->updateZoomOfSelViewLst();
    EXPECT_TRUE(canvas()->selContainers().front().buttons.isEmpty());
    EXPECT_TRUE(canvas()->buttonWidgets().isEmpty());
    showAt1(node(3));
    canvas()->setSelNodes({node(2), node(3)});
    for (const MapSelContainer &m : canvas()->selContainers())
        EXPECT_TRUE(m.buttons.isEmpty());
    // A read-only map: outline only.
    m_view->readOnly = true;
    canvas()->setSelNodes({node(3)});
    EXPECT_FALSE(canvas()->selContainers().front().hasHandle);
}

TEST_F(MapViewTest, ManySelectedNodesMakeNoWidgetsOutOfView)
{
    for (int i = 0; i < 400; ++i)
        addNote(i + 1, {{"notetitle", QString("n%1").arg(i)},
                        {"mindpos", QString("%1,%2").arg((i % 20) * 1000).arg((i / 20) * 600)}});
    save();
    loaded();
    std::vector<MindMapNote *> all;
    for (const NodePtr &n : canvas()->notes())
        all.push_back(n.get());
    canvas()->setSelNodes(all);
    EXPECT_EQ(canvas()->selViewLst().size(), 400u);
    EXPECT_TRUE(canvas()->buttonWidgets().isEmpty()); // several selected: no buttons at all
}

// ---- Focus ----

TEST_F(MapViewTest, FocusUpAndInKeepTheAnchorOnScreen)
{
    addTree();
    addNote(5, {{"notetitle", "grandchild"}});
    note(2)->setValueForKey(QStringLiteral("mindlinks"), nid(5));
    topic()->setFocusNoteId(nid(2));
    save();
    loaded();
    ASSERT_NE(node(2), nullptr);
    EXPECT_EQ(node(1), nullptr);
    showAt1(node(2));
    const QPointF before = onScreen(node(2));
    canvas()->focusParent();
    EXPECT_EQ(topic()->focusNoteId(), nid(1));
    ASSERT_NE(node(1), nullptr);
    EXPECT_NEAR(onScreen(node(2)).x(), before.x(), 1e-6);
    EXPECT_NEAR(onScreen(node(2)).y(), before.y(), 1e-6);
    EXPECT_TRUE(m_view->lockScroll);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_view->lockScroll; }, 20000));

    // Focusing in on node 5 keeps it where it was.
    canvas()->setFocusNote(node(5));
    const QPointF five = onScreen(node(5));
    canvas()->focusCurrentNote();
    EXPECT_EQ(topic()->focusNoteId(), nid(5));
    EXPECT_NEAR(onScreen(node(5)).x(), five.x(), 1e-6);
    EXPECT_NEAR(onScreen(node(5)).y(), five.y(), 1e-6);
    EXPECT_EQ(canvas()->notes().size(), 1u);
}

TEST_F(MapViewTest, CentreNodeAndSmartZoom)
{
    addTree();
    loaded();
    showAt1(node(4));
    EXPECT_EQ(canvas()->centerNote(), node(4));
    canvas()->setSelNodes({node(2)});
    EXPECT_EQ(canvas()->centerNote(), node(2));
    setZoom(0.6, offset());
    const QPointF c = m_view->visibleCanvasRect().center();
    const QPointF p = c * zoom() - offset();
    canvas()->smartZoomAt(c);
    EXPECT_DOUBLE_EQ(zoom(), 1.0);
    EXPECT_NEAR((c * zoom() - offset()).x(), p.x(), 1e-6);
    canvas()->smartZoomAt(c);
    EXPECT_DOUBLE_EQ(zoom(), 0.2);
}

// ---- What the view looks like ----

TEST_F(MapViewTest, SelectionIsPaintedOverTheMap)
{
    addTree();
    ink::InkStroke stroke;
    stroke.points = {ink::InkPoint{QPointF(-100, -200)}, ink::InkPoint{QPointF(600, -150)}};
    loaded();
    node(4)->setDrawingObj(std::make_shared<ink::InkDrawing>(QVector<ink::InkStroke>{stroke}));
    const QString dir = qEnvironmentVariable("CORVANELLE_SHOTS");
    auto shot = [&](const QString &name) {
        QCoreApplication::processEvents();
        canvas()->tiledView()->delayShowTiled();
        canvas()->tiledView()->layoutTiles(zoom());
        QTest::qWait(600);
        const QImage image = m_window->grab().toImage();
        if (!dir.isEmpty())
            image.save(QDir(dir).filePath(name + ".png"));
        return image;
    };
    auto hasMaskColour = [&](const QImage &image) {
        const QColor mask = env().maskStrokeColor;
        for (int y = 0; y < image.height(); y += 1)
            for (int x = 0; x < image.width(); x += 2) {
                const QColor c = image.pixelColor(x, y);
                if (c.blue() > 150 && c.red() < 120 && c.green() < 120)
                    return true;
            }
        Q_UNUSED(mask)
        return false;
    };
    showAt1(node(1));
    EXPECT_FALSE(hasMaskColour(shot("map-loaded")));
    canvas()->setSelNodes({node(4)});
    showAt1(node(4));
    EXPECT_TRUE(hasMaskColour(shot("selection-zoom1")));
    setZoom(0.2, node(1)->frame().topLeft() * 0.2 - QPointF(200, 100));
    canvas()->updateZoomOfSelViewLst();
    shot("selection-zoom02");
    canvas()->setSelNodes({node(2), node(3)});
    canvas()->setSelectionRect(node(2)->frame().united(node(3)->frame()).adjusted(-50, -50, 50, 50));
    shot("rubber-band");
    canvas()->setSelectionRect(QRectF());
    m_view->scrollViewDidZoom(m_view->innerScrollView());
    EXPECT_EQ(m_view->zoomLabel()->text(), QStringLiteral("20%"));
    shot("zoom-label");
}

TEST_F(MapViewTest, ShownNodesAreAccessibleChildrenOfTheCanvas)
{
    addTree();
    addNote(5, {{"highlight_text", "an  excerpt\nwithout a title"}, {"mindpos", "0,4000"}});
    save();
    loaded();
    showAt1(node(1));
    QAccessibleInterface *map = QAccessible::queryAccessibleInterface(canvas());
    ASSERT_NE(map, nullptr);
    auto children = [&] {
        QMap<QString, QAccessibleInterface *> out;
        for (int i = 0; i < map->childCount(); ++i) {
            QAccessibleInterface *c = map->child(i);
            EXPECT_NE(c, nullptr) << i;
            if (c) {
                EXPECT_EQ(map->indexOfChild(c), i);
                EXPECT_EQ(c->parent(), map);
                out.insert(c->text(QAccessible::Name), c);
            }
        }
        return out;
    };
    // A title names its node; a node without one is named by its excerpt.
    QMap<QString, QAccessibleInterface *> shown = children();
    EXPECT_EQ(shown.keys(), (QStringList{"an excerpt without a title", "first child", "free", "root",
                                         "second child"}));
    // The extents are the node's box on screen, where a pointer would press it.
    QAccessibleInterface *root = shown.value("root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->role(), QAccessible::ListItem);
    const QRect box = root->rect();
    EXPECT_EQ(box.topLeft(), m_view->mapToGlobal(onScreen(node(1)).toPoint()));
    EXPECT_EQ(box.size(), (node(1)->frame().size() * zoom()).toSize());
    EXPECT_EQ(map->childAt(box.center().x(), box.center().y()), root);
    EXPECT_FALSE(root->state().offscreen);
    EXPECT_TRUE(shown.value("free")->state().offscreen) << "3000 points below the view";

    // Pressing a node selects it, as a tap does.
    QAccessibleActionInterface *press = shown.value("second child")->actionInterface();
    ASSERT_NE(press, nullptr);
    press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(selectedIds(), QStringList{"03"});

    // A folded branch leaves the list; a reload keeps the same objects for the same notes.
    note(1)->_setMindClose(true);
    save();
    m_view->refreshFromDBReuse(false);
    shown = children();
    EXPECT_EQ(shown.keys(), (QStringList{"an excerpt without a title", "free", "root"}));
    EXPECT_EQ(shown.value("root"), root);
    EXPECT_TRUE(root->isValid());
}

} // namespace
} // namespace maptest
