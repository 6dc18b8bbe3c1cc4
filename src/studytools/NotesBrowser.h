// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The notes browser of a card deck: the card filter panel beside a list of notes to pick from,
// in a dialog over the board. The list comes from the home's notes list, which lives above
// this library: its maker is installed by the program, and without one the list's place says
// that it is not available.

#include <QSize>
#include <QString>

#include <functional>

class QDialog;
class QWidget;
class QlUIViewController;
class QlUIZizidozevuController;

namespace notesbrowser {

// Makes the notes list of a deck inside `parent`. The list's controller belongs to `board`:
// the dialog is a window of its own, and the list's notifications reach it only through the
// board's window.
using NotesListMaker =
    std::function<QWidget *(const QString &deckTopic, QlUIViewController *board, QWidget *parent)>;
void setNotesListMaker(NotesListMaker maker);

// The dialog keeps the board's proportions and stands 100 points lower than it.
QSize browserSize(const QSize &board);

// Opens the browser for the board's notebook; the dialog, or nullptr without a board view.
QDialog *openNotesBrowser(QlUIZizidozevuController &board);

} // namespace notesbrowser
