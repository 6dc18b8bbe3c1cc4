// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QPushButton>

// A button of the library's floating edit bar: its title takes as many lines as it needs in the
// narrow slot of the bar, and a word wider than the slot is drawn smaller rather than cut.
class EditBarButton final : public QPushButton
{
public:
    using QPushButton::QPushButton;

    void setColors(const QColor &normal, const QColor &pressed, const QColor &disabled);

    // The font the title is drawn in: 14 pixels, or the largest size down to 9 at which every
    // word fits the slot. Worked out again only when the title, the width or the font changes.
    QFont fittedFont() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_normal = Qt::black;
    QColor m_pressed = Qt::black;
    QColor m_disabled = Qt::gray;
    // What the fitted font was worked out for.
    mutable QString m_fittedText;
    mutable int m_fittedWidth = -1;
    mutable QFont m_fittedBase;
    mutable QFont m_fitted;
};
