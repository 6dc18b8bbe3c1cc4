// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// An area excerpt's picture (PDFPageView::copyPDFImageAndMaskHighlightsNewLstApiBookmd5TopicidTool)
// in two steps, so a caller with other work meanwhile can have it drawn elsewhere: prepare reads
// what the cut needs from the store and the view on the main thread (page geometry, the paint
// images, the annotation ink), and draw renders the pieces with the engine, draws the paint
// and ink over them and stacks them. draw may run on any thread, as the page render
// operations do, when drawsOffMainThread says so; it reads nothing but the prepared cut and
// the facade it is given.

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class PdfObjCAPI;
class QlModelTool;

namespace areacut {

struct Paint
{
    QRectF frame;
    QImage image;
};

struct Piece
{
    int pageNo = 0;
    QRectF rect;
    std::optional<QVariantList> outline;
    int rotation = 0;
    double width = 0, height = 0;
    QSize pixels;
    QList<Paint> paints;
    QVariantList textBoxes, strokes;
    // A page borrowed from a linked view: the host answers which, on the main thread.
    bool borrowed = false;
};

struct Prepared
{
    QList<Piece> pieces;
};

Prepared prepare(const QVariantList &entries, const QVariantList &highlights, QVariantList *newLst,
                 PdfObjCAPI *api, const QString &bookmd5, const QString &topicid, QlModelTool *tool);
// Text boxes lay out rich text through the application's text layer, and borrowed pages ask
// the host for their view: both stay on the main thread.
bool drawsOffMainThread(const Prepared &cut);
// {"image", "mask"} as the one-step cut answers; empty when no piece could be cut.
QVariantMap draw(const Prepared &cut, PdfObjCAPI *api);
// The pieces' pictures, one {"image", "mask"} each (empty where a piece could not be cut),
// stacked top to bottom as draw answers them.
QVariantMap stack(const QList<QVariantMap> &pieces);

// draw on threads kept for it while the caller goes on: begin hands the cut over and returns
// at once (off the main thread only when drawsOffMainThread; otherwise finish draws it);
// finish answers the pieces, which stack makes into what draw would answer. Each piece is drawn by the first thread to reach it, the
// caller of finish included, which never waits behind a thread that is busy or starting.
// `drawn`, when given, is told each piece ({"image", "mask"}, empty when it could not be cut)
// with its index, on the thread that drew it, before finish answers. The facade is the cut's
// own (the caller's may be used meanwhile) and is let go of in finish.
using PieceDrawn = std::function<void(int index, const QVariantMap &piece)>;

class Drawing
{
public:
    Drawing();
    Drawing(Drawing &&) noexcept;
    Drawing &operator=(Drawing &&) noexcept;
    ~Drawing();

private:
    struct Work;
    std::shared_ptr<Work> m_work;
    friend Drawing begin(Prepared, std::unique_ptr<PdfObjCAPI>, PieceDrawn);
    friend QList<QVariantMap> finish(Drawing &);
};
Drawing begin(Prepared cut, std::unique_ptr<PdfObjCAPI> api, PieceDrawn drawn = {});
QList<QVariantMap> finish(Drawing &drawing);

} // namespace areacut
