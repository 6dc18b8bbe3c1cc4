// SPDX-License-Identifier: AGPL-3.0-or-later
// The outline drawn into PDF pages: consecutive rows per page (a page ends with the row that
// takes it past the height limit), each page as tall as its rows, the list resized and
// scrolled page by page and drawn as it shows; then one note link over every row's page badge.
#include "DigestTableView.h"

#include "DigestTableViewCell.h"

#include <app/AppDelegate.h>
#include <engine/fitz/PdfUriLinks.h>
#include <model/QlBookNote.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <vector>

QList<DigestTableView::PdfPage> DigestTableView::pdfPages(const QList<float> &heights, float limit)
{
    QList<PdfPage> pages;
    const int n = int(heights.size());
    auto take = [&](int start) {
        PdfPage page;
        page.first = start;
        float sum = 0;
        int i = start;
        while (i < n) {
            sum += heights.at(i);
            ++i;
            if (sum > limit)
                break;
        }
        page.end = i;
        page.height = double(sum);
        return page;
    };
    PdfPage first = take(0);
    first.offset = 0;
    pages << first;
    double offset = first.height;
    int next = first.end;
    while (next < n) {
        PdfPage page = take(next);
        if (page.height == 0)
            break;
        page.offset = offset;
        offset += page.height;
        next = page.end;
        pages << page;
    }
    return pages;
}

int DigestTableView::renderToPDFFile(const QString &path, QSizeF pageSize)
{
    if (path.isEmpty() || pageSize.width() <= 0 || pageSize.height() <= 0 || m_renderingPdf)
        return -1;
    m_renderingPdf = true;
    const qreal savedOffset = contentOffset();
    const QRect savedFrame = geometry();
    const bool savedSync = m_syncImages;
    m_syncImages = true;
    AppDelegate *app = AppDelegate::sharedInstance();
    const bool savedRendering = app && app->pdfRendering();
    setContentOffset(0);
    QList<float> heights;
    heights.reserve(m_infoLst.size());
    for (const OutlineRow *row : std::as_const(m_infoLst))
        heights << float(row->currHeight);
    const QList<PdfPage> pages = pdfPages(heights, float(pageSize.height()));
    const double width = pageSize.width();

    std::vector<int> linkPages;
    std::vector<PDFLinkRect> rects;
    std::vector<QByteArray> uris;
    QSet<QString> linked; // one link per row, on the page that shows it first
    int written = -1;
    {
        QPdfWriter writer(path);
        writer.setResolution(72);
        writer.setCreator(QStringLiteral("Corvanelle"));
        auto layoutFor = [&](double h) {
            // A page of no height is given one point: the writer makes no empty pages.
            return QPageLayout(QPageSize(QSizeF(width, std::max(1.0, h)), QPageSize::Point),
                               QPageLayout::Portrait, QMarginsF());
        };
        writer.setPageLayout(layoutFor(pages.first().height));
        QPainter painter;
        if (app)
            app->setPdfRendering(true);
        if (painter.begin(&writer)) {
            QElapsedTimer sinceEvents;
            sinceEvents.start();
            for (int k = 0; k < pages.size(); ++k) {
                const PdfPage &page = pages.at(k);
                if (k > 0) {
                    writer.setPageLayout(layoutFor(page.height));
                    writer.newPage();
                }
                setGeometry(QRect(savedFrame.topLeft(), QSize(int(std::ceil(width)), int(std::ceil(page.height)))));
                setContentOffset(page.offset);
                // The rows in view now are the page's; they draw themselves.
                render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
                for (QWidget *w : visibleRowWidgets()) {
                    auto *cell = qobject_cast<DigestTableViewCell *>(w);
                    if (!cell || !cell->note() || cell->note()->noteid().isEmpty() ||
                        linked.contains(cell->note()->noteid()))
                        continue;
                    linked.insert(cell->note()->noteid());
                    QRectF badge;
                    const bool hasBadge = !cell->pageBadgeText().isEmpty() || !cell->pageButtonImage().isEmpty();
                    if (cell->pageNoVisible() && hasBadge)
                        badge = QRectF(QPointF(cell->mapTo(this, cell->pageNoFrame().topLeft().toPoint())),
                                       cell->pageNoFrame().size());
                    linkPages.push_back(k);
                    rects.push_back({badge.x(), badge.y(), badge.width(), badge.height()});
                    uris.push_back(QStringLiteral("corvanelle3app://note/%1").arg(cell->note()->noteid()).toUtf8());
                }
                // A long export lets input through now and then, never re-entering itself.
                if (sinceEvents.elapsed() > 5000) {
                    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                    sinceEvents.restart();
                }
                clearCache();
            }
            painter.end();
            written = int(pages.size());
        }
    }
    m_syncImages = savedSync;
    setGeometry(savedFrame);
    setContentOffset(savedOffset);
    if (app)
        app->setPdfRendering(savedRendering);
    m_renderingPdf = false;
    if (written < 0)
        return -1;
    m_pdfLinkCount = int(std::count_if(rects.begin(), rects.end(),
                                       [](const PDFLinkRect &r) { return r.width > 0 && r.height > 0; }));
    std::vector<const char *> uriPtrs;
    for (const QByteArray &u : uris)
        uriPtrs.push_back(u.constData());
    const int added = PDF_AddUriLinksToPages(path.toUtf8().constData(), linkPages.data(), rects.data(),
                                             uriPtrs.data(), int(rects.size()));
    return added < 0 ? -1 : written;
}
