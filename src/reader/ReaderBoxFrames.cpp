// SPDX-License-Identifier: AGPL-3.0-or-later
#include "reader/ReaderBoxFrames.h"

#include <model/QlNoteMarkup.h>
#include <platform/text/RichText.h>

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <cmath>

namespace {

// The border: a painted rectangle whose pen grows with the scale.
class FrameBorder final : public QWidget
{
public:
    explicit FrameBorder(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // In widget pixels; ResizeFrameView::layoutSubviews sets it anew on every layout.
    double penWidth = 3;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QPen pen(QlNoteMarkup::defaultMaskStrokeColor(), penWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        // A pen is centred on its line, so the rectangle moves in by half of it: a 4 pixel pen is
        // inset by 2 and its outer edge meets the widget's edge instead of being clipped.
        const double h = penWidth / 2;
        p.drawRect(QRectF(rect()).adjusted(h, h, -h, -h));
    }
};

// The resize handle: a round grip with two arrows.
class FrameHandle final : public QWidget
{
public:
    explicit FrameHandle(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("resizeHandler"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawn at the widget's current width on each paint, so a change of zoom leaves no stale
        // picture behind.
        p.drawImage(QRectF(rect()),
                    ResizeFrameView::buttonPicture(QStringLiteral("resize50"),
                                                   QlNoteMarkup::defaultMaskStrokeColor(), width()));
    }
};

} // namespace

// ---- ResizeFrameView ----

ResizeFrameView::ResizeFrameView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // Later children lie on top, so the order here puts the handle over the border and the delete
    // button over both. Subclasses lower their content layer beneath all three.
    m_border = new FrameBorder(this);
    m_border->setObjectName(QStringLiteral("borderV"));
    m_handler = new FrameHandle(this);
    m_delete = new QToolButton(this);
    m_delete->setObjectName(QStringLiteral("deleteButton"));
    m_delete->setAutoRaise(true);
    m_delete->setAccessibleName(tr("Delete"));
    m_delete->setToolTip(tr("Delete"));
    // Presses reach the reader's tap recognisers; the button's own click is for keyboards and
    // assistive tools.
    m_delete->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_delete, &QToolButton::clicked, this, &ResizeFrameView::deleteRequested);
}

ResizeFrameView::~ResizeFrameView() = default;

void ResizeFrameView::setBoxFrame(const QRectF &frame)
{
    m_box = frame;
    layoutSubviews();
}

void ResizeFrameView::setViewZoom(double zoom)
{
    // Zero, negative and NaN all fail the test and become 1, so later sizes stay positive.
    m_zoom = zoom > 0 ? zoom : 1;
    layoutSubviews();
}

void ResizeFrameView::setScale(double scale)
{
    // The scale sizes the grips and leaves the box alone; the zoom turns box units into widget
    // pixels.
    m_scale = scale > 0 ? scale : 1;
    layoutSubviews();
}

QRectF ResizeFrameView::handlerRect() const
{
    const double s = m_scale;
    // In box coordinates. For a box of 100 x 80 at scale 1 the handle starts at (78, 58) and ends
    // at (106, 86), 6 units past the corner.
    return QRectF(m_box.width() - 22 * s, m_box.height() - 22 * s, 28 * s, 28 * s);
}

QRectF ResizeFrameView::deleteRect() const
{
    const double s = m_scale;
    // Sits on top of the box's upper edge, flush with its right side: for a width of 100 at scale
    // 1 it spans 70 to 100 across and -30 to 0 down.
    return QRectF(m_box.width() - 30 * s, -30 * s, 30 * s, 30 * s);
}

QPointF ResizeFrameView::toWidget(QPointF parentPoint) const
{
    // The box's corner lies margin() units inside this widget, so a parent point is first made
    // relative to the box, then shifted by the margin, and zoomed last.
    return (parentPoint - m_box.topLeft() + QPointF(margin(), margin())) * m_zoom;
}

QRectF ResizeFrameView::boxToWidget(const QRectF &boxRect) const
{
    // The rectangle is already relative to the box, so only the margin and the zoom apply.
    return QRectF((boxRect.topLeft() + QPointF(margin(), margin())) * m_zoom, boxRect.size() * m_zoom);
}

void ResizeFrameView::placeWidget(QWidget *w, const QRectF &boxRect) const
{
    // Rounds outwards to whole pixels, so a part is not cut by a fraction: edges at 10.4 and 20.2
    // become 10 and 21.
    if (w)
        w->setGeometry(boxToWidget(boxRect).toAlignedRect());
}

void ResizeFrameView::layoutSubviews()
{
    const double m = margin();
    // The widget is larger than the box by the margin on every side, because Qt clips children to
    // their parent and the grips reach outside the box.
    const QRectF outer((m_box.topLeft() - QPointF(m, m)) * m_zoom, (m_box.size() + QSizeF(2 * m, 2 * m)) * m_zoom);
    setGeometry(outer.toAlignedRect());
    // The cast holds because the constructor makes m_border a FrameBorder. At least one pixel
    // keeps the border visible when zoomed far out.
    static_cast<FrameBorder *>(m_border)->penWidth = std::max(1.0, borderWidth() * m_zoom);
    placeWidget(m_border, borderRect());
    placeWidget(m_handler, handlerRect());
    placeWidget(m_delete, deleteRect());
    // Pictures depend on the scale alone, so a zoom or a move only resizes and places them. The
    // call is virtual, which lets a subclass redraw its own buttons in the same pass.
    if (m_scale != m_imageScale) {
        remakeButtonImages(m_scale);
        m_imageScale = m_scale;
    }
    // Comes to 20 x scale x zoom for every scale. At scale 0.5 the picture stays 20 and the factor
    // halves it to 10; at scale 2 the picture is already 40 and the factor is 1.
    m_delete->setIconSize((m_buttonImageSize * m_zoom * m_scale / std::max(m_scale, 1.0)).toSize());
    update();
}

void ResizeFrameView::remakeButtonImages(double s)
{
    // Unscaled up to a scale of 1, else grown to 20 s points a side.
    const double side = s <= 1 ? 20 : 20 * s;
    m_buttonImageSize = QSizeF(side, side);
    const QColor tint = QlNoteMarkup::defaultMaskStrokeColor();
    // Drawn with two pixels per point, so there is detail to spare when the icon is shown larger.
    m_delete->setIcon(QIcon(QPixmap::fromImage(buttonPicture(QStringLiteral("deletemini"), tint, side * 2))));
    ++m_remakes;
}

QImage ResizeFrameView::buttonPicture(const QString &name, const QColor &tint, double side)
{
    // At least 4 pixels, so a widget of no width still gets a valid image to paint on.
    const int px = std::max(4, int(std::ceil(side)));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, px, px);
    const double pen = std::max(1.0, px / 10.0);
    if (name == QLatin1String("resize50")) {
        // A filled disc with a diagonal double arrow.
        QColor fill = tint;
        fill.setAlphaF(0.8);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(r.adjusted(pen, pen, -pen, -pen));
        p.setPen(QPen(Qt::white, pen, Qt::SolidLine, Qt::RoundCap));
        // The arrow's tips lie at 32% and 68% of the diagonal; the two short strokes at each tip
        // run back towards the other to form its head.
        const QPointF a = r.topLeft() + QPointF(px * 0.32, px * 0.32);
        const QPointF b = r.topLeft() + QPointF(px * 0.68, px * 0.68);
        p.drawLine(a, b);
        p.drawLine(a, a + QPointF(px * 0.16, 0));
        p.drawLine(a, a + QPointF(0, px * 0.16));
        p.drawLine(b, b - QPointF(px * 0.16, 0));
        p.drawLine(b, b - QPointF(0, px * 0.16));
        return image;
    }
    // The other buttons share a white disc under a tinted ring. Both are inset by half a pen so
    // the ring stays inside the image.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(r.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2));
    p.setPen(QPen(tint, pen, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2));
    if (name == QLatin1String("capturemini")) {
        // A camera: body and lens.
        const QRectF body(px * 0.22, px * 0.34, px * 0.56, px * 0.38);
        p.drawRoundedRect(body, px * 0.06, px * 0.06);
        p.drawEllipse(body.center(), px * 0.11, px * 0.11);
        // Three open strokes that start and end on the body's top edge, at 34% of the height.
        p.drawLine(QPointF(px * 0.4, px * 0.34), QPointF(px * 0.45, px * 0.26));
        p.drawLine(QPointF(px * 0.45, px * 0.26), QPointF(px * 0.58, px * 0.26));
        p.drawLine(QPointF(px * 0.58, px * 0.26), QPointF(px * 0.62, px * 0.34));
    } else {
        // A cross.
        p.drawLine(QPointF(px * 0.33, px * 0.33), QPointF(px * 0.67, px * 0.67));
        p.drawLine(QPointF(px * 0.67, px * 0.33), QPointF(px * 0.33, px * 0.67));
    }
    return image;
}

// ---- ResizeTextBoxView ----

class ResizeTextBoxView::TextLayer final : public QWidget
{
public:
    explicit TextLayer(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QTextDocument document;
    double pixelsPerUnit = 1; // widget pixels per laid-out unit

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Set before the scaling, so it is in widget pixels; text longer than the box is cut off
        // at its edge.
        p.setClipRect(rect());
        p.scale(pixelsPerUnit, pixelsPerUnit);
        // The painter is scaled by now, so the visible area is passed in laid-out units, not
        // pixels.
        document.drawContents(&p, QRectF(0, 0, width() / pixelsPerUnit, height() / pixelsPerUnit));
    }
};

ResizeTextBoxView::ResizeTextBoxView(QWidget *parent) : ResizeFrameView(parent)
{
    setObjectName(QStringLiteral("ResizeTextBoxView"));
    m_layer = new TextLayer(this);
    m_layer->setObjectName(QStringLiteral("textLayer"));
    // The box's font sizes are page points, as its editor shows them.
    layOutInPagePoints(&m_layer->document);
    // Qt's default document margin would push the text away from the box's corner and narrow its
    // lines.
    m_layer->document.setDocumentMargin(0);
    m_layer->lower();
    deleteButton()->setAccessibleName(tr("Delete text box"));
}

ResizeTextBoxView::~ResizeTextBoxView() = default;

// k is the number of box units per stored page unit; anything not above 0 becomes 1, as
// layoutSubviews divides by it. The text goes in first and the layout then wraps it to the box.
void ResizeTextBoxView::setText(const AttributedString &text, double k)
{
    m_k = k > 0 ? k : 1;
    toTextDocument(text, &m_layer->document);
    layoutSubviews();
}

QString ResizeTextBoxView::plainText() const
{
    return m_layer->document.toPlainText();
}

const QTextDocument *ResizeTextBoxView::textDocument() const
{
    return &m_layer->document;
}

void ResizeTextBoxView::layoutSubviews()
{
    ResizeFrameView::layoutSubviews();
    // Covers a layout that runs before the constructor has made the layer.
    if (!m_layer)
        return;
    placeWidget(m_layer, borderRect());
    // Laid out in stored page units (width / k) and scaled back to the box.
    m_layer->document.setTextWidth(boxFrame().width() / m_k);
    // With a box 200 wide, k of 2 and zoom of 1.5, lines wrap at 100 units and each unit takes 3
    // pixels, giving 300 pixels, the box's zoomed width. The zoom is not part of the wrap width,
    // so it does not move line breaks.
    m_layer->pixelsPerUnit = m_k * viewZoom();
    m_layer->update();
}

// ---- ResizeImageBoxView ----

class ResizeImageBoxView::ImageLayer final : public QWidget
{
public:
    explicit ImageLayer(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QImage image;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Without a picture the layer stays blank, while the frame and its grips still show.
        if (image.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Stretched to fill the layer; the proportions are whatever the box has, which BoxDrag's
        // FitPicture rule looks after during a resize.
        p.drawImage(QRectF(rect()), image);
    }
};

ResizeImageBoxView::ResizeImageBoxView(QWidget *parent) : ResizeFrameView(parent)
{
    setObjectName(QStringLiteral("ResizeImageBoxView"));
    m_image = new ImageLayer(this);
    m_image->setObjectName(QStringLiteral("imageView"));
    m_image->lower();
    deleteButton()->setAccessibleName(tr("Delete picture"));
}

ResizeImageBoxView::~ResizeImageBoxView() = default;

void ResizeImageBoxView::setImage(const QImage &image)
{
    m_image->image = image;
    m_image->update();
}

QImage ResizeImageBoxView::image() const
{
    return m_image->image;
}

QWidget *ResizeImageBoxView::imageView() const
{
    return m_image;
}

void ResizeImageBoxView::layoutSubviews()
{
    ResizeFrameView::layoutSubviews();
    if (m_image)
        placeWidget(m_image, borderRect());
}

// ---- ResizeRectCutView ----

ResizeRectCutView::ResizeRectCutView(QWidget *parent) : ResizeFrameView(parent)
{
    setObjectName(QStringLiteral("ResizeRectCutView"));
    m_capture = new QToolButton(this);
    m_capture->setObjectName(QStringLiteral("captureButton"));
    m_capture->setAutoRaise(true);
    m_capture->setAccessibleName(tr("Excerpt the area"));
    m_capture->setToolTip(tr("Excerpt the area"));
    m_capture->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_capture, &QToolButton::clicked, this, &ResizeRectCutView::captureRequested);
    deleteButton()->setAccessibleName(tr("Erase the selected ink"));
    // Comes last, when both buttons exist, so they are placed together. The base constructor could
    // not do this, as its virtual calls do not reach this class.
    layoutSubviews();
}

ResizeRectCutView::~ResizeRectCutView() = default;

QRectF ResizeRectCutView::captureRect() const
{
    const double s = scale();
    // Leaves a gap of 10 units before the delete button: in a box 100 wide at scale 1 this spans
    // 30 to 60 and the delete button 70 to 100.
    return QRectF(boxFrame().width() - 70 * s, -30 * s, 30 * s, 30 * s);
}

void ResizeRectCutView::layoutSubviews()
{
    ResizeFrameView::layoutSubviews();
    if (!m_capture)
        return;
    placeWidget(m_capture, captureRect());
    // Copied from the delete button, whose size the base layout has just set, so that call must
    // come first.
    m_capture->setIconSize(deleteButton()->iconSize());
}

void ResizeRectCutView::remakeButtonImages(double s)
{
    // The base version sets buttonImageSize, which is read below, so it runs first.
    ResizeFrameView::remakeButtonImages(s);
    if (!m_capture)
        return;
    const double side = buttonImageSize().width();
    m_capture->setIcon(QIcon(QPixmap::fromImage(
        buttonPicture(QStringLiteral("capturemini"), QlNoteMarkup::defaultMaskStrokeColor(), side * 2))));
}

// ---- DashedGuideView ----

DashedGuideView::DashedGuideView(QWidget *parent, QVector<qreal> dash, double width, QColor colour)
    : QWidget(parent), m_dash(std::move(dash)), m_width(width), m_colour(colour)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // Covers the whole parent, so guide rectangles are given in the parent's coordinates.
    // setGuideRect repeats this in case the parent has changed size since.
    if (parent)
        setGeometry(parent->rect());
}

void DashedGuideView::setGuideRect(const QRectF &rect)
{
    m_rect = rect;
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    update();
}

void DashedGuideView::paintEvent(QPaintEvent *)
{
    // Nothing is drawn only when both sides are empty; a rectangle with width but no height is a
    // guide line and must pass.
    if (m_rect.width() <= 0 && m_rect.height() <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_colour.isValid() ? m_colour : QlNoteMarkup::defaultMaskStrokeColor(), m_width);
    pen.setCapStyle(Qt::RoundCap);
    // Qt's dash lengths count in pen widths; the pattern is given in points.
    QVector<qreal> dash;
    // A dash of 6 points with a pen 2 wide becomes 3. The width must be above 0 for this division.
    for (qreal d : std::as_const(m_dash))
        dash << d / m_width;
    pen.setDashPattern(dash);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (m_rect.height() == 0)
        p.drawLine(m_rect.topLeft(), m_rect.topRight()); // a guide line
    else
        p.drawRect(m_rect);
}

// ---- Drag geometry ----

namespace BoxDrag {

// The area that takes the press, not the drawn handle: it reaches 12 units past the corner at
// scale 1, where handlerRect reaches 6, so a press just outside the picture still counts.
QRectF handleSquare(const QRectF &r, double s)
{
    return QRectF(r.right() - 18 * s, r.bottom() - 18 * s, 30 * s, 30 * s);
}

// The handle is tested before the box because the two overlap at the corner, where a press has to
// resize. A press outside both leaves Start's own mode, and dragTo answers nothing for a mode that
// is neither Move nor Resize.
Start begin(const QRectF &r, QPointF p, double s)
{
    Start st;
    const QRectF h = handleSquare(r, s);
    if (h.contains(p)) {
        st.mode = Resize;
        // Measured from the square's centre, so it makes no difference to the size where in the
        // handle the press landed.
        st.sizeOffset = p - (h.topLeft() + QPointF(15 * s, 15 * s));
    } else if (r.contains(p)) {
        st.mode = Move;
        // Keeps the grabbed point of the box under the pointer throughout the move.
        st.moveOffset = p - r.topLeft();
    }
    return st;
}

QPointF clamp(QPointF p, const QRectF &area)
{
    // In an area from 0 to 100, 130 becomes 100 and -5 becomes 0.
    return QPointF(std::min(area.right(), std::max(area.left(), p.x())),
                   std::min(area.bottom(), std::max(area.top(), p.y())));
}

bool usable(const QRectF &r)
{
    // The finite tests are needed besides the last two, since an infinite width is also greater
    // than 0.
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width())
           && std::isfinite(r.height()) && r.width() > 0 && r.height() > 0;
}

QSizeF applyRule(QSizeF d, const Kind &kind, double aspect)
{
    double w = d.width(), h = d.height();
    switch (kind.rule) {
    case Kind::Free:
        break;
    case Kind::KeepAspectGrow:
        // Enlarges one side and shrinks neither. With an aspect of 2, 100 x 80 becomes 160 x 80
        // and 100 x 30 becomes 100 x 50. An aspect of 0, which dragTo passes for a start without
        // height, leaves the size free.
        if (aspect > 0 && std::isfinite(aspect)) {
            if (h * aspect > w)
                w = h * aspect;
            else if (h * aspect < w)
                h = w / aspect;
        }
        break;
    case Kind::FitPicture: {
        const double iw = kind.picture.width(), ih = kind.picture.height();
        // Shrinks one side to the picture's proportions and enlarges neither. For a 400 x 200
        // picture, 300 x 100 becomes 200 x 100 and 100 x 100 becomes 100 x 50. A picture without
        // size sets no limit.
        if (iw > 0 && ih > 0) {
            if (w > iw * h / ih)
                w = iw * h / ih;
            else if (h > ih * w / iw)
                h = ih * w / iw;
        }
        break;
    }
    }
    return QSizeF(w, h);
}

// Gives the new frame for the pointer at q, or nothing when the drag yields no usable one. The
// result is not held inside any area here; clamp is separate.
std::optional<QRectF> dragTo(const Start &start, const QRectF &startRect, const QRectF &frame,
                             QPointF q, double s, const Kind &kind)
{
    QRectF out;
    if (start.mode == Move) {
        out = QRectF(q - start.moveOffset, frame.size());
    } else if (start.mode == Resize) {
        const QPointF c = q - start.sizeOffset;
        // The size runs from the corner of the rectangle at the start of the drag, while the
        // result below is placed at the current frame's corner.
        const QSizeF d(c.x() - startRect.x(), c.y() - startRect.y());
        // The minimum is checked on the dragged size, before the rule adjusts it.
        if (d.width() < kind.minWidth * s || d.height() < kind.minHeight * s)
            return std::nullopt;
        // Taken from the starting rectangle, so small errors do not build up over many moves.
        const double aspect = startRect.height() > 0 ? startRect.width() / startRect.height() : 0;
        out = QRectF(frame.topLeft(), applyRule(d, kind, aspect));
    } else {
        return std::nullopt;
    }
    if (!usable(out))
        return std::nullopt;
    return out;
}

// Moves and stretches F0 the way R0 became N. With R0 (0, 0, 100, 100), N (10, 10, 200, 100) and
// F0 (50, 50, 20, 20), the factors are 2 and 1 and the result is (110, 60, 40, 20).
std::optional<QRectF> followFrame(const QRectF &F0, const QRectF &R0, const QRectF &N)
{
    // R0's sides are divisors below, so they must be finite and above 0.
    if (!usable(R0) || F0.isEmpty())
        return std::nullopt;
    const double sx = N.width() / R0.width(), sy = N.height() / R0.height();
    const QRectF out(N.x() + (F0.x() - R0.x()) * sx, N.y() + (F0.y() - R0.y()) * sy, F0.width() * sx,
                     F0.height() * sy);
    // N is not checked beforehand; an empty or non-finite one shows up here in the result.
    if (!usable(out))
        return std::nullopt;
    return out;
}

} // namespace BoxDrag
