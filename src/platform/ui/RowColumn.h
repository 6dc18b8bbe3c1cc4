// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QList>
#include <QScrollArea>
#include <QWidget>

class QString;

// A scroll area of rows one under another, each row a widget of its own with its buttons, so
// a screen reader reaches every row as the mouse does (a list widget's cell widgets are left
// out of the accessibility tree). The rows go into the area's widget (named `name`), whose
// column layout ends with a stretch: insert a row at `count() - 1` to keep them at the top.
QScrollArea *makeRowColumn(const QString &name, QWidget *parent = nullptr);

// The rows of type `Row` in an area made above, top to bottom; rows let go by a reload and
// waiting for deletion without a parent are not among them.
template <class Row>
QList<Row *> rowsOf(const QScrollArea *area)
{
    QList<Row *> out;
    if (!area || !area->widget())
        return out;
    for (QObject *child : area->widget()->children())
        if (auto *row = qobject_cast<Row *>(child))
            out << row;
    return out;
}
