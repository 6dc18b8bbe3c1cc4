// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StripBadgeView.h"

#include "FlatLook.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

// Sizes and paints a centred text badge, and derives the text of a count badge from its number.
// Setting a text also decides visibility and resizes the widget, while painting works the size out
// again and centres the shape in the geometry the widget has by then. In the numeric badge a
// change of count, maximum or rounding goes through setCount(), which builds the text anew.
StripBadgeView::StripBadgeView(QWidget *parent)
    : QWidget(parent)
    , m_color(defaultColor())
    , m_font(FlatLook::systemFont(16, true))
    , m_textColor(defaultTextColor())
{
    setAttribute(Qt::WA_TranslucentBackground);
    setText(QString());
}

void StripBadgeView::setText(const QString &text)
{
    m_text = text;
    if (text.isEmpty()) {
        hide();
    } else {
        // Without a parent, show() would open the badge as a window of its own.
        if (parentWidget())
            show();
        resize(sizeThatFits().toSize());
    }
    update();
}

void StripBadgeView::setColor(const QColor &c)
{
    m_color = c;
    update();
}

void StripBadgeView::setCornerRadius(double r)
{
    m_cornerRadius = r;
    update();
}

QSizeF StripBadgeView::sizeThatFits() const
{
    if (m_text.isEmpty())
        return {0, 0};
    const QFontMetricsF fm(m_font);
    // An advance of 15.2 gives 16 + 12 = 28 and is raised to 30; one of 25.4 gives 26 + 12 = 38.
    const float width = std::max(float(std::ceil(fm.horizontalAdvance(m_text))) + 12.0f, 30.0f);
    return {double(width), std::ceil(fm.height()) + 8};
}

QRectF StripBadgeView::badgeRect(QSizeF shape, QSizeF view) const
{
    if (m_text.isEmpty())
        return {};
    const double x = std::round((view.width() - shape.width()) / 2);
    const double y = std::round((view.height() - shape.height()) / 2);
    return {x, y, shape.width(), shape.height()};
}

void StripBadgeView::paintEvent(QPaintEvent *)
{
    const QSizeF fit = sizeThatFits();
    // Only the height gives way to the widget's: a badge that needs 27 in a widget 20 high is
    // drawn 20 high.
    const QSizeF shape(fit.width(), std::min(fit.height(), double(height())));
    const QRectF r = badgeRect(shape, QSizeF(size()));
    if (r.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // An invalid colour leaves out the pill; the text is still drawn.
    if (m_color.isValid()) {
        QPainterPath path;
        path.addRoundedRect(r, m_cornerRadius, m_cornerRadius);
        p.fillPath(path, m_color);
    }
    p.setFont(m_font);
    p.setPen(m_textColor);
    p.drawText(r, Qt::AlignCenter, m_text);
}

StripNumericBadgeView::StripNumericBadgeView(QWidget *parent) : StripBadgeView(parent) {}

QString StripNumericBadgeView::displayedBadge() const
{
    if (m_count == 0)
        return QString();
    // A maximum of 0 means no limit. The exact count is compared, before rounding: with 999, a
    // count of 999 shows as it is and 1000 shows "999+".
    if (m_maxCount != 0 && m_count > m_maxCount)
        return QStringLiteral("%1+").arg(qint32(m_maxCount));
    quint64 shown = m_count;
    // Integer division drops the remainder: 57 with a multiple of 10 becomes 5 * 10 = 50.
    if (m_rounding != 0)
        shown = shown / m_rounding * m_rounding;
    return QString::number(qint32(shown));
}

void StripNumericBadgeView::setCount(quint64 count)
{
    m_count = count;
    setText(displayedBadge());
}

void StripNumericBadgeView::setMaxCount(quint64 max)
{
    if (m_maxCount == max)
        return;
    m_maxCount = max;
    setCount(m_count);
}

void StripNumericBadgeView::setCountRoundingMultiple(quint64 multiple)
{
    if (m_rounding == multiple)
        return;
    m_rounding = multiple;
    setCount(m_count);
}
