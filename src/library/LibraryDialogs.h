// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The library's own screens shown over a window (the Trash, hidden notes, lost notes): a
// window-modal dialog deleted when closed, holding one screen's view on the notebook colour.

#include <QSize>
#include <QString>

class NavigationBar;
class QAction;
class QDialog;
class QLabel;
class QWidget;
class ViewController;

namespace librarydialogs {

// The dialog a screen is made inside (its parent), not yet shown.
QDialog *makeDialog(QWidget *parent, const QString &objectName, QSize size);
// Shows the screen's view filling the dialog, under the screen's title.
void open(QDialog *dialog, ViewController *screen);
// Closes the dialog the screen's view is shown in; nothing when it is in none.
void close(ViewController *screen);
// An empty screen view filled with the notebook colour.
QWidget *notebookView(const QString &objectName);
// The bar across the top of a screen: `close` at its left and the screen's title in the middle,
// in the theme's header and text colours. The dialog's own title is drawn by the window
// manager, where there is one, and often not at all over its parent.
NavigationBar *sheetBar(ViewController *screen, QWidget *parent, QAction *close);
// The words a screen shows where its list has nothing: a headline and a line that says how
// things get there. Hidden until shown.
QLabel *emptyNotice(const QString &objectName, QWidget *parent);
void setEmptyNotice(QLabel *notice, const QString &headline, const QString &detail);
// Lays the notice over `area` (a list's viewport), filling it as it resizes.
void coverWith(QLabel *notice, QWidget *area);

} // namespace librarydialogs
