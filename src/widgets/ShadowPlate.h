// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

// A plain plate under a view that casts the view's drop shadow. A graphics effect on the view
// itself draws it, and everything in it, through a picture of it taken once: a web page in it
// (drawn on its own surface) then showed the first frame it painted and never the next ones.
// The plate follows the view's parent, frame, place in the stacking order and visibility, and
// goes with the view.
class ShadowPlate final : public QWidget
{
public:
    static ShadowPlate *cast(QWidget *view, double radius, const QColor &colour);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ShadowPlate(QWidget *view);
    void follow();

    QPointer<QWidget> m_view;
};
