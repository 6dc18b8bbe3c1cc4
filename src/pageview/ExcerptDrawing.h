// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// How excerpts look on a page: one routine draws a selection (a note's pieces or the live
// selection) as fills, boxes, underlines, handles, the comment mark, cloze masks, masked
// rectangles and word outlines, either into a painter or as shape layers; and the excerpt
// layers draw a render-info record (notes, search hits, blur covers, text boxes, strokes).
//
// Everything here reads only its arguments and values (no records, no page view), so it runs
// on tile threads. Geometry arrives in page coordinates and is drawn in page-view coordinates.

#include "pageview/PageTheme.h"

#include <platform/text/AttributedString.h>

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class QPainter;

// A shape layer of the page view: a path painted over its excerpt layers, in page-view
// coordinates. Named layers ("OCRLayer", "BlankLine") belong to their owners and survive the
// rebuilds of the selection shapes.
struct PageShapeLayer
{
    QString name;
    QPainterPath path;
    QColor fillColor = Qt::transparent;
    QColor strokeColor = Qt::transparent;
    double lineWidth = 0;
};

// The page a selection is drawn on: its number, the page view's size, the page rectangle in
// page coordinates and the page's rotation; the tapped item; and the handles' alpha.
struct ExcerptPageGeometry
{
    int pageNo = 0;
    QSizeF size;
    QRectF mediaRect;
    int angle = 0;
    QVariant tapObject;
    double handleAlpha = 1.0;
    QColor maskStrokeColor;
    QColor maskCoverColor;

    QRectF toView(const QRectF &r) const;
    QPointF toView(QPointF p) const;
    // The page's width in page units (its height when turned by 90 or 270 degrees).
    double pageWidth() const;
    // Line unit: the page's width on screen divided by 600.
    double lineUnit() const;
};

// The arguments of one selection drawing.
struct SelListDrawing
{
    QVariantList selList;
    AttributedString attributedText;
    bool hasAttributedText = false;
    QVariantList maskRangeList; // TextRange values
    QVariantList maskRectList;  // {"rect", "pageNo"}
    bool requireTextCoords = false;
    QColor penColor = Qt::transparent;
    QColor fillColor = Qt::transparent;
    QColor maskColor = Qt::transparent;
    int type = 0; // 0 fill only, 1 line of width k, 2 line of width 2k
    bool texSelMode = false;
    bool drawStartEnd = false;
    bool readOnly = false;
    bool startEndOnly = false;
    bool addShapeLayer = false;
    QImage commentsIcon;
    bool emphasisAsClozeOnBook = false;
};

// blend(a, b, p): p parts of a and 1 - p parts of b, alpha included.
QColor blendColors(const QColor &a, const QColor &b, double p);
// The rectangle with corners rounded by radius (at most half its width and height).
QPainterPath pathRoundRectRadius(const QRectF &rect, double radius);

// The line rectangles (page coordinates) of a range's characters on one page: characters join
// a line while their rectangles may be linked; an empty rectangle repeats the previous one.
QList<QRectF> excerptLineRects(const AttributedString &text, TextRange range, int pageNo);

// The lines of a range of an excerpt text: characters with geometry join a line while their
// rectangles may be linked and they stay on one page; an empty rectangle repeats the previous.
struct ExcerptLine
{
    QRectF rect;
    int pageNo = 0;
};
QList<ExcerptLine> excerptTextLines(const AttributedString &text, TextRange range);
// A page rectangle placed on an excerpt image, as fractions of the image's size: piece is the
// image's selection entry of the rectangle's page ("rect", "imgRect"), angle its rotation.
// nullopt when the piece has no area.
std::optional<QRectF> rectOnExcerptImage(const QRectF &pageRect, const QVariantMap &piece,
                                         QSizeF imageSize, int angle);

// The excerpt look's lines as the areas a pen would cover, filled (cheaper than stroking: no
// dasher, no stroker). Butt caps; dashes start at phase 0; clip is the painter's clip box in its
// user coordinates, for skipping dashes outside it.
// A horizontal line from x0 to x1 at y, dashed on/off.
void fillDashedHorizontal(QPainter &painter, double x0, double x1, double y, double width,
                          double on, double off, const QColor &color, const QRectF &clip);
// A rectangle's outline with mitred corners.
void fillRectOutline(QPainter &painter, const QRectF &rect, double width, const QColor &color);
// A rectangle's outline dashed as drawRect strokes it: clockwise from the top left corner, a
// dash turning a corner joined with a bevel.
void fillDashedRectOutline(QPainter &painter, const QRectF &rect, double width, double on,
                           double off, const QColor &color, const QRectF &clip);

// Draws a selection into the painter, or (addShapeLayer) appends its shape layers; masks and
// word outlines are drawn in painter mode only.
void drawSelList(QPainter *painter, const ExcerptPageGeometry &geometry,
                 const SelListDrawing &drawing, QList<PageShapeLayer> *shapeLayers = nullptr);

// Whether an excerpt of this highlight style is filled; else it is only lined (text
// underlined, a picture framed). `hasHighlights`: the note carries image boxes.
bool excerptFilled(const QString &style, bool textMode, bool hasHighlights);

// The colours a note entry of a render-info record is drawn with. A record marked
// "marksAsAnnotations" (the annotated PDF export) leaves out the mark the note's annotation
// object draws: a text excerpt's fill (a highlight) or its underline (an underline), a
// picture's frame (a square), so the mark is not drawn twice.
struct ExcerptLook
{
    QColor fillColor;
    QColor penColor;
    QColor maskColor;
};
ExcerptLook noteLook(const QVariantMap &noteEntry, const QVariantMap &renderInfo, bool grayTheme);

// The comment mark drawn beside an excerpt's last piece, tinted.
QImage commentIconTinted(const QColor &tint);

// One excerpt layer of a render-info record: 0 search hits, blur covers, notes and text boxes;
// 1 strokes; 2 and above floating strokes. blurImage covers the excerpts in blur mode (the page
// colour when null), unless the record's "blurBeneath" says the covers lie beneath the layer.
void drawExcerptLayer(QPainter &painter, qint64 layerIndex, const QVariantMap &renderInfo,
                      const ExcerptPageGeometry &geometry, const PageTheme &theme,
                      const QImage &blurImage);
// The blur covers of a render-info record alone, over the painter's clip (page-view
// coordinates): laid over the page beneath a layer that multiplies, they hide the words under
// the excerpts, while the excerpts' tints multiply over them and over what a scratch reveals.
void drawExcerptBlurCovers(QPainter &painter, const QVariantMap &renderInfo,
                           const ExcerptPageGeometry &geometry, const PageTheme &theme,
                           const QImage &blurImage);
// A text layer: text in a rectangle of page coordinates, wrapping at words, left aligned.
// Attributed text draws with its own attributes; plain text with the font, its size and the
// foreground colour.
struct TextLayer
{
    QRectF bounds;
    std::optional<AttributedString> attributed;
    QString string;
    QString fontName;
    double fontSize = 12;
    QColor foreground = Qt::black;
};
// Draws the layer's text upright in its bounds turned by rotation degrees (360 as 0; 90 and
// 270 swap the box's sides). With recolour, pure black of attributed text becomes textColor.
void drawTextLayer(QPainter &painter, const TextLayer &layer, int rotation, bool recolour,
                   const QColor &textColor);
// A text box ({"rect", "rotation", "rtf", optional "border"}) in page coordinates: its rich
// text upright in its rectangle, turned by its rotation; black text recoloured to textColor
// when asked, every colour at full brightness under the dark theme.
void drawTextBox(QPainter &painter, const QVariantMap &box, const QColor &textColor, bool gray,
                 bool recolour);
// The transform from page coordinates to page-view coordinates of a record's page.
QTransform pageTransform(const QVariantMap &renderInfo);

// The page-view rectangle of everything a note shows on the page, for covers and reveals:
// the selection drawn in the shortest form (fill only) in the given colour.
SelListDrawing coverDrawing(const QVariantMap &selectionData, const QVariantList &maskRects,
                            bool requireTextCoords, const QColor &fill);
