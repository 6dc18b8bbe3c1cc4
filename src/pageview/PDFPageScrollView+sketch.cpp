// SPDX-License-Identifier: AGPL-3.0-or-later
// The page's sketch. Sketches are platform ink drawings stored in the page's sketch note; this
// system has no platform ink, so it follows the branch for a machine without it: nothing is
// loaded into the page and nothing is stored, and the stored drawing entries of other devices
// are left exactly as they are.
#include "PDFPageScrollView.h"

#include "PDFPageView.h"
#include "PageEditHosts.h"
#include "PageEditLog_p.h"
#include "PageViewHosts.h"

#include <platform/foundation/NotificationCenter.h>

namespace {

PageEditReader *editReaderOf(PageViewReader *reader)
{
    return dynamic_cast<PageEditReader *>(reader);
}

} // namespace

void PDFPageScrollView::loadBookSketch()
{
    PageViewReader *r = reader();
    if (!window() || !r || r->pdfHandle() == 0)
        return;
    loadBookSketchInner();
}

void PDFPageScrollView::loadBookSketchInner()
{
    PageViewReader *r = reader();
    if (!r || r->pdfHandle() == 0 || !m_imageView)
        return;
    // No platform ink: no stored drawing can be decoded, so nothing is ever found and the page
    // view keeps no drawing (it never had one to clear).
    qCDebug(lcPageEdit) << "page sketches need platform ink; page" << m_imageView->pageNo()
                        << "shows none";
}

bool PDFPageScrollView::saveBookSketchDrawingFromCanvas(bool sync, const QVariant &drawing,
                                                        bool fromCanvas)
{
    Q_UNUSED(sync)
    Q_UNUSED(drawing)
    Q_UNUSED(fromCanvas)
    PageEditReader *edit = editReaderOf(reader());
    if (!edit || !edit->isNoteEditable()) {
        const QRect frame(mapTo(window(), QPoint(0, 0)), size());
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("ShowHUD"), this,
            {{QStringLiteral("message"), tr("This notebook is read-only: the sketch is not saved")},
             {QStringLiteral("duration"), 2.0f},
             {QStringLiteral("frame"), QRectF(frame)}});
        return false;
    }
    qCInfo(lcPageEdit) << "page sketches need platform ink: nothing is stored";
    return false;
}

QRectF PDFPageScrollView::sketchRectToView(const QRectF &pageRect) const
{
    return transformForPage(false).mapRect(pageRect);
}

QRectF PDFPageScrollView::sketchRectToPage(const QRectF &rect, bool fromCanvas) const
{
    QRectF r = rect;
    if (fromCanvas) {
        const PageEditReader *edit = editReaderOf(reader());
        const double c = edit ? edit->canvasZoomScale() : 1.0;
        if (c > 0)
            r = QRectF(r.x() / c, r.y() / c, r.width() / c, r.height() / c);
    }
    bool invertible = false;
    const QTransform inverse = transformForPage(fromCanvas).inverted(&invertible);
    return invertible ? inverse.mapRect(r) : QRectF();
}
