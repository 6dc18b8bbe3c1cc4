// SPDX-License-Identifier: AGPL-3.0-or-later
// The handwriting layer over a document pane's reader: a drawing mode lays it over the pages, a
// mouse stroke on a page is recorded in that page's coordinates, and the commit stores it in the
// page's annotation note in the open notebook.
#include "DocumentPaneFixture.h"

#include <board/ReaderInkLayers.h>
#include <ink/InkHost.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlStrokeRecord.h>
#include <model/QlTopic.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <reader/BookViewController.h>

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kInkMd5 = QStringLiteral("33333333333333333333333333333333");
const QString kInkTopic = QStringLiteral("INK");

TEST(ReaderInkLayerTest, AMouseStrokeOnAPageIsStoredWhereItWasDrawn)
{
    PaneFixture f;
    installReaderInkLayers();
    ASSERT_TRUE(f.openNotebook(kInkMd5, kInkTopic, 3));
    BookViewController *reader = f.pane->fBookViewController();
    ASSERT_NE(reader, nullptr);
    // The layer comes only over a window in front.
    f.window->activateWindow();
    QApplication::setActiveWindow(f.window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.window->isActiveWindow(); }, 20000));
    reader->setHighlightMode(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader->inkLayer() != nullptr; }, 20000));
    QWidget *layer = reader->inkLayer()->layerView();
    EXPECT_TRUE(layer->isVisible());
    EXPECT_EQ(layer->mapToGlobal(QPoint()), reader->view()->mapToGlobal(QPoint()));

    ASSERT_FALSE(reader->visiblePages().isEmpty());
    PDFPageScrollView *page = reader->visiblePages().first();
    PDFPageView *v = page->imageView();
    ASSERT_NE(v, nullptr);
    const QPoint from = page->mapFromGlobal(v->mapToGlobal(QPoint(v->width() / 4, v->height() / 2)));
    const QPoint to = page->mapFromGlobal(v->mapToGlobal(QPoint(v->width() * 3 / 4, v->height() / 2)));
    if (QlUndoManager *undo = QlUndoManager::sharedInstance())
        undo->clearAll();
    EXPECT_FALSE(f.pane->canUndo());
    QTest::mousePress(page, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(page, from + (to - from) * i / 10);
    QTest::mouseRelease(page, Qt::LeftButton, {}, to);
    // Touches made while the layer loads its pictures are replayed once it has.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !reader->inkLayer()->drawActionList().isEmpty(); }, 20000))
        << "the layer recorded no stroke";
    // A stroke not stored yet can already be taken back: the bar's Undo is offered for it.
    EXPECT_TRUE(f.pane->canUndo());

    reader->closeHighlightEdit(true);
    QlModelTool::globalInstance()->savedb();
    QList<QVariantMap> strokes;
    for (QlBookNote *n : reader->notesOfPage(int(v->pageNo()))) {
        if (!PDFPageView::isPageAnnotationNote(n))
            continue;
        EXPECT_EQ(n->topicid(), kInkTopic);
        for (const QVariant &c : n->notes())
            if (QlStrokeRecord::isStroke(c.toMap()))
                strokes << c.toMap();
    }
    ASSERT_EQ(strokes.size(), 1);
    // The stored stroke lies where it was drawn, in page coordinates.
    const QRectF r = QlStrokeRecord::rect(strokes.first());
    const QPointF a = v->viewToCvt(QPointF(v->width() / 4, v->height() / 2));
    const QPointF b = v->viewToCvt(QPointF(v->width() * 3 / 4, v->height() / 2));
    EXPECT_NEAR(r.center().x(), (a.x() + b.x()) / 2, 6);
    EXPECT_NEAR(r.center().y(), a.y(), 6);
    EXPECT_NEAR(r.width(), std::abs(b.x() - a.x()), 12);

    // A tool chosen while the layer is over the pages reaches it; the boxes erase.
    struct Tool
    {
        void (QlUIDetailViewController::*choose)(QWidget *);
        const char *mode;
    } tools[] = {{&QlUIDetailViewController::eraserDraw, "eraserMode"},
                 {&QlUIDetailViewController::brushDraw, "brushMode"},
                 {&QlUIDetailViewController::textDraw, "eraserMode"},
                 {&QlUIDetailViewController::penDraw, "penMode"}};
    for (const Tool &t : tools) {
        (f.pane->*t.choose)(nullptr);
        ASSERT_NE(reader->inkLayer(), nullptr) << t.mode;
        EXPECT_EQ(reader->inkLayer()->drawMode(), QString::fromLatin1(t.mode));
    }
}

// A stroke stored twice on a page is repaired by removing one copy. The note gets a new edit
// date: the decoded points are cached by note, date and comment index, and the removal shifts
// the indexes, so under the old date the page would draw one stroke's points with another's
// colour; sync, too, sends only notes edited since it last ran.
TEST(ReaderInkLayerTest, RemovingAStrokeStoredTwiceGivesItsNoteANewDate)
{
    PaneFixture f;
    installReaderInkLayers();
    QlTopic *topic = f.addTopic(kInkTopic, kInkMd5);
    ASSERT_NE(topic, nullptr);
    topic->setSyncdirty(false);
    auto stroke = [](const QString &color, double x) {
        return QVariantMap{{QStringLiteral("type"), QStringLiteral("SketchNote")},
                           {QStringLiteral("subType"), QStringLiteral("Stroke")},
                           {QStringLiteral("color"), color},
                           {QStringLiteral("rect"), QRectF(x, 10, 20, 4)}};
    };
    const QVariantMap red = stroke(QStringLiteral("1 0 0 1"), 10);
    const QVariantMap blue = stroke(QStringLiteral("0 0 1 1"), 50);
    store::Context *main = f.shell.app->managedObjectContext();
    auto *note = dynamic_cast<QlBookNote *>(main->insertNewObject(QStringLiteral("BookNote")));
    ASSERT_NE(note, nullptr);
    note->setPrimitiveValue(QStringLiteral("noteid"), QStringLiteral("PAGEINK"));
    note->setPrimitiveValue(QStringLiteral("topicid"), kInkTopic);
    note->setNotes({red, blue, red});
    const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
    note->setNote_date(before);

    ASSERT_NE(InkHost::instance(), nullptr);
    InkHost::instance()->removeDuplicateStrokes(nullptr, {{QStringLiteral("PAGEINK"), red}});

    EXPECT_EQ(note->notes(), (QVariantList{blue, red}));
    EXPECT_GT(note->note_date(), before);
    EXPECT_TRUE(topic->syncdirty().toBool());
}

} // namespace
