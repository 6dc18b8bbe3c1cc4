// SPDX-License-Identifier: AGPL-3.0-or-later
// The live selection on the pages, the reader's recognisers and the rules between them, the
// press-and-drag and secondary-click handlers, the focus note and page coordinates.
#include "reader/BookViewController.h"
#include "reader/ReaderBoxFrames.h"
#include "reader/QlUIBookScrollView.h"
#include "reader/ReaderServices.h"
#include "reader/ReaderVideo.h"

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

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineF>
#include <QMouseEvent>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace ReaderSelection;
using ReaderGestureRules::Recognizer;

namespace {

// Between any two widgets of the screen, parents or not.
QPointF selMap(const QWidget *from, const QWidget *to, QPointF p)
{
    // With either widget missing the point comes back unconverted, still in the coordinates of the
    // widget it came from.
    if (!from || !to)
        return p;
    return to->mapFromGlobal(from->mapToGlobal(p));
}

// Keys of the maps that travel as QVariant. A selection list holds one map per rectangle, with its
// page under pageNo and the rectangle under rect in the page's own (cvt) coordinates, not in view
// units. A note's user data keeps its rectangles under selLst and the focus mark under isFocus.
const QString kSelPageNo = QStringLiteral("pageNo");
const QString kSelRect = QStringLiteral("rect");
const QString kSelSelLst = QStringLiteral("selLst");
const QString kSelIsFocus = QStringLiteral("isFocus");

bool selUserDefault(const QString &key)
{
    UserDefaults *d = UserDefaults::standardUserDefaults();
    return d && d->boolForKey(key);
}

void selPost(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

// Widget pixels per page-view unit: a view 900 wide showing a page 600 wide gives 1.5. Divide a
// widget point by it to get the units that viewToCvt and the hit tests take, and multiply to go
// back. A null view or a page without width gives 1.0, which leaves points unscaled.
double selPageZoom(const PDFPageView *v)
{
    return v && v->pageSize().width() > 0 ? v->width() / v->pageSize().width() : 1.0;
}

// The map is a copy. A change to it reaches the note only through setUserData, as setPdfFocusNote
// does with the focus mark.
QVariantMap selNoteData(QlBookNote *note)
{
    return note ? note->userData().toMap() : QVariantMap();
}

std::shared_ptr<QlModelTool> selTool()
{
    return QlModelTool::globalInstance();
}

} // namespace

// ---- Selecting ----

bool BookViewController::wholeWord() const
{
    return ReaderHosts::pane(this)->wholeWord();
}

void BookViewController::setPDFSelectionAtPoint(int pageNo, QPointF point)
{
    setPDFSelectionAtPointForceText(pageNo, point, false);
}

// Selects the word at P or, failing that, what lies in a small square around it. P is in page
// coordinates, so callers convert with viewToCvt first. Tool 1 tries the word without asking
// whether text is there, tools 2 and 3 go straight to the square, and other modes or forceText ask
// the engine first.
void BookViewController::setPDFSelectionAtPointForceText(int pageNo, QPointF P, bool forceText)
{
    // The old selection goes before the engine is asked for. If none can be had for the handle,
    // the refresh at the end still runs and hands the pages an empty list.
    m_pdfSelectionLst.reset();
    m_pdfSelectionParams.clear();
    m_pdfSelectionExtendMode = false;
    const std::unique_ptr<PdfObjCAPI> api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
    if (api) {
        bool tryWord = false;
        if (m_highlightMode == 0 || m_highlightMode > 3 || forceText)
            tryWord = api->isOverTextXY(pageNo, P.x(), P.y());
        else
            tryWord = m_highlightMode == 1;
        bool found = false;
        if (tryWord) {
            const QVariantList words = api->selectWordXY(pageNo, P.x(), P.y());
            m_pdfSelectionLst = words;
            m_pdfSelectionTexMode = true;
            m_pdfSelectionParams = {{QStringLiteral("textMode"), true},
                                    {kSelPageNo, pageNo},
                                    {QStringLiteral("wordpos"), P}};
            // Replaces the bare press point in m_selState.sel with the two ends of the word, so
            // that a later drag starts from a real range. It reads m_pdfSelectionLst and the text
            // mode, so both are set before it, and an empty word list leaves the state as it was.
            updateSelState();
            found = !words.isEmpty();
        }
        if (!found) {
            // The square reaches d to either side of the point, with d taken from the page's size.
            // For d = 5 and P = (100, 200) it runs from (95, 195) to (105, 205). The parameters
            // written below replace those of the failed word search.
            const double d = pointSquareHalfSide(api->mediaRectForPage(pageNo));
            m_pdfSelectionTexMode = false;
            PDF_Selection s;
            setStart(s, pageNo, P - QPointF(d, d));
            setEnd(s, pageNo, P + QPointF(d, d));
            m_pdfSelectionLst = api->selectTextRectTextSelModeWholeWord(s, false, false);
            m_pdfSelectionParams = {{QStringLiteral("textMode"), false},
                                    {QStringLiteral("startPage"), pageNo},
                                    {QStringLiteral("endPage"), pageNo},
                                    {QStringLiteral("startPos"), startPoint(s)},
                                    {QStringLiteral("endPos"), endPoint(s)}};
        }
    }
    refreshSelection();
}

// Shorthand that takes whole words and does not ask for widening. A null sel clears the selection
// and redraws, which is how the rest of the code drops a selection.
void BookViewController::setPDFSelectionTexSelMode(const PDF_Selection *sel, bool textMode)
{
    setPDFSelectionTexSelModeWholeWordExtendWidth(sel, textMode, true, false);
}

void BookViewController::setPDFSelectionTexSelModeWholeWord(const PDF_Selection *sel,
                                                            bool textMode, bool wholeWord)
{
    setPDFSelectionTexSelModeWholeWordExtendWidth(sel, textMode, wholeWord, false);
}

// The full form the two shorter ones end in. It asks the engine for the rectangles between the
// ends of sel, may widen them in rectangle mode, stores list and parameters, then redraws.
// handleLongPressGesture passes a copy of m_selState.sel through here on every move of a drag that
// counts.
void BookViewController::setPDFSelectionTexSelModeWholeWordExtendWidth(const PDF_Selection *sel,
                                                                       bool textMode,
                                                                       bool wholeWord,
                                                                       bool extendWidth)
{
    // Everything is reset first, so a null sel or a missing engine leaves an empty selection
    // instead of the previous one. Both early returns still refresh, or the pages would go on
    // showing the old rectangles.
    m_pdfSelectionLst.reset();
    m_pdfSelectionParams.clear();
    m_pdfSelectionTexMode = textMode;
    m_pdfSelectionExtendMode = false;
    if (!sel) {
        refreshSelection();
        return;
    }
    const std::unique_ptr<PdfObjCAPI> api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
    if (!api) {
        refreshSelection();
        return;
    }
    QVariantList list = api->selectTextRectTextSelModeWholeWord(*sel, textMode, wholeWord);
    // Widening applies to rectangle selections alone. items is filled in the order of list, one
    // entry per rectangle, because the loop below pairs the two by index. Each entry carries its
    // page's media box and rotation, as the selection may run over pages that differ in both.
    if (!textMode && !list.isEmpty()) {
        QList<AreaItem> items;
        items.reserve(list.size());
        for (const QVariant &v : list) {
            const QVariantMap m = v.toMap();
            const int page = m.value(kSelPageNo).toInt();
            items.append({m.value(kSelRect).toRectF(), api->mediaRectForPage(page),
                          api->getPdfRotation(page)});
        }
        // The decision is made once for the whole list, so either all its rectangles are widened
        // or none is.
        if (shouldWiden(items, extendWidth)) {
            for (int i = 0; i < list.size(); ++i) {
                QVariantMap m = list.at(i).toMap();
                m.insert(kSelRect, widenedRect(items.at(i)));
                list[i] = m;
            }
            // Records that the rectangles are now wider than the range in m_selState.sel. On
            // release handleLongPressGesture sees this mark and calls extendSel to stretch the
            // range as well.
            m_pdfSelectionExtendMode = true;
        }
    }
    m_pdfSelectionLst = list;
    // The parameters keep the ends as they were asked for, before any widening of the rectangles.
    m_pdfSelectionParams = {{QStringLiteral("textMode"), textMode},
                            {QStringLiteral("startPage"), sel->startPage},
                            {QStringLiteral("endPage"), sel->endPage},
                            {QStringLiteral("startPos"), startPoint(*sel)},
                            {QStringLiteral("endPos"), endPoint(*sel)},
                            {QStringLiteral("wholeWord"), wholeWord}};
    refreshSelection();
}

// Derives the range in m_selState.sel from the rectangles now selected. The 0 asks for both ends
// to match. Without rectangles the earlier range stays.
void BookViewController::updateSelState()
{
    if (!m_pdfSelectionLst || m_pdfSelectionLst->isEmpty())
        return;
    m_selState.sel =
        findCorrectSelectionTextSelModeSelType(*m_pdfSelectionLst, m_pdfSelectionTexMode, 0);
}

// Stretches the ends of S across their lines. The work is done in rotated page coordinates, where
// lines run the way the reader sees them, and the ends are turned back afterwards. Start and end
// use the media box of their own page, since the two pages may differ in size. Without an engine S
// is left unchanged.
void BookViewController::extendSel(PDF_Selection &S)
{
    const std::unique_ptr<PdfObjCAPI> api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
    if (!api)
        return;
    const long h = m_pdfViewHandle;
    const QRectF m1 = PDFPageView::transPdfRectRotationPageNoPdf(api->mediaRectForPage(S.startPage),
                                                                 S.startPage, h);
    const QRectF m2 = PDFPageView::transPdfRectRotationPageNoPdf(api->mediaRectForPage(S.endPage),
                                                                 S.endPage, h);
    QPointF s = PDFPageView::transPdfPointRotationPageNoPdf(startPoint(S), S.startPage, h);
    QPointF e = PDFPageView::transPdfPointRotationPageNoPdf(endPoint(S), S.endPage, h);
    stretchToLines(m1.x(), m1.x() + m1.width(), m2.x(), m2.x() + m2.width(), s, e);
    setStart(S, S.startPage, PDFPageView::untransPdfPointRotationPageNoPdf(s, S.startPage, h));
    setEnd(S, S.endPage, PDFPageView::untransPdfPointRotationPageNoPdf(e, S.endPage, h));
}

// Tells whether Q, in the view's own units, is on the start or end handle of the list Ls as shown
// on page p. The distances to both handles go to pickHandle, and callers read 0 as no handle here.
int BookViewController::willModifySelectionPageNoInViewSelList(QPointF Q, int p, PDFPageView *V,
                                                               const QVariantList &Ls)
{
    if (Ls.isEmpty() || !V)
        return 0;
    const QVariantMap first = Ls.first().toMap();
    const QVariantMap last = Ls.last().toMap();
    const QRectF bounds = V->bounds();
    const QRectF cvt = V->viewRectToCvt(bounds);
    const double cw = std::abs(cvt.width());
    const double ch = std::abs(cvt.height());
    if (cw <= 0 || ch <= 0)
        return 0;
    // A length that grows with the page, used to place the handles 10 * u above the first
    // rectangle and below the last. For a page of 600 by 800 shown in bounds 900 wide, u = (600 /
    // 600) * (900 / 600) = 1.5, so a handle sits 15 view units off its corner.
    const double u = (std::min(cw, ch) / 600.0) * (bounds.width() / cw);
    // 22 screen points in the page view's own units.
    const double onScreen = V->width() > 0 ? V->width() : bounds.width();
    // The reach shrinks as the page is zoomed in, so a handle stays equally easy to hit. With
    // bounds 600 wide drawn 1200 pixels wide, T = 22 * 600 / 1200 = 11 view units.
    const double T = 22.0 * (bounds.width() / onScreen);
    // An end that lies on another page keeps this starting distance; only ends on page p are
    // measured.
    double dStart = 100;
    double dEnd = 100;
    if (p == first.value(kSelPageNo).toInt()) {
        const QRectF r = V->cvtRectToView(first.value(kSelRect).toRectF()).normalized();
        dStart = QLineF(Q, QPointF(r.left(), r.top() - 10 * u)).length();
    }
    if (p == last.value(kSelPageNo).toInt()) {
        const QRectF r = V->cvtRectToView(last.value(kSelRect).toRectF()).normalized();
        dEnd = QLineF(Q, QPointF(r.right(), r.bottom() + 10 * u)).length();
    }
    return pickHandle(dStart, dEnd, T);
}

// Looks for a selection handle under Q, first on the live selection and then on the focus note.
// The answer holds the handle under ret and the rectangles under selLst. A note entry is present
// only when the handle belongs to the focus note, and callers tell the two cases apart by it. An
// empty map means no handle.
QVariantMap BookViewController::willModifySelectionPageNoInView(QPointF Q, int p, PDFPageView *V)
{
    if (!V)
        return {};
    if (m_pdfSelectionLst) {
        if (const int r = willModifySelectionPageNoInViewSelList(Q, p, V, *m_pdfSelectionLst))
            return {{QStringLiteral("ret"), r}, {kSelSelLst, *m_pdfSelectionLst}};
    }
    QlBookNote *focus = pdfFocusNote();
    if (!focus)
        return {};
    const QList<QlBookNote *> notes = V->bookNotes();
    // Walks the view's notes from last to first and accepts just the one that has the focus and
    // may be edited here. The rectangles come from that view's instance of the note.
    for (auto it = notes.crbegin(); it != notes.crend(); ++it) {
        QlBookNote *note = *it;
        if (!note || note->noteid().isEmpty() || !isNoteEditableInBookView(note->noteid()))
            continue;
        if (note->noteid() != focus->noteid())
            continue;
        const QVariantList list = selNoteData(note).value(kSelSelLst).toList();
        if (const int r = willModifySelectionPageNoInViewSelList(Q, p, V, list)) {
            // The note travels as a plain void pointer, so a reader of the map has to take it out
            // as void * and cast it back to QlBookNote, as gestureSituation does. It carries no
            // ownership.
            return {{QStringLiteral("ret"), r},
                    {kSelSelLst, list},
                    {QStringLiteral("note"), QVariant::fromValue<void *>(note)}};
        }
    }
    return {};
}

namespace {

// The pages a selection list lies on, each once.
QList<qint64> selListPages(const QVariantList &list)
{
    QList<qint64> pages;
    for (const QVariant &item : list) {
        // An entry that already is a QVariantMap is read in place through constData, which spares
        // a copy of the map for a single number. Other types go through the slower conversion.
        const qint64 page = item.metaType() == QMetaType::fromType<QVariantMap>()
                                ? static_cast<const QVariantMap *>(item.constData())
                                      ->value(kSelPageNo)
                                      .toLongLong()
                                : item.toMap().value(kSelPageNo).toLongLong();
        if (!pages.contains(page))
            pages.append(page);
    }
    return pages;
}

// The pages of the last two lists asked about (main thread only): a refresh asks about the
// new list once per page view and about the list each view still shows, most often the one
// handed out before, so each list is read once rather than once per page view.
const QList<qint64> &selListPagesOf(const QVariantList &list)
{
    struct Known
    {
        QVariantList list;
        QList<qint64> pages;
    };
    static Known known[2];
    static const QList<qint64> none;
    // An empty list has no pages and is answered without being stored, so it cannot push out a
    // list worth keeping.
    if (list.isEmpty())
        return none;
    for (const Known &k : known)
        if (!k.list.isEmpty() && list.isSharedWith(k.list))
            return k.pages;
    // The newer entry moves back and the oldest is lost. A list kept here holds on to its shared
    // data, so a later list cannot turn up at the same storage and be taken for it, and a list
    // that gets changed detaches and no longer matches. The returned reference points into this
    // array: use it before asking about other lists.
    known[1] = std::move(known[0]);
    known[0] = {list, selListPages(list)};
    return known[0].pages;
}

} // namespace

void BookViewController::refreshSelection()
{
    for (PDFPageScrollView *page : visiblePages())
        refreshSelection(page);
}

// Brings one page view in line with the selection: text or rectangle mode, temporary look and
// rectangles. Without an open PDF or an image view there is nothing to update.
void BookViewController::refreshSelection(PDFPageScrollView *page)
{
    if (!m_pdfViewHandle || !page || !page->imageView())
        return;
    ReaderStudyBoard *board = ReaderHosts::board(this);
    bool temp = false;
    // The temporary look needs m_pdfSelectionTempMode and a board that would let the selection
    // become a highlight. In study mode 0 that means reading is not locked; in the others a tool
    // must be chosen or highlighting by long press switched on.
    if (m_pdfSelectionTempMode) {
        if (board->studyMode() == 0)
            temp = !board->lockRead();
        else
            temp = m_highlightMode != 0 || selUserDefault(QStringLiteral("quillon_longpresshighlight"));
    }
    PDFPageView *v = page->imageView();
    // No selection is passed on as an empty list, which makes a view drop the rectangles it still
    // shows. The copy shares its data with m_pdfSelectionLst, and that sharing is what the page
    // cache above recognises.
    const QVariantList next = m_pdfSelectionLst.value_or(QVariantList());
    // A page the selection neither left nor reached has nothing to draw again.
    if (v->selTextMode() == m_pdfSelectionTexMode && v->selTempMode() == temp &&
        !selListPagesOf(next).contains(v->pageNo()) &&
        !selListPagesOf(v->selList()).contains(v->pageNo()))
        return;
    v->setSelTextMode(m_pdfSelectionTexMode);
    v->setSelTempMode(temp);
    v->setSelList(next);
}

// Finds a range that gives the rectangles of list back when the engine selects with it. A plain
// corner can fall on a neighbouring letter or line, so the ends are shifted a little sideways
// until the first and last rectangles match. t says which end must match: 0 both, 1 the end, 2 the
// start. At worst the engine selects 1 + 10 + 10 = 21 times.
PDF_Selection BookViewController::findCorrectSelectionTextSelModeSelType(const QVariantList &list,
                                                                         bool textMode, int t)
{
    PDF_Selection base;
    if (list.isEmpty())
        return base;
    const long h = m_pdfViewHandle;
    const QVariantMap p1 = list.first().toMap();
    const QVariantMap pn = list.last().toMap();
    const int sp = p1.value(kSelPageNo).toInt();
    const int ep = pn.value(kSelPageNo).toInt();
    const QRectF R1 = p1.value(kSelRect).toRectF();
    const QRectF Rn = pn.value(kSelRect).toRectF();
    // The corners are taken in rotated page coordinates, so that left, right and the sideways
    // shifts are those of the page as shown. startAt and endAt turn the shifted points back.
    const QRectF R1d = PDFPageView::transPdfRectRotationPageNoPdf(R1, sp, h);
    const QRectF Rnd = PDFPageView::transPdfRectRotationPageNoPdf(Rn, ep, h);
    auto startAt = [&](double dx) {
        return PDFPageView::untransPdfPointRotationPageNoPdf(
            QPointF(R1d.x() + dx, R1d.y() + R1d.height()), sp, h);
    };
    auto endAt = [&](double dx) {
        return PDFPageView::untransPdfPointRotationPageNoPdf(
            QPointF(Rnd.x() + Rnd.width() + dx, Rnd.y()), ep, h);
    };
    // The unshifted range runs from the top left of the first rectangle to the bottom right of the
    // last; y grows upwards here, so y + height is the top. It is also the answer whenever no
    // better one turns up.
    setStart(base, sp, startAt(0));
    setEnd(base, ep, endAt(0));
    // A rectangle selection is described exactly by its corners and needs no search.
    if (!textMode)
        return base;
    const std::unique_ptr<PdfObjCAPI> api = PdfObjCAPI::initWithViewHandle(h);
    if (!api)
        return base;
    const bool ww = wholeWord();
    auto select = [&](const PDF_Selection &s) {
        return api->selectTextRectTextSelModeWholeWord(s, true, ww);
    };
    auto firstMatches = [&](const QVariantList &got) {
        return !got.isEmpty() &&
               checkRectSameWithStart(R1, got.first().toMap().value(kSelRect).toRectF(), true);
    };
    auto lastMatches = [&](const QVariantList &got) {
        return !got.isEmpty() &&
               checkRectSameWithStart(Rn, got.last().toMap().value(kSelRect).toRectF(), false);
    };
    {
        const QVariantList got = select(base);
        if (firstMatches(got) && lastMatches(got))
            return base;
    }
    // Smallest shifts first and to both sides in turn, so the first match is the one nearest the
    // true corner.
    static const double nudges[] = {1, -1, 2, -2, 3, -3, 4, -4, 5, -5};
    double bestStart = 0;
    // Shifts the start alone while the end stays on its corner. If a shift puts the start right
    // but not the end, the first such shift is kept for the next loop. With 2 as that shift, the
    // next loop tries the pairs (2, 1), (2, -1), (2, 2) and so on.
    if (t != 1) {
        bool found = false;
        for (double d : nudges) {
            PDF_Selection s = base;
            setStart(s, sp, startAt(d));
            const QVariantList got = select(s);
            if (firstMatches(got)) {
                if (lastMatches(got) || t == 2)
                    return s;
                if (!found) {
                    bestStart = d;
                    found = true;
                }
            }
        }
        if (t == 2)
            return base;
    }
    // Now the end moves while the start stays at the best shift found, or on its corner if none
    // was. For t = 1 a matching end is enough.
    for (double d : nudges) {
        PDF_Selection s = base;
        setStart(s, sp, startAt(bestStart));
        setEnd(s, ep, endAt(d));
        const QVariantList got = select(s);
        if (lastMatches(got) && (firstMatches(got) || t == 1))
            return s;
    }
    return base;
}

bool BookViewController::isOverTextPageNoXY(PdfObjCAPI *api, int pageNo, double x, double y)
{
    return isOverTextPageNoXYTol(api, pageNo, x, y, 2);
}

// Asks at the four corners of a square around the point, so a pointer slightly beside a letter
// still counts as over text. For (100, 200) with t = 2 those are (102, 202), (102, 198), (98, 202)
// and (98, 198), and one hit is enough. A null api answers false, so callers may pass what they
// got from initWithViewHandle unchecked.
bool BookViewController::isOverTextPageNoXYTol(PdfObjCAPI *api, int pageNo, double x, double y,
                                               double t)
{
    if (!api)
        return false;
    return api->isOverTextXY(pageNo, x + t, y + t) || api->isOverTextXY(pageNo, x + t, y - t) ||
           api->isOverTextXY(pageNo, x - t, y + t) || api->isOverTextXY(pageNo, x - t, y - t);
}

// Forgets the selection, the drag in progress and the range, and closes the menus that belong to
// them. The resets themselves do not reach the page views; refreshSelection hands them the empty
// list.
void BookViewController::clearSelectionState()
{
    m_pdfSelectionLst.reset();
    m_pdfSelectionParams.clear();
    m_pdfSelectionTempMode = false;
    m_pdfSelectionExtendMode = false;
    m_pdfSelectionDraggingMode = false;
    m_selState = SelectState();
    closeNoteEditContextMenu();
}

// ---- Recognisers ----

void BookViewController::createRecognizers()
{
    // The host has no size and lets the mouse through, so it does not catch clicks itself. It
    // carries the router, whose pointers come from feedPointerEvent.
    m_gestureHost = new QWidget(m_pagingScrollView);
    m_gestureHost->setObjectName(QStringLiteral("readerGestureHost"));
    m_gestureHost->setGeometry(0, 0, 0, 0);
    // The pointers come in the view's own coordinates: the host stays at the view's origin
    // rather than moving with the pages, or every location would be off by the scroll offset.
    ZoomingScrollView::setFixedOverlay(m_gestureHost);
    m_gestureHost->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_router = new GestureRouter(m_gestureHost);
    // Registers a recogniser under its role. The role is the key by which recognizer() and
    // selRoleOf find it again, and the rules are chosen by that role. Those added as disabled stay
    // silent until someone enables them, for example setSelectionRecognizersEnabled.
    auto add = [this](Recognizer role, GestureRecognizer *r, bool enabled) {
        r->setEnabled(enabled);
        // Pinch and two-finger click are left out of the reader's rules; the others ask this class
        // before taking a touch and again before beginning.
        if (role != Recognizer::Pinch && role != Recognizer::TwoFingersClick) {
            r->setShouldBegin([this](GestureRecognizer *g) { return gestureRecognizerShouldBegin(g); });
            r->setShouldReceiveTouch([this](GestureRecognizer *g, const GesturePointer &t) {
                return gestureRecognizerShouldReceiveTouch(g, t);
            });
        }
        m_router->addGestureRecognizer(r);
        m_recognizers.insert(int(role), r);
        return r;
    };
    auto *tap = new BookTapGesture;
    add(Recognizer::Tap, tap, true);
    auto *longG = new LongPressGestureRecognizer;
    longG->setMinimumPressDuration(800);
    // The selection tool's mouse drag selects at once; the excerpt tools' drags are their own,
    // and under the recall cover a drag scratches.
    longG->setBeginsOnMouseDrag([this] { return m_highlightMode == 0 && !m_blurMode; });
    add(Recognizer::LongPress, longG, false);
    connect(longG, &GestureRecognizer::triggered, this, [this](GestureRecognizer *r) { handleLongPressGesture(r); });
    // Long press, this pan and the highlight pan share one handler. It tells them apart by the
    // pointer it is given, which matters on release: just the highlight pan may create a highlight
    // at once.
    auto *longG2 = new SelectionPanGesture;
    add(Recognizer::LongPressPan, longG2, false);
    connect(longG2, &GestureRecognizer::triggered, this, [this](GestureRecognizer *r) { handleLongPressGesture(r); });
    auto *longDraw = new LongPressGestureRecognizer;
    longDraw->setMinimumPressDuration(600);
    add(Recognizer::LongDraw, longDraw, false);
    // Kept as a member because rightClickAtPointFromView and quickLookAt play this recogniser by
    // hand, setting its point and state and calling its handler themselves.
    m_longAnnoG = new FakeLongPressGesture;
    add(Recognizer::AnnoLongPress, m_longAnnoG, true);
    connect(m_longAnnoG, &GestureRecognizer::triggered, this, [this](GestureRecognizer *r) { handleAnnoLongPressGesture(r); });
    add(Recognizer::Pinch, new PinchGestureRecognizer, false);
    auto *pan = new SelectionPanGesture;
    add(Recognizer::Pan, pan, false);
    connect(pan, &GestureRecognizer::triggered, this, [this](GestureRecognizer *r) { handlePanGesture(r); });
    for (Recognizer role : {Recognizer::PanTextBox, Recognizer::PanImageBox, Recognizer::PanRectCut,
                            Recognizer::CreateRectCut})
        add(role, new HighlightPanGesture, true);
    for (Recognizer role : {Recognizer::TapTextBox, Recognizer::TapImageBox, Recognizer::TapRectCut})
        add(role, new TapGestureRecognizer, true);
    // One handler serves the three kinds of box; the number tells it which: 0 text box, 1 image
    // box, 2 rect cut.
    connect(recognizer(Recognizer::PanTextBox), &GestureRecognizer::triggered, this,
            [this](GestureRecognizer *r) { handleBoxPan(0, r); });
    connect(recognizer(Recognizer::PanImageBox), &GestureRecognizer::triggered, this,
            [this](GestureRecognizer *r) { handleBoxPan(1, r); });
    connect(recognizer(Recognizer::PanRectCut), &GestureRecognizer::triggered, this,
            [this](GestureRecognizer *r) { handleBoxPan(2, r); });
    connect(recognizer(Recognizer::CreateRectCut), &GestureRecognizer::triggered, this,
            [this](GestureRecognizer *r) { handleCreateRectCut(r); });
    // The tap on a text box acts on release, so other states are dropped here. The one on a rect
    // cut below passes every state on to its handler.
    connect(recognizer(Recognizer::TapTextBox), &GestureRecognizer::triggered, this, [this](GestureRecognizer *r) {
        if (r->state() == GestureRecognizer::State::Ended)
            handleTapTextBox(r);
    });
    connect(recognizer(Recognizer::TapImageBox), &GestureRecognizer::triggered, this, [this](GestureRecognizer *r) {
        if (r->state() == GestureRecognizer::State::Ended)
            handleTapImageBox(r);
    });
    connect(recognizer(Recognizer::TapRectCut), &GestureRecognizer::triggered, this,
            [this](GestureRecognizer *r) { handleTapRectCut(r); });
    auto *panHighlight = new HighlightPanGesture;
    add(Recognizer::HighlightPan, panHighlight, false);
    connect(panHighlight, &GestureRecognizer::triggered, this, [this](GestureRecognizer *r) { handleLongPressGesture(r); });
    connect(add(Recognizer::ScissorPan, new HighlightPanGesture, false), &GestureRecognizer::triggered, this,
            [this](GestureRecognizer *r) { handleLassoGesture(r); });
    connect(add(Recognizer::ScratchPan, new HighlightPanGesture, false), &GestureRecognizer::triggered, this,
            [this](GestureRecognizer *r) { handleScratchGesture(r); });
    auto *dbl = new TapGestureRecognizer;
    dbl->setNumberOfTapsRequired(2);
    add(Recognizer::OneFingerDoubleClick, dbl, true);
    connect(dbl, &GestureRecognizer::triggered, this, [this](GestureRecognizer *r) {
        if (r->state() == GestureRecognizer::State::Ended)
            handleOneFingerDoubleClick(r);
    });
    connect(tap, &GestureRecognizer::triggered, this, [this](GestureRecognizer *r) {
        if (r->state() == GestureRecognizer::State::Ended)
            handleDTapGesture(r);
    });
    // The single tap waits until the double click has failed. Otherwise the first click of a
    // double click would already have acted as a tap.
    tap->requireGestureRecognizerToFail(dbl);
    // The filter sits on the application because presses land on child widgets of the pages, not
    // just on the scroll view. isZoomDragEvent and feedPointerEvent turn away widgets outside the
    // view.
    qApp->installEventFilter(this);
}

// Switches the recognisers that select, cut out or scratch as one group. Taps, boxes and the
// annotation press keep their own setting.
void BookViewController::setSelectionRecognizersEnabled(bool on)
{
    for (Recognizer role : {Recognizer::LongPress, Recognizer::LongPressPan, Recognizer::Pan,
                            Recognizer::HighlightPan, Recognizer::ScissorPan,
                            Recognizer::ScratchPan}) {
        if (GestureRecognizer *r = recognizer(role))
            r->setEnabled(on);
    }
}

// Null for a role that was not registered or whose recogniser has been destroyed, so callers test
// the result.
GestureRecognizer *BookViewController::recognizer(Recognizer role) const
{
    return m_recognizers.value(int(role)).data();
}

namespace {
Recognizer selRoleOf(const QHash<int, QPointer<GestureRecognizer>> &all, GestureRecognizer *r)
{
    // A recogniser that is not in the table is judged by the rules of DrawPan, a role
    // createRecognizers does not hand out.
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        if (it.value() == r)
            return Recognizer(it.key());
    return Recognizer::DrawPan;
}
} // namespace

namespace {
bool inTextEditor(const QWidget *w)
{
    // The widget pressed is often the editor's viewport or another child of it, so the search
    // climbs the parents.
    for (; w; w = w->parentWidget())
        if (qobject_cast<const QTextEdit *>(w))
            return true;
    return false;
}
} // namespace

QPointF BookViewController::gestureLocation(GestureRecognizer *r, QWidget *view) const
{
    // The played long press has no pointer behind it. Its location comes from the window point set
    // by hand, so it is asked through its own type.
    if (auto *fake = qobject_cast<FakeLongPressGesture *>(r))
        return fake->locationInView(view);
    return r->locationInView(view);
}

PDFPageView *BookViewController::pageViewUnder(QPointF content) const
{
    PDFPageScrollView *page = currPageViewOfPoint(content);
    return page ? page->imageView() : nullptr;
}

// Decides by the position of the arriving touch itself, while gestureRecognizerShouldBegin asks
// the recogniser where it is. Both put the point into content coordinates, which is what
// gestureSituation expects.
bool BookViewController::gestureRecognizerShouldReceiveTouch(GestureRecognizer *r,
                                                             const GesturePointer &touch)
{
    const QPointF content = contentPoint(touch.pos);
    return ReaderGestureRules::shouldReceiveTouch(selRoleOf(m_recognizers, r),
                                                  gestureSituation(r, content), touch.touchType);
}

bool BookViewController::gestureRecognizerShouldBegin(GestureRecognizer *r)
{
    const QPointF content = contentPoint(gestureLocation(r, m_pagingScrollView));
    return ReaderGestureRules::shouldBegin(selRoleOf(m_recognizers, r), gestureSituation(r, content));
}

// Gathers what the gesture rules need to know about the point P into one value, so that
// ReaderGestureRules can decide without looking at widgets. P is in content coordinates, which
// move with the scrolling. A new rule that needs another fact gets it from here.
ReaderGestureRules::Situation BookViewController::gestureSituation(GestureRecognizer *r,
                                                                   QPointF P)
{
    ReaderGestureRules::Situation s;
    ReaderDocumentPane *pane = ReaderHosts::pane(this);
    s.tool = m_highlightMode;
    s.pdfOpen = m_pdfViewHandle != 0;
    s.stylusMode = pane->applePencilMode();
    s.textboxMode = pane->textboxMode();
    s.imageboxMode = pane->imageboxMode();
    s.rectcutMode = pane->rectcutMode();
    s.pdfEditMode = pane->pdfEditMode();
    s.notesEditable = isNoteEditableInBookView(QString());
    s.blurMode = m_blurMode;
    s.requireTextCoords = requireDisplayTextCoords();
    s.clozeOnBook = ReaderHosts::board(this)->emphasisAsClozeOnBook();
    // The same point relative to the scroll view's own corner. childAt and the mapping to other
    // widgets need this one, not the content point.
    const QPointF w = widgetPoint(P);
    if (QWidget *hit = m_pagingScrollView->childAt(w.toPoint()))
        s.hitIsButton = qobject_cast<QAbstractButton *>(hit) != nullptr;
    PDFPageView *pv = pageViewUnder(P);
    if (pv && m_pdfViewHandle) {
        // In the page view's unzoomed units, as the note and stroke hit tests take it.
        const QPointF local = selMap(m_pagingScrollView, pv, w) / selPageZoom(pv);
        s.noteAtPoint = pv->hitNoteForceRect(pv->viewToCvt(local), false) != nullptr;
        // Only the cloze rule reads it; the stroke search walks every drawing of the page.
        if (s.clozeOnBook)
            s.sketchAtPoint = pv->tapSketchAtPosCheck(local, true);
    }
    s.epubOpen = isEpubOpen();
    if (m_videoView) {
        s.videoPlayerShown = true;
        s.insidePlayer = m_videoView->playerViewRect().contains(selMap(m_pagingScrollView, m_videoView, w).toPoint());
        if (QWidget *clip = m_videoView->clipButtonView(); clip && clip->isVisible())
            s.onClipButton = clip->rect().contains(selMap(m_pagingScrollView, clip, w).toPoint());
    }
    s.draggingOut = QlDragSourceView::dragRunning();
    // The scroll view's own pinch has failed unless a pinch is zooming it now.
    s.pinchFailed = !m_pagingScrollView->isZooming();
    s.scrollMarginAtPoint = checkScrollOnlyTest(P, true);
    if (QWidget *board = boardView()) {
        const QPointF b = selMap(m_pagingScrollView, board, w);
        s.inBoardBottomStrip = b.y() > board->rect().bottom() - 60;
    }
    s.inRightStrip = w.x() > m_pagingScrollView->rect().width() - 10;
    for (const QPointer<QWidget> &menu : m_contextMenuLst) {
        if (menu && menu->isVisible() &&
            menu->rect().contains(selMap(m_pagingScrollView, menu, w).toPoint()))
            s.onContextMenu = true;
    }
    // The edited boxes and rect cut, and whether the press (or a pan's start) lies on them.
    {
        // A pan begins after the pointer has already moved, so it is judged by where it was
        // pressed. A drag that starts on a frame's handle and has since left the frame would
        // otherwise lose it.
        QPointF start = P;
        if (auto *hp = qobject_cast<HighlightPanGesture *>(r))
            start = contentPoint(hp->startPos());
        // Tells whether a content point is on a frame or, when asked for, on its handle, which may
        // stick out beyond the box. Without a page or a frame the answer is no.
        auto frameHolds = [this](PDFPageView *page, ResizeFrameView *frame, QPointF content, bool withHandle) {
            if (!page || !frame)
                return false;
            const QPointF at = pagePointOf(page, content);
            const QRectF box = frame->boxFrame();
            return box.contains(at)
                   || (withHandle && BoxDrag::handleSquare(box, frame->scale()).contains(at));
        };
        s.editingTextBox = m_editingTextBox.has_value();
        s.editingImageBox = m_editingImageBox.has_value();
        s.editingRectCut = m_editingRectCut.has_value() && m_editingRectCut->editingView;
        // The text box is tested twice: with the current point for taps and with the starting
        // point for pans.
        if (m_editingTextBox) {
            s.insideEditedTextBox = frameHolds(m_editingTextBox->pageView, editingTextBoxFrame(), P, true);
            s.textBoxPanStartInside = frameHolds(m_editingTextBox->pageView, editingTextBoxFrame(), start, true);
        }
        if (m_editingImageBox)
            s.imageBoxPanStartInside = frameHolds(m_editingImageBox->pageView, editingImageBoxFrame(), start, true);
        if (m_editingRectCut) {
            s.rectCutPanStartInside = frameHolds(m_editingRectCut->pageView, editingRectCutFrame(), start, true);
            s.rectCutStartInsideFrame = s.rectCutPanStartInside;
        }
        if (pv) {
            const QPointF at = pagePointOf(pv, P);
            for (const QVariant &v : pv->textBoxList())
                if (pv->cvtRectToView(v.toMap().value(QStringLiteral("rect")).toRectF()).contains(at))
                    s.onAnyTextBox = true;
        }
        s.sketchWriteMode = ReaderHosts::board(this)->sketchWriteMode();
    }
    // A recogniser that reports no pointers yet still counts as one touch, as does a question
    // without a recogniser.
    s.touches = r ? std::max(1, r->numberOfPointers()) : 1;
    // Ended counts as active too, so a recogniser asked at the moment of release still sees the
    // long press.
    if (GestureRecognizer *lp = recognizer(Recognizer::LongPress)) {
        const auto st = lp->state();
        s.longPressActive = st == GestureRecognizer::State::Began ||
                            st == GestureRecognizer::State::Changed ||
                            st == GestureRecognizer::State::Ended;
    }
    if (GestureRecognizer *hp = recognizer(Recognizer::HighlightPan))
        s.highlightPanBegan = hp->state() == GestureRecognizer::State::Began;
    // Rule 24: is the press on a handle of the selection or focus note, or a blank edge?
    s.pageHit = ReaderGestureRules::PageHit::NoPage;
    // Tests the visible pages one after the other and stops at the first hit. For a selection pan
    // the point is where the pan started, for the same reason as with the frames above.
    if (m_pdfViewHandle) {
        const QString focusId = m_pdfFocusNoteId;
        for (PDFPageScrollView *page : visiblePages()) {
            PDFPageView *v = page->imageView();
            if (!v)
                continue;
            QPointF at;
            if (auto *sp = qobject_cast<SelectionPanGesture *>(r))
                at = sp->panStartInView(v) / selPageZoom(v);
            else
                at = selMap(m_pagingScrollView, v, w) / selPageZoom(v);
            const int pageNo = pageNoFromIndex((long long)page->index());
            const QVariantMap answer = willModifySelectionPageNoInView(at, pageNo, v);
            bool handle = false;
            if (!answer.isEmpty()) {
                auto *note = static_cast<QlBookNote *>(answer.value(QStringLiteral("note")).value<void *>());
                // A handle of the live selection counts only while no note has the focus, and a
                // note's handle only if that note is the focus note. Without a note entry in the
                // answer the pointer is null, which marks the live selection.
                handle = note ? note->noteid() == focusId : focusId.isEmpty();
            }
            const QRectF top = v->blankDragRectTop();
            const QRectF bottom = v->blankDragRectBottom();
            if (handle || (!top.isNull() && top.contains(at)) ||
                (!bottom.isNull() && bottom.contains(at))) {
                s.pageHit = ReaderGestureRules::PageHit::HandleOrBlank;
                break;
            }
        }
    }
    return s;
}

// Tells whether a mouse event belongs to a zoom drag, which starts with a left press while Ctrl,
// Alt or Meta is held. The press decides and m_zoomDrag remembers it, so letting go of the key
// halfway does not turn the drag into something else. The next left press decides anew.
bool BookViewController::isZoomDragEvent(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || !m_pagingScrollView || (w != m_pagingScrollView && !m_pagingScrollView->isAncestorOf(w)))
        return false;
    auto *e = static_cast<QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (e->button() != Qt::LeftButton)
            return false;
        // Only a PDF's pages zoom under a drag; a chapter's text keeps its own clicks.
        m_zoomDrag = m_pdfViewHandle
            && (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        return m_zoomDrag;
    case QEvent::MouseMove:
        return m_zoomDrag && (e->buttons() & Qt::LeftButton);
    case QEvent::MouseButtonRelease:
        return m_zoomDrag && e->button() == Qt::LeftButton;
    default:
        return false;
    }
}

// Passes a mouse event from the scroll view or a widget inside it to the recognisers. The result
// says whether the pages must be kept from the event. The router can be fed and the answer still
// be false, which leaves the event to the pages as well.
bool BookViewController::feedPointerEvent(QObject *watched, QEvent *event)
{
    // The gesture host is a child of the view: gone with it.
    if (!m_gestureHost || !m_router)
        return false;
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || w == m_gestureHost)
        return false;
    if (w != m_pagingScrollView && !m_pagingScrollView->isAncestorOf(w))
        return false;
    auto *e = static_cast<QMouseEvent *>(event);
    // A mouse event travels up the parents when a child ignores it; feed it once.
    const QPointF global = e->globalPosition();
    if (m_lastFedType == int(event->type()) && m_lastFedTime == e->timestamp() &&
        m_lastFedGlobal == global)
        return false;
    // An event is known again by its type, time and global position together. The local position
    // is of no use, as it changes with each parent the event climbs to.
    m_lastFedType = int(event->type());
    m_lastFedTime = e->timestamp();
    m_lastFedGlobal = global;
    GesturePointer p;
    p.pos = m_pagingScrollView->mapFromGlobal(global);
    p.windowPos = m_pagingScrollView->window()->mapFromGlobal(global);
    p.touchType = -1;
    const GesturePointerSet set{p};
    // Tools 1 to 3 take a drag on a page for themselves, so the page below must not scroll with
    // it.
    const bool selectingTool = m_highlightMode >= 1 && m_highlightMode <= 3 && m_pdfViewHandle;
    const QPointF content = contentPoint(p.pos);
    PDFPageView *page = m_pdfViewHandle ? pageViewUnder(content) : nullptr;
    const bool onPage = page && page->rect().contains(selMap(m_pagingScrollView, page, p.pos).toPoint());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (e->button() == Qt::RightButton) {
            // The second press of a right double click arrives as a double click and is left
            // alone, so the menu is not opened twice.
            if (page && onPage && event->type() == QEvent::MouseButtonPress) {
                const QPointF local = selMap(m_pagingScrollView, page, p.pos) / selPageZoom(page);
                rightClickAtPointFromView(local, page);
                return true;
            }
            return false;
        }
        if (e->button() != Qt::LeftButton)
            return false;
        {
            // A press on the edge handle of blank space drags that edge with every tool: the
            // pages must not scroll under it.
            const long long dragging = m_dragBlankPageNo;
            const bool top = m_dragBlankTop;
            m_pressOnBlankHandle = m_pdfViewHandle && onPage && blankHitTest(content);
            // blankHitTest may set these two to the edge it found. They are put back because
            // handleLongPressGesture reads a page number other than 0 as an edge drag already
            // running; at this point the press has merely been looked at.
            m_dragBlankPageNo = dragging;
            m_dragBlankTop = top;
        }
        // A press on an edited frame is the frame's drag: were the pages to see it, a zoomed
        // page would scroll under the pointer as the frame moved, and the frame outrun it.
        // A press in the box's own text editor stays the editor's (it places the caret).
        m_pressOnEditedFrame = m_pdfViewHandle && onPage && onEditedFrame(content) && !inTextEditor(w);
        // The recognisers see the press whatever is returned below; returning true just keeps it
        // from the pages.
        m_router->pointersBegan(set, e->timestamp());
        return (selectingTool && onPage) || m_pressOnBlankHandle || m_pressOnEditedFrame;
    case QEvent::MouseMove: {
        if (!(e->buttons() & Qt::LeftButton))
            return false;
        m_router->pointersMoved(set, e->timestamp());
        // The state is read after the router has been fed, so the very move that starts the long
        // press is already kept from the pages and they do not scroll under the selection.
        GestureRecognizer *lp = recognizer(Recognizer::LongPress);
        const bool pressing = lp && (lp->state() == GestureRecognizer::State::Began ||
                                     lp->state() == GestureRecognizer::State::Changed);
        return (selectingTool && onPage) || pressing || m_pressOnBlankHandle || m_pressOnEditedFrame;
    }
    case QEvent::MouseButtonRelease: {
        if (e->button() != Qt::LeftButton)
            return false;
        m_router->pointersEnded(set, e->timestamp());
        // The release goes the way its press went. Taking the flags and clearing them in one step
        // means a later move or press does not inherit them.
        const bool handle = std::exchange(m_pressOnBlankHandle, false);
        const bool frame = std::exchange(m_pressOnEditedFrame, false);
        return (selectingTool && onPage) || handle || frame;
    }
    default:
        return false;
    }
}

// ---- Press and drag ----

void BookViewController::handleLongPressGesture(GestureRecognizer *r)
{
    using State = GestureRecognizer::State;
    // Runs a selection from press to release. Began selects the word under the press, Changed
    // extends the range to the pointer, and Ended either makes a highlight or opens the menu. In
    // between, the state lives in m_selState, m_longpressChanged and the m_pdfSelection members.
    const State state = r->state();
    GestureRecognizer *longG = recognizer(Recognizer::LongPress);
    GestureRecognizer *longG2 = recognizer(Recognizer::LongPressPan);
    GestureRecognizer *panHighlight = recognizer(Recognizer::HighlightPan);
    const QPointF L = contentPoint(gestureLocation(r, m_pagingScrollView));
    // A press on the selection drags it out of the reader.
    if (state == State::Began && m_pdfViewHandle && (r == longG || r == panHighlight)) {
        // Once set, the mark makes the remaining states of this gesture return early, so the
        // selection being dragged out is not changed by the drag.
        m_pdfSelectionDraggingMode = false;
        if (PDFPageView *v = pageViewUnder(L)) {
            const QPointF at = selMap(m_pagingScrollView, v, widgetPoint(L)) / selPageZoom(v);
            for (const QVariant &item : m_pdfSelectionLst.value_or(QVariantList())) {
                const QVariantMap m = item.toMap();
                if (m.value(kSelPageNo).toInt() != v->pageNo())
                    continue;
                // Five page units of margin around each rectangle, so a press on the edge of a
                // thin line still takes hold of it. normalized() is needed because the conversion
                // can turn the rectangle upside down.
                if (v->cvtRectToView(m.value(kSelRect).toRectF()).normalized()
                        .adjusted(-5, -5, 5, 5).contains(at))
                    m_pdfSelectionDraggingMode = true;
            }
        }
        if (m_pdfSelectionDraggingMode) {
            selPost(QStringLiteral("StartDraggingPdfSelection"), this,
                 {{QStringLiteral("draggingPosition"),
                   QPointF(selMap(m_pagingScrollView, m_pagingScrollView->window(), widgetPoint(L)))}});
        }
    }
    if (m_pdfSelectionDraggingMode || !m_pdfViewHandle)
        return;
    PDFPageView *P = pageViewUnder(L);
    if (!P)
        return;
    // Where the press was, in page-view units. The pans report after the pointer has moved, so
    // their remembered start is used; a long press has its current location.
    auto startInView = [&]() -> QPointF {
        if (auto *sp = qobject_cast<SelectionPanGesture *>(r))
            return sp->panStartInView(P) / selPageZoom(P);
        if (auto *hp = qobject_cast<HighlightPanGesture *>(r))
            return selMap(m_pagingScrollView, P, hp->startPos()) / selPageZoom(P);
        return selMap(m_pagingScrollView, P, widgetPoint(L)) / selPageZoom(P);
    };
    const int pageNo = int(P->pageNo());
    if (state == State::Began) {
        // Cleared before blankHitTest, because afterwards a value other than 0 means that this
        // gesture drags a blank edge and not a selection.
        m_dragBlankPageNo = 0;
        m_disableAutoExtendExcerpt = selUserDefault(QStringLiteral("quillon_disableautoextend"));
        // A press on a blank handle drags the edge and never selects text.
        if (blankHitTest(L)) {
            // The first argument is the phase: 0 at the press, 1 for a move, 2 at the end.
            dragBlankAt(0, L);
            return;
        }
        static QElapsedTimer clock;
        if (!clock.isValid())
            clock.start();
        m_longGStartTick = quint64(clock.elapsed());
        // The focus goes, but the note stays known as the last focus note, so that what is
        // selected now can still be sent to it.
        if (QlBookNote *focus = pdfFocusNote()) {
            setLastFocusNote(focus);
            setPdfFocusNote(nullptr);
        }
        // The range starts as a single point. If the press finds a word further down,
        // setPDFSelectionAtPoint widens it to that word.
        const QPointF S = P->viewToCvt(startInView());
        setStart(m_selState.sel, pageNo, S);
        setEnd(m_selState.sel, pageNo, S);
        m_selState.selType = 0;
    } else if (state == State::Changed) {
        if (m_dragBlankPageNo != 0) {
            dragBlankAt(1, L);
            return;
        }
        const QPointF C = P->viewToCvt(selMap(m_pagingScrollView, P, widgetPoint(L)) / selPageZoom(P));
        QPointF R = startPoint(m_selState.sel);
        const QPointF origin = m_selState.startRect.topLeft();
        const bool rangeMade = m_selState.sel.startPage != m_selState.sel.endPage ||
                               startPoint(m_selState.sel) != endPoint(m_selState.sel);
        // When the press has already selected a word, the start of the range is the word's corner,
        // so movement is measured from the press point kept in startRect. Press at (100, 200) in a
        // word that begins at x = 80: the pointer has to leave 84 to 116 or 184 to 216, and not a
        // square around x = 80. A startRect at 0 counts as unset.
        if (rangeMade && origin.x() != 0 && origin.y() != 0)
            R = origin;
        // In the other page layouts a rectangle selection stays on the page it began on.
        if (!m_pdfSelectionTexMode && m_pageLayout != 0 && pageNo != m_selState.sel.startPage)
            return;
        // Small trembling does not count as a drag. Once the selection has changed, each move is
        // followed, so the user can come back to the starting word.
        if (!m_longpressChanged && std::abs(C.x() - R.x()) <= 16 && std::abs(C.y() - R.y()) <= 16)
            return;
        // Kept so that a move onto a page that cannot be reached leaves the range as it was.
        const PDF_Selection keep = m_selState.sel;
        setEnd(m_selState.sel, pageNo, C);
        const int sp = m_selState.sel.startPage;
        const int ep = m_selState.sel.endPage;
        if (sp != ep) {
            const QList<long long> si = indicesFromPageNo(sp);
            const QList<long long> ei = indicesFromPageNo(ep);
            long long distance = 0;
            if (!si.isEmpty() && !ei.isEmpty())
                distance = sp < ep ? ei.first() - si.last() : ei.last() - si.first();
            // The pages between the two ends must stand in their normal order in the current
            // arrangement. Page 3 at index 2 and page 5 at index 4 are fine, 4 - 2 = 5 - 3. With
            // page 5 at index 7 the distance is 5 instead of 2 and the move is refused. A page can
            // have several indices; the pair nearest each other in the drag's direction is taken.
            if (si.isEmpty() || ei.isEmpty() || distance != ep - sp) {
                m_selState.sel = keep;
                return;
            }
        }
        // The start is the corner of the first pressed area that lies farthest from the pointer,
        // so this area stays inside the selection in whichever direction the drag goes. y grows
        // upwards, so each page further on lowers the pointer by 1000: y = 700 one page on counts
        // as -300, below the start page. A startRect without size has the same point at all
        // corners.
        const QPointF start =
            farthestCorner(QPointF(C.x(), C.y() - (ep - sp) * 1000.0), m_selState.startRect);
        setStart(m_selState.sel, sp, start);
        bool textMode = false;
        const std::unique_ptr<PdfObjCAPI> api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
        // Tools 1 to 3 fix the mode. Otherwise it is a text selection only while both ends are
        // over text, so one drag can change between text and rectangle.
        if (m_highlightMode >= 1 && m_highlightMode <= 3)
            textMode = m_highlightMode == 1;
        else
            textMode = isOverTextPageNoXY(api.get(), sp, start.x(), start.y()) &&
                       isOverTextPageNoXY(api.get(), ep, C.x(), C.y());
        const PDF_Selection sel = m_selState.sel;
        setPDFSelectionTexSelModeWholeWordExtendWidth(&sel, textMode, wholeWord(),
                                                      !m_disableAutoExtendExcerpt);
        const bool tool = m_highlightMode >= 1 && m_highlightMode <= 3;
        // Decides whether the drag has made a selection of its own or still shows the word first
        // pressed. Rectangles, a press without text and a chosen tool count as changed at once.
        // Otherwise the text is compared, and only until it has differed once, as reading it from
        // the engine takes work on every move.
        bool changed = !m_pdfSelectionTexMode || !m_hasLongpressStartText || tool;
        if (!changed && !m_longpressChanged && api) {
            const QString now = api->copySelToTextForceFromSelections(
                m_pdfSelectionLst.value_or(QVariantList()), true);
            changed = now != m_longpressStartText;
        }
        if (changed) {
            m_longpressChanged = true;
            m_pdfSelectionTempMode = true;
        }
        // The selection was already drawn above, before the temporary mode was switched on, so the
        // pages are brought up to date once more.
        refreshSelection();
    } else if (state == State::Ended || state == State::Cancelled || state == State::Failed) {
        if (m_dragBlankPageNo != 0) {
            if (m_tempDragBlankLayer)
                dragBlankAt(2, L);
            return;
        }
        m_pdfSelectionTempMode = false;
    }
    // The word first pressed.
    if (state == State::Began && r->numberOfPointers() == 1) {
        m_longpressChanged = false;
        const QPointF S = P->viewToCvt(startInView());
        // On just for the call: setPDFSelectionAtPoint refreshes the pages inside, and the refresh
        // reads this flag to draw the word as temporary.
        m_pdfSelectionTempMode = true;
        setPDFSelectionAtPoint(pageNo, S);
        m_pdfSelectionTempMode = false;
        // Set after the word has been selected, with the press point and no size. The moves
        // measure their distance from it and take the start of the range from it.
        m_selState.startRect = QRectF(S, QSizeF(0, 0));
        m_hasLongpressStartText = false;
        m_longpressStartText.clear();
        if (m_pdfSelectionLst && !m_pdfSelectionLst->isEmpty() && m_pdfSelectionTexMode) {
            if (auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle)) {
                // The text of the first word is the yardstick by which Changed recognises a real
                // change. A press that did not find a word leaves m_hasLongpressStartText false,
                // and then any drag counts.
                m_longpressStartText = api->copySelToTextForceFromSelections(*m_pdfSelectionLst, true);
                m_hasLongpressStartText = true;
            }
        }
    }
    // Release.
    if (state == State::Ended && m_pdfSelectionLst) {
        // The rectangles were widened during the drag; the range has to follow before it is used
        // for a highlight.
        if (m_pdfSelectionExtendMode)
            extendSel(m_selState.sel);
        ReaderStudyBoard *board = ReaderHosts::board(this);
        // With highlighting by long press switched on, mode 0 is enough, since 0 >= 0. Without it
        // a tool from 1 to 3 is needed: mode 0 gives 0 >= 1 and fails, mode 2 passes. Modes from 4
        // up count as 0. In study mode 0 only the read lock matters.
        const int a = selUserDefault(QStringLiteral("quillon_longpresshighlight")) ? 0 : 1;
        const int h = m_highlightMode < 4 ? m_highlightMode : 0;
        const bool allowed = board->studyMode() != 0 ? (h >= a && board->studyMode() > 0)
                                                     : !board->lockRead();
        QlBookNote *E = noteFromSelection();
        // The selection lies on an existing note. With tools 1 to 3 this does not stand in the way
        // of a new highlight, unless text coordinates are required.
        const bool covered =
            E && (m_highlightMode == 0 || m_highlightMode > 3 || requireDisplayTextCoords());
        const bool editable = isNoteEditableInBookView(QString());
        // Long press and selection pan are excluded, so they go on to the menu below, even with a
        // tool chosen. From the highlight pan a changed selection becomes a highlight right away.
        if (m_longpressChanged && editable && allowed && !covered && r != longG && r != longG2) {
            highlight(r);
            return;
        }
        m_pdfSelectionTempMode = false;
        if (requireDisplayTextCoords() && editable && covered) {
            // Masking the selected words in an excerpt comes with the selection commands.
            performAction(QStringLiteral("setEmphasisHighlight:"), nullptr);
            return;
        }
        refreshSelection();
        bool atTop = false;
        // The release point is passed along so that the menu opens at the end of the selection
        // nearest the pointer.
        const QPointF point = getContextPointIsStartOrEndClipPTouchPos(*m_pdfSelectionLst, &atTop,
                                                                       false, L);
        openContextualMenuAtAtTop(point, atTop);
        showContextMenu(true);
    }
}

void BookViewController::rightClickAtPointFromView(QPointF point, PDFPageView *view)
{
    if (!view || !m_pdfViewHandle || !m_longAnnoG)
        return;
    // 1-2: the annotation long press first.
    const QPointF window = selMap(view, view->window(), point * selPageZoom(view));
    // The point has to be set before the question, because gestureRecognizerShouldBegin takes the
    // recogniser's location from it.
    m_longAnnoG->setFakeWindowPoint(window);
    if (gestureRecognizerShouldBegin(m_longAnnoG)) {
        m_longAnnoG->setFakeState(1);
        handleAnnoLongPressGesture(m_longAnnoG);
        m_longAnnoG->setFakeState(3);
        handleAnnoLongPressGesture(m_longAnnoG);
        // Point and state are emptied again, or a later question would be answered with the place
        // of this click.
        m_longAnnoG->setFakeWindowPoint({});
        m_longAnnoG->setFakeState({});
        return;
    }
    m_longAnnoG->setFakeWindowPoint({});
    QlBookNote *focus = pdfFocusNote();
    // Without a focus note the previous last focus note is kept. Writing it back also drops an id
    // for which no note can be found any more.
    setLastFocusNote(focus ? focus : lastFocusNote());
    setPdfFocusNote(nullptr);
    // A lasso being drawn (or built corner by corner) goes: the click starts something else.
    cancelLasso();
    const int pageNo = int(view->pageNo());
    const QPointF cvt = view->viewToCvt(point);
    setStart(m_selState.sel, pageNo, cvt);
    setEnd(m_selState.sel, pageNo, cvt);
    m_selState.selType = 0;
    const std::unique_ptr<PdfObjCAPI> api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
    const bool over = api && api->isOverTextXY(pageNo, cvt.x(), cvt.y());
    setPDFSelectionAtPointForceText(pageNo, cvt, true);
    // The point select may have fallen back to its small square, or taken a word near a click that
    // was not on text. Either way the selection is dropped and no menu opens.
    if (!m_pdfSelectionTexMode || !over) {
        setPDFSelectionTexSelMode(nullptr, false);
        return;
    }
    m_selState.startRect = QRectF(cvt, QSizeF(0, 0));
    refreshSelection();
    bool atTop = false;
    // No touch point is given, so the menu goes to the end of the selection with more room beside
    // it.
    const QPointF menuPoint =
        getContextPointIsStartOrEnd(m_pdfSelectionLst.value_or(QVariantList()), &atTop);
    openContextualMenuAtAtTop(menuPoint, atTop);
    showContextMenu(true);
}

// Looks up what lies under point, given in content coordinates. An annotation there comes first
// and is opened as by a long press; otherwise the word is selected and sent to the dictionary.
// Nothing happens while a note editor or PDF editing is open, or for a point outside the visible
// part.
void BookViewController::quickLookAt(QPointF point)
{
    ReaderDocumentPane *pane = ReaderHosts::pane(this);
    if (pane->noteEditorOpen() || pane->pdfEditMode())
        return;
    if (!m_pagingScrollView->visibleContentRect().contains(point))
        return;
    const QPointF w = widgetPoint(point);
    // The annotation long press, as a right click would start it.
    if (m_longAnnoG) {
        m_longAnnoG->setFakeWindowPoint(m_pagingScrollView->mapTo(m_pagingScrollView->window(), w));
        if (gestureRecognizerShouldBegin(m_longAnnoG)) {
            m_longAnnoG->setFakeState(1);
            handleAnnoLongPressGesture(m_longAnnoG);
            m_longAnnoG->setFakeState(3);
            handleAnnoLongPressGesture(m_longAnnoG);
            m_longAnnoG->setFakeWindowPoint({});
            m_longAnnoG->setFakeState({});
            return;
        }
        m_longAnnoG->setFakeWindowPoint({});
    }
    if (m_highlightMode > 3 || !m_pdfViewHandle)
        return;
    // The word under the point.
    PDFPageView *v = pageViewUnder(point);
    if (!v)
        return;
    const int pageNo = int(v->pageNo());
    const QPointF cvt = v->viewToCvt(selMap(m_pagingScrollView, v, w) / selPageZoom(v));
    setStart(m_selState.sel, pageNo, cvt);
    setEnd(m_selState.sel, pageNo, cvt);
    m_selState.selType = 0;
    m_selState.startRect = QRectF(cvt, QSizeF(0, 0));
    setPDFSelectionAtPoint(pageNo, cvt);
    refreshSelection();
    goDictionary(nullptr);
}

// The trimmed text of a text selection. A rectangle selection gives an empty string even if there
// are words inside it.
QString BookViewController::selectedText() const
{
    if (!m_pdfSelectionLst || m_pdfSelectionLst->isEmpty() || !m_pdfSelectionTexMode)
        return {};
    const std::unique_ptr<PdfObjCAPI> api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
    return api ? api->copySelToText(*m_pdfSelectionLst).trimmed() : QString();
}

void BookViewController::showContextMenu(bool show)
{
    for (const QPointer<QWidget> &v : m_contextMenuLst)
        if (v)
            v->setVisible(show);
}

void BookViewController::closeNoteEditContextMenu()
{
    // closeHighlightEdit runs first, while the menus still exist. They are hidden now and
    // destroyed later by the event loop, since the click that led here may come from a button in
    // one of them.
    if (!m_contextMenuLst.isEmpty()) {
        closeHighlightEdit(true);
        for (const QPointer<QWidget> &v : m_contextMenuLst) {
            if (!v)
                continue;
            v->hide();
            v->deleteLater();
        }
    }
    m_contextMenuLst.clear();
}

// ---- Focus note ----

QlBookNote *BookViewController::pdfFocusNote() const
{
    // The reader keeps the note's id and not a pointer, and looks it up on every call. A note that
    // cannot be found reads as no focus.
    if (m_pdfFocusNoteId.isEmpty() || !m_book)
        return nullptr;
    auto t = selTool();
    return t ? t->getNoteFromId(m_pdfFocusNoteId) : nullptr;
}

QlBookNote *BookViewController::lastFocusNote() const
{
    auto t = selTool();
    return t && !m_lastFocusNoteId.isEmpty() ? t->getNoteFromId(m_lastFocusNoteId) : nullptr;
}

void BookViewController::setLastFocusNote(QlBookNote *note)
{
    m_lastFocusNoteId = note ? note->noteid() : QString();
}

void BookViewController::setPdfFocusNote(QlBookNote *N)
{
    // Order matters in this method. The old note is looked up before the id changes, and what
    // depends on the old focus (the live selection, a blank note, a side note being edited) is
    // cleared up while pdfFocusNote still answers with it. Passing null takes the focus away.
    QlBookNote *O = pdfFocusNote();
    if (N && N != O) {
        m_lastFocusNoteId.clear();
        if (m_pdfSelectionLst)
            setPDFSelectionTexSelMode(nullptr, false);
        // A note left with nothing in it is dropped, wherever on the pages it sits.
        removeNullNote();
        // A side note being edited for another note would keep its input over the new focus.
        if (ReaderDocumentPane *pane = ReaderHosts::pane(this)) {
            const QString editing = pane->sideNoteEditingNoteId();
            if (!editing.isEmpty() && editing != N->noteid())
                pane->endSideNoteEdit();
        }
    }
    // Only a focus moved to another note ends the last focus note: a press clears the focus
    // after making it the last focus note, so that what it selects can go to that note (merge,
    // title, comment) until the focus moves on or a tap on empty page space lets it go.
    if (O && O != N) {
        if (N)
            m_lastFocusNoteId.clear();
        if (!O->hidden())
            hideNoteSoon(O->noteid());
    }
    if (N && !ReaderHosts::isMainReader(this))
        becomeActiveSoon();
    // The mark is taken from the old note before it is put on the new one. When both are the same
    // note it is removed and set again; the other way round the note would end up without it.
    if (O) {
        QVariantMap d = selNoteData(O);
        d.remove(kSelIsFocus);
        O->setUserData(d);
    }
    m_pdfFocusNoteId = N ? N->noteid() : QString();
    if (N) {
        QVariantMap d = selNoteData(N);
        d.insert(kSelIsFocus, true);
        N->setUserData(d);
        // While this lock is set the pages are not redrawn for the new focus. The return below
        // also means that open menus stay when a note gets the focus; they close when the focus is
        // taken away.
        if (!m_lockRefreshUserLayer) {
            for (PDFPageScrollView *p : visiblePages())
                if (p->imageView())
                    p->imageView()->refreshUserLayer();
        }
        return;
    }
    // If no note had the focus there is no drawn mark to remove, and the pages are left alone.
    if (O) {
        for (PDFPageScrollView *p : visiblePages()) {
            if (PDFPageView *v = p->imageView()) {
                v->setTapObject({});
                v->refreshUserLayer();
            }
        }
    }
    closeNoteEditContextMenu();
}

// The upkeep of a focus change that waits a moment: a note shown only while in focus is
// hidden again, and a reader that is not the window's active one becomes it.
void BookViewController::hideNoteSoon(const QString &noteid)
{
    // The id is carried over the wait and looked up again afterwards, because the note may be
    // deleted in the meantime. With the reader as context the timer does not fire once it is
    // destroyed.
    QTimer::singleShot(100, this, [this, noteid] {
        auto t = selTool();
        if (QlBookNote *n = t ? t->getNoteFromId(noteid) : nullptr)
            hideNote(n);
    });
}

void BookViewController::becomeActiveSoon()
{
    QTimer::singleShot(200, this, [this] {
        selPost(QStringLiteral("ActiveBookViewController"), this,
                {{QStringLiteral("controller"), QVariant::fromValue<QObject *>(this)}});
    });
}

QlBookNote *BookViewController::epubFocusNote() const
{
    if (m_epubFocusNoteId.isEmpty() || !m_book)
        return nullptr;
    auto t = selTool();
    return t ? t->getNoteFromId(m_epubFocusNoteId) : nullptr;
}

QlBookNote *BookViewController::focusNote() const
{
    if (!m_book)
        return nullptr;
    // An open EPUB and a PDF keep separate focus notes; the kind of document now open decides
    // which one counts.
    return isEpubOpen() ? epubFocusNote() : pdfFocusNote();
}

// The counterpart of setPdfFocusNote for chapters. removeNullNote has to run before the id
// changes, because it judges the note that still has the focus.
void BookViewController::setEpubFocusNote(QlBookNote *N)
{
    QlBookNote *O = epubFocusNote();
    if (N && N != O) {
        removeNullNote();
        // A side note being edited for another note would keep its input over the new focus.
        if (ReaderDocumentPane *pane = ReaderHosts::pane(this)) {
            const QString editing = pane->sideNoteEditingNoteId();
            if (!editing.isEmpty() && editing != N->noteid())
                pane->endSideNoteEdit();
        }
    }
    if (O && O != N && !O->hidden())
        hideNoteSoon(O->noteid());
    if (N && N != O && !ReaderHosts::isMainReader(this))
        becomeActiveSoon();
    m_epubFocusNoteId = N ? N->noteid() : QString();
}

namespace {

// Nothing a user wrote or cut out: no title, excerpt text, picture, comment or child.
bool selNoteIsBlank(QlBookNote *n)
{
    // A page's handwriting carrier may hold nothing but image boxes, which the test for
    // emptiness does not look at.
    return n && n->isEmpty() && n->childNotes().isEmpty() && n->mindlinks().isEmpty() &&
           !n->annotation();
}

// Deletes the note when it is still blank and tells the notebook views. Runs after the
// reader may have closed, so it takes the notebook and the view it posts for as they were.
void selDropBlankNote(const QString &noteid, const QString &topicid, QObject *object)
{
    auto t = selTool();
    QlBookNote *n = t && !noteid.isEmpty() ? t->getNoteFromId(noteid) : nullptr;
    // Text typed during the delay keeps the note.
    if (!selNoteIsBlank(n))
        return;
    // t is valid here: a note that passed the test for blankness was found through it, and a
    // missing note does not pass.
    t->deleteBookNote(noteid);
    selPost(QStringLiteral("RefreshAfterDBChange"), object, {{QStringLiteral("topicid"), topicid}});
}

} // namespace

QlBookNote *BookViewController::removeNullNote()
{
    // Schedules the focus note for deletion if it is blank and returns it, or null if there is
    // nothing to drop. The note still exists on return, so a caller must not keep the pointer past
    // the delay.
    QlBookNote *note = focusNote();
    if (!selNoteIsBlank(note))
        return nullptr;
    const QString id = note->noteid();
    const QString topic = m_currTopicId;
    // Topic and view are taken now, since the reader may show another topic or be gone when the
    // timer fires. If the view has been destroyed, the notification goes out with a null object.
    const QPointer<QWidget> object = view();
    // Not a delayed call of the reader: closing cancels those, and closing is when an
    // unfinished excerpt most often leaves its empty note behind.
    QTimer::singleShot(200, qApp, [id, topic, object] { selDropBlankNote(id, topic, object.data()); });
    return note;
}

// Drops the note at once if it is blank, without a wait of its own. A note with content is left
// alone and no notification is sent.
void BookViewController::delayRefreshDB(QlBookNote *note)
{
    if (note)
        selDropBlankNote(note->noteid(), m_currTopicId, view());
}

void BookViewController::setPdfFocusNoteAndOpenContextMenu(QlBookNote *note)
{
    setPdfFocusNote(note);
    if (note && ReaderHosts::board(this)->displayMode() != 0)
        openNoteEditContextMenu(note);
}

// Asks the digest view to show the focus note and moves the side note editor to it.
void BookViewController::delayFocusNote()
{
    QlBookNote *focus = pdfFocusNote();
    if (!focus)
        return;
    // An excerpt merged into another note is placed by the note it went into.
    QlBookNote *working = focus;
    if (const QString group = focus->groupnoteid(); !group.isEmpty()) {
        auto t = selTool();
        if (QlBookNote *main = t ? t->getNoteFromId(group) : nullptr)
            working = main;
    }
    // An open draft map that already stands on the note's draft keeps its focus there.
    bool alert = true;
    ReaderStudyBoard *board = ReaderHosts::board(this);
    // With a draft map open there are three cases. A map that stands on the note's own draft: no
    // alert. The note has another draft, or the map stands on some note: alert. Neither a draft
    // nor a map note: no alert. Without a draft map the alert stays on.
    if (board->hasDraftMindMap()) {
        const QString current = board->draftMapNoteId();
        QlBookNote *draft = working->parentDraft();
        if (draft && !current.isEmpty() && current == draft->noteid())
            alert = false;
        else
            alert = draft || !current.isEmpty();
    }
    selPost(QStringLiteral("FocusNoteInDigestView"), this,
         {{QStringLiteral("note"), focus->noteid()},
          {QStringLiteral("alert"), alert},
          {QStringLiteral("quitFocusIfNeeded"), alert}});
    // The side notes' open editor moves to the tapped excerpt.
    delayUpdateFocusInPopupEdit(focus->noteid(), focus->topicid());
}

QPointF BookViewController::cvtToViewInView(QPointF p, PDFPageView *view) const
{
    return view ? view->cvtToView(p) : p;
}

QPointF BookViewController::viewToCvtInView(QPointF p, PDFPageView *view) const
{
    return view ? view->viewToCvt(p) : p;
}

QPointF BookViewController::getContextPointIsStartOrEnd(const QVariantList &list, bool *atStart)
{
    return getContextPointIsStartOrEndClipPTouchPos(list, atStart, false, std::nullopt);
}

QPointF BookViewController::getContextPointIsStartOrEndClip(const QVariantList &list,
                                                            bool *atStart, bool clip)
{
    return getContextPointIsStartOrEndClipPTouchPos(list, atStart, clip, std::nullopt);
}

// Picks the place for the menu, in content coordinates: the upper or the lower end of the
// selection. atStart, if given, is set to true when it is the upper one. (-1, -1) means that the
// list is empty or its ends are on no visible page.
QPointF BookViewController::getContextPointIsStartOrEndClipPTouchPos(const QVariantList &list,
                                                                     bool *atStart, bool clip,
                                                                     std::optional<QPointF> touch)
{
    const QPointF none(-1, -1);
    PDFPageScrollView *page = touch ? currPageViewOfPoint(*touch) : currPageView();
    PDFPageView *V = page ? page->imageView() : nullptr;
    if (list.isEmpty())
        return none;
    QVariantList used;
    // Rectangles on the page under the touch, or else on the current page, are preferred, so that
    // the menu opens there even if the selection runs on to other pages.
    if (V) {
        for (const QVariant &v : list)
            if (v.toMap().value(kSelPageNo).toInt() == V->pageNo())
                used.append(v);
    }
    // None of the selection is on that page. The whole list is used instead, converted through a
    // visible page that holds its first or last rectangle.
    if (used.isEmpty()) {
        used = list;
        const int first = list.first().toMap().value(kSelPageNo).toInt();
        const int last = list.last().toMap().value(kSelPageNo).toInt();
        V = nullptr;
        for (PDFPageScrollView *p : visiblePages()) {
            if (p->imageView() && (p->imageView()->pageNo() == first || p->imageView()->pageNo() == last)) {
                V = p->imageView();
                break;
            }
        }
        if (!V)
            return none;
    }
    const QRectF r1 = used.first().toMap().value(kSelRect).toRectF();
    const QRectF rn = used.last().toMap().value(kSelRect).toRectF();
    // From page coordinates to view units, then by the zoom to widget pixels, then to the scroll
    // view and its content.
    auto toReader = [&](QPointF cvt) {
        const QPointF pv = V->cvtToView(cvt) * selPageZoom(V);
        return contentPoint(selMap(V, m_pagingScrollView, pv));
    };
    const QPointF S = toReader(QPointF(r1.x(), r1.y() + r1.height()));
    const QPointF E = toReader(QPointF(rn.x() + rn.width(), rn.y()));
    // Compared after the conversion, because on a rotated page the start of the selection can lie
    // lower on the screen than its end.
    const bool startUpper = S.y() <= E.y();
    const QPointF U = startUpper ? S : E;
    const QPointF Lo = startUpper ? E : S;
    if (atStart)
        *atStart = false;
    // The visible area in content coordinates. Scrolled to 1000 in a view 800 high, with ends at y
    // = 1100 and 1300, there are 100 above and 800 - 300 = 500 below, so without a touch the lower
    // end is chosen. With a touch the nearer end wins, whatever the room.
    const QRectF b(contentPoint(QPointF(0, 0)), QSizeF(m_pagingScrollView->size()));
    const double topRoom = U.y() - b.top();
    const double bottomRoom = b.height() - (Lo.y() - b.top());
    if (topRoom > 50 || bottomRoom > 50) {
        bool upper = false;
        if (touch)
            upper = QLineF(*touch, U).length() < QLineF(*touch, Lo).length();
        else
            upper = topRoom > bottomRoom;
        const QPointF candidate = upper ? U : Lo;
        if (b.contains(candidate) || !clip) {
            if (atStart)
                *atStart = upper;
            return candidate;
        }
    }
    // Reached when both sides are short of room, or when clip is set and the chosen end is out of
    // sight.
    if (m_currentTapPoint)
        return *m_currentTapPoint;
    return b.center();
}

QlBookNote *BookViewController::noteFromSelection()
{
    return noteFromSelectionTextModeCurrFocus(m_pdfSelectionLst, m_pdfSelectionTexMode, nullptr);
}

// Finds the one note that the selection S lies on, or null if it touches several unrelated notes.
// F is handed to the hit test as the note to prefer. Rectangles on pages that are not visible are
// passed over.
QlBookNote *BookViewController::noteFromSelectionTextModeCurrFocus(
    const std::optional<QVariantList> &S, bool textMode, QlBookNote *F)
{
    if (!m_pdfViewHandle || !S)
        return nullptr;
    auto t = selTool();
    QlBookNote *firstHit = nullptr;
    QlBookNote *lastResolved = nullptr;
    bool anyResolved = false;
    bool spanning = false;
    for (const QVariant &v : *S) {
        const QVariantMap entry = v.toMap();
        PDFPageView *V = nullptr;
        for (PDFPageScrollView *p : visiblePages()) {
            if (p->imageView() && p->imageView()->pageNo() == entry.value(kSelPageNo).toInt()) {
                V = p->imageView();
                break;
            }
        }
        if (!V)
            continue;
        QlBookNote *hit = V->hitNoteWithRectForceRectCurrFocusPreferCurrFocusIncludeCorner(
            entry.value(kSelRect).toRectF(), false, F, false, false);
        QlBookNote *resolved = hit;
        // An excerpt merged into another note counts as that note, so parts of one merged note do
        // not look like different notes.
        if (hit && !hit->groupnoteid().isEmpty() && hit->groupnoteid() != hit->noteid())
            resolved = t ? t->getNoteFromId(hit->groupnoteid()) : nullptr;
        if (anyResolved && lastResolved && resolved != lastResolved)
            return nullptr;
        if (resolved) {
            anyResolved = true;
        }
        // Once a note has been met, a rectangle lying on none means that the selection reaches
        // beyond the note.
        if (anyResolved && !resolved)
            return nullptr;
        lastResolved = resolved;
        if (hit && !firstHit)
            firstHit = hit;
        else if (hit && hit != firstHit)
            spanning = true;
    }
    // Several excerpts of one merged note give the note they went into; a single one gives that
    // excerpt itself. With A and B both merged into M, a selection over A and B returns M, and one
    // over A alone returns A.
    QlBookNote *result = spanning ? lastResolved : firstHit;
    // A rectangle selection matches only a note that has a picture.
    if (!textMode && result && result->highlight_pic().isEmpty())
        return nullptr;
    return result;
}

void BookViewController::hideNote(QlBookNote *N)
{
    auto t = selTool();
    if (!N || !t || N->noteid().isEmpty() || N->isDeleted())
        return;
    // Hides the highlight only in a topic set to hide them, and only if the note carries no title,
    // no comments and no links. A note with one of these stays visible.
    if (!t->isHideHighlightsOfTopic(m_currTopicId))
        return;
    if (!N->notetitle().isEmpty() || !N->notes().isEmpty() || !N->mindlinks().isEmpty())
        return;
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    // The hidden mark and the new date form one undo step. The group has to be closed again on the
    // way out, so no return may be put between.
    undo->beginUndoGroup(QStringLiteral("hideMultiNotes"), {{QStringLiteral("topicid"), m_currTopicId}});
    N->setHidden(true);
    N->setNote_date(QDateTime::currentDateTime());
    t->setTopicDirty(m_currTopicId);
    undo->endUndoGroup();
    DelayedCall::perform(this, QStringLiteral("delayRefreshDBForHide"), 100, [this] {
        selPost(QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), m_currTopicId}});
    });
}

// Tells whether P is in the strip at the left or right edge that turns pages, and turns the page
// unless onlyTest is set. gestureSituation asks with onlyTest, so that judging a press does not
// move the pages.
bool BookViewController::checkScrollOnlyTest(QPointF P, bool onlyTest)
{
    if (m_highlightMode > 3 || m_viewmode != 0 || !m_pagingScrollView)
        return false;
    const double w = frameForPageAtIndex(m_currPageIndex).width();
    const QRectF b(contentPoint(QPointF(0, 0)), QSizeF(m_pagingScrollView->size()));
    const double m = scrollMarginWidth();
    // Two pages side by side are recognised by their width: together they fill the view exactly.
    const bool twoUp = 2 * w == b.width();
    if (P.x() < b.left() + m && m_currPageIndex > 0) {
        // With the current index at 4, a single page leads to scrollToPage(4). With two pages side
        // by side an even index goes one further back, to 3, to skip the other page of the pair.
        if (!onlyTest)
            scrollToPage(twoUp && m_currPageIndex % 2 == 0 ? m_currPageIndex - 1 : m_currPageIndex);
        return true;
    }
    if (P.x() > b.left() + b.width() - m) {
        // At the end of the document the right strip is not a page turn and the press stays free
        // for other gestures. Of 10 images the last index that can go on is 8 with single pages
        // and 7 with two side by side. From index 4 the calls are scrollToPage(6) and
        // scrollToPage(7).
        if (!(m_currPageIndex + 1 < imageCount() - (twoUp ? 1 : 0)))
            return false;
        if (!onlyTest)
            scrollToPage(twoUp && m_currPageIndex % 2 == 0 ? m_currPageIndex + 3
                                                          : m_currPageIndex + 2);
        return true;
    }
    return false;
}
