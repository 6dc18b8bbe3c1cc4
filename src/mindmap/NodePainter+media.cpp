// SPDX-License-Identifier: AGPL-3.0-or-later
// A node's pictures (with masks, hot words, strokes and tint) and its comments.
#include "NodePainter.h"

#include "MediaGeometry.h"
#include "MediaImageLoader.h"
#include "MindMapNote.h"
#include "NodePainter_p.h"

#include <db/NoteMediaImageLoader.h>
#include <ink/InkDrawing.h>
#include <ink/SketchHelpers.h>
#include <ink/VectorRenderer.h>
#include <model/QlJsonCompat.h>
#include <model/QlModelToolApi.h>
#include <model/QlStrokeRecord.h>
#include <pageview/PageEditHosts.h>
#include <platform/foundation/FileStamp.h>
#include <platform/foundation/MainThread.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QWaitCondition>

#include <cmath>

namespace mindmap {

namespace {

// False as well when no application object exists. drawHtmlImageComment asks this before it
// blocks, since renders are run on the main thread and a wait there would hold up the very render
// it waits for.
bool onMainThread()
{
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// An image by media hash at a level size, through the drawing's cache.
QImage fetchImage(const DrawParams &p, const QString &hash, const QSize &level)
{
    if (hash.isEmpty())
        return {};
    // A level with a zero or negative side means full size: both sides then go to the loader as 0.
    // An invalid QSize(), as drawPaintComment passes for a page region, takes this way.
    const bool sized = level.width() > 0 && level.height() > 0;
    auto load = [&] {
        return LoadImageFromMediaEx(p.tool, hash, sized, sized ? level.width() : 0,
                                    sized ? level.height() : 0);
    };
    // The cost is what the image holds; an image at full size counts its real bytes too. A
    // picture met by several tiles at once is decoded once.
    return p.cache ? p.cache->findOrMake(hash, level, load) : load();
}

// A picture whose bytes are not here is asked of the cloud sync, from the main thread (tiles
// are drawn on worker threads).
void askForMissingMedia(const QString &noteid, const QString &hash)
{
    // The queued call below needs the application object as its context, so without one nothing is
    // asked.
    if (noteid.isEmpty() || !qApp)
        return;
    // The note id and hash are captured by value because the queued call runs after this function
    // has returned.
    QMetaObject::invokeMethod(qApp, [noteid, hash] { PageEditHosts::checkMediaHash(noteid, hash); },
                              Qt::QueuedConnection);
}

// Stroke lists stored as media, read once per process; `missing` tells a list whose bytes are
// not here.
QVariantList strokesOf(const DrawParams &p, const QVariant &value, bool *missing)
{
    *missing = false;
    // The value comes in two forms: the stroke list itself, which is returned as it is, or a
    // string holding the media hash of a JSON list. Anything else gives no strokes and leaves
    // `missing` false.
    if (value.typeId() == QMetaType::QVariantList)
        return value.toList();
    if (value.typeId() != QMetaType::QString || !p.tool)
        return {};
    const QString hash = value.toString();
    // Tiles are drawn on several threads, so the shared cache is touched only under this mutex.
    // The lock is let go while the media are read and parsed; two threads may then read the same
    // list, and the later insert replaces the earlier one.
    static QMutex mutex;
    static QHash<QString, QVariantList> cache;
    {
        QMutexLocker lock(&mutex);
        if (auto it = cache.constFind(hash); it != cache.constEnd())
            return *it;
    }
    const QByteArray data = p.tool->getMediaFromHash(hash);
    // An empty answer is not cached, so a later drawing looks again and finds the bytes once they
    // have arrived. An empty hash is not reported as missing, as there is nothing to ask for.
    if (data.isEmpty()) {
        *missing = !hash.isEmpty();
        return {};
    }
    const QVariantList list = QlJsonCompat::arrayFromJSONData(data).toList();
    QMutexLocker lock(&mutex);
    // The check comes before the insert, so the cache holds at most 1025 lists; the next new one
    // empties it first. Callers hold their own copy of a list, so clearing takes nothing from
    // them.
    if (cache.size() > 1024)
        cache.clear();
    cache.insert(hash, list);
    return list;
}

// What the layers of one picture share: its stored values and its size as drawn, in the painter's
// units with the origin at the picture's top left. The drawing functions below expect the painter
// to be translated there already.
struct Picture
{
    QVariantMap dict;
    double w = 0;
    double h = 0;
    // Set once the image has been painted. drawStrokes reads it for the shadow and the opacity of
    // its strokes, so the image has to be drawn before them.
    bool imageDrawn = false;
    QString noteid; // whose media are asked of the cloud sync when they are not here
};

// A picture's image, asked of the cloud sync when its bytes are not here; the next drawing
// after they arrive finds them.
QImage fetchOrAsk(const DrawParams &p, const Picture &pic, const QString &hash, const QSize &level)
{
    // The sync is asked again at each drawing for as long as the image stays null. A null image
    // with an empty hash means the note has no such picture, and nothing is asked.
    QImage image = fetchImage(p, hash, level);
    if (image.isNull() && !hash.isEmpty() && p.tool)
        askForMissingMedia(pic.noteid, hash);
    return image;
}

// Underlines and tints each hot word. Rectangles are stored as fractions of the picture: (0.25,
// 0.5, 0.5, 0.1) on a picture 400 by 200 becomes x 100, y 100, width 200, height 20.
void drawHotWords(NodeDrawing &d, const Picture &pic, const QVariantList &hotwords)
{
    QPainter &g = d.g;
    for (const QVariant &v : hotwords) {
        const QVariantMap e = v.toMap();
        const int idx = e.value(QStringLiteral("colorIndex")).toInt();
        // Indexes 1 to 3 pick their own colour; any other value, a missing one included, falls
        // back to entry 0 and so stays inside the palette array.
        const QColor k = d.p.palette->titleLink[(idx >= 1 && idx <= 3) ? idx : 0];
        for (const QVariant &rv : e.value(QStringLiteral("rectList")).toList()) {
            const QRectF u = rv.toRectF();
            const QRectF r(u.x() * pic.w, u.y() * pic.h, u.width() * pic.w, u.height() * pic.h);
            g.setPen(QPen(k, 3));
            g.drawLine(r.bottomLeft(), r.bottomRight());
            g.setCompositionMode(QPainter::CompositionMode_ColorDodge);
            g.fillRect(r, withAlpha(k, 0.5));
            // The mode is put back by hand because this function does not save the painter; left
            // on ColorDodge, the next rectangle's line and the later layers would blend wrongly.
            g.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
    }
}

// Draws the pen strokes kept with a picture. Their points are in the units of the picture's stored
// size, so the painter is scaled from that size to the drawn one; without a stored size they are
// drawn unscaled.
void drawStrokes(NodeDrawing &d, const Picture &pic)
{
    const QVariant stored = pic.dict.value(QStringLiteral("strokes"));
    bool missing = false;
    const QVariantList strokes = strokesOf(d.p, stored, &missing);
    if (strokes.isEmpty()) {
        if (missing)
            askForMissingMedia(pic.noteid, stored.toString());
        return;
    }
    QPainter &g = d.g;
    const QSizeF size = pic.dict.value(QStringLiteral("size")).toSizeF();
    g.save();
    g.setRenderHint(QPainter::Antialiasing);
    if (size.width() > 0 && size.height() > 0)
        g.scale(pic.w / size.width(), pic.h / size.height());
    // z is the level of detail, first in map units and then, divided by the picture's scale q, in
    // the strokes' own units. A clip 1024 wide at screenScale 2 gives 1; a picture drawn at half
    // its stored width has q = 0.5, so z becomes 2 and the strokes may be drawn more coarsely.
    double z = d.p.clip.width() / (512 * double(d.p.screenScale));
    const double q = size.width() > 0 ? pic.w / size.width() : 0;
    if (q > 0)
        z /= q;
    const VectorRenderer renderer;
    const bool cloze = d.c.emphasisAsCloze;
    for (const QVariant &sv : strokes) {
        const QVariantMap stroke = sv.toMap();
        QVector<QPointF> points = QlStrokeRecord::points(stroke);
        QVector<double> weights = QlStrokeRecord::weights(stroke);
        // Each point needs its own weight, so a record whose two lists differ in length is passed
        // over and the other strokes are still drawn.
        if (points.isEmpty() || points.size() != weights.size())
            continue;
        QColor color = QlStrokeRecord::colorFromString(stroke.value(QStringLiteral("color")).toString());
        const double alpha = color.alphaF();
        // Long strokes are thinned with a tolerance that grows with z: at z = 2 it is 0.2 stroke
        // units. Strokes of 64 points or fewer, sync drawings and an empty clip (z = 0) keep all
        // their points.
        if (points.size() > 64 && !d.p.sync && z > 0) {
            ink::WeightedPoints thin = ink::simplifyPointsAndWeights(points, weights, 0.1 * z);
            points = std::move(thin.points);
            weights = std::move(thin.weights);
        }
        if (strokeHasShadow(alpha, pic.imageDrawn)) {
            // A translucent stroke over a picture gets a small shadow so it stays legible.
            QColor shadow = withAlpha(d.p.palette->darkBookHeader, 0.3);
            QPainterPath path;
            path.addPolygon(QPolygonF(points));
            g.save();
            g.translate(2, 2);
            // The shadow is a plain line of one width, the first point's, moved by 2 units each
            // way. It is painted before the stroke so that it lies beneath it.
            QPen pen(shadow, weights.isEmpty() ? 1 : weights.first());
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            g.strokePath(path, pen);
            g.restore();
        }
        // The shadow test above and this call both take the stored alpha; the colour is changed
        // only now, after both have been worked out from it.
        color.setAlphaF(float(strokeDrawAlpha(alpha, pic.imageDrawn, cloze)));
        renderer.renderWeightedCatmullRom(points, weights, &g, color, true, true, 2 * z);
    }
    g.restore();
}

// The ink drawing over a picture, as the overlay inkDrawingOverlay gives.
void drawInk(NodeDrawing &d, const Picture &pic)
{
    const QString hash = pic.dict.value(QStringLiteral("drawing")).toString();
    if (hash.isEmpty() || pic.w <= 0 || pic.h <= 0)
        return;
    // z is the tile's width in map units and sets how finely the ink is rendered: a wider clip
    // gives a coarser overlay. Sync drawings and an empty clip use 512, which also keeps z above
    // zero as inkDrawingOverlay requires.
    const double z = d.p.sync ? 512 : (d.p.clip.width() > 0 ? d.p.clip.width() : 512);
    bool missing = false;
    const QImage image = inkDrawingOverlay(d.p.tool, hash, pic.w, pic.h, z, d.c.emphasisAsCloze, &missing);
    if (missing)
        askForMissingMedia(pic.noteid, hash);
    if (image.isNull())
        return;
    d.g.save();
    d.g.setRenderHint(QPainter::SmoothPixmapTransform);
    d.g.drawImage(QRectF(0, 0, pic.w, pic.h), image);
    d.g.restore();
}

// Multiplies the palette's blend colour over everything painted so far in the area, so it comes
// after image, strokes and ink. An opaque white blend changes nothing. The mode is set back
// because the painter is not saved here.
void drawTint(NodeDrawing &d, double w, double h)
{
    d.g.setCompositionMode(QPainter::CompositionMode_Multiply);
    d.g.fillRect(QRectF(0, 0, w, h), d.p.palette->highlightBlend);
    d.g.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Draws the masks over a picture, from rectangles stored as fractions of it. Callers do this after
// the tint so that the masks keep their own colours.
void drawMaskRects(NodeDrawing &d, const Picture &pic, const QVariantList &rects)
{
    QPainter &g = d.g;
    const QRectF area(0, 0, pic.w, pic.h);
    for (const QVariant &v : rects) {
        const QVariantMap e = v.toMap();
        const QRectF u = e.value(QStringLiteral("rect")).toRectF();
        // The part outside the picture is cut off; a mask that lies wholly outside becomes empty
        // and is skipped.
        const QRectF r = QRectF(u.x() * pic.w, u.y() * pic.h, u.width() * pic.w,
                                u.height() * pic.h) & area;
        if (r.isEmpty())
            continue;
        QPen pen(d.p.palette->maskStroke, 3);
        // Dash lengths are counted in pen widths, so at width 3 this means 10 units on and 3 off.
        pen.setDashPattern({10.0 / 3, 3.0 / 3});
        g.save();
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(pen);
        QPainterPath rounded;
        rounded.addRoundedRect(r, 5, 5);
        // A mask over text is just a dashed underline until the cloze test is on, when it is
        // filled too. Other masks are filled and outlined in either case.
        if (e.value(QStringLiteral("isText")).toBool()) {
            g.drawLine(r.bottomLeft(), r.bottomRight());
            if (d.c.emphasisAsCloze)
                g.fillPath(rounded, d.maskFill);
        } else {
            g.fillPath(rounded, d.maskFill);
            g.strokePath(rounded, pen);
        }
        g.restore();
    }
}

} // namespace

// Draws a node's excerpt picture with its layers and answers the height it takes, 40 units of
// spacing included. The order matters: the image sets imageDrawn for the strokes, the tint must
// cover image, strokes and ink, and the masks go on last.
double drawExcerptPicture(NodeDrawing &d, double cursorY)
{
    const NodeContent &c = d.c;
    Picture pic;
    pic.dict = c.highlightPic();
    pic.noteid = c.noteid;
    const QSizeF size = pic.dict.value(QStringLiteral("size")).toSizeF();
    const double cw = d.innerWidth - 96;
    // The picture fills the width between the 48-unit margins but is enlarged at most twice. With
    // cw = 800, a picture 1000 wide is scaled by 0.8, and one 300 wide by 2 to 600 instead of
    // 2.67. Without a stored width the scale is 0 and the function answers 40.
    const double k = size.width() > 0 ? std::min(cw / size.width(), 2.0) : 0;
    pic.w = size.width() * k;
    pic.h = size.height() * k;
    const float s = d.p.screenScale;
    const QSize level = levelSizeForImageSize(QSizeF(pic.w * s, pic.h * s), QSizeF(pic.w, pic.h),
                                              d.p.clip.size(), d.p.sync, s);
    const QImage image = fetchOrAsk(d.p, pic, pic.dict.value(QStringLiteral("paint")).toString(), level);
    QImage mask;
    // The mask picture is fetched in a cloze test only, at the same level as the image it covers.
    if (c.emphasisAsCloze && pic.dict.contains(QStringLiteral("mask")))
        mask = fetchOrAsk(d.p, pic, pic.dict.value(QStringLiteral("mask")).toString(), level);
    QPainter &g = d.g;
    g.save();
    g.translate(48, cursorY);
    // This second save holds the clip for image, mask and video icon alone. It is undone before
    // the hot words, strokes and ink, which may reach past the picture's edge.
    g.save();
    g.setClipRect(QRectF(0, 0, pic.w, pic.h), Qt::IntersectClip);
    g.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!image.isNull()) {
        g.drawImage(QRectF(0, 0, pic.w, pic.h), image);
        pic.imageDrawn = true;
    }
    if (!mask.isNull())
        g.drawImage(QRectF(0, 0, pic.w, pic.h), mask);
    if (c.videoNote)
        drawIcon(g, QStringLiteral("video"), QRectF(pic.w - 80, 0, 80, 80),
                 withAlpha(d.p.palette->tint, 0.3));
    g.restore();
    drawHotWords(d, pic, c.highlightHotwords());
    drawStrokes(d, pic);
    drawInk(d, pic);
    drawTint(d, pic.w, pic.h);
    // Question mode veils the picture with the background colour. The veil comes before the mask
    // rectangles, so these stay at full strength.
    if (d.s.look->flags.questionMode)
        g.fillRect(QRectF(0, 0, pic.w, pic.h), withAlpha(d.p.palette->background, 0.3));
    drawMaskRects(d, pic, c.maskRects());
    g.restore();
    return pic.h + 40;
}

// ---- Comments --------------------------------------------------------------------------------

QString richCommentImagePath(const QString &html, const QString &text, double c)
{
    // The name joins a digest of the content with the width cut to a whole number, since the same
    // comment wraps to another height at another width. Widths 600.2 and 600.9 share one file.
    // Without a cache folder the path is empty, which callers take as no file.
    const QString folder = MediaImageLoader::cacheFolder();
    if (folder.isEmpty())
        return {};
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash((html + text).toUtf8(), QCryptographicHash::Md5).toHex());
    return QDir(folder).filePath(QStringLiteral("%1_%2.png").arg(digest).arg(int(c)));
}

// Cuts the empty band below a rendered page's content and leaves as much space under the content
// as there is above it. The image comes back unchanged when there is nothing to cut.
QImage trimRichCommentBand(const QImage &image)
{
    const int w = image.width(), h = image.height();
    if (w <= 0 || h <= 1)
        return image;
    // Converted to 32-bit ARGB so that each row can be read as QRgb values, whatever format the
    // renderer gave.
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    auto at = [&img](int x, int y) {
        return reinterpret_cast<const QRgb *>(img.constScanLine(y))[x];
    };
    // A page shrunk to fit the band's height leaves the band's right edge clear: the content
    // fills the height then.
    bool rightClear = true;
    for (int y = 0; y < h && rightClear; ++y)
        rightClear = qAlpha(at(w - 1, y)) == 0;
    if (rightClear)
        return image;
    // The bottom left pixel stands for the page's background; a row counts as plain when every
    // pixel in it equals that one exactly.
    const QRgb back = at(0, h - 1);
    auto plain = [&](int y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (row[x] != back)
                return false;
        return true;
    };
    int bottom = h - 1;
    while (bottom >= 0 && plain(bottom))
        --bottom;
    if (bottom < 0)
        return image; // nothing drawn on the page: no content to fit
    int top = 0;
    // Stops at `bottom` at the latest, so content of a single row leaves top equal to bottom.
    while (top < bottom && plain(top))
        ++top;
    // In an image 1000 high with content in rows 20 to 299, bottom is 299 and top is 20, so 320
    // rows are kept: 20 blank, the content, and 20 blank again. Content that reaches the last row
    // keeps the full height.
    const int kept = std::min(h, bottom + 1 + top);
    return kept < h ? image.copy(0, 0, w, kept) : image;
}

// The height a rendered comment takes at width c, from the proportions of its PNG: a file of 1200
// by 300 pixels at c = 600 gives 150. No value means there is no usable render yet.
std::optional<double> renderedRichCommentHeight(const QString &html, const QString &text, double c)
{
    const QString path = richCommentImagePath(html, text, c);
    if (path.isEmpty())
        return std::nullopt;
    // A picture's size is read from its header once and kept while its file stands as it was
    // read (where every measure of the node read it again); a file written again has another
    // stamp and is read again, and a file gone counts as not rendered. Past the bound the kept
    // sizes are let go and read again as they are asked for.
    struct Kept
    {
        FileStamp stamp;
        QSize size;
    };
    constexpr qsizetype kKeptSizes = 4096;
    static QMutex mutex;
    static QHash<QString, Kept> sizes;
    // One stat a measure (a picture saved again is a new file, or one of another time).
    const FileStamp stamp = fileStampOf(path);
    // Forgetting the size of a file that is gone keeps the table from holding entries for deleted
    // renders.
    if (!stamp.exists) {
        QMutexLocker lock(&mutex);
        sizes.remove(path);
        return std::nullopt;
    }
    QSize size;
    {
        QMutexLocker lock(&mutex);
        // A size counts only with the stamp it was read under; otherwise `size` stays empty and
        // the header is read below.
        if (auto it = sizes.constFind(path); it != sizes.constEnd() && it->stamp == stamp)
            size = it->size;
    }
    if (size.isEmpty()) {
        // Read outside the lock so that a slow disk does not hold up other threads' measures; two
        // threads may read the same header, with the same result.
        size = QImageReader(path).size();
        QMutexLocker lock(&mutex);
        // An unreadable picture is not remembered, so the next measure tries it again. Leaving
        // here also keeps the division below from meeting a zero width.
        if (size.width() <= 0 || size.height() <= 0) {
            sizes.remove(path);
            return std::nullopt;
        }
        if (sizes.size() >= kKeptSizes)
            sizes.clear();
        sizes.insert(path, {stamp, size});
    }
    return c * size.height() / size.width();
}

namespace {

// Looks up what was measured for a comment's text; null when nothing was. The pointer leads into
// the node's heightMap and holds only while that map is unchanged.
const CommentEntry *entryFor(const NodeContent &c, const QString &key)
{
    auto it = c.heightMap.constFind(key);
    return it == c.heightMap.constEnd() ? nullptr : &*it;
}

// Rendered rich comments: the file cache, the requests in flight and the wait for them.
class RichImages
{
public:
    // One instance for the process, so that all drawing threads see the same set of renders in
    // flight and a comment met by several tiles is rendered once.
    static RichImages &shared()
    {
        static RichImages instance;
        return instance;
    }

    // The PNG of a rendered comment, or a null image.
    QImage fromFile(const QString &path)
    {
        if (path.isEmpty() || !QFileInfo::exists(path))
            return {};
        return QImage(path);
    }

    // Asks the registered renderer (on the main thread) unless that file is already on its
    // way. Answers false when no renderer is registered.
    // A render of a comment without a stored size (full screen) is saved without the page's
    // empty band below its content, and the views waiting for it are told its height may
    // have changed.
    bool request(const RichCommentRenderer::Request &req, const QString &path,
                 std::weak_ptr<TileInvalidator> view, const QRectF &frame)
    {
        // The shared pointer is captured by the call below and keeps the renderer alive until that
        // call has run, even if another is installed meanwhile.
        std::shared_ptr<RichCommentRenderer> renderer = RichCommentRenderer::installed();
        if (!renderer)
            return false;
        {
            QMutexLocker lock(&m_mutex);
            // The first to ask for a path marks it pending and goes on to start the render. Later
            // ones just add their view and answer true, which tells the caller that it can wait
            // for the path.
            if (!m_pending.contains(path)) {
                m_pending.insert(path);
            } else {
                if (auto v = view.lock())
                    m_waitingViews[path].push_back({view, frame});
                return true;
            }
            if (view.lock())
                m_waitingViews[path].push_back({view, frame});
        }
        // The lock has been released by now. A renderer that answers at once enters finished(),
        // which takes the same non-recursive mutex and would otherwise block for good.
        runOnMainThread(QCoreApplication::instance(), [this, renderer, req, path] {
            const bool fits = req.fullScreen;
            renderer->render(req, [this, path, fits](const QImage &image) {
                finished(path, fits ? trimRichCommentBand(image) : image, fits);
            });
        });
        return true;
    }

    // Waits until the file's render has ended or the deadline passed.
    void wait(const QString &path, std::chrono::steady_clock::time_point deadline)
    {
        QMutexLocker lock(&m_mutex);
        // m_done is shared by all paths, so a wake-up may belong to another render; the loop
        // checks its own path again and waits for what is left of the time. A path that is not
        // pending returns at once.
        while (m_pending.contains(path)) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return;
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            m_done.wait(&m_mutex, QDeadlineTimer(ms.count()));
        }
    }

private:
    struct Waiter
    {
        // Weak, so that a request does not keep a closed view alive; finished() skips those that
        // are gone.
        std::weak_ptr<TileInvalidator> view;
        QRectF frame;
    };

    // Ends a request, whether or not it gave an image. The file is written before the path leaves
    // m_pending, so that a thread woken from wait() finds it; a failed render is released as well
    // and may be asked for again.
    void finished(const QString &path, const QImage &image, bool measured)
    {
        if (!image.isNull() && !QFileInfo::exists(path)) {
            // QSaveFile puts the file in place at commit(), so a tile reading the path meanwhile
            // does not meet half a PNG.
            QSaveFile file(path);
            if (file.open(QIODevice::WriteOnly) && image.save(&file, "PNG"))
                file.commit();
        }
        std::vector<Waiter> waiters;
        {
            QMutexLocker lock(&m_mutex);
            m_pending.remove(path);
            // The waiters are taken out under the lock but told after it is released, since a view
            // that redraws may call request() again.
            waiters = m_waitingViews.take(path);
            m_done.wakeAll();
        }
        for (const Waiter &w : waiters)
            if (auto v = w.view.lock()) {
                // Only a full-screen render can change a comment's height, so only then is the
                // view told to take its measure; otherwise repainting the frame is enough.
                if (measured && !image.isNull())
                    v->richCommentRendered(w.frame);
                else
                    v->invalidateMapRect(w.frame);
            }
    }

    // Guards m_pending and m_waitingViews, and is the mutex that m_done waits with.
    QMutex m_mutex;
    QWaitCondition m_done;
    QSet<QString> m_pending;
    QHash<QString, std::vector<Waiter>> m_waitingViews;
};

// The private folder the media of one rich comment are written to for its renderer; only
// media whose hash is 32 lower-case hexadecimal digits are written, under that hash.
QString writeCommentResources(const DrawParams &p, const QString &digest, const QVariantList &media)
{
    // One temporary folder for the process, with a subfolder for each comment's digest; Qt removes
    // it when the object is destroyed at exit.
    static QTemporaryDir root;
    if (!root.isValid())
        return {};
    const QString folder = QDir(root.path()).filePath(digest);
    QDir().mkpath(folder);
    for (const QVariant &v : media) {
        const QString hash = v.toMap().value(QStringLiteral("hash")).toString();
        // The hash becomes a file name, so anything but a plain hash is left out and cannot lead
        // to a path outside the folder.
        if (!isSafeMediaHash(hash) || !p.tool)
            continue;
        const QString path = QDir(folder).filePath(hash);
        // A file is named by the hash of its content, so one that is there already need not be
        // written again.
        if (QFileInfo::exists(path))
            continue;
        const QByteArray data = p.tool->getMediaFromHash(hash);
        if (data.isEmpty())
            continue;
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size())
            file.commit();
    }
    return folder;
}

// Draws an HTML comment from its rendered PNG, asking for the render when the file is not there.
// The answer is the measured height plus 20 with or without a picture, so the comments below do
// not move while a render is under way.
double drawHtmlImageComment(NodeDrawing &d, const QVariantMap &cm, double cw, double y)
{
    const QString text = cm.value(QStringLiteral("text")).typeId() == QMetaType::QString
                             ? cm.value(QStringLiteral("text")).toString()
                             : QString();
    const CommentEntry *entry = entryFor(d.c, text);
    const double h = entry ? entry->height : 0;
    const QString html = cm.value(QStringLiteral("html")).toString();
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash((html + text).toUtf8(), QCryptographicHash::Md5).toHex());
    const QString path = richCommentImagePath(html, text, cw);
    RichImages &rich = RichImages::shared();
    QImage image = rich.fromFile(path);
    // A sync drawing uses a file that is there but never asks for a render.
    if (image.isNull() && !d.p.sync && !path.isEmpty()) {
        RichCommentRenderer::Request req;
        req.html = html;
        req.text = text;
        req.commentTag = cm.value(QStringLiteral("tag")).toString();
        req.mediaList = cm.value(QStringLiteral("medialst")).toList();
        const RichRenderSize size =
            richCommentRenderSize(cm.contains(QStringLiteral("htmlSize")),
                                  cm.value(QStringLiteral("htmlSize")).toSizeF(), cw, h);
        req.outputSize = size.output;
        req.scaleFactor = size.scale;
        req.fullScreen = size.fullScreen;
        // With a view, the drawing goes on and the view is told later. Without one, nobody would
        // repaint, so a worker thread waits for the picture; the main thread must not, as it has
        // to run the render.
        const bool waits = !d.p.view && !onMainThread();
        if (RichCommentRenderer::installed()) {
            req.resourcePath = writeCommentResources(d.p, digest, req.mediaList);
            const bool asked = rich.request(req, path, d.p.view, d.frameAbs);
            // Only a drawing off the main thread without a view waits, and all its comments
            // share one 15-second budget.
            if (asked && waits && d.p.renderDeadline) {
                auto &deadline = *d.p.renderDeadline;
                // A zero time point means the budget has not started. The first waiting comment
                // starts it: if its render takes 9 seconds, the remaining comments of this drawing
                // have 6 between them.
                if (deadline == std::chrono::steady_clock::time_point())
                    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
                rich.wait(path, deadline);
                image = rich.fromFile(path);
            }
        }
    }
    if (!image.isNull() && image.width() > 0) {
        // The height follows the picture's proportions, while the clip holds it to the measured h:
        // 1200 by 900 pixels at cw = 600 is drawn 450 high, and with h = 400 the last 50 are cut
        // off.
        const double drawn = image.height() * cw / image.width();
        QPainter &g = d.g;
        g.save();
        g.translate(0, y);
        g.setClipRect(QRectF(0, 0, cw, h), Qt::IntersectClip);
        g.setRenderHint(QPainter::SmoothPixmapTransform);
        g.drawImage(QRectF(0, 0, cw, drawn), image);
        drawTint(d, cw, drawn);
        g.restore();
    }
    return h + 20;
}

// The preview box of a draft map inside a link comment, at y; answers its height.
double drawDraftPreview(NodeDrawing &d, const QString &noteid, double w, double y)
{
    const double o = draftPreviewHeight(w);
    QImage thumb;
    // A thumbnail is asked for only when a view is there to receive it, and not for a clip wider
    // than 4096 units. Until one is ready, the box shows the icon instead.
    if (d.p.clip.width() <= 4096 && !d.p.sync && d.p.view && d.p.draftPreviews) {
        // Asked for at twice the box's size each way, for sharpness when zoomed in.
        if (auto source = DraftImageSource::installed())
            thumb = source->queryDraftImage(noteid, QSize(int(2 * w), int(2 * o)), d.p.view);
    }
    QPainter &g = d.g;
    g.save();
    g.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    const QRectF r(0, y, w, o);
    box.addRoundedRect(r, 30, 30);
    g.fillPath(box, blendColors(d.p.palette->highlightBlend, d.textColor, 0.9));
    if (!thumb.isNull()) {
        g.setClipPath(box, Qt::IntersectClip);
        g.drawImage(r, thumb);
    } else {
        drawIcon(g, QStringLiteral("idea"),
                 QRectF(r.center() - QPointF(60, 60), QSizeF(120, 120)), d.p.palette->tint);
    }
    g.restore();
    return o;
}

// The bar stands at x = -19, in the margin left of the comment, and runs from 0 to h, so the
// painter must already be moved to the comment's top.
void drawLinkBar(NodeDrawing &d, double h)
{
    QPen bar(blendColors(d.textColor, d.p.palette->highlightBlend, 0.1), 3);
    bar.setCapStyle(Qt::FlatCap);
    d.g.setPen(bar);
    d.g.drawLine(QPointF(-19, 0), QPointF(-19, h));
}

void drawArrowMark(NodeDrawing &d, const QRectF &r)
{
    d.g.save();
    d.g.setRenderHint(QPainter::Antialiasing);
    d.g.setPen(Qt::NoPen);
    d.g.setBrush(d.p.palette->tintForSelected);
    d.g.drawEllipse(r);
    d.g.restore();
    drawIcon(d.g, QStringLiteral("rightfill50"), r, d.p.palette->tintForDarkBackground);
}

// Draws a comment that links to another note, as text or as that note's picture, and answers the
// height used. Kind 1 adds a draft preview below, kind 2 gives up 30 units of width for the arrow
// mark, and kind 0 gets the bar at its left.
double drawLinkComment(NodeDrawing &d, const QVariantMap &cm, int kind, double cw, double y)
{
    const bool plain = kind == 2, draft = kind == 1;
    const double w = plain ? cw - 30 : cw;
    const QString qtext = cm.value(QStringLiteral("q_htext")).toString();
    const QString noteid = cm.value(QStringLiteral("noteid")).toString();
    QPainter &g = d.g;
    // Text is chosen when there is no picture, or when the look puts text first and there is some.
    const bool textForm = !cm.contains(QStringLiteral("q_hpic")) ||
                          (d.s.look->flags.textFirst && !qtext.isEmpty());
    if (textForm) {
        // With neither picture nor text nothing is drawn and the comment takes no space, not even
        // the 20 units of spacing.
        if (!cm.contains(QStringLiteral("q_htext")))
            return 0;
        const CommentEntry *entry = entryFor(d.c, qtext);
        const double h = entry ? entry->height : 0;
        // The entry's height already includes the preview. With h = 300 and o = 180 the text gets
        // the upper 120 units and the preview starts at 120.
        const double o = draft ? draftPreviewHeight(w) : 0;
        g.save();
        g.translate(0, y);
        if (kind == 0 && !qtext.isEmpty()) {
            g.save();
            g.setRenderHint(QPainter::Antialiasing);
            QPainterPath back;
            back.addRoundedRect(QRectF(-10, -2, cw + 20, h + 4), 5, 5);
            g.fillPath(back, d.s.look->groupMode ? QColor(Qt::transparent) : d.p.palette->highlightBlend);
            g.restore();
            drawLinkBar(d, h);
        }
        const double size = entry && entry->fontSize > 0 ? entry->fontSize : d.s.highlightFontSize();
        const QFont font = fontNamed(d.p.env->highlightFontName, size);
        const AttributedString shown =
            entry && entry->hasAttrString ? entry->attrString : AttributedString(qtext);
        drawText(g, shown, font, d.textColor, QRectF(0, 0, w, h - o));
        if (plain && !d.p.sync)
            drawArrowMark(d, QRectF(w, (h - 50) / 2, 50, 50));
        if (draft)
            drawDraftPreview(d, noteid, w, h - o);
        g.restore();
        return h + 20;
    }
    Picture pic;
    pic.dict = cm.value(QStringLiteral("q_hpic")).toMap();
    pic.noteid = noteid;
    const QSizeF size = pic.dict.value(QStringLiteral("size")).toSizeF();
    // Unlike the excerpt, a linked picture fills the width however small it is, without the limit
    // of twice its size.
    pic.w = w;
    pic.h = size.width() > 0 ? size.height() * w / size.width() : 0;
    const QSize level = levelSizeForImageSize(size, QSizeF(pic.w, pic.h), d.p.clip.size(), d.p.sync,
                                              d.p.screenScale);
    const QImage image = fetchOrAsk(d.p, pic, pic.dict.value(QStringLiteral("paint")).toString(), level);
    QImage mask;
    if (d.c.emphasisAsCloze && pic.dict.contains(QStringLiteral("mask")))
        mask = fetchOrAsk(d.p, pic, pic.dict.value(QStringLiteral("mask")).toString(), level);
    // Hot words, masks and the video flag come from the linked note's own values, not from the
    // comment. A note that is not in the map gives an empty one, and none of these are drawn.
    const QVariantMap linked = d.c.lnkMap().value(noteid);
    g.save();
    g.translate(0, y);
    if (kind == 0)
        drawLinkBar(d, pic.h);
    if (!image.isNull()) {
        g.save();
        g.setRenderHint(QPainter::SmoothPixmapTransform);
        g.drawImage(QRectF(0, 0, pic.w, pic.h), image);
        if (!mask.isNull())
            g.drawImage(QRectF(0, 0, pic.w, pic.h), mask);
        if (linked.value(QStringLiteral("videoNote")).toBool())
            drawIcon(g, QStringLiteral("video"), QRectF(pic.w - 80, 0, 80, 80),
                     withAlpha(d.p.palette->tint, 0.3));
        g.restore();
        pic.imageDrawn = true;
        drawHotWords(d, pic, linked.value(QStringLiteral("highlightHotwords")).toList());
    }
    if (plain && !d.p.sync)
        drawArrowMark(d, QRectF(w, (pic.h - 50) / 2, 50, 50));
    drawStrokes(d, pic);
    drawInk(d, pic);
    drawTint(d, pic.w, pic.h);
    drawMaskRects(d, pic, linked.value(QStringLiteral("maskRects")).toList());
    double o = 0;
    // The painter is already moved by y, so the preview's place is counted from the picture's top.
    if (draft)
        o = drawDraftPreview(d, noteid, w, pic.h);
    g.restore();
    return pic.h + o + 20;
}

// Draws a picture comment, either a hand-drawn one with strokes and ink or a ready picture of a
// page region, and answers its height plus 20.
double drawPaintComment(NodeDrawing &d, const QVariantMap &cm, double cw, double y)
{
    QPainter &g = d.g;
    const bool hasPaint = cm.contains(QStringLiteral("paint"));
    QSizeF size = cm.value(QStringLiteral("size")).toSizeF();
    const bool region = cm.contains(QStringLiteral("pdf_rect"));
    if (region)
        size = paintNotePaddedSize(size);
    double w = size.width(), h = size.height();
    // Wider pictures shrink to the column: 1200 by 600 at cw = 600 becomes 600 by 300. Narrower
    // ones keep their size, but a comment without a picture is stretched to the full width to give
    // its strokes room.
    if (w > cw || !hasPaint) {
        h = w > 0 ? h * cw / w : 0;
        w = cw;
    }
    // Heights end at 5000. A page region is limited in height alone, while a picture keeps its
    // proportions: 600 by 10000 becomes 300 by 5000.
    if (region) {
        h = std::min(h, 5000.0);
    } else if (h > 5000) {
        w = 5000 * w / h;
        h = 5000;
    }
    Picture pic;
    pic.dict = cm;
    pic.noteid = d.c.noteid;
    pic.w = w;
    pic.h = h;
    g.save();
    g.translate(0, y);
    if (region) {
        // The page region's ready picture; the page itself is rendered by the document pane.
        const QString ready = cm.value(QStringLiteral("paintPdfAll")).toString();
        // Fetched at full size and without asking the sync. When it is not there, the space is
        // kept but left empty.
        const QImage image = fetchImage(d.p, ready, QSize());
        if (!image.isNull()) {
            g.setRenderHint(QPainter::SmoothPixmapTransform);
            g.drawImage(QRectF(0, 0, w, h), image);
            drawTint(d, w, h);
        }
        g.restore();
        return h + 20;
    }
    // White paper under everything, so that strokes without a picture, or a picture with clear
    // parts, do not show the node's colour.
    g.fillRect(QRectF(0, 0, w, h), Qt::white);
    if (hasPaint) {
        const QSize level = levelSizeForImageSize(size, QSizeF(w, h), d.p.clip.size(), d.p.sync,
                                                  d.p.screenScale);
        const QImage image = fetchOrAsk(d.p, pic, cm.value(QStringLiteral("paint")).toString(), level);
        if (!image.isNull()) {
            g.save();
            g.setRenderHint(QPainter::SmoothPixmapTransform);
            g.drawImage(QRectF(0, 0, w, h), image);
            g.restore();
            pic.imageDrawn = true;
        }
    }
    drawStrokes(d, pic);
    drawInk(d, pic);
    drawTint(d, w, h);
    g.restore();
    return h + 20;
}

} // namespace

// Draws the node's comments from cursorY down, each moving y by the height its function answers.
// These heights must agree with those the node was measured with, or the comments would run out of
// its frame. An entry of a type not named below adds nothing.
void drawComments(NodeDrawing &d, double cursorY)
{
    const double cw = d.innerWidth - 96;
    const MapEnvironment &env = *d.p.env;
    const QFont commentFont = fontNamed(env.commentFontName, d.s.subnoteFontSize() * d.scale);
    QPainter &g = d.g;
    g.save();
    g.translate(48, 0);
    double y = cursorY;
    // The comments as drawn are the rectangles that are not null, in their order.
    std::size_t rect = 0;
    for (const NodeContent::DrawnComment &v : d.c.drawComments) {
        // Nothing below the tile needs drawing.
        if (!d.p.clip.isEmpty() && d.frameAbs.y() + y > d.p.clip.bottom() + 70)
            break;
        // Pairs each drawn comment with its rectangle. With rectangles null, A, null, B the first
        // comment gets index 1 and the second index 3. The index may run past the end, hence the
        // size check where it is used.
        while (rect < d.c.subRectArr.size() && isNullRect(d.c.subRectArr[rect]))
            ++rect;
        const std::size_t own = rect++;
        const QVariantMap &cm = v.entry;
        const QString type = v.type();
        // Tested before the plain HtmlNote case: an HTML comment that carries rich text is drawn
        // as text and needs no renderer.
        if (v.isText || (type == QLatin1String("HtmlNote") && cm.contains(QStringLiteral("rtf")))) {
            const QVariant tv = v.isText ? QVariant() : cm.value(QStringLiteral("text"));
            const QString text = v.isText ? v.text
                                 : tv.typeId() == QMetaType::QString ? tv.toString() : QString();
            const CommentEntry *entry = entryFor(d.c, text);
            // A plain text comment keeps no entry: its height is its rectangle's.
            const double h = entry ? entry->height
                             : v.isText && own < d.c.subRectArr.size() ? d.c.subRectArr[own].height()
                                                                       : 0;
            const AttributedString shown =
                entry && entry->hasAttrString ? entry->attrString : AttributedString(text);
            drawText(g, shown, commentFont, d.textColor, QRectF(0, y, cw, h + 20));
            y += h + 20;
        } else if (type == QLatin1String("HtmlNote")) {
            y += drawHtmlImageComment(d, cm, cw, y);
        } else if (type == QLatin1String("LinkNote")) {
            y += drawLinkComment(d, cm, v.linkKind, cw, y);
        } else if (type == QLatin1String("PaintNote")) {
            y += drawPaintComment(d, cm, cw, y);
        }
    }
    g.restore();
}

// Rendered once per zoom into a file of the media cache (named from the drawing's hash, which
// must be lower-case hexadecimal), then read back.
QImage inkDrawingOverlay(QlModelToolApi *tool, const QString &hash, double w, double h, double z,
                         bool cloze, bool *missing)
{
    // Cleared first, so the caller may pass an unset flag. It turns true only when the media store
    // has no bytes, not when the bytes cannot be read as a drawing, since asking the sync again
    // would not help then.
    if (missing)
        *missing = false;
    if (hash.isEmpty() || w <= 0 || h <= 0 || z <= 0)
        return {};
    // The hash is used in a file name, so one of another form gets no path; the overlay is then
    // rendered each time and not saved.
    const QString folder = isSafeMediaHash(hash) ? MediaImageLoader::cacheFolder() : QString();
    const QString path =
        folder.isEmpty() ? QString()
                         : QDir(folder).filePath(QStringLiteral("%1_%2_%3_1")
                                                     .arg(hash, QString::number(z))
                                                     .arg(cloze ? 1 : 0));
    QImage image;
    if (!path.isEmpty() && QFileInfo::exists(path))
        image = QImage(path);
    // A cached file that cannot be read gives a null image too and leads to a new render.
    if (image.isNull()) {
        if (!tool)
            return {};
        const QByteArray bytes = tool->getMediaFromHash(hash);
        if (bytes.isEmpty()) {
            if (missing)
                *missing = true;
            return {};
        }
        std::optional<ink::InkDrawing> drawing = ink::InkDrawing::fromBytes(bytes);
        if (!drawing)
            return {};
        if (cloze) {
            // Marker ink hides what it covers when the picture is a cloze test.
            QVector<ink::InkStroke> strokes = drawing->strokes();
            for (ink::InkStroke &stroke : strokes)
                if (stroke.ink == ink::InkType::Marker)
                    stroke.color.setAlphaF(1);
            drawing = ink::InkDrawing(strokes);
        }
        // The result must be more than one pixel each way. Written as a negated test, it refuses
        // NaN as well.
        if (!(1024 * w / z > 1 && 1024 * h / z > 1))
            return {};
        // The ink lies on a canvas 1024 wide, and the factor comes down to w / z. A picture 512
        // wide at z = 512 gives factor 1 and 1024 pixels; at z = 1024 it gives half of that.
        image = drawing->imageOfRect(QRectF(0, 0, 1024, 1024 * h / w), (w / 1024) * 2 * 512 / z);
        if (image.isNull())
            return {};
        // What is saved is the single layer. The layering below is done at each call, for a
        // picture just read as for one just rendered.
        if (!path.isEmpty()) {
            QSaveFile file(path);
            if (file.open(QIODevice::WriteOnly) && image.save(&file, "PNG"))
                file.commit();
        }
    }
    if (!cloze)
        return image;
    // In a cloze test the drawing is laid on five times over, so that what it covers is hidden.
    QImage layered(image.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before anything is blended onto
    // it.
    layered.fill(Qt::transparent);
    QPainter g(&layered);
    // Ink of alpha 0.5 laid on five times reaches 1 - 0.5^5, about 0.97, while clear parts stay
    // clear.
    for (int i = 0; i < 5; ++i)
        g.drawImage(0, 0, image);
    return layered;
}

} // namespace mindmap
