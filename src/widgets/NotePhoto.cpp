// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotePhoto.h"
#include <platform/foundation/ProviderSlot.h>

#include <platform/foundation/AppFolders.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/ThreadPool.h>

#include <QBuffer>
#include <QCache>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {

// The stand-in until the note card installs the real source at start-up: it knows no notes and
// reads only inline stroke lists; it still draws strokes so a caller's source may reuse it.
class StandInNoteSource final : public NotePhotoNoteSource
{
public:
    std::optional<QVariantList> commentsOfNote(const QString &) override { return std::nullopt; }
    QVariantList transStrokes(const QVariant &stored) override
    {
        return stored.typeId() == QMetaType::QVariantList ? stored.toList() : QVariantList{};
    }
    QImage loadImageFromMediaAndStrokes(const QString &, const QVariantList &strokes,
                                        const QString &, QSizeF outputSize,
                                        QSizeF strokeSpace) override
    {
        const QSize size = outputSize.toSize();
        // A null image here reaches loadFromNote() as "no picture".
        if (size.isEmpty())
            return {};
        QImage out(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so the fill has to come before any drawing.
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        // Maps stroke coordinates onto the output: a 200x100 space drawn at 400x200 doubles
        // everything, the pen width included. An empty space would mean dividing by zero, so
        // strokes are then drawn unscaled.
        if (!strokeSpace.isEmpty())
            p.scale(outputSize.width() / strokeSpace.width(),
                    outputSize.height() / strokeSpace.height());
        for (const QVariant &s : strokes) {
            const QVariantMap stroke = s.toMap();
            const QVariantList points = stroke.value(QStringLiteral("points")).toList();
            QPainterPath path;
            for (int i = 0; i < points.size(); ++i) {
                const QPointF pt = points[i].toPointF();
                i == 0 ? path.moveTo(pt) : path.lineTo(pt);
            }
            QColor c(stroke.value(QStringLiteral("color")).toString());
            p.setPen(QPen(c.isValid() ? c : QColor(Qt::black), 2));
            p.drawPath(path);
        }
        return out;
    }
};

std::shared_ptr<NotePhotoNoteSource> &installedSource()
{
    static std::shared_ptr<NotePhotoNoteSource> source = std::make_shared<StandInNoteSource>();
    return source;
}
// Guards the shared pointer only, not the work of the source behind it.
QMutex &sourceMutex()
{
    static QMutex m;
    return m;
}

// The process-wide downloader: one network manager with a disk cache, and decoded pictures
// kept in memory by address. Main thread.
struct WebLoader
{
    QNetworkAccessManager *manager = nullptr;
    // The cache owns its images and drops older ones when the budget is exceeded. A 4000x3000
    // picture at 4 bytes a pixel costs 48,000,000 of the 67,108,864 bytes, so two of them do not
    // fit together.
    QCache<QUrl, QImage> memory{64 * 1024 * 1024}; // cost: bytes of the decoded picture

    static WebLoader &shared()
    {
        static WebLoader loader;
        // Created on first use and owned by the application object, which therefore has to exist
        // before the first call, clearMemoryCache() included.
        if (!loader.manager) {
            loader.manager = new QNetworkAccessManager(qApp);
            auto *cache = new QNetworkDiskCache(loader.manager);
            cache->setCacheDirectory(
                AppFolders::cacheFolder() + QStringLiteral("/NotePhotoCache"));
            loader.manager->setCache(cache);
            // Redirects are checked one by one: web pictures never lead to local files.
            loader.manager->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
        }
        return loader;
    }
};

// Compares exactly, so callers pass the scheme in lower case.
bool isWebScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// True when `path` (after resolving links) lies inside `folder`.
bool insideFolder(const QString &path, const QString &folder)
{
    // Without an allowed folder no file is accepted.
    if (folder.isEmpty())
        return false;
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    // A canonical path is empty when the file or folder does not exist, and that counts as
    // outside.
    if (root.isEmpty() || file.isEmpty())
        return false;
    // The added slash keeps siblings out: with folder "/data/pics", the file "/data/pics2/a.png"
    // is refused.
    return file.startsWith(root + QLatin1Char('/'));
}

QImage readImage(const QString &path)
{
    QImageReader reader(path);
    // Applies the orientation stored in the picture; it has to be set before read().
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

// Hands out a shared owner, so a load already running keeps its source alive when install()
// replaces it.
std::shared_ptr<NotePhotoNoteSource> NotePhotoNoteSource::shared()
{
    QMutexLocker lock(&sourceMutex());
    return installedSource();
}

void NotePhotoNoteSource::install(std::shared_ptr<NotePhotoNoteSource> source)
{
    QMutexLocker lock(&sourceMutex());
    installedSource() = source ? std::move(source) : std::make_shared<StandInNoteSource>();
}

PROVIDER_SLOT("NotePhotoNoteSource", [] { return !NotePhotoNoteSource::shared() || dynamic_cast<StandInNoteSource *>(NotePhotoNoteSource::shared().get()); });

NotePhoto::NotePhoto(QObject *parent)
    : QObject(parent)
{}

NotePhoto::~NotePhoto()
{
    // Only a web request is stopped here. Pool work for a note or file runs on and finds its
    // QPointer null when it reports back.
    cancelAnyLoading();
}

NotePhoto *NotePhoto::photoWithImage(const QImage &image, QObject *parent)
{
    auto *p = new NotePhoto(parent);
    p->m_image = image;
    p->m_emptyImage = false;
    return p;
}

NotePhoto *NotePhoto::photoWithURL(const QUrl &url, const QString &allowedFolder, QObject *parent)
{
    auto *p = new NotePhoto(parent);
    p->m_photoURL = url;
    // Consulted for file addresses only.
    p->m_allowedFolder = allowedFolder;
    p->m_emptyImage = false;
    return p;
}

NotePhoto *NotePhoto::videoWithURL(const QUrl &url, QObject *parent)
{
    auto *p = new NotePhoto(parent);
    // No picture source is set, so loading such an item ends at once without an image, but still
    // with the notification.
    p->setVideoURL(url);
    p->m_emptyImage = true;
    return p;
}

void NotePhoto::setVideoURL(const QUrl &url)
{
    m_videoURL = url;
    m_isVideo = true;
}

void NotePhoto::getVideoURL(const std::function<void(const QUrl &)> &completion) const
{
    // The completion runs before this method returns, or not at all when the address is invalid.
    if (completion && m_videoURL.isValid())
        completion(m_videoURL);
}

void NotePhoto::clearMemoryCache()
{
    // Drops decoded pictures only; the disk cache keeps its downloads.
    WebLoader::shared().memory.clear();
}

// Entry point of every load. A call during a running load is ignored, since the end of that load
// notifies the same listeners; a picture already loaded is announced again without being fetched.
void NotePhoto::loadUnderlyingImageAndNotify()
{
    if (m_loading)
        return;
    m_loading = true;
    if (!m_underlying.isNull())
        imageLoadingComplete();
    else
        performLoadUnderlyingImageAndNotify();
}

// A given image wins over the address. Each branch has to end in imageLoadingComplete(), directly
// or through deliver(), or m_loading would stay true and block later loads.
void NotePhoto::performLoadUnderlyingImageAndNotify()
{
    if (!m_image.isNull()) {
        m_underlying = m_image;
        imageLoadingComplete();
        return;
    }
    if (!m_photoURL.isValid() || m_photoURL.isEmpty()) {
        imageLoadingComplete();
        return;
    }
    const QString scheme = m_photoURL.scheme().toLower();
    if (scheme == QLatin1String("corvanelle3app") || scheme == QLatin1String("corvanelleapp"))
        loadFromNote();
    else if (scheme == QLatin1String("file"))
        loadFromFile();
    else if (isWebScheme(scheme))
        loadFromWeb();
    else
        imageLoadingComplete(); // no other kind of address is read
}

void NotePhoto::unloadUnderlyingImage()
{
    // Cleared here so that a new load may start at once, even while the old one is still running.
    // If that one began under generation 4, deliver() drops it because the counter is now 5.
    m_loading = false;
    m_underlying = QImage();
    ++m_generation; // a load still running for the old picture is not stored
}

void NotePhoto::cancelAnyLoading()
{
    if (m_webImageOperation) {
        QNetworkReply *reply = m_webImageOperation;
        m_webImageOperation = nullptr;
        // abort() emits finished() before it returns, so the disconnect must come first, or the
        // finished handler would deliver an empty result in the middle of the cancel. No end
        // notification is posted for a cancelled request.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        m_loading = false;
        ++m_generation;
    }
}

void NotePhoto::deliver(const QImage &image, quint64 generation)
{
    if (generation != m_generation)
        return; // unloaded (or cancelled) while loading: the item stays without picture
    // A failed load arrives as a null image and is announced like a success, so listeners have to
    // check for a picture.
    m_underlying = image;
    imageLoadingComplete();
}

void NotePhoto::imageLoadingComplete()
{
    // Cleared before the notification, so a listener may start another load. Posting waits for the
    // next turn of the event loop, which keeps listeners from running inside the call that started
    // the load.
    m_loading = false;
    QPointer<NotePhoto> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            NotificationCenter::defaultCenter()->postNotificationName(
                kNotePhotoLoadingDidEndNotification, self.data());
    });
}

void NotePhoto::loadFromNote()
{
    // The path reads "/<note id>/<position>" after the host; split as the whole specifier is.
    const QString specifier = m_photoURL.toString(QUrl::RemoveScheme);
    // "//h/ab12/3" splits into "", "", "h", "ab12" and "3", so the note id is part 3, the position
    // part 4, and fewer than five parts means no picture.
    const QStringList parts = specifier.split(QLatin1Char('/'));
    const quint64 generation = m_generation;
    QPointer<NotePhoto> self(this);
    std::shared_ptr<NotePhotoNoteSource> source = NotePhotoNoteSource::shared();
    // The worker uses only the captured copies and touches no member of the item, which may be
    // deleted meanwhile.
    ThreadPool::shared().start([self, parts, generation, source] {
        QImage result;
        if (parts.size() >= 5) {
            const QString noteId = parts.at(3);
            bool ok = false;
            // An unreadable position falls back to 0, the first comment, whereas a negative or too
            // large one yields no picture.
            qint64 position = parts.at(4).toLongLong(&ok);
            if (!ok)
                position = 0;
            const QVariantList comments = source->commentsOfNote(noteId).value_or(QVariantList{});
            if (position >= 0 && position < comments.size()) {
                const QVariantMap comment = comments.at(int(position)).toMap();
                if (comment.value(QStringLiteral("type")).toString() ==
                    QLatin1String("PaintNote")) {
                    // The same size serves as output and as stroke space, so strokes are drawn at
                    // their stored scale.
                    const QSizeF size = comment.value(QStringLiteral("size")).toSizeF();
                    const QVariantList strokes =
                        source->transStrokes(comment.value(QStringLiteral("strokes")));
                    const QImage drawn = source->loadImageFromMediaAndStrokes(
                        comment.value(QStringLiteral("paint")).toString(), strokes,
                        comment.value(QStringLiteral("drawing")).toString(), size, size);
                    // A picture of its own, independent of the renderer's bitmap.
                    QByteArray png;
                    QBuffer buffer(&png);
                    if (!drawn.isNull() && buffer.open(QIODevice::WriteOnly) &&
                        drawn.save(&buffer, "PNG"))
                        result = QImage::fromData(png, "PNG");
                }
            }
        }
        // Posted to the application object because the item may be gone; the pointer is tested on
        // the main thread, where the item lives.
        QMetaObject::invokeMethod(
            qApp,
            [self, result, generation] {
                if (self)
                    self->deliver(result, generation);
            },
            Qt::QueuedConnection);
    });
}

void NotePhoto::loadFromFile()
{
    const QString path = m_photoURL.toLocalFile();
    const QString folder = m_allowedFolder;
    const quint64 generation = m_generation;
    QPointer<NotePhoto> self(this);
    ThreadPool::shared().start([self, path, folder, generation] {
        // Links are resolved and the file is read on the worker, so slow storage does not block
        // the main thread. A refused path still delivers a null image, which ends the load.
        const QImage result = insideFolder(path, folder) ? readImage(path) : QImage();
        QMetaObject::invokeMethod(
            qApp,
            [self, result, generation] {
                if (self)
                    self->deliver(result, generation);
            },
            Qt::QueuedConnection);
    });
}

void NotePhoto::loadFromWeb()
{
    WebLoader &loader = WebLoader::shared();
    const QUrl url = m_photoURL;
    if (QImage *cached = loader.memory.object(url)) {
        // Copied because the cache owns the object and may evict it before the queued call runs.
        // Queueing makes a cached picture arrive later, just as a downloaded one does.
        const QImage copy = *cached;
        const quint64 generation = m_generation;
        QMetaObject::invokeMethod(
            this, [this, copy, generation] { deliver(copy, generation); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    QNetworkReply *reply = loader.manager->get(request);
    // Kept so that cancelAnyLoading() can find the request.
    m_webImageOperation = reply;
    // Under this redirect policy the reply waits until redirectAllowed() is emitted. A step from
    // https down to http is refused, the reverse is allowed; a refusal aborts, which leads to the
    // finished handler with an error.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
        const bool downgrade = reply->url().scheme() == QLatin1String("https") &&
                               target.scheme() == QLatin1String("http");
        if (isWebScheme(target.scheme().toLower()) && !downgrade)
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    // Progress is a fraction: 256 of 1024 bytes is reported as 0.25.
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply](qint64 received, qint64 total) {
                // Qt reports (n, n) at the end of a download without a length: that length was
                // never known beforehand, so it is no progress report.
                if (total > 0 && reply->header(QNetworkRequest::ContentLengthHeader).isValid())
                    NotificationCenter::defaultCenter()->postNotificationName(
                        kNotePhotoProgressNotification, this,
                        {{QStringLiteral("progress"), float(double(received) / double(total))},
                         {QStringLiteral("photo"), QVariant::fromValue<QObject *>(this)}});
            });
    const quint64 generation = m_generation;
    // Success, network error and refused redirect all end here, and deliver() then decides by
    // generation whether the result still counts.
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, generation] {
        m_webImageOperation = nullptr;
        reply->deleteLater();
        QImage image;
        if (reply->error() == QNetworkReply::NoError) {
            image = QImage::fromData(reply->readAll());
            // Only decoded pictures are cached, so a failed address is fetched again next time.
            // The key is the address first asked for, not a redirect target, because that is what
            // the lookup uses.
            if (!image.isNull())
                WebLoader::shared().memory.insert(
                    url, new QImage(image), int(std::min<qsizetype>(image.sizeInBytes(), INT_MAX)));
        }
        deliver(image, generation);
    });
}
