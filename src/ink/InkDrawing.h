// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <QVector>

#include <optional>

class QPainter;

namespace ink {

// The kinds of ink a sketch stroke is drawn with.
enum class InkType : quint8 { Pen = 0, Pencil = 1, Marker = 2 };

// One sample of a sketch stroke, in the stroke's own coordinates.
struct InkPoint
{
    QPointF location;
    QSizeF size{2, 2};   // the nib at this point; the width is the line's width
    double opacity = 1;  // 0..1, multiplied into the ink's alpha
    double force = 1;
    double timeOffset = 0; // seconds since the stroke began

    bool operator==(const InkPoint &) const = default;
};

// One stroke of a sketch: its points are drawn through `transform`, clipped to `mask` (in the
// stroke's coordinates) when the mask is not empty.
struct InkStroke
{
    InkType ink = InkType::Pen;
    QColor color = Qt::black;
    QVector<InkPoint> points;
    QDateTime creationDate; // UTC, millisecond precision once stored
    QTransform transform;
    QPainterPath mask;

    // The area the stroke paints, in drawing coordinates: the transformed points grown by half
    // the widest nib (scaled with the transform), cut to the mask. Empty for no points.
    QRectF renderBounds() const;
    bool operator==(const InkStroke &other) const;
};

// A sketch: the map's and the nodes' handwriting and the handwriting over document pages. A
// plain value: copies are independent and any thread may read one. Its bytes are our own
// deterministic encoding; bytes in another format (a foreign drawing) do not decode and stay
// opaque to whoever holds them.
class InkDrawing
{
public:
    InkDrawing() = default;
    explicit InkDrawing(QVector<InkStroke> strokes) : m_strokes(std::move(strokes)) {}

    const QVector<InkStroke> &strokes() const { return m_strokes; }
    bool isEmpty() const { return m_strokes.isEmpty(); }
    // The union of the strokes' render bounds; a null rectangle when there are none.
    QRectF bounds() const;

    void appendStroke(InkStroke stroke) { m_strokes.append(std::move(stroke)); }
    // Appends the other drawing's strokes after this one's.
    void append(const InkDrawing &other);
    // Every stroke's transform followed by t.
    InkDrawing transformed(const QTransform &t) const;
    // The stroke whose creation date is the latest (the first of equals); nullptr when empty.
    const InkStroke *newestStroke() const;

    // Deterministic bytes: equal drawings give equal bytes.
    QByteArray toBytes() const;
    // nullopt for bytes that are not a drawing of ours or are damaged; sizes are checked
    // against the bytes before anything is allocated.
    static std::optional<InkDrawing> fromBytes(const QByteArray &bytes);

    // Paints the strokes that meet `clip` (drawing coordinates; an empty clip paints all)
    // through the painter's current transform. Dark appearance inverts the lightness of inks,
    // so black handwriting stays readable on a dark ground.
    void draw(QPainter *painter, const QRectF &clip = QRectF(), bool dark = false) const;
    // The rectangle of the drawing as an image at a scale (pixels per drawing unit),
    // transparent where nothing is drawn. A null image for an empty rectangle or one whose
    // image would exceed kMaxImagePixels.
    QImage imageOfRect(const QRectF &rect, double scale, bool dark = false) const;

    static constexpr qint64 kMaxImagePixels = 64ll * 1024 * 1024;

    bool operator==(const InkDrawing &other) const { return m_strokes == other.m_strokes; }

private:
    QVector<InkStroke> m_strokes;
};

} // namespace ink
