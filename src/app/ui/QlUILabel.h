// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QLabel>

// A label that stays text when a pane is rendered into PDF pages: while the application's
// PDF-rendering flag is on and the label does not rasterise, it draws its text straight into
// the PDF painter. Everywhere else it draws through an image of itself, as on screen.
class QlUILabel : public QLabel
{
    Q_OBJECT
public:
    explicit QlUILabel(QWidget *parent = nullptr);

    bool shouldRasterize() const { return m_rasterize; }
    void setShouldRasterize(bool on) { m_rasterize = on; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_rasterize = false;
};
