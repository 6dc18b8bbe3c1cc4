// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlSearchThumbnailRenderer.h"

#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/PdfEngine.h>

#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QUrl>

namespace {

QString filePathOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QUrl)
        return value.toUrl().toLocalFile();
    const QString text = value.toString();
    return text.startsWith(QLatin1String("file:")) ? QUrl(text).toLocalFile() : text;
}

class EngineRenderer final : public QlSearchThumbnailRenderer
{
public:
    QImage render(const QVariantMap &record, const std::shared_ptr<QlModelTool> &) override
    {
        const QString path = filePathOf(record.value(QStringLiteral("pdfURL")));
        const int page = record.value(QStringLiteral("linkPage")).toInt();
        const QSizeF size = record.value(QStringLiteral("renderSize")).toSizeF();
        const QRectF area = record.value(QStringLiteral("renderRect")).toRectF();
        if (path.isEmpty() || page < 1 || size.isEmpty())
            return {};
        QMutexLocker lock(&m_mutex);
        if (path != m_path) {
            m_engine.reset(PdfEngine::CreateFromFileName(
                reinterpret_cast<const qz_wchar *>(path.utf16()), nullptr));
            m_path = path;
        }
        if (!m_engine || page > m_engine->PageCount())
            return {};
        QlRect<double> pageRect;
        if (area.isEmpty()) {
            pageRect = m_engine->PageMediabox(page);
        } else {
            pageRect = QlRect<double>{area.x(), area.y(), area.width(), area.height()};
        }
        if (pageRect.dx <= 0 || pageRect.dy <= 0)
            return {};
        const double zoom = qMin(size.width() / pageRect.dx, size.height() / pageRect.dy);
        const QImage raw = PdfObjCAPI::renderPage(m_engine.get(), page, zoom, pageRect, false);
        if (raw.isNull())
            return {};
        // Pages render on white so that transparent areas do not turn black in the PNG.
        QImage out(raw.size(), QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter(&out).drawImage(0, 0, raw);
        return out;
    }

private:
    QMutex m_mutex;
    QString m_path;
    std::unique_ptr<PdfEngine> m_engine;
};

} // namespace

QlSearchThumbnailRenderer::~QlSearchThumbnailRenderer() = default;

std::shared_ptr<QlSearchThumbnailRenderer> QlSearchThumbnailRenderer::engine()
{
    return std::make_shared<EngineRenderer>();
}
