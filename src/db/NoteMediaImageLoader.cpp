// SPDX-License-Identifier: AGPL-3.0-or-later
#include "db/NoteMediaImageLoader.h"

#include <model/QlModelToolApi.h>

#include <QMutex>
#include <QRegularExpression>

#include <cmath>

namespace {

// Stands in until the mind map's renderer installs its loader (Mind map I replaces it).
class PlainMediaImageLoader final : public NoteMediaImageLoader
{
public:
    QImage loadImageFromMediaEx(QlModelToolApi *tool, const QString &hash, bool, double width,
                                double height) override
    {
        static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{32}$"));
        if (!tool || !hex.match(hash).hasMatch())
            return {};
        QImage image = QImage::fromData(tool->getMediaFromHash(hash));
        if (image.isNull())
            return {};
        if (std::isfinite(width) && std::isfinite(height) && width >= 1 && height >= 1 &&
            width <= 16384 && height <= 16384)
            image = image.scaled(int(std::lround(width)), int(std::lround(height)),
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image;
    }
};

QMutex g_mutex;
std::shared_ptr<NoteMediaImageLoader> g_loader;

} // namespace

NoteMediaImageLoader &NoteMediaImageLoader::instance()
{
    QMutexLocker lock(&g_mutex);
    if (!g_loader)
        g_loader = std::make_shared<PlainMediaImageLoader>();
    return *g_loader;
}

void NoteMediaImageLoader::install(std::unique_ptr<NoteMediaImageLoader> loader)
{
    QMutexLocker lock(&g_mutex);
    g_loader = std::move(loader);
}

QImage LoadImageFromMediaEx(QlModelToolApi *tool, const QString &hash, bool keepResized,
                            double width, double height)
{
    std::shared_ptr<NoteMediaImageLoader> loader;
    {
        // A loader installed meanwhile replaces this one only after the call.
        NoteMediaImageLoader::instance();
        QMutexLocker lock(&g_mutex);
        loader = g_loader;
    }
    return loader->loadImageFromMediaEx(tool, hash, keepResized, width, height);
}
