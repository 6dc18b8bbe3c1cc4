// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ink/SampleShapes.h"

#include <platform/foundation/UserDefaults.h>

#include <QDateTime>
#include <QEventLoop>
#include <QImage>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <numbers>

// Supplies sample material: placeholder text fetched over HTTP, three fixed outlines and a grey
// noise brush. Text flows from ipsum through words and wordRange to loremWords, and a failed fetch
// arrives there as an empty string. The outlines are built by addRing, which samples a radius
// function around a centre and joins the samples with curves. The noise brush is the one result
// kept between calls.
Q_LOGGING_CATEGORY(lcSample, "corvanelle.ink.sample")

namespace drawlib {

QVariantList collect(const QVariantList &list, const std::function<bool(const QVariant &)> &keep)
{
    QVariantList out;
    for (const QVariant &v : list)
        if (keep(v))
            out.append(v);
    return out;
}

QString ipsum(int count)
{
    const QString address =
        UserDefaults::standardUserDefaults()->stringForKey(QLatin1String(SampleTextServiceKey));
    const QUrl base(address);
    if (address.isEmpty() || !base.isValid() ||
        (base.scheme() != QLatin1String("https") && base.scheme() != QLatin1String("http"))) {
        qCWarning(lcSample, "Error: %s", "no sample-text service is set");
        return {};
    }
    QString root = address;
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    // Trailing slashes were removed above so that the joined address has a single slash before
    // "api".
    const QUrl url(root + QStringLiteral("/api/%1/short/prude/plaintext").arg(count));
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(10000);
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Blocks the caller until the reply finishes, while other events on this thread still run, so
    // code reached from them can re-enter. The transfer timeout ends a stalled request with an
    // error, which also emits finished and quits the loop.
    loop.exec();
    // Deletion waits for an event loop, so the reply can still be read below.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qCWarning(lcSample, "Error: %s", qPrintable(reply->errorString()));
        return {};
    }
    // Caps the text at 1,048,576 bytes.
    return QString::fromUtf8(reply->readAll().left(1 << 20));
}

QString lorem(int count)
{
    return ipsum(count);
}

QStringList words(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList parts = text.split(space);
    QVariantList list;
    for (const QString &p : parts)
        list.append(p);
    QStringList out;
    // Splitting text with leading or trailing space yields empty parts: " a  b " gives "", "a",
    // "b", "", of which a and b are kept.
    for (const QVariant &v : collect(list, [](const QVariant &w) { return !w.toString().isEmpty(); }))
        out.append(v.toString());
    return out;
}

QString wordRange(const QString &text, int start, int length)
{
    const QStringList all = words(text);
    // All or nothing: with five words, start 3 and length 2 succeeds, while length 3 returns an
    // empty string rather than the two words left.
    if (start < 0 || length < 0 || start >= all.size() || start + length > all.size())
        return {};
    return all.mid(start, length).join(QLatin1Char(' '));
}

QString loremWords(int count)
{
    // Asks for at most 10 words; if the fetched text holds fewer than requested, the result is
    // empty.
    return wordRange(lorem(3), 0, std::min(count, 10));
}

namespace {

// A closed outline of n cubic curves through the points of r(θ) around a centre, with
// tangent control points (a Catmull-Rom ring).
void addRing(QPainterPath &path, QPointF centre, int n, const std::function<double(double)> &radius)
{
    // n must be at least 1, since pts[0] is read below. The ring is appended, so one path can hold
    // several.
    QVector<QPointF> pts;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * std::numbers::pi * k / n;
        pts << centre + radius(a) * QPointF(std::cos(a), std::sin(a));
    }
    path.moveTo(pts[0]);
    for (int k = 0; k < n; ++k) {
        // Indices wrap modulo n, so the last curve ends on pts[0] and the seam is as smooth as the
        // other joints.
        const QPointF p0 = pts[(k + n - 1) % n], p1 = pts[k], p2 = pts[(k + 1) % n],
                      p3 = pts[(k + 2) % n];
        path.cubicTo(p1 + (p2 - p0) / 6, p2 - (p3 - p1) / 6, p2);
    }
    path.closeSubpath();
}

} // namespace

QPainterPath BuildBunnyPath()
{
    QPainterPath path;
    // A round body with two long ears.
    addRing(path, {100, 120}, 27, [](double a) {
        // The y axis points down, so angles near 4.7 rad point up. The ears are narrow compared
        // with the 0.23 rad between samples, so changing 27 reshapes them: sample 21, at about
        // 4.89 rad, reaches a radius of about 91.
        const double ear1 = std::exp(-std::pow((a - 4.3) / 0.12, 2));
        const double ear2 = std::exp(-std::pow((a - 4.8) / 0.12, 2));
        return 50 + 70 * (ear1 + ear2);
    });
    return path;
}

QPainterPath BuildMoofPath()
{
    QPainterPath path;
    addRing(path, {100, 100}, 20, [](double a) { return 60 + 8 * std::sin(3 * a); });
    // This ring overlaps the first, and QPainterPath fills odd-even by default, so the shared area
    // stays unfilled.
    addRing(path, {180, 90}, 23, [](double a) { return 30 + 5 * std::cos(4 * a); });
    addRing(path, {70, 60}, 4, [](double) { return 10.0; });
    return path;
}

QPainterPath BuildStarPath()
{
    QPainterPath path;
    addRing(path, {100, 100}, 13, [](double a) {
        // At sample k the cosine's argument is πk/2, so the radius alternates between 80 for even
        // k and 40 for odd k. The count of 13 and the factor 6.5 must change together to keep
        // this.
        return 40 + 40 * std::pow(std::abs(std::cos(6.5 * a / 2)), 3);
    });
    return path;
}

QBrush NoiseColor()
{
    // Built once, on the first call; later calls share the same tile, so the grain stays the same
    // within a run but differs between runs.
    static const QBrush brush = [] {
        QRandomGenerator rng(quint32(QDateTime::currentMSecsSinceEpoch()));
        QImage tile(128, 128, QImage::Format_RGB32);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                const int g = int(rng.bounded(256));
                tile.setPixel(x, y, qRgb(g, g, g));
            }
        return QBrush(tile);
    }();
    return brush;
}

} // namespace drawlib
