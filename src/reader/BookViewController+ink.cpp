// SPDX-License-Identifier: AGPL-3.0-or-later
// The reader's handwriting layer: opening it over the visible pages with the last tool, and
// committing what was drawn. Pen strokes become stroke records in the comment list of their
// page's annotation note, each in an undo step of its own; erasers cut or remove stored strokes.
// Ink must never be lost: a commit runs 3 s after the last touch, scroll or zoom, and a stroke
// whose page has left the screen is still stored on that page.
#include "reader/BookViewController.h"
#include <platform/foundation/ProviderSlot.h>
#include "reader/ReaderInk.h"
#include "reader/ReaderServices.h"

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <ink/DrawAction.h>
#include <ink/VectorRenderer.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlJsonCompat.h>
#include <model/QlStrokeRecord.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <pageview/QlContextMenu.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SharedSteps.h>
#include <platform/foundation/ThreadPool.h>
#include <platform/foundation/UserDefaults.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>
#include <QThread>

namespace ReaderInk {
namespace {
LayerMaker &maker()
{
    static LayerMaker m;
    return m;
}
RecordingActions &recording()
{
    static RecordingActions f;
    return f;
}
std::function<void()> &refresher()
{
    static std::function<void()> f;
    return f;
}
RecordingClock &clockSlot()
{
    static RecordingClock f;
    return f;
}
RecordedStrokes &strokesTaker()
{
    static RecordedStrokes f;
    return f;
}
} // namespace

void setLayerMaker(LayerMaker m)
{
    maker() = std::move(m);
}

PROVIDER_SLOT("ReaderInk::setLayerMaker", [] { return !maker(); });

std::unique_ptr<ReaderInkLayer> makeLayer(BookViewController *reader)
{
    return maker() ? maker()(reader) : nullptr;
}

void setRecordingActions(RecordingActions f)
{
    recording() = std::move(f);
}

PROVIDER_SLOT("ReaderInk::setRecordingActions", [] { return !recording(); });

std::optional<QVariantList> recordingActions(BookViewController *reader)
{
    return recording() ? recording()(reader) : std::nullopt;
}

void setRecordingClock(RecordingClock f)
{
    clockSlot() = std::move(f);
}

PROVIDER_SLOT("ReaderInk::setRecordingClock", [] { return !clockSlot(); });

void setRecordedStrokes(RecordedStrokes f)
{
    strokesTaker() = std::move(f);
}

PROVIDER_SLOT("ReaderInk::setRecordedStrokes", [] { return !strokesTaker(); });

std::optional<double> recordingTime(BookViewController *reader)
{
    return clockSlot() ? clockSlot()(reader) : std::nullopt;
}

void takeRecordedStrokes(BookViewController *reader, const QVariantList &actions)
{
    if (strokesTaker())
        strokesTaker()(reader, actions);
}

void setRefreshActionList(std::function<void()> f)
{
    refresher() = std::move(f);
}

PROVIDER_SLOT("ReaderInk::setRefreshActionList", [] { return !refresher(); });

void refreshActionList()
{
    if (refresher())
        refresher()();
}

} // namespace ReaderInk

namespace {

const QString kDelayClose = QStringLiteral("delayCloseHighlightEditInScroll");
const QString kDelayClear = QStringLiteral("delayClearDraw");
const QString kCheckLayer = QStringLiteral("checkHighlightViewController");
const QString kRefreshActions = QStringLiteral("refreshActionList");
const QString kUndoName = QStringLiteral("sketchAnnotation");

// A page the actions land on: its view when it is on screen; otherwise its notes as the store
// has them, so a stroke drawn just before the page scrolled away is still stored there.
struct InkPage
{
    int pageNo = 0;
    PDFPageView *view = nullptr;
    QList<QlBookNote *> offscreenNotes;

    QList<QlBookNote *> notes() const { return view ? view->bookNotes() : offscreenNotes; }
    QStringList touched(const QVariantMap &record) const
    {
        return view ? view->updateNotesFromStroke(record).value_or(QStringList()) : QStringList();
    }
};

// The points of an action (start, moves, end) and the pen size at each; false without a start
// or an end.
bool strokeLists(const QVariantMap &action, QVector<QPointF> *points, QVector<double> *weights)
{
    const QVector<DrawAction::Sample> samples = DrawAction::samples(action);
    for (const DrawAction::Sample &s : samples) {
        *points << s.point;
        *weights << s.width;
    }
    return !samples.isEmpty();
}

QVariantMap pieceRecord(const QVector<QPointF> &points, const QVector<double> &weights,
                        const QRectF &bounds, const QVariant &color)
{
    return {{QStringLiteral("type"), QStringLiteral("SketchNote")},
            {QStringLiteral("subType"), QStringLiteral("Stroke")},
            {QStringLiteral("points_zipped"), QlStrokeRecord::encodePoints(points)},
            {QStringLiteral("weights_zipped"), QlStrokeRecord::encodeWeights(weights)},
            {QStringLiteral("color"), color},
            {QStringLiteral("rect"), bounds},
            {QStringLiteral("max_weight"), QlStrokeRecord::largest(weights)}};
}

// What is left of a stored stroke after an eraser cut it, before it is packed into a record.
struct CutPiece
{
    QVector<QPointF> points;
    QVector<double> weights;
    QRectF bounds;
    QVariant color;
};

// One stored stroke against a partial eraser: whether it was cut, and the records of what is left.
struct CutResult
{
    bool hit = false;
    QVariantList pieces;
};

// The strokes at `candidates` of `stored`, each cut alone by the eraser. Cutting and packing
// the pieces (JSON and gzip per list) is most of a long erase's work and needs nothing but
// the stroke, so many strokes are cut on the thread pool; the results keep the candidates' order.
QList<CutResult> cutStrokes(const VectorRenderer &renderer, const QVariantList &stored,
                            const QVector<qsizetype> &candidates, const QVector<QPointF> &eraser,
                            const QVector<double> &eraserWeights)
{
    auto cut = [&](qsizetype i) {
        const QVariantMap C = stored.at(i).toMap();
        const QVariant color = C.value(QStringLiteral("color"));
        QVector<CutPiece> left;
        CutResult r;
        r.hit = renderer.erasePoints(QlStrokeRecord::points(C), QlStrokeRecord::weights(C), eraser, eraserWeights,
                                     [&left, &color](const QVector<QPointF> &pp, const QVector<double> &pw,
                                                     const QRectF &bounds) { left.append(CutPiece{pp, pw, bounds, color}); });
        if (r.hit)
            for (const CutPiece &p : std::as_const(left))
                r.pieces << pieceRecord(p.points, p.weights, p.bounds, p.color);
        return r;
    };
    QList<CutResult> out(candidates.size());
    CutResult *results = out.data(); // written by several threads: no list call meanwhile
    const auto cutOne = [&](int n) { results[n] = cut(candidates[n]); };
    if (candidates.size() < 32) {
        for (int n = 0; n < int(candidates.size()); ++n)
            cutOne(n);
        return out;
    }
    // Each stroke is cut by the first thread to reach it; this one takes what nobody has taken
    // and waits only for the strokes under way, so a pool with no thread to spare (or none to
    // be had) cuts them here.
    SharedSteps::run(ThreadPool::shared(), int(candidates.size()), QThread::idealThreadCount() - 1,
                     cutOne);
    return out;
}

} // namespace

// ---- Opening ----

void BookViewController::editHighlight()
{
    if (!m_pdfViewHandle)
        return;
    const std::optional<QVariantList> recorded = ReaderInk::recordingActions(this);
    closeHighlightEdit(false);
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    const bool eraserLast = defaults && defaults->boolForKey(QStringLiteral("quillon_lasterasermode"));
    m_lastPenMode = defaults ? defaults->stringForKey(QStringLiteral("quillon_lastpenmode")) : QString();
    if (m_lastPenMode.isEmpty())
        m_lastPenMode = QStringLiteral("pen");
    if (m_inDelayClear)
        DelayedCall::cancel(this, kDelayClear);
    m_inDelayClear = false;

    std::unique_ptr<ReaderInkLayer> layer = ReaderInk::makeLayer(this);
    QWidget *root = view() && view()->window() && AppDelegate::sharedInstance()
                        ? AppDelegate::sharedInstance()->rootView(view()->window())
                        : nullptr;
    if (!root && view())
        root = view()->window();
    if (!layer || !layer->layerView() || !root)
        return; // no handwriting layer here: the drawing modes draw nothing
    m_inkLayer = std::move(layer);
    ReaderInkLayer *L = m_inkLayer.get();
    if (recorded) {
        // The recording so far is drawn into the new layer before the user can add to it.
        L->beginDelayLoading();
        QPointer<BookViewController> self(this);
        DelayedCall::perform(this, QStringLiteral("replayRecordingIntoLayer"), 100, [self, recorded] {
            if (!self || !self->m_inkLayer)
                return;
            self->m_inkLayer->playDrawActionList(*recorded, 10000.0);
            self->m_inkLayer->stopPlayDrawActionList();
            self->m_inkLayer->endDelayLoading();
        });
    }
    QWidget *lv = L->layerView();
    const QRect frame(view()->mapTo(root, QPoint(0, 0)), view()->size());
    lv->setParent(root);
    lv->setGeometry(frame);
    lv->setAttribute(Qt::WA_TransparentForMouseEvents);
    L->setOnBook(true);

    QList<ReaderPaintTarget> targets;
    for (PDFPageScrollView *container : visiblePages()) {
        PDFPageView *P = container->imageView();
        if (!P)
            continue;
        ReaderPaintTarget t;
        t.pdfPageNo = int(P->pageNo());
        const QPoint tl = P->mapFrom(root, frame.topLeft());
        const QPoint br = P->mapFrom(root, frame.bottomRight() + QPoint(1, 1));
        const QPointF a = P->viewToCvt(QPointF(tl));
        const QPointF b = P->viewToCvt(QPointF(br));
        t.pdfPaintRect = QRectF(a.x(), b.y(), b.x() - a.x(), a.y() - b.y());
        QRectF clip(QPointF(container->mapTo(root, QPoint(0, 0)) - frame.topLeft()), QSizeF(container->size()));
        if (m_pageLayout == 0)
            clip.setWidth(frame.width() - clip.x());
        t.pageClipRect = clip;
        targets << t;
    }
    L->setPaintTargets(targets);
    lv->show();
    lv->raise();

    if (eraserLast) {
        L->eraserMode();
    } else {
        ReaderDocumentPane *pane = ReaderHosts::pane(this);
        if (m_lastPenMode == QLatin1String("straight"))
            L->straightMode();
        if (m_lastPenMode == QLatin1String("pen")) {
            if (pane)
                pane->loadPenInfo();
            L->penMode();
        }
        if (m_lastPenMode == QLatin1String("brush")) {
            if (pane)
                pane->loadBrushInfo();
            L->brushMode();
        }
    }
    if (!recorded)
        L->delayLoadImageFromNote();
}

void BookViewController::checkHighlightViewController()
{
    // Only over a window in front: a window in the background lets its layer go.
    QWidget *window = view() ? view()->window() : nullptr;
    if (!window || !window->isActiveWindow())
        return;
    if (m_inkLayer || m_highlightMode <= 3 || !m_pdfViewHandle)
        return;
    editHighlight();
}

void BookViewController::scheduleCheckHighlightViewController()
{
    DelayedCall::perform(this, kCheckLayer, 400, [this] { checkHighlightViewController(); });
}

void BookViewController::delayClearDraw()
{
    if (m_inkLayer) {
        QWidget *lv = m_inkLayer->layerView();
        if (lv && !lv->isHidden())
            m_inkLayer->clear();
        if (lv)
            lv->hide();
        m_inkLayer->clearLastActiveDate();
    }
    m_inDelayClear = false;
}

void BookViewController::reopenHighlightView()
{
    penHighlight(QPointF());
}

void BookViewController::penHighlight(const QPointF &)
{
    if (!m_pdfViewHandle || m_highlightMode <= 3)
        return;
    if (!m_inkLayer) {
        editHighlight();
        return;
    }
    // A pending clear runs now, so the new stroke is not cleared away with the old ones.
    if (m_inDelayClear) {
        DelayedCall::cancel(this, kDelayClear);
        delayClearDraw();
    }
    if (QWidget *lv = m_inkLayer->layerView()) {
        lv->show();
        lv->raise();
    }
}

// ---- Committing ----

void BookViewController::triggleDelayCloseHighlightEdit()
{
    DelayedCall::perform(this, kDelayClose, 3000, [this] { delayCloseHighlightEditInScroll(); });
}

void BookViewController::cancelDelayCloseHighlightEdit()
{
    DelayedCall::cancel(this, kDelayClose);
}

bool BookViewController::strokeViewDrawsInk() const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->metalSupported();
}

void BookViewController::closeHighlightEditOnMovement(bool starting)
{
    if (!m_inkLayer) {
        if (starting)
            cancelDelayCloseHighlightEdit();
        return;
    }
    const bool strokeView = strokeViewDrawsInk();
    if (starting) {
        if (strokeView)
            cancelDelayCloseHighlightEdit();
        else
            closeHighlightEdit(true);
        return;
    }
    ReaderStudyBoard *board = ReaderHosts::board(this);
    if (!strokeView || (board && board->sketchModeInDoc()))
        closeHighlightEdit(true);
    else
        triggleDelayCloseHighlightEdit();
}

void BookViewController::delayCloseHighlightEditInScroll()
{
    closeHighlightEdit(true);
}

void BookViewController::closeHighlightEdit(bool keepLayer)
{
    closeHighlightEditDelay(keepLayer, false);
}

void BookViewController::refreshActionList()
{
    ReaderInk::refreshActionList();
    m_lastActionRefreshRequest.invalidate();
}

void BookViewController::closeHighlightEditDelay(bool keepLayer, bool delay)
{
    // 1-3.
    if (!m_pdfViewHandle)
        return;
    DelayedCall::cancel(this, kDelayClose);
    const QVariantList actions = m_inkLayer ? m_inkLayer->drawActionList() : QVariantList();
    // 4-6.
    if (m_highlightMode <= 3) {
        closeImageBox();
        closeTextBox();
    }
    if (ReaderDocumentPane *pane = ReaderHosts::pane(this); !pane || !pane->rectcutMode() || m_highlightMode <= 3)
        closeRectCut();
    if (m_inDelayClear)
        DelayedCall::cancel(this, kDelayClear);
    // 7-8.
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (tool)
        tool->lockSave();
    m_inDelayClear = false;
    QSet<int> redraw;
    QStringList changedIds;
    struct EraseResult
    {
        QlBookNote *note = nullptr;
        QVariantList subnotes;
    };
    QHash<QString, EraseResult> erased;
    QStringList erasedOrder;
    bool changed = false, groupOpen = false, dirty = false, waitShown = false;
    QElapsedTimer progress;
    progress.start();
    const QString md5 = currBookMd5Real();
    const VectorRenderer renderer;

    auto addIds = [&changedIds](const QStringList &ids) {
        for (const QString &id : ids)
            if (!changedIds.contains(id))
                changedIds << id;
    };
    // The page an action belongs to: on screen, else the stored page of this document.
    QHash<int, InkPage> offscreen;
    auto pageFor = [&](int pageNo) -> std::optional<InkPage> {
        for (PDFPageScrollView *container : visiblePages()) {
            if (PDFPageView *v = container->imageView(); v && v->pageNo() == pageNo)
                return InkPage{pageNo, v, {}};
        }
        if (pageNo < 1 || pageNo > int(m_pm.pageCount))
            return std::nullopt;
        auto it = offscreen.find(pageNo);
        if (it == offscreen.end())
            it = offscreen.insert(pageNo, InkPage{pageNo, nullptr, notesOfPage(pageNo)});
        return *it;
    };
    auto ownDocument = [&md5](const QVariantMap &a) {
        return !md5.isEmpty() && QlDocIdentity::isEqualToMd5(a.value(QStringLiteral("bookmd5")).toString(), md5);
    };

    // First pass: hit tests and erasers.
    for (const QVariant &v : actions) {
        const QVariantMap a = v.toMap();
        if (!ownDocument(a))
            continue;
        const std::optional<InkPage> page = pageFor(a.value(QStringLiteral("pageNo")).toInt());
        if (!page)
            continue;
        QVector<QPointF> points;
        QVector<double> weights;
        if (!strokeLists(a, &points, &weights))
            continue;
        const QRectF R = QlStrokeRecord::bounds(points, weights);
        const int mode = a.value(QStringLiteral("eraserMode")).toInt();
        if (mode == 0) {
            const QVariantMap record = pieceRecord(points, weights, R, a.value(QStringLiteral("brushColor")));
            addIds(page->touched(record));
            changed = true;
            continue;
        }
        if (points.size() > 64)
            points = renderer.simplify(points, 0.2f, false);
        if (weights.size() > points.size())
            weights.resize(points.size());
        for (QlBookNote *note : page->notes()) {
            if (!PDFPageView::isPageAnnotationNote(note))
                continue;
            if (progress.elapsed() > 1000) {
                if (!waitShown) {
                    NotificationCenter::defaultCenter()->postNotificationName(
                        QStringLiteral("WaitHUD"), this,
                        {{QStringLiteral("view"), QVariant::fromValue(static_cast<QObject *>(view()))},
                         {QStringLiteral("text"), QCoreApplication::translate("BookViewController", "Erasing")}});
                    waitShown = true;
                }
                if (AppDelegate *app = AppDelegate::sharedInstance()) {
                    const bool was = app->inRunLoop();
                    app->setInRunLoop(true);
                    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                    app->setInRunLoop(was);
                }
                progress.restart();
            }
            // A later action on the same note works on what the earlier one left.
            const QVariantList stored = erased.contains(note->noteid()) ? erased.value(note->noteid()).subnotes
                                                                        : note->notes();
            // Untouched comments keep their places; the pieces of cut strokes follow them.
            QVariantList working;
            working.reserve(stored.size());
            bool noteChanged = false;
            auto meets = [&R](const QVariantMap &C) {
                return QlStrokeRecord::isStroke(C) && (!QlStrokeRecord::hasRect(C) || QlStrokeRecord::rect(C).intersects(R));
            };
            if (mode == 1) {
                for (const QVariant &cv : stored) {
                    const QVariantMap C = cv.toMap();
                    if (meets(C)
                        && renderer.checkIntersectionBetweenPoints(points, weights, QlStrokeRecord::points(C),
                                                                   QlStrokeRecord::weights(C))) {
                        addIds(page->touched(C));
                        noteChanged = changed = true;
                    } else {
                        working << cv;
                    }
                }
            } else {
                // The cuts: each stroke is cut alone against the same eraser (many on the thread
                // pool), then taken in order here.
                QVector<qsizetype> candidates;
                for (qsizetype i = 0; i < stored.size(); ++i)
                    if (meets(stored.at(i).toMap()))
                        candidates << i;
                const QList<CutResult> cuts = cutStrokes(renderer, stored, candidates, points, weights);
                qsizetype pieceCount = 0;
                for (const CutResult &c : cuts)
                    pieceCount += c.hit ? c.pieces.size() : 0;
                working.reserve(stored.size() + pieceCount);
                QVariantList pieces;
                pieces.reserve(pieceCount);
                qsizetype next = 0;
                for (qsizetype i = 0; i < stored.size(); ++i) {
                    const bool candidate = next < candidates.size() && candidates.at(next) == i;
                    const CutResult *cut = candidate ? &cuts.at(next++) : nullptr;
                    if (!cut || !cut->hit) {
                        working << stored.at(i); // an untouched stroke keeps its place
                        continue;
                    }
                    addIds(page->touched(stored.at(i).toMap()));
                    noteChanged = changed = true;
                    pieces << cut->pieces;
                }
                working << pieces;
            }
            if (noteChanged) {
                redraw.insert(page->pageNo);
                if (!erased.contains(note->noteid()))
                    erasedOrder << note->noteid();
                erased.insert(note->noteid(), EraseResult{note, working});
            }
        }
    }
    if (waitShown)
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"), this);
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    auto info = [&] {
        return QVariantMap{{QStringLiteral("topicid"), m_currTopicId},
                           {QStringLiteral("updateNoteIds"), QVariant(changedIds)}};
    };
    if (!erased.isEmpty() && undo) {
        undo->beginUndoGroup(kUndoName, info());
        groupOpen = dirty = true;
        for (const QString &id : std::as_const(erasedOrder)) {
            const EraseResult &r = erased[id];
            r.note->setNotesChangingStrokesOnly(r.subnotes); // erasers take and cut strokes only
            r.note->setNote_date(QDateTime::currentDateTime());
        }
    }
    // Second pass: every pen stroke stored, one undo step each.
    for (const QVariant &v : actions) {
        const QVariantMap a = v.toMap();
        if (!ownDocument(a) || a.value(QStringLiteral("eraserMode")).toInt() != 0)
            continue;
        const int pageNo = a.value(QStringLiteral("pageNo")).toInt();
        const std::optional<InkPage> page = pageFor(pageNo);
        if (!page)
            continue;
        QlBookNote *note = nullptr;
        if (page->view) {
            note = page->view->activeAnnotateNote();
        } else if (tool) {
            note = PDFPageView::annotateNoteWithRoom(page->offscreenNotes);
            if (!note) {
                note = tool->createAnnotateNoteInPageTopicidBookmd5(pageNo, currRealTopicId(), md5);
                if (note) {
                    note->setHasHighlightHash(true);
                    offscreen[pageNo].offscreenNotes << note;
                }
            }
        }
        if (!note)
            continue;
        QVector<QPointF> points;
        QVector<double> weights;
        if (!strokeLists(a, &points, &weights))
            continue;
        redraw.insert(pageNo);
        if (!groupOpen && undo) {
            undo->beginUndoGroup(kUndoName, info());
            groupOpen = dirty = true;
        }
        const QVariantMap record =
            pieceRecord(points, weights, QlStrokeRecord::bounds(points, weights), a.value(QStringLiteral("brushColor")));
        note->setNote_date(QDateTime::currentDateTime());
        QVariantList list = note->notes();
        list << record;
        note->setNotesChangingStrokesOnly(list);
        if (groupOpen && undo) {
            undo->endUndoGroup();
            groupOpen = false;
        }
        dirty = true;
    }
    // The layer.
    if (keepLayer) {
        if (delay) {
            m_inDelayClear = true;
            DelayedCall::perform(this, kDelayClear, 50, [this] { delayClearDraw(); });
        } else {
            delayClearDraw();
        }
    } else if (m_inkLayer) {
        if (QWidget *lv = m_inkLayer->layerView())
            lv->hide();
        m_inkLayer.reset();
        scheduleCheckHighlightViewController();
    } else {
        scheduleCheckHighlightViewController();
    }
    // Pen palettes.
    for (const QPointer<QWidget> &w : std::as_const(m_contextMenuLst))
        if (auto *palette = qobject_cast<QlContextMenu *>(w.data()))
            palette->hide();
    // 15-17.
    if (groupOpen && undo)
        undo->endUndoGroup();
    if (dirty) {
        if (tool)
            tool->setTopicDirty(m_currTopicId);
        for (PDFPageScrollView *container : visiblePages())
            if (PDFPageView *v = container->imageView(); v && redraw.contains(int(v->pageNo())))
                v->refreshUserLayer();
    }
    if (tool) {
        tool->unlockSave();
        // The saves of the steps above were held back by the lock: the ink is written now,
        // not at the next periodic save, so a crash after the commit loses nothing.
        if (dirty)
            tool->savedb();
    }
    // 18-19.
    if (!changedIds.isEmpty())
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("UpdateAnnotationOfNotes"), this, {{QStringLiteral("updateNoteIds"), QVariant(changedIds)}});
    if (changed)
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("AnnotationsDirty"), this);
    // A burst of commits refreshes the recorded actions once, 0.1 s after the last one.
    ReaderDocumentPane *pane = ReaderHosts::pane(this);
    if (pane && pane->hasActionsPlayer()) {
        DelayedCall::cancel(this, kRefreshActions);
        if (m_lastActionRefreshRequest.isValid() && m_lastActionRefreshRequest.elapsed() > 500) {
            refreshActionList();
        } else {
            if (!m_lastActionRefreshRequest.isValid())
                m_lastActionRefreshRequest.start();
            DelayedCall::perform(this, kRefreshActions, 100, [this] { refreshActionList(); });
        }
    }
}

DrawingToolHost *BookViewController::highlightViewController() const
{
    return m_inkLayer.get();
}
