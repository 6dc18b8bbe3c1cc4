// SPDX-License-Identifier: AGPL-3.0-or-later
// The selection pan: dragging an end of the live selection, or an end of the focused excerpt
// (stored as the excerpt's new range in one undo step on release), or selecting from a word
// away from any handle.
#include "reader/BookViewController.h"
#include "reader/QlUIBookScrollView.h"
#include "reader/ReaderServices.h"

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBookNote.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <widgets/SelectionPanGesture.h>

#include <QLineF>
#include <QTimer>

#include <utility>

using namespace ReaderSelection;

namespace {

// Goes through global coordinates, so the two widgets need not be parent and child. With either
// widget null the point comes back unchanged.
QPointF panMap(const QWidget *from, const QWidget *to, QPointF p)
{
    if (!from || !to)
        return p;
    return to->mapFromGlobal(from->mapToGlobal(p));
}

// View pixels per page unit: a page 600 units wide shown 900 pixels wide gives 1.5. A null view or
// a page without width gives 1.0, so callers can divide by the result without a zero check.
double panPageZoom(const PDFPageView *v)
{
    return v && v->pageSize().width() > 0 ? v->width() / v->pageSize().width() : 1.0;
}

void panPost(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

const QString kPanSelLst = QStringLiteral("selLst");
const QString kPanTexSelMode = QStringLiteral("texSelMode");

// Returns a copy of the map, so a caller that changes it must hand it back with setUserData. A
// null note gives an empty map.
QVariantMap panUserData(QlBookNote *note)
{
    return note ? note->userData().toMap() : QVariantMap();
}

} // namespace

// Content point to widget point, then into the page view, then divided by the zoom: 300 pixels
// into a view at zoom 1.5 is 200 page units. The result is in the view's unzoomed space, which
// viewToCvt takes as its input in the pan code.
QPointF BookViewController::pagePointOf(PDFPageView *v, QPointF content) const
{
    return panMap(m_pagingScrollView, v, widgetPoint(content)) / panPageZoom(v);
}

void BookViewController::handlePanGesture(GestureRecognizer *r)
{
    if (!r || !m_pagingScrollView)
        return;
    using State = GestureRecognizer::State;
    // Each phase works in content coordinates of the paging view, so a point keeps its meaning
    // when the pages scroll during the drag.
    const QPointF L = contentPoint(gestureLocation(r, m_pagingScrollView));
    switch (r->state()) {
    case State::Began: {
        // A pan is recognised only after the pointer has travelled, so the current location may
        // already be off the handle. SelectionPanGesture remembers where the pointer went down,
        // and the hit tests use that point instead.
        QPointF S = L;
        if (auto *sp = qobject_cast<SelectionPanGesture *>(r))
            S = contentPoint(sp->panStartInView(m_pagingScrollView));
        panBegan(S, r->numberOfPointers());
        break;
    }
    case State::Changed:
        panChanged(L, r->numberOfPointers());
        break;
    case State::Ended:
        panEnded(L, true);
        break;
    case State::Cancelled:
    // Failed and cancelled pans share the path that puts an excerpt's range back instead of
    // storing it.
    case State::Failed:
        panEnded(L, false);
        break;
    default:
        break;
    }
}

void BookViewController::panBegan(QPointF S, int pointers)
{
    // Both flags are cleared before any early return. A pan that grabs nothing then stays
    // inactive, and panChanged and panEnded cannot act on the note or range left in m_selState by
    // an earlier pan.
    m_panActive = false;
    m_panMoved = false;
    // A pan on the selection itself drags it out of the reader.
    m_pdfSelectionDraggingMode = false;
    if (!m_pdfViewHandle || pointers < 1)
        return;
    PDFPageView *P = pageViewUnder(S);
    if (!P)
        return;
    const QPointF local = pagePointOf(P, S);
    // Dragging out is tried first and only with no tool chosen (mode 0), so a press inside the
    // selection wins over the handle tests further down.
    if (m_highlightMode == 0 && m_pdfSelectionLst) {
        for (const QVariant &item : *m_pdfSelectionLst) {
            const QVariantMap m = item.toMap();
            if (m.value(QStringLiteral("pageNo")).toInt() != P->pageNo())
                continue;
            const QRectF r = m.value(QStringLiteral("rect")).toRectF();
            const QRectF v = P->cvtRectToView(r).normalized();
            // The margin is 5 units of the selection rectangle, converted to view units: a
            // rectangle 100 wide that maps to 150 in the view gets 5 * 150 / 100 = 7.5 on each
            // side. A rectangle without width would divide by zero, so it gets a plain 5.
            const double grow = r.width() != 0 ? 5 * v.width() / std::abs(r.width()) : 5;
            if (v.adjusted(-grow, -grow, grow, grow).contains(local))
                m_pdfSelectionDraggingMode = true;
        }
        if (m_pdfSelectionDraggingMode) {
            panPost(QStringLiteral("StartDraggingPdfSelection"), this,
                    {{QStringLiteral("draggingPosition"),
                      QPointF(panMap(m_pagingScrollView, m_pagingScrollView->window(), widgetPoint(S)))}});
            // m_panActive stays false here. The later phases also test m_pdfSelectionDraggingMode
            // and leave the selection alone while it is being carried.
            return;
        }
    }
    // 3.1-3.2: a pan on a blank handle drags the edge.
    m_dragBlankPageNo = 0;
    // dragBlankAt takes the phase as its first argument: 0 here, 1 for each move and 2 at the end.
    // A nonzero m_dragBlankPageNo is what sends the later phases there, so it is zeroed before
    // this test.
    if (blankHitTest(S)) {
        dragBlankAt(0, S);
        m_panActive = true;
        return;
    }
    UserDefaults *d = UserDefaults::standardUserDefaults();
    m_disableAutoExtendExcerpt = d && d->boolForKey(QStringLiteral("quillon_disableautoextend"));
    // The handle under the start.
    const int pageNo = int(P->pageNo());
    // An empty answer means no handle was hit. Otherwise the map holds which end was grabbed
    // (ret), the excerpt if the handle belongs to one (note), and its pieces (selLst).
    QVariantMap answer = willModifySelectionPageNoInView(local, pageNo, P);
    m_directDragSelection = false;
    if (answer.isEmpty()) {
        // Away from any handle: the word there, grown from its end.
        QlBookNote *focus = pdfFocusNote();
        // The focus is remembered before it is dropped. When nothing was focused, the previous
        // remembered note is kept and not overwritten with null.
        setLastFocusNote(focus ? focus : lastFocusNote());
        setPdfFocusNote(nullptr);
        const QPointF cvt = P->viewToCvt(local);
        // Both ends start at the pressed point, a range of no length, and setPDFSelectionAtPoint
        // then looks for the word there. If no piece comes out of it, the pan stays inactive.
        setStart(m_selState.sel, pageNo, cvt);
        setEnd(m_selState.sel, pageNo, cvt);
        m_selState.selType = 0;
        setPDFSelectionAtPoint(pageNo, cvt);
        m_selState.startRect = QRectF(cvt, QSizeF(0, 0));
        if (!m_pdfSelectionLst || m_pdfSelectionLst->isEmpty())
            return;
        const QRectF r = m_pdfSelectionLst->first().toMap().value(QStringLiteral("rect")).toRectF();
        const QRectF v = P->cvtRectToView(r).normalized();
        const double rd = std::hypot(r.width(), r.height());
        const double vd = std::hypot(v.width(), v.height());
        // The handle test is run again at a point made up to lie just below the right end of the
        // new word. The 10 units are scaled by the ratio of the diagonals: a rectangle with
        // diagonal 50 shown with diagonal 75 puts the point 15 below the bottom edge. If no handle
        // answers there either, the pan does nothing more.
        const QPointF grab(v.right(), v.bottom() + (rd > 0 ? 10 * vd / rd : 10));
        answer = willModifySelectionPageNoInView(grab, pageNo, P);
        if (answer.isEmpty())
            return;
        m_directDragSelection = true;
    }
    // 3.6.
    if (requireDisplayTextCoords() && m_directDragSelection)
        m_pdfSelectionTempMode = true;
    // 3.7.
    const int ret = answer.value(QStringLiteral("ret")).toInt();
    auto *note = static_cast<QlBookNote *>(answer.value(QStringLiteral("note")).value<void *>());
    m_selState.selType = ret;
    m_selState.note = note;
    bool textMode = m_pdfSelectionTexMode;
    // For an excerpt the mode comes from its content and not from the current setting: it counts
    // as text only when it has text and no picture.
    if (note)
        textMode = !note->highlight_text().isEmpty() && note->highlight_pic().isEmpty();
    // 3.8.
    m_selState.sel = findCorrectSelectionTextSelModeSelType(answer.value(kPanSelLst).toList(), textMode, ret);
    // 3.9.
    if (note) {
        // The range before the drag, needed by both outcomes: a cancelled drag writes it back, and
        // a finished one starts its undo step from it.
        m_selState.backup_spage = note->startpage().toInt();
        m_selState.backup_epage = note->endpage().toInt();
        m_selState.backup_spos = pointFromPosString(note->startpos());
        m_selState.backup_epos = pointFromPosString(note->endpos());
        m_selState.overText = textMode;
        // The position strings are kept as they are, besides the parsed points. The start string
        // can carry a postfix that applyExcerptRange adds separately from the point, so rebuilding
        // it from the point alone could lose that part.
        m_panBackupStartPos = note->startpos();
        m_panBackupEndPos = note->endpos();
        QVariantMap data = panUserData(note);
        data.insert(kPanTexSelMode, textMode);
        note->setUserData(data);
        // Excerpt and live selection are not dragged together: the selection is reset before the
        // note takes the focus.
        if (m_pdfSelectionLst)
            setPDFSelectionTexSelMode(nullptr, false);
        setPdfFocusNote(note);
    } else {
        m_selState.overText = m_pdfSelectionTexMode;
    }
    // The finger's offset from the end it grabbed.
    m_selState.off_x = m_selState.off_y = 0;
    // Without the offset the end would jump to the finger on the first move. Grabbed at x 103 with
    // the end at 100, off_x is 3, so a move to 110 puts the end at 107. A word selected by this
    // same pan has no handle under the finger, so its offset stays 0.
    if (ret != 0 && !m_directDragSelection) {
        const QPointF at = P->viewToCvt(local);
        const QPointF end = ret == 1 ? startPoint(m_selState.sel) : endPoint(m_selState.sel);
        m_selState.off_x = at.x() - end.x();
        m_selState.off_y = at.y() - end.y();
    }
    // 3.11.
    showContextMenu(false);
    m_panActive = true;
}

void BookViewController::panChanged(QPointF L, int pointers)
{
    if (m_panActive && m_dragBlankPageNo != 0) {
        dragBlankAt(1, L);
        return;
    }
    if (!m_panActive || m_pdfSelectionDraggingMode || m_dragBlankPageNo != 0)
        return;
    if (m_selState.selType == 0 || pointers < 1)
        return;
    PDFPageView *P = pageViewUnder(L);
    if (!P)
        return;
    const int pageNo = int(P->pageNo());
    const QPointF C = P->viewToCvt(pagePointOf(P, L));
    // Kept so that a move the page-order check refuses can be undone as a whole.
    const PDF_Selection keep = m_selState.sel;
    const QPointF off(m_selState.off_x, m_selState.off_y);
    if (m_directDragSelection) {
        // The number of pages between the ends, 0 within one page. Each page shifts the compared y
        // by 1000: with a span of 2, a y of 300 is compared as -1700.
        const int span = m_selState.sel.endPage - m_selState.sel.startPage;
        setStart(m_selState.sel, m_selState.sel.startPage,
                 farthestCorner(QPointF(C.x(), C.y() - span * 1000.0), m_selState.startRect));
        setEnd(m_selState.sel, pageNo, C);
    } else if (m_selState.selType == 2) {
        // An area range stays on its page in the paged layout.
        if (!(!m_selState.overText && m_pageLayout != 0 && pageNo != m_selState.sel.startPage))
            setEnd(m_selState.sel, pageNo, C - off);
    } else if (m_selState.selType == 1) {
        // The mirror case: when the start is dragged, the end is the fixed side, so its page is
        // the one an area range must not leave.
        if (!(!m_selState.overText && m_pageLayout != 0 && pageNo != m_selState.sel.endPage))
            setStart(m_selState.sel, pageNo, C - off);
    }
    // Page-order check: the range's pages must follow each other in the reading order.
    const int sp = m_selState.sel.startPage;
    const int ep = m_selState.sel.endPage;
    if (sp != ep) {
        const QList<long long> si = indicesFromPageNo(sp);
        const QList<long long> ei = indicesFromPageNo(ep);
        long long distance = 0;
        // A page can have several places in the reading order, so the places that face each other
        // are compared. Pages 4 and 6 at places 3 and 5 give 2, equal to 6 - 4, and pass. With
        // page 5 absent from the order they sit at 3 and 4, which gives 1, and the move is
        // refused.
        if (!si.isEmpty() && !ei.isEmpty())
            distance = sp < ep ? ei.first() - si.last() : ei.last() - si.first();
        if (si.isEmpty() || ei.isEmpty() || distance != ep - sp) {
            m_selState.sel = keep;
            return;
        }
    }
    // Set only after the check, so a drag whose moves were all refused leaves the excerpt without
    // a commit or a restore.
    m_panMoved = true;
    if (QlBookNote *N = m_selState.note) {
        applyExcerptRange(N, m_selState.sel, m_selState.overText);
        return;
    }
    // A local copy is passed by address, so the call does not work on m_selState.sel itself while
    // it replaces the selection.
    const PDF_Selection sel = m_selState.sel;
    setPDFSelectionTexSelModeWholeWordExtendWidth(&sel, m_pdfSelectionTexMode, wholeWord(),
                                                  !m_disableAutoExtendExcerpt);
}

void BookViewController::applyExcerptRange(QlBookNote *N, const PDF_Selection &sel, bool textMode)
{
    const auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
    if (!N || !api)
        return;
    // A range that yields no pieces does not replace the excerpt's last good one: only the mode is
    // stored then, and pages and positions stay as they were.
    const QVariantList pieces = api->selectTextRectTextSelModeWholeWord(sel, textMode, wholeWord());
    QVariantMap data = panUserData(N);
    data.insert(kPanTexSelMode, textMode);
    if (!pieces.isEmpty()) {
        data.insert(kPanSelLst, pieces);
        N->setUserData(data);
        // Only what changed is written: every write is recorded by the store.
        const QString startPos = posString(startPoint(sel)) + N->startposPostFix();
        const QString endPos = posString(endPoint(sel));
        if (N->startpage().toInt() != sel.startPage)
            N->setStartpage(sel.startPage);
        if (N->endpage().toInt() != sel.endPage)
            N->setEndpage(sel.endPage);
        if (N->startpos() != startPos)
            N->setStartpos(startPos);
        if (N->endpos() != endPos)
            N->setEndpos(endPos);
    } else {
        N->setUserData(data);
    }
    // Read back from the note and not taken from sel, so the loop also uses the right pages when
    // the range was not written.
    const int first = N->startpage().toInt();
    const int last = N->endpage().toInt();
    for (PDFPageScrollView *page : visiblePages()) {
        PDFPageView *v = page->imageView();
        if (!v)
            continue;
        QList<QlBookNote *> notes = v->bookNotes();
        const int p = int(v->pageNo());
        const bool inRange = p >= first && p <= last;
        // A page the excerpt neither covers nor left shows nothing new.
        if (!inRange && !notes.contains(N))
            continue;
        // Shrinking an excerpt from pages 3-5 to 3-4 takes it off the view of page 5. That view
        // still goes on the dirty list below, or the old mark would stay on screen.
        if (!inRange) {
            notes.removeAll(N);
            v->setBookNotes(notes);
        } else if (!notes.contains(N)) {
            notes.append(N);
            v->setBookNotes(notes);
        }
        if (!m_panDirtyPages.contains(v))
            m_panDirtyPages.append(v);
    }
    // Moves come faster than the screen is drawn: the note layers are redrawn once per turn of
    // the event loop, before the paint that shows them.
    DelayedCall::perform(this, QStringLiteral("panRefreshPages"), 0, [this] { flushPanRefresh(); });
}

void BookViewController::flushPanRefresh()
{
    // The pending call is dropped because panEnded also flushes directly; the same pages would
    // otherwise be drawn a second time.
    DelayedCall::cancel(this, QStringLiteral("panRefreshPages"));
    // The list is emptied before drawing starts, so pages marked meanwhile wait for the next
    // flush. The guarded pointers let views destroyed since the last move be skipped.
    const auto pages = std::exchange(m_panDirtyPages, {});
    for (const QPointer<PDFPageView> &v : pages)
        if (v)
            v->refreshUserLayer();
}

void BookViewController::panEnded(QPointF L, bool ended)
{
    // The flag is cleared at once but its old value decides the rest: only an active pan may touch
    // m_selState.note, which can be left over from an earlier pan.
    const bool active = m_panActive;
    m_panActive = false;
    if (m_pdfSelectionDraggingMode || !m_pdfViewHandle)
        return;
    if (m_dragBlankPageNo != 0) {
        if (active && m_tempDragBlankLayer)
            dragBlankAt(2, L);
        return;
    }
    QlBookNote *N = active ? m_selState.note : nullptr;
    // The last move may still be waiting for its redraw, so it is drawn now, before the range is
    // stored or put back.
    flushPanRefresh();
    // This does not ask whether the pan was active. A word that was selected without its handle
    // being found still gets its menu on release.
    if (ended && m_pdfSelectionLst) {
        if (m_pdfSelectionExtendMode)
            extendSel(m_selState.sel);
        if (requireDisplayTextCoords() && isNoteEditableInBookView(QString()) && noteFromSelection()) {
            setEmphasisHighlight();
        } else {
            bool atTop = false;
            const QPointF point =
                getContextPointIsStartOrEndClipPTouchPos(*m_pdfSelectionLst, &atTop, false, L);
            openContextualMenuAtAtTop(point, atTop);
            showContextMenu(true);
        }
    } else if (N && m_panMoved) {
        if (ended)
            commitExcerptRange(N);
        else
            restoreExcerptRange(N);
    }
    if (m_pdfSelectionTempMode) {
        m_pdfSelectionTempMode = false;
        refreshSelection();
    }
    // Cleared last, so the next pan cannot pick up this note. The note menu below uses the focused
    // note, not this field.
    m_selState.note = nullptr;
    if (ended && active)
        if (QlBookNote *focus = pdfFocusNote())
            openNoteEditContextMenuPTouchPos(focus, L);
}

void BookViewController::restoreExcerptRange(QlBookNote *N)
{
    // A drag that did not end puts the excerpt back where it was when the drag began: no step,
    // no stale text or picture.
    N->setStartpage(m_selState.backup_spage);
    N->setEndpage(m_selState.backup_epage);
    N->setStartpos(m_panBackupStartPos);
    N->setEndpos(m_panBackupEndPos);
    QVariantMap data = panUserData(N);
    // These entries belong to the dragged range. With them gone, calcSelList below starts from the
    // restored pages and positions.
    for (const char *key : {"selLst", "attributedText", "hasTextCoords", "maskRangeList"})
        data.remove(QLatin1String(key));
    N->setUserData(data);
    RefreshHighlights({});
    for (PDFPageScrollView *page : visiblePages()) {
        PDFPageView *v = page->imageView();
        if (v && v->bookNotes().contains(N)) {
            v->calcSelList(N);
            v->refreshUserLayer();
        }
    }
}

void BookViewController::commitExcerptRange(QlBookNote *N)
{
    auto t = QlModelTool::globalInstance();
    if (!t)
        return;
    // The entries cached during the drag are removed first, so that what follows is worked out
    // from the final range.
    QVariantMap data = panUserData(N);
    for (const char *key : {"selLst", "attributedText", "hasTextCoords", "maskRangeList"})
        data.remove(QLatin1String(key));
    N->setUserData(data);
    // Taken before highlight_pic is cleared below. Both the undo information and the mask
    // rectangles need the old picture.
    const QVariantMap oldPic = N->highlight_pic();
    const QVariant newStartPage = N->startpage();
    const QVariant newEndPage = N->endpage();
    const QString newStartPos = N->startpos();
    const QString newEndPos = N->endpos();
    // Must run while the note still holds the new range; the lines after it put the old one back.
    PDFPageView::saveTextHighlightRects(N);
    // The recorded state is the range when the drag began, so the step undoes to it.
    N->setStartpage(m_selState.backup_spage);
    N->setEndpage(m_selState.backup_epage);
    N->setStartpos(m_panBackupStartPos);
    N->setEndpos(m_panBackupEndPos);
    const QString oldText = N->highlight_text();
    N->setValueForKey(QStringLiteral("highlight_text"), QVariant());
    N->setValueForKey(QStringLiteral("highlight_pic"), QVariant());
    // The user data is read again, not reused from above, as the calls in between may have written
    // to it. The masks lived in the picture that was just cleared, so they are carried over here.
    data = panUserData(N);
    const QVariantList maskRects = oldPic.value(QStringLiteral("maskRects")).toList();
    data.insert(QStringLiteral("maskRects"), maskRects);
    N->setUserData(data);
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    undo->beginUndoGroup(QStringLiteral("changeHighlightRange"),
                         {{QStringLiteral("noteid"), N->noteid()},
                          {QStringLiteral("topicid"), N->topicid()},
                          {QStringLiteral("oldTexMode"), m_selState.overText},
                          {QStringLiteral("newTexMode"), data.value(kPanTexSelMode)},
                          {QStringLiteral("maskRects"), maskRects},
                          {QStringLiteral("textMaskRects"), data.value(QStringLiteral("textMaskRects")).toList()},
                          {QStringLiteral("oldHighlightText"), oldText},
                          {QStringLiteral("oldHighlightPic"), oldPic}});
    // From here to endUndoGroup every write belongs to one step. The new range goes in again on
    // top of the old one, so the step holds the whole change and not just the last move.
    N->setTextHighlight({});
    N->setStartpage(newStartPage);
    N->setEndpage(newEndPage);
    N->setStartpos(newStartPos);
    N->setEndpos(newEndPos);
    if (data.value(kPanTexSelMode).toBool())
        N->setWholeWord(wholeWord());
    // Drawings kept as comments on the page move to the excerpt's own highlights.
    QVariantList comments = N->notes();
    QVariantList highlights = N->highlights();
    bool moved = false;
    // Runs from the back so that removeAt does not shift entries still to be visited: with
    // drawings at 1 and 3, removing 3 leaves 1 in place. The drawings are therefore appended in
    // reverse order.
    for (int i = int(comments.size()) - 1; i >= 0; --i) {
        QVariantMap c = comments.at(i).toMap();
        if (c.value(QStringLiteral("type")).toString() != QLatin1String("PaintNote")
            || !c.contains(QStringLiteral("pdf_rect")))
            continue;
        comments.removeAt(i);
        for (const char *key : {"type", "paintPdfAll", "sizePdfAll"})
            c.remove(QLatin1String(key));
        highlights.append(c);
        moved = true;
    }
    // Both lists are written only if something moved, which spares an excerpt without such
    // drawings two needless writes.
    if (moved && !highlights.isEmpty()) {
        N->setHighlights(highlights);
        N->setNotesAndUpdateMediaList(comments);
        scheduleRefreshHighlights(100);
    }
    // The new text and picture are made inside the step, so undo and redo carry both.
    for (PDFPageScrollView *page : visiblePages()) {
        PDFPageView *v = page->imageView();
        if (v && int(v->pageNo()) == newStartPage.toInt()) {
            v->calcSelList(N);
            break;
        }
    }
    N->setNote_date(QDateTime::currentDateTime());
    N->updateMediaList();
    undo->endUndoGroup();
    // 4-5.
    t->setTopicDirty(m_currTopicId);
    // During the drag the lists were patched by hand; now each visible page gets its notes from
    // notesOfPage again.
    for (PDFPageScrollView *page : visiblePages()) {
        if (PDFPageView *v = page->imageView()) {
            v->setBookNotes(notesOfPage(v->pageNo()));
            v->refreshUserLayer();
        }
    }
    if (const QString group = N->groupnoteid(); !group.isEmpty()) {
        if (QlBookNote *g = t->getNoteFromId(group)) {
            // A group of its own, opened after the range step is closed, so refreshing the links
            // is recorded apart from the range change.
            undo->beginUndoGroup(QStringLiteral("refreshNotelinks"),
                                 {{QStringLiteral("noteid"), g->noteid()}, {QStringLiteral("topicid"), g->topicid()}});
            g->refreshNotelinks();
            undo->endUndoGroup();
        }
    }
    panPost(QStringLiteral("ReloadDigestNotes"), this,
            {{QStringLiteral("note"), QVariant::fromValue(N)}, {QStringLiteral("command"), QStringLiteral("modify")}});
    // The old picture's media stay: undo brings that picture back, and copies share media by
    // hash. The library's clean-up of unused media removes them once nothing names them.
    const QString noteid = N->noteid();
    QPointer<BookViewController> self(this);
    // The timer carries the note's id and not its pointer, because the note may be gone after 300
    // ms. requestRecognitionAfterRangeChange looks it up again and stops if it finds nothing.
    QTimer::singleShot(300, this, [self, noteid] {
        if (!self)
            return;
        panPost(QStringLiteral("ChangeExcerptRange"), self, {{QStringLiteral("noteid"), noteid}});
        self->requestRecognitionAfterRangeChange(noteid);
    });
}

void BookViewController::requestRecognitionAfterRangeChange(const QString &noteid)
{
    auto t = QlModelTool::globalInstance();
    QlBookNote *N = t ? t->getNoteFromId(noteid) : nullptr;
    if (!N)
        return;
    ReaderStudyBoard *board = ReaderHosts::board(this);
    const bool forced = board->isValidForceOCR(N->bookmd5());
    // Any of three reasons is enough: automatic mode with a note that can be recognised or prefers
    // text, the note's own request, or a forced book. With automatic mode off and the other two
    // false, nothing is posted.
    if (!((board->autoOCRMode() && (N->canOCR() || N->canTextFirst())) || N->requireOCR() || forced))
        return;
    QVariantMap info{{QStringLiteral("note"), QVariant::fromValue(N)},
                     {QStringLiteral("noToggleTextFirst"), !board->autoOCRMode()},
                     {QStringLiteral("silent"), board->autoOCRMode() || forced ? false : !N->invalidText()}};
    // An excerpt without a stored picture gets a preview rendered for it, passed on together with
    // the map it came in. A null image adds nothing.
    if (N->highlight_pic().isEmpty()) {
        const QVariantMap preview =
            PDFPageView::previewSelectionForNoteEx(N);
        const QImage image = preview.value(QStringLiteral("image")).value<QImage>();
        if (!image.isNull()) {
            info.insert(QStringLiteral("ocrSource"), image);
            info.insert(QStringLiteral("ocrSourceInfo"), preview);
        }
    }
    // insert replaces the note entered above. A grouped excerpt for which no preview was added is
    // therefore sent as its group's note, if that note can be found.
    if (!info.contains(QStringLiteral("ocrSource")) && !N->groupnoteid().isEmpty())
        if (QlBookNote *g = t->getNoteFromId(N->groupnoteid()))
            info.insert(QStringLiteral("note"), QVariant::fromValue(g));
    panPost(QStringLiteral("OCRForNote"), this, info);
}
