// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BubbleTooltipView.h"

#include <algorithm>

#include "FlatLook.h"
#include "FlatSegmentedControl.h"

#include <platform/ui/Button.h>
#include <platform/ui/ViewAnimation.h>
#include <platform/ui/WidgetAnchor.h>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <cmath>

// Lays out, paints and animates a bubble that becomes a child of its host view only while shown.
// Both constructors go through commonInit, and each show variant ends in showAtPoint, which
// measures the label, derives the frame from it, clamps the arrow point and starts the grow-in.
// The arrow point and target frame are shared state in host coordinates, and paintEvent converts
// the point on each paint. hideAnimated runs the reverse path and detaches the bubble, after which
// show can attach it again. The BubbleTooltips helpers at the end do the text measuring and
// centring.
BubbleTooltipView::BubbleTooltipView(QWidget *targetView, QWidget *hostView, const QString &text,
                                     int arrowDirection, double width,
                                     std::function<void()> showCompletion,
                                     std::function<void()> hideCompletion)
    : QWidget(nullptr), m_target(targetView)
{
    commonInit(hostView, text, arrowDirection, width);
    m_showDone = std::move(showCompletion);
    m_hideDone = std::move(hideCompletion);
    // Has to follow commonInit, because the target's rect is worked out relative to m_host.
    m_arrowPoint = pointForTargetView(targetView, arrowDirection);
}

// m_target stays null here, so setTooltipNeedsLayoutWithHostViewSize leaves such a bubble where it
// is.
BubbleTooltipView::BubbleTooltipView(QPointF targetPoint, QWidget *hostView, const QString &text,
                                     int arrowDirection, double width,
                                     std::function<void()> showCompletion,
                                     std::function<void()> hideCompletion)
    : QWidget(nullptr)
{
    commonInit(hostView, text, arrowDirection, width);
    m_showDone = std::move(showCompletion);
    m_hideDone = std::move(hideCompletion);
    m_arrowPoint = targetPoint;
}

// The button and the segment are both created hidden. The layout code asks isVisibleTo, so neither
// takes up room until it is explicitly shown.
void BubbleTooltipView::commonInit(QWidget *host, const QString &text, int direction,
                                   double width)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_host = host;
    m_direction = direction;
    m_width = width;
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setAttribute(Qt::WA_TranslucentBackground);
    m_label->setFont(FlatLook::systemFont(14));
    m_button = new Button(this);
    m_button->setTitleFont(FlatLook::systemFont(14));
    m_button->hide();
    m_segment = new FlatSegmentedControl(QVariantList{QStringLiteral("1"), QStringLiteral("2")},
                                         false, this);
    m_segment->hide();
    setTextColour(m_textColour);
    setTooltipText(text);
}

// Degrees counted anticlockwise from up. Qt's rotate turns clockwise on screen, so paintEvent
// negates the value: direction 1 becomes -270, the same as a quarter turn clockwise, and points
// right.
double BubbleTooltipView::arrowAngle(int direction)
{
    switch (direction) {
    case 1: return 270;
    case 2: return 180;
    case 3: return 90;
    default: return 0;
    }
}

void BubbleTooltipView::setTooltipText(const QString &text)
{
    m_text = text;
    m_label->setText(text);
}

void BubbleTooltipView::setTooltipButtonTitle(const QString &title)
{
    m_buttonTitle = title;
    m_button->setTitle(title);
    // An empty title hides the button again, which also removes its 50 points from the next
    // computed frame.
    m_button->setVisible(!title.isEmpty());
}

QFont BubbleTooltipView::font() const { return m_label->font(); }
void BubbleTooltipView::setFont(const QFont &font) { m_label->setFont(font); }

void BubbleTooltipView::setTextColour(const QColor &c)
{
    m_textColour = c;
    QPalette p = m_label->palette();
    p.setColor(QPalette::WindowText, c);
    m_label->setPalette(p);
}

void BubbleTooltipView::setTooltipBackgroundColour(const QColor &c)
{
    m_background = c;
    update();
}

void BubbleTooltipView::setShadowEnabled(bool on)
{
    m_shadowEnabled = on;
    // paintEvent reads m_shadowOn, while the getter reports m_shadowEnabled; setting both here
    // brings them into step.
    m_shadowOn = on;
    update();
}

void BubbleTooltipView::setShadowColour(const QColor &c)
{
    m_shadowColour = c;
    update();
}

void BubbleTooltipView::addTapTarget(std::function<void()> callback)
{
    m_tapTargets.append(std::move(callback));
}

// Picks the middle of the target's edge that faces the bubble. A target at (100, 50) sized 40 × 20
// gives (120, 70) for direction 0 and (100, 60) for direction 1. An unknown direction gives the
// host's origin.
QPointF BubbleTooltipView::pointForTargetView(QWidget *target, int direction) const
{
    const QRectF frame(anchorRectIn(target, m_host));
    switch (direction) {
    case 0: return {frame.center().x(), frame.bottom()};
    case 1: return {frame.left(), frame.center().y()};
    case 2: return {frame.center().x(), frame.top()};
    case 3: return {frame.right(), frame.center().y()};
    default: return {0, 0};
    }
}

// How far to shift a frame left that starts at the arrow point. At x 300 and 200 wide in a 400
// host it overhangs by 100 and ends flush with the edge; a frame that fits still moves 30, so the
// arrow does not sit at its left end.
double BubbleTooltipView::overflowAdjustmentForFrame(const QRectF &frame, QSizeF hostSize)
{
    if (frame.right() > hostSize.width())
        return frame.right() - hostSize.width();
    return 30;
}

// Reads the label's present geometry, so the label must already have its final width and height. A
// label 34 high gives 34 + 20 + 14 = 68, or 118 with a control below it.
QRectF BubbleTooltipView::tooltipFrameForArrowPoint(QPointF point, double width, int direction,
                                                    QSizeF hostSize)
{
    QRectF frame(point.x(), point.y(), width, 0);
    frame.moveLeft(frame.x() - overflowAdjustmentForFrame(frame, hostSize));
    const QRectF label = m_label->geometry();
    frame.setHeight(label.height() + labelPadding() + arrowHeight());
    // isVisibleTo also works while the bubble itself is still hidden. If both controls are shown,
    // the segment wins and the button is not placed.
    QWidget *control = m_segment->isVisibleTo(this) ? static_cast<QWidget *>(m_segment)
                       : m_button->isVisibleTo(this) ? static_cast<QWidget *>(m_button)
                                                     : nullptr;
    if (control) {
        frame.setHeight(frame.height() + 50);
        // The height of 30 set here is kept by showAtPoint, which afterwards only redistributes
        // the position and width.
        control->setGeometry(QRectF(label.x() + 10, label.y() + label.height(),
                                    label.width() - 20, 30)
                                 .toRect());
    }
    const double h = frame.height();
    const double edge = arrowHeight() + minimumArrowPadding();
    // Directions 1 and 3 set x afresh, discarding the overflow shift made above. Their top lies 24
    // points over the arrow point, so the arrow, 7 to each side, begins 17 down, just where the
    // body's 12-point inset and 5-point corner end.
    switch (direction) {
    case 3:
        frame.moveTo(point.x(), point.y() - arrowWidth() - minimumArrowPadding());
        break;
    case 1:
        frame.moveTo(point.x() - width - 1.5 * arrowHeight(),
                     point.y() - arrowWidth() - minimumArrowPadding());
        break;
    case 2:
        frame.moveTop(point.y() - h);
        break;
    default:
        break;
    }
    // Beside its point, a bubble near the host's bottom rises to end above it, as far as its
    // arrow stays on its side.
    if ((direction == 1 || direction == 3) && hostSize.height() > 0) {
        // With a host 400 high, a point at y 380 and a bubble 100 high, the bottom would be 456.
        // The limit is 395, but the arrow needs 380 + 24, so the bottom lands at 404.
        const double limit = hostSize.height() - minimumPaddingToSuperview();
        if (frame.bottom() > limit)
            frame.moveBottom(std::max(limit, point.y() + arrowWidth() + minimumArrowPadding()));
    }
    // Only the right edge is kept to the host (by the overflow adjustment): near the left edge
    // the bubble keeps its arrow 24 points in and may reach past the host.
    if ((direction == 0 || direction == 2) && point.x() - frame.x() < edge)
        frame.moveLeft(point.x() - edge);
    return frame;
}

// Needs m_targetFrame to be current, and only ever lowers x. In a 400-wide host the host limit is
// 400 - 10 - 7 - 5 = 378. Direction 3 is exempt because its bubble starts at the point and extends
// to the right.
void BubbleTooltipView::sanitiseArrowPoint()
{
    if (m_direction == 3)
        return;
    // The tip stays short of the host's right edge and on the bubble; for a bubble left of its
    // point that puts the tip on the bubble's right edge.
    const double hostLimit = m_host ? m_host->width() - minimumArrowPadding() - arrowWidth() / 2
                                          - minimumPaddingToSuperview()
                                    : m_targetFrame.right();
    const double limit = std::min(hostLimit, m_targetFrame.right());
    if (m_arrowPoint.x() > limit)
        m_arrowPoint.setX(limit);
}

void BubbleTooltipView::show()
{
    showAtPoint(m_arrowPoint, m_host, m_width, m_direction);
}

// The stored arrow point is not converted; it is taken as a position in the new view.
void BubbleTooltipView::showInView(QWidget *view)
{
    showAtPoint(m_arrowPoint, view, m_width, m_direction);
}

// The width given here counts for this showing only, since m_width is not updated. A null view
// returns before any state changes.
void BubbleTooltipView::showAtPoint(QPointF point, QWidget *view, double width, int direction)
{
    if (!view)
        return;
    m_host = view;
    m_direction = direction;
    m_arrowPoint = point;
    m_hiding = false;
    // setButtonTintColor only stores the colour, so a new tint appears at the next showing.
    m_button->setTitleColor(m_buttonTint, Button::State::Normal);
    ViewAnimation::stopAll(this);
    ViewAnimation::stopAll(m_label); // a hide under way would fade the new text out
    // An interrupted hide may have left the bubble partly faded.
    ViewAnimation::setAlpha(this, 1.0);
    setParent(view);
    // Must be qualified: the class's own show() calls back into this method and would recurse
    // without end. It is also needed after setParent, since Qt hides a widget when its parent
    // changes.
    QWidget::show();
    raise();

    // A choice below the text widens the bubble until every title fits in its segment.
    if (m_segment->isVisibleTo(this))
        width = std::max(width, double(m_segment->sizeHint().width()) + 40);
    const double inner = arrowHeight() + labelPadding();
    // The height of 10 is a placeholder until the text is measured at this width; an empty text
    // keeps it. For a width of 200 the label is 166 wide, and adding 34 back below restores the
    // 200.
    m_label->setGeometry(QRectF(0, inner, width - inner, 10).toRect());
    BubbleTooltips::resizeHeightToFitTextContents(m_label);
    const QRectF frame = tooltipFrameForArrowPoint(point, m_label->width() + inner, direction,
                                                   QSizeF(view->size()));
    m_targetFrame = frame;
    setGeometry(frame.toRect());
    // Centring reads the parent's size, so the bubble must have its full geometry by now.
    BubbleTooltips::centerHorizontallyInSuperview(m_label);
    QWidget *control = m_segment->isVisibleTo(this) ? static_cast<QWidget *>(m_segment)
                       : m_button->isVisibleTo(this) ? static_cast<QWidget *>(m_button)
                                                     : nullptr;
    if (!control) {
        BubbleTooltips::centerVerticallyInSuperview(m_label);
    } else {
        // For a 118-high frame with a 34-high label and a 30-high control, 54 points are free: the
        // label goes to y 18 and the control starts about 11 below it.
        const double free = frame.height() - (m_label->height() + control->height());
        m_label->move(m_label->x(), int(free / 3));
        control->setGeometry(QRectF(20, m_label->y() + m_label->height() + free / 5,
                                    frame.width() - 40, control->height())
                                 .toRect());
    }
    sanitiseArrowPoint();

    // Grow in from 10 points smaller on every side while the text fades in.
    setGeometry(frame.adjusted(10, 10, -10, -10).toRect());
    ViewAnimation::setAlpha(m_label, 0.0);
    ViewAnimation::animateAlpha(m_label, 1.0, 100);
    // The bubble may be deleted before the 300 ms are over, so the callback checks a guarded
    // pointer. m_showDone is read at the end, so a block set meanwhile is the one that runs.
    QPointer<BubbleTooltipView> self(this);
    ViewAnimation::animateGeometry(this, frame.toRect(), 300, [self] {
        if (self && self->m_showDone)
            self->m_showDone();
    });
}

void BubbleTooltipView::hideAnimated(bool animated)
{
    QPointer<BubbleTooltipView> self(this);
    auto finish = [self] {
        if (!self)
            return;
        self->QWidget::hide();
        // Once detached, the bubble is no longer deleted along with the host, so whoever holds it
        // owns it. m_host is kept, which lets show() attach it again.
        self->setParent(nullptr);
        if (self->m_hideDone)
            self->m_hideDone();
    };
    // A second animated hide (a press outside, then the tip's own timeout) lets the first run
    // on: stopping its steps would leave the bubble on screen, faded and without its text.
    if (animated && m_hiding)
        return;
    ViewAnimation::stopAll(this);
    ViewAnimation::stopAll(m_label);
    if (!animated) {
        finish();
        return;
    }
    // Only showAtPoint clears this, so further animated hides do nothing until the bubble is shown
    // again.
    m_hiding = true;
    // Three chained steps of about a second in total: the text fades, the bubble swells by a point
    // per side, then it shrinks and fades. A 200 × 68 bubble goes to 202 × 70 and then 182 × 50;
    // finish hangs on the last geometry step.
    ViewAnimation::animateAlpha(m_label, 0.0, 100, [self, finish] {
        if (!self)
            return;
        const QRect grown = self->geometry().adjusted(-1, -1, 1, 1);
        ViewAnimation::animateGeometry(self, grown, 100, [self, finish] {
            if (!self)
                return;
            const QRect shrunk = self->geometry().adjusted(10, 10, -10, -10);
            ViewAnimation::animateAlpha(self, 0.0, 800);
            ViewAnimation::animateGeometry(self, shrunk, 800, finish);
        });
    });
}

// Re-aims at the target and moves the bubble, keeping its current width and measured text. The
// frame uses the size passed in, while sanitiseArrowPoint reads the host's own width, so the two
// agree only once the host has that size.
void BubbleTooltipView::setTooltipNeedsLayoutWithHostViewSize(QSizeF size)
{
    if (!m_target)
        return;
    m_arrowPoint = pointForTargetView(m_target, m_direction);
    m_targetFrame = tooltipFrameForArrowPoint(m_arrowPoint, width(), m_direction, size);
    setGeometry(m_targetFrame.toRect());
    sanitiseArrowPoint();
    update();
}

// Qt passes mouse events that a child ignores on to its parent, so a release over a control can
// arrive here and must not dismiss the bubble.
bool BubbleTooltipView::tapShouldBegin(QPointF pos) const
{
    if (m_button->isVisibleTo(this) && m_button->geometry().contains(pos.toPoint()))
        return false;
    if (m_segment->isVisibleTo(this) && m_segment->geometry().contains(pos.toPoint()))
        return false;
    return true;
}

// Callbacks run in the order added and must leave the bubble alive, as its members are read
// afterwards. The dismiss flag is checked last, so a callback can still change it for this tap.
void BubbleTooltipView::handleTap()
{
    for (const auto &callback : std::as_const(m_tapTargets))
        if (callback)
            callback();
    if (m_dismissOnTouch)
        hideAnimated(true);
}

// Accepting the press keeps it from reaching the host and makes Qt deliver the matching release
// here.
void BubbleTooltipView::mousePressEvent(QMouseEvent *event) { event->accept(); }

void BubbleTooltipView::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that is dragged off the bubble before release does not count as a tap.
    if (rect().contains(event->position().toPoint()) && tapShouldBegin(event->position()))
        handleTap();
}

void BubbleTooltipView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath bubble;
    // The inset leaves the arrow its room: 14 at the sides and 12 above and below, so a vertical
    // arrow, 14 high, overlaps the body by 2.
    bubble.addRoundedRect(QRectF(r.left() + 14, r.top() + 12, r.width() - 28, r.height() - 24), 5, 5);

    // The arrow, drawn pointing up and turned to its direction around its tip.
    const double h = arrowHeight();
    QPainterPath arrow;
    arrow.moveTo(0, 0.02);
    arrow.cubicTo(-2, 0.02, -7, h, -7, h);
    arrow.lineTo(7, h);
    arrow.cubicTo(7, h, 2, 0.02, 0, 0.02);
    arrow.closeSubpath();
    QTransform turn;
    // The arrow point lives in host coordinates; the painter in the bubble's.
    const QPointF tip = m_arrowPoint - QPointF(geometry().topLeft());
    turn.translate(tip.x(), tip.y());
    turn.rotate(-arrowAngle(m_direction));
    // Merging both into one outline keeps a translucent background or shadow from being painted
    // twice where they overlap.
    const QPainterPath shape = bubble.united(turn.map(arrow));

    if (m_shadowOn) {
        QColor shadow = m_shadowColour;
        // Halves the colour's own alpha, so an opaque shadow colour is drawn at 50 %.
        shadow.setAlphaF(0.5 * shadow.alphaF());
        p.fillPath(shape.translated(0, 2), shadow);
    }
    p.fillPath(shape, m_background);
}

namespace BubbleTooltips {

void setFrameWidth(QWidget *view, double width)
{
    if (view)
        view->resize(int(std::round(width)), view->height());
}

void setFrameHeight(QWidget *view, double height)
{
    if (view)
        view->resize(view->width(), int(std::round(height)));
}

// Works in the parent's coordinates; a view without a parent stays where it is.
void centerHorizontallyInSuperview(QWidget *view)
{
    if (view && view->parentWidget())
        view->move((view->parentWidget()->width() - view->width()) / 2, view->y());
}

void centerVerticallyInSuperview(QWidget *view)
{
    if (view && view->parentWidget())
        view->move(view->x(), (view->parentWidget()->height() - view->height()) / 2);
}

void centerInSuperview(QWidget *view)
{
    centerHorizontallyInSuperview(view);
    centerVerticallyInSuperview(view);
}

// A width of zero or less means no wrapping, which yields the natural width of the longest line.
// The document's default margin is removed because it would inflate both dimensions.
static QSizeF layoutSize(const QLabel *label, double width)
{
    QTextDocument doc;
    doc.setDefaultFont(label->font());
    doc.setDocumentMargin(0);
    doc.setPlainText(label->text());
    if (width > 0)
        doc.setTextWidth(width);
    return doc.size();
}

// Wraps at the label's current width, so that must be set first. Rounding up keeps a fractional
// last line from being cut off.
double requiredHeightToFitContents(const QLabel *label)
{
    if (!label || label->text().isEmpty())
        return 0;
    return std::ceil(layoutSize(label, label->width()).height());
}

// Measures unwrapped text; the label's height plays no part.
double requiredWidthToFitContents(const QLabel *label)
{
    if (!label || label->text().isEmpty())
        return 0;
    return std::ceil(layoutSize(label, -1).width());
}

void resizeHeightToFitTextContents(QLabel *label)
{
    if (!label)
        return;
    label->setWordWrap(true);
    // An empty label keeps its size instead of collapsing to the 0 that the measurement returns.
    if (!label->text().isEmpty())
        setFrameHeight(label, requiredHeightToFitContents(label));
}

void resizeWidthToFitTextContents(QLabel *label)
{
    if (!label)
        return;
    label->setWordWrap(true);
    if (!label->text().isEmpty())
        setFrameWidth(label, requiredWidthToFitContents(label));
}

} // namespace BubbleTooltips
