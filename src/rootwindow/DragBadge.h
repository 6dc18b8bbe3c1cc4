// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

// The round badge a pane asks the root to show ("CreateDraggingAtPoint") so that the user
// carries the content on the pasteboard to another pane of the window, and the geometry of
// the root's pans (the badge, and moving or resizing the board's mini maps).
class DragBadge final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double alpha READ alpha WRITE setAlpha)
public:
    enum class Symbol { Move, Cut, Bind };
    static constexpr double kSize = 50;
    static constexpr double kMargin = 50;   // the centre keeps this far from the view's edges
    static constexpr double kBorder = 3.125;

    DragBadge(Symbol symbol, QWidget *parent);
    Symbol symbol() const { return m_symbol; }
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    // Bind wins over cut.
    static Symbol symbolFor(bool cut, bool bind);
    // The badge's centre for a requested point inside a view of the given size.
    static QPointF centreFor(const QPointF &point, const QSizeF &view);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Symbol m_symbol;
    double m_alpha = 1.0;
};

// Mini maps are never made smaller than this by a pan.
inline constexpr double kMiniMapMinWidth = 320;
inline constexpr double kMiniMapMinHeight = 160;
// The corner square that resizes a mini map.
inline constexpr double kMiniMapResizeCorner = 30;

// A mini map's frame while its bottom-right corner follows the pointer: `offset` is the press
// point minus the corner when the pan began. The origin stays.
QRectF resizedMiniMapFrame(const QRectF &frame, const QPointF &location, const QPointF &offset);
