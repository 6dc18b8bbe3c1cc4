// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PopupActionMenuPagenatorView.h"

#include "FlatLook.h"

#include <platform/ui/Button.h>

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

// Provides the arrow button that pages a menu, drawing its triangle in code and calling a stored
// callback when pressed. The base class is given no item, so it leaves the button enabled with an
// empty title and image, and the arrow pictures are put in afterwards. The override of
// performAction replaces the base's scheduling and closing.
PopupActionMenuPagenatorView::PopupActionMenuPagenatorView(
    int direction, QObject *target, std::function<void(PopupActionMenuPagenatorView *)> action,
    QWidget *parent)
    : PopupActionMenuItemView(nullptr, parent)
    , m_direction(direction)
    , m_target(target)
    , m_action(std::move(action))
{
    // Both states white: a press shows only the menu's highlighted background.
    button()->setImage(arrowImageWithSize(QSizeF(10, 10), direction, false), Button::State::Normal);
    button()->setImage(arrowImageWithSize(QSizeF(10, 10), direction, true),
                       Button::State::Highlighted);
}

QSizeF PopupActionMenuPagenatorView::sizeThatFits() const
{
    // The width is fixed and ignores the base's 20 extra points; only the height follows the
    // button.
    return {pagenatorWidth(), button()->fittingSize().height()};
}

void PopupActionMenuPagenatorView::performAction()
{
    if (!m_target || !m_action)
        return;
    // Two lifetimes are guarded: a dead target cancels the timer, and a dead view skips the
    // callback. So, unlike an entry's action, this callback never gets a null sender.
    QPointer<PopupActionMenuPagenatorView> self(this);
    QTimer::singleShot(0, m_target, [self, action = m_action] {
        if (self)
            action(self);
    });
}

QPainterPath PopupActionMenuPagenatorView::arrowPathInRect(const QRectF &r, int direction)
{
    // In a 10 by 10 rectangle, Left gives the corners (10,0), (10,10) and (0,5). A direction other
    // than Left or Right leaves the path empty, and the picture made from it is fully clear.
    QPainterPath path;
    if (direction == Left) {
        path.moveTo(r.right(), r.top());
        path.lineTo(r.right(), r.bottom());
        path.lineTo(r.left(), r.center().y());
        path.closeSubpath();
    } else if (direction == Right) {
        path.moveTo(r.left(), r.top());
        path.lineTo(r.left(), r.bottom());
        path.lineTo(r.right(), r.center().y());
        path.closeSubpath();
    }
    return path;
}

QImage PopupActionMenuPagenatorView::arrowImageWithSize(QSizeF size, int direction, bool)
{
    const double scale = FlatLook::screenScale();
    // Rounded up so a fractional size is not cut off: 10 points at scale 1.25 is 12.5, which
    // becomes 13 pixels.
    QImage image(QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(arrowPathInRect(QRectF(QPointF(0, 0), size), direction), Qt::white);
    return image;
}
