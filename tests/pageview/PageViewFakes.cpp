// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PageViewFakes.h"

#include "FitzFixtures.h"

#include <engine/fitz/PdfApi.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace pvtest {

QString writeThreePages(const QString &dir)
{
    // PDF y runs upwards, so the box spans x 36 to 236 and lies 792 - 756 = 36 below the page top;
    // at half size its right edge is at 118, which the pixel checks count on.
    const QByteArray box = fixtures::stream("<< >>", "0 g 36 656 200 100 re f");
    const QByteArray box3 = fixtures::stream("<< >>", "0 g 110 350 100 80 re f");
    // References follow list position: box is entry 6 and box3 entry 7, so an inserted entry
    // shifts them.
    return fixtures::writePdf(
        dir, "pages.pdf",
        {"<< /Type /Catalog /Pages 2 0 R >>",
         "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Contents 6 0 R >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [100 50 400 450] /Contents 7 0 R >>", box,
         box3});
}

EngineView::EngineView(const QString &path)
{
    m_api = PDF_CreateAPI();
    PDFViewNotifyCallback cb{};
    const std::u16string name = path.toStdU16String();
    m_view = PDF_CreateView(m_api, reinterpret_cast<const uint16_t *>(name.c_str()), &cb, 4, 1,
                            800, 600);
}

EngineView::~EngineView()
{
    // The view goes before the API object it was created from.
    PDF_UnlockRefView(m_view);
    PDF_DestroyAPI(m_api);
}

QRectF FakeReader::mediaRectFromIndex(long long index) const
{
    double x = 0, y = 0, w = 0, h = 0;
    // Indexes count from 0, engine pages from 1.
    PDF_GetPageMediaRect(handle, int(index + 1), &x, &y, &w, &h);
    return QRectF(x, y, w, h);
}

bool waitFor(const std::function<bool()> &pred, int ms)
{
    QElapsedTimer t;
    t.start();
    // The predicate is tested before the clock, so a condition that already holds succeeds without
    // running any events.
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

} // namespace pvtest
