// SPDX-License-Identifier: AGPL-3.0-or-later
// Pictures of page areas off the screen: an area excerpt's image cut from its pages with the
// annotation ink and paint images on them, and the ink mask of highlighter-like strokes; and
// the completion of a note's selection data and excerpt before it is drawn.

#include "pageview/AreaCut.h"
#include "pageview/ExcerptDrawing.h"
#include "pageview/ExcerptKeys_p.h"
#include "pageview/PDFPageView.h"
#include "pageview/PageNoteHosts.h"
#include "pageview/PageViewHosts.h"

#include <db/NoteMediaImageLoader.h>
#include <db/QlModelTool.h>
#include <engine/facade/PdfObjCAPI.h>
#include <ink/VectorRenderer.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlNoteMarkup.h>
#include <model/QlStrokeRecord.h>
#include <platform/foundation/DedicatedPool.h>
#include <platform/foundation/SharedSteps.h>

#include <QBuffer>
#include <QPainterPath>
#include <QDateTime>
#include <QPainter>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace K = excerptkeys;

namespace {

QByteArray pngData(const QImage &image)
{
    // A null image writes nothing, so the result is then empty. calcSelList tests for that before
    // it files the bytes under their hash.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

int normalized360(int angle)
{
    // Only 360 itself is folded to 0. Every other angle passes through unchanged, so the tests for
    // 0 and 180 further down rely on the engine reporting the usual quarter turns.
    return angle == 360 ? 0 : angle;
}

// A selection text as an excerpt keeps it: runs of line breaks become one, "**" (emphasis
// marks) become fullwidth asterisks, and U+FFFF becomes a space.
QString normalizedSelectionText(const QString &text)
{
    // A single "\r\n" is left as it is; two or more in a row become one "\n". This pass has to
    // come before the one for plain line feeds, which can then merge what it leaves:
    // "a\r\n\r\n\nb" turns into "a\n\nb" here and into "a\nb" there.
    static const QRegularExpression crlfRun(QStringLiteral("(\\r\\n){2,}"));
    static const QRegularExpression lfRun(QStringLiteral("\\n{2,}"));
    QString out = text;
    out.replace(crlfRun, QStringLiteral("\n"));
    out.replace(lfRun, QStringLiteral("\n"));
    // Asterisks are replaced in pairs, two for two, so the length of the text does not change. A
    // lone "*" stays, and "***" becomes two fullwidth asterisks followed by a plain one.
    out.replace(QStringLiteral("**"), QString(2, QChar(0xFF0A)));
    out.replace(QChar(0xFFFF), QLatin1Char(' '));
    return out;
}

} // namespace

QString PDFPageView::normalizeSelectionText(const QString &text)
{
    return normalizedSelectionText(text);
}

namespace {

// A page's annotation comments that draw: text boxes and strokes (platform drawings have no
// form here).
void sortInk(const QVariantList &comments, QVariantList *boxes, QVariantList *strokes)
{
    // The order of the comments is kept within each list, so later ones are drawn over earlier
    // ones of the same kind. A comment of another type or subtype is dropped silently.
    for (const QVariant &v : comments) {
        const QVariantMap c = v.toMap();
        if (c.value(QStringLiteral("type")).toString() != QLatin1String("SketchNote"))
            continue;
        const QString sub = c.value(QStringLiteral("subType")).toString();
        if (sub == QLatin1String("TextBox"))
            boxes->append(c);
        else if (sub == QLatin1String("Stroke"))
            strokes->append(c);
    }
}

// The comments of a page's annotation notes, as drawn over a cut of the page.
QVariantList annotationComments(int page, const QString &md5, const QString &topicid, QlModelTool *tool)
{
    QVariantList comments;
    if (!tool)
        return comments;
    for (QlBookNote *n : tool->getAnnotationNotesInPageTopicidBookmd5(page, topicid, md5)) {
        // A note counts here only if it is hidden and also marked as an annotation or a map
        // sketch. A visible note is passed over even when it has comments.
        if (!n->hidden() || !(n->annotation() || n->mapSketch()))
            continue;
        // A note that spans a real selection, with a start and an end that differ in page or
        // position, is not a plain carrier of ink. Its comments are left out of the cut.
        if (n->startpage().toLongLong() != n->endpage().toLongLong() ||
            n->startpos() != n->endpos())
            continue;
        comments += n->notes();
    }
    return comments;
}

// Text boxes, then strokes, drawn into the context; the ink mask of highlighter-like strokes
// (null when there is none). Reads the application's theme only when there are text boxes.
QImage paintInk(const QVariantList &boxes, const QVariantList &strokes, QPainter &context, QSizeF size)
{
    // The visible region in page coordinates, which is what the rectangles of boxes and strokes
    // are compared with. Without a clip the whole device is mapped back through the inverse
    // transform; with an outline set by drawPiece the clip's bounds are used, so ink beyond them
    // is skipped.
    const QRectF clip = context.hasClipping()
                            ? context.clipBoundingRect()
                            : context.transform().inverted().mapRect(QRectF(
                                  0, 0, context.device()->width(), context.device()->height()));
    if (!boxes.isEmpty()) {
        const PageTheme theme = PageTheme::current();
        for (const QVariant &v : boxes) {
            const QVariantMap box = v.toMap();
            if (box.value(K::rect).toRectF().intersects(clip))
                drawTextBox(context, box, theme.textColor, false, false);
        }
    }
    QImage mask;
    QPainter maskPainter;
    const bool canMask = size.width() > 0 && size.height() > 0;
    // Taken once and reused for every stroke in the mask, so that a stroke lands on the same
    // pixels in the mask as in the image. This holds because the mask has the size of the image
    // being drawn, which the caller passes as size.
    const QTransform captured = context.transform();
    const VectorRenderer renderer;
    for (const QVariant &v : strokes) {
        const QVariantMap s = v.toMap();
        if (!QlStrokeRecord::rect(s).intersects(clip))
            continue;
        const QColor colour = QlStrokeRecord::color(s);
        const QVector<QPointF> points = QlStrokeRecord::points(s);
        const QVector<double> weights = QlStrokeRecord::weights(s);
        renderer.renderWeightedCatmullRom(points, weights, &context, colour, true, true);
        // Only translucent strokes go into the mask, and the mask image is created at the first of
        // them. With opaque strokes alone the function therefore returns a null image, which
        // callers read as "no mask".
        if (colour.alphaF() < 1 && canMask) {
            if (mask.isNull()) {
                mask = QImage(QSize(int(std::ceil(size.width())), int(std::ceil(size.height()))),
                              QImage::Format_ARGB32_Premultiplied);
                mask.fill(Qt::transparent);
                maskPainter.begin(&mask);
                maskPainter.setRenderHint(QPainter::Antialiasing);
            }
            // The mask records where the stroke lies, not how strong it is, so it is drawn at full
            // opacity. The colour itself is kept.
            QColor opaque = colour;
            opaque.setAlphaF(1);
            maskPainter.save();
            maskPainter.setTransform(captured);
            renderer.renderWeightedCatmullRom(points, weights, &maskPainter, opaque, true, true);
            maskPainter.restore();
        }
    }
    if (maskPainter.isActive())
        maskPainter.end();
    return mask;
}

// A piece's size and what is drawn over it; false when the area cannot be cut.
bool preparePiece(areacut::Piece &piece, PdfObjCAPI *api, const QString &md5, const QString &topicid,
                  const QVariantList &highlights, QlModelTool *tool)
{
    const QRectF &R = piece.rect;
    const int page = piece.pageNo;
    // Every refusal is made here, before a piece is drawn. A null facade is among them, which is
    // why drawPiece can use its api without a check.
    if (!api || R.width() <= 0 || R.height() <= 0)
        return false;
    const int rot = normalized360(api->getPdfRotation(page));
    const double PW = PDFPageView::getPDFScreenSizePdf(page, api->innerHandler()).width();
    // On a page turned by a quarter, the image's width runs along the area's height. So u is the
    // area's side that becomes the image's width and v the one that becomes its height: an area of
    // 200 by 100 on a page turned by 90 has u = 100 and v = 200.
    const bool upright = rot == 0 || rot == 180;
    const double u = upright ? R.width() : R.height();
    const double v = upright ? R.height() : R.width();
    // The image is 1120 wide unless that makes it higher than 2048, in which case the width
    // shrinks until the height fits. With u = 100 and v = 400 the height would be 4480, so S
    // becomes about 512 and T about 2048. The cast to float rounds the quotient slightly, so
    // results may be off in the last digits.
    double S = 1120;
    if (v * 1120 / u > 2048)
        S = double(float(2048 / (v * 1.4 / u))) * 1.4;
    // The second limit looks at the whole page at the same scale, not at the area: a small area
    // must not call for a page wider than 3072. With PW = 600 and u = 100 a width of 1120 would
    // mean a page of 6720, so S drops to about 512.
    if (PW * S / u > 3072)
        S = double(float(3072 / (PW * 1.4 / u))) * 1.4;
    const double T = v * S / u;
    // Sizes are rounded up so that the last partial row and column are kept. S and T remain
    // fractional for the drawing, while the pixel counts are whole.
    const QSize px(int(std::ceil(S)), int(std::ceil(T)));
    if (px.isEmpty() || px.width() > 16384 || px.height() > 16384)
        return false;
    piece.rotation = rot;
    // A page number outside the document's own range marks the piece as borrowed, and one such
    // piece keeps the whole cut on the calling thread (see drawsOffMainThread).
    piece.borrowed = page < 1 || page > api->pageCount();
    piece.width = S;
    piece.height = T;
    piece.pixels = px;
    // Paint images are loaded now and stored in the piece, together with the sorted ink. Drawing
    // then needs nothing but the piece and the facade, so it does not touch the notes or the tool
    // and can run on another thread.
    for (const QVariant &h : highlights) {
        const QVariantMap e = h.toMap();
        const QRectF F = e.value(QStringLiteral("pdf_rect")).toRectF();
        // A highlight must lie on this page and overlap the area. The same list is passed for
        // every piece of a cut, so most calls may skip many of its entries.
        if (e.value(QStringLiteral("pdf_page")).toInt() != page || !F.intersects(R))
            continue;
        const QSizeF sz = e.value(K::size).toSizeF();
        const QImage paint = LoadImageFromMediaEx(tool, e.value(QStringLiteral("paint")).toString(),
                                                  true, sz.width(), sz.height());
        if (!paint.isNull())
            piece.paints.append({F, paint});
    }
    sortInk(annotationComments(page, md5, topicid, tool), &piece.textBoxes, &piece.strokes);
    return true;
}

// {"image", "mask"} of a prepared piece.
QVariantMap drawPiece(const areacut::Piece &piece, PdfObjCAPI *api)
{
    const QRectF &R = piece.rect;
    const int rot = piece.rotation;
    const double S = piece.width, T = piece.height;
    QImage image(piece.pixels, QImage::Format_ARGB32_Premultiplied);
    // A piece with an outline starts transparent so that what lies outside the shape stays
    // see-through; the inside is painted white once the clip is set. A rectangular piece is white
    // from the start.
    image.fill(piece.outline ? Qt::transparent : Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The page's y axis points up and the image's points down. These two calls flip the drawing,
    // so everything after them can use page coordinates.
    p.translate(0, T);
    p.scale(1, -1);
    if (rot != 0)
        p.translate(S / 2, T / 2);
    const bool upright = rot == 0 || rot == 180;
    p.scale(S / (upright ? R.width() : R.height()), T / (upright ? R.height() : R.width()));
    // The turn is made about the centre: the area's middle is moved to the origin, rotated, scaled
    // and moved to the image's middle. For a 200 by 100 area turned by 90 with S = 1024 and T =
    // 2048, the lower left corner goes to (-100, -50), then (-50, 100), then (-512, 1024), and
    // ends at the image's top left pixel.
    if (rot != 0) {
        p.rotate(-rot);
        p.translate(-R.width() / 2, -R.height() / 2);
    }
    p.translate(-R.x(), -R.y());
    if (piece.outline && !piece.outline->isEmpty()) {
        QPainterPath path;
        for (int i = 0; i < piece.outline->size(); ++i) {
            const QPointF pt = piece.outline->at(i).toPointF();
            if (i == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        path.closeSubpath();
        // The clip stays on until the painter ends, so the page bitmap, the paint images and the
        // ink are all confined to the outline.
        p.setClipPath(path);
        p.fillRect(R, Qt::white);
    }
    api->runGC();
    // Comparing the longer sides gives the same scale whether or not the page is turned by a
    // quarter. For 1024 by 2048 from an area of 200 by 100 it is 2048 / 200 = 10.24.
    const double zoom = std::max(S, T) / std::max(R.width(), R.height());
    const QImage bitmap = api->copySelToBitmapZoom({{K::pageNo, piece.pageNo}, {K::rect, R}}, zoom);
    if (!bitmap.isNull()) {
        // The engine renders the area turned by the page's rotation, as on the screen, which is
        // how the image shows it: the bitmap covers the whole image. The outline's clip stays.
        p.save();
        p.resetTransform();
        p.drawImage(QRectF(0, 0, S, T), bitmap);
        p.restore();
    }
    // Each paint image is drawn into a unit square stretched over its frame. The rotation happens
    // inside that square, where a quarter turn maps the square onto itself, so the image still
    // fills the frame. Turning by rot cancels the turn by -rot set above, which leaves the image
    // upright in the cut.
    for (const areacut::Paint &paint : piece.paints) {
        const QRectF &F = paint.frame;
        p.save();
        p.translate(F.topLeft());
        p.scale(F.width(), F.height());
        p.translate(0.5, 0.5);
        p.rotate(rot);
        // Image rows run downwards; the page's y axis runs up.
        p.scale(1, -1);
        p.drawImage(QRectF(-0.5, -0.5, 1, 1), paint.image);
        p.restore();
    }
    const QImage mask = paintInk(piece.textBoxes, piece.strokes, p, QSizeF(S, T));
    p.end();
    // The "mask" key is present only when a translucent stroke was drawn; its absence, not an
    // empty image, is the signal that stack looks for.
    QVariantMap out{{QStringLiteral("image"), image}};
    if (!mask.isNull())
        out.insert(QStringLiteral("mask"), mask);
    return out;
}

} // namespace

areacut::Prepared areacut::prepare(const QVariantList &entries, const QVariantList &highlights,
                                   QVariantList *newLst, PdfObjCAPI *api, const QString &md5,
                                   const QString &topicid, QlModelTool *tool)
{
    Prepared cut;
    double Y = 0;
    for (const QVariant &v : entries) {
        const QVariantMap e = v.toMap();
        Piece piece;
        piece.pageNo = e.value(K::pageNo).toInt();
        piece.rect = e.value(K::rect).toRectF();
        if (e.contains(K::path))
            piece.outline = e.value(K::path).toList();
        // An entry that cannot be cut disappears completely: it gets no piece, no entry in newLst
        // and no height. The pieces and newLst therefore stay in step, index for index.
        if (!preparePiece(piece, api, md5, topicid, highlights, tool))
            continue;
        if (newLst) {
            QVariantMap copy = e;
            // The place of the piece in the stacked picture, before stack applies its own scale.
            // After a first piece of 1120 by 600, a second one of 1120 by 400 gets (0, 600, 1120,
            // 400).
            copy.insert(K::imgRect, QRectF(0, Y, piece.pixels.width(), piece.pixels.height()));
            copy.insert(K::rotation, piece.rotation);
            newLst->append(copy);
        }
        Y += piece.pixels.height();
        cut.pieces.append(std::move(piece));
    }
    return cut;
}

bool areacut::drawsOffMainThread(const Prepared &cut)
{
    // One unsuitable piece keeps the whole cut on the calling thread. Text boxes count because
    // paintInk reads the application's theme for them. An empty cut passes the test, but begin
    // then has no piece to start a thread for.
    return std::none_of(cut.pieces.begin(), cut.pieces.end(),
                        [](const Piece &piece) { return piece.borrowed || !piece.textBoxes.isEmpty(); });
}

QVariantMap areacut::stack(const QList<QVariantMap> &drawn)
{
    struct Drawn
    {
        QImage image, mask;
    };
    QList<Drawn> pieces;
    float W = 0, Y = 0;
    bool anyMask = false;
    for (const QVariantMap &r : drawn) {
        const QImage g = r.value(QStringLiteral("image")).value<QImage>();
        // A piece without an image takes no room, and its mask is dropped with it.
        if (g.isNull())
            continue;
        const QImage m = r.value(QStringLiteral("mask")).value<QImage>();
        anyMask = anyMask || !m.isNull();
        W = std::max(W, float(g.width()));
        Y += float(g.height());
        pieces.append({g, m});
    }
    if (pieces.isEmpty())
        return {};
    // Tall stacks are shrunk to a height of 8192, and the width shrinks along with it: 1120 by
    // 16384 gets a scale of 0.5 and becomes 560 by 8192.
    const double scale = Y >= 8192 ? 8192.0 / Y : 1.0;
    const QSize px(int(std::ceil(W * scale)), int(std::ceil(Y * scale)));
    auto compose = [&](bool masks) {
        QImage out(px, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(scale, scale);
        double y = 0;
        for (const Drawn &piece : pieces) {
            const QImage &img = masks ? piece.mask : piece.image;
            if (!img.isNull())
                p.drawImage(QPointF(0, y), img);
            // The step down is the image's height in both passes. A piece that has no mask leaves
            // a transparent band in the mask picture, and the masks below it still line up with
            // their images.
            y += piece.image.height();
        }
        return out;
    };
    QVariantMap result{{QStringLiteral("image"), compose(false)}};
    if (anyMask)
        result.insert(QStringLiteral("mask"), compose(true));
    return result;
}

namespace {

// Two threads of their own, one for each page of a cut across a page boundary (the engine
// renders one at a time; the paint and ink over them overlap): behind the shared pool's page
// renders a cut would wait, and the caller would draw it anyway.
constexpr int kCutThreads = 2;

ThreadPool &cutPool()
{
    // Created at the first cut that draws elsewhere and shared by all later ones, so several cuts
    // in progress compete for the same two threads.
    static DedicatedPool pool(kCutThreads, QStringLiteral("area cut"), DedicatedPool::KeepThreads);
    return pool;
}

} // namespace

QVariantMap areacut::draw(const Prepared &cut, PdfObjCAPI *api)
{
    // Draws the pieces one after another on the calling thread. It is the plain counterpart of
    // begin and finish.
    QList<QVariantMap> drawn;
    for (const Piece &piece : cut.pieces)
        drawn.append(drawPiece(piece, api));
    return stack(drawn);
}

// The pieces of one cut, each taken by the first thread to reach it: the cut's threads as
// they start and the caller of finish.
struct areacut::Drawing::Work
{
    Prepared cut;
    std::unique_ptr<PdfObjCAPI> api;
    PieceDrawn told;
    // One slot a piece, each written by the thread that drew it.
    std::vector<QVariantMap> drawn;
    SharedSteps pieces;

    void work()
    {
        pieces.take([&](int i) {
            // The index ties the piece to its slot in drawn, so the result keeps the order of the
            // pieces no matter which thread finishes first. It also means that two threads never
            // write the same slot.
            QVariantMap out = drawPiece(cut.pieces.at(i), api.get());
            // The callback runs on whichever thread drew the piece, possibly on two threads at
            // once, so it has to cope with that. It must come before the result is moved into its
            // slot, since the move leaves out without its contents.
            if (told)
                told(i, out);
            drawn[size_t(i)] = std::move(out);
        });
    }
    // Draws what is left and waits for the pieces under way; no piece is started after.
    void finishHere()
    {
        work();
        pieces.wait();
    }
    // Takes what is left undrawn and waits for the pieces under way.
    void abandon()
    {
        pieces.drop();
        pieces.wait();
    }
    // The threads are done with the cut: its facade and pieces are let go of on the caller's.
    void release()
    {
        // A pool thread may still hold a reference to this object for a moment after the last
        // piece is done. Emptying it here means that dropping that last reference later has
        // nothing left to destroy on the pool thread. It must follow a wait, because work reads
        // these members.
        api.reset();
        cut = {};
        drawn.clear();
        told = {};
    }
};

areacut::Drawing::Drawing() = default;
areacut::Drawing::Drawing(Drawing &&) noexcept = default;
areacut::Drawing &areacut::Drawing::operator=(Drawing &&other) noexcept
{
    // Without this test a move onto itself would abandon the drawing's own unfinished work.
    // Otherwise work already held is stopped and emptied before the new work takes its place.
    if (this != &other) {
        if (m_work) {
            m_work->abandon();
            m_work->release();
        }
        m_work = std::exchange(other.m_work, nullptr);
    }
    return *this;
}

areacut::Drawing::~Drawing()
{
    // A cut never finished: the pieces nobody has started are dropped and those under way
    // waited for, so the facade outlives its use there.
    if (m_work) {
        m_work->abandon();
        m_work->release();
    }
}

areacut::Drawing areacut::begin(Prepared cut, std::unique_ptr<PdfObjCAPI> api, PieceDrawn drawn)
{
    Drawing drawing;
    auto work = std::make_shared<Drawing::Work>();
    // Decided before the next lines move the cut and the facade away, after which neither could be
    // asked.
    const bool elsewhere = drawsOffMainThread(cut) && api;
    work->cut = std::move(cut);
    work->api = std::move(api);
    work->told = std::move(drawn);
    const int count = int(work->cut.pieces.size());
    work->drawn.resize(size_t(count));
    // The result slots and the piece count must be in place before a thread starts, as work uses
    // both at once.
    work->pieces.reset(count);
    // A cut of one piece starts one thread. When the cut has to stay on the calling thread none is
    // started, and finish draws everything itself.
    if (elsewhere)
        for (int i = 0; i < std::min(kCutThreads, count); ++i)
            cutPool().start([work] { work->work(); });
    drawing.m_work = std::move(work);
    return drawing;
}

QList<QVariantMap> areacut::finish(Drawing &drawing)
{
    // The work is taken out of the drawing, so a second call returns an empty list and the
    // destructor finds nothing to abandon.
    const std::shared_ptr<Drawing::Work> work = std::exchange(drawing.m_work, nullptr);
    if (!work)
        return {};
    work->finishHere();
    // The results can be moved out without a lock because finishHere has waited for every piece.
    // They must be taken before release clears the slots. The list is in the form that stack
    // expects.
    QList<QVariantMap> drawn(std::make_move_iterator(work->drawn.begin()),
                             std::make_move_iterator(work->drawn.end()));
    work->release();
    return drawn;
}

QImage PDFPageView::renderAnnotationsFromSubnotesContextToolSize(const QVariantList &comments,
                                                                 QPainter &context,
                                                                 QlModelToolApi *, QSizeF size)
{
    QVariantList boxes, strokes;
    sortInk(comments, &boxes, &strokes);
    return paintInk(boxes, strokes, context, size);
}

QImage PDFPageView::renderAnnotationsOnPageBookmd5TopicidContextToolSize(
    int page, const QString &md5, const QString &topicid, QPainter &context, QlModelTool *tool,
    QSizeF size)
{
    // Without a tool no notes can be looked up: nothing is drawn and the mask returned is null.
    if (!tool)
        return {};
    return renderAnnotationsFromSubnotesContextToolSize(annotationComments(page, md5, topicid, tool),
                                                        context, tool, size);
}

QVariantMap PDFPageView::printPDFToImageApiPageNoRectPathBookmd5TopicidHighlightsTool(
    PdfObjCAPI *api, int page, const QRectF &R, const std::optional<QVariantList> &outline,
    const QString &md5, const QString &topicid, const QVariantList &highlights, QlModelTool *tool)
{
    areacut::Piece piece;
    piece.pageNo = page;
    piece.rect = R;
    piece.outline = outline;
    // A single piece is returned as drawn, without going through stack, so it keeps its own size.
    if (!preparePiece(piece, api, md5, topicid, highlights, tool))
        return {};
    return drawPiece(piece, api);
}

QVariantMap PDFPageView::copyPDFImageAndMaskHighlightsNewLstApiBookmd5TopicidTool(
    const QVariantList &entries, const QVariantList &highlights, QVariantList *newLst,
    PdfObjCAPI *api, const QString &md5, const QString &topicid, QlModelTool *tool)
{
    return areacut::draw(areacut::prepare(entries, highlights, newLst, api, md5, topicid, tool), api);
}

QImage PDFPageView::copyPDFImageHighlightsNewLstApiBookmd5TopicidTool(
    const QVariantList &entries, const QVariantList &highlights, QVariantList *newLst,
    PdfObjCAPI *api, const QString &md5, const QString &topicid, QlModelTool *tool)
{
    return copyPDFImageAndMaskHighlightsNewLstApiBookmd5TopicidTool(entries, highlights, newLst,
                                                                    api, md5, topicid, tool)
        .value(QStringLiteral("image"))
        .value<QImage>();
}

void PDFPageView::drawTextLayerContextRotationBlendColor(const TextLayer &layer, QPainter &context,
                                                         int rotation, bool recolour)
{
    drawTextLayer(context, layer, rotation, recolour, PageTheme::current().textColor);
}

QVariantMap PDFPageView::previewSelectionExApi(const QVariantList &entries, PdfObjCAPI *api)
{
    if (!api)
        return {};
    const long pdf = api->innerHandler();
    QList<QImage> pieces;
    QVariantList newLst;
    int y = 0;
    // A group's piece: the page turned as on the screen, shown inside the group's rectangles
    // and white elsewhere, at 1000 over its longer side kept between 1 and 3.
    auto finish = [&](int page, const QList<QRectF> &group) {
        // The rectangles of a group are joined, and an empty union ends the group without a piece.
        // The margin of 10 is added after that test, because it would make an empty union look
        // like an area.
        QRectF U;
        for (const QRectF &r : group)
            U |= r;
        if (U.isEmpty())
            return;
        U.adjust(-10, -10, 10, 10);
        const QSizeF screen = getPDFScreenSizePdf(page, pdf);
        if (screen.isEmpty())
            return;
        // Screen frame of the page, y measured from the top.
        const QRectF UT = cvtRectToViewPageNoSizePdf(U, page, screen, pdf);
        const double longer = std::max(UT.width(), UT.height());
        if (!(longer > 0))
            return;
        // An area whose longer side is 500 is shown at 2. One of 200 would need 5 and is held at
        // 3, and one of 2000 would need 0.5 and is held at 1, so a piece is never smaller than the
        // page on the screen.
        const double k = std::clamp(1000 / longer, 1.0, 3.0);
        const QSize px(int(std::ceil(UT.width() * k)), int(std::ceil(UT.height() * k)));
        if (px.isEmpty() || px.width() > 16384 || px.height() > 16384)
            return;
        QImage piece(px, QImage::Format_RGB32);
        piece.fill(Qt::white);
        const QImage bitmap = api->copySelToBitmapZoom({{K::pageNo, page}, {K::rect, U}}, k);
        if (!bitmap.isNull()) {
            QPainter p(&piece);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            QPainterPath clip;
            for (const QRectF &r : group) {
                // Clip rectangles are converted in the same frame as UT and then moved and scaled
                // with it, so they sit on the right spots of the bitmap, which covers UT.
                const QRectF v = cvtRectToViewPageNoSizePdf(r, page, screen, pdf);
                clip.addRect(QRectF((v.x() - UT.x()) * k, (v.y() - UT.y()) * k, v.width() * k,
                                    v.height() * k));
            }
            p.setClipPath(clip);
            p.drawImage(QRectF(0, 0, px.width(), px.height()), bitmap);
        }
        // Recorded even if the bitmap was null, since the white piece still takes up its height.
        // The y here is the same running sum that places the pieces in the final picture.
        newLst.append(QVariantMap{{K::rect, U},
                                  {K::pageNo, page},
                                  {K::imgRect, QRectF(0, y, px.width(), px.height())},
                                  {K::rotation, normalized360(api->getPdfRotation(page))}});
        pieces.append(piece);
        y += px.height();
    };
    // Each rectangle grows by half its shorter side. Two lines of text 12 high grow by 6 each, so
    // they belong together when the gap between them is 10 but not when it is 20.
    auto grown = [](const QRectF &r) {
        const double m = std::min(r.width(), r.height()) / 2;
        return r.adjusted(-m, -m, m, m);
    };
    QVariantList all = entries;
    // A closing entry with page 0, which differs from any real page, makes the loop finish the
    // last group. Without it that group would be lost. Page 0 also means "no group yet" at the
    // start, so entries on page 0 yield no piece.
    all.append(QVariantMap{{K::pageNo, 0}, {K::rect, QRectF()}});
    int current = 0;
    QList<QRectF> group;
    QRectF previous;
    for (const QVariant &v : all) {
        const QVariantMap e = v.toMap();
        const int page = e.value(K::pageNo).toInt();
        const QRectF r = e.value(K::rect).toRectF().normalized();
        // Only the entry just before is compared, not the whole group, so the order of the entries
        // decides the grouping. An empty previous rectangle never splits a group.
        const bool apart = !previous.isEmpty() && !grown(r).intersects(grown(previous));
        if (page != current || apart) {
            if (current != 0)
                finish(current, group);
            group.clear();
            current = page;
        }
        previous = r;
        group.append(r);
    }
    if (pieces.isEmpty())
        return {};
    QImage image = pieces.first();
    // One piece is returned as it is. Several are stacked from the left edge, and narrower ones
    // leave white on their right.
    if (pieces.size() > 1) {
        int width = 0;
        for (const QImage &piece : pieces)
            width = std::max(width, piece.width());
        if (width > 16384 || y > 65536)
            return {};
        image = QImage(width, y, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        int top = 0;
        for (const QImage &piece : pieces) {
            p.drawImage(QPoint(0, top), piece);
            top += piece.height();
        }
    }
    return {{QStringLiteral("image"), image}, {K::size, QSizeF(image.size())}, {K::selLst, newLst}};
}

QImage PDFPageView::previewSelectionApi(const QVariantList &entries, PdfObjCAPI *api)
{
    return previewSelectionExApi(entries, api).value(QStringLiteral("image")).value<QImage>();
}

QVariantMap PDFPageView::previewSelectionForNoteEx(QlBookNote *note)
{
    // A note without a valid range, or whose start and end positions are equal, has nothing to
    // preview and gives an empty map.
    if (!note || !note->startpage().isValid() || !note->endpage().isValid() ||
        note->startpos().isNull() || note->endpos().isNull() || note->startpos() == note->endpos())
        return {};
    const std::shared_ptr<PdfObjCAPI> api = PageNoteHosts::pdfApi(note->bookmd5(), note->topicid());
    if (!api)
        return {};
    // This call comes before the selection list is read from the note on the next line, and it
    // works on the note itself, so a preview may change the note's selection data.
    calcUserDataOfNoteApiRequireTextCoords(note, api.get(), true);
    return previewSelectionExApi(selectionData(note).value(K::selLst).toList(), api.get());
}

QImage PDFPageView::previewSelectionForNote(QlBookNote *note)
{
    return previewSelectionForNoteEx(note).value(QStringLiteral("image")).value<QImage>();
}

QVariantMap PDFPageView::previewSelectionAccurateTextSelMode(const QVariantList &entries,
                                                             bool accurate, bool textSelMode)
{
    QRectF U;
    bool onPage = false;
    for (const QVariant &v : entries) {
        const QVariantMap e = v.toMap();
        // Entries on other pages do not widen the rectangle. If none is on this page there is no
        // picture.
        if (e.value(K::pageNo).toLongLong() != m_pageNo)
            continue;
        const QRectF r = e.value(K::rect).toRectF().normalized();
        U = onPage ? U.united(r) : r;
        onPage = true;
    }
    if (!onPage)
        return {};
    const QRectF R = cvtRectToView(U).normalized().adjusted(-10, -10, 10, 10);
    // The rectangle's size on the screen: the page view is drawn zoomed by its scroll view.
    const QSizeF Q = R.size() * zoomFactor();
    // The zoomed size is used only if asked for and not smaller than the view's own. With R 200
    // wide, a zoom of 2.5 gives 500 and k = 2.5, while a zoom of 0.5 keeps 200 and k = 1. The
    // screen's pixel ratio is applied on top of this.
    const QSizeF size = accurate && Q.width() >= R.width() ? Q : R.size();
    const double k = size.width() / R.width();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpr = screen ? screen->devicePixelRatio() : 1.0;
    const QSize px(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr)));
    if (!(k > 0) || px.isEmpty() || px.width() > 16384 || px.height() > 16384)
        return {};

    // The selection's shape, white on black, drawn as the page view draws a selection.
    QImage mask(px, QImage::Format_RGB32);
    // With the ratio set, painters on this image work in logical units. The scale by k and the
    // shift by R's corner are then enough to draw in view coordinates, here and for the page
    // below.
    mask.setDevicePixelRatio(dpr);
    mask.fill(Qt::black);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(k, k);
        p.translate(-R.topLeft());
        SelListDrawing d;
        d.selList = entries;
        d.fillColor = Qt::white;
        d.texSelMode = textSelMode;
        ::drawSelList(&p, excerptGeometry(), d);
    }

    // The page under the rectangle: the shown page image when it is sharp enough and
    // untinted, else the page drawn afresh at the picture's scale.
    QImage page(px, QImage::Format_ARGB32_Premultiplied);
    page.setDevicePixelRatio(dpr);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(k, k);
        p.translate(-R.topLeft());
        p.setClipRect(bounds());
        const bool plain = m_theme.name == QLatin1String("Default");
        // The shown image is good enough only when nothing is enlarged, and usable only under the
        // default theme, whose page is not tinted. In all other cases the engine renders the area.
        if (k <= 1 && plain && !m_backImage.isNull()) {
            p.drawImage(m_plan.imageFrame.isEmpty() ? bounds() : m_plan.imageFrame, m_backImage);
        } else if (auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle)) {
            const QRectF area = R & bounds();
            const QRectF cvt =
                viewRectToCvtSizeMediaRectAngle(area, m_size, m_cvtPageRect, m_rotation);
            const double extent = std::max(cvt.width(), cvt.height());
            if (!area.isEmpty() && extent > 0) {
                // The longer side in device pixels divided by the longer side in page units gives
                // the engine's zoom, whichever way the page is turned. An area 200 wide with k =
                // 2.5 and a ratio of 2 needs 1000 pixels; if that is 100 units of the page, the
                // zoom is 10.
                const double pixels = std::max(area.width(), area.height()) * k * dpr;
                const QImage bitmap = api->copySelToBitmapZoom(
                    {{K::rect, cvt}, {K::pageNo, int(m_pageNo)}}, pixels / extent);
                if (!bitmap.isNull())
                    p.drawImage(area, bitmap);
            }
        }
    }
    // The page shows through the shape only; white around it.
    page.setAlphaChannel(mask);
    QImage image(px, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.drawImage(QPointF(0, 0), page);
    }
    return {{QStringLiteral("image"), image}, {K::rect, R}};
}

void PDFPageView::calcSelList(QlBookNote *note)
{
    if (!note)
        return;
    const bool T = m_reader && m_reader->requireDisplayTextCoords();
    {
        const QVariantMap data = selectionData(note);
        const QVariantList entries = data.value(K::selLst).toList();
        // Selection data already there is kept if its first entry is on the note's start page and,
        // when the reader needs text coordinates, these are present. Then nothing else in the note
        // is touched.
        if (!entries.isEmpty() && entries.first().toMap().value(K::pageNo).toLongLong() ==
                                      note->startpage().toLongLong()) {
            if (!T || data.value(K::hasTextCoords).toBool())
                return;
        }
    }
    // With equal pages and positions there is no range from which to compute a selection.
    if (note->startpage().toLongLong() == note->endpage().toLongLong() &&
        note->startpos() == note->endpos())
        return;
    const std::unique_ptr<PdfObjCAPI> api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
    // A note reaching onto pages past 65,536 while starting on a real page is cut back to one.
    const qint32 sp = qint32(note->startpage().toLongLong());
    const qint32 ep = qint32(note->endpage().toLongLong());
    if (ep >= 65537 && sp <= 65535) {
        const qint32 page = std::min(sp, ep);
        note->setStartpage(page);
        note->setEndpage(page);
        note->setNote_date(QDateTime::currentDateTime());
        // Text and picture belong to the old range. The steps below fill in the text of a text
        // selection only when it is null, and normally cut a picture only when there is none, so
        // both are cleared here.
        note->setHighlight_text(QString());
        note->setHighlight_pic({});
    }
    calcUserDataOfNoteApiRequireTextCoordsStartPosCheck(note, api.get(), T, true);
    QVariantMap data = selectionData(note);
    const bool F = data.value(K::startPosFix).toBool();
    const bool X = data.value(K::texSelMode).toBool();
    auto storeTextHighlight = [&] {
        if (!note->textHighlight().isEmpty())
            return;
        // When T is set the coordinates were already asked for in the main calculation. Otherwise
        // they are fetched now, since the highlights are made from them.
        if (!T)
            calcUserDataOfNoteApiRequireTextCoords(note, api.get(), true);
        textCoordsToHighlightsApi(note, api.get());
    };
    auto applyReplaceText = [&](const QVariant &replace) {
        if (replace.toString().isEmpty())
            return;
        // The selection data is read again because steps since the first read may have changed it.
        // Removing the key makes the replacement apply once, and not at every later call.
        QVariantMap d = selectionData(note);
        d.remove(K::replaceText);
        setSelectionData(note, d);
        note->setHighlight_text(replace.toString());
    };
    if (note->highlight_text().isNull() && X) {
        const QString text = normalizedSelectionText(
            api ? api->copySelToText(data.value(K::selLst).toList()) : QString());
        // Read from the earlier copy of the data and applied last, so that the replacement is the
        // final write to the note's text.
        const QVariant replace = data.value(K::replaceText);
        note->setHighlight_text_title(text);
        storeTextHighlight();
        loadTextHighlightRects(note);
        applyReplaceText(replace);
    }
    // Text selections end here, as they have no picture. An area excerpt that has one also ends
    // here unless F is set, which forces a new cut.
    if (X || (!F && !note->highlight_pic().isEmpty()))
        return;

    data = selectionData(note);
    const QVariantList entries = data.value(K::selLst).toList();
    QString text;
    if (api) {
        api->selReset();
        text = normalizedSelectionText(api->copySelToTextForceFromSelections(entries, true));
    }
    const QVariant replace = data.value(K::replaceText);
    const QVariant replacePicture = data.value(K::replacePic);
    // With F set the note may already have a picture, and its title text is then left alone.
    if (note->highlight_pic().isEmpty())
        note->setHighlight_text_title(text);
    storeTextHighlight();
    auto tool = QlModelTool::sharedInstance();
    if (s_ownPictures > 0) {
        // Its maker sets the picture.
        loadTextHighlightRects(note);
        applyReplaceText(replace);
        if (F) {
            QVariantMap d = selectionData(note);
            d.remove(K::startPosFix);
            setSelectionData(note, d);
            note->setNote_date(QDateTime::currentDateTime());
            if (tool)
                tool->setTopicDirty(note->topicid());
        }
        return;
    }
    QVariantList highlights = tool ? tool->getAnnotationHighlightsOfNote(note) : QVariantList();
    highlights += note->highlights();
    QVariantList newLst;
    PageNotesReader *notesReader = PageNoteHosts::readerFor(this);
    // The open document and topic take precedence; the note's own values serve when there is no
    // reader. They decide whose annotation ink appears in the cut.
    const QString md5 = m_reader ? m_reader->currBookMd5Real() : note->bookmd5();
    const QString topicid = notesReader ? notesReader->currTopicId() : note->topicid();
    const QVariantMap rendered = copyPDFImageAndMaskHighlightsNewLstApiBookmd5TopicidTool(
        entries, highlights, &newLst, api.get(), md5, topicid, tool.get());
    const QImage image = rendered.value(QStringLiteral("image")).value<QImage>();
    const QByteArray png = pngData(image);
    // The picture refers to its image by the hash of the PNG bytes, and the bytes themselves are
    // stored under the same hash further down. newLst records where each piece lies in the image.
    QVariantMap pic{{QStringLiteral("paint"), QlDocIdentity::dataMD5(png)},
                    {K::size, QSizeF(image.size())},
                    {K::selLst, newLst}};
    data = selectionData(note);
    if (data.contains(K::maskRects))
        pic.insert(K::maskRects, data.value(K::maskRects));
    const QImage mask = rendered.value(QStringLiteral("mask")).value<QImage>();
    if (!mask.isNull()) {
        const QByteArray maskPng = pngData(mask);
        if (!maskPng.isEmpty()) {
            const QString hash = QlDocIdentity::dataMD5(maskPng);
            pic.insert(QStringLiteral("mask"), hash);
            if (tool)
                tool->setMediaForHash(maskPng, hash);
        }
    }
    note->setHighlight_pic(pic);
    loadTextHighlightRects(note);
    applyReplaceText(replace);
    // A prepared picture takes the place of the one just cut, once, as its key is removed. This
    // comes before updateMediaList, so that the list is built from the picture the note ends up
    // with.
    if (replacePicture.isValid()) {
        QVariantMap d = selectionData(note);
        d.remove(K::replacePic);
        setSelectionData(note, d);
        note->setHighlight_pic(replacePicture.toMap());
    }
    note->updateMediaList();
    if (tool && !png.isEmpty())
        tool->setMediaForHash(png, pic.value(QStringLiteral("paint")).toString());
    // The flag is cleared only after the new picture is in place; left set, it would have the
    // picture cut again at a later calculation. The new date and the dirty topic mark the note as
    // changed.
    if (F) {
        QVariantMap d = selectionData(note);
        d.remove(K::startPosFix);
        setSelectionData(note, d);
        note->setNote_date(QDateTime::currentDateTime());
        if (tool)
            tool->setTopicDirty(note->topicid());
    }
}
