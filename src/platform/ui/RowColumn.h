// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

class QScrollArea;
class QString;
class QWidget;

// A scroll area of rows one under another, each row a widget of its own with its buttons, so
// a screen reader reaches every row as the mouse does (a list widget's cell widgets are left
// out of the accessibility tree). The rows go into the area's widget (named `name`), whose
// column layout ends with a stretch: insert a row at `count() - 1` to keep them at the top.
QScrollArea *makeRowColumn(const QString &name, QWidget *parent = nullptr);
