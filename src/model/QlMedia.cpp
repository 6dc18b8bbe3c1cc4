// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlMedia.h"
#include "QlStrokeRecord.h"
#include "QlMediaCacheBatch.h"
#include "QlModelKeys_p.h"

#include "QlAppServices.h"
#include "QlDocIdentity.h"
#include "QlHighlightStyle.h"
#include "QlJsonCompat.h"
#include "QlModelToolApi.h"
#include "QlStorePaths.h"

#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Predicate.h>
#include <platform/store/Store.h>

#include <platform/foundation/AppFolders.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/DedicatedPool.h>
#include <platform/foundation/ProviderSlot.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QCoreApplication>

#include <cmath>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kData = QStringLiteral("data");
using modelkeys::kThumbnail;

QByteArray readFile(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (bytes.isNull())
        bytes = QByteArray(""); // an empty file is still content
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

QlMedia::QlMedia(const store::EntityDescription &entity)
    : store::Record(entity)
{}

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
    const QString cache = QlStorePaths::mediaCachePath(md5());
    if (cache.isEmpty() || !QFile::exists(cache))
        return {};
    const QByteArray bytes = readFile(cache);
    if (!bytes.isNull() && !file.isEmpty()) {
        // Mends a side file lost outside the program from the cache copy.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile::copy(cache, file);
    }
    return bytes;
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

namespace {

thread_local QlMediaCacheBatch *t_cacheBatch = nullptr;

} // namespace

QlMediaCacheBatch::QlMediaCacheBatch()
    : m_outer(t_cacheBatch)
{
    static std::once_flag swept;
    std::call_once(swept, [] { sweepLeftovers(QDateTime::currentDateTimeUtc().addSecs(-3600)); });
    t_cacheBatch = this;
}

void QlMediaCacheBatch::sweepLeftovers(const QDateTime &before)
{
    const QString folder = QlStorePaths::mediaCacheFolder();
    if (folder.isEmpty())
        return;
    const QFileInfoList parts =
        QDir(folder).entryInfoList({QStringLiteral("*.part*")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &part : parts) {
        if (part.lastModified() < before)
            QFile::remove(part.absoluteFilePath());
    }
}

QlMediaCacheBatch::~QlMediaCacheBatch()
{
    commit();
    t_cacheBatch = m_outer;
}

namespace {

thread_local QlMediaCacheRemovalBatch *t_removalBatch = nullptr;

ThreadPool &cachePool()
{
    // One thread: the background cache copies and removals run in the order they were asked,
    // so a copy asked before a removal can never bring the removed file back.
    static ThreadPool *pool = [] {
        auto *p = new DedicatedPool(1, QStringLiteral("media cache"));
        // The application waits for what is left before it goes.
        qAddPostRoutine([] { cachePool().waitForDone(); });
        return p;
    }();
    return *pool;
}

// Cache copies asked in the background and not yet written, by path: a removal made at once
// on the deleting thread also asks the cache thread to remove the file after such a copy.
QMutex &pendingCopiesLock()
{
    static QMutex lock;
    return lock;
}

QHash<QString, int> &pendingCopies()
{
    static QHash<QString, int> copies;
    return copies;
}

} // namespace

QlMediaCacheRemovalBatch::QlMediaCacheRemovalBatch()
    : m_outer(t_removalBatch)
{
    t_removalBatch = this;
}

QlMediaCacheRemovalBatch::~QlMediaCacheRemovalBatch()
{
    t_removalBatch = m_outer;
    if (m_outer) {
        m_outer->m_caches << m_caches;
        return;
    }
    if (m_caches.isEmpty())
        return;
    cachePool().start([caches = std::move(m_caches)] {
        for (const QString &cache : caches)
            AppFolders::removeInside(cache);
    });
}

QlMediaCacheRemovalBatch *QlMediaCacheRemovalBatch::current()
{
    return t_removalBatch;
}

void QlMediaCacheRemovalBatch::addHash(const QString &hash)
{
    if (!QlDocIdentity::isByteHash(hash))
        return;
    // The folder looked up once for the batch: a deletion of thousands of media would ask the
    // platform for it thousands of times.
    if (m_folder.isEmpty())
        m_folder = QlStorePaths::mediaCacheFolder();
    m_caches << m_folder + QStringLiteral("/media_") + hash + QStringLiteral(".xcache");
}

void QlMediaCacheRemovalBatch::waitForRemovals()
{
    cachePool().waitForDone();
}

QlMediaCacheBatch *QlMediaCacheBatch::current()
{
    return t_cacheBatch;
}

bool QlMediaCacheBatch::add(const QString &cache, const QByteArray &bytes)
{
    if (m_caches.contains(cache))
        return true;
    const QString temporary =
        cache + QStringLiteral(".part%1").arg(quintptr(this), 0, 16);
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(bytes) != bytes.size()) {
        file.close();
        QFile::remove(temporary);
        return false;
    }
    file.close();
    m_files.append({temporary, cache});
    m_caches.insert(cache);
    return true;
}

void QlMediaCacheBatch::commit()
{
    if (m_files.isEmpty())
        return;
    const QList<std::pair<QString, QString>> files = std::exchange(m_files, {});
    m_caches.clear();
    // One sync of the file system holding the folder makes every written copy durable before
    // any of them gets its real name.
    bool durable = false;
    const int folder = ::open(QFile::encodeName(QFileInfo(files.first().second).absolutePath())
                                  .constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        durable = ::syncfs(folder) == 0;
        ::close(folder);
    }
    for (const auto &[temporary, cache] : files) {
        const QByteArray from = QFile::encodeName(temporary);
        if (!durable || ::rename(from.constData(), QFile::encodeName(cache).constData()) != 0)
            ::unlink(from.constData()); // the record still holds the bytes: the copy is optional
    }
}

QString QlMedia::saveCache()
{
    const QString cache = QlStorePaths::mediaCachePath(md5());
    if (cache.isEmpty())
        return {};
    QDir().mkpath(QlStorePaths::mediaCacheFolder());
    if (!QFile::exists(cache)) {
        if (QlMediaCacheBatch *batch = t_cacheBatch) {
            batch->add(cache, data());
        } else {
            const QString file = mediaFile(false);
            if (file.isEmpty() || !QFile::copy(file, cache))
                writeAtomically(cache, data());
        }
    }
    return cache;
}

void QlMedia::saveCacheInBackground(const QByteArray &bytes)
{
    const QString cache = QlStorePaths::mediaCachePath(md5());
    if (cache.isEmpty())
        return;
    if (t_cacheBatch) {
        saveCache();
        return;
    }
    QDir().mkpath(QlStorePaths::mediaCacheFolder());
    {
        QMutexLocker lock(&pendingCopiesLock());
        ++pendingCopies()[cache];
    }
    cachePool().start([cache, bytes] {
        // The folder is not made again here: one removed meanwhile (the cache emptied, the
        // program's folders gone) stays removed.
        if (!QFile::exists(cache)) {
            QSaveFile file(cache);
            if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
                file.commit();
        }
        QMutexLocker lock(&pendingCopiesLock());
        if (--pendingCopies()[cache] <= 0)
            pendingCopies().remove(cache);
    });
}

void QlMedia::waitForCacheWrites()
{
    cachePool().waitForDone();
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
    // The file itself stays: the deletion may never be saved, may be undone, or the process
    // may be killed in between. It is only named as a candidate, and removeFreedFiles takes
    // it away once nothing in this run can bring the record back.
    const QString file = mediaFile(true);
    if (!file.isEmpty() && QFile::exists(file))
        noteFreedFile(storePath(false), hash);
    if (QlMediaCacheRemovalBatch *batch = QlMediaCacheRemovalBatch::current()) {
        batch->addHash(hash);
        return;
    }
    const QString cache = QlStorePaths::mediaCachePath(hash);
    if (cache.isEmpty())
        return;
    // A copy still waiting for the cache thread would bring the file back: it goes again
    // after that copy. The removal is made under the lock the copy takes once it has written,
    // so a copy that writes and finishes between the removal and the look at the pending
    // copies cannot leave its file behind.
    QMutexLocker lock(&pendingCopiesLock());
    AppFolders::removeInside(cache);
    if (pendingCopies().contains(cache))
        cachePool().start([cache] { AppFolders::removeInside(cache); });
}

namespace {

// Hashes whose side file a deletion may have freed, one a line, in the side-file folder (a
// name no side file can have). Appended before the deletion can be saved, so after a kill at
// any moment the next start still knows every file to look at.
QString freedFilesJournal(const QString &storePath)
{
    const QString folder = QlStorePaths::filesFolder(storePath);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/freed-media");
}

QMutex &freedFilesLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

void QlMedia::noteFreedFile(const QString &storePath, const QString &hash)
{
    const QString journal = freedFilesJournal(storePath);
    if (journal.isEmpty() || !QlDocIdentity::isByteHash(hash))
        return;
    QMutexLocker locker(&freedFilesLock());
    QFile file(journal);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(hash.toLatin1() + '\n');
    file.flush();
}

void QlMedia::removeFreedFiles(const std::shared_ptr<store::Store> &store)
{
    if (!store || !QlStorePaths::isMainStore(store->path()))
        return;
    QMutexLocker locker(&freedFilesLock());
    const QString journal = freedFilesJournal(store->path());
    QFile file(journal);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QSet<QString> freed;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString hash = QString::fromLatin1(line.trimmed());
        if (QlDocIdentity::isByteHash(hash))
            freed.insert(hash);
    }
    file.close();
    Result<std::unique_ptr<store::Context>> context = store::Context::create(store);
    if (!context)
        return;
    // A hash still named by a saved record keeps its file: media whose deletion was undone or
    // never saved, and a document whose cover bears the same name. Rows read the saved store.
    const QList<QString> candidates(freed.begin(), freed.end());
    for (qsizetype at = 0; at < candidates.size(); at += 500) {
        const QVariantList chunk(candidates.begin() + at,
                                 candidates.begin() + qMin(at + 500, candidates.size()));
        for (const QString &entity : {entityName(), QStringLiteral("Book")}) {
            store::FetchRequest request(entity);
            request.setPredicate(store::Predicate::in(QStringLiteral("md5"), chunk));
            request.setPropertiesToFetch({QStringLiteral("md5")});
            const Result<QList<QVariantMap>> rows = (*context)->fetchRows(request);
            if (!rows)
                return; // unsure: keep every file and the journal for the next time
            for (const QVariantMap &row : *rows)
                freed.remove(row.value(QStringLiteral("md5")).toString());
        }
    }
    for (const QString &hash : std::as_const(freed)) {
        QFile::remove(QlStorePaths::sideFilePath(store->path(), hash));
        if (const QString cache = QlStorePaths::mediaCachePath(hash); !cache.isEmpty())
            AppFolders::removeInside(cache);
    }
    QFile::remove(journal);
}

QPainterPath QlMedia::pathRoundRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

namespace {

// The stroke list of a picture: inline (in the JSON-compatible form) or stored as media.
QVariantList resolveStrokes(const QVariant &strokes, QlModelToolApi *tool)
{
    if (strokes.typeId() == QMetaType::QVariantList)
        return QlJsonCompat::untransArrayFromJSONCompatible(strokes.toList());
    if (strokes.typeId() == QMetaType::QString && tool)
        return QlJsonCompat::unzippedArray(tool->getMediaFromHash(strokes.toString())).toList();
    return {};
}

// "r g b a" (spaces or commas), components 0-1; red, green and blue divided by alpha.
bool parseStrokeColor(const QVariant &value, QColor *color, double *alpha)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    const QStringList parts = value.toString().split(separators, Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return false;
    double c[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        c[i] = parts.at(i).toDouble(&ok);
        if (!ok)
            return false;
    }
    const double a = c[3] > 0 ? c[3] : 1.0;
    *color = QColor::fromRgbF(float(qBound(0.0, c[0] / a, 1.0)), float(qBound(0.0, c[1] / a, 1.0)),
                              float(qBound(0.0, c[2] / a, 1.0)));
    *alpha = c[3];
    return true;
}

} // namespace

namespace {

// A polyline of the stroke's mean width, for a program without the ink library.
void drawMeanWidthStroke(QPainter *painter, const QVector<QPointF> &points,
                         const QVector<double> &weights, const QColor &color, double, double)
{
    double width = 0;
    for (double w : weights)
        width += w;
    width = weights.isEmpty() ? 1.0 : width / weights.size();
    QPainterPath path;
    for (int i = 0; i < points.size(); ++i)
        i == 0 ? path.moveTo(points.at(i)) : path.lineTo(points.at(i));
    painter->strokePath(path, QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

QlMedia::StrokeDrawer &strokeDrawer()
{
    static QlMedia::StrokeDrawer drawer = &drawMeanWidthStroke;
    return drawer;
}

bool g_strokeDrawerInstalled = false;

// A soft copy of an image's coverage: three box passes each way, about a Gaussian of `radius`.
// Beyond the image's edges lies nothing, so coverage fades out there instead of running on.
QImage blurred(const QImage &source, int radius)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    const int r = qMax(1, radius / 2);
    if (w == 0 || h == 0)
        return image;
    QVector<quint32> line(qMax(w, h));
    auto pass = [&](quint32 *start, int count, int stride) {
        for (int i = 0; i < count; ++i)
            line[i] = start[qsizetype(i) * stride];
        int sum[4] = {0, 0, 0, 0};
        auto add = [&](quint32 px, int sign) {
            sum[0] += sign * int(px >> 24);
            sum[1] += sign * int((px >> 16) & 0xff);
            sum[2] += sign * int((px >> 8) & 0xff);
            sum[3] += sign * int(px & 0xff);
        };
        const int span = 2 * r + 1;
        auto at = [&](int i) { return i >= 0 && i < count ? line[i] : quint32(0); };
        for (int i = -r; i <= r; ++i)
            add(at(i), 1);
        for (int i = 0; i < count; ++i) {
            start[qsizetype(i) * stride] = (quint32(sum[0] / span) << 24) |
                                           (quint32(sum[1] / span) << 16) |
                                           (quint32(sum[2] / span) << 8) | quint32(sum[3] / span);
            add(at(i + r + 1), 1);
            add(at(i - r), -1);
        }
    };
    auto *bits = reinterpret_cast<quint32 *>(image.bits());
    const int stride = int(image.bytesPerLine() / 4);
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < h; ++y)
            pass(bits + qsizetype(y) * stride, w, 1);
        for (int x = 0; x < w; ++x)
            pass(bits + x, h, stride);
    }
    return image;
}

// The picture (or a clear canvas of `size` at screen scale), blended with a theme colour other
// than white, with mask rectangles and strokes (in the coordinates of `size`) drawn over it.
QImage composeWithStrokes(const QImage &picture, const QSizeF &size,
                          const QVariantList &maskRects, const QColor &strokeColor,
                          const QColor &fillColor, const QVariantList &strokes,
                          const QColor &blend)
{
    const QVariantList &resolved = strokes;
    const double scale = QlAppServices::instance().getMainScreenScale();
    const QSize canvasSize = picture.isNull() ? (size * scale).toSize() : picture.size();
    if (canvasSize.isEmpty())
        return {};
    const bool white = blend == QColor(Qt::white);
    const QColor clear(0, 0, 0, 0);
    QImage canvas(canvasSize, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    const qreal W = canvasSize.width();
    const qreal H = canvasSize.height();
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!picture.isNull())
            painter.drawImage(QRectF(0, 0, W, H), picture);
        if (!white) {
            painter.setCompositionMode(QPainter::CompositionMode_Multiply);
            painter.fillRect(QRectF(0, 0, W, H), blend);
        }
        for (const QVariant &v : maskRects) {
            const QVariantMap mask = v.toMap();
            const QRectF unit = mask.value(QStringLiteral("rect")).toRectF();
            const QRectF r(unit.x() * W, unit.y() * H, unit.width() * W, unit.height() * H);
            QPen pen(strokeColor.isValid() ? strokeColor : clear, 3);
            pen.setDashPattern({10.0 / 3, 3.0 / 3});
            painter.setPen(strokeColor.isValid() ? pen : QPen(Qt::NoPen));
            if (mask.value(QStringLiteral("isText")).toBool()) {
                painter.drawLine(r.bottomLeft(), r.bottomRight());
            } else {
                const QPainterPath path = QlMedia::pathRoundRect(r, 10);
                painter.strokePath(path, painter.pen());
                if (fillColor.isValid())
                    painter.fillPath(path, fillColor);
            }
        }
        if (size.width() > 0 && size.height() > 0)
            painter.scale(W / size.width(), H / size.height());
        for (const QVariant &v : resolved) {
            const QVariantMap stroke = v.toMap();
            QColor color;
            double alpha = 1;
            if (!parseStrokeColor(stroke.value(QStringLiteral("color")), &color, &alpha))
                continue;
            color.setAlphaF(float(!picture.isNull() && alpha < 1 ? std::sqrt(alpha) : alpha));
            const QVector<QPointF> points = QlStrokeRecord::drawnPoints(stroke);
            const QVector<double> weights = QlStrokeRecord::drawnWeights(stroke);
            // One canvas pixel, in the strokes' coordinates: thinning and the width steps of
            // the ribbon stay below what the canvas can show.
            const double pixel = size.width() > 0 ? size.width() / W : 0;
            const double tolerance = pixel > 0 ? 0.2 * pixel : qInf();
            // A translucent stroke over a picture (a highlighter) lifts off it with a soft
            // shadow, 4 pixels right and down, in the dark header grey at 0.3. The shadow is
            // cast on a layer wider than the canvas, so a stroke running off the left or top
            // edge still shades the first pixels, and its shadow fades rather than stops.
            if (!picture.isNull() && alpha < 1) {
                constexpr int offset = 4;
                constexpr int margin = 16; // past the offset and the blur's reach
                QImage layer(canvasSize + QSize(2 * margin, 2 * margin),
                             QImage::Format_ARGB32_Premultiplied);
                layer.fill(Qt::transparent);
                {
                    QPainter shadow(&layer);
                    shadow.setRenderHint(QPainter::Antialiasing);
                    shadow.setTransform(painter.transform() *
                                        QTransform::fromTranslate(margin, margin));
                    strokeDrawer()(&shadow, points, weights, QColor(75, 75, 75, 77), tolerance,
                                   pixel);
                }
                painter.save();
                painter.resetTransform();
                painter.drawImage(QPointF(offset - margin, offset - margin), blurred(layer, 6));
                painter.restore();
            }
            strokeDrawer()(&painter, points, weights, color, tolerance, pixel);
        }
    }
    return canvas;
}

} // namespace

void QlMedia::setStrokeDrawer(StrokeDrawer drawer)
{
    g_strokeDrawerInstalled = bool(drawer);
    strokeDrawer() = drawer ? std::move(drawer) : StrokeDrawer(&drawMeanWidthStroke);
}

PROVIDER_SLOT("QlMediaStrokeDrawer", [] { return !g_strokeDrawerInstalled; });

QImage QlMedia::pictureWithStrokes(const QImage &picture, const QSizeF &size,
                                   const QVariant &strokes, QlModelToolApi *tool)
{
    return composeWithStrokes(picture, size, {}, {}, {}, resolveStrokes(strokes, tool),
                              QColor(Qt::white));
}

QString QlMedia::pngFileNameFromHash(const QString &hash, const QSizeF &size,
                                     const QString &resPath, const QVariantList &maskRects,
                                     const QColor &strokeColor, const QColor &fillColor,
                                     const QVariant &strokes, QlModelToolApi *tool)
{
    const QVariantList resolved = resolveStrokes(strokes, tool);
    const QColor clear(0, 0, 0, 0);
    const QVariantMap key{
        {QStringLiteral("hash"), hash.isNull() ? QStringLiteral("") : hash},
        {QStringLiteral("rects"), maskRects},
        {QStringLiteral("stroke"), strokeColor.isValid() ? strokeColor : clear},
        {QStringLiteral("fill"), fillColor.isValid() ? fillColor : clear},
        {QStringLiteral("strokes"),
         strokes.isValid() && !strokes.isNull() ? strokes : QVariant(QStringLiteral(""))},
    };
    const QString digest = QlDocIdentity::dataMD5(Archive::encode(key));
    const QString theme = QlAppServices::instance().currentTheme();
    const QColor blend = QlHighlightStyle::themeBlendColor(theme);
    const bool white = blend == QColor(Qt::white);
    const QString name = white ? QStringLiteral("media_%1.png").arg(digest)
                               : QStringLiteral("media_%1_%2.png").arg(digest, theme);
    const QString out = QDir(resPath).filePath(name);
    if (QFile::exists(out))
        return name;

    const QByteArray bytes = tool ? tool->getMediaFromHash(hash) : QByteArray();
    if (white && maskRects.isEmpty() && resolved.isEmpty())
        return writeAtomically(out, bytes) ? name : QString();
    const QImage canvas = composeWithStrokes(QImage::fromData(bytes), size, maskRects,
                                             strokeColor, fillColor, resolved, blend);
    if (canvas.isNull())
        return {};
    QByteArray pngData;
    QBuffer buffer(&pngData);
    buffer.open(QIODevice::WriteOnly);
    canvas.save(&buffer, "PNG");
    return writeAtomically(out, pngData) ? name : QString();
}
