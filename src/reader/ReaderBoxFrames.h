// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The frames laid over a text box, an image box or a rect cut while it is edited: a border, a
// resize handle at the lower-right corner and buttons above the upper-right corner. A frame
// works in the page view's units: its box frame is the edited rectangle there, and `scale`
// (page-view units per screen point) keeps the decorations one size on screen. The buttons
// stick out of the box, so the widget is the box grown by a margin on every side.
//
// BoxDrag holds the drag geometry the three kinds share (handle square, clamping, minimum
// sizes and resize rules), apart from any widget.

#include <platform/text/AttributedString.h>

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QTextDocument>
#include <QWidget>

#include <memory>
#include <optional>

class QToolButton;

class ResizeFrameView : public QWidget
{
    Q_OBJECT
public:
    explicit ResizeFrameView(QWidget *parent = nullptr);
    ~ResizeFrameView() override;

    // The edited rectangle in the parent's page-view units, and the parent's widget pixels per
    // page-view unit.
    QRectF boxFrame() const { return m_box; }
    void setBoxFrame(const QRectF &frame);
    double viewZoom() const { return m_zoom; }
    void setViewZoom(double zoom);
    double scale() const { return m_scale; }
    void setScale(double scale);

    // Places the parts; the button pictures are remade only when the scale changed.
    virtual void layoutSubviews();

    // The parts, laid out in box coordinates (origin at the box's top left, page-view units).
    QRectF borderRect() const { return QRectF(QPointF(0, 0), m_box.size()); }
    double borderWidth() const { return 3 * m_scale; }
    QRectF handlerRect() const;
    QRectF deleteRect() const;
    // The size of the button pictures in points, and how often they were made.
    QSizeF buttonImageSize() const { return m_buttonImageSize; }
    int buttonImageRemakes() const { return m_remakes; }

    QWidget *borderV() const { return m_border; }
    QWidget *resizeHandler() const { return m_handler; }
    QToolButton *deleteButton() const { return m_delete; }

    // A box point (page-view units of the parent) to this widget's pixels and back.
    QPointF toWidget(QPointF parentPoint) const;
    QRectF boxToWidget(const QRectF &boxRect) const;

    // The pictures of the buttons and the handle, our own drawings, tinted.
    static QImage buttonPicture(const QString &name, const QColor &tint, double side);

signals:
    void deleteRequested();

protected:
    void placeWidget(QWidget *w, const QRectF &boxRect) const;
    virtual void remakeButtonImages(double s);
    double margin() const { return 36 * m_scale; }

private:
    QRectF m_box;
    double m_zoom = 1;
    double m_scale = 1;
    double m_imageScale = 0;
    QSizeF m_buttonImageSize;
    int m_remakes = 0;
    QWidget *m_border = nullptr;
    QWidget *m_handler = nullptr;
    QToolButton *m_delete = nullptr;
};

class ResizeTextBoxView : public ResizeFrameView
{
    Q_OBJECT
public:
    explicit ResizeTextBoxView(QWidget *parent = nullptr);
    ~ResizeTextBoxView() override;
    // The text drawn inside the box, laid out at 1 / k and scaled by k (k: page-view units of
    // the shown box per stored page unit).
    void setText(const AttributedString &text, double k);
    QString plainText() const;
    // The text as shown (in the "Gray" theme recoloured).
    const QTextDocument *textDocument() const;
    double textScale() const { return m_k; }
    void layoutSubviews() override;

private:
    class TextLayer;
    TextLayer *m_layer = nullptr;
    double m_k = 1;
};

class ResizeImageBoxView : public ResizeFrameView
{
    Q_OBJECT
public:
    explicit ResizeImageBoxView(QWidget *parent = nullptr);
    ~ResizeImageBoxView() override;
    void setImage(const QImage &image);
    QImage image() const;
    QWidget *imageView() const;
    void layoutSubviews() override;

private:
    class ImageLayer;
    ImageLayer *m_image = nullptr;
};

class ResizeRectCutView : public ResizeFrameView
{
    Q_OBJECT
public:
    explicit ResizeRectCutView(QWidget *parent = nullptr);
    ~ResizeRectCutView() override;
    QRectF captureRect() const;
    QToolButton *captureButton() const { return m_capture; }
    void layoutSubviews() override;

signals:
    void captureRequested();

protected:
    void remakeButtonImages(double s) override;

private:
    QToolButton *m_capture = nullptr;
};

// The dashed outline of a rectangle being dragged out (or any guide line), over a widget; it
// takes no input.
class DashedGuideView : public QWidget
{
    Q_OBJECT
public:
    // dash: the pen's dash pattern in pen widths (10, 3 for a rect cut; 5, 5 for guides).
    DashedGuideView(QWidget *parent, QVector<qreal> dash, double width, QColor colour = {});
    void setGuideRect(const QRectF &rect);
    QRectF guideRect() const { return m_rect; }
    QVector<qreal> dashPattern() const { return m_dash; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QRectF m_rect;
    QVector<qreal> m_dash;
    double m_width;
    QColor m_colour;
};

namespace BoxDrag {

enum Mode { None = 0, Move = 1, Resize = 2 };

struct Kind
{
    double minWidth = 100;
    double minHeight = 12;
    enum Rule { Free, KeepAspectGrow, FitPicture } rule = Free;
    QSizeF picture; // FitPicture: the picture's size
};
inline Kind rectCutKind() { return {40, 12, Kind::KeepAspectGrow, {}}; }
inline Kind textBoxKind() { return {100, 12, Kind::Free, {}}; }
inline Kind imageBoxKind(QSizeF picture) { return {100, 12, Kind::FitPicture, picture}; }

// The square that starts a resize: 18 s inside the far corner, 30 s a side.
QRectF handleSquare(const QRectF &r, double s);

struct Start
{
    Mode mode = None;
    QPointF moveOffset; // the grab point from the rectangle's origin
    QPointF sizeOffset; // the grab point from the handle square's centre
};
// Where a drag starting at p over rectangle r (both page-view coordinates) takes hold.
Start begin(const QRectF &r, QPointF p, double s);

// A point clamped per axis into an area.
QPointF clamp(QPointF p, const QRectF &area);

// The frame after the drag reached q (already clamped): `frame` is the frame view's current
// frame and `start` the stored rectangle at drag start. nullopt when the movement is refused
// (below the minimum, or a frame that is empty or not a number).
std::optional<QRectF> dragTo(const Start &start, const QRectF &startRect, const QRectF &frame,
                             QPointF q, double s, const Kind &kind);

// The size after the kind's resize rule; `aspect` is the start rectangle's width / height.
QSizeF applyRule(QSizeF dragged, const Kind &kind, double aspect);

// A frame that may be applied: not empty, every coordinate a number.
bool usable(const QRectF &r);

// Where the floating layer of a rect cut's strokes goes while its frame is dragged: the layer
// had frame `layerAtStart` when the cut's rectangle was `startRect`; the rectangle is now
// `frame`. The layer is moved and scaled per axis exactly as the rectangle was. nullopt when
// the result may not be applied.
std::optional<QRectF> followFrame(const QRectF &layerAtStart, const QRectF &startRect, const QRectF &frame);

} // namespace BoxDrag
