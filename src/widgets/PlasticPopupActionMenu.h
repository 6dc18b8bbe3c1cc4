// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PopupActionMenu.h"

// A popup action menu with a glossy black-and-blue look: every piece drawn as an outline,
// an inner fill and two gradient halves, with gradient separators between items.
class PlasticPopupActionMenu : public PopupActionMenu
{
    Q_OBJECT
public:
    using PopupActionMenu::PopupActionMenu;

    static QPainterPath upperHeadPathInRect(const QRectF &rect, double radius);
    static QPainterPath lowerHeadPathInRect(const QRectF &rect, double radius);
    static QPainterPath upperTailPathInRect(const QRectF &rect, double radius);
    static QPainterPath lowerTailPathInRect(const QRectF &rect, double radius);

protected:
    void drawHeadInRect(QPainter &p, const QRectF &rect, double radius, bool highlighted) override;
    void drawTailInRect(QPainter &p, const QRectF &rect, double radius, bool highlighted) override;
    void drawBodyInRect(QPainter &p, const QRectF &rect, bool first, bool last,
                        bool highlighted) override;
    void drawArrowInRect(QPainter &p, const QRectF &rect, quint64 direction,
                         bool highlighted) override;
    void drawLeftSeparatorInRect(QPainter &p, const QRectF &rect, bool highlighted);
    void drawRightSeparatorInRect(QPainter &p, const QRectF &rect, bool highlighted);
};
