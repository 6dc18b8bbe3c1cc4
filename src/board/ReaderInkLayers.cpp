// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ReaderInkLayers.h"

#include "QlUIZizidozevuController.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <editor/HighlightViewController.h>
#include <ink/InkHost.h>
#include <model/QlBookNote.h>
#include <pageview/PageNoteHosts.h>
#include <model/QlDocIdentity.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <reader/BookViewController.h>
#include <reader/ReaderInk.h>

#include <QDateTime>
#include <QPointer>

#include <cmath>

namespace {

// The reader's visible pages under the layer's canvas.
class ReaderPagesSurface final : public DrawSurface
{
public:
    ReaderPagesSurface(BookViewController *reader, QWidget *paint)
        : m_reader(reader)
        , m_paint(paint)
    {}

    // Finds the page under a canvas point and hands back the means to turn canvas points into that
    // page's coordinates. Nothing is returned between pages, where no visible page holds the
    // point.
    std::optional<DrawTarget> targetAt(QPointF paintPoint) override
    {
        PDFPageScrollView *container = pageAt(paintPoint);
        if (!container)
            return std::nullopt;
        QPointer<PDFPageScrollView> guard(container);
        QPointer<QWidget> paint(m_paint);
        DrawAction::Placement placement;
        // The map captures guarded pointers instead of the surface, so a kept placement still
        // answers after the page or canvas is gone, with a null point.
        placement.map = [guard, paint](QPointF p) {
            PDFPageView *v = guard ? guard->imageView() : nullptr;
            if (!v || !paint)
                return QPointF();
            // Widgets map whole pixels here, so the rounding remainder is added back afterwards
            // and fine pen positions survive. For (10.4, 20.7) the widgets map (10, 21) and (0.4,
            // -0.3) is added before viewToCvt.
            const QPoint whole = p.toPoint();
            return v->viewToCvt(QPointF(v->mapFromGlobal(paint->mapToGlobal(whole))) + (p - QPointF(whole)));
        };
        const QPointF a = placement.map(paintPoint);
        const QPointF b = placement.map(paintPoint + QPointF(10, 0));
        // Page units per canvas pixel, measured over a step of 10 pixels: if the two mapped points
        // lie 5 units apart, the scale is 0.5. Taking the distance instead of the x difference
        // keeps this right if the mapping turns the axes.
        placement.scale = std::hypot(b.x() - a.x(), b.y() - a.y()) / 10;
        // annotationViewFor reads these same two keys to find the page again, so they must change
        // together.
        placement.where = {{QStringLiteral("bookmd5"), m_reader->currBookMd5Real()},
                           {QStringLiteral("pageNo"), int(container->imageView()->pageNo())}};
        return DrawTarget{placement};
    }

    // Looks the page up afresh from the stored keys, since its view may have changed since the
    // stroke began. Gives nullptr when another document is open or the page has no view.
    CCMetalView *annotationViewFor(const QVariantMap &where) override
    {
        if (!m_reader || !isCurrentDocument(where.value(QStringLiteral("bookmd5")).toString()))
            return nullptr;
        PDFPageScrollView *container = m_reader->pageViewOfPageNo(where.value(QStringLiteral("pageNo")).toInt());
        return container && container->imageView() ? container->imageView()->metalViewAnnotation() : nullptr;
    }

    // The opposite direction to targetAt: from page coordinates to the canvas, for a page named by
    // document and number.
    std::optional<PageToPaint> pageToPaint(const QString &bookmd5, int pageNo) override
    {
        if (!m_reader || !m_paint || !isCurrentDocument(bookmd5))
            return std::nullopt;
        QPointer<PDFPageScrollView> page = m_reader->pageViewOfPageNo(pageNo);
        if (!page)
            return std::nullopt;
        PageToPaint out;
        // Canvas pixels per page unit, the inverse sense of the scale in targetAt: a unit square
        // shown 2 pixels wide gives 2.
        out.scale = page->sketchRectToView(QRectF(0, 0, 1, 1)).width();
        QPointer<QWidget> paint(m_paint);
        // The page's place is read at each call, so the map follows scrolling, while the scale
        // above stays as it was when this result was made.
        out.map = [page, paint](QPointF p) {
            if (!page || !paint)
                return QPointF();
            // The conversion takes rectangles, so the point goes in as one without size and only
            // its corner is used.
            const QPointF inPage = page->sketchRectToView(QRectF(p, QSizeF())).topLeft();
            return QPointF(paint->mapFromGlobal(page->mapToGlobal(QPoint()))) + inPage;
        };
        return out;
    }

    bool isCurrentDocument(const QString &bookmd5) const override
    {
        return m_reader && m_reader->isOpen() && QlDocIdentity::isEqualToMd5(m_reader->currBookMd5Real(), bookmd5);
    }

    QString currentTopicId() const override { return m_reader ? m_reader->currTopicId() : QString(); }

private:
    PDFPageScrollView *pageAt(QPointF paintPoint) const
    {
        if (!m_reader || !m_paint || !m_reader->isOpen())
            return nullptr;
        // Canvas and pages are different widgets, so they meet in global coordinates. The first
        // visible page holding the point wins.
        const QPoint global = m_paint->mapToGlobal(paintPoint.toPoint());
        for (PDFPageScrollView *container : m_reader->visiblePages()) {
            PDFPageView *v = container->imageView();
            if (v && v->isVisible() && v->rect().contains(v->mapFromGlobal(global)))
                return container;
        }
        return nullptr;
    }

    // Neither widget is owned here. Both pointers clear themselves when their object is destroyed,
    // which is why the methods test them before use.
    QPointer<BookViewController> m_reader;
    QPointer<QWidget> m_paint;
};

// Presents one HighlightViewController as the layer a reader holds. Most calls pass straight
// through; the wiring to reader, page surface and recording is done once, in the constructor.
class ReaderLayer final : public ReaderInkLayer
{
public:
    explicit ReaderLayer(BookViewController *reader)
        : m_layer(new HighlightViewController)
    {
        m_layer->setContainerController(reader);
        // The surface needs the controller's view as its canvas, so the controller has to exist
        // first. Ownership of the surface passes to the controller.
        m_layer->setSurface(std::make_unique<ReaderPagesSurface>(reader, m_layer->view()));
        m_layer->view()->setObjectName(QStringLiteral("handwritingLayer"));
        m_layer->view()->setAccessibleName(QObject::tr("Handwriting"));
        // Strokes drawn while the window records a voice comment are timed by the recording
        // and kept with it.
        QPointer<BookViewController> guard(reader);
        // The callback is stored in the controller, so it holds the reader weakly: once the reader
        // is gone it reports no recording time.
        m_layer->setRecordingTime([guard]() -> std::optional<double> {
            return guard ? ReaderInk::recordingTime(guard) : std::nullopt;
        });
        m_layer->setRecordedStrokes([guard](const QVariantList &actions) {
            if (guard)
                ReaderInk::takeRecordedStrokes(guard, actions);
        });
    }
    // Detaching the view first takes it out of its parent's children, so the window no longer
    // counts it as its own when the controller is deleted.
    ~ReaderLayer() override
    {
        // The view was laid into the window: it goes with the layer.
        if (QWidget *v = m_layer->view())
            v->setParent(nullptr);
        delete m_layer;
    }

    QWidget *layerView() const override { return m_layer->view(); }
    void setOnBook(bool on) override { m_layer->setOnBook(on); }
    void setPaintTargets(const QList<ReaderPaintTarget> &targets) override
    {
        // The fields are filled by position, so their order here has to match PaintImages::Target.
        QList<PaintImages::Target> out;
        for (const ReaderPaintTarget &t : targets)
            out << PaintImages::Target{t.paintNote, t.pdfPageNo, t.pdfPaintRect, t.pageClipRect};
        m_layer->setHighlightObjectList(out);
    }
    void beginDelayLoading() override { m_layer->beginDelayLoading(); }
    void endDelayLoading() override { m_layer->endDelayLoading(); }
    void playDrawActionList(const QVariantList &actions, double timestamp) override
    {
        m_layer->playDrawActionList(actions, timestamp);
    }
    void stopPlayDrawActionList() override { m_layer->stopPlayDrawActionList(); }
    void delayLoadImageFromNote() override { m_layer->delayLoadImageFromNote(); }
    void penMode() override { m_layer->penMode(); }
    void brushMode() override { m_layer->brushMode(); }
    void straightMode() override { m_layer->straightMode(); }
    void eraserMode() override { m_layer->eraserMode(); }
    void clear() override { m_layer->clear(); }
    void clearLastActiveDate() override { m_layer->clearLastActiveDate(); }

    QString drawMode() const override { return m_layer->drawMode(); }
    bool autoDeselectEraser() const override { return m_layer->autoDeselectEraser(); }
    QVariantList drawActionList() const override { return m_layer->drawActionList(); }
    void touchesBegan(const QPointF &pos, QWidget *view) override { m_layer->touchesBegan(pos, view); }
    void touchesMoved(const QPointF &pos, QWidget *view) override { m_layer->touchesMoved(pos, view); }
    void touchesEnded(const QPointF &pos, QWidget *view) override { m_layer->touchesEnded(pos, view); }
    void touchesCancelled() override { m_layer->touchesCancelled(); }
    void drawTempAction() override { m_layer->drawTempAction(); }
    void cacheDrawActionList() override { m_layer->cacheDrawActionList(); }
    void clearTempAction() override { m_layer->clearTempAction(); }
    void setLimitBounds(const QRectF &bounds) override { m_layer->setLimitBounds(bounds); }

    // Not part of the ReaderInkLayer interface, hence the cast in readerPenTools. The pointer is
    // valid only as long as this layer.
    PenToolController *penTools() const { return m_layer; }

private:
    // Owned: created in the constructor and deleted in the destructor.
    HighlightViewController *m_layer;
};

// What the stroke views ask of their window: the board's cloze emphasis on documents, the
// theme, the reader's rectangle cut, and the repair of strokes stored twice.
class WindowInkHost final : public InkHost
{
public:
    bool clozeMode(const QWidget *view) const override
    {
        // The board is found through the window holding the view. Without an application, a view
        // or a board of this type the answer is false.
        AppDelegate *app = AppDelegate::sharedInstance();
        auto *board = app && view ? dynamic_cast<QlUIZizidozevuController *>(
                                        app->zizidozevuController(CheckNotify::windowOfView(view)))
                                  : nullptr;
        return board && board->emphasisAsClozeOnBook();
    }
    bool darkTheme() const override
    {
        AppDelegate *app = AppDelegate::sharedInstance();
        // Only the theme whose normalized name is "Gray" counts as dark.
        return app && QlTheme::normalizedName(app->currentTheme()) == QLatin1String("Gray");
    }
    RectCut editingRectCut(const QWidget *view) const override
    {
        PageNotesReader *reader = PageNoteHosts::readerFor(view);
        const QVariantMap cut = reader ? reader->editingRectCut() : QVariantMap();
        RectCut out;
        // The page view travels as a QObject pointer inside the map; a missing entry or one that
        // is no widget becomes nullptr. Without a reader the whole cut stays empty.
        out.pageView = qobject_cast<QWidget *>(cut.value(QStringLiteral("pageView")).value<QObject *>());
        for (const QVariant &v : cut.value(QStringLiteral("strokes")).toList()) {
            const QVariantMap entry = v.toMap();
            out.strokes.append({entry.value(QStringLiteral("noteid")).toString(),
                                entry.value(QStringLiteral("stroke")).toMap()});
        }
        return out;
    }
    // Works in three passes: edits a copy of each note's stroke list, writes back the lists that
    // changed, then marks the topics touched.
    void removeDuplicateStrokes(const QWidget *, const QVector<InkNoteStroke> &duplicates) override
    {
        const std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        if (!tool)
            return;
        QHash<QString, QVariantList> lists;
        QHash<QString, QlBookNote *> notes;
        for (const InkNoteStroke &d : duplicates) {
            // A note is fetched once and its working list kept, so several duplicates in one note
            // add up: two removals from a list of 5 leave 3. Ids with no note are skipped.
            QlBookNote *note = notes.value(d.noteid);
            if (!note) {
                note = tool->getNoteFromId(d.noteid);
                if (!note)
                    continue;
                notes.insert(d.noteid, note);
                lists.insert(d.noteid, note->notes());
            }
            // One copy goes; the one the view drew stays.
            lists[d.noteid].removeOne(d.stroke);
        }
        QSet<QString> topics;
        for (auto it = notes.cbegin(); it != notes.cend(); ++it) {
            // Removal can only shorten a list, so equal sizes mean nothing was found to remove.
            // Such a note keeps its edit date and is not sent by sync for nothing.
            if (lists.value(it.key()).size() == it.value()->notes().size())
                continue;
            it.value()->setNotesAndUpdateMediaList(lists.value(it.key()));
            // A new edit date: the decoded points are cached by date and comment index, which
            // the removal shifted, and sync sends only notes edited since it last ran.
            it.value()->setNote_date(QDateTime::currentDateTime());
            topics.insert(it.value()->topicid());
        }
        // The set holds a topic once, however many of its notes changed.
        for (const QString &topic : std::as_const(topics))
            tool->setTopicDirty(topic);
    }
};

} // namespace

// Gives nullptr for a null reader, a reader without a layer, and a layer of another type.
PenToolController *readerPenTools(BookViewController *reader)
{
    auto *layer = reader ? dynamic_cast<ReaderLayer *>(reader->inkLayer()) : nullptr;
    return layer ? layer->penTools() : nullptr;
}

void installReaderInkLayers()
{
    // InkHost keeps a pointer to this object, so it is static and outlives the call.
    static WindowInkHost inkHost;
    InkHost::setInstance(&inkHost);
    // Only the maker is registered here; a layer is built when ReaderInk calls it, and the caller
    // owns the result.
    ReaderInk::setLayerMaker([](BookViewController *reader) -> std::unique_ptr<ReaderInkLayer> {
        return std::make_unique<ReaderLayer>(reader);
    });
}
