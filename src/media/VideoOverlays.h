// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What notes show over a video at a moment: handwriting strokes, mask rectangles and drawings
// of clip notes whose time range holds the play position.
//
// The collection is {"timeArray": every start and end time once, ascending; "notesArray":
// entries ascending by "startTime"}, an entry {"startTime", "endTime" (document seconds,
// both inclusive), "strokes" (stroke maps: "points", "weights", "color" as "r g b a" with
// premultiplied channels, "size" of the picture the points lie in), "maskRects" ({"rect" in
// fractions of the picture, "isText"}), "drawing" (drawing bytes), "noteid"}. It comes from
// other devices through sync: anything not of this shape is skipped, never trusted.
//
// A time slot counts the times at or before a position; the 60-a-second position observer
// repaints only when the slot changes. Plain values; any thread may build one, painting is
// the painter's thread's.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

#include <limits>
#include <memory>

class QPainter;

namespace media {

struct OverlayStroke
{
    QVector<QPointF> points;
    QVector<double> weights;
    QString color;
    QSizeF size;
};

struct OverlayEntry
{
    double startTime = 0;
    double endTime = 0;
    QVector<OverlayStroke> strokes;
    QVector<QVariantMap> maskRects;
    QByteArray drawing;
    QString noteid;
};

// What shows at one position.
struct OverlayContent
{
    QVector<const OverlayStroke *> strokes;
    QVector<QVariantMap> maskRects;
    QVector<QByteArray> drawings;
    // The blurred shadows of the translucent strokes, made at the first paint and kept while
    // the content and the picture's size stay: the player paints the overlay with each frame.
    struct ShadowLayer
    {
        QImage image;
        QSize pixels;
        int maskMode = -1;
        QColor colour;
    };
    mutable std::shared_ptr<ShadowLayer> shadows;
};

// Colours the overlay paints with.
struct OverlayColors
{
    QColor maskStroke;
    QColor maskFill[3]; // plain, cloze, test
    QColor shadow;      // the dark book header colour
    static OverlayColors fromTheme();
};

class VideoOverlays
{
public:
    void setStrokesInfo(const QVariantMap &info);
    bool isEmpty() const { return m_entries.isEmpty(); }
    const QVector<OverlayEntry> &entries() const { return m_entries; }

    // The slot of a position: how many times lie at or before it.
    int slotFor(double t) const;
    // Stores the slot of t; whether it differs from the one kept.
    bool refreshTimeSlot(double t);
    int timeSlot() const { return m_slot; }
    void resetTimeSlot();

    // The entries holding t; the walk stops at the first entry that starts after t. `visited`
    // counts the entries looked at.
    OverlayContent contentAt(double t, int *visited = nullptr) const;

    // The mask rectangles not marked as text, scaled to `size` and clipped to it.
    static QPainterPath maskPath(const QVector<QVariantMap> &maskRects, const QSizeF &size);
    // The colour a stroke is drawn in: straight channels; alpha 1 in the test mask mode (2),
    // otherwise its own, or its square root when below 1. `shadow` tells whether the stroke's
    // own alpha is below 1 (a soft shadow goes under it).
    static QColor strokeColor(const QString &colorString, int maskMode, bool *shadow);

    // Paints strokes, then the dashed masks, into a picture of `size` at the painter's origin.
    // Drawings are kept as bytes and not drawn (no drawing engine of that kind here).
    static void paint(QPainter *painter, const QSizeF &size, const OverlayContent &content,
                      int maskMode, const OverlayColors &colors);

private:
    QVector<double> m_times;
    QVector<OverlayEntry> m_entries;
    int m_slot = -1;
    // The times the kept slot lies between (low inclusive); empty until a slot is found.
    double m_slotLow = std::numeric_limits<double>::infinity();
    double m_slotHigh = -std::numeric_limits<double>::infinity();
};

} // namespace media
