// SPDX-License-Identifier: AGPL-3.0-or-later
// The page's notes: the render-info record the excerpt layers draw from, the layer drawing
// itself, blur covers and reveals, the selection shapes, the note hit test, the live selection
// and the tap object.

#include "pageview/ExcerptKeys_p.h"
#include "pageview/PDFPageView.h"
#include "pageview/PageNoteHosts.h"
#include "pageview/PageViewHosts.h"

#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/PdfApi.h>
#include <ink/CCMetalView.h>
#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <model/QlJsonCompat.h>
#include <model/QlStrokeRecord.h>

#include <QApplication>
#include <QPainter>
#include <QSet>
#include <QThread>

#include <cmath>

namespace K = excerptkeys;

namespace {

// Layers with these two names survive removeSelShapeLayers; updateOCRVectorLayer replaces the
// first of them by itself.
const QString kOcrLayer = QStringLiteral("OCRLayer");
const QString kBlankLine = QStringLiteral("BlankLine");

bool isSketch(const QVariantMap &comment, const QString &subType)
{
    return comment.value(QStringLiteral("type")).toString() == QLatin1String("SketchNote") &&
           comment.value(QStringLiteral("subType")).toString() == subType;
}

QlBookNote *noteFromVariant(const QVariant &v)
{
    return v.value<QlBookNote *>();
}

// Also false while there is no application object.
bool onMainThread()
{
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

// ---- Notes list, live selection and tap object ----

bool PDFPageView::isPageAnnotationNote(QlBookNote *note)
{
    // Such a note has no extent of its own: it starts and ends on the same page at the same
    // position, and serves as a container for the page's strokes, text boxes and image boxes.
    return note && note->hidden() && note->annotation() &&
           note->startpage().toLongLong() == note->endpage().toLongLong() &&
           note->startpos() == note->endpos();
}

void PDFPageView::refreshBookNotes()
{
    // Runs from the end so that removing an entry does not shift those still to be visited.
    for (int i = int(m_bookNotes.size()) - 1; i >= 0; --i) {
        QlBookNote *note = m_bookNotes.at(i);
        // switchReference comes before the deletion and id checks, so they judge the note in the
        // state it leaves.
        if (note)
            note->switchReference();
        if (!note || note->isDeleted() || note->noteid().isEmpty())
            m_bookNotes.removeAt(i);
    }
}

QVariant PDFPageView::tapObject() const
{
    // The value is copied out under the lock, so the caller works on its own copy while another
    // thread may set a new one.
    QMutexLocker lock(&m_tapMutex);
    return m_tapObject;
}

// The lock covers the assignment alone and is released before the views are told, so a view that
// answers by reading tapObject() does not meet a held lock.
void PDFPageView::setTapObject(const QVariant &tap)
{
    {
        QMutexLocker lock(&m_tapMutex);
        m_tapObject = tap;
    }
    // This view is given a map: the entry of an image mask passes as it is, while a tapped text
    // range is not a map. m_selView gets the variant itself.
    if (m_metalView)
        m_metalView->setTapObject(tap.toMap());
    if (m_selView)
        m_selView->setTapObject(tap);
}

// Stores the new selection, hands both excerpt layers one shared description and repaints as
// little as possible. The rectangle argument is not used; the area is worked out from the two
// lists.
void PDFPageView::setSelListRect(const QVariantList &list, const QRectF &)
{
    // Only where the old or the new selection lies on this page is painted again (with room
    // for the handles), not the whole page: a drag changes the selection on every move.
    QRectF dirty;
    bool everywhere = false;
    // The old list counts as well, or the place the selection has just left would keep its old
    // marks.
    for (const QVariantList *l : std::initializer_list<const QVariantList *>{&m_selList, &list}) {
        for (const QVariant &item : *l) {
            const QVariantMap m = item.toMap();
            if (m.value(K::pageNo).toLongLong() != m_pageNo)
                continue;
            const QRectF r = m.value(K::rect).toRectF();
            // A rectangle without width or height is invalid in Qt and says nothing about where to
            // paint, so the whole page is painted instead.
            if (!r.isValid()) {
                everywhere = true;
                continue;
            }
            dirty |= cvtRectToView(r).normalized();
        }
    }
    // Must come before calcRenderInfo, which reads m_selList, but after the loop above, which
    // still needs the old list.
    m_selList = list;
    // Both excerpt layers draw from the same description of the page: it is worked out once.
    std::optional<QVariantMap> info;
    bool described = false;
    for (PDFSelTiledView *v : {m_selView.get(), m_selViewAnnotation.get()}) {
        if (!v)
            continue;
        if (!m_selList.isEmpty() || !m_bookNotes.isEmpty())
            v->setHidden(false);
        // A layer that draws for another delegate is only asked to repaint; this page's
        // description would not fit it.
        if (v->delegate() != this) {
            v->setNeedsDisplayFast();
            continue;
        }
        if (!described) {
            info = calcRenderInfo();
            described = true;
        }
        if (info)
            v->setRenderInfo(info);
    }
    if (m_selList.isEmpty() && m_bookNotes.isEmpty())
        removeSelShapeLayers();
    // The margin of 40 on each side turns a dirty area from x 100 to 120 into one from 60 to 160.
    if (everywhere)
        update();
    else if (!dirty.isEmpty())
        updateLayerRect(dirty.adjusted(-40, -40, 40, 40));
}

// ---- Hit testing ----

QlBookNote *PDFPageView::hitNoteForceRectCurrFocusPreferCurrFocus(QPointF point, bool forceRect,
                                                                  QlBookNote *currFocus,
                                                                  bool preferCurrFocus)
{
    // The square has an area of exactly 100, which is the limit up to which the hit test treats
    // its rectangle as a tap and prefers the smallest note.
    return hitNoteWithRectForceRectCurrFocusPreferCurrFocusIncludeCorner(
        QRectF(point.x() - 5, point.y() - 5, 10, 10), forceRect, currFocus, preferCurrFocus, true);
}

// A note's pieces on one page, read from its selection data: rectangle, outline (closed, in
// page coordinates) when it has one, and whether it is the note's last piece.
struct NoteHitPiece
{
    QRectF rect;
    QPainterPath outline;
    bool hasOutline = false;
    // Counted over the whole selection list and not just this page, so on a page where the note
    // merely passes through no piece is marked.
    bool last = false;
};

// What the hit test remembers about one note. It is reused only while the selection data, the
// first page and the text coordinate setting are those it was built with.
struct NoteHitShape
{
    // The selection data the pieces were read from, shared with the note's while unchanged.
    QVariantMap data;
    qint64 startPage = 0;
    bool textCoords = false;
    // Working out the selection list last time changed nothing.
    bool settled = false;
    QList<NoteHitPiece> pieces;
    // Sum of the piece rectangles on this page, with overlaps counted twice. The hit test divides
    // by it to favour small notes.
    float area = 0;
};

// Keyed by the note's address without owning the note; the hit test drops keys that are no longer
// in m_bookNotes.
struct NoteHitShapes
{
    QHash<QlBookNote *, NoteHitShape> shapes;
};

namespace {

// Fills only the data, the pieces and the area. The caller has to set startPage, textCoords and
// settled, otherwise the shape is never reused.
NoteHitShape readHitShape(const QVariantMap &data, qint64 pageNo)
{
    NoteHitShape shape;
    shape.data = data;
    const QVariantList entries = data.value(K::selLst).toList();
    for (int i = 0; i < entries.size(); ++i) {
        const QVariantMap e = entries.at(i).toMap();
        if (e.value(K::pageNo).toInt() != pageNo)
            continue;
        NoteHitPiece piece;
        piece.rect = e.value(K::rect).toRectF();
        // Compared with the unfiltered list, so a piece on this page is not taken for the last one
        // when the note goes on to another page.
        piece.last = i == entries.size() - 1;
        shape.area += float(piece.rect.width() * piece.rect.height());
        const QVariantList points = e.value(K::path).toList();
        if (!points.isEmpty()) {
            piece.hasOutline = true;
            for (int j = 0; j < points.size(); ++j) {
                if (j == 0)
                    piece.outline.moveTo(points.at(j).toPointF());
                else
                    piece.outline.lineTo(points.at(j).toPointF());
            }
            piece.outline.closeSubpath();
            // With the winding rule, the inside of an outline that runs over itself in the same
            // direction stays a hit and gets no holes.
            piece.outline.setFillRule(Qt::WindingFill);
        }
        shape.pieces.append(std::move(piece));
    }
    return shape;
}

} // namespace

// Works in two passes: the first brings the kept shape of each note up to date, the second scores
// the notes against Q and keeps the highest value. On equal values the note that comes first in
// m_bookNotes wins. Returns null when nothing was hit.
QlBookNote *PDFPageView::hitNoteWithRectForceRectCurrFocusPreferCurrFocusIncludeCorner(
    const QRectF &Q, bool forceRect, QlBookNote *currFocus, bool preferCurrFocus,
    bool includeCorner)
{
    refreshBookNotes();
    // A note whose selection data and first page are those its pieces were read from needs
    // neither its selection list worked out again nor its pieces read again: a tap then reads
    // no entry maps. Anything else goes through the selection list as before.
    const bool T = m_reader && m_reader->requireDisplayTextCoords();
    if (!m_hitShapes)
        m_hitShapes = std::make_shared<NoteHitShapes>();
    QHash<QlBookNote *, NoteHitShape> &shapes = m_hitShapes->shapes;
    for (QlBookNote *note : m_bookNotes) {
        // This copy has to live across calcSelList. While it shares the note's storage, a write to
        // the note's map must detach, and the later isSharedWith then shows that something
        // changed.
        QVariantMap data = selectionData(note);
        auto kept = shapes.find(note);
        // Compares storage and not contents, so the test costs the same for a long selection as
        // for a short one.
        if (kept != shapes.end() && kept->settled && kept->data.isSharedWith(data) &&
            kept->textCoords == T && kept->startPage == note->startpage().toLongLong())
            continue;
        // May rewrite the note's selection data, which is why the data is fetched again before the
        // pieces are read.
        calcSelList(note);
        const QVariantMap after = selectionData(note);
        NoteHitShape shape = readHitShape(after, m_pageNo);
        shape.textCoords = T;
        shape.startPage = note->startpage().toLongLong();
        // Kept only when working out the selection list changed nothing: the next tap then
        // finds the same data and would change nothing again either.
        shape.settled = after.isSharedWith(data);
        shapes.insert(note, std::move(shape));
    }
    // Notes that left the page take their pieces with them.
    if (shapes.size() > m_bookNotes.size()) {
        // By now each listed note has a shape, so a larger number of shapes can only come from
        // notes that are gone. The set is built only in that case.
        const QSet<QlBookNote *> current(m_bookNotes.cbegin(), m_bookNotes.cend());
        shapes.removeIf([&](const auto &it) { return !current.contains(it.key()); });
    }
    const QPointF centre = Q.center();
    const QString focusId = currFocus ? currFocus->noteid() : QString();
    const double qa = Q.width() * Q.height();
    auto area = [](const QRectF &r) { return r.width() * r.height(); };
    QlBookNote *best = nullptr;
    double bestValue = 0;
    for (QlBookNote *note : m_bookNotes) {
        // The find cannot fail after the first pass, and the reference stays valid because the
        // hash is not changed in this loop.
        const NoteHitShape &shape = *shapes.constFind(note);
        // Empty means not touched at all. This differs from a score of 0, which still makes the
        // note a candidate.
        std::optional<double> score;
        // The comment list is read only when a tap reaches a comment mark's square.
        std::optional<bool> hasMark;
        auto marked = [&] {
            if (!hasMark)
                hasMark = !note->notetitle().isEmpty() || !note->notes().isEmpty();
            return *hasMark;
        };
        for (const NoteHitPiece &piece : shape.pieces) {
            const QRectF &R = piece.rect;
            // For an outlined piece only the centre of Q decides, so a tap in the empty corner of
            // its bounding rectangle misses. Such a piece also skips the comment mark test.
            // forceRect turns this off and uses the rectangle.
            if (piece.hasOutline && !forceRect) {
                if (piece.outline.contains(centre))
                    score = score.value_or(0) + area(R.intersected(Q));
                continue;
            }
            const QRectF I = R.intersected(Q);
            double s = 0;
            // An overlap must be more than 2 in both directions, so grazing an edge does not
            // count. The second branch lets a Q that is itself that small hit when it lies wholly
            // inside the piece.
            if (!I.isEmpty() && I.height() > 2 && I.width() > 2)
                s = area(I);
            else if (I == Q)
                s = area(I);
            if (includeCorner && piece.last) {
                // A square of 10 that begins 1 beyond the piece's right edge and is centred on its
                // y. For a piece at (100, 200) with width 50 it is at (151, 195). It counts only
                // when the note has a title or comments.
                const QRectF mark = QRectF(R.x() + R.width() + 1, R.y() - 5, 10, 10).intersected(Q);
                if (!mark.isEmpty() && mark.height() > 2 && mark.width() > 2 && marked())
                    s += area(mark);
            }
            if (s > 0)
                score = score.value_or(0) + s;
        }
        if (!score)
            continue;
        double v;
        // The focused note gets a value far above or far below the usual ones: with
        // preferCurrFocus it wins once hit, without it another hit note goes first and it is
        // chosen only when alone.
        if (!focusId.isEmpty() && note->noteid() == focusId)
            v = preferCurrFocus ? 1e20 : 1e-20;
        else if (qa <= 100)
            v = 1.0 / double(shape.area);
        else
            v = *score + 1.0 / double(shape.area);
        if (v > bestValue) {
            bestValue = v;
            best = note;
        }
    }
    if (!best)
        return nullptr;
    // The object returned may therefore be a different one from the entry in m_bookNotes; that
    // entry is the fallback when the tool or its note is not there.
    if (auto tool = QlModelTool::sharedInstance()) {
        if (QlBookNote *fetched = tool->getNoteFromId(best->noteid()))
            return fetched;
    }
    return best;
}

// Gives the start or end point of the selection, whichever is nearer to P, in view coordinates.
// Without a note the live selection is used. P comes back unchanged when the selection is empty or
// neither end is on this page.
QPointF PDFPageView::getSelectionDragPointNote(QPointF P, QlBookNote *note)
{
    const QVariantList L = note ? selectionData(note).value(K::selLst).toList() : m_selList;
    if (L.isEmpty())
        return P;
    const QVariantMap F = L.first().toMap();
    const QVariantMap G = L.last().toMap();
    const int f = F.value(K::pageNo).toInt();
    const int g = G.value(K::pageNo).toInt();
    const long pdf = m_reader ? m_reader->pdfHandle() : m_pdfViewHandle;
    // The corner is picked in the turned rectangle and the point is then turned back, so on a
    // rotated page it is still the corner where the text starts. The start takes the left edge at
    // the larger y, the end the right edge at the smaller y.
    const QRectF fr = transPdfRectRotationPageNoPdf(F.value(K::rect).toRectF(), f, pdf);
    const QPointF S =
        cvtToView(untransPdfPointRotationPageNoPdf(QPointF(fr.x(), fr.y() + fr.height()), f, pdf));
    const QRectF gr = transPdfRectRotationPageNoPdf(G.value(K::rect).toRectF(), g, pdf);
    const QPointF T =
        cvtToView(untransPdfPointRotationPageNoPdf(QPointF(gr.x() + gr.width(), gr.y()), g, pdf));
    // At equal distance the end point is taken.
    if (f == m_pageNo && g == m_pageNo)
        return QLineF(S, P).length() < QLineF(T, P).length() ? S : T;
    // When the selection spans pages, only the end lying on this page can be dragged here, however
    // far P is from it.
    if (f == m_pageNo)
        return S;
    if (g == m_pageNo)
        return T;
    return P;
}

// ---- Render info ----

std::optional<QVariantMap> PDFPageView::calcRenderInfo()
{
    // Gathers notes, search hits, strokes, text boxes and modes into one map from which the layers
    // draw without asking the notes again. It also has effects on the page: gone notes are dropped
    // first, and the shape layers are rebuilt at the end.
    refreshBookNotes();
    PageNotesReader *notesReader = PageNoteHosts::readerFor(this);
    PageNotesPane *pane = PageNoteHosts::paneFor(this);
    StudyBoardHost *board = PageViewHosts::board(this);
    const bool gray = m_theme.isGray();

    // Focused notes last (drawn on top); each note's key is read once, not per comparison.
    QList<std::pair<int, QlBookNote *>> keyed;
    keyed.reserve(m_bookNotes.size());
    for (QlBookNote *note : std::as_const(m_bookNotes))
        keyed.append({selectionData(note).value(K::isFocus).toInt(), note});
    // Stable, so notes with the same focus value keep their order from m_bookNotes.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QlBookNote *> ordered;
    ordered.reserve(keyed.size());
    for (const auto &k : std::as_const(keyed))
        ordered.append(k.second);
    const int mode = m_reader ? m_reader->highlightMode() : 0;
    const bool pencilOnly = pane && pane->applePencilMode() && !pane->textboxMode() &&
                            !pane->imageboxMode() && !pane->rectcutMode();
    QlBookNote *lastFocus = notesReader ? notesReader->lastFocusNote() : nullptr;
    const QString lastFocusId = lastFocus ? lastFocus->noteid() : QString();
    QVariantList notesInfo;
    for (QlBookNote *note : ordered) {
        if (!hasSelectionData(note))
            continue;
        const bool editable = notesReader && notesReader->isNoteEditableInBookView(note);
        // From mode 4 on notes are read-only, unless pencilOnly holds. An editable note in mode 5
        // is read-only, but with pencilOnly it is not; a note that is not editable is read-only in
        // both cases.
        const bool readonly = (mode < 4 || pencilOnly) ? !editable : true;
        const QString style = note->highlight_style();
        const QColor colour =
            gray ? QlHighlightStyle::highlightColorForDark(style, Qt::black, m_theme.name)
                 : QlHighlightStyle::highlightColorForExport(style, Qt::black);
        notesInfo.append(QVariantMap{
            {QStringLiteral("userData"), selectionData(note)},
            {QStringLiteral("style"), style.isNull() ? QString(QLatin1String("")) : style},
            {QStringLiteral("readonly"), readonly},
            {QStringLiteral("highlights"), !note->highlights().isEmpty()},
            {QStringLiteral("pencolor"), colour},
            {QStringLiteral("maskRects"), note->highlight_pic().value(K::maskRects).toList()},
            {QStringLiteral("hasComments"),
             !note->notetitle().isEmpty() || !note->notes().isEmpty()},
            {QStringLiteral("lastFocus"), !lastFocusId.isEmpty() && note->noteid() == lastFocusId},
        });
    }

    QVariantList searchRects;
    // The search rectangles go into the record in view coordinates already, unlike the note data,
    // which keeps its page coordinates.
    if (pane && m_reader) {
        for (const QVariant &v :
             pane->getSearchHighlightsBookmd5(int(m_pageNo), m_reader->currBookMd5Real()))
            searchRects.append(cvtRectToView(v.toMap().value(K::rect).toRectF()));
    }

    QVariantList strokes, strokesFloat, texts;
    const QVariantMap cut = notesReader ? notesReader->editingRectCut() : QVariantMap();
    // The cut being edited may belong to another page view. Then cutStrokes stays empty and the
    // strokes here are drawn in their normal place.
    const bool cutHere = cut.value(QStringLiteral("pageView")).value<QObject *>() == this;
    const QVariantList cutStrokes =
        cutHere ? cut.value(QStringLiteral("strokes")).toList() : QVariantList();
    const QVariantMap box = notesReader ? notesReader->editingTextBox() : QVariantMap();
    for (QlBookNote *note : m_bookNotes) {
        if (!isPageAnnotationNote(note))
            continue;
        // Counts all comments of the note, not just text boxes, so that it agrees with the
        // subIndex given out by textBoxList. The increment therefore stands outside the branches.
        qint64 subIndex = 0;
        const QString id = note->noteid();
        for (const QVariant &v : note->notes()) {
            const QVariantMap c = v.toMap();
            if (isSketch(c, QStringLiteral("Stroke"))) {
                bool floating = false;
                for (const QVariant &s : cutStrokes) {
                    const QVariantMap m = s.toMap();
                    // A stroke is recognised by its note and its full contents, so two identical
                    // strokes in one note both float.
                    if (m.value(QStringLiteral("noteid")).toString() == id &&
                        m.value(QStringLiteral("stroke")).toMap() == c) {
                        floating = true;
                        break;
                    }
                }
                (floating ? strokesFloat : strokes).append(c);
            } else if (isSketch(c, QStringLiteral("TextBox"))) {
                QlBookNote *boxNote = noteFromVariant(box.value(QStringLiteral("note")));
                // Note and index must both match, because the same index occurs in other notes
                // too.
                const bool named = !box.isEmpty() &&
                                   box.value(QStringLiteral("subIndex")).toLongLong() == subIndex &&
                                   boxNote && boxNote->noteid() == id;
                const bool live = box.contains(QStringLiteral("editingView"));
                if (named && live) {
                    // Left out: the live editor shows it.
                } else if (named) {
                    // The border goes into a copy, so the mark for the box being edited never
                    // reaches the note's own comment.
                    QVariantMap copy = c;
                    copy.insert(QStringLiteral("border"), true);
                    texts.append(copy);
                } else {
                    texts.append(c);
                }
            }
            ++subIndex;
        }
    }

    int angle = 0;
    if (m_pdfViewHandle)
        angle = PDF_GetPageRotation(m_pdfViewHandle, int(m_pageNo));
    // Blur is left out in sync mode even when blur mode is on.
    const bool renderBlur = m_reader && m_reader->blurMode() && !m_reader->syncmode();
    QVariantMap info{
        {QStringLiteral("notesInfo"), notesInfo},
        {QStringLiteral("searchRectInfo"), searchRects},
        {QStringLiteral("selTempMode"), m_selTempMode},
        {QStringLiteral("selTextMode"), m_selTextMode},
        {QStringLiteral("selList"), m_selList},
        {QStringLiteral("renderBlur"), renderBlur},
        // Under a layer that multiplies, a cover would leave the words beneath it readable:
        // the page view lays the covers over the page itself, beneath the layer.
        {QStringLiteral("blurBeneath"), renderBlur && m_multiply},
        {QStringLiteral("strokes"), strokes},
        {QStringLiteral("strokesFloat"), strokesFloat},
        {QStringLiteral("texts"), texts},
        {QStringLiteral("angle"), angle},
        {QStringLiteral("mediaRect"), m_cvtPageRect},
        {QStringLiteral("bounds"), bounds()},
        {QStringLiteral("requireDisplayTextCoords"),
         m_reader && m_reader->requireDisplayTextCoords()},
        {QStringLiteral("emphasisAsClozeOnBook"), board && board->emphasisAsClozeOnBook()},
        {QStringLiteral("sketchMode"), PageNoteHosts::sketchMode(this)},
        // The export writes the excerpts' marks as annotation objects.
        {QStringLiteral("marksAsAnnotations"), m_exportRender},
    };
    // Given the same record as the layers, so the handles and the live selection match the notes
    // drawn beneath them.
    updateSelShapeLayers(info);
    return info;
}

// Describes the page from the view's present members, for drawing done straight away.
// layerGeometry is its counterpart for drawing from a render record.
ExcerptPageGeometry PDFPageView::excerptGeometry() const
{
    ExcerptPageGeometry g;
    g.pageNo = int(m_pageNo);
    g.size = m_size;
    g.mediaRect = m_cvtPageRect;
    g.angle = m_rotation;
    g.tapObject = tapObject();
    // The sketch mode is asked for only on the main thread; on another thread the handles get full
    // opacity.
    g.handleAlpha = onMainThread() && PageNoteHosts::sketchMode(this) ? 0.3 : 1.0;
    g.maskStrokeColor = QlTheme::color(QlTheme::Role::MaskStroke, m_theme.name);
    g.maskCoverColor = QlTheme::color(QlTheme::Role::MaskFillForTest, m_theme.name);
    return g;
}

// Has two ways of working. Without addShapeLayer it paints at once and needs a painter. With it
// the shapes are collected and kept as layers of the page, so the painter may be null, as
// updateSelShapeLayers passes it.
void PDFPageView::drawSelList(QPainter *painter, const SelListDrawing &drawing)
{
    if (!drawing.addShapeLayer) {
        ::drawSelList(painter, excerptGeometry(), drawing);
        return;
    }
    QList<PageShapeLayer> layers;
    ::drawSelList(nullptr, excerptGeometry(), drawing, &layers);
    for (const PageShapeLayer &layer : layers)
        addShapeLayer(layer);
}

// Size, page rectangle and angle come from the record, so they fit the notes described in it even
// if the page has changed since. The tap object and the theme colours are still the current ones.
ExcerptPageGeometry PDFPageView::layerGeometry(const QVariantMap &renderInfo) const
{
    ExcerptPageGeometry g;
    g.pageNo = int(m_pageNo);
    g.size = renderInfo.value(QStringLiteral("bounds")).toRectF().size();
    g.mediaRect = renderInfo.value(QStringLiteral("mediaRect")).toRectF();
    g.angle = renderInfo.value(QStringLiteral("angle")).toInt();
    g.tapObject = tapObject();
    g.maskStrokeColor = QlTheme::color(QlTheme::Role::MaskStroke, m_theme.name);
    g.maskCoverColor = QlTheme::color(QlTheme::Role::MaskFillForTest, m_theme.name);
    return g;
}

void PDFPageView::paintBlurCoversBeneath(QPainter &p, const QRectF &exposed) const
{
    const std::optional<QVariantMap> info = m_selView ? m_selView->renderInfo() : std::nullopt;
    // Covers are laid here only when the record asks for it and the excerpt layer is visible; a
    // hidden layer must not leave its covers behind on the page.
    if (!info || !info->value(QStringLiteral("blurBeneath")).toBool() || m_selView->isHidden())
        return;
    p.save();
    // Intersects with the clip already set, so painting cannot spread beyond what the caller
    // allowed.
    p.setClipRect(exposed, Qt::IntersectClip);
    p.setRenderHint(QPainter::Antialiasing);
    drawExcerptBlurCovers(p, *info, layerGeometry(*info), m_theme, blurImage());
    p.restore();
}

void PDFPageView::drawSelLayerLayerIndexInContextRenderInfo(const QRectF &, qint64 layerIndex,
                                                            QPainter &painter,
                                                            const QVariantMap &renderInfo)
{
    // Has to stand before the lock. An exit added further down would have to release the view
    // first, since the unlock is a plain call at the end.
    if (!m_pdfViewHandle)
        return;
    // The engine view stays alive for the whole call.
    PDF_LockRefView(m_pdfViewHandle);
    const ExcerptPageGeometry g = layerGeometry(renderInfo);
    const PageTheme theme = m_theme;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    drawExcerptLayer(painter, layerIndex, renderInfo, g, theme,
                     renderInfo.value(QStringLiteral("renderBlur")).toBool() ? blurImage()
                                                                             : QImage());
    painter.restore();
    PDF_UnlockRefView(m_pdfViewHandle);
}

// Works out a fresh record for this one drawing. As that also rebuilds the shape layers and drops
// gone notes, a caller that has a record already should use the variant that takes it.
void PDFPageView::drawSelLayerLayerIndexInContext(const QRectF &rect, qint64 layerIndex,
                                                  QPainter &painter)
{
    if (auto info = calcRenderInfo())
        drawSelLayerLayerIndexInContextRenderInfo(rect, layerIndex, painter, *info);
}

// Returns copies of the comments, extended with their note and index so that a box can be traced
// back to its place. Changing a copy does not change the note. The index counts all comments: a
// box after two strokes has subIndex 2.
QVariantList PDFPageView::textBoxList()
{
    QVariantList out;
    for (QlBookNote *note : m_bookNotes) {
        if (!isPageAnnotationNote(note))
            continue;
        const QVariantList comments = note->notes();
        for (int i = 0; i < comments.size(); ++i) {
            QVariantMap c = comments.at(i).toMap();
            if (!isSketch(c, QStringLiteral("TextBox")))
                continue;
            c.insert(QStringLiteral("note"), QVariant::fromValue(note));
            c.insert(QStringLiteral("subIndex"), i);
            out.append(c);
        }
    }
    return out;
}

// Built like textBoxList, but from the highlights of the annotation notes. These are not filtered
// by type, so the index is simply the position in that list.
QVariantList PDFPageView::imageBoxList()
{
    QVariantList out;
    for (QlBookNote *note : m_bookNotes) {
        if (!isPageAnnotationNote(note))
            continue;
        const QVariantList boxes = note->highlights();
        for (int i = 0; i < boxes.size(); ++i) {
            QVariantMap c = boxes.at(i).toMap();
            c.insert(QStringLiteral("note"), QVariant::fromValue(note));
            c.insert(QStringLiteral("subIndex"), i);
            out.append(c);
        }
    }
    return out;
}

// Looks at the two newest notes only. With three notes of which the newer two are full, the result
// is null even if the oldest has room. A note that is no page annotation uses up one of the two
// tries.
QlBookNote *PDFPageView::annotateNoteWithRoom(const QList<QlBookNote *> &notes)
{
    QList<QlBookNote *> newest = notes;
    // Sorts a copy; the caller's list keeps its order.
    std::stable_sort(newest.begin(), newest.end(),
                     [](QlBookNote *a, QlBookNote *b) { return a->note_date() > b->note_date(); });
    for (int i = 0; i < newest.size() && i < 2; ++i) {
        QlBookNote *note = newest.at(i);
        if (!isPageAnnotationNote(note))
            continue;
        // Notes whose comments cannot be turned into JSON count as size 0 and so pass the size
        // test.
        const qsizetype json = QlJsonCompat::jsonData(note->notes()).value_or(QByteArray()).size();
        // The comments must stay below 80 KiB of JSON (81920 bytes), and with 29 highlights there
        // is room for one more, with 30 there is none.
        if (json <= 81919 && note->highlights().size() < 30)
            return note;
    }
    return nullptr;
}

// Finds the note that new strokes or boxes on this page go into, and makes one when no existing
// note has room. Null means that there is no tool or no reader, or that the note could not be
// made.
QlBookNote *PDFPageView::activeAnnotateNote()
{
    if (QlBookNote *note = annotateNoteWithRoom(m_bookNotes))
        return note;
    auto tool = QlModelTool::sharedInstance();
    PageNotesReader *notesReader = PageNoteHosts::readerFor(this);
    if (!tool || !m_reader)
        return nullptr;
    // Without the notes host the reader itself names the notebook: a note made in none would
    // never be found on the page again.
    const QString topicid = notesReader ? notesReader->currTopicId() : m_reader->currRealTopicId();
    QlBookNote *made = tool->createAnnotateNoteInPageTopicidBookmd5(int(m_pageNo), topicid,
                                                                    m_reader->currBookMd5Real());
    if (!made)
        return nullptr;
    made->setHasHighlightHash(true);
    // Added to the page at once, so the next call finds this note and does not make another.
    m_bookNotes.append(made);
    return made;
}

// ---- Blur covers ----

void PDFPageView::punchBlurImage(const std::function<void(QPainter &)> &punch)
{
    // Draws the present cover into a new image, lets the caller punch holes into it and then puts
    // it in place. Holes from earlier calls remain, since the old image is the starting point. The
    // lock is held only for taking and replacing the image, not while drawing.
    QImage image;
    {
        QMutexLocker lock(&m_blurMutex);
        image = m_blurImage;
    }
    const double scale = deviceScale() > 0 ? deviceScale() : 1;
    // Rounded up so that the edge is covered: a width of 595.3 at scale 2 gives 1191 pixels.
    QImage out(
        QSize(int(std::ceil(m_size.width() * scale)), int(std::ceil(m_size.height() * scale))),
        QImage::Format_ARGB32_Premultiplied);
    // The ground must be transparent, or the holes already in the old image would be filled when
    // it is drawn over it.
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        // Before the first hole there is no image yet, so the cover starts as a full sheet in the
        // page colour.
        if (image.isNull())
            p.fillRect(bounds(), m_theme.pageColor);
        else
            p.drawImage(bounds(), image);
        // Copy mode: what is drawn clear leaves a hole.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        punch(p);
    }
    {
        QMutexLocker lock(&m_blurMutex);
        m_blurImage = out;
    }
    setSelList(m_selList);
    if (m_selView)
        m_selView->setNeedsDisplay();
}

// Reveals one note by drawing its cover shape in the transparent colour. This works only because
// punchBlurImage paints in copy mode; with normal blending a transparent colour would change
// nothing.
void PDFPageView::clearNoteOnBlurImage(QlBookNote *note)
{
    if (!note || note->noteid().isEmpty())
        return;
    // Brings the selection list up to date first, because the cover shape is taken from it.
    calcSelList(note);
    const SelListDrawing cover =
        coverDrawing(selectionData(note), note->highlight_pic().value(K::maskRects).toList(),
                     m_reader && m_reader->requireDisplayTextCoords(), Qt::transparent);
    punchBlurImage([&](QPainter &p) { ::drawSelList(&p, excerptGeometry(), cover); });
}

// Reveals what lies under a drawn stroke, with round ends and joins so that the hole has no
// notches at the bends. An empty list punches nothing.
void PDFPageView::clearPathOnBlurImageWidth(const QList<QPointF> &points, double width)
{
    punchBlurImage([&](QPainter &p) {
        if (points.isEmpty())
            return;
        QPainterPath path(points.first());
        for (int i = 1; i < points.size(); ++i)
            path.lineTo(points.at(i));
        p.strokePath(path,
                     QPen(Qt::transparent, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    });
}

// ---- Shape layers ----

void PDFPageView::addShapeLayer(const PageShapeLayer &layer)
{
    m_shapeLayers.append(layer);
    update();
}

void PDFPageView::removeSelShapeLayers()
{
    m_shapeLayers.removeIf(
        [](const PageShapeLayer &l) { return l.name != kOcrLayer && l.name != kBlankLine; });
    update();
}

// An empty name paints all layers, in the order in which they were added; otherwise just those
// with that name.
void PDFPageView::paintShapeLayers(QPainter &p, const QString &only) const
{
    if (m_shapeLayers.isEmpty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    for (const PageShapeLayer &l : m_shapeLayers) {
        if (!only.isEmpty() && l.name != only)
            continue;
        if (l.fillColor.alpha() != 0)
            p.fillPath(l.path, l.fillColor);
        // The width test matters because Qt draws a pen of width 0 as a thin line and not as
        // nothing.
        if (l.strokeColor.alpha() != 0 && l.lineWidth > 0)
            p.strokePath(l.path, QPen(l.strokeColor, l.lineWidth, Qt::SolidLine, Qt::FlatCap));
    }
    p.restore();
}

// Rebuilds the layers in a fixed order: the old ones go, then come the handles of the focused or
// last focused note, the live selection and the OCR boxes. Without the removal at the start, each
// call would add the same shapes once more.
void PDFPageView::updateSelShapeLayers(const QVariantMap &info)
{
    removeSelShapeLayers();
    std::optional<QVariantMap> focus, last;
    for (const QVariant &v : info.value(QStringLiteral("notesInfo")).toList()) {
        const QVariantMap entry = v.toMap();
        // If several entries qualify, the last one in the record wins. An entry that is both
        // focused and last focused counts as focused.
        if (entry.value(QStringLiteral("userData")).toMap().value(K::isFocus).toBool())
            focus = entry;
        else if (entry.value(QStringLiteral("lastFocus")).toBool())
            last = entry;
    }
    if (const auto &chosen = focus ? focus : last) {
        const QVariantMap data = chosen->value(QStringLiteral("userData")).toMap();
        SelListDrawing d;
        d.selList = data.value(K::selLst).toList();
        d.type = 2;
        d.texSelMode = data.value(K::texSelMode).toBool();
        d.drawStartEnd = true;
        // A note that merely had the focus last is treated as read-only whatever its entry says.
        d.readOnly = focus ? chosen->value(QStringLiteral("readonly")).toBool() : true;
        d.startEndOnly = true;
        d.addShapeLayer = true;
        drawSelList(nullptr, d);
    }
    const bool temp = info.value(QStringLiteral("selTempMode")).toBool();
    const bool text = info.value(QStringLiteral("selTextMode")).toBool();
    const QColor yellow(253, 235, 117);
    const QColor blue(0, 85, 165);
    SelListDrawing live;
    live.selList = info.value(QStringLiteral("selList")).toList();
    live.type = 2;
    live.texSelMode = text;
    // A temporary selection gets no start and end marks.
    live.drawStartEnd = !temp;
    live.addShapeLayer = true;
    // Yellow stands for a temporary selection and blue for a lasting one. Text is filled, anything
    // else gets an outline only, so what lies inside the frame stays clear.
    if (temp && text) {
        live.fillColor = QColor(253, 235, 117, 128);
    } else if (temp) {
        live.penColor = yellow;
    } else if (text) {
        QColor fill = blue;
        // Under a gray theme the fill is twice as strong.
        fill.setAlphaF(m_theme.isGray() ? 0.4f : 0.2f);
        live.fillColor = fill;
    } else {
        QColor pen = blue;
        pen.setAlphaF(0.4f);
        live.penColor = pen;
    }
    drawSelList(nullptr, live);
    updateOCRVectorLayer();
}

void PDFPageView::updateOCRVectorLayer()
{
    // Removed by name here because removeSelShapeLayers spares this layer; without this the boxes
    // would pile up. With no vectors the layer just disappears.
    m_shapeLayers.removeIf([](const PageShapeLayer &l) { return l.name == kOcrLayer; });
    if (!m_ocrVectors.isEmpty()) {
        const double W = m_size.width(), H = m_size.height();
        PageShapeLayer layer{kOcrLayer, QPainterPath(), Qt::transparent, Qt::blue, 1};
        for (const QVariant &line : m_ocrVectors) {
            for (const QVariant &c : line.toList()) {
                const QRectF r = c.toMap().value(K::rect).toRectF();
                // The boxes are fractions of the page measured from the bottom, so y is flipped.
                // On a page of 600 by 800, the box (0.1, 0.2) of size 0.5 by 0.05 lands at x 60
                // and y 800 - 160 - 40 = 600, with size 300 by 40.
                layer.path.addRect(QRectF(r.x() * W, H - r.y() * H - r.height() * H, r.width() * W,
                                          r.height() * H));
            }
        }
        m_shapeLayers.append(layer);
    }
    update();
}
