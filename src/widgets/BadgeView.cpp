// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BadgeView.h"

#include "FlatLook.h"
#include "QlWidgetHost.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QHash>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

// Shows a short text in a rounded badge whose width follows the text. Both constructors end in
// init(), which registers the accessibility factory and sizes the badge through
// autoBadgeSizeWithString(). m_size keeps the exact size in fractions, and the widget is that size
// rounded up. Painting starts from m_size too: paintEvent() picks vector or image output, and
// drawBadge() lays body, border, gloss, frame and text over each other in that order.
BadgeView::BadgeView(const QString &text, double scale, bool shining, QWidget *parent)
    : QWidget(parent), m_shining(shining), m_scale(scale)
{
    init(text);
}

BadgeView::BadgeView(const QString &text, const QColor &textColor, const QColor &insetColor,
                     bool frame, const QColor &frameColor, double scale, bool shining,
                     QWidget *parent)
    : QWidget(parent)
    , m_textColor(textColor)
    , m_insetColor(insetColor)
    , m_frameColor(frameColor)
    , m_frame(frame)
    , m_shining(shining)
    , m_scale(scale)
{
    // Comes after the member initialisers because the measuring in it uses m_scale.
    init(text);
}

BadgeView *BadgeView::badgeViewWithString(const QString &text, QWidget *parent)
{
    return new BadgeView(text, 1.0, true, parent);
}

namespace {

// A badge reads out as text: the name its owner gave it ("3 notes"), else what it shows.
class BadgeAccessible final : public QAccessibleWidget
{
public:
    explicit BadgeAccessible(BadgeView *badge) : QAccessibleWidget(badge, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        // Just an empty name is replaced by the badge's text; other kinds of text, such as a
        // description, are returned even when empty.
        if (t != QAccessible::Name || !own.isEmpty())
            return own;
        return static_cast<const BadgeView *>(widget())->badgeText();
    }
};

QAccessibleInterface *badgeAccessible(const QString &key, QObject *object)
{
    // Qt passes the class name as key; null for other classes lets it go on to other factories.
    // The cast below relies on this test.
    if (key == QLatin1String("BadgeView") && object && object->isWidgetType())
        return new BadgeAccessible(static_cast<BadgeView *>(object));
    return nullptr;
}

} // namespace

void BadgeView::init(const QString &text)
{
    // A static initialiser runs once per process, so the factory is installed once however many
    // badges are made.
    static const bool accessible = [] {
        QAccessible::installFactory(badgeAccessible);
        return true;
    }();
    Q_UNUSED(accessible)
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(0, 0, 25, 25);
    autoBadgeSizeWithString(text);
}

QSizeF BadgeView::badgeSizeForString(const QString &text, double scale)
{
    double width = 25;
    // Empty and one-character texts keep the 25 by 25 square.
    if (text.size() >= 2) {
        // Badges show the same few numbers again and again (side notes renumber theirs at every
        // scroll step): advances are kept per text for as long as the font stays the same.
        // The font is compared as a value: its key is a string made afresh at every call, which
        // cost more than the look-up it guarded. Held, never freed, so that no font outlives the
        // application in a static destructor.
        static QFont *measuredWith = nullptr;
        static QHash<QString, double> advances;
        const QFont font = FlatLook::systemFont(12, true);
        if (!measuredWith || *measuredWith != font) {
            advances.clear();
            if (measuredWith)
                *measuredWith = font;
            else
                measuredWith = new QFont(font);
        }
        auto it = advances.constFind(text);
        if (it == advances.constEnd()) {
            // Bounds the cache by emptying it whole. This happens before the insert, so the
            // iterator taken from the insert stays valid.
            if (advances.size() >= 1024)
                advances.clear();
            it = advances.insert(text, QFontMetricsF(font).horizontalAdvance(text));
        }
        // One extra point per character: "12" with an advance of 14 gives 25 + 14 + 2 = 41. The
        // scale is applied after the cache, at 2 giving 82 by 50, so one stored advance serves all
        // scales.
        width = 25 + it.value() + text.size();
    }
    return {width * scale, 25 * scale};
}

void BadgeView::autoBadgeSizeWithString(const QString &text)
{
    m_size = badgeSizeForString(text, m_scale);
    m_text = text;
    // Rounded up so that a fractional size is not cut off at the right or bottom edge.
    resize(int(std::ceil(m_size.width())), int(std::ceil(m_size.height())));
    updateGeometry();
    update();
}

void BadgeView::fitBadgeWidth(double width)
{
    // A badge that already fits is left alone.
    if (m_size.width() <= width)
        return;
    const QFontMetricsF fm(FlatLook::systemFont(textPointSize(), true));
    // Half the height around the text keeps it clear of the rounded ends.
    const double least = fm.horizontalAdvance(m_text) + m_size.height() / 2;
    // The text wins over the wish: at a height of 25 and a text advance of 40 the least width is
    // 52.5, so asking for 45 gives 52.5 and a widget 53 wide.
    m_size.setWidth(std::max(width, least));
    resize(int(std::ceil(m_size.width())), int(std::ceil(m_size.height())));
    updateGeometry();
    update();
}

QSize BadgeView::sizeHint() const { return size(); }

// Keeps the present size; autoBadgeSizeWithString() is the call that changes the text and measures
// it again.
void BadgeView::setBadgeText(const QString &text) { m_text = text; update(); }
void BadgeView::setBadgeTextColor(const QColor &c) { m_textColor = c; update(); }
void BadgeView::setBadgeInsetColor(const QColor &c) { m_insetColor = c; update(); }
void BadgeView::setBadgeFrameColor(const QColor &c) { m_frameColor = c; update(); }
void BadgeView::setBadgeFrame(bool on) { m_frame = on; update(); }
void BadgeView::setBadgeShining(bool on) { m_shining = on; update(); }
void BadgeView::setBadgeCornerRoundness(double r) { m_roundness = r; update(); }
// Text size and frame line follow at the next paint, but m_size stays until
// autoBadgeSizeWithString() is called.
void BadgeView::setBadgeScaleFactor(double s) { m_scale = s; update(); }
void BadgeView::setBadgeBorder(bool on) { m_border = on; update(); }
void BadgeView::setBadgeBorderColor(const QColor &c) { m_borderColor = c; update(); }

double BadgeView::textPointSize() const
{
    const double base = 13.5 * m_scale;
    // A lone character is drawn larger, as it has the whole square: 16.2 instead of 13.5 at scale
    // 1.
    return m_text.size() < 2 ? base * 1.2 : base;
}

// A scale of 2 gives a line of 2.5; scales up to 1 keep 2.
double BadgeView::frameLineWidth() const { return m_scale > 1 ? 2 + m_scale * 0.25 : 2; }

QPainterPath BadgeView::outline(const QRectF &r, double radius) const
{
    const double R = radius;
    // The margin around the body, 2.5 for a height of 25. It is taken from the bottom edge, so it
    // is a tenth of the height only for a rectangle that starts at y = 0, as the one from
    // paintEvent() does.
    const double P = r.bottom() * 0.1;
    auto arc = [](QPainterPath &path, QPointF c, double rad, double from, double to, bool first) {
        // Angles grow clockwise on screen (y down); Qt's arcs run counter-clockwise.
        const QRectF box(c.x() - rad, c.y() - rad, 2 * rad, 2 * rad);
        // The first corner's 3π/2 to 2π becomes a start of -270 degrees, the top, and a sweep of
        // -90, clockwise to the right.
        const double startDeg = -from * 180.0 / std::numbers::pi;
        const double sweepDeg = -(to - from) * 180.0 / std::numbers::pi;
        if (first)
            path.arcMoveTo(box, startDeg);
        path.arcTo(box, startDeg, sweepDeg);
    };
    const double pi = std::numbers::pi;
    QPainterPath path;
    // Corners go clockwise from the top right; arcTo() joins each to the one before with a
    // straight line, which makes the sides.
    arc(path, QPointF(r.right() - P - R, r.top() + P + R), R, 3 * pi / 2, 2 * pi, true);
    arc(path, QPointF(r.right() - P - R, r.bottom() - P - R), R, 0, pi / 2, false);
    arc(path, QPointF(r.left() + P + R, r.bottom() - P - R), R, pi / 2, pi, false);
    arc(path, QPointF(r.left() + P + R, r.top() + P + R), R, pi, 3 * pi / 2, false);
    path.closeSubpath();
    return path;
}

void BadgeView::drawBadge(QPainter &p, const QRectF &r) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // A roundness of 0.4 at height 25 gives a radius of 10, half of the 20-high body, so the ends
    // become half circles.
    const double R = r.bottom() * m_roundness;
    const double P = r.bottom() * 0.1;
    const QPainterPath body = outline(r, R);

    p.fillPath(body, m_insetColor);
    if (m_border) {
        // Without a border colour of its own the border takes the text's.
        const QColor border = m_borderColor.isValid() ? m_borderColor : m_textColor;
        const double radius = m_textColor.isValid() ? R + 1 : R;
        p.strokePath(outline(r, radius), QPen(border, 1));
    }
    if (m_shining) {
        p.save();
        // Keeps the rectangular gloss within the rounded body. The restore after it lifts the
        // clip, which would otherwise cut the outer half of the frame line.
        p.setClipPath(body);
        QLinearGradient gloss(QPointF(0, 0), QPointF(0, r.bottom() - P));
        gloss.setColorAt(0, QColor::fromRgbF(0.92, 0.92, 0.92, 1));
        gloss.setColorAt(0.4, QColor::fromRgbF(0.82, 0.82, 0.82, 0.4));
        // Without extension: past its end the gradient draws nothing.
        p.fillRect(QRectF(r.left(), r.top(), r.width(), r.bottom() - P), gloss);
        p.restore();
    }
    if (m_frame)
        p.strokePath(body, QPen(m_frameColor, frameLineWidth()));
    if (!m_text.isEmpty()) {
        const QFont font = FlatLook::systemFont(textPointSize(), true);
        const QFontMetricsF fm(font);
        const double w = fm.horizontalAdvance(m_text);
        p.setFont(font);
        p.setPen(m_textColor);
        // Centred on the height of capitals and digits, which is what badges show: the line's
        // height keeps room for descenders and set the text low, cut by the body's edge.
        const double baseline = r.center().y() + fm.capHeight() / 2;
        // drawText() takes the left end of the baseline, hence half the advance is subtracted from
        // the centre.
        p.drawText(QPointF(r.center().x() - w / 2, baseline), m_text);
    }
    p.restore();
}

void BadgeView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF bounds(QPointF(0, 0), m_size);
    const bool intoPdf = p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Pdf;
    // Vector drawing needs all three: a PDF target, no request to rasterize, and the host's PDF
    // mode. Otherwise the badge goes through an image.
    if (intoPdf && !m_rasterize && QlWidgetHost::shared()->pdfRendering()) {
        drawBadge(p, bounds);
        return;
    }
    const double scale = devicePixelRatioF();
    // Sized in device pixels and rounded up: a width of 41 at a ratio of 1.5 needs 62. The ratio
    // set below lets drawBadge() keep using logical units.
    QImage layer(QSize(int(std::ceil(m_size.width() * scale)),
                       int(std::ceil(m_size.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(scale);
    // A new QImage has undefined contents, so it is cleared before the badge is drawn with its
    // transparent margin.
    layer.fill(Qt::transparent);
    {
        // The block ends this painter before the layer is drawn onto the widget.
        QPainter lp(&layer);
        drawBadge(lp, bounds);
    }
    p.drawImage(QPointF(0, 0), layer);
}
