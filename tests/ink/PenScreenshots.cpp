// SPDX-License-Identifier: AGPL-3.0-or-later
// Pictures of the drawing pad (image and page painting), the mask editor and a saved question
// image, for a person to look at:   pen_screenshots <folder>
#include "ink/MaskEditController.h"
#include "ink/PaintPadViewController.h"

#include <engine/fitz/PdfApi.h>
#include <platform/foundation/UserDefaults.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTimer>

namespace {

// Plays the points as one finger touch: the first begins it, the middle ones move it and the last
// ends it. The list must not be empty, and it needs at least two points, since a single one would
// begin a touch that is never ended.
void stroke(PaintGLView *c, const QList<QPointF> &points, double t0)
{
    c->ccTouchesBeganTimestampForce(points.first(), t0, 0);
    for (int i = 1; i < points.size(); ++i) {
        // Samples are 0.02 s apart, so the 61 points of a wave started at t0 = 1 end at 2.2,
        // before the next stroke starts at 3.
        const QVariantMap s{{"pos", points[i]}, {"force", 0.0}, {"timestamp", t0 + i * 0.02}};
        if (i + 1 < points.size())
            c->ccTouchesMoved({s});
        else
            c->ccTouchesEnded({s});
    }
    for (int i = 0; i < 3; ++i)
        c->drawer().draw(nullptr);
}

// Returns 61 points, both ends included. The sine argument runs from 0 to 10 radians, a little
// over one and a half periods. With from (60, 200), length 500 and amplitude 40, x ends at 560 and
// y stays between 160 and 240.
QList<QPointF> wave(QPointF from, double length, double amplitude)
{
    QList<QPointF> out;
    for (int i = 0; i <= 60; ++i)
        out << from + QPointF(length * i / 60, amplitude * std::sin(i / 6.0));
    return out;
}

// Runs a nested event loop for the given time, so that queued paints and timers are handled. A
// plain sleep would hold them back.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    // The pad starts from its defaults whatever an earlier run stored.
    for (const char *key : {"quillon_paintercolor_comment", "quillon_brushwidth_comment",
                            "quillon_paintcolortable"})
        UserDefaults::standardUserDefaults()->removeObjectForKey(QLatin1String(key));

    {
        PaintPadViewController pad;
        QImage picture(300, 120, QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor(250, 240, 200));
        // The temporary painter is destroyed at the end of this statement, so painting has
        // finished before the picture is handed to the pad.
        QPainter(&picture).drawText(QRectF(0, 0, 300, 120), Qt::AlignCenter, "A note's picture");
        pad.setPaintNote({{"uiImage", picture}});
        pad.view()->resize(768, 544);
        pad.view()->show();
        settle(100);
        stroke(pad.canvas(), wave({60, 200}, 500, 40), 1);
        pad.brushMode();
        pad.colorClick(pad.colorButtonList()[2].button);
        stroke(pad.canvas(), wave({60, 300}, 600, 80), 3);
        pad.penMode();
        // update() only queues a repaint; the event loop has to run before the grab.
        pad.canvas()->update();
        settle(100);
        pad.view()->grab().save(folder + "/pad-image.png");
    }
    {
        long api = PDF_CreateAPI();
        PDFViewNotifyCallback cb{};
        const QString path = QStringLiteral(CORVANELLE_CORPUS_DIR) + "/pdf/gnuplot.pdf";
        const std::u16string name = path.toStdU16String();
        long view = PDF_CreateView(api, reinterpret_cast<const uint16_t *>(name.c_str()), &cb, 4, 1,
                                   800, 600);
        // The lambda keeps its own copy of the view handle, and the source is set on the class, so
        // it outlasts the pad below and has to be cleared before the view is released.
        PaintPadViewController::setReaderSource([view](QWidget *) {
            PaintPadReader r;
            r.currentPage = 1;
            r.pdfHandle = view;
            return r;
        });
        {
            // The inner scope destroys the pad before the reader source is cleared and the view
            // and API are released.
            PaintPadViewController pad;
            pad.setIsPdfPaint(true);
            pad.view()->resize(768, 544);
            pad.view()->show();
            settle(300);
            stroke(pad.canvas(), wave({100, 150}, 500, 30), 1);
            pad.canvas()->update();
            settle(1500);
            pad.view()->grab().save(folder + "/pad-page-draw.png");
            // The two fingers go from 200 to 300 apart around the unchanged centre (400, 200), a
            // spread of 1.5 times.
            pad.pinchBegan({300, 200}, {500, 200});
            pad.pinchChanged({250, 200}, {550, 200});
            settle(1500);
            pad.view()->grab().save(folder + "/pad-page-browse.png");
        }
        PaintPadViewController::setReaderSource({});
        PDF_UnlockRefView(view);
        PDF_DestroyAPI(api);
    }
    {
        MaskEditController editor;
        editor.view()->resize(600, 500);
        editor.view()->show();
        QImage question(400, 300, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialised pixels, so it is filled before the text is drawn.
        question.fill(Qt::white);
        {
            QPainter p(&question);
            QFont f = p.font();
            f.setPixelSize(28);
            p.setFont(f);
            p.drawText(QRectF(20, 20, 360, 60), "Mitochondria");
            p.drawText(QRectF(20, 120, 360, 60), "make ATP from glucose");
            p.fillRect(QRectF(40, 200, 120, 70), QColor(90, 160, 220));
        }
        editor.setImage(question);
        settle(800);
        const QVariantList masks{
            QVariantMap{{"selLst", QVariantList{QVariantMap{{"rect", QRectF(15, 15, 200, 50)}}}}},
            QVariantMap{{"selLst", QVariantList{QVariantMap{
                                       {"rect", QRectF(200, 110, 190, 170)},
                                       {"path", QVariantList{QPointF(220, 120), QPointF(380, 115),
                                                             QPointF(370, 270), QPointF(240, 250)}}}}}}};
        editor.setMasks(masks);
        // The point (100, 40) lies inside the first mask, which spans x 15 to 215 and y 15 to 65,
        // and outside the second.
        editor.tap({100, 40}, editor.viewPointFromSel({100, 40}));
        settle(200);
        editor.view()->grab().save(folder + "/mask-editor.png");
        MaskEditController::renderQuestionImage(question, masks).save(folder + "/question-saved.png");
    }
    return 0;
}
