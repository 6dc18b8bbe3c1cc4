// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/ui/Button.h>

// The tab at a pane's edge that opens and closes a side pane: a rounded tab in the margin
// colour with chevrons that point the way the pane will move. On a phone-sized screen an
// open pane shows one chevron, elsewhere two.
class QlPaneSwichButton final : public Button
{
    Q_OBJECT
public:
    explicit QlPaneSwichButton(QWidget *parent = nullptr);

    bool switchOpen() const { return m_switchOpen; }
    // Redraws at once.
    void setSwitchOpen(bool open);

    // The chevrons for the current state in the button's coordinates, each a three-point line.
    QList<QPolygonF> chevrons() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_switchOpen = false;
};
