// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

// A plain plate under a view that casts the view's drop shadow. A graphics effect on the view
// itself draws it, and everything in it, through a picture of it taken once: a web page in it
// (drawn on its own surface) then showed the first frame it painted and never the next ones.
// The plate follows the view's parent, frame, place in the stacking order and visibility, and
// goes with the view. A view with rounded corners (a mask) gets a plate rounded alike, so the
// corners cut off the view show the shadow and not a square plate.
class ShadowPlate final : public QWidget
{
    Q_OBJECT
public:
    // `radius` is the blur radius in points; a second cast replaces the first.
    static ShadowPlate *cast(QWidget *view, double radius, const QColor &colour, double cornerRadius = 0);
    // Takes a view's shadow away (a view shown without one).
    static void remove(QWidget *view);
    static ShadowPlate *of(const QWidget *view);
    ~ShadowPlate() override;

    double cornerRadius() const { return m_corner; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit ShadowPlate(QWidget *view, double cornerRadius);
    void follow();

    QPointer<QWidget> m_view;
    double m_corner = 0;
};
