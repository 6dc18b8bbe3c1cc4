// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RowColumn.h"

#include <QScrollArea>
#include <QVBoxLayout>

// Builds an empty column whose holder follows the viewport's width; with the horizontal bar off, a
// row whose minimum width is larger is cut off at the side.
QScrollArea *makeRowColumn(const QString &name, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget;
    holder->setAccessibleName(name);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch();
    // The area owns the holder from here on.
    area->setWidget(holder);
    return area;
}
