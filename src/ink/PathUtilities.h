// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The drawing library's toolbox of operations on whole paths: bounding boxes and centres,
// transforms about the centre, fitting into rectangles, dash patterns and stroke state, paths
// from text, text laid out inside paths, regular shapes, shadows, emboss and bevels, and the
// drawing and clipping helpers of a path. Drawing goes to the painter given (the "current
// context"); a null painter logs "No context to draw into" and draws nothing. Nothing in the
// program calls these yet.

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QString>
#include <QTransform>
#include <QVector>

#include <QPainter>

namespace drawlib {

// A path with the stroke state a path object carries.
struct StrokedPath
{
    QPainterPath path;
    double lineWidth = 1;
    Qt::PenCapStyle lineCap = Qt::FlatCap;
    Qt::PenJoinStyle lineJoin = Qt::MiterJoin;
    double miterLimit = 10;
    double flatness = 0.6;
    bool usesEvenOddFillRule = false;
    QVector<qreal> dashes; // lengths, in points
    double dashPhase = 0;

    QPen pen(const QColor &color) const;
    QPointF center() const;
    QRectF computedBounds() const;
    QRectF computedBoundsWithLineWidth() const;
    void addDashes();
    void addDashes(const QVector<double> &pattern);
    void applyPathPropertiesToContext(QPainter *p) const;
    void stroke(QPainter *p, double width = 0, const QColor &color = QColor()) const;
    void strokeInside(QPainter *p, double width = 0, const QColor &color = QColor()) const;
    void fill(QPainter *p, const QColor &color = QColor()) const;
    void fillWithMode(QPainter *p, const QColor &color, QPainter::CompositionMode mode) const;
    void fillWithNoise(QPainter *p, const QColor &color) const;
    void clipToPath(QPainter *p) const;
    void clipToStroke(QPainter *p, unsigned width) const;
    StrokedPath safeCopy() const { return *this; }
};

QRectF PathBoundingBox(const QPainterPath &path);
QRectF PathBoundingBoxWithLineWidth(const StrokedPath &path);
QPointF PathBoundingCenter(const QPainterPath &path);
QPointF PathCenter(const QPainterPath *path);
void ClipToRect(QPainter *p, const QRectF &rect);
void FillRect(QPainter *p, const QRectF &rect, const QColor &color);
void ShowPathProgression(QPainter *p, const QPainterPath *path, double fraction);
void ApplyCenteredPathTransform(QPainterPath &path, const QTransform &transform);
QPainterPath PathByApplyingTransform(const QPainterPath &path, const QTransform &transform);
void RotatePath(QPainterPath &path, double radians);
void ScalePath(QPainterPath &path, double sx, double sy);
void OffsetPath(QPainterPath &path, double dx, double dy);
void MovePathToPoint(QPainterPath &path, QPointF point);
void MovePathCenterToPoint(QPainterPath &path, QPointF point);
void MirrorPathHorizontally(QPainterPath &path);
void MirrorPathVertically(QPainterPath &path);
void FitPathToRect(QPainterPath &path, const QRectF &rect);
void AdjustPathToRect(QPainterPath &path, const QRectF &rect);
void AddDashesToPath(StrokedPath &path);
void CopyBezierDashes(const StrokedPath &source, StrokedPath &destination);
void CopyBezierState(const StrokedPath &source, StrokedPath &destination);
// The string's glyph outlines, ending at x = 0 (y down); no path when the font has no glyphs.
QPainterPath BezierPathFromString(const QString &text, const QFont &font, bool *ok = nullptr);
QPainterPath BezierPathFromStringWithFontFace(const QString &text, const QString &fontName);
void MirrorPathVerticallyInContext(QPainter *p, QPainterPath &path);
// Lays the text out inside the path's area and draws it; what did not fit goes to *rest.
void DrawAttributedStringIntoSubpath(QPainter *p, const QPainterPath &path, const QString &text,
                                     const QFont &font, QString *rest = nullptr);
void DrawAttributedStringInBezierPath(QPainter *p, const QPainterPath &path, const QString &text,
                                      const QFont &font);
void DrawAttributedStringInBezierSubpaths(QPainter *p, const QPainterPath &path,
                                          const QString &text, const QFont &font);
// Regular shapes in the unit square (centre (0.5, 0.5), radius 0.5); fewer than 3: none.
QPainterPath BezierPolygon(int sides, bool *ok = nullptr);
QPainterPath BezierInflectedShape(int count, double inflection, bool *ok = nullptr);
QPainterPath BezierStarShape(int count, double inflection, bool *ok = nullptr);
// Shadows: only the part outside (DrawShadow) or inside (DrawInnerShadow) the path shows.
void DrawShadow(QPainter *p, const QPainterPath *path, const QColor &color, QPointF offset, double blur);
void DrawInnerShadow(QPainter *p, const QPainterPath *path, const QColor &color, QPointF offset,
                     double blur);
QColor ContrastColor(const QColor &color);
void EmbossPath(QPainter *p, const QPainterPath *path, const QColor &color, double radius, double blur);
void InnerBevel(QPainter *p, const QPainterPath *path, const QColor &color, double radius, double theta);
void ExtrudePath(QPainter *p, const QPainterPath *path, const QColor &color, double radius, double theta);
void BevelPath(QPainter *p, const QPainterPath *path, const QColor &color, double radius, double theta);

} // namespace drawlib
