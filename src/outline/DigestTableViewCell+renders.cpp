// SPDX-License-Identifier: AGPL-3.0-or-later
// Row pictures and rendered HTML comments. A part is made at its final size at once; its image
// comes from the list's image cache or from a render queued with the list, which calls back on
// the main thread. One render is pending per render key and window: a newer request for the
// same key cancels the older one. A result lands only in the part that asked for it, and only
// while the row still shows what was asked for.
#include "DigestTableViewCell.h"

#include "DigestTableView.h"
#include "RowComments_p.h"
#include "HtmlCommentRenderer.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <db/NoteMediaImageLoader.h>
#include <db/QlModelTool.h>
#include <db/StrokeStorage.h>
#include <ink/StrokePainter.h>
#include <model/QlBookNote.h>
#include <model/QlStrokeRecord.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/foundation/ValueDescription.h>
#include <widgets/FlatLook.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QPainter>

#include <array>
#include <cmath>

using Role = QlTheme::Role;

namespace {

// Stands for the excerpt picture where other requests carry an index into m_comments. It must stay
// negative so that it cannot meet a real index; partOfParam turns both back into a part.
constexpr int kExcerptParam = -1;

double screenScale()
{
    // The part frames are in logical units and the renders in device pixels. With no application
    // object the two are taken as equal.
    return qApp ? qApp->devicePixelRatio() : 1;
}

// Strokes drawn over a picture whose stored size is `size` (a list, as the stroke store reads
// them).
void drawStrokes(QImage &image, const QVariant &strokes, QSizeF size)
{
    const QVariantList list = strokes.toList();
    if (list.isEmpty() || size.width() <= 0 || image.isNull())
        return;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Stroke points are in the units of the stored size, so the painter is scaled to the picture:
    // a stored size of 200 by 100 on an image of 400 by 200 doubles both axes, and the strokes
    // grow with it.
    p.scale(image.width() / size.width(), image.height() / size.height());
    const ink::StrokePainter painter;
    ink::StrokeFrame frame;
    for (const QVariant &v : list) {
        const QVariantMap record = v.toMap();
        const std::optional<QVector<QPointF>> points = QlStrokeRecord::pointList(record);
        const std::optional<QVector<double>> weights = QlStrokeRecord::weightList(record);
        // A record whose points or weights cannot be read, or that has no points, is skipped; the
        // others are still drawn.
        if (!points || !weights || points->isEmpty())
            continue;
        painter.drawStroke(&p, *points, *weights, record.value(QStringLiteral("rect")).toRectF(),
                           record.value(QStringLiteral("color")).toString(), false, 0, frame);
    }
}

// Title links found in a picture: a line under each word and its colour dodged into it, so the
// words a click follows are the words that stand out.
void drawHotWords(QImage &image, const QVariantList &ranges, const std::array<QColor, 4> &colours)
{
    if (ranges.isEmpty() || image.isNull())
        return;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = image.width();
    const double h = image.height();
    for (const QVariant &v : ranges) {
        const QVariantMap range = v.toMap();
        const int index = range.value(QStringLiteral("colorIndex")).toInt();
        // There are four link colours. An index outside 0 to 3 takes the first one, which keeps
        // the array access in range.
        const QColor colour = colours[size_t(index >= 0 && index < 4 ? index : 0)];
        QColor fill = colour;
        fill.setAlphaF(0.5);
        for (const QVariant &rv : range.value(QStringLiteral("rectList")).toList()) {
            const QRectF u = rv.toRectF();
            // The rectangles are fractions of the picture: x 0.25 on an image 800 wide is drawn at
            // 200. The same ranges therefore fit a render of any size.
            const QRectF r(u.x() * w, u.y() * h, u.width() * w, u.height() * h);
            p.setPen(QPen(colour, 3));
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.setCompositionMode(QPainter::CompositionMode_ColorDodge);
            p.fillRect(r, fill);
            // The dodge is meant for the fill alone. Without this reset the line under the next
            // word would be blended too.
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
    }
}

// A result has been handed over (or dropped): its pending entry goes, unless a newer render
// took the key meanwhile; the list drops renders of rows that left the screen.
void finishRender(const QPointer<DigestTableView> &owner, const QVariantMap &result,
                  const std::shared_ptr<std::weak_ptr<SerialJob>> &self)
{
    // The list may have been destroyed while the render was running; its pending entries went with
    // it.
    if (!owner)
        return;
    const QString key = result.value(QStringLiteral("key")).toString();
    QHash<QString, std::shared_ptr<SerialJob>> &waiting = owner->waitingMap();
    // The handle is weak, so holding it does not keep the job alive. In a synchronous render it is
    // never set, lock() gives null and no entry is removed.
    const std::shared_ptr<SerialJob> mine = self->lock();
    if (mine && waiting.value(key) == mine)
        waiting.remove(key);
    owner->checkOp();
}

// Everything one picture render needs, copied when the request is made, so that the worker reads
// nothing from the row or its note. The request fills it by position: the order of the fields here
// and in requestPictureFor has to stay the same.
struct PictureJob
{
    QString hash;
    QSize pixels;
    // The size the strokes and the ink drawing were made for, as opposed to the pixel size of the
    // render.
    QSizeF storedSize;
    QVariant strokes;
    QString key;
    int param = 0;
    // The row's generation at the time of the request. The callback compares it with the current
    // one and drops the result if the row has been filled anew since.
    quint64 generation = 0;
    QVariantList hotWords;
    std::array<QColor, 4> titleLinks;
    QColor blend; // the theme's tint; white leaves the picture as it is
    QVariantMap pageArea; // a drawing over an area of a page: drawn on that area
    QString bookmd5;
    QString drawing; // the ink drawing over the picture, a media hash
    bool cloze = false; // marker ink hides what it covers
};

} // namespace

// Equal inputs give equal keys, because a QVariantMap holds its entries sorted by name. Anything
// that changes the pixels has to be in the map, or the cache would hand out a picture made for
// other settings.
QString DigestTableViewCell::renderKey(const QVariantMap &inputs)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(compactJson(inputs), QCryptographicHash::Md5).toHex());
}

bool DigestTableViewCell::compareBetweenImage1Image2(const QVariantMap &a, const QVariantMap &b)
{
    // The "paint" entry names the picture when it is present, even if empty; "hash" is used only
    // without it. Size is not compared, so the same picture at two sizes counts as equal.
    auto identity = [](const QVariantMap &m) {
        return m.contains(QStringLiteral("paint")) ? m.value(QStringLiteral("paint"))
                                                   : m.value(QStringLiteral("hash"));
    };
    return identity(a) == identity(b) && a.value(QStringLiteral("strokes")) == b.value(QStringLiteral("strokes")) &&
           a.value(QStringLiteral("drawing")) == b.value(QStringLiteral("drawing"));
}

bool DigestTableViewCell::isLiveForCallback() const
{
    if (!m_table)
        return false;
    // When the list renders synchronously the row need not be in a window, so the tests below are
    // skipped. Otherwise a row that has been taken out of the list, or belongs to another window,
    // drops its result.
    if (m_table->syncImages())
        return true;
    return parentWidget() && window() == m_table->window();
}

// The reverse of the number stored with a request. With three comments 0 to 2 are valid; anything
// else except the excerpt's number gives null, and the callbacks then drop the result.
RowPart *DigestTableViewCell::partOfParam(int param)
{
    if (param == kExcerptParam)
        return &m_highlightImg;
    if (param >= 0 && param < int(m_comments.size()))
        return m_comments.at(param).get();
    return nullptr;
}

void DigestTableViewCell::requestExcerptPicture(const QVariantMap &picture, double displayHeight)
{
    const QSizeF size = picture.value(QStringLiteral("size")).toSizeF();
    const double H = displayHeight;
    // The width follows from the height and the stored proportions: a picture of 400 by 200 shown
    // 100 high gets a frame of 200 by 100 at (8, 2). The stored height must not be zero, as it is
    // the divisor.
    m_highlightImg.frame = QRectF(8, 2, std::ceil(H * size.width() / size.height()), std::ceil(H));
    m_highlightImg.hidden = false;
    // The old images are cleared first, so that a row used for another note does not show the
    // previous picture while the new one is being made.
    m_highlightImg.image = QImage();
    m_highlightImg.shadow = true;
    m_highlightImgMin.image = QImage();
    // Must come before the request, which draws these ranges into the picture and puts them in its
    // key. If no answer comes back, the ranges the row already had are kept.
    if (const std::optional<QVariantList> words =
            PDFPageView::rangesOfHotWordsFromNoteWindow(m_note, window()))
        m_rangesOfHotWords = *words;
    // The masks are scaled to the part's frame, so the frame has to be set by now.
    drawPictureMasks(&m_highlightImg, m_note);
    requestPictureFor(&m_highlightImg, kExcerptParam, picture, m_note);
    m_highlightImg.videoMark = m_note->startpos().startsWith(QLatin1String("DA3DAVIV")) &&
                               m_note->startpos() != m_note->endpos();
}

// The request is numbered as the last comment, so the part must already have been appended to
// m_comments. Called earlier, the result would land in the comment before it.
void DigestTableViewCell::requestPicture(RowPart *part, const QVariantMap &picture, QlBookNote *note)
{
    requestPictureFor(part, int(m_comments.size()) - 1, picture, note);
}

// Tries the export pictures and the image cache first and queues a render only when both miss. The
// part gets its image at once on a hit; otherwise it arrives through didLoadImage for the excerpt
// or didLoadPaint2 for a comment.
void DigestTableViewCell::requestPictureFor(RowPart *part, int param, const QVariantMap &picture,
                                            QlBookNote *note)
{
    DigestTableView *list = m_table;
    if (!list || !note)
        return;
    const bool deck = list->deckMode();
    // A deck has its own two switches for masks; outside a deck emphasisAsCloze decides both.
    const bool maskShown = deck ? list->maskHighlighting : list->emphasisAsCloze;
    const bool maskModeFlag = deck ? list->maskHighlightingCard : list->emphasisAsCloze;
    // The render is made in device pixels: a frame of 200 by 100 at a ratio of 1.5 asks for 300 by
    // 150.
    const QSize pixels = (part->frame.size() * screenScale()).toSize();
    QVariantMap inputs{
        {QStringLiteral("hash"), picture.value(QStringLiteral("paint"), QString())},
        {QStringLiteral("mask"), maskShown ? picture.value(QStringLiteral("mask"), QString()) : QString()},
        {QStringLiteral("noteid"), m_note ? m_note->noteid() : QString()},
        {QStringLiteral("size"), QSizeF(pixels)},
        {QStringLiteral("strokes"), picture.value(QStringLiteral("strokes"), QString())},
        {QStringLiteral("drawing"), picture.value(QStringLiteral("drawing"), QString())},
        {QStringLiteral("maskMode"), maskModeFlag}};
    // The excerpt's link ranges are kept by the row, a comment's by its part. They go into the key
    // only when there are some, so a picture without links has the same key as before.
    const QVariantList &words = param == kExcerptParam ? m_rangesOfHotWords : part->hotWords;
    if (!words.isEmpty())
        inputs.insert(QStringLiteral("rangesOfHotWords"), words);
    // The picture is tinted for the theme in force, so another theme is another picture.
    const QColor blend = rowtheme::color(Role::HighlightBlend);
    inputs.insert(QStringLiteral("blend"), blend.name(QColor::HexArgb));
    const QString key = renderKey(inputs);
    part->renderKey = key;
    // When the note's question is a picture and is this one, the reduced image m_highlightImgMin
    // shows it too. The map type is checked first, since a question may also be text.
    const QVariant question = m_note ? m_note->autoQuestionPart(m_note->textFirst()) : QVariant();
    const bool questionIsThis = question.typeId() == QMetaType::QVariantMap &&
                                compareBetweenImage1Image2(question.toMap(), picture);
    auto show = [&](const QImage &image) {
        part->image = image;
        if (questionIsThis) {
            m_highlightImgMin.image = image;
            m_highlightImgMin.hidden = false;
        }
    };
    // Writing a PDF: the note does not change the picture, only what it shows does.
    QString exportKey;
    // The cost is in kilobytes and at least 1, so a tiny picture of 500 bytes does not count as
    // free. Outside a PDF export exportKey is empty and nothing is kept; a failed, null image is
    // not kept either.
    auto keepForExport = [&](const QImage &image) {
        if (!exportKey.isEmpty() && !image.isNull())
            list->exportPictures().insert(exportKey, new QImage(image),
                                          std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    };
    if (list->renderingPdf()) {
        QVariantMap shown = inputs;
        shown.remove(QStringLiteral("noteid"));
        exportKey = renderKey(shown);
        if (const QImage *known = list->exportPictures().object(exportKey)) {
            show(*known);
            return;
        }
    }
    if (const QImage *cached = list->imageCache().object(key)) {
        show(*cached);
        keepForExport(*cached);
        return;
    }
    // The older job is taken out here as well as cancelled, because a cancelled job delivers no
    // result and so does not reach finishRender to remove its own entry.
    QHash<QString, std::shared_ptr<SerialJob>> &waiting = list->waitingMap();
    if (std::shared_ptr<SerialJob> old = waiting.take(key))
        old->cancel();

    const std::shared_ptr<QlModelTool> t = tool();
    // Long stroke lists are kept as media; the stroke store reads them (and caches them).
    const QVariant strokes = t ? QVariant(transStrokes(picture.value(QStringLiteral("strokes")), *t))
                               : picture.value(QStringLiteral("strokes"));
    PictureJob job{picture.value(QStringLiteral("paint")).toString(), pixels,
                   picture.value(QStringLiteral("size")).toSizeF(),
                   strokes, key, param, m_generation, words,
                   {rowtheme::color(Role::TitleLink0), rowtheme::color(Role::TitleLink1),
                    rowtheme::color(Role::TitleLink2), rowtheme::color(Role::TitleLink3)},
                   blend,
                   picture.contains(QStringLiteral("pdf_rect")) ? picture : QVariantMap(),
                   note->bookmd5(),
                   picture.value(QStringLiteral("drawing")).toString(),
                   maskModeFlag};
    // The two guarded pointers travel with the job but are looked at only in deliver, on the
    // application's thread, where widgets may be touched.
    QPointer<DigestTableViewCell> row(this);
    QPointer<DigestTableView> owner(list);
    const bool excerpt = param == kExcerptParam;
    // The job's own handle, set once it is queued: the result clears the pending entry only
    // while the entry is still this job's.
    auto self = std::make_shared<std::weak_ptr<SerialJob>>();
    // Runs on the queue, or in place for a synchronous list. It holds the tool by shared pointer,
    // so the tool lives at least as long as the render.
    auto run = [job, t, row, owner, excerpt, self](const SerialJob &handle) {
        QImage image;
        // A picture that is an area of a page is drawn from that page and takes precedence over
        // the media hash. Cancellation is tested before each costly load.
        if (!job.pageArea.isEmpty() && !handle.isCancelled()) {
            image = LoadImageFromPaintNote(t.get(), job.pageArea, job.bookmd5);
            if (!image.isNull() && !job.pixels.isEmpty())
                image = image.scaled(job.pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        } else if (!job.hash.isEmpty() && !handle.isCancelled()) {
            image = LoadImageFromMediaEx(t.get(), job.hash, true, job.pixels.width(), job.pixels.height());
        }
        if (!image.isNull()) {
            // QPainter cannot paint on every image format, indexed ones for example, so the
            // picture is converted before anything is drawn over it.
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            drawStrokes(image, job.strokes, job.storedSize);
            // The ink drawing over the picture, drawn as the mind map draws it.
            if (!job.drawing.isEmpty() && !handle.isCancelled()) {
                const QImage ink =
                    LoadInkDrawing(t.get(), job.drawing, job.storedSize, image.width(), job.cloze);
                if (!ink.isNull()) {
                    QPainter p(&image);
                    p.setRenderHint(QPainter::SmoothPixmapTransform);
                    p.drawImage(QRectF(image.rect()), ink);
                }
            }
            // The order is the order of the layers: strokes, ink drawing, link marks. The theme's
            // tint comes last, so that it colours all of them together.
            drawHotWords(image, job.hotWords, job.titleLinks);
            image = FlatLook::multiplied(image, job.blend);
        }
        QVariantMap result{{QStringLiteral("hash"), job.hash},
                           {QStringLiteral("param"), job.param},
                           {QStringLiteral("key"), job.key},
                           {QStringLiteral("generation"), job.generation}};
        // A failed load still sends a result, only without "data". The callback needs it to ask
        // the host to check the media.
        if (!image.isNull())
            result.insert(QStringLiteral("data"), image);
        // finishRender runs even when the row is gone, or the pending entry would stay in the
        // list's map.
        auto deliver = [row, owner, result, excerpt, self] {
            if (row) {
                if (excerpt)
                    row->didLoadImage(result);
                else
                    row->didLoadPaint2(result);
            }
            finishRender(owner, result, self);
        };
        // A cancelled render was replaced or dropped by whoever cancelled it: no result.
        if (handle.isCancelled())
            return;
        // Queued to the application object, so the result is handled on its thread and not before
        // the event loop gets to it.
        QMetaObject::invokeMethod(QCoreApplication::instance(), deliver, Qt::QueuedConnection);
    };
    // The render runs here and queues its result like any other. Sending the posted calls at once
    // delivers it before this function returns, which is why part->image can be kept for the
    // export right after.
    if (list->syncImages()) {
        SerialJob now;
        run(now);
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
        keepForExport(part->image);
        return;
    }
    // The job may start before the next two lines run, but its result waits in the event queue.
    // The handle and the pending entry are therefore in place when finishRender reads them. If the
    // list returns no job, nothing is entered.
    if (std::shared_ptr<SerialJob> op = list->addOperation(run, m_note->noteid(), false, key)) {
        *self = op;
        waiting.insert(key, op);
    }
}

void DigestTableViewCell::requestHtml(RowPart *part, const QVariantMap &comment, QSizeF renderSize)
{
    DigestTableView *list = m_table;
    if (!list || !m_note)
        return;
    const QString html = comment.value(QStringLiteral("html")).toString();
    // The HTML itself is reduced to a hash to keep the key input short. The theme is part of it
    // because the text colour is drawn into the image.
    const QVariantMap inputs{
        {QStringLiteral("hash"), QString::fromLatin1(QCryptographicHash::hash(html.toUtf8(), QCryptographicHash::Md5).toHex())},
        {QStringLiteral("noteid"), m_note->noteid()},
        {QStringLiteral("size"), renderSize},
        {QStringLiteral("theme"), rowtheme::themeName()}};
    const QString key = renderKey(inputs);
    part->renderKey = key;
    if (const QImage *cached = list->imageCache().object(key)) {
        part->image = *cached;
        return;
    }
    QHash<QString, std::shared_ptr<SerialJob>> &waiting = list->waitingMap();
    if (std::shared_ptr<SerialJob> old = waiting.take(key))
        old->cancel();
    // As in requestPicture, the part has to be the last one in m_comments when this is called.
    const int param = int(m_comments.size()) - 1;
    const quint64 generation = m_generation;
    QPointer<DigestTableViewCell> row(this);
    QPointer<DigestTableView> owner(list);
    // Read here and copied, so the render uses the colour of the theme that is named in its key.
    const QColor textColor = rowtheme::color(Role::Text);
    auto self = std::make_shared<std::weak_ptr<SerialJob>>();
    auto run = [comment, renderSize, key, param, generation, row, owner, textColor, self](const SerialJob &handle) {
        QImage image;
        if (!handle.isCancelled())
            image = HtmlCommentRenderer::instance().render(comment, renderSize, textColor);
        QVariantMap result{{QStringLiteral("param"), param},
                           {QStringLiteral("key"), key},
                           {QStringLiteral("size"), renderSize},
                           {QStringLiteral("generation"), generation}};
        // The image travels under "image", where the picture renders use "data"; didLoadHtml reads
        // this name.
        if (!image.isNull())
            result.insert(QStringLiteral("image"), image);
        if (handle.isCancelled())
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [row, owner, result, self] {
                if (row)
                    row->didLoadHtml(result);
                finishRender(owner, result, self);
            },
            Qt::QueuedConnection);
    };
    // The same immediate delivery as for pictures, but HTML images are not collected for the PDF
    // export.
    if (list->syncImages()) {
        SerialJob now;
        run(now);
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
        return;
    }
    if (std::shared_ptr<SerialJob> op = list->addOperation(run, m_note->noteid(), true, key)) {
        *self = op;
        waiting.insert(key, op);
    }
}

// ----- Callbacks -----

namespace {

// The note's id goes along with the key, so the list knows which note an image belongs to. An
// empty key or a missing note stores nothing.
void cacheImage(DigestTableView *list, const QString &key, const QImage &image, QlBookNote *note)
{
    if (!list || key.isEmpty() || !note)
        return;
    list->cacheImage(key, image, note->noteid());
}

} // namespace

// Takes the excerpt's render. All the tests that decide whether the result still fits come after
// the run loop wait, because the row can change during it.
void DigestTableViewCell::didLoadImage(const QVariantMap &result)
{
    const AppDelegate *app = AppDelegate::sharedInstance();
    if (app && app->inRunLoop()) {
        // Tried again every 200 ms while the delegate reports a run loop. The render key is part
        // of the call's name, so that results for different pictures wait under different names.
        DelayedCall::perform(this, QStringLiteral("didLoadImage") + result.value(QStringLiteral("key")).toString(),
                             200, [this, result] { didLoadImage(result); });
        return;
    }
    DigestTableView *list = m_table;
    // A result for an earlier filling of the row is dropped without a word; the current filling
    // has made its own request.
    if (!isLiveForCallback() || result.value(QStringLiteral("generation")).toULongLong() != m_generation) {
        return;
    }
    // The note may have changed its picture since the request, so the present one is compared with
    // the hash that was rendered. With no note the map is empty and the function returns, which
    // lets the lines below use m_note without a test.
    const QVariantMap picture = m_note ? m_note->highlight_pic(m_note->textFirst()) : QVariantMap();
    if (!picture.contains(QStringLiteral("paint")) ||
        picture.value(QStringLiteral("paint")).toString() != result.value(QStringLiteral("hash")).toString()) {
        return;
    }
    const QImage image = result.value(QStringLiteral("data")).value<QImage>();
    // The picture could not be loaded. The host is asked to check the media, and nothing goes into
    // the cache, so a later request tries again.
    if (image.isNull()) {
        list->host()->checkMedia(m_note->noteid(), result.value(QStringLiteral("hash")).toString());
        return;
    }
    m_highlightImg.image = image;
    const QVariant question = m_note->autoQuestionPart(m_note->textFirst());
    if (question.typeId() == QMetaType::QVariantMap && compareBetweenImage1Image2(question.toMap(), picture)) {
        m_highlightImgMin.image = image;
        m_highlightImgMin.hidden = false;
    }
    // What the list kept in foldCache for this note dates from before the picture arrived, so it
    // is dropped.
    list->foldCache().remove(m_note->noteid());
    cacheImage(list, result.value(QStringLiteral("key")).toString(), image, m_note);
    update();
}

void DigestTableViewCell::didLoadPaint2(const QVariantMap &result)
{
    const AppDelegate *app = AppDelegate::sharedInstance();
    if (app && app->inRunLoop()) {
        DelayedCall::perform(this, QStringLiteral("didLoadPaint2") + result.value(QStringLiteral("key")).toString(),
                             200, [this, result] { didLoadPaint2(result); });
        return;
    }
    DigestTableView *list = m_table;
    // The index alone does not prove that the part is the one that asked: after a refill the same
    // index can be another comment. The generation test below settles that.
    RowPart *part = partOfParam(result.value(QStringLiteral("param")).toInt());
    if (!isLiveForCallback() || !part ||
        result.value(QStringLiteral("generation")).toULongLong() != m_generation) {
        return;
    }
    const QImage image = result.value(QStringLiteral("data")).value<QImage>();
    if (image.isNull()) {
        list->host()->checkMedia(m_note->noteid(), result.value(QStringLiteral("hash")).toString());
        return;
    }
    part->image = image;
    // Here the question is matched by its "paint" entry alone, since the result carries the hash
    // but not the strokes or the drawing.
    const QVariant question = m_note->autoQuestionPart(m_note->textFirst());
    if (question.typeId() == QMetaType::QVariantMap &&
        question.toMap().value(QStringLiteral("paint")) == result.value(QStringLiteral("hash"))) {
        m_highlightImgMin.image = image;
        m_highlightImgMin.hidden = false;
    }
    cacheImage(list, result.value(QStringLiteral("key")).toString(), image, m_note);
    update();
}

// Unlike the picture callbacks this one does not wait for a run loop to end and has no media to
// check. A failed render leaves the part as it is and caches nothing.
void DigestTableViewCell::didLoadHtml(const QVariantMap &result)
{
    DigestTableView *list = m_table;
    RowPart *part = partOfParam(result.value(QStringLiteral("param")).toInt());
    if (!isLiveForCallback() || !part ||
        result.value(QStringLiteral("generation")).toULongLong() != m_generation) {
        return;
    }
    const QImage image = result.value(QStringLiteral("image")).value<QImage>();
    if (image.isNull()) {
        return;
    }
    part->image = image;
    cacheImage(list, result.value(QStringLiteral("key")).toString(), image, m_note);
    update();
}

// ----- Masks over pictures -----

void DigestTableViewCell::drawPictureMasks(RowPart *part, QlBookNote *note)
{
    // The old shapes go first, before the early return, so a part that is used again without a
    // list or a note keeps none of them.
    part->frameOutline = QPainterPath();
    part->textOutlines = QPainterPath();
    part->underlines = QPainterPath();
    part->masks = QPainterPath();
    part->textFill = QPainterPath();
    part->groupLabels.clear();
    DigestTableView *list = m_table;
    if (!list || !note)
        return;
    const bool maskMode = list->maskMode;
    const bool deck = list->deckMode();
    // The shapes are in the part's own coordinates with the origin at its top left corner. The
    // stored rectangles are fractions of the picture: x 0.5 in a part 300 wide lies at 150.
    const QSizeF P = part->frame.size();
    const QRectF bounds(QPointF(0, 0), P);
    if (maskMode) {
        part->frameOutline.addRoundedRect(bounds.adjusted(-5, -5, 5, 5), 5, 5);
        for (const QVariant &v : PDFPageView::getTextCoordsRects(note)) {
            const QRectF u = v.toRectF();
            QRectF r(u.x() * P.width(), u.y() * P.height(), u.width() * P.width(), u.height() * P.height());
            // Each side moves in by a twentieth, so neighbouring text boxes do not touch: a box of
            // 100 by 20 becomes 90 by 18, with corners rounded by a fifth of the new height, 3.6.
            r = r.adjusted(r.width() / 20, r.height() / 20, -r.width() / 20, -r.height() / 20);
            part->textOutlines.addRoundedRect(r, r.height() / 5 * 1, r.height() / 5);
        }
    }
    for (const QVariant &v : PDFPageView::getTextHighlightRects(note)) {
        const QVariantMap item = v.toMap();
        const QRectF u = item.value(QStringLiteral("rect")).toRectF();
        const QRectF r = QRectF(u.x() * P.width(), u.y() * P.height(), u.width() * P.width(),
                                u.height() * P.height())
                             .intersected(bounds);
        // Clipping to the picture can leave nothing of a rectangle that lies outside it. It is
        // skipped here, before it could add a line or a label.
        if (r.isEmpty())
            continue;
        // Emphasis on text is drawn as an underline with a fill that stops one unit short at top
        // and bottom. It does not go into the masks, which are for emphasis on areas.
        if (item.value(QStringLiteral("isText")).toBool()) {
            part->underlines.moveTo(r.bottomLeft());
            part->underlines.lineTo(r.bottomRight());
            part->textFill.addRect(r.adjusted(0, 1, 0, -1));
            continue;
        }
        part->masks.addRect(r);
        if (maskMode) {
            // In mask mode each corner gets a circle of radius 5 around it, which marks the mask
            // as one that can be handled.
            for (const QPointF &c : {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()})
                part->masks.addEllipse(c, 5, 5);
        }
        if (deck && item.contains(QStringLiteral("group")))
            part->groupLabels.append({r, item.value(QStringLiteral("group")).toString()});
    }
    // In a deck the mask mode picks the cloze colour and otherwise the test colour. Outside a deck
    // the test colour is used when emphasis counts as cloze, and the plain mask colour when it
    // does not.
    const QColor F = deck ? (maskMode ? rowtheme::color(Role::MaskFillForCloze)
                                      : rowtheme::color(Role::MaskFillForTest))
                          : (list->emphasisAsCloze ? rowtheme::color(Role::MaskFillForTest)
                                                   : rowtheme::color(Role::MaskFill));
    part->maskFill = F;
    // The layer differs from the mask colour in one case only: a deck with maskEmphasisRect off
    // draws it in the plain mask colour.
    part->maskLayerFill = deck && !list->maskEmphasisRect ? rowtheme::color(Role::MaskFill) : F;
}
