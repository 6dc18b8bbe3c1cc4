// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HtmlRenderOperation.h"

#include <mindmap/NodePainter.h>
#include <outline/HtmlCommentRenderer.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/MainThread.h>
#include <platform/web/RichNoteRenderer.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QImageReader>
#include <QMutex>
#include <QSaveFile>
#include <QTimer>
#include <QWaitCondition>

#include <memory>

namespace {

// How long a caller waiting for a picture waits before it takes none (the renderer gives up
// on its own well before).
constexpr int kRenderWaitMs = 30000;

} // namespace

// m_hadContext records whether a context was given at all. The QPointer alone cannot tell "none
// given" from "given and since destroyed": it is null in both cases, yet the first must deliver
// and the second must not.
HtmlRenderOperation::HtmlRenderOperation(const QVariantMap &subnote, QSizeF outputSize, QObject *context,
                                         Target target, QVariant param)
    : m_subnote(subnote),
      m_outputSize(outputSize),
      m_context(context),
      m_hadContext(context != nullptr),
      m_target(std::move(target)),
      m_param(std::move(param))
{
}

// A "text" that is not a string is left out rather than converted. The hash names the cached
// picture and the resource folder, so changing what goes into it leaves earlier pictures unfound.
QString HtmlRenderOperation::contentHash(const QVariantMap &subnote)
{
    QByteArray bytes = subnote.value(QStringLiteral("html")).toString().toUtf8();
    const QVariant text = subnote.value(QStringLiteral("text"));
    if (text.typeId() == QMetaType::QString)
        bytes += text.toString().toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString HtmlRenderOperation::cacheFolder()
{
    const QString folder = AppFolders::cacheFolder() + QStringLiteral("/MediaCacheFiles");
    QDir().mkpath(folder);
    return folder;
}

// The width is cut to a whole number, not rounded: 320.7 with the colour #ff0000 gives
// "<hash>_320_ff0000.png". mid(1) drops the "#" of the colour name.
QString HtmlRenderOperation::cacheFileName(const QString &hash, double width, const QColor &textColor)
{
    QString name = hash + QStringLiteral("_%1").arg(int(width));
    if (textColor.isValid())
        name += QLatin1Char('_') + textColor.name(QColor::HexRgb).mid(1);
    return name + QStringLiteral(".png");
}

// A missing "image" entry is how the target learns that nothing was drawn. "size" is the size
// asked for, not that of the picture.
QVariantMap HtmlRenderOperation::result(const QString &hash, const QImage &image) const
{
    QVariantMap out{{QStringLiteral("hash"), hash},
                    {QStringLiteral("param"), m_param},
                    {QStringLiteral("size"), m_outputSize}};
    if (!image.isNull())
        out.insert(QStringLiteral("image"), image);
    if (!m_key.isEmpty())
        out.insert(QStringLiteral("key"), m_key);
    return out;
}

// On the main thread the target runs before this returns, so it may be called from inside
// syncLoad(). From another thread it is posted.
void HtmlRenderOperation::deliver(const QVariantMap &result) const
{
    if (!m_target)
        return;
    if (m_hadContext && !m_context)
        return;
    if (onMainThread()) {
        m_target(result);
        return;
    }
    // The posted call holds copies, not this object, which may be gone by the time it runs. The
    // context is tested again there because it can be destroyed while the call is queued.
    const Target target = m_target;
    const QPointer<QObject> context = m_context;
    const bool hadContext = m_hadContext;
    runOnMainThread(nullptr, [target, context, hadContext, result] {
        if (!hadContext || context)
            target(result);
    });
}

void HtmlRenderOperation::renderHtml(const QVariantMap &request, std::function<void(const QImage &)> done)
{
    const QPointer<QObject> context = m_context;
    auto post = [context, request, done] {
        QFuture<QImage> future = RichNoteRenderer::instance().render(context.data(), request);
        // A future that is already finished is answered straight away, so `done` may run before
        // renderHtml() returns.
        if (future.isFinished()) {
            done(future.result());
            return;
        }
        // The watcher has no parent and deletes itself after delivering. It is connected before
        // setFuture(), so a picture that finishes in between is not missed.
        auto *watcher = new QFutureWatcher<QImage>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, done] {
            done(watcher->future().result());
            watcher->deleteLater();
        });
        watcher->setFuture(future);
    };
    if (onMainThread())
        post();
    else
        runOnMainThread(nullptr, post);
}

// Tries the cached file first, then answers without a picture if there is no HTML, and otherwise
// asks the renderer. In that last case it usually returns before the picture exists; the target is
// called later.
void HtmlRenderOperation::syncLoad()
{
    const QString hash = contentHash(m_subnote);
    const QString file = cacheFolder() + QLatin1Char('/') + cacheFileName(hash, m_outputSize.width(), m_textColor);
    if (QFile::exists(file)) {
        QImageReader reader(file, "png");
        const QImage cached = reader.read();
        if (!cached.isNull()) {
            deliver(result(hash, cached));
            return;
        }
        // Not a picture: drawn again and overwritten.
    }
    // Nothing to draw: the target still hears back, without a picture.
    if (!m_subnote.contains(QStringLiteral("html"))
        || m_subnote.value(QStringLiteral("html")).toString().isEmpty()) {
        deliver(result(hash, {}));
        return;
    }
    const QString temp = AppFolders::processTemporaryFolder();
    // One folder per content under the process's temporary folder. Without a temporary folder the
    // path stays empty and nothing is created.
    const QString respath = temp.isEmpty() ? QString() : temp + QLatin1Char('/') + hash;
    if (!respath.isEmpty())
        QDir().mkpath(respath);
    QVariantMap request{
        {QStringLiteral("html"), m_subnote.value(QStringLiteral("html"))},
        {QStringLiteral("text"), m_subnote.value(QStringLiteral("text"))},
        {QStringLiteral("commentTag"), m_subnote.value(QStringLiteral("tag")).toString()},
        {QStringLiteral("respath"), respath},
        {QStringLiteral("outputSize"), m_outputSize},
        {QStringLiteral("scaleFactor"), 1},
        {QStringLiteral("fullScreen"), !m_subnote.contains(QStringLiteral("htmlSize"))},
        {QStringLiteral("medialst"), m_subnote.value(QStringLiteral("medialst"))}};
    if (m_textColor.isValid())
        request.insert(QStringLiteral("textColor"), m_textColor);
    // The operation may be a local of the caller and gone before the picture arrives, so the
    // callback carries a full copy with target, key and context.
    const HtmlRenderOperation self = *this;
    renderHtml(request, [self, hash, file](const QImage &image) {
        if (!image.isNull()) {
            // QSaveFile writes beside the final name and replaces it on commit(), so a reader on
            // another thread does not meet a half-written PNG. If saving fails, nothing is
            // committed and the picture is still delivered below.
            QSaveFile out(file);
            if (out.open(QIODevice::WriteOnly) && image.save(&out, "PNG"))
                out.commit();
        }
        self.deliver(self.result(hash, image));
    });
}

namespace {

// The outline rows ask for a comment's picture and wait for it: on their render queue's
// worker until the main thread has it, on the main thread (pages drawn at once) in a local
// event loop.
class WebHtmlCommentRenderer final : public HtmlCommentRenderer
{
public:
    QImage render(const QVariantMap &comment, QSizeF size, const QColor &textColor) override
    {
        // toSize() rounds, so a size of 0.4 x 200 becomes 0 x 200 and counts as empty.
        if (comment.value(QStringLiteral("html")).toString().isEmpty() || size.toSize().isEmpty())
            return {};
        struct Wait
        {
            QMutex mutex;
            QWaitCondition done;
            bool finished = false;
            QImage image;
        };
        // Shared between this call and the target: after a timeout this function returns, and a
        // late picture still has a valid place to go.
        auto wait = std::make_shared<Wait>();
        HtmlRenderOperation op(comment, size, nullptr, [wait](const QVariantMap &result) {
            QMutexLocker lock(&wait->mutex);
            wait->image = result.value(QStringLiteral("image")).value<QImage>();
            wait->finished = true;
            wait->done.wakeAll();
        }, {});
        // Must come before syncLoad(), which puts the colour into both the cache file name and the
        // request.
        op.setTextColor(textColor);
        op.syncLoad();
        if (onMainThread()) {
            // A cached picture, or a comment with nothing to draw, has already been delivered
            // inside syncLoad(), so no event loop is needed.
            if (!wait->finished) {
                // The main thread cannot sleep on the condition, since the delivery itself needs
                // this thread. The loop keeps events running and looks every 10 ms, up to
                // kRenderWaitMs. Other handlers can run meanwhile, so callers must expect their
                // state to change during render().
                QEventLoop loop;
                QTimer poll;
                QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                    QMutexLocker lock(&wait->mutex);
                    if (wait->finished)
                        loop.quit();
                });
                QTimer::singleShot(kRenderWaitMs, &loop, &QEventLoop::quit);
                poll.start(10);
                loop.exec();
            }
            QMutexLocker lock(&wait->mutex);
            return wait->image;
        }
        // The lock is held from the test until wait() releases it, so the target cannot finish
        // unnoticed between the two. After a timeout the image is still null.
        QMutexLocker lock(&wait->mutex);
        if (!wait->finished)
            wait->done.wait(&wait->mutex, kRenderWaitMs);
        return wait->image;
    }
};

// The map's nodes draw rich comments through the same renderer, asked on the main thread.
class MapRichCommentRenderer final : public mindmap::RichCommentRenderer
{
public:
    // Goes straight to the renderer, without the PNG cache that syncLoad() uses. `done` may run
    // before this returns.
    void render(const Request &r, std::function<void(QImage)> done) override
    {
        const QVariantMap request{{QStringLiteral("html"), r.html},
                                  {QStringLiteral("text"), r.text},
                                  {QStringLiteral("commentTag"), r.commentTag},
                                  {QStringLiteral("medialst"), r.mediaList},
                                  {QStringLiteral("respath"), r.resourcePath},
                                  {QStringLiteral("outputSize"), r.outputSize},
                                  {QStringLiteral("scaleFactor"), r.scaleFactor},
                                  {QStringLiteral("fullScreen"), r.fullScreen},
                                  // A node's box fits its comment: a tall page is not
                                  // shrunk into the band it was first given.
                                  {QStringLiteral("pageShape"), r.fullScreen}};
        const QFuture<QImage> future = RichNoteRenderer::instance().render(nullptr, request);
        // A cancelled future finishes without any result, and asking it for one is not allowed; a
        // null picture stands for that case.
        const auto imageOf = [](const QFuture<QImage> &f) { return f.resultCount() > 0 ? f.result() : QImage(); };
        if (future.isFinished()) {
            done(imageOf(future));
            return;
        }
        auto *watcher = new QFutureWatcher<QImage>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, done, imageOf] {
            done(imageOf(watcher->future()));
            watcher->deleteLater();
        });
        watcher->setFuture(future);
    }
};

} // namespace

// Each maker is handed over to its interface class, the outline's with sole ownership and the
// map's as a shared object.
void installHtmlCommentRenderer()
{
    HtmlCommentRenderer::install(std::make_unique<WebHtmlCommentRenderer>());
    mindmap::RichCommentRenderer::install(std::make_shared<MapRichCommentRenderer>());
}
