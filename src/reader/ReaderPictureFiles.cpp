// SPDX-License-Identifier: AGPL-3.0-or-later
#include "reader/ReaderPictureFiles.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <platform/ui/FilePanelFolder.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>

namespace ReaderPictureFiles {
namespace {

// Kept inside a function, the one Chooser is built on first use. It starts as an empty
// std::function, which choosePicture takes to mean its own dialog.
Chooser &chooser()
{
    static Chooser c;
    return c;
}

QString tr(const char *text)
{
    return QCoreApplication::translate("ReaderPictureFiles", text);
}

// readPicture and decodePicture both end here, so the pixel limit and the upright turn hold for
// files and memory alike. `why` may be null and is written only on failure.
QImage decode(QIODevice *device, QString *why)
{
    QImageReader reader(device);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size is asked for before read(), so an oversized picture is refused without decoding its
    // pixels. The product is taken in 64 bits because 50000 x 50000 is 2,500,000,000, past a
    // 32-bit int. The limit itself passes: 10000 x 10000 is accepted, 10001 x 10000 is not.
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPixels) {
        if (why)
            *why = tr("The picture is too large.");
        return {};
    }
    QImage image = reader.read();
    if (image.isNull() && why)
        *why = tr("The file holds no picture that can be read.");
    return image;
}

} // namespace

bool isReadableRegularFile(const QString &path, qint64 maxBytes)
{
    const QFileInfo info(path);
    // QFileInfo follows links: the target is what gets read.
    return info.exists() && info.isFile() && info.isReadable() && info.size() <= maxBytes;
}

QImage readPicture(const QString &path, QString *why)
{
    // Tested ahead of the open, since opening a named pipe can block.
    if (!isReadableRegularFile(path, kMaxFileBytes)) {
        if (why)
            *why = tr("The file cannot be read as a picture.");
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (why)
            *why = tr("The file cannot be read as a picture.");
        return {};
    }
    return decode(&file, why);
}

QImage decodePicture(const QByteArray &bytes, QString *why)
{
    if (bytes.size() > kMaxFileBytes) {
        if (why)
            *why = tr("The picture is too large.");
        return {};
    }
    // QBuffer wants a pointer to a non-const array. QByteArray shares its data, so this duplicates
    // no bytes; it is declared before the buffer so that it outlives it.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return decode(&buffer, why);
}

void setChooser(Chooser c)
{
    // Setting an empty Chooser brings the file dialog back.
    chooser() = std::move(c);
}

QString choosePicture(QWidget *parent)
{
    if (chooser())
        return chooser()(parent);
    QFileDialog dialog(parent, tr("Choose a picture"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(tr("Pictures (*.png *.jpg *.jpeg *.tif)"));
    FilePanelFolder::prepare(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    FilePanelFolder::remember(dialog.selectedFiles());
    return dialog.selectedFiles().constFirst();
}

} // namespace ReaderPictureFiles
