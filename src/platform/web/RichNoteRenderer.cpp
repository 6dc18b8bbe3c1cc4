// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RichNoteRenderer.h"
#include <platform/foundation/ProviderSlot.h>

#include <QDataStream>
#include <QSizeF>

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QPromise>

Q_LOGGING_CATEGORY(lcRichNote, "web.richnote")

struct RichRenderReply::State
{
    QMutex mutex;
    // QPromise cancels its future if destroyed unfinished, so dropping the last copy of a reply
    // without releasing it leaves the future without a picture.
    QPromise<QImage> promise;
    bool released = false;
    bool taken = false;
};

RichRenderReply::RichRenderReply() : m_state(std::make_shared<State>())
{
    m_state->promise.start();
}

QFuture<QImage> RichRenderReply::future() const
{
    return m_state->promise.future();
}

bool RichRenderReply::release(const QImage &image) const
{
    QMutexLocker lock(&m_state->mutex);
    // Test and set happen under one lock, so of two threads releasing together one delivers its
    // image and the other gets false.
    if (m_state->released)
        return false;
    m_state->released = true;
    m_state->promise.addResult(image);
    m_state->promise.finish();
    return true;
}

bool RichRenderReply::isReleased() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->released;
}

// Sets a flag only; a taken request still has to be released before its future finishes.
void RichRenderReply::markTaken() const
{
    QMutexLocker lock(&m_state->mutex);
    m_state->taken = true;
}

bool RichRenderReply::isTaken() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->taken;
}

namespace {

// Until the note editor registers its renderer: nothing can be rendered, and it says so.
class UnavailableRenderer final : public RichNoteRenderer
{
public:
    QFuture<QImage> render(QObject *, const QVariantMap &) override
    {
        qCWarning(lcRichNote) << "Rich note rendering is not available";
        RichRenderReply reply;
        // Released before the future is handed back, so a caller waiting on it returns at once
        // with a null image.
        reply.release(QImage());
        return reply.future();
    }
    bool openRichView(QObject *, const QVariantMap &) override
    {
        qCWarning(lcRichNote) << "The rich note page is not available";
        return false;
    }
};

std::unique_ptr<RichNoteRenderer> &registered()
{
    static std::unique_ptr<RichNoteRenderer> renderer;
    return renderer;
}

} // namespace

RichNoteRenderer::~RichNoteRenderer() = default;

RichNoteRenderer &RichNoteRenderer::instance()
{
    static UnavailableRenderer standIn;
    if (auto &r = registered())
        return *r;
    return standIn;
}

// The previous renderer is destroyed here, so a reference obtained from instance() must not be
// kept across this call.
void RichNoteRenderer::setInstance(std::unique_ptr<RichNoteRenderer> renderer)
{
    registered() = std::move(renderer);
}

PROVIDER_SLOT("RichNoteRenderer", [] { return !registered(); });

QString RichNoteRenderer::requestHash(const QString &html, const QString &text, double outputWidth)
{
    const QByteArray md5 =
        QCryptographicHash::hash((html + text).toUtf8(), QCryptographicHash::Md5).toHex();
    // The fraction is cut off: widths 320.0 and 320.7 both end in "_320.png", and an absent size,
    // read as 0, gives "_1.png".
    const int width = outputWidth == 0 ? 1 : int(outputWidth);
    return QString::fromLatin1(md5) + QStringLiteral("_%1.png").arg(width);
}

QString RichNoteRenderer::requestKey(const QVariantMap &request)
{
    return requestHash(request.value(QStringLiteral("html")).toString(),
                       request.value(QStringLiteral("text")).toString(),
                       request.value(QStringLiteral("outputSize")).toSizeF().width());
}

QString RichNoteRenderer::requestShape(const QVariantMap &request)
{
    const QSizeF size = request.value(QStringLiteral("outputSize")).toSizeF();
    QByteArray rest;
    {
        QDataStream out(&rest, QIODevice::WriteOnly);
        // The width is left out because the key already carries it. A missing scaleFactor counts
        // as 1.0, so it matches a request that states 1.0. Colour and media list are streamed as
        // QVariants, which writes their type too: the same colour as a string and as a QColor
        // gives different digests. Changing the order or set of fields changes each digest.
        out << size.height() << request.value(QStringLiteral("scaleFactor"), 1.0).toDouble()
            << request.value(QStringLiteral("fullScreen")).toBool()
            << request.value(QStringLiteral("pageShape")).toBool()
            << request.value(QStringLiteral("commentTag")).toString()
            << request.value(QStringLiteral("textColor")) << request.value(QStringLiteral("medialst"));
    }
    return QString::fromLatin1(QCryptographicHash::hash(rest, QCryptographicHash::Md5).toHex());
}
