// SPDX-License-Identifier: AGPL-3.0-or-later
// The outline drawn into PDF pages: the list's section headers and rows in their order, a page
// ending with the one that takes it past the height limit, each page as tall as what it holds;
// or pages of one fixed height that rows flow over.
// Each header is made for its page alone, drawn, and let go at once; one row is made and bound
// to each note in turn, so a long outline costs the drawing of its rows and holds one row at a
// time; then one note link over every row's page badge.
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
#include <memory>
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

QList<DigestTableView::PdfPage> DigestTableView::pdfFixedPages(const QList<float> &heights, double pageHeight)
{
    QList<PdfPage> pages;
    const int n = int(heights.size());
    if (!(pageHeight > 0))
        return {PdfPage{0, n, 0, 0, 0}};
    double top = 0; // where the next page starts in the list
    int next = 0;
    double skip = 0;
    for (;;) {
        PdfPage page;
        page.first = next;
        page.offset = top;
        page.skip = skip;
        page.height = pageHeight;
        double y = -skip;
        int i = next;
        bool sliced = false;
        while (i < n) {
            const float h = heights.at(i);
            const double bottom = y + (std::isfinite(h) && h > 0 ? double(h) : 0.0);
            if (bottom <= pageHeight) {
                y = bottom;
                ++i;
                continue;
            }
            // Only a row at the top of its page that still does not fit is cut; any other
            // goes whole onto the next page.
            sliced = i == next;
            break;
        }
        if (sliced) {
            page.end = next + 1;
            skip += pageHeight;
        } else {
            page.end = i;
            next = i;
            skip = 0;
        }
        pages << page;
        top += pageHeight;
        if (next >= n)
            break;
    }
    return pages;
}

int DigestTableView::renderToPDFFile(const QString &path, QSizeF pageSize, PdfPageHeight pageHeights)
{
    if (path.isEmpty() || pageSize.width() <= 0 || pageSize.height() <= 0 || m_renderingPdf)
        return -1;
    // The pages hold every row, and are cut from every row's height.
    finishLoading();
    settleAllRows();
    m_renderingPdf = true;
    const bool savedSync = m_syncImages;
    m_syncImages = true;
    m_exportPictures.clear();
    AppDelegate *app = AppDelegate::sharedInstance();
    const bool savedRendering = app && app->pdfRendering();

    // What the list shows from top to bottom: each section's header (when it has one), then
    // its rows. A header takes its place on the page as on screen, so rows under a focus bar
    // stay on their page.
    std::vector<TableIndex> bands; // row -1: the section's header
    QList<float> heights;
    bands.reserve(size_t(m_infoLst.size()) + size_t(numberOfSections()));
    heights.reserve(m_infoLst.size() + numberOfSections());
    for (int s = 0; s < numberOfSections(); ++s) {
        const qreal header = rectForHeader(s).height();
        if (header > 0) {
            bands.push_back({s, -1});
            heights << float(header);
        }
        for (int r = 0; r < numberOfRows(s); ++r) {
            const OutlineRow *row = rowFromIndexPath({s, r});
            bands.push_back({s, r});
            heights << float(row ? row->currHeight : rectForRow({s, r}).height());
        }
    }
    const QList<PdfPage> pages = pageHeights == PdfPageHeight::Fixed
                                     ? pdfFixedPages(heights, pageSize.height())
                                     : pdfPages(heights, float(pageSize.height()));
    const double width = pageSize.width();
    // Rows are laid out at the list's width, which their heights were measured at.
    const int rowWidth = viewport()->width();
    const QColor background = viewport()->palette().color(viewport()->backgroundRole());

    // Rows and headers are made inside a hidden holder in the list, so that they find the
    // list's window as on screen, and never show.
    QWidget stage(this);
    stage.hide();
    stage.setGeometry(0, 0, rowWidth, 1);

    std::vector<int> linkPages;
    std::vector<PDFLinkRect> rects;
    std::vector<QByteArray> uris;
    QSet<QString> linked; // one link per row
    int written = -1;
    // The one row every note is drawn through, made with the first.
    std::unique_ptr<DigestTableViewCell> row;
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
                if (background.alpha() > 0)
                    painter.fillRect(QRectF(0, 0, width, page.height), background);
                double y = -page.skip;
                // A row cut over pages is drawn whole, shifted up; what hangs below stays off.
                painter.save();
                painter.setClipRect(QRectF(0, 0, width, page.height));
                for (int b = page.first; b < page.end; ++b) {
                    const TableIndex index = bands[size_t(b)];
                    const double h = double(heights.at(b));
                    // Placed as the list places its widgets: on whole points covering the band.
                    const QRect frame = QRectF(0, y, rowWidth, h).toAlignedRect();
                    y += h;
                    if (frame.height() <= 0)
                        continue;
                    std::unique_ptr<QWidget> header;
                    QWidget *view = nullptr;
                    DigestTableViewCell *cell = nullptr;
                    m_pdfCellIndex = index;
                    if (index.row < 0) {
                        header.reset(sectionHeaderWidget(this, index.section));
                        view = header.get();
                    } else if (!row) {
                        row.reset(qobject_cast<DigestTableViewCell *>(rowWidget(this, index, nullptr)));
                        view = cell = row.get();
                    } else {
                        // Bound afresh, as a new row would be: unbound first (the same note can
                        // follow itself in another section), unselected and at a new row's height.
                        m_pdfCell = cell = row.get();
                        cell->setNote(nullptr);
                        cell->selHighlight(false);
                        cell->selNote(false);
                        cell->resize(rowWidth, DigestTableViewCell::kInitialHeight);
                        showInRow(cell, index);
                        view = cell;
                    }
                    if (!view)
                        continue;
                    if (view->parentWidget() != &stage)
                        view->setParent(&stage);
                    view->setGeometry(QRect(0, 0, frame.width(), frame.height()));
                    m_pdfCell = view;
                    if (cell)
                        setRowSelected(this, cell, index, isSelected(index));
                    view->render(&painter, frame.topLeft(), QRegion(), QWidget::DrawChildren);
                    if (cell && cell->note() && !cell->note()->noteid().isEmpty() &&
                        !linked.contains(cell->note()->noteid())) {
                        linked.insert(cell->note()->noteid());
                        QRectF badge;
                        const bool hasBadge =
                            !cell->pageBadgeText().isEmpty() || !cell->pageButtonImage().isEmpty();
                        if (cell->pageNoVisible() && hasBadge)
                            badge = cell->pageNoFrame().translated(frame.topLeft());
                        linkPages.push_back(k);
                        rects.push_back({badge.x(), badge.y(), badge.width(), badge.height()});
                        uris.push_back(
                            QStringLiteral("corvanelle3app://note/%1").arg(cell->note()->noteid()).toUtf8());
                    }
                    m_pdfCell = nullptr;
                    m_pdfCellIndex = {-1, -1};
                    header.reset();
                    // A long export lets input through now and then, never re-entering itself.
                    if (sinceEvents.elapsed() > 5000) {
                        if (app)
                            app->setInRunLoop(true);
                        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                        if (app)
                            app->setInRunLoop(false);
                        sinceEvents.restart();
                    }
                }
                // What the page's rows made is let go with the page.
                clearCache();
                m_imageCache.clear();
                m_imageNotes.clear();
                m_foldCache.clear();
                painter.restore();
            }
            painter.end();
            written = int(pages.size());
        }
    }
    m_syncImages = savedSync;
    m_exportPictures.clear();
    if (app)
        app->setPdfRendering(savedRendering);
    m_renderingPdf = false;
    // The export read every row's note: off-screen ones let their values go again.
    scheduleReleaseOfOffscreenNotes();
    if (written < 0)
        return -1;
    m_pdfLinkCount = int(std::count_if(rects.begin(), rects.end(),
                                       [](const PDFLinkRect &r) { return r.width > 0 && r.height > 0; }));
    // Rows without a badge get no link: with none at all, the file stays as written.
    if (m_pdfLinkCount == 0)
        return written;
    std::vector<const char *> uriPtrs;
    for (const QByteArray &u : uris)
        uriPtrs.push_back(u.constData());
    const int added = PDF_AddUriLinksToPages(path.toUtf8().constData(), linkPages.data(), rects.data(),
                                             uriPtrs.data(), int(rects.size()));
    return added < 0 ? -1 : written;
}
