// SPDX-License-Identifier: AGPL-3.0-or-later
// Pictures of the page annotations for a person to look at: a text box and an image box under
// their frames, a rect cut being dragged out over pen strokes and the cut under its frame.
// Usage: boxes_screenshots <folder>
#include "ScreenshotStage.h"
#include "StandInPane.h"
#include "ReaderStandIns.h"

#include <reader/BookViewController.h>
#include <reader/QlUIBookScrollView.h>
#include <reader/ReaderBoxFrames.h>
#include <reader/ReaderServices.h>

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlStrokeRecord.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/text/AttributedString.h>
#include <platform/text/TextAttributes.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>

using readershots::settle;
using readershots::shoot;

namespace {

QPointF contentAt(BookViewController &reader, PDFPageView *v, QPointF cvt)
{
    // View points are in page-size units and the widget may be zoomed, so they are scaled before
    // mapToGlobal: a view 1224 wide on a page 612 wide gives z = 2, and view point (100, 50)
    // becomes widget point (200, 100).
    const double z = v->width() / v->pageSize().width();
    return reader.contentPoint(reader.pagingScrollView()->mapFromGlobal(v->mapToGlobal(v->cvtToView(cvt) * z)));
}

// Builds a SketchNote comment holding one stroke of 41 points. They stand 4 units apart, so the
// stroke runs 160 units to the right of origin and swings at most 12 units to either side of it.
QVariantMap wave(QPointF origin, double w, const QString &color)
{
    QVector<QPointF> points;
    for (int i = 0; i <= 40; ++i)
        points << origin + QPointF(i * 4, 12 * std::sin(i / 4.0));
    // One weight for each point, since the two encoded lists are read together. The rect is worked
    // out from the same points and weights, so it agrees with the stroke.
    const QVector<double> weights(points.size(), w);
    return {{"type", "SketchNote"},
            {"subType", "Stroke"},
            {"points_zipped", QlStrokeRecord::encodePoints(points)},
            {"weights_zipped", QlStrokeRecord::encodeWeights(weights)},
            {"color", color},
            {"rect", QlStrokeRecord::bounds(points, weights)},
            {"max_weight", w}};
}

// A board that lets the notes be edited.
class EditableBoard final : public StandInBoard
{
public:
    int studyMode() const override { return 1; }
    int displayMode() const override { return 0; }
};

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication is constructed, because the platform plugin is chosen there;
    // this lets the program run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QDir().mkpath(out);
    // Locals are destroyed in reverse order, so the folder is deleted only after the reader and
    // the store opened in it are gone.
    QTemporaryDir dir;
    readertest::StoreScope scope;
    auto store = seltest::openMainStore(dir.filePath("Corvanelles.sqlite"), true);
    scope.store->paths.insert(seltest::kMd5, QString::fromUtf8(CORVANELLE_CORPUS_DIR "/pdf/gnuplot.pdf"));
    EditableBoard board;
    readertest::StandInPane pane;
    // These hooks hand out the addresses of locals, so pane and board are declared ahead of the
    // reader and outlive it.
    ReaderHosts::shared().documentPane = [&pane](const QObject *) -> ReaderDocumentPane * { return &pane; };
    ReaderHosts::shared().studyBoard = [&board](const QObject *) -> ReaderStudyBoard * { return &board; };
    QWidget window;
    BookViewController reader;
    BookViewController::installPageNotesHost();
    PDFPageView *v = readershots::showManualPage3(reader, window);
    if (!v)
        return 1;
    const QRectF m = v->cvtPageRect();
    reader.setHighlightMode(4);

    // A text box with a line of text, selected under its frame.
    const QPointF a = contentAt(reader, v, {m.left() + 80, m.top() + 520});
    const QPointF b = contentAt(reader, v, {m.left() + 330, m.top() + 470});
    // normalized() gives a rect of positive width and height whichever of the two corners ends up
    // higher after the conversion.
    reader.createTextBoxFromRectEdit(QRectF(a, b).normalized(), false);
    reader.setTextForTextBox(AttributedString(QStringLiteral("Check the fit parameters here."),
                                              {{TextAttribute::FontSize, 14.0},
                                               {TextAttribute::ForegroundColor, QColor(20, 40, 160)}}));
    settle(reader, 600);
    shoot(&window, out + "/textbox-frame.png");
    reader.closeTextBox();
    settle(reader, 400);
    shoot(&window, out + "/textbox-stored.png");

    // An image box of a small drawn picture.
    QImage picture(300, 150, QImage::Format_ARGB32_Premultiplied);
    // A QImage built from a size has undefined pixels, so it is filled before anything is painted
    // on it.
    picture.fill(QColor(250, 240, 200));
    {
        // The inner block ends the painter before the picture is handed to the reader.
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(200, 60, 40), 6));
        p.drawEllipse(QRectF(20, 20, 110, 110));
        p.setPen(QPen(QColor(40, 120, 60), 6));
        p.drawLine(QPointF(160, 130), QPointF(280, 20));
    }
    const QPointF c = contentAt(reader, v, {m.left() + 360, m.top() + 400});
    // The box keeps the picture's proportions: 300 by 150 and 200 by 100 are both 2 to 1, so the
    // drawing is not stretched.
    reader.createImageBoxFromRectImage(QRectF(c, QSizeF(200, 100)), picture);
    settle(reader, 600);
    shoot(&window, out + "/imagebox-frame.png");
    reader.closeImageBox();

    // Pen strokes, a rect cut dragged out over two of them, then its frame.
    if (QlBookNote *note = v->activeAnnotateNote()) {
        // The strokes are appended to a copy of the comments and the whole list is written back,
        // which keeps what the note already held.
        QVariantList list = note->notes();
        list << wave({m.left() + 90, m.top() + 300}, 3, "0.85 0.1 0.1 1") << wave({m.left() + 100, m.top() + 260}, 4, "0.1 0.2 0.8 1")
             << wave({m.left() + 350, m.top() + 200}, 3, "0.1 0.6 0.2 1");
        note->setNotesAndUpdateMediaList(list);
        QlModelTool::globalInstance()->savedb();
    }
    reader.RefreshHighlights({});
    pane.rectcut = true;
    // Measured from the page rect's corner, the drag spans 70 to 280 in x and 230 to 330 in y. The
    // first two waves cover 90 to 250 and 100 to 260 in x around y 300 and 260, so they lie
    // inside; the third begins at x 350 and stays out.
    const QPointF s0 = contentAt(reader, v, {m.left() + 70, m.top() + 330});
    const QPointF s1 = contentAt(reader, v, {m.left() + 280, m.top() + 230});
    reader.rectCutDragChanged(s0, s1);
    settle(reader, 600);
    shoot(&window, out + "/rectcut-dragging.png");
    // A drag that catches nothing is only reported; the block below looks for the frame itself and
    // skips the moving pictures when there is none.
    if (!reader.rectCutDragEnded(s0, s1))
        std::fprintf(stderr, "the rect cut caught no stroke\n");
    settle(reader, 600);
    shoot(&window, out + "/rectcut-frame.png");
    // The frame held and moved: the selected strokes travel with it before anything is written.
    if (ResizeFrameView *frame = reader.editingRectCutFrame()) {
        const double z = v->width() / v->pageSize().width();
        // boxFrame() is already in view units, so unlike contentAt this has no cvtToView step.
        auto content = [&](QPointF pv) {
            return reader.contentPoint(reader.pagingScrollView()->mapFromGlobal(v->mapToGlobal((pv * z).toPoint())));
        };
        const QPointF grab = frame->boxFrame().center();
        if (reader.boxDragBegan(2, content(grab))) {
            reader.boxDragChanged(2, content(grab + QPointF(120, 60)));
            settle(reader, 600);
            shoot(&window, out + "/rectcut-moving.png");
            reader.boxDragEnded(2, true);
            settle(reader, 600);
            shoot(&window, out + "/rectcut-moved.png");
        }
    }
    reader.closeRectCut();
    pane.rectcut = false;
    settle(reader, 300);

    // A lasso being drawn with the scissors tool, then the excerpt cut to its shape.
    reader.setHighlightMode(3);
    reader.setDisablePopupMenu(true);
    // The lasso takes widget points, hence the extra conversion from content coordinates.
    const QPointF l0 = reader.widgetPoint(contentAt(reader, v, {m.left() + 330, m.top() + 650}));
    reader.lassoBegan(l0);
    for (int i = 1; i <= 48; ++i) {
        const double t = i * 2 * M_PI / 48;
        // Walks an ellipse 180 wide and 120 high that has l0 as its leftmost point: step 12 is at
        // (90, 60) from l0, step 24 at (180, 0), and step 48 is back at l0, so the loop closes.
        reader.lassoMoved(l0 + QPointF(90 - 90 * std::cos(t), 60 * std::sin(t)));
    }
    settle(reader, 400);
    shoot(&window, out + "/lasso-drawing.png");
    reader.endLasso();
    settle(reader, 800);
    shoot(&window, out + "/lasso-excerpt.png");

    // White space inserted on page 3 in the continuous layout, its bottom edge dragged up.
    reader.setHighlightMode(0);
    reader.setPdfFocusNote(nullptr);
    reader.transLayoutDir();
    settle(reader, 600);
    if (reader.insertBlankCvtPos(3, QPointF(m.center().x(), m.top() + 500))) {
        reader.refreshBlanksAfterLayoutChanged(true);
        reader.tilePages();
        settle(reader, 800);
        bool shot = false;
        for (PDFPageScrollView *c : reader.visiblePages()) {
            PDFPageView *bv = c->imageView();
            if (!bv || !reader.isPageNoWhiteBlank(int(bv->pageNo())))
                continue;
            // Taken afresh at every step: the continuous layout moves its pages as it settles.
            auto handleAt = [&](double dy) {
                const double z = bv->width() / bv->pageSize().width();
                // dy is added after the conversion, so it counts in content units from wherever
                // the handle stands at the moment of the call.
                return reader.contentPoint(reader.pagingScrollView()->mapFromGlobal(
                           bv->mapToGlobal(bv->blankDragRectBottom().center() * z))) + QPointF(0, dy);
            };
            if (!reader.blankHitTest(handleAt(0)))
                continue;
            reader.dragBlankAt(0, handleAt(0));
            reader.dragBlankAt(1, handleAt(120));
            settle(reader, 400);
            // The move is sent again because settling may have shifted the handle since the first
            // one.
            reader.dragBlankAt(1, handleAt(120));
            shoot(&window, out + "/blank-drag.png");
            double h0 = 0, o0 = 0, h1 = 0, o1 = 0;
            // The page number is read before the release, since the pages are laid out anew then
            // and bv must not be used afterwards.
            const int bn = int(bv->pageNo());
            reader.getBlankHeight(bn, &h0, &o0);
            reader.dragBlankAt(2, handleAt(120));
            reader.getBlankHeight(bn, &h1, &o1);
            std::printf("blank space %d: height %g -> %g\n", bn, h0, h1);
            // The pages are laid out again from scratch: back to the page with the space.
            reader.setPageAtIndex(reader.indexFromPageNo(3));
            reader.tilePages();
            settle(reader, 1200);
            shoot(&window, out + "/blank-dragged.png");
            shot = true;
            // The loop ends here because the views it walks belong to the layout from before the
            // release.
            break;
        }
        if (!shot)
            std::fprintf(stderr, "no blank handle is shown\n");
    } else {
        std::fprintf(stderr, "white space was refused\n");
    }
    // The book is closed while the main store is still set; the global pointer is cleared next,
    // before the store goes out of scope.
    reader.closeBook();
    QlModelTool::setMainStore(nullptr);
    return 0;
}
