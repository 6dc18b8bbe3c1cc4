// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PopupActionMenuItemView.h"

#include <functional>

class QPainterPath;

// The arrow button at either end of a paged menu. A tap runs its action on the next turn of
// the main event loop; it never closes the menu.
class PopupActionMenuPagenatorView : public PopupActionMenuItemView
{
    Q_OBJECT
public:
    enum Direction { Left = 0, Right = 1 };

    PopupActionMenuPagenatorView(int direction, QObject *target,
                                 std::function<void(PopupActionMenuPagenatorView *)> action,
                                 QWidget *parent = nullptr);

    static double pagenatorWidth() { return 30; }
    int direction() const { return m_direction; }

    QSizeF sizeThatFits() const override;
    void performAction() override;

    static QImage arrowImageWithSize(QSizeF size, int direction, bool highlighted);
    static QPainterPath arrowPathInRect(const QRectF &rect, int direction);

private:
    int m_direction;
    QPointer<QObject> m_target;
    std::function<void(PopupActionMenuPagenatorView *)> m_action;
};
