// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MediaImageLoader.h"

#include "MediaComposite.h"

#include <model/QlModelToolApi.h>
#include <platform/foundation/AppFolders.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>

// Turns a media hash into an image at a requested size, trying the cheapest source first: a PNG
// already at that size, then the stored bytes in the cache folder, then the model tool. Whatever a
// slower source yields is written back for the next load, and a failed write doesn't stop the
// image from being returned. Paint notes and ink drawings bypass these files here and go to
// functions declared elsewhere. A null image is the answer to refused sizes, missing bytes and
// failed decoding alike.
Q_DECLARE_LOGGING_CATEGORY(lcMindMap)

namespace mindmap {

namespace {

// Larger requests are refused rather than allocated.
constexpr int kMaxSide = 16384;

bool fileNameSafe(const QString &hash)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    return hex.match(hash).hasMatch();
}

QImage readPng(const QString &path)
{
    QFile f(path);
    // A missing file has size 0, so an absent cache entry ends here as a null image, which callers
    // take as a miss.
    if (f.size() < 1 || !f.open(QIODevice::ReadOnly))
        return {};
    return QImage::fromData(f.readAll(), "PNG");
}

bool writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The result needs no check here: QSaveFile remembers a write error, and commit() then returns
    // false and leaves any earlier file in place.
    f.write(bytes);
    return f.commit();
}

bool writePng(const QString &path, const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encoding goes to memory first, so an image that fails to encode never touches the file.
    if (!image.save(&buffer, "PNG") || !writeAtomically(path, bytes)) {
        qCWarning(lcMindMap).noquote() << "Failed to write image to" << path;
        return false;
    }
    return true;
}

QImage resized(const QImage &image, int w, int h)
{
    // 0 x 0 means the image's own size. A matching size returns the same image, sparing a needless
    // smoothing pass.
    if (image.isNull() || (w == 0 && h == 0) || (image.width() == w && image.height() == h))
        return image;
    return image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QString MediaImageLoader::cacheFolder()
{
    const QString base = AppFolders::cacheFolder();
    if (base.isEmpty())
        return {};
    const QString folder = QDir(base).filePath(QStringLiteral("MediaCacheFiles"));
    QDir().mkpath(folder);
    return folder;
}

QImage MediaImageLoader::loadImageFromMediaEx(QlModelToolApi *tool, const QString &hash,
                                              bool keepResized, double width, double height)
{
    return loadImageFromMediaEx2(tool, hash, false, keepResized, width, height);
}

QImage MediaImageLoader::loadImageFromPaintNote(QlModelToolApi *tool, const QVariantMap &paint,
                                                const QString &docIdentity)
{
    // The namespace must be spelled out: the bare name would find this method and recurse without
    // end.
    return mindmap::loadImageFromPaintNote(tool, paint, docIdentity);
}

QImage MediaImageLoader::loadImageFromMediaEx2(QlModelToolApi *tool, const QString &hash,
                                               bool skipCache, bool keepResized, double width,
                                               double height)
{
    // NaN passes every comparison below, so finiteness is tested separately, before the conversion
    // to int.
    if (!tool || hash.isEmpty() || !std::isfinite(width) || !std::isfinite(height) ||
        width < 0 || height < 0 || width > kMaxSide || height > kMaxSide)
        return {};
    // Rounds to the nearest pixel, so 120.4 x 80.5 becomes 120 x 81 and sizes that round alike
    // share one file.
    const int W = int(width + 0.5), H = int(height + 0.5);
    const bool sizedWanted = keepResized && (W != 0 || H != 0);
    // An empty folder, from an unsuitable hash or no base folder, turns off both reading and
    // writing of files below.
    const QString folder = fileNameSafe(hash) ? cacheFolder() : QString();
    const bool useFiles = !skipCache && !folder.isEmpty();
    const QString sizedPath =
        QDir(folder).filePath(QStringLiteral("media_%1_%2_%3.xcache").arg(hash).arg(W).arg(H));
    const QString rawPath = QDir(folder).filePath(QStringLiteral("media_%1.xcache").arg(hash));

    if (useFiles && sizedWanted) {
        const QImage sized = readPng(sizedPath);
        if (!sized.isNull())
            return resized(sized, W, H);
    }
    if (useFiles) {
        const QImage raw = readPng(rawPath);
        if (!raw.isNull()) {
            const QImage image = resized(raw, W, H);
            if (sizedWanted && !image.isNull())
                writePng(sizedPath, image);
            return image;
        }
    }
    const QByteArray data = tool->getMediaFromHash(hash);
    if (data.isEmpty()) {
        qCDebug(lcMindMap).noquote() << "Empty image:" << hash;
        return {};
    }
    const QImage image = decodeMedia(data, width, height);
    if (image.isNull())
        return {};
    if (useFiles) {
        if (sizedWanted && !QFileInfo::exists(sizedPath) && !image.isNull())
            writePng(sizedPath, image);
        // The bytes are kept as received, not re-encoded, so later sizes can be made from the full
        // picture.
        if (!QFileInfo::exists(rawPath))
            writeAtomically(rawPath, data);
    }
    return image;
}

QImage MediaImageLoader::decodeMedia(const QByteArray &data, double width, double height, PngDecoder png)
{
    if (data.isEmpty() || !std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0 ||
        width > kMaxSide || height > kMaxSide)
        return {};
    return resized(png ? png(data) : QImage::fromData(data, "PNG"), int(width + 0.5), int(height + 0.5));
}

QImage MediaImageLoader::loadInkDrawing(QlModelToolApi *tool, const QString &hash,
                                        const QSizeF &pictureSize, int pixelWidth, bool cloze,
                                        bool *missing)
{
    // Returns before `missing` is written, so the caller must initialise it. The width check also
    // keeps the division below from dividing by zero.
    if (pictureSize.width() <= 0 || pictureSize.height() <= 0 || pixelWidth <= 0)
        return {};
    // The picture's points measured so that its width comes out at the pixels asked for.
    const double z = 1024 * pictureSize.width() / pixelWidth;
    // For a picture 200 wide wanted at 400 pixels, z is 1024 × 200 / 400 = 512: 512 units span
    // 1024 pixels, so 200 span 400.
    return inkDrawingOverlay(tool, hash, pictureSize.width(), pictureSize.height(), z, cloze, missing);
}

void installMediaImageLoader()
{
    NoteMediaImageLoader::install(std::make_unique<MediaImageLoader>());
}

} // namespace mindmap
