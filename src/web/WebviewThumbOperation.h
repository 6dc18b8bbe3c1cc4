// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A small picture of a web page for a caller that shows addresses as thumbnails. The window's
// root controller loads the page in a hidden view on "LoadWebThumb", draws previews on
// "CaptureWebThumb" and hands the final picture to setThumbImage once the page has loaded
// (or after 5 s). The operation is a machine on the main thread ticking every 50 ms: a preview
// is asked for after ticks 1, 17, 33 …; once the final picture is in, or after 150 ticks
// (7.5 s) without it, the target's selector gets {"param", "image"} (no "image" without a
// picture) and the operation is done. Nothing sleeps; the clock can be replaced (tests).

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>

// The operation's clock: calls `tick` every `ms` until stopped.
class ThumbClock
{
public:
    virtual ~ThumbClock() = default;
    virtual void start(int ms, std::function<void()> tick) = 0;
    virtual void stop() = 0;
};

class WebviewThumbOperation final : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTickMs = 50;
    static constexpr int kMaxTicks = 150;
    static constexpr int kPreviewEvery = 16;

    // `selector`: the name of a method of `object` taking a QVariantMap (a slot or invokable).
    WebviewThumbOperation(const QString &url, QObject *object, const char *selector, const QVariant &param,
                          QObject *parent = nullptr);
    ~WebviewThumbOperation() override;

    // Tests: the clock to tick by (before main).
    void setClock(std::unique_ptr<ThumbClock> clock);

    // Starts: the page is asked for at once, then the machine ticks. Main thread.
    void main();
    bool isFinished() const { return m_finished; }
    bool hasImage() const { return m_hasImage; }
    QImage thumbImage() const { return m_thumbImage; }
    int ticks() const { return m_ticks; }

    Q_INVOKABLE void setThumbImage(const QImage &image);

    void sendLoadUrlNotify();
    void captureWebviewNotify();

signals:
    void finished();

private:
    void tick();
    void finish();

    QString m_url;
    QPointer<QObject> m_object;
    QByteArray m_selector;
    QVariant m_param;
    std::unique_ptr<ThumbClock> m_clock;
    bool m_hasImage = false;
    bool m_finished = false;
    bool m_started = false;
    int m_ticks = 0;
    QImage m_thumbImage;
};
