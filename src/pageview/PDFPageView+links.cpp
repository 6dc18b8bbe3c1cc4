// SPDX-License-Identifier: AGPL-3.0-or-later
// The page's link annotations as link records a tap follows: jumps to pages of the reading
// and web addresses. Only http and https addresses become records ("www..." reads as http,
// other addresses without a scheme stay as they are); other schemes (files, scripts, the
// application's own links) are dropped, and nothing is opened here: the reader follows a
// record only after a tap.

#include "pageview/PDFPageView.h"
#include "pageview/PageNoteHosts.h"

#include <engine/facade/PdfObjCAPI.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/ThreadPool.h>

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>

#include <cmath>

namespace {

const QString kType = QStringLiteral("type");
const QString kRect = QStringLiteral("rect");
const QString kPageNo = QStringLiteral("pageNo");
const QString kURL = QStringLiteral("URL");

} // namespace

QString PDFPageView::webAddressOfLink(const QString &target)
{
    QString text = target.trimmed();
    if (text.isEmpty())
        return {};
    const QUrl parsed(text, QUrl::TolerantMode);
    if (parsed.scheme().isEmpty()) {
        if (!text.startsWith(QLatin1String("www"), Qt::CaseInsensitive))
            // Kept as the document has it: without a scheme it names no file or script.
            return parsed.isValid() ? parsed.toString(QUrl::FullyEncoded) : QString();
        text = QStringLiteral("http://") + text;
    }
    const QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return {};
    return url.toString(QUrl::FullyEncoded);
}

QVariantList PDFPageView::getPdfLinksApiPageNo(int maxCount, PdfObjCAPI *api, int pageNo,
                                               const std::atomic_bool *stop, int *annotCount)
{
    if (annotCount)
        *annotCount = 0;
    if (!api)
        return {};
    if (annotCount) {
        api->getPdfAnnotsBlock(pageNo, [&](const QVariantMap &annot) {
            if (annot.value(QStringLiteral("subtype")).toString() != QLatin1String("Link"))
                ++*annotCount;
        });
    }
    // The engine lists a page's links in annotation order; later ones win where they overlap.
    const QVariantList links = api->getPdfLinks(pageNo);
    QVariantList out;
    for (auto it = links.crbegin(); it != links.crend() && out.size() < maxCount; ++it) {
        if (stop && stop->load())
            break;
        const QVariantMap link = it->toMap();
        const QRectF r = link.value(kRect).toRectF().normalized();
        // Each value truncated toward zero on its own.
        const QRectF rect(std::trunc(r.x()), std::trunc(r.y()), std::trunc(r.width()),
                          std::trunc(r.height()));
        const QString type = link.value(kType).toString();
        if (type == QLatin1String("ScrollTo")) {
            const int target = link.value(kPageNo).toInt();
            if (target > 0)
                out.append(QVariantMap{{kPageNo, target}, {kType, type}, {kRect, rect}});
        } else if (type == QLatin1String("LaunchURL")) {
            const QString address = webAddressOfLink(link.value(kURL).toString());
            if (!address.isEmpty())
                out.append(QVariantMap{{kURL, address}, {kType, type}, {kRect, rect}});
        }
    }
    return out;
}

void PDFPageView::prepareLinks()
{
    if (m_exportRender)
        return;
    DelayedCall::perform(this, QStringLiteral("delayPrepareLinks"), 500,
                         [this] { delayPrepareLinks(); });
}

void PDFPageView::delayPrepareLinks()
{
    if (m_removed || !m_pdfViewHandle || m_linkGenDisabled->load())
        return;
    // The facade holds a reference on the view, taken here, so the scan never meets a view the
    // reader has let go of; it is released on the worker when the scan ends.
    std::shared_ptr<PdfObjCAPI> api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
    if (!api)
        return;
    const std::shared_ptr<std::atomic_bool> stop = m_linkGenDisabled;
    const int page = int(m_pageNo);
    const QPointer<PDFPageView> self(this);
    ThreadPool::shared().start([api = std::move(api), stop, page, self]() mutable {
        int annots = 0;
        QVariantList links = getPdfLinksApiPageNo(100, api.get(), page, stop.get(), &annots);
        api.reset();
        if (stop->load())
            return;
        QMetaObject::invokeMethod(
            qApp,
            [self, stop, page, links = std::move(links), annots] {
                if (!self || stop->load() || self->m_removed || int(self->m_pageNo) != page)
                    return;
                self->deliverLinks(links, annots);
            },
            Qt::QueuedConnection);
    });
}

void PDFPageView::deliverLinks(const QVariantList &links, int annotCount)
{
    m_pdfLinks = links;
    m_annotCount = annotCount;
    if (m_annotCount != 0) {
        PageNotesReader *notesReader = PageNoteHosts::readerFor(this);
        const QString path =
            notesReader ? notesReader->documentPathForPageNo(int(m_pageNo)) : QString();
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("AnnotationFound"), this,
            {{QStringLiteral("docURL"), path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path)}});
    }
}

QVariantMap PDFPageView::goPdfLink(QPointF pos)
{
    const QPointF p = viewToCvt(pos);
    for (const QVariant &v : m_pdfLinks) {
        const QVariantMap link = v.toMap();
        if (link.value(kRect).toRectF().contains(p))
            return link;
    }
    return {};
}
