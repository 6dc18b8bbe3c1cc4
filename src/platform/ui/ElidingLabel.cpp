// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ElidingLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

// The cut is worked out anew from the present width at each call, so a resized label needs no
// stored state.
QString ElidingLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidingLabel::paintEvent(QPaintEvent *event)
{
    // Eliding could cut through the middle of a tag, so rich text keeps QLabel's own drawing and
    // is not shortened.
    if (textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(text())))
        return QLabel::paintEvent(event);
    QPainter p(this);
    style()->drawItemText(&p, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shownText(), foregroundRole());
}

QSize ElidingLabel::minimumSizeHint() const
{
    // Any width will do: what does not fit is elided.
    return {0, QLabel::minimumSizeHint().height()};
}
