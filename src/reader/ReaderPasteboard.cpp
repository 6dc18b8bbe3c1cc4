// SPDX-License-Identifier: AGPL-3.0-or-later
#include "reader/ReaderPasteboard.h"
#include "reader/ReaderPictureFiles.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringDecoder>
#include <QUrl>

#include <variant>

namespace ReaderPasteboard {
namespace {

// A found entry: a picture, or text that is no picture.
using Found = std::variant<QImage, QString>;

const QString kImageType = QStringLiteral("application/x-public.image");
const QString kPngTypes[] = {QStringLiteral("application/x-public.png"), QStringLiteral("image/png")};

// The contents of a named file as a found entry; nothing when the file is refused or holds
// neither a picture nor small UTF-8 text.
std::optional<Found> fromFile(const QString &path)
{
    if (!ReaderPictureFiles::isReadableRegularFile(path, ReaderPictureFiles::kMaxFileBytes))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(ReaderPictureFiles::kMaxFileBytes + 1);
    if (bytes.size() > ReaderPictureFiles::kMaxFileBytes)
        return std::nullopt;
    const QImage image = ReaderPictureFiles::decodePicture(bytes);
    if (!image.isNull())
        return Found(image);
    if (bytes.size() > ReaderPictureFiles::kMaxTextBytes)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return Found(text);
}

} // namespace

QList<QImage> imagesFromPasteboard(const QMimeData *data)
{
    if (!data)
        return {};
    // The clipboard's own picture list.
    QList<QImage> own;
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull())
            own << image;
    }
    // Each item: the files named, else the picture types.
    QList<Found> found;
    const QList<QUrl> urls = data->urls();
    bool fileItems = false;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        fileItems = true;
        if (std::optional<Found> f = fromFile(url.toLocalFile()))
            found << *f;
    }
    if (!fileItems && own.isEmpty()) {
        if (data->hasFormat(kImageType)) {
            const QImage image = ReaderPictureFiles::decodePicture(data->data(kImageType));
            if (!image.isNull())
                found << Found(image);
        }
        for (const QString &type : kPngTypes) {
            if (!data->hasFormat(type))
                continue;
            const QImage image = ReaderPictureFiles::decodePicture(data->data(type));
            if (!image.isNull())
                found << Found(image);
            break;
        }
    }
    if (found.isEmpty())
        return own;
    // Pictures only; decoding already turned them upright.
    QList<QImage> out;
    for (const Found &f : std::as_const(found))
        if (const QImage *image = std::get_if<QImage>(&f))
            out << *image;
    return out;
}

QList<QImage> imagesFromClipboard()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard ? imagesFromPasteboard(clipboard->mimeData()) : QList<QImage>();
}

} // namespace ReaderPasteboard
