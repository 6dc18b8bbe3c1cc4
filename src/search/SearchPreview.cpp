// SPDX-License-Identifier: AGPL-3.0-or-later
// The preview picture of one document search result, and the renderer the search results
// view draws its missing pictures with.
#include "PDFSearchQueryOperation.h"

#include <app/AppDelegate.h>
#include <app/PasswordMap.h>
#include <app/QlTheme.h>
#include <app/ui/QlSearchThumbnailRenderer.h>
#include <db/QlModelTool.h>
#include <engine/core/EngineCallbacks.h>
#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/PdfEngine.h>
#include <engine/runtime/QzOs.h>
#include <pageview/PDFPageView.h>

#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QTransform>
#include <QUrl>

#include <cstring>

namespace {

// Hands the engine the password the application holds for the file, once.
class HeldPassword final : public PasswordUI
{
public:
    explicit HeldPassword(QString password) : m_password(std::move(password)) {}
    // The first call hands over the held password and later calls give null, as an empty password
    // does from the start, so one password is not offered twice for the same opening.
    qz_wchar *GetPassword(const qz_wchar *, uint8_t *, uint8_t *, bool *saveKey) override
    {
        if (saveKey)
            *saveKey = false;
        if (m_password.isEmpty() || m_asked)
            return nullptr;
        m_asked = true;
        // utf16() ends in a zero unit and the count takes it along: a password of 6 units is
        // copied as 7. The copy lies in its own qz_malloc block, which is not freed here and does
        // not depend on m_password's lifetime.
        const int bytes = int((m_password.size() + 1) * sizeof(qz_wchar));
        auto *out = static_cast<qz_wchar *>(qz_malloc(bytes));
        if (!out)
            return nullptr;
        std::memcpy(out, m_password.utf16(), size_t(bytes));
        return out;
    }

private:
    QString m_password;
    bool m_asked = false;
};

// A URL that is not a local file gives an empty path, which renderPreview answers with a null
// image.
QString localPath(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

// The document a preview draws from; a renderer keeps the last one open between previews,
// since results come in runs of one document.
struct OpenDocument
{
    // Guards path and engine. renderPreview holds it until the picture is done, so previews
    // sharing one OpenDocument are drawn one after another.
    QMutex lock;
    QString path;
    std::unique_ptr<PdfEngine> engine;
};

QImage renderPreview(OpenDocument &doc, const QUrl &pdfURL, int pageNo, QSizeF size, QRectF rect,
                     QRectF focusRect, const QVariantList &subnotes, QlModelTool *tool);

// Page space (the engine's: points, y upward) to the pixels of `area` rendered at `zoom`, as
// the engine lays the page out (its own rotation included).
QTransform pageToImage(PdfEngine &engine, int page, double zoom, const QlRect<double> &area)
{
    // Three mapped points fix the whole affine map: the origin gives the shift, and the unit steps
    // along x and y give the two axes. If a page 800 points high maps (0,0) to (0,1600), (1,0) to
    // (2,1600) and (0,1) to (0,1598), the axes come out as (2,0) and (0,-2).
    const auto at = [&](double x, double y) {
        return engine.Transform(QlPoint<double>{x, y}, page, float(zoom), 0);
    };
    const QlPoint<double> o = at(0, 0), ex = at(1, 0), ey = at(0, 1);
    const QlRect<double> box = engine.Transform(area, page, float(zoom), 0);
    // The box's corner is taken off because the picture begins at the area's corner, not at the
    // page's.
    return QTransform(ex.x - o.x, ex.y - o.y, ey.x - o.x, ey.y - o.y, o.x - box.x, o.y - box.y);
}

class SearchPreviewRenderer final : public QlSearchThumbnailRenderer
{
public:
    QImage render(const QVariantMap &record, const std::shared_ptr<QlModelTool> &tool) override
    {
        QVariant url = record.value(QStringLiteral("pdfURL"));
        // Text is accepted as well as a QUrl; fromUserInput also turns an absolute file path into
        // a file URL.
        const QUrl pdfURL = url.typeId() == QMetaType::QUrl
                                ? url.toUrl()
                                : QUrl::fromUserInput(url.toString());
        // Missing keys become defaults: page 0 and an invalid size are refused by renderPreview,
        // while an empty renderRect means the whole page.
        return renderPreview(m_doc, pdfURL, record.value(QStringLiteral("linkPage")).toInt(),
                             record.value(QStringLiteral("renderSize")).toSizeF(),
                             record.value(QStringLiteral("renderRect")).toRectF(),
                             record.value(QStringLiteral("rect")).toRectF(),
                             record.value(QStringLiteral("subnotes")).toList(), tool.get());
    }

private:
    OpenDocument m_doc;
};

QImage renderPreview(OpenDocument &doc, const QUrl &pdfURL, int pageNo, QSizeF size, QRectF rect,
                     QRectF focusRect, const QVariantList &subnotes, QlModelTool *tool)
{
    const QString path = localPath(pdfURL);
    // Pages count from 1. The size test is a negated "at least 1" so that NaN, for which each
    // comparison is false, is refused too; the upper bound keeps the picture within 4096 by 4096
    // pixels.
    if (path.isEmpty() || pageNo < 1 || !(size.width() >= 1 && size.height() >= 1)
        || size.width() > 4096 || size.height() > 4096)
        return {};
    QMutexLocker locker(&doc.lock);
    // The path is stored even if opening fails, so the engine is tested too: after a failure the
    // next preview of that path tries again.
    if (path != doc.path || !doc.engine) {
        HeldPassword password(PasswordMap::shared().password(path));
        doc.engine.reset(PdfEngine::CreateFromFileName(
            reinterpret_cast<const qz_wchar *>(path.utf16()), &password));
        doc.path = path;
    }
    PdfEngine *engine = doc.engine.get();
    if (!engine || pageNo > engine->PageCount())
        return {};
    QlRect<double> area = rect.isEmpty()
                              ? engine->PageMediabox(pageNo)
                              : QlRect<double>{rect.x(), rect.y(), rect.width(), rect.height()};
    if (area.dx <= 0 || area.dy <= 0)
        return {};
    // The region's size as the page shows (a turned page exchanges width and height).
    int w1 = 0, h1 = 0;
    if (!engine->RenderSize(pageNo, 1.0, 0, &area, &w1, &h1) || w1 <= 0 || h1 <= 0)
        return {};
    // The smaller ratio fits the whole region in: 300 by 200 into 150 by 150 gives min(0.5, 0.75)
    // = 0.5, a picture of 150 by 100 with the strip below it left as paper.
    const double zoom = std::min(size.width() / w1, size.height() / h1);
    const QImage page = PdfObjCAPI::renderPage(engine, pageNo, zoom, area, false);
    if (page.isNull())
        return {};

    QImage out(size.toSize(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(0, 0, page);
    const QColor blend = AppDelegate::themeColor(QlTheme::Role::HighlightBlend, QColor(Qt::white));
    // Multiplying tints white paper fully and leaves black text black. A white blend would change
    // nothing, so it is skipped.
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    if (blend.isValid() && blend.rgb() != QColor(Qt::white).rgb())
        p.fillRect(out.rect(), blend);
    const QTransform toImage = pageToImage(*engine, pageNo, zoom, area);
    // Still multiplying, so the text stays readable under the yellow. The painter is in pixels
    // here, hence the mapping of focusRect from page space.
    if (!focusRect.isEmpty())
        p.fillRect(toImage.mapRect(focusRect), QColor(Qt::yellow));
    // Back to normal painting, or the annotations would be multiplied with the page beneath them.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!subnotes.isEmpty()) {
        // The transform goes first because the clip is read in the painter's current coordinates,
        // and both rectangles it may take are in page points.
        p.setTransform(toImage);
        p.setClipRect(rect.isEmpty() ? QRectF(area.x, area.y, area.dx, area.dy) : rect);
        PDFPageView::renderAnnotationsFromSubnotesContextToolSize(subnotes, p, tool, size);
    }
    p.end();
    return out;
}

} // namespace

QImage PDFSearchQueryOperation::renderPageOfPdfURLPageNoSizeRectFocusRectSubnotesTool(
    const QUrl &pdfURL, int pageNo, QSizeF size, QRectF rect, QRectF focusRect,
    const QVariantList &subnotes, QlModelTool *tool)
{
    // A document of its own for this call: the file is opened and closed each time, and no lock is
    // shared with the renderers.
    OpenDocument doc;
    return renderPreview(doc, pdfURL, pageNo, size, rect, focusRect, subnotes, tool);
}

void PDFSearchQueryOperation::installPreviewRenderer()
{
    // Each run of the factory makes a renderer with its own open document and lock.
    QlSearchThumbnailRenderer::install([] { return std::make_shared<SearchPreviewRenderer>(); });
}
