// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WebviewThumbOperation.h"

#include <platform/foundation/NotificationCenter.h>

#include <QTimer>

namespace {

// Runs one thumbnail request as a counted loop on a clock. main() posts the load request and
// starts the clock; tick() then counts, asks for previews and decides when to stop, and finish()
// delivers the result to the target and emits finished(). setThumbImage() just stores the picture,
// so the ending waits until tick() looks at m_hasImage.
class TimerClock final : public ThumbClock
{
public:
    void start(int ms, std::function<void()> tick) override
    {
        m_timer.setInterval(ms);
        m_timer.setTimerType(Qt::PreciseTimer);
        // Drops the callback of an earlier start; otherwise a restarted clock would run the old
        // and the new one at each timeout.
        QObject::disconnect(&m_timer, nullptr, nullptr, nullptr);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(tick));
        m_timer.start();
    }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

} // namespace

WebviewThumbOperation::WebviewThumbOperation(const QString &url, QObject *object, const char *selector,
                                             const QVariant &param, QObject *parent)
    : QObject(parent),
      m_url(url),
      m_object(object),
      m_selector(selector),
      m_param(param),
      m_clock(std::make_unique<TimerClock>())
{
}

WebviewThumbOperation::~WebviewThumbOperation()
{
    if (m_clock)
        m_clock->stop();
}

void WebviewThumbOperation::setClock(std::unique_ptr<ThumbClock> clock)
{
    // Null is ignored, so main() and finish() can use m_clock without a test.
    if (clock)
        m_clock = std::move(clock);
}

void WebviewThumbOperation::main()
{
    if (m_started)
        return;
    m_started = true;
    sendLoadUrlNotify();
    if (m_finished)
        return;
    m_clock->start(kTickMs, [this] { tick(); });
}

void WebviewThumbOperation::setThumbImage(const QImage &image)
{
    m_thumbImage = image;
    // Set for a null picture too: the wait then ends, and finish() leaves "image" out of the
    // result.
    m_hasImage = true;
}

void WebviewThumbOperation::sendLoadUrlNotify()
{
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("LoadWebThumb"), this,
        {{QStringLiteral("url"), m_url}, {QStringLiteral("operation"), QVariant::fromValue<QObject *>(this)}});
}

void WebviewThumbOperation::captureWebviewNotify()
{
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("CaptureWebThumb"), this,
        {{QStringLiteral("object"), QVariant::fromValue<QObject *>(m_object.data())},
         {QStringLiteral("selector"), QString::fromLatin1(m_selector)},
         {QStringLiteral("param"), m_param},
         {QStringLiteral("operation"), QVariant::fromValue<QObject *>(this)}});
}

void WebviewThumbOperation::tick()
{
    if (m_finished)
        return;
    // The picture came in during the last wait: done without another preview.
    if (m_hasImage) {
        finish();
        return;
    }
    ++m_ticks;
    // True at ticks 1, 17, 33 and so on up to 145, which is 800 ms apart.
    if (m_ticks % kPreviewEvery == 1)
        captureWebviewNotify();
    // m_hasImage is tested again because a handler of the capture notification may call
    // setThumbImage() during the post.
    if (m_hasImage || m_ticks >= kMaxTicks)
        finish();
}

void WebviewThumbOperation::finish()
{
    // Marked done before the target is called, so a tick() reached from the target's method
    // returns at once.
    m_finished = true;
    m_clock->stop();
    QVariantMap result;
    if (m_param.isValid())
        result.insert(QStringLiteral("param"), m_param);
    if (m_hasImage && !m_thumbImage.isNull())
        result.insert(QStringLiteral("image"), m_thumbImage);
    if (m_object && !m_selector.isEmpty())
        QMetaObject::invokeMethod(m_object, m_selector.constData(), Qt::DirectConnection,
                                  Q_ARG(QVariantMap, result));
    emit finished();
}
