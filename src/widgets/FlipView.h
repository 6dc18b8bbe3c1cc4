// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <memory>

// One half of a page: a front face (this half of the page), a back face (turned by pi about
// the half's own centre line; shows the neighbouring page during a flip) and a shadow on each
// side. The half turns about the fold line by `angle` radians, seen with perspective.
struct FlipHalf
{
    enum Sublayer { FrontFace = 0, FrontShadow = 1, BackFace = 2, BackShadow = 3 };
    QRectF rect;                // where the half lies when flat, in view points
    QLineF foldAxis;            // the fold line it turns about
    bool horizontalAxis = true; // true: turns about a horizontal line (a vertical flip)
    QImage front;
    QImage back;
    double frontShadow = 0; // opacity 0..1
    double backShadow = 0;
    double angle = 0; // radians; 0 flat
    double zPosition = 0;
    double perspectiveDepth = 0; // 0: the driver's perspective is not applied (flat view)
    // The projective transform that maps the flat half onto the screen at `angle`.
    QTransform transform() const;
};

// One page of the stack: its two halves, listed second half then first half.
class AnimationFrame
{
public:
    AnimationFrame();
    FlipHalf *first() { return &m_halves[0]; }
    FlipHalf *second() { return &m_halves[1]; }
    // The halves in the order second, first.
    QList<FlipHalf *> animationImages() { return {&m_halves[1], &m_halves[0]}; }
    // Front faces of the first (top or left) and second half.
    QImage &backLayer1() { return m_halves[0].front; }
    QImage &backLayer2() { return m_halves[1].front; }
    int lastIndex = 0;

private:
    FlipHalf m_halves[2];
};

// A view holding a stack of pages (the last one is on top) that can render a page picture from
// text. Types: 0 vertical flip (halves top and bottom), 1 horizontal flip (halves left and
// right); other types do not flip. Main thread only.
class GenericAnimationView : public QWidget
{
    Q_OBJECT
public:
    GenericAnimationView(int animationType, const QRectF &frame, QWidget *parent = nullptr);
    ~GenericAnimationView() override;

    // Renders the page picture: the image (scaled to fit, over the background colour when one
    // is given) with the text drawn over it inset by `textInset` at `textOffset`; without text
    // the image itself. Answers whether there is a page picture afterwards.
    virtual bool printText(const QString &text, const QImage &image, const QColor &background,
                           const QColor &textColour);
    // Direction 1 forward, 2 backward; kind 1 start, 2 abandoned, 3 completed.
    virtual void rearrangeLayers(int direction, int kind) {}

    QImage templateImage() const { return m_templateImage; }
    int animationType() const { return m_type; }
    int imageUnitQuantity() const { return m_units; }
    QList<AnimationFrame *> imageStackArray() const;
    double fontSize = 17;
    QString font;
    Qt::Alignment fontAlignment = Qt::AlignLeft;
    QPointF textInset;
    QPointF textOffset;
    double templateWidth() const { return m_size.width(); }
    double templateHeight() const { return m_size.height(); }
    // The frames in drawing order, bottom first (differs from the stack while flipping).
    QList<AnimationFrame *> layerOrder() const { return m_layerOrder; }

protected:
    void paintEvent(QPaintEvent *event) override;

    QImage m_templateImage;
    int m_type = 0;
    int m_units = 0;
    QSizeF m_size;
    std::vector<std::unique_ptr<AnimationFrame>> m_frames; // owned storage
    QList<AnimationFrame *> m_stack;                       // bottom .. top
    QList<AnimationFrame *> m_layerOrder;                  // drawing order
};

// Flips about a horizontal (type 0) or vertical (type 1) fold line: each page picture is cut
// into two halves, each with front and back faces and shadows.
class FlipView : public GenericAnimationView
{
    Q_OBJECT
public:
    FlipView(int animationType, const QRectF &frame, QWidget *parent = nullptr);

    bool printText(const QString &text, const QImage &image, const QColor &background,
                   const QColor &textColour) override;
    // The image becomes the page picture; its top and bottom halves become the frame's faces.
    void replaceFrame(AnimationFrame *frame, const QImage &image);
    AnimationFrame *currentFrame() const;
    void rearrangeLayers(int direction, int kind) override;
    double sublayerCornerRadius = 0;

private:
    void moveInOrder(AnimationFrame *frame, AnimationFrame *reference, bool above);
};
