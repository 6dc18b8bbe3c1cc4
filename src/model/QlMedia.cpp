// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlMedia.h"

#include "QlModelToolApi.h"
#include "QlStorePaths.h"

#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Predicate.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QString kData = QStringLiteral("data");
const QString kThumbnail = QStringLiteral("thumbnail");

QByteArray readFile(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (bytes.isNull())
        bytes = QByteArray("");   // an empty file is still content
    return bytes;
}

bool writeAtomically(const QString &path, const QByteArray &bytes)
{
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

} // namespace

QlMedia::QlMedia(const store::EntityDescription &entity) : store::Record(entity) {}

bool QlMedia::isLarge(const QByteArray &bytes)
{
    if (bytes.size() > 262144)
        return true;
    return bytes.size() > 32768 && bytes.startsWith(QByteArray("\x77\x72\x64\xF0", 4));
}

QVariant QlMedia::valueForKey(const QString &key)
{
    if (key == kData) {
        const QByteArray bytes = data();
        return bytes.isNull() ? QVariant() : QVariant(bytes);
    }
    return primitiveValue(key);
}

void QlMedia::setValueForKey(const QString &key, const QVariant &value)
{
    if (key == kData)
        setData(value.isNull() ? QByteArray() : value.toByteArray());
    else
        store::Record::setValueForKey(key, value);
}

QString QlMedia::storePath(bool ownContextOnly)
{
    store::Context *ctx = context();
    if (!ctx && !ownContextOnly) {
        const std::shared_ptr<QlModelToolApi> global = QlModelToolApi::globalTool();
        ctx = global ? global->managedObjectContext() : nullptr;
    }
    return QlStorePaths::storePathOf(ctx);
}

QString QlMedia::mediaFile(bool mainStoreOnly)
{
    const QString store = storePath(!mainStoreOnly);
    if (mainStoreOnly && !QlStorePaths::isMainStore(store))
        return {};
    const QString hash = md5();
    if (hash.isEmpty())
        return {};
    return QlStorePaths::sideFilePath(store, hash);
}

QByteArray QlMedia::data()
{
    const QString file = mediaFile(false);
    if (!file.isEmpty() && QFile::exists(file)) {
        const QByteArray bytes = readFile(file);
        if (!bytes.isNull())
            return bytes;
    }
    const QVariant stored = primitiveValue(kData);
    if (stored.isValid() && !stored.isNull())
        return stored.toByteArray();
    for (const QString &elsewhere : {QlStorePaths::mediaCachePath(md5()), QlStorePaths::mediaHoldPath(md5())}) {
        if (elsewhere.isEmpty() || !QFile::exists(elsewhere))
            continue;
        const QByteArray bytes = readFile(elsewhere);
        if (bytes.isNull())
            continue;
        if (!file.isEmpty()) {
            // Brings back the file of a record whose deletion was undone.
            QDir().mkpath(QFileInfo(file).absolutePath());
            QFile::copy(elsewhere, file);
        }
        return bytes;
    }
    return {};
}

void QlMedia::setData(const QByteArray &bytes)
{
    const QString file = mediaFile(true);
    if (!file.isEmpty()) {
        if (!bytes.isNull() && isLarge(bytes)) {
            if (writeAtomically(file, bytes))
                return;
        } else if (bytes.isNull()) {
            QFile::remove(file);
            store::Record::setValueForKey(kData, QVariant());
            return;
        }
    }
    store::Record::setValueForKey(kData, bytes.isNull() ? QVariant() : QVariant(bytes));
}

void QlMedia::upgrade()
{
    const QByteArray bytes = data();
    const QString file = mediaFile(true);
    if (bytes.isNull() || !isLarge(bytes) || file.isEmpty() || QFile::exists(file))
        return;
    if (!writeAtomically(file, bytes))
        return;
    store::Record::setValueForKey(kData, QVariant());
    store::Record::setValueForKey(kThumbnail, QVariant());
}

void QlMedia::deupgrade()
{
    const QString file = mediaFile(true);
    if (file.isEmpty() || !QFile::exists(file))
        return;
    const QByteArray bytes = data();
    store::Record::setValueForKey(kData, bytes.isNull() ? QVariant() : QVariant(bytes));
    store::Record::setValueForKey(kThumbnail, QVariant());
    QFile::remove(file);
}

QString QlMedia::saveCache()
{
    const QString cache = QlStorePaths::mediaCachePath(md5());
    if (cache.isEmpty())
        return {};
    QDir().mkpath(QlStorePaths::mediaCacheFolder());
    if (!QFile::exists(cache)) {
        const QString file = mediaFile(false);
        if (file.isEmpty() || !QFile::copy(file, cache))
            writeAtomically(cache, data());
    }
    return cache;
}

void QlMedia::prepareForDeletion()
{
    store::Record::prepareForDeletion();
    const QString hash = md5();
    if (hash.isEmpty())
        return;
    store::Context *ctx = context();
    if (ctx && ctx->userInfo().value(QStringLiteral("lockMediaDeletion")).toBool())
        return;
    // Duplicate records of one hash share one file: deleting a surplus record must leave the
    // file (and its cache copy) to the record that stays.
    if (ctx) {
        store::FetchRequest request(entityName());
        request.setPredicate(store::Predicate::compare(QStringLiteral("md5"), store::CompareOp::Equal, hash));
        const Result<QList<store::ObjectId>> ids = ctx->fetchObjectIds(request);
        if (ids) {
            for (const store::ObjectId &id : *ids) {
                if (id != objectId())
                    return;
            }
        }
    }
    const QString file = mediaFile(false);
    if (!file.isEmpty() && QFile::exists(file)) {
        const QString hold = QlStorePaths::mediaHoldPath(hash);
        if (!hold.isEmpty()) {
            QDir().mkpath(QlStorePaths::mediaHoldFolder());
            QFile::remove(hold);
            if (QFile::copy(file, hold))
                QFile::remove(file);
        }
    }
    QDir().mkpath(QlStorePaths::mediaCacheFolder());
    const QString cache = QlStorePaths::mediaCachePath(hash);
    if (!cache.isEmpty())
        QFile::remove(cache);
}
