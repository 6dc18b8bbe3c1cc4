// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The reading theme as renders see it: a value taken on the main thread and handed to tile
// and page renders, which never ask the application for the theme themselves.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

struct PageTheme
{
    QString name = QStringLiteral("Default");
    QColor pageColor = Qt::white; // defaultBookPageColor
    QColor textColor = Qt::black; // defaultTextColor

    // The theme named; "Default" for unknown names.
    static PageTheme named(const QString &name);
    // The application's current theme (main thread); "Default" without an application.
    static PageTheme current();

    bool isGray() const { return name == QLatin1String("Gray"); }
    // Whether a tinting pass changes a page: the dark theme, or a page colour that is not white.
    bool tints() const;

    // Tints a drawn page area for the theme. The dark theme inverts it, multiplies by the text
    // colour (when not white) and, with addPageColor, adds the page colour; other themes multiply
    // by a page colour that is not white when tintOtherThemes is set.
    void applyPass(QPainter &painter, const QRectF &area, bool addPageColor = true,
                   bool tintOtherThemes = true) const;
    // The same pass applied to an opaque image in one sweep over its pixels (each step is a
    // function of one channel for opaque pixels); the result is ARGB32 premultiplied or RGB32.
    QImage tinted(const QImage &opaque, bool addPageColor = true) const;
    // The same pass over the engine's RGBA bytes inside area of a 32-bit image, written back
    // in place as ARGB32 words (the image's own format for painting): no allocation, no copy.
    // A theme that does not tint only reorders the bytes.
    void tintRgbaInPlace(QImage &image, const QRect &area, bool addPageColor = true) const;
    // The same pass over ARGB32 pixels inside area, in place; nothing for a theme that does
    // not tint.
    void tintArgbInPlace(QImage &image, const QRect &area, bool addPageColor = true) const;

private:
    void tintInPlace(QImage &image, const QRect &area, bool addPageColor, bool swap) const;
    // One table per channel: invert, multiply by the text colour, add the page colour (dark
    // theme); multiply by the page colour (others); identity when nothing tints.
    void makeTables(quint8 lut[3][256], bool addPageColor) const;
};
