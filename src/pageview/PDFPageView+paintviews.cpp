// SPDX-License-Identifier: AGPL-3.0-or-later
// Pictures on the page (image boxes and handwriting comments) as image items, the focus frame
// of the note in the excerpt editor, and the general redraw after a change of the page's notes.
#include "PDFPageView.h"

#include "ExcerptKeys_p.h"
#include "HighlightImageView.h"
#include "PDFSelTiledView.h"
#include "PageEditHosts.h"
#include "PageNoteHosts.h"
#include "PageViewHosts.h"

#include <db/NoteMediaImageLoader.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/ThreadPool.h>
#include <widgets/QlWidgetHost.h>

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>

#include <atomic>
#include <cmath>

namespace K = excerptkeys;

namespace {

// Shared by all page views and raised before use, so the first load gets 1 and each later one a
// number of its own.
std::atomic<quint64> g_loadSerial{0};

// A record without a page, or with a null one, matches whatever page is asked for; otherwise the
// numbers must be equal.
bool onPage(const QVariantMap &record, long long pageNo)
{
    const QVariant page = record.value(QStringLiteral("pdf_page"));
    return !page.isValid() || page.isNull() || page.toLongLong() == pageNo;
}

// One infinite or NaN part discards the whole rectangle, so the item gets an empty frame rather
// than a position that cannot be drawn.
QRectF finiteOrZero(const QRectF &r)
{
    if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width())
        || !std::isfinite(r.height()))
        return QRectF();
    return r;
}

} // namespace

// The picture is stretched to the frame whatever its own size; until one has arrived the item
// draws nothing.
void HighlightImageView::paint(QPainter &painter) const
{
    if (!m_image.isNull())
        painter.drawImage(frame(), m_image);
}

// Gives null when there is no reader or when it does not implement the page-edit interface, so
// callers must test the result.
PageEditReader *PDFPageView::editReader() const
{
    return dynamic_cast<PageEditReader *>(m_reader);
}

// Returns the picture of the first item with this hash. It can be null even when the item exists,
// because its load may still be running.
QImage PDFPageView::highlightImageFromHash(const QString &hash) const
{
    for (const auto &item : m_highlightsView.items())
        if (auto *v = dynamic_cast<const HighlightImageView *>(item.get()); v && v->imghash == hash)
            return v->image();
    return {};
}

void PDFPageView::refreshPaintViews()
{
    refreshBookNotes();
    // Pictures already loaded are saved by hash before the items go, so the new items can take
    // them over without another load.
    QHash<QString, QImage> shown;
    for (const auto &item : m_highlightsView.items())
        if (auto *v = dynamic_cast<const HighlightImageView *>(item.get()); v && !v->image().isNull())
            shown.insert(v->imghash, v->image());
    m_highlightsView.removeAllItems();
    // A redraw is asked for while the old frame is still known, so that it disappears even if no
    // new one is found; the request at the end is for the new frame.
    if (!m_focusNoteFrame.isNull())
        update();
    m_focusNoteFrame = QRectF();

    PageEditReader *edit = editReader();
    QlBookNote *editorNote = edit ? edit->excerptEditorNote() : nullptr;
    const QVariantMap editingBox = edit ? edit->editingImageBox() : QVariantMap();
    for (QlBookNote *note : std::as_const(m_bookNotes)) {
        // The first selection entry on this page gives the frame; later entries on the same page
        // are ignored.
        if (note == editorNote && m_focusNoteFrame.isNull()) {
            const QVariantList sel = selectionData(note).value(K::selLst).toList();
            for (const QVariant &v : sel) {
                const QVariantMap e = v.toMap();
                if (e.value(QStringLiteral("pageNo")).toLongLong() == m_pageNo) {
                    m_focusNoteFrame = cvtRectToView(e.value(K::rect).toRectF());
                    break;
                }
            }
        }
        const QString noteid = note->noteid();
        const QVariantList boxes = note->highlights();
        // The index j is the box's position in the full list, and skipped boxes still count. The
        // hide list and the editing box name a box by this index, so filtering the list beforehand
        // would break the match.
        for (int j = 0; j < boxes.size(); ++j) {
            const QVariantMap box = boxes.at(j).toMap();
            const QString hash = box.value(QStringLiteral("paint")).toString();
            const QRectF rect = box.value(QStringLiteral("pdf_rect")).toRectF();
            if (hash.isEmpty() || rect.isEmpty() || !onPage(box, m_pageNo))
                continue;
            const QVariantMap key{{QStringLiteral("noteid"), noteid},
                                  {QStringLiteral("subIndex"), j}};
            if (m_highlightsHide.contains(key))
                continue;
            auto view = std::make_unique<HighlightImageView>();
            view->setFrame(finiteOrZero(cvtRectToView(rect)));
            view->imghash = hash;
            view->noteid = noteid;
            // A box being edited still gets its item and picture but stays hidden, unlike one in
            // the hide list, which gets no item.
            if (editingBox.value(QStringLiteral("editing")).toBool()
                && editingBox.value(QStringLiteral("subIndex")).toInt() == j
                && editingBox.value(QStringLiteral("noteid")).toString() == noteid)
                view->setHidden(true);
            auto *raw = static_cast<HighlightImageView *>(m_highlightsView.addItem(std::move(view)));
            fillImageView(raw, box.value(QStringLiteral("size")).toSizeF(), shown);
        }
        for (const QVariant &v : note->notes()) {
            const QVariantMap c = v.toMap();
            if (c.value(QStringLiteral("type")).toString() != QLatin1String("PaintNote"))
                continue;
            const QString hash = c.value(QStringLiteral("paint")).toString();
            const QRectF rect = c.value(QStringLiteral("pdf_rect")).toRectF();
            if (hash.isEmpty() || rect.isEmpty() || !onPage(c, m_pageNo))
                continue;
            auto view = std::make_unique<HighlightImageView>();
            view->setFrame(finiteOrZero(cvtRectToView(rect)));
            view->imghash = hash;
            auto *raw = static_cast<HighlightImageView *>(m_highlightsView.addItem(std::move(view)));
            fillImageView(raw, c.value(QStringLiteral("size")).toSizeF(), shown);
        }
    }
    if (!m_focusNoteFrame.isNull())
        update();
}

// Tries the pictures saved from the previous items, then the cache, and starts a load only when
// neither has the hash.
void PDFPageView::fillImageView(HighlightImageView *view, const QSizeF &size,
                                const QHash<QString, QImage> &shown)
{
    if (const QImage image = shown.value(view->imghash); !image.isNull()) {
        view->setImage(image);
        return;
    }
    if (PageImageCache *cache = PageEditHosts::cacheFor(this)) {
        if (const QImage image = cache->image(view->imghash); !image.isNull()) {
            view->setImage(image);
            return;
        }
    }
    // The item carries the number of its load, by which didLoadPaint finds it again. A rebuild
    // makes new items without that number, so the late result of an older load is dropped.
    const quint64 serial = ++g_loadSerial;
    view->loadSerial = serial;
    const QString hash = view->imghash;
    std::shared_ptr<QlModelTool> tool = QlModelTool::sharedInstance();
    // For an export, or a reader in sync mode, the load runs in place, so the picture is set
    // before this method returns and does not depend on the event loop.
    if (m_exportRender || (m_reader && m_reader->syncmode())) {
        didLoadPaint(serial, hash,
                     LoadImageFromMediaEx(tool.get(), hash, true, size.width(), size.height()));
        return;
    }
    // Two loads at a time, on threads that end after 30 s without work; with threads refused
    // the load runs here, and its picture still comes by the event loop.
    if (!m_mediaPool)
        m_mediaPool = std::make_unique<ThreadPool>(2, "page media", 30000);
    QPointer<PDFPageView> self(this);
    // The worker has its own copies of the hash and size and never touches the item. It only
    // carries self along; the pointer is tested in the queued call, on the application object's
    // thread. The shared pointer keeps the model tool alive during the load.
    m_mediaPool->start([self, serial, hash, size, tool] {
        const QImage image =
            LoadImageFromMediaEx(tool.get(), hash, true, size.width(), size.height());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, serial, hash, image] {
                if (self)
                    self->didLoadPaint(serial, hash, image);
            },
            Qt::QueuedConnection);
    });
}

// Matching goes by serial and not by hash, since two items can show the same picture with a load
// each.
void PDFPageView::didLoadPaint(quint64 serial, const QString &hash, const QImage &image)
{
    HighlightImageView *view = nullptr;
    for (const auto &item : m_highlightsView.items())
        if (auto *v = dynamic_cast<HighlightImageView *>(item.get()); v && v->loadSerial == serial)
            view = v;
    if (!view)
        return; // the item was replaced by a later rebuild
    // A failed load leaves the item without a picture and the cache untouched, and hands the hash
    // on to be checked.
    if (image.isNull()) {
        PageEditHosts::checkMediaHash(view->noteid, hash);
        return;
    }
    view->setImage(image);
    if (PageImageCache *cache = PageEditHosts::cacheFor(this))
        cache->setImage(view->imghash, image);
    m_highlightsView.itemsChanged();
}

void PDFPageView::refreshUserLayer()
{
    // The notes are refreshed first, since the selections and the test for content below build on
    // them.
    refreshBookNotes();
    for (QlBookNote *note : std::as_const(m_bookNotes))
        if (!note->noteid().isEmpty())
            calcSelList(note);
    QVariantList hits;
    if (PageNotesPane *pane = PageNoteHosts::paneFor(this); pane && m_reader)
        hits = pane->getSearchHighlightsBookmd5(int(m_pageNo), m_reader->currBookMd5Real());
    refreshStrokeView();
    // Search hits count as content, so a page without notes still shows its layers when a search
    // finds something on it. This method unhides layers but does not hide them.
    const bool anything = !m_selList.isEmpty() || !m_bookNotes.isEmpty() || !hits.isEmpty();
    // Both excerpt layers draw from the same description of the page: it is worked out once.
    std::optional<QVariantMap> info;
    // A flag of its own is needed because an empty info cannot tell whether the description was
    // not yet worked out or came out empty.
    bool described = false;
    // The record goes to a layer before the layer shows: showing starts its first tiles on the
    // drawing threads at once, and tiles drawn without a record stay blank.
    for (PDFSelTiledView *v : {m_selView.get(), m_selViewAnnotation.get()}) {
        if (!v)
            continue;
        // A layer that answers to another delegate gets no record from this page, only a plain
        // redraw.
        if (v->delegate() != this) {
            if (anything)
                v->setHidden(false);
            v->setNeedsDisplay();
            continue;
        }
        if (!described) {
            info = calcRenderInfo();
            described = true;
        }
        v->setRenderInfo(info);
        if (anything)
            v->setHidden(false);
        v->setNeedsDisplayWithRenderInfo(info);
    }
    redrawStrokeView();
    if (!anything)
        removeSelShapeLayers();
    update();
}

// Draws the frame that refreshPaintViews left in m_focusNoteFrame, already in view coordinates.
// Pen and brush are put back for whatever is painted next.
void PDFPageView::paintEditDecorations(QPainter &painter) const
{
    if (m_focusNoteFrame.isNull())
        return;
    painter.save();
    painter.setPen(QPen(QlWidgetHost::shared()->defaultTintColor(), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(m_focusNoteFrame);
    painter.restore();
}
