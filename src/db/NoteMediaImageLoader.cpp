// SPDX-License-Identifier: AGPL-3.0-or-later
#include "db/NoteMediaImageLoader.h"
#include <platform/foundation/ProviderSlot.h>

#include <QDebug>
#include <QMutex>

namespace {

// Before the mind map installs its loader at start-up there is no loader: every request is
// refused (a null image), never answered with a guess.
class NoLoader final : public NoteMediaImageLoader
{
public:
    QImage loadImageFromMediaEx(QlModelToolApi *, const QString &, bool, double, double) override
    {
        qWarning("note-media image loader not available");
        return {};
    }
};

QMutex g_mutex;
std::shared_ptr<NoteMediaImageLoader> g_loader;

} // namespace

NoteMediaImageLoader &NoteMediaImageLoader::instance()
{
    QMutexLocker lock(&g_mutex);
    if (!g_loader)
        g_loader = std::make_shared<NoLoader>();
    return *g_loader;
}

void NoteMediaImageLoader::install(std::unique_ptr<NoteMediaImageLoader> loader)
{
    QMutexLocker lock(&g_mutex);
    g_loader = std::move(loader);
}

PROVIDER_SLOT("NoteMediaImageLoader", [] { return dynamic_cast<NoLoader *>(&NoteMediaImageLoader::instance()) != nullptr; });

namespace {

std::shared_ptr<NoteMediaImageLoader> installedLoader()
{
    // A loader installed meanwhile replaces this one only after the call.
    NoteMediaImageLoader::instance();
    QMutexLocker lock(&g_mutex);
    return g_loader;
}

} // namespace

QImage LoadImageFromPaintNote(QlModelToolApi *tool, const QVariantMap &paint, const QString &docIdentity)
{
    return installedLoader()->loadImageFromPaintNote(tool, paint, docIdentity);
}

QImage LoadInkDrawing(QlModelToolApi *tool, const QString &hash, const QSizeF &pictureSize, int pixelWidth,
                      bool cloze, bool *missing)
{
    return installedLoader()->loadInkDrawing(tool, hash, pictureSize, pixelWidth, cloze, missing);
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
