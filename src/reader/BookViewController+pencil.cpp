// SPDX-License-Identifier: AGPL-3.0-or-later
// Pen and pointer strokes on the pages: the window's stroke notifications freeze page scrolling
// while a pen tool draws, and the drawing pan hands a stroke's pointers to the handwriting
// layer. After every finished stroke the delayed commit is started, on every renderer, so ink
// reaches the notebook within seconds.
#include "reader/BookViewController.h"
#include "reader/QlUIBookScrollView.h"
#include "reader/ReaderDrawPan.h"
#include "reader/ReaderServices.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QMouseEvent>
#include <QTabletEvent>
#include <QTimer>

#include <cmath>
#include <utility>

// ---- Stroke notifications ----

void BookViewController::registerDrawingObservers()
{
    NotificationCenter *nc = NotificationCenter::defaultCenter();
    // Registered without a sender filter, so each handler first checks whether the notification
    // concerns this controller.
    nc->addObserver(this, QStringLiteral("ApplePointerDraw"), nullptr,
                    [this](const Notification &n) { applePointerDraw(n); });
    nc->addObserver(this, QStringLiteral("ApplePencilDraw"), nullptr,
                    [this](const Notification &n) { applePencilDraw(n); });
}

void BookViewController::applePointerDraw(const Notification &n)
{
    if (!CheckNotify::checkNotifyObject(static_cast<const QlUIViewController *>(this), &n))
        return;
    const bool start = n.userInfo.value(QStringLiteral("start")).toBool();
    // start wins if both flags are set, so one notification cannot begin and end a stroke.
    const bool end = !start && n.userInfo.value(QStringLiteral("end")).toBool();
    if (start)
        m_inPointerDrawing = true;
    else if (end)
        m_inPointerDrawing = false;
    // A mouse drag with any drawing tool draws, as a pen stroke does, so the pages stay put
    // under it just the same; otherwise the highlighter's, eraser's or line's mark slides off
    // the place the pointer went. In stylus mode the mouse draws nothing and scrolls.
    if (start) {
        ReaderStudyBoard *board = ReaderHosts::board(this);
        const ReaderDocumentPane *pane = ReaderHosts::pane(this);
        // Besides an open PDF, freezing needs a tool of mode 4 or higher and a study mode other
        // than 0. A missing pane counts as stylus mode off.
        if (m_pdfViewHandle && m_pagingScrollView && m_highlightMode >= 4 && board
            && board->studyMode() != 0 && !(pane && pane->applePencilMode())) {
            freezePagesForStroke(true);
            // Remembers that this stroke did the freezing. The end releases the pages only then,
            // and exchange clears the flag, so a second end does nothing.
            m_pointerStrokeFroze = true;
        }
    } else if (end && std::exchange(m_pointerStrokeFroze, false)) {
        freezePagesForStroke(false);
    }
}

void BookViewController::freezePagesForStroke(bool frozen)
{
    if (!m_pagingScrollView)
        return;
    m_pagingScrollView->setScrollEnabled(!frozen);
    // In layout 1 the current page view has scrolling of its own, so stopping the outer view alone
    // would let the page slide under the stroke.
    if (m_pageLayout == 1)
        if (PDFPageScrollView *page = currPageView())
            page->setScrollEnabled(!frozen);
}

void BookViewController::applePencilDraw(const Notification &n)
{
    if (!CheckNotify::checkNotifyObject(static_cast<const QlUIViewController *>(this), &n))
        return;
    const bool start = n.userInfo.value(QStringLiteral("start")).toBool();
    const bool end = n.userInfo.value(QStringLiteral("end")).toBool();
    if (start)
        m_inPointerDrawing = true;
    else if (end)
        m_inPointerDrawing = false;
    ReaderStudyBoard *board = ReaderHosts::board(this);
    // Without a board the study mode counts as 0, which still allows EPUB strokes but rules out
    // the PDF part below.
    const int studyMode = board ? board->studyMode() : 0;
    // EPUB pages.
    if ((studyMode == 0 || studyMode == 2) && isEpubOpen() && m_highlightMode != 0) {
        ReaderEpubPage *page = epubPage();
        QWidget *pw = page ? page->widget() : nullptr;
        if (start) {
            if (!pw || !view() || !view()->window())
                return;
            // pos arrives in window coordinates, as postStrokeNotification sends it. A stroke that
            // starts outside the chapter's widget freezes nothing.
            const QPointF at = pw->mapFrom(view()->window(), n.userInfo.value(QStringLiteral("pos")).toPointF().toPoint());
            if (!QRectF(pw->rect()).contains(at))
                return;
            // The chapter's own scrolling too: its screens would slide under the stroke.
            m_pagingScrollView->setScrollEnabled(false);
            page->setScrollEnabled(false);
            // Marks that the start was accepted. An end without it, such as after a start outside
            // the page, leaves scrolling and highlighting alone.
            m_applePencilDraw = true;
            if (isNoteEditableInBookView(QString()))
                page->enablePanHighlight();
        } else if (end && m_applePencilDraw) {
            m_pagingScrollView->setScrollEnabled(true);
            if (page)
                page->setScrollEnabled(true);
            m_applePencilDraw = false;
            if (page && isNoteEditableInBookView(QString()))
                page->disablePanHighlight();
        }
        // An open EPUB never goes on to the PDF rules, even when the stroke was ignored.
        return;
    }
    // PDF pages, with a pen tool.
    if (!m_pdfViewHandle || studyMode == 0 || m_highlightMode < 4 || !m_pagingScrollView)
        return;
    if (!start && !end)
        return;
    // One of the two flags is set by now, so a false start means the stroke ended and the pages
    // are released.
    freezePagesForStroke(start);
}

// Turns raw pen and mouse events into the stroke notifications handled above. Returns true only
// when one was posted; events outside the paging view and its children are ignored.
bool BookViewController::postStrokeNotification(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || !m_pagingScrollView || (w != m_pagingScrollView && !m_pagingScrollView->isAncestorOf(w)))
        return false;
    QWidget *window = m_pagingScrollView->window();
    auto post = [&](const QString &name, bool start, QPointF globalPos) {
        QVariantMap info{{start ? QStringLiteral("start") : QStringLiteral("end"), true}};
        // Only a start carries a position; the handlers read none at the end.
        if (start)
            info.insert(QStringLiteral("pos"), QPointF(window->mapFromGlobal(globalPos)));
        NotificationCenter::defaultCenter()->postNotificationName(name, m_pagingScrollView, info);
    };
    switch (event->type()) {
    case QEvent::TabletPress:
    case QEvent::TabletRelease: {
        auto *e = static_cast<QTabletEvent *>(event);
        // A stroke counts once, however many widgets see it.
        if (m_lastStrokeEventTime == e->timestamp() && m_lastStrokeEventType == int(event->type()))
            return false;
        // Time and type together identify an event. A press at 500 seen by a child and then by its
        // parent is posted once, while a release with the same time has another type and still
        // gets through.
        m_lastStrokeEventTime = e->timestamp();
        m_lastStrokeEventType = int(event->type());
        post(QStringLiteral("ApplePencilDraw"), event->type() == QEvent::TabletPress, e->globalPosition());
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        // Mouse events that the system makes out of pen or touch input are dropped, or one pen
        // stroke would be posted as both kinds. Unlike the pen branch this one also asks for mode
        // 4 or higher; pen strokes pass in lower modes because the EPUB handling accepts them.
        if (e->source() != Qt::MouseEventNotSynthesized || e->button() != Qt::LeftButton || m_highlightMode < 4)
            return false;
        if (m_lastStrokeEventTime == e->timestamp() && m_lastStrokeEventType == int(event->type()))
            return false;
        m_lastStrokeEventTime = e->timestamp();
        m_lastStrokeEventType = int(event->type());
        post(QStringLiteral("ApplePointerDraw"), event->type() == QEvent::MouseButtonPress, e->globalPosition());
        return true;
    }
    default:
        return false;
    }
}

// ---- The drawing pan ----

DrawPanGesture::DrawPanGesture(QObject *parent) : PanGestureRecognizer(parent)
{
}

DrawPanGesture::~DrawPanGesture() = default;

// True while the pane is in stylus mode and the present stroke is not the pen's. It relies on
// m_pencil, so pointersBegan has to set that first.
bool DrawPanGesture::stylusBlocksFinger() const
{
    ReaderDocumentPane *pane = m_controller ? ReaderHosts::pane(m_controller) : nullptr;
    return pane && pane->applePencilMode() && !m_pencil;
}

// The gate for all drawing: null without a controller or when annotations cannot be drawn. A
// non-null result also proves that m_controller is set, which pointersEnded depends on.
DrawingToolHost *DrawPanGesture::layerIfDrawing() const
{
    if (!m_controller || !m_controller->canDrawAnnotations())
        return nullptr;
    return m_controller->highlightViewController();
}

std::optional<GesturePointer> DrawPanGesture::forwarded(const GesturePointerSet &set) const
{
    if (set.isEmpty())
        return std::nullopt;
    if (m_pencil)
        return set.first();
    // Only the finger that began the stroke counts. With id 7 tracked, a set of 9 and 7 gives 7,
    // and a set with just 9 gives nothing, so lifting a second finger does not end the stroke.
    for (const GesturePointer &p : set)
        if (m_startTouch && p.id == *m_startTouch)
            return p;
    return std::nullopt;
}

void DrawPanGesture::pointersBegan(const GesturePointerSet &set, qint64 timeMs)
{
    PanGestureRecognizer::pointersBegan(set, timeMs);
    if (set.isEmpty())
        return;
    const GesturePointer &t = set.first();
    const double ts = timeMs / 1000.0;
    ReaderDocumentPane *pane = m_controller ? ReaderHosts::pane(m_controller) : nullptr;
    // A pointer without a type leaves m_pencil as the last typed one set it.
    if (t.hasTouchType()) {
        m_pencil = t.touchType == 2;
        // The first pen touch switches the pane to stylus mode and saves that setting, so fingers
        // stop drawing from then on.
        if (m_pencil && pane && !pane->applePencilMode()) {
            pane->setApplePencilMode(true);
            if (UserDefaults *d = UserDefaults::standardUserDefaults())
                d->setBoolForKey(true, QStringLiteral("quillon_applepencilmode"));
            QPointer<DrawPanGesture> self(this);
            QTimer::singleShot(200, this, [self] {
                if (self)
                    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("highlightModeChanged"), self);
            });
        }
    }
    if (!m_pencil) {
        // Another finger landing within 0.2 s of the last tracked event is ignored. With the last
        // event at 10.00 s, a touch at 10.15 keeps the old finger and one at 10.30 takes over.
        // Each move renews m_lastTime, so a stroke in motion holds on to its finger.
        if (m_touchBegan && m_startTouch && std::abs(ts - m_lastTime) < 0.2)
            return;
        m_startTouch = t.id;
    }
    m_lastTime = ts;
    m_touchBegan = true;
    if (stylusBlocksFinger() || !m_controller)
        return;
    // Comes before the layer is fetched, so whatever this call changes in the controller is
    // already in place when layerIfDrawing asks.
    if (m_controller->canDrawAnnotations())
        m_controller->penHighlight(t.pos);
    // The delayed commit waits for the stroke, on every renderer.
    DrawingToolHost *layer = layerIfDrawing();
    if (!layer)
        return;
    // Done only once a layer is there to draw on; a finger blocked by stylus mode leaves the
    // running countdown alone.
    m_controller->cancelDelayCloseHighlightEdit();
    layer->touchesBegan(t.pos, view());
}

void DrawPanGesture::pointersMoved(const GesturePointerSet &set, qint64 timeMs)
{
    PanGestureRecognizer::pointersMoved(set, timeMs);
    const std::optional<GesturePointer> t = forwarded(set);
    if (!t)
        return;
    // The time is renewed even for a stroke that will not be drawn, because pointersBegan compares
    // new touches with it.
    m_lastTime = timeMs / 1000.0;
    if (!m_touchBegan || stylusBlocksFinger())
        return;
    DrawingToolHost *layer = layerIfDrawing();
    if (!layer)
        return;
    layer->touchesMoved(t->pos, view());
    layer->drawTempAction();
}

void DrawPanGesture::pointersEnded(const GesturePointerSet &set, qint64 timeMs)
{
    PanGestureRecognizer::pointersEnded(set, timeMs);
    // Has to come before m_startTouch is reset, since a finger is found by that id.
    const std::optional<GesturePointer> t = forwarded(set);
    if (!t)
        return;
    if (!m_pencil)
        m_startTouch.reset();
    m_lastTime = timeMs / 1000.0;
    if (!m_touchBegan)
        return;
    // Cleared before the stylus and layer checks, so a stroke that drew nothing is still over and
    // a later cancel does nothing.
    m_touchBegan = false;
    if (stylusBlocksFinger())
        return;
    DrawingToolHost *layer = layerIfDrawing();
    if (!layer)
        return;
    BookViewController *c = m_controller;
    layer->touchesEnded(t->pos, view());
    // The limit belongs to a single stroke; an empty rectangle removes it before the next one.
    layer->setLimitBounds(QRectF());
    const bool eraser = layer->drawMode() == QLatin1String("eraserMode");
    // A drawn stroke is kept in the layer's list for the delayed commit. The eraser leaves nothing
    // to keep: its temporary action is dropped and the edit is closed at once.
    if (!eraser) {
        layer->cacheDrawActionList();
    } else {
        layer->clearTempAction();
        c->closeHighlightEdit(true);
    }
    AppDelegate *app = AppDelegate::sharedInstance();
    QWidget *window = c->view() ? c->view()->window() : nullptr;
    // Drawing in a book makes it the active one of its window; nothing is posted if it already is.
    if (!app || !window || app->bookViewController(window) != c)
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("ActiveBookViewController"), this,
            {{QStringLiteral("controller"), QVariant::fromValue<QObject *>(c)}});
    // Every renderer commits 3 s after the stroke, so a crash cannot take it.
    ReaderStudyBoard *board = ReaderHosts::board(c);
    // Sketch mode in the document is the exception: there no countdown is started.
    if (!board || !board->sketchModeInDoc())
        c->triggleDelayCloseHighlightEdit();
    // The layer is asked for again instead of using the pointer from above, because
    // closeHighlightEdit has run in between.
    if (eraser && c->highlightViewController() && c->highlightViewController()->autoDeselectEraser())
        if (ReaderDocumentPane *pane = ReaderHosts::pane(c))
            pane->goToPreviousTool();
}

void DrawPanGesture::pointersCancelled()
{
    PanGestureRecognizer::pointersCancelled();
    if (!m_pencil)
        m_startTouch.reset();
    if (!m_touchBegan)
        return;
    m_touchBegan = false;
    if (stylusBlocksFinger())
        return;
    DrawingToolHost *layer = layerIfDrawing();
    if (!layer)
        return;
    // The unfinished stroke is thrown away: unlike pointersEnded, nothing is cached for the commit
    // and no edit is closed.
    layer->clearTempAction();
    layer->touchesCancelled();
    layer->setLimitBounds(QRectF());
}

void DrawPanGesture::pointersEstimatedPropertiesUpdated(const GesturePointerSet &set)
{
    // Our layer takes pressure with each point; late estimates change nothing drawn.
    Q_UNUSED(set)
}

void DrawPanGesture::clearTemp()
{
    // Lets other code drop a running stroke without a pointer event. It does the same clean-up as
    // a cancel but leaves the base recogniser alone, and without a running stroke it changes
    // nothing.
    if (!m_touchBegan)
        return;
    m_touchBegan = false;
    // Also reset for a pen stroke, where the cancel handler leaves it alone.
    m_startTouch.reset();
    if (stylusBlocksFinger())
        return;
    DrawingToolHost *layer = layerIfDrawing();
    if (!layer)
        return;
    layer->clearTempAction();
    layer->touchesCancelled();
    layer->setLimitBounds(QRectF());
}
