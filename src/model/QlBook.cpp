// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlBook.h"
#include "QlModelKeys_p.h"

#include "QlAppServices.h"
#include "QlDocIdentity.h"
#include "QlDocumentPages.h"
#include "QlModelToolApi.h"
#include "QlStorePaths.h"

#include <platform/store/Context.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

using modelkeys::kThumbnail;

// Keeps a document record's identity, file location and cover image. Reads and writes of the
// thumbnail key are diverted to the cover, which is either a PNG file beside the main store or PNG
// bytes in the record; other keys go to the record as they are. The cover file is located through
// md5real(), so a changed identity points to another file. Page text, page count and title are
// looked up with that same identity. upgrade() and deupgrade() move a cover between the two
// places.
QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// QSaveFile writes to a temporary file that commit() renames over the target, so a failure leaves
// the previous cover intact. commit() also fails after an earlier write error, so the result of
// write() needs no test of its own.
bool writeImageAtomically(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

} // namespace

QlBook::QlBook(const store::EntityDescription &entity)
    : store::Record(entity)
{}

void QlBook::setStr(const QString &key, const QString &value)
{
    // A null string clears the value; an empty string that is not null is stored as it is.
    setValueForKey(key, value.isNull() ? QVariant() : QVariant(value));
}

QVariant QlBook::valueForKey(const QString &key)
{
    if (key == kThumbnail) {
        const QImage image = thumbnail();
        return image.isNull() ? QVariant() : QVariant(pngBytes(image));
    }
    return primitiveValue(key);
}

void QlBook::setValueForKey(const QString &key, const QVariant &value)
{
    // Accepts a QImage or encoded bytes. A null value, or bytes that do not decode, leave the
    // image null, and that removes the cover.
    if (key == kThumbnail) {
        QImage image;
        if (value.typeId() == QMetaType::QImage)
            image = value.value<QImage>();
        else if (!value.isNull())
            image.loadFromData(value.toByteArray());
        setThumbnail(image);
        return;
    }
    store::Record::setValueForKey(key, value);
}

void QlBook::setIdentity(const QString &identity)
{
    setMd5(QlDocIdentity::shortIdentity(identity));
    // A short identity clears `md5long`, since a value left from an earlier identity would win in
    // md5real().
    setMd5long(identity.size() > 32 ? identity : QString());
}

QString QlBook::md5real()
{
    const QString full = md5long();
    return full.isEmpty() ? md5() : full;
}

QString QlBook::pathFile()
{
    const QString folder = path();
    const QString name = file();
    if (folder.isEmpty())
        return name;
    if (name.isEmpty())
        return folder;
    // "a" and "a/" both give "a/b.pdf" for the file "b.pdf".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString QlBook::absolutePathIn(const QString &documentsFolder)
{
    // `path` and `file` come from notebook files, backups and sync: the result must stay
    // inside the documents folder before anything opens, moves or deletes it.
    const QString name = file();
    if (documentsFolder.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    const QString root = QDir::cleanPath(QDir(documentsFolder).absolutePath());
    const QString full = QDir::cleanPath(root + QLatin1Char('/') + pathFile());
    // cleanPath() has resolved ".." by now: with root "/d", a path of "../d2" gives "/d2/f". The
    // slash added to the root is what refuses this, as "/d2/f" does start with "/d".
    if (!full.startsWith(root + QLatin1Char('/')))
        return {};
    return full;
}

QString QlBook::allPathFile()
{
    return absolutePathIn(QlAppServices::instance().documentPath());
}

QString QlBook::textContentsForPageNo(quint32 pageNo)
{
    return QlDocumentPages::instance().textContentsForPageNo(md5real(), pageNo);
}

int QlBook::pageCount()
{
    return QlDocumentPages::instance().pageCount(md5real());
}

QString QlBook::bookTitle()
{
    const std::shared_ptr<QlModelToolApi> lookup = QlModelToolApi::forContext(context());
    if (lookup)
        return lookup->getBookMd5Title(md5real());
    // Only the last suffix goes: "a.b.pdf" gives "a.b".
    return QFileInfo(file()).completeBaseName();
}

QString QlBook::coverPath(bool mainStoreOnly)
{
    store::Context *ctx = context();
    // A record outside a context borrows the global tool's context to find the store.
    if (!ctx) {
        const std::shared_ptr<QlModelToolApi> global = QlModelToolApi::globalTool();
        ctx = global ? global->managedObjectContext() : nullptr;
    }
    const QString storePath = QlStorePaths::storePathOf(ctx);
    if (mainStoreOnly && !QlStorePaths::isMainStore(storePath))
        return {};
    return QlStorePaths::sideFilePath(storePath, md5real());
}

QImage QlBook::thumbnail()
{
    const QString path = coverPath(false);
    QImage image;
    // The file wins over the record; one that is missing or does not load falls through to the
    // record's bytes.
    if (!path.isEmpty() && QFile::exists(path) && image.load(path, "PNG"))
        return image;
    const QByteArray bytes = primitiveValue(kThumbnail).toByteArray();
    if (!bytes.isEmpty())
        image.loadFromData(bytes);
    return image;
}

void QlBook::setThumbnail(const QImage &image)
{
    storeThumbnail(image);
    // Copies of the old cover kept for drawing go.
    store::Context *ctx = context();
    const std::shared_ptr<QlModelToolApi> tool =
        ctx ? QlModelToolApi::forContext(ctx) : QlModelToolApi::globalTool();
    if (tool)
        tool->bookCoverChanged(md5(), md5long());
}

void QlBook::storeThumbnail(const QImage &image)
{
    const QString path = coverPath(true);
    if (!path.isEmpty()) {
        if (!image.isNull()) {
            if (writeImageAtomically(path, pngBytes(image)))
                return;
        } else if (!QFile::exists(path) || QFile::remove(path)) {
            return;
        }
    }
    // Reached for stores other than the main one, and when the file could not be written or
    // removed. The base class is named because this class's override would send the thumbnail key
    // back to setThumbnail() and recurse.
    store::Record::setValueForKey(kThumbnail,
                                  image.isNull() ? QVariant() : QVariant(pngBytes(image)));
}

void QlBook::upgrade()
{
    const QString path = coverPath(true);
    if (path.isEmpty())
        return;
    const QImage image = thumbnail();
    if (!image.isNull()) {
        if (!writeImageAtomically(path, pngBytes(image)))
            return; // keep it in the store rather than lose it
    } else {
        QFile::remove(path);
    }
    // Cleared last, once the file holds the cover.
    store::Record::setValueForKey(kThumbnail, QVariant());
}

void QlBook::deupgrade()
{
    const QString path = coverPath(true);
    if (path.isEmpty())
        return;
    // Must be read before the file is removed below, since the file may be the only copy.
    const QImage image = thumbnail();
    store::Record::setValueForKey(kThumbnail,
                                  image.isNull() ? QVariant() : QVariant(pngBytes(image)));
    QFile::remove(path);
}
