// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QLabel>

// A one-line label that ends a text too long for it with an ellipsis, where a QLabel cuts it
// at its edges (a centred title lost both its ends). The text itself stays whole: screen readers
// and tooltips read all of it.
class ElidingLabel : public QLabel
{
public:
    using QLabel::QLabel;

    // The text as drawn at the label's present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    QSize minimumSizeHint() const override;
};
