// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The library's own screens shown over a window (the Trash, hidden notes, lost notes): a
// window-modal dialog deleted when closed, holding one screen's view on the notebook colour.

#include <QSize>
#include <QString>

class QDialog;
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

} // namespace librarydialogs
