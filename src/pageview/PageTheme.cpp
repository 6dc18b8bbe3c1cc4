// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageview/PageTheme.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>

#include <QPainter>

#include <algorithm>

PageTheme PageTheme::named(const QString &name)
{
    PageTheme t;
    t.name = QlTheme::normalizedName(name);
    t.pageColor = QlTheme::color(QlTheme::Role::BookPage, t.name);
    t.textColor = QlTheme::color(QlTheme::Role::Text, t.name);
    return t;
}

PageTheme PageTheme::current()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return named(app ? app->currentTheme() : QStringLiteral("Default"));
}

bool PageTheme::tints() const
{
    return isGray() || pageColor.rgb() != QColor(Qt::white).rgb();
}

void PageTheme::applyPass(QPainter &p, const QRectF &area, bool addPageColor,
                          bool tintOtherThemes) const
{
    const QColor white(Qt::white);
    p.save();
    if (isGray()) {
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.fillRect(area, white);
        if (textColor.rgb() != white.rgb()) {
            p.setCompositionMode(QPainter::CompositionMode_Multiply);
            p.fillRect(area, textColor);
        }
        if (addPageColor) {
            p.setCompositionMode(QPainter::CompositionMode_Plus);
            p.fillRect(area, pageColor);
        }
    } else if (tintOtherThemes && pageColor.rgb() != white.rgb()) {
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        p.fillRect(area, pageColor);
    }
    p.restore();
}

void PageTheme::makeTables(quint8 lut[3][256], bool addPageColor) const
{
    const int text[3] = {textColor.red(), textColor.green(), textColor.blue()};
    const int paper[3] = {pageColor.red(), pageColor.green(), pageColor.blue()};
    const bool multiplyText = textColor.rgb() != QColor(Qt::white).rgb();
    const bool tint = tints();
    for (int ch = 0; ch < 3; ++ch)
        for (int v = 0; v < 256; ++v) {
            int c = v;
            if (tint && isGray()) {
                c = 255 - c;
                if (multiplyText)
                    c = (c * text[ch] + 127) / 255;
                if (addPageColor)
                    c = std::min(255, c + paper[ch]);
            } else if (tint) {
                c = (c * paper[ch] + 127) / 255;
            }
            lut[ch][v] = quint8(c);
        }
}

void PageTheme::tintRgbaInPlace(QImage &image, const QRect &area, bool addPageColor) const
{
    const QRect r = area & image.rect();
    if (r.isEmpty() || image.depth() != 32)
        return;
    quint8 lut[3][256];
    makeTables(lut, addPageColor);
    const int w = r.width();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        // Bytes r, g, b, a in memory order become one 0xAARRGGBB word.
        uchar *p = image.scanLine(y) + r.left() * 4;
        auto *dst = reinterpret_cast<quint32 *>(p);
        for (int x = 0; x < w; ++x, p += 4)
            dst[x] = (quint32(p[3]) << 24) | (quint32(lut[0][p[0]]) << 16)
                | (quint32(lut[1][p[1]]) << 8) | lut[2][p[2]];
    }
}

QImage PageTheme::tinted(const QImage &opaque, bool addPageColor) const
{
    const bool rgba = opaque.format() == QImage::Format_RGBA8888_Premultiplied
        || opaque.format() == QImage::Format_RGBA8888;
    if (!tints() || opaque.isNull()) {
        if (opaque.format() == QImage::Format_RGB32
            || opaque.format() == QImage::Format_ARGB32_Premultiplied)
            return opaque;
        return opaque.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    quint8 lut[3][256];
    makeTables(lut, addPageColor);
    const QImage src = (rgba || opaque.format() == QImage::Format_RGB32
                        || opaque.format() == QImage::Format_ARGB32_Premultiplied)
        ? opaque
        : opaque.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(src.size(), src.format() == QImage::Format_RGB32 ? QImage::Format_RGB32
                                                                  : QImage::Format_ARGB32_Premultiplied);
    const int w = src.width();
    for (int y = 0; y < src.height(); ++y) {
        auto *dst = reinterpret_cast<quint32 *>(out.scanLine(y));
        if (rgba) {
            // Bytes r, g, b, a in memory order.
            const uchar *p = src.constScanLine(y);
            for (int x = 0; x < w; ++x, p += 4)
                dst[x] = (quint32(p[3]) << 24) | (quint32(lut[0][p[0]]) << 16)
                    | (quint32(lut[1][p[1]]) << 8) | lut[2][p[2]];
        } else {
            const auto *p = reinterpret_cast<const quint32 *>(src.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const quint32 v = p[x];
                dst[x] = (v & 0xff000000u) | (quint32(lut[0][(v >> 16) & 0xff]) << 16)
                    | (quint32(lut[1][(v >> 8) & 0xff]) << 8) | lut[2][v & 0xff];
            }
        }
    }
    return out;
}
